// The roster: record layout, a new roster, one dot per player, the once-a-day
// rule and its exempt name, the sort and the save's one move against the
// record-by-record exchange sort, the caller's own record among duplicates,
// symbolic links kept, and the rankings files byte for byte after every save,
// whatever else wrote them or the roster in between.
#include "game/game_fixture.h"

#include <cstdlib>
#include <random>

#include "game/rankings.h"
#include "game/roster.h"
#include "game/settings.h"

namespace {

const char DOT = static_cast<char>(250);

// Record 0 of every roster as the door writes it: the name "empty", score and date 0.
const std::string PLACEHOLDER_BYTES = std::string("\x05" "empty") + std::string(PLAYER_RECORD_SIZE - 6, '\0');

// The door's own sort, record by record after record 0, on an in-memory copy of
// the file; bytes(element) is the record an element holds.
template <typename Element, typename Bytes>
void exchangeSort(std::vector<Element>& r, Bytes bytes) {
    std::size_t n = r.size();
    for (std::size_t pass = 0; pass + 1 < n; ++pass)
        for (std::size_t j = 1; j + 1 < n; ++j)
            if (decodePlayer(bytes(r[j])).score < decodePlayer(bytes(r[j + 1])).score) std::swap(r[j], r[j + 1]);
}
void exchangeSort(std::vector<PlayerBytes>& r) {
    exchangeSort(r, [](const PlayerBytes& b) -> const PlayerBytes& { return b; });
}

TEST(RosterRecord, LittleEndianLayout) {
    PlayerRecord p;
    p.name = "AB";
    p.score = -2;
    p.lastPlayed = 0x0314;
    PlayerBytes b = encodePlayer(p);
    ASSERT_EQ(b.size(), PLAYER_RECORD_SIZE);
    EXPECT_EQ(b.substr(0, 3), std::string("\x02" "AB"));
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
        int count = static_cast<int>(random() % 40);
        for (int i = 0; i < count; ++i) {
            PlayerRecord p;
            p.name = "P" + std::to_string(i);
            p.name.chars[200] = static_cast<char>(random());  // bytes after the text travel along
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

TEST(RosterRankings, DotFill) {
    EXPECT_EQ(dotFill("ANNA", 15).str(), std::string(36, DOT) + "15");
    EXPECT_EQ(dotFill(std::string(39, 'N'), -3).str(), std::string(1, DOT) + "-3");
    EXPECT_EQ(dotFill(std::string(40, 'N'), 0).str(), "0");
    EXPECT_EQ(dotFill(std::string(45, 'N'), 7).str(), "7");
}

class RosterTest : public GameTest {};

TEST_F(RosterTest, NewRosterNewPlayerAndOneDotPerPlayer) {
    attachCaller();
    rigTypeKeys("");
    EXPECT_EQ(rigRun(findOrAddPlayer), RIG_RETURNED);
    std::string sent = rigCallerReceived();
    EXPECT_NE(sent.find("  Getting Player Information....\r\n"), std::string::npos) << "no dot before the final one";
    EXPECT_NE(sent.find("  You're New to This Game!"), std::string::npos);
    EXPECT_EQ(game.playerIndex, 1);
    std::string file = readFile(ROSTER_FILE);
    ASSERT_EQ(file.size(), 2 * PLAYER_RECORD_SIZE);
    EXPECT_EQ(file.substr(0, PLAYER_RECORD_SIZE), PLACEHOLDER_BYTES);
    EXPECT_EQ(decodePlayer(file.substr(PLAYER_RECORD_SIZE)).name, "ANNA BELL");
    EXPECT_EQ(game.currentPlayer.lastPlayed, 313) << "the day before RIG_DATE";

    // Three players, the caller among them (the last match wins): four dots, no notice.
    writeRoster({player("ANNA BELL", 5), player("BOB", 9), player("ANNA BELL", 7)});
    EXPECT_EQ(rigRun(findOrAddPlayer), RIG_RETURNED);
    sent = rigCallerReceived();
    EXPECT_NE(sent.find("  Getting Player Information..." + std::string(4, '.') + "\r\n"), std::string::npos);
    EXPECT_EQ(sent.find("New to This Game"), std::string::npos);
    EXPECT_EQ(game.playerIndex, 3);
    EXPECT_EQ(game.currentPlayer.score, 7);

    // A spacing of the name that differs is another player.
    game.playerName = "ANNA  BELL";
    EXPECT_EQ(rigRun(findOrAddPlayer), RIG_RETURNED);
    EXPECT_EQ(game.playerIndex, 4);
}

TEST_F(RosterTest, NewPlayerOnTheFirstOfJanuary) {
    rigSetClock({2027, 1, 1, 5}, {9, 0, 0, 0});
    EXPECT_EQ(rigRun(findOrAddPlayer), RIG_RETURNED);
    EXPECT_EQ(game.currentPlayer.lastPlayed, 100);
}

TEST_F(RosterTest, OnceADayAndTheExemptName) {
    struct Case {
        const char* name;
        uint16_t lastPlayed;
        const char* exempt;
        bool refused, notice;
    } cases[] = {
        {"ANNA BELL", 314, DEFAULT_EXEMPT_PLAYER, true, true},
        {"ANNA BELL", 313, DEFAULT_EXEMPT_PLAYER, false, false},
        {"ANNA BELL", 100, DEFAULT_EXEMPT_PLAYER, false, false},
        {"KEL VORST", 314, DEFAULT_EXEMPT_PLAYER, false, true},
        {"KEL VORST", 314, "ANNA BELL", true, true},
        {"ANNA BELL", 314, "ANNA BELL", false, true},
        {"KEL VORST", 314, "", true, true},
    };
    for (const Case& c : cases) {
        rigInit();
        game.quitRequested = false;
        game.questionsLeft = 5;
        game.playerName = c.name;
        game.settings.exemptPlayerName = c.exempt;
        game.currentPlayer = player(c.name, 0, c.lastPlayed);
        EXPECT_EQ(rigRun(checkDailyLimit), RIG_RETURNED);
        EXPECT_EQ(game.quitRequested, c.refused) << c.name << " exempt " << c.exempt;
        EXPECT_EQ(rigScreenText().find("You Have Already Played Today!") != std::string::npos, c.notice)
            << c.name << " " << c.lastPlayed;
    }
    // A visit allowed no questions ends here too.
    game.quitRequested = false;
    game.questionsLeft = 0;
    game.currentPlayer.lastPlayed = 1;
    EXPECT_EQ(rigRun(checkDailyLimit), RIG_RETURNED);
    EXPECT_TRUE(game.quitRequested);
}

TEST_F(RosterTest, SaveSortsKeepsTiesAndWritesRankingsByteForByte) {
    std::string forty(40, 'F'), longer(44, 'L');
    writeRoster({player("ANNA BELL", 0), player("BOB", 10), player(forty, 10), player(longer, -5)});
    game.playerIndex = 1;
    game.currentPlayer = player("ANNA BELL", 10, 200);
    EXPECT_EQ(rigRun(savePlayer), RIG_RETURNED);

    auto players = rosterPlayers();
    std::vector<std::pair<std::string, int32_t>> expected = {
        {"ANNA BELL", 10}, {"BOB", 10}, {forty, 10}, {longer, -5}};
    EXPECT_EQ(players, expected) << "equal scores keep their order";
    EXPECT_EQ(game.playerIndex, 1);
    EXPECT_EQ(decodePlayer(readFile(ROSTER_FILE).substr(PLAYER_RECORD_SIZE)).lastPlayed, 314);
    EXPECT_EQ(game.currentPlayer.lastPlayed, 200) << "only the file gets today's date";

    const std::string heading = " NAME" + std::string(35, ' ') + "SCORE\r\n \r\n";
    std::string plain = heading + "ANNA BELL" + std::string(31, DOT) + "10\r\n" + "BOB" +
                        std::string(37, DOT) + "10\r\n" + forty + "10\r\n" + longer + "-5\r\n";
    EXPECT_EQ(readFile("RANK.TXT"), plain);
    const std::string G = "\x1b[0;1;32m", W = "\x1b[0;1;37m";
    std::string ansi = "\x1b[0;1;33m" + heading + G + "ANNA BELL" + W + std::string(31, DOT) + "10\r\n" +
                       G + "BOB" + W + std::string(37, DOT) + "10\r\n" + G + forty + W + "10\r\n" + G +
                       longer + W + "-5\r\n";
    EXPECT_EQ(readFile("RANK.ANS"), ansi);

    // A higher score moves the caller up past the tied players; the index follows.
    game.playerIndex = 1;
    game.currentPlayer = player("BOB", 11);
    game.playerName = "BOB";
    game.playerIndex = 2;
    EXPECT_EQ(rigRun(savePlayer), RIG_RETURNED);
    EXPECT_EQ(rosterPlayers()[0].first, "BOB");
    EXPECT_EQ(game.playerIndex, 1);
}

TEST_F(RosterTest, SaveFindsTheCallerMovedByAnotherNode) {
    // Another node's sort moved the caller from record 1 to record 2.
    writeRoster({player("OTHER", 50), player("ANNA BELL", 3)});
    game.playerIndex = 1;
    game.currentPlayer = player("ANNA BELL", 8);
    EXPECT_EQ(rigRun(savePlayer), RIG_RETURNED);
    std::vector<std::pair<std::string, int32_t>> expected = {{"OTHER", 50}, {"ANNA BELL", 8}};
    EXPECT_EQ(rosterPlayers(), expected);
    EXPECT_EQ(game.playerIndex, 2);
}

// The save against the door's own steps (write the record, exchange sort, the
// caller's record followed through the sort) on random rosters: ties, negative
// scores, duplicate names, rosters sorted on disk or not, the caller new or
// moving up, down or not at all. File bytes and record number must agree.
TEST_F(RosterTest, SaveLeavesTheExchangeSortsOrder) {
    std::mt19937 random(2027);
    const char* names[] = {"ANNA", "BOB", "CARL", "DORA", "EVE"};
    for (int round = 0; round < 300; ++round) {
        std::vector<PlayerBytes> records{encodePlayer(placeholderPlayer())};
        int count = static_cast<int>(random() % 25);
        for (int i = 0; i < count; ++i) {
            PlayerRecord p = player(names[random() % 5], static_cast<int32_t>(random() % 9) - 4, 101);
            p.name.chars[250] = static_cast<char>(i);  // tells records of one name apart
            records.push_back(encodePlayer(p));
        }
        if (random() % 4) exchangeSort(records);  // mostly as the door leaves it
        std::size_t caller = count && random() % 5 ? 1 + random() % static_cast<std::size_t>(count) : 0;

        visitStateInit();
        PlayerRecord copy = caller ? decodePlayer(records[caller]) : player("NEW CALLER", 0);
        copy.score = static_cast<int32_t>(random() % 3) == 0 ? copy.score
                                                              : copy.score + static_cast<int32_t>(random() % 9) - 4;
        game.playerName = copy.name;
        game.playerIndex = static_cast<uint16_t>(caller);
        game.currentPlayer = copy;
        std::string file;
        for (const PlayerBytes& r : records) file += r;
        writeFile(ROSTER_FILE, file);
        ASSERT_EQ(rigRun(savePlayer), RIG_RETURNED);

        copy.lastPlayed = 314;
        if (caller == 0) {
            caller = records.size();
            records.emplace_back();
        }
        records[caller] = encodePlayer(copy);
        // The caller's record carries a mark through the reference sort.
        std::vector<std::pair<PlayerBytes, bool>> tagged;
        for (std::size_t i = 0; i < records.size(); ++i) tagged.emplace_back(records[i], i == caller);
        exchangeSort(tagged, [](const std::pair<PlayerBytes, bool>& t) -> const PlayerBytes& { return t.first; });
        std::string expected;
        std::size_t at = 0;
        for (std::size_t i = 0; i < tagged.size(); ++i) {
            expected += tagged[i].first;
            if (tagged[i].second) at = i;
        }
        ASSERT_EQ(readFile(ROSTER_FILE), expected) << "round " << round;
        ASSERT_EQ(game.playerIndex, at) << "round " << round;
    }
}

TEST_F(RosterTest, ADuplicatesScoreIsKept) {
    // Two players of one name; the visit plays the last one and climbs past the other.
    writeRoster({player("ANNA BELL", 5), player("BOB", 3), player("ANNA BELL", 1)});
    EXPECT_EQ(rigRun(findOrAddPlayer), RIG_RETURNED);
    ASSERT_EQ(game.playerIndex, 3);
    for (int32_t score : {10, 12, 4}) {
        game.currentPlayer.score = score;
        EXPECT_EQ(rigRun(savePlayer), RIG_RETURNED);
    }
    std::vector<std::pair<std::string, int32_t>> expected = {{"ANNA BELL", 5}, {"ANNA BELL", 4}, {"BOB", 3}};
    EXPECT_EQ(rosterPlayers(), expected) << "the other ANNA BELL keeps 5";
    EXPECT_EQ(game.playerIndex, 2);
}

TEST_F(RosterTest, SymbolicLinksStayLinks) {
    // The roster and a rankings file shared from another directory through links.
    std::filesystem::create_directory("shared");
    writeRoster({player("ANNA BELL", 1)});
    std::filesystem::rename(ROSTER_FILE, "shared/players.dat");
    std::filesystem::create_symlink("shared/players.dat", ROSTER_FILE);
    writeFile("shared/rank.txt", "old");
    std::filesystem::create_symlink(dir / "shared/rank.txt", "RANK.TXT");
    game.playerIndex = 1;
    game.currentPlayer = player("ANNA BELL", 9);
    EXPECT_EQ(rigRun(savePlayer), RIG_RETURNED);
    EXPECT_TRUE(std::filesystem::is_symlink(ROSTER_FILE));
    EXPECT_TRUE(std::filesystem::is_symlink("RANK.TXT"));
    EXPECT_EQ(decodePlayer(readFile("shared/players.dat").substr(PLAYER_RECORD_SIZE)).score, 9);
    EXPECT_NE(readFile("shared/rank.txt").find("ANNA BELL"), std::string::npos);
    for (const auto& entry : std::filesystem::directory_iterator("."))
        EXPECT_EQ(entry.path().filename().string().rfind(".players", 0), std::string::npos) << entry.path();
}

TEST_F(RosterTest, OnePlayerAndFailures) {
    writeRoster({player("ANNA BELL", 4)});
    game.playerIndex = 1;
    game.currentPlayer = player("ANNA BELL", 4);
    EXPECT_EQ(rigRun(savePlayer), RIG_RETURNED);
    EXPECT_EQ(readFile("RANK.TXT"),
              " NAME" + std::string(35, ' ') + "SCORE\r\n \r\nANNA BELL" + std::string(31, DOT) + "4\r\n");

    // A torn tail left by an old writer is dropped at the next save.
    writeFile(ROSTER_FILE, readFile(ROSTER_FILE) + "torn");
    EXPECT_EQ(rigRun(savePlayer), RIG_RETURNED);
    EXPECT_EQ(readFile(ROSTER_FILE).size(), 2 * PLAYER_RECORD_SIZE);

    // A rankings path in a missing directory ends the door with its run-time error
    // at the next save that changes the roster, and the lock is free again afterwards.
    game.settings.rankingsTextFile = "NOWHERE/RANK.TXT";
    game.currentPlayer.score = 5;
    EXPECT_EQ(rigRun(savePlayer), 3);
    game.settings.rankingsTextFile = "";  // an empty path writes no file
    EXPECT_EQ(rigRun(savePlayer), RIG_RETURNED);
}

// A save brings a rankings file up to date in place only while the file still
// shows the roster it read (the roster's mark as its modification time). Here
// saves of callers old and new, climbing and falling across score widths, go
// between writes that break that promise: another program rewriting a file
// (same size, same lines reordered), a tool replacing the roster, a file
// deleted, the visit's own memory of its record lost. After every save that
// replaced the roster both files must equal the rankings of the roster on
// disk; a save that found nothing to change leaves them as they were.
// TRIVIA_TEST_SEED replays a run.
TEST_F(RosterTest, RankingsFollowEverySaveWhateverWroteThemMeanwhile) {
    const char* seedText = std::getenv("TRIVIA_TEST_SEED");
    const unsigned seed = seedText ? static_cast<unsigned>(std::strtoul(seedText, nullptr, 10)) : 2027u;
    std::mt19937 random(seed);
    std::vector<std::string> names;
    names.reserve(25);
    for (int i = 0; i < 24; ++i)
        names.push_back(i % 7 == 3 ? std::string(38 + i % 5, static_cast<char>('A' + i)) : "P" + std::to_string(i));
    names.push_back("TAB\tNAME");
    std::vector<PlayerRecord> start;
    start.reserve(16);
    for (int i = 0; i < 16; ++i) start.push_back(player(names[static_cast<std::size_t>(i)], 990 - i * 70));
    writeRoster(start);
    auto expectRankings = [&](const std::string& plain, const std::string& ansi, const std::string& when) {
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
            case 2:
                std::filesystem::remove(random() % 2 ? "RANK.TXT" : "RANK.ANS");
                break;
            case 3:
                visitStateInit();
                break;
            default:
                break;
        }
        // A save by a caller, old or new (often the last one again), whose score climbs, falls or stays.
        const std::string& name = random() % 2 ? game.playerName.str() : names[random() % names.size()];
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

// A save reads the roster again unless it is still the very file this node
// committed last (same inode, size and the modification time its commit set).
// Another program's change in between, in place at the same size or by a new
// file, must reach the next save; neither may be taken for the file committed.
TEST_F(RosterTest, ASaveSeesEveryChangeMadeSinceItsOwnCommit) {
    struct Case {
        const char* what;
        bool inPlace;
    } cases[] = {{"written in place", true}, {"replaced by a new file", false}};
    for (const Case& c : cases) {
        visitStateInit();
        game.playerName = "ANNA BELL";
        writeRoster({player("OTHER", 50), player("ANNA BELL", 40)});
        ASSERT_EQ(rigRun(findOrAddPlayer), RIG_RETURNED);
        game.currentPlayer.score = 45;
        ASSERT_EQ(rigRun(savePlayer), RIG_RETURNED);
        // Another program gives OTHER 60 points, the roster's size unchanged.
        std::string file = readFile(ROSTER_FILE);
        ASSERT_EQ(decodePlayer(file.substr(PLAYER_RECORD_SIZE)).name, "OTHER") << c.what;
        std::string other = encodePlayer(player("OTHER", 60));
        if (c.inPlace) {
            std::fstream f(ROSTER_FILE, std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(static_cast<std::streamoff>(PLAYER_RECORD_SIZE));
            f.write(other.data(), static_cast<std::streamsize>(other.size()));
        } else {
            file.replace(PLAYER_RECORD_SIZE, PLAYER_RECORD_SIZE, other);
            std::filesystem::remove(ROSTER_FILE);
            writeFile(ROSTER_FILE, file);
        }
        game.currentPlayer.score = 70;
        ASSERT_EQ(rigRun(savePlayer), RIG_RETURNED);
        std::vector<std::pair<std::string, int32_t>> expected = {{"ANNA BELL", 70}, {"OTHER", 60}};
        EXPECT_EQ(rosterPlayers(), expected) << c.what;
    }
}

}  // namespace
