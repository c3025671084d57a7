// Fuzz target: roster contents, any bytes. The records are sorted (the same
// records, falling scores, record 0 in place), the caller found again, a record
// given a new score and placed lands where a whole sort puts it, and the
// rankings hold a heading, a blank line and one line per player.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "game/rankings.h"
#include "game/roster.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    Roster roster;
    rosterFromBytes(std::string_view(reinterpret_cast<const char*>(data), size), roster);
    if (roster.empty()) return 0;
    std::vector<PlayerBytes> before;
    for (std::size_t i = 0; i < roster.size(); ++i) before.emplace_back(roster[i]);
    sortRoster(roster);
    std::vector<PlayerBytes> records;
    for (std::size_t i = 0; i < roster.size(); ++i) records.emplace_back(roster[i]);
    if (records[0] != before[0]) std::abort();
    for (std::size_t i = 2; i < records.size(); ++i)
        if (decodePlayer(records[i - 1]).score < decodePlayer(records[i]).score) std::abort();
    std::sort(before.begin() + 1, before.end());
    std::vector<PlayerBytes> after = records;
    std::sort(after.begin() + 1, after.end());
    if (after != before) std::abort();
    for (std::size_t i = 1; i < records.size(); ++i) {
        PlayerRecord p = decodePlayer(records[i]);
        std::size_t found = rosterFindName(roster, p.name);
        if (found < i || decodePlayer(records[found]).name.view() != p.name.view()) std::abort();
        if (encodePlayer(p) != records[i]) std::abort();
    }
    if (roster.size() > 1) {
        // The first record takes the score of the last one, then moves once.
        std::size_t index = 1 + size % (roster.size() - 1);
        std::memcpy(roster.slot(index) + 256, roster[roster.size() - 1].data() + 256, 4);
        Roster whole = roster;
        std::size_t followed = index;
        sortRoster(whole, &followed);
        if (rosterPlace(roster, index) != followed || !(roster == whole)) std::abort();
    }
    std::string plain, ansi;
    rankingsTexts(roster, plain, ansi);
    std::size_t lines = 0;
    for (std::size_t at = plain.find("\r\n"); at != std::string::npos;
         at = plain.find("\r\n", at + 2))
        ++lines;
    // A name may itself hold CR LF; it can only add lines.
    if (lines < records.size() + 1) std::abort();
    return 0;
}
