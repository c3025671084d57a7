// game/roster.h -- the player roster "players.dat" (262-byte records, record 0 a
// placeholder) and the two rankings files rewritten after every save.
// Every read-modify-write of the roster and the rankings happens under the
// roster's exclusive lock, and each file is replaced atomically, so several
// nodes of one BBS never lose each other's players and a crash never leaves
// half a file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "setup/counted_string.h"

constexpr std::size_t PLAYER_RECORD_SIZE = 262;
constexpr const char* ROSTER_FILE = "players.dat";
constexpr uint8_t DOT_FILL_CHAR = 250;  // small middle dot in code page 437
constexpr int RANKINGS_SCORE_COLUMN = 41;

struct PlayerRecord {
    Str name;               // offset 0, 256 bytes
    int32_t score = 0;      // offset 256, little-endian
    uint16_t lastPlayed = 0;  // offset 260: dateCode of the last visit
};

// One record as it lies on disk. The name's bytes after its text are kept as
// they were read, so records move through a sort unchanged.
using PlayerBytes = std::string;  // exactly PLAYER_RECORD_SIZE bytes
PlayerBytes encodePlayer(const PlayerRecord& player);
PlayerRecord decodePlayer(std::string_view bytes);  // bytes.size() >= 262
PlayerRecord placeholderPlayer();  // "empty", score 0, lastPlayed 0

// The whole roster file in memory: record 0 first. Whole records only; a
// torn tail is left out. Returns a DOS error (missing file: DOS_FILE_NOT_FOUND).
uint16_t rosterRead(std::string_view fileName, std::vector<PlayerBytes>& records);
// The whole records of a file's contents; a torn tail is left out.
void rosterFromBytes(std::string_view data, std::vector<PlayerBytes>& records);
// Replaces the file atomically with the records (record 0 first).
uint16_t rosterWrite(std::string_view fileName, const std::vector<PlayerBytes>& records);
// Records 1..n by falling score; equal scores keep their order; record 0 stays.
// The same order the door's record-by-record exchange sort leaves.
void sortRoster(std::vector<PlayerBytes>& records);
// The number of the last record 1..n whose name is exactly name; 0 when none.
std::size_t rosterFindName(const std::vector<PlayerBytes>& records, std::string_view name);

// (40 - length of name) dots of character 250, then the score in decimal.
Str dotFill(std::string_view name, int32_t score);
// The two rankings texts (plain and ANSI) for records 1..n, lines ended by CR LF.
void rankingsTexts(const std::vector<PlayerBytes>& records, std::string& plain, std::string& ansi);

// Shows the search with one dot per player, adds a new caller, and fills
// game.currentPlayer and game.playerIndex. Creates the roster when missing.
void findOrAddPlayer();
// The once-a-day notice, and quitRequested unless the caller is the exempt
// player of the settings. A visit allowed no questions also ends here.
void checkDailyLimit();
// Writes the caller's record with today's date, sorts the roster, finds the
// caller's new record number and rewrites both rankings files.
void savePlayer();
// game.playerIndex := the caller's record number in the records (last match).
void relocatePlayer(const std::vector<PlayerBytes>& records);
// Replaces both rankings files from the records; an empty path writes no file.
void writeRankings(const std::vector<PlayerBytes>& records);
// The same for the two files named (paths as trivia.cfg gives them, relative to
// the door's directory); returns a DOS error instead of ending the program.
uint16_t rankingsWrite(const Str& plainFile, const Str& ansiFile, const std::vector<PlayerBytes>& records);
