// game/roster_reference.h -- what the roster's, the rankings' and the visit's
// tests hold the door to: record 0's bytes, the rankings' dot, and the door's
// own sort, record by record.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "game/roster.h"

inline const char DOT = static_cast<char>(250);

// Record 0 of every roster as the door writes it: the name "empty", score and date 0.
inline const std::string PLACEHOLDER_BYTES =
    std::string(1, '\x05') + "empty" + std::string(PLAYER_RECORD_SIZE - 6, '\0');

// The door's own sort, record by record after record 0, on an in-memory copy of
// the file; bytes(element) is the record an element holds.
template <typename Element, typename Bytes>
void exchangeSort(std::vector<Element>& r, Bytes bytes) {
    std::size_t n = r.size();
    for (std::size_t pass = 0; pass + 1 < n; ++pass)
        for (std::size_t j = 1; j + 1 < n; ++j)
            if (decodePlayer(bytes(r[j])).score < decodePlayer(bytes(r[j + 1])).score)
                std::swap(r[j], r[j + 1]);
}
inline void exchangeSort(std::vector<PlayerBytes>& r) {
    exchangeSort(r, [](const PlayerBytes& b) -> const PlayerBytes& { return b; });
}
