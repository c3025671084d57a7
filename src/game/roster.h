// game/roster.h -- the player roster "players.dat" (262-byte records, record 0 a
// placeholder) and the two rankings files rewritten after every save.
#pragma once

#include <cstdint>

#include "setup/counted_string.h"

constexpr std::size_t PLAYER_RECORD_SIZE = 262;

struct PlayerRecord {
    Str name;               // offset 0, 256 bytes
    int32_t score = 0;      // offset 256, little-endian
    uint16_t lastPlayed = 0;  // offset 260: dateCode of the last visit
};

void findOrAddPlayer();
void checkDailyLimit();
void savePlayer();
