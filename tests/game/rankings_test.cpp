// The rankings: the dot fill, and both files byte for byte after every save,
// whatever else wrote them or the roster in between.
#include "game/game_fixture.h"

#include <cstdlib>
#include <cstring>
#include <random>

#include "game/rankings.h"
#include "game/roster.h"
#include "game/roster_reference.h"

namespace {

TEST(RankingsText, DotFill) {
    EXPECT_EQ(dotFill("ANNA", 15).str(), std::string(36, DOT) + "15");
    EXPECT_EQ(dotFill(std::string(39, 'N'), -3).str(), std::string(1, DOT) + "-3");
    EXPECT_EQ(dotFill(std::string(40, 'N'), 0).str(), "0");
    EXPECT_EQ(dotFill(std::string(45, 'N'), 7).str(), "7");
}

class RankingsTest : public GameTest {};

// A save brings a rankings file up to date in place only while the file still
// shows the roster it read (the roster's mark as its modification time). Here
// saves of callers old and new, climbing and falling across score widths, go
// between writes that break that promise: another program rewriting a file
// (same size, same lines reordered), a tool replacing the roster, a file
// deleted, the visit's own memory of its record lost. After every save that
// replaced the roster both files must equal the rankings of the roster on
// disk; a save that found nothing to change leaves them as they were.
// TRIVIA_TEST_SEED replays a run.
TEST_F(RankingsTest, RankingsFollowEverySaveWhateverWroteThemMeanwhile) {
    const char* seedText = std::getenv("TRIVIA_TEST_SEED");
    const unsigned seed =
        seedText ? static_cast<unsigned>(std::strtoul(seedText, nullptr, 10)) : 2027u;
    std::mt19937 random(seed);
    std::vector<std::string> names;
    names.reserve(25);
    for (int i = 0; i < 24; ++i)
        names.push_back(i % 7 == 3 ? std::string(38 + i % 5, static_cast<char>('A' + i))
                                   : "P" + std::to_string(i));
    names.push_back("TAB\tNAME");
    std::vector<PlayerRecord> start;
    start.reserve(16);
    for (int i = 0; i < 16; ++i)
        start.push_back(player(names[static_cast<std::size_t>(i)], 990 - i * 70));
    writeRoster(start);
    auto expectRankings = [&](const std::string& plain, const std::string& ansi,
                              const std::string& when) {
        EXPECT_EQ(readFile("RANK.TXT"), plain) << when << ", seed " << seed;
        EXPECT_EQ(readFile("RANK.ANS"), ansi) << when << ", seed " << seed;
    };
    for (int round = 0; round < 400; ++round) {
        const std::string when = "round " + std::to_string(round);
        switch (random() % 12) {
        case 0: {  // another program rewrites a file: the same lines, two of them swapped
            std::string file = readFile(random() % 2 ? "RANK.TXT" : "RANK.ANS");
            std::size_t first = file.find("\r\n \r\n") + 5, second = file.find("\r\n", first) + 2;
            if (second < file.size()) {
                std::size_t third = file.find("\r\n", second) + 2;
                file = file.substr(0, first) + file.substr(second, third - second) +
                       file.substr(first, second - first) + file.substr(third);
                writeFile(random() % 2 ? "RANK.TXT" : "RANK.ANS", file);
            }
            break;
        }
        case 1: {  // a tool rewrites the roster: one player's score changed, sorted again
            Roster records;
            ASSERT_EQ(rosterRead(ROSTER_FILE, records), 0);
            if (records.size() > 1) {
                PlayerRecord p = decodePlayer(records[1 + random() % (records.size() - 1)]);
                p.score = static_cast<int32_t>(random() % 3000) - 100;
                std::size_t at = rosterFindName(records, p.name.view());
                std::memcpy(records.slot(at), encodePlayer(p).data(), PLAYER_RECORD_SIZE);
                sortRoster(records);
                ASSERT_EQ(rosterWrite(ROSTER_FILE, records), 0);
            }
            break;
        }
        case 2: std::filesystem::remove(random() % 2 ? "RANK.TXT" : "RANK.ANS"); break;
        case 3: visitStateInit(); break;
        default: break;
        }
        // A save by a caller, old or new (often the last one again), whose score climbs, falls or
        // stays.
        const std::string& name =
            random() % 2 ? game.playerName.str() : names[random() % names.size()];
        if (!(game.playerName == name)) {
            game.playerName = name;
            ASSERT_EQ(rigRun(findOrAddPlayer), RIG_RETURNED) << when;
        }
        const int64_t change = random() % 4 == 0 ? 0 : static_cast<int64_t>(random() % 1200) - 500;
        game.currentPlayer.score = rosterAddPoints(game.currentPlayer.score, change);
        const std::string plainBefore = readFile("RANK.TXT"), ansiBefore = readFile("RANK.ANS");
        const uint64_t replaced = dosReplaceCount(ROSTER_FILE);
        ASSERT_EQ(rigRun(savePlayer), RIG_RETURNED) << when;
        if (dosReplaceCount(ROSTER_FILE) == replaced) {
            expectRankings(plainBefore, ansiBefore, when + ", nothing to save");
        } else {
            Roster records;
            ASSERT_EQ(rosterRead(ROSTER_FILE, records), 0);
            std::string plain, ansi;
            rankingsTexts(records, plain, ansi);
            expectRankings(plain, ansi, when);
        }
        if (HasFailure()) return;
    }
}

}  // namespace
