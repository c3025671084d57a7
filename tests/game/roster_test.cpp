// The roster: its record layout, and its sort against the record-by-record
// exchange sort.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "game/roster.h"
#include "game/roster_reference.h"

namespace {

// Checks the record's bytes and the sort in memory, without a roster file. One test pins the
// layout byte by byte and decodes it again, the other holds sortRoster to the result of
// exchangeSort on random rosters.
TEST(RosterRecord, LittleEndianLayout) {
    PlayerRecord p;
    p.name = "AB";
    p.score = -2;
    p.lastPlayed = 0x0314;
    PlayerBytes b = encodePlayer(p);
    ASSERT_EQ(b.size(), PLAYER_RECORD_SIZE);
    // The literal is split because A and B are hex digits and would be read as part of the \x02
    // escape.
    EXPECT_EQ(b.substr(0, 3), std::string("\x02"
                                          "AB"));
    // The name's length byte and 255 characters fill bytes 0 to 255; the score follows, low byte
    // first, then the date.
    EXPECT_EQ(b.substr(256, 6), std::string("\xFE\xFF\xFF\xFF\x14\x03", 6));
    PlayerRecord back = decodePlayer(b);
    EXPECT_EQ(back.name, "AB");
    EXPECT_EQ(back.score, -2);
    EXPECT_EQ(back.lastPlayed, 0x0314);
    EXPECT_EQ(encodePlayer(placeholderPlayer()), PLACEHOLDER_BYTES);
}

TEST(RosterSort, SameBytesAsTheExchangeSort) {
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        std::vector<PlayerBytes> records{encodePlayer(placeholderPlayer())};
        // A count of 0 tests a roster of the placeholder alone.
        int count = static_cast<int>(random() % 40);
        for (int i = 0; i < count; ++i) {
            PlayerRecord p;
            p.name = "P" + std::to_string(i);
            p.name.chars[200] = static_cast<char>(random());   // bytes after the text travel along
            // Only seven scores, -2 to 4, for up to 39 players.
            p.score = static_cast<int32_t>(random() % 7) - 2;  // many ties, some negative
            records.push_back(encodePlayer(p));
        }
        std::vector<PlayerBytes> expected = records;
        exchangeSort(expected);
        Roster roster;
        for (const PlayerBytes& r : records) roster.push_back(r);
        sortRoster(roster);
        std::string want;
        for (const PlayerBytes& r : expected) want += r;
        EXPECT_EQ(roster.bytes, want) << "round " << round;
    }
}

}  // namespace
