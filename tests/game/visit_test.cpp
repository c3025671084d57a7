// The caller's visit against the roster: a new roster, one dot per player, the
// once-a-day rule and its exempt name, the save's one move against the
// record-by-record exchange sort, the caller's own record among duplicates,
// symbolic links kept, the save's failures, and every change another program
// made since the save's own commit seen.
#include "game/game_fixture.h"

#include <random>

#include "game/roster.h"
#include "game/roster_reference.h"
#include "game/settings.h"

namespace {

class VisitTest : public GameTest {};

TEST_F(VisitTest, NewRosterNewPlayerAndOneDotPerPlayer) {
    attachCaller();
    rigTypeKeys("");
    EXPECT_EQ(rigRun(findOrAddPlayer), RIG_RETURNED);
    std::string sent = rigCallerReceived();
    EXPECT_NE(sent.find("  Getting Player Information....\r\n"), std::string::npos)
        << "no dot before the final one";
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
    EXPECT_NE(sent.find("  Getting Player Information..." + std::string(4, '.') + "\r\n"),
              std::string::npos);
    EXPECT_EQ(sent.find("New to This Game"), std::string::npos);
    EXPECT_EQ(game.playerIndex, 3);
    EXPECT_EQ(game.currentPlayer.score, 7);

    // A spacing of the name that differs is another player.
    game.playerName = "ANNA  BELL";
    EXPECT_EQ(rigRun(findOrAddPlayer), RIG_RETURNED);
    EXPECT_EQ(game.playerIndex, 4);
}

TEST_F(VisitTest, NewPlayerOnTheFirstOfJanuary) {
    rigSetClock({2027, 1, 1, 5}, {9, 0, 0, 0});
    EXPECT_EQ(rigRun(findOrAddPlayer), RIG_RETURNED);
    EXPECT_EQ(game.currentPlayer.lastPlayed, 100);
}

TEST_F(VisitTest, OnceADayAndTheExemptName) {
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
        EXPECT_EQ(rigScreenText().find("You Have Already Played Today!") != std::string::npos,
                  c.notice)
            << c.name << " " << c.lastPlayed;
    }
    // A visit allowed no questions ends here too.
    game.quitRequested = false;
    game.questionsLeft = 0;
    game.currentPlayer.lastPlayed = 1;
    EXPECT_EQ(rigRun(checkDailyLimit), RIG_RETURNED);
    EXPECT_TRUE(game.quitRequested);
}

TEST_F(VisitTest, SaveSortsKeepsTiesAndWritesRankingsByteForByte) {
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
    std::string ansi = "\x1b[0;1;33m" + heading + G + "ANNA BELL" + W + std::string(31, DOT) +
                       "10\r\n" + G + "BOB" + W + std::string(37, DOT) + "10\r\n" + G + forty + W +
                       "10\r\n" + G + longer + W + "-5\r\n";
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

TEST_F(VisitTest, SaveFindsTheCallerMovedByAnotherNode) {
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
TEST_F(VisitTest, SaveLeavesTheExchangeSortsOrder) {
    std::mt19937 random(2027);
    const char* names[] = {"ANNA", "BOB", "CARL", "DORA", "EVE"};
    for (int round = 0; round < 300; ++round) {
        std::vector<PlayerBytes> records{encodePlayer(placeholderPlayer())};
        int count = static_cast<int>(random() % 25);
        for (int i = 0; i < count; ++i) {
            PlayerRecord p =
                player(names[random() % 5], static_cast<int32_t>(random() % 9) - 4, 101);
            p.name.chars[250] = static_cast<char>(i);  // tells records of one name apart
            records.push_back(encodePlayer(p));
        }
        if (random() % 4) exchangeSort(records);  // mostly as the door leaves it
        std::size_t caller =
            count && random() % 5 ? 1 + random() % static_cast<std::size_t>(count) : 0;

        visitStateInit();
        PlayerRecord copy = caller ? decodePlayer(records[caller]) : player("NEW CALLER", 0);
        copy.score = static_cast<int32_t>(random() % 3) == 0
                         ? copy.score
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
        for (std::size_t i = 0; i < records.size(); ++i)
            tagged.emplace_back(records[i], i == caller);
        exchangeSort(tagged, [](const std::pair<PlayerBytes, bool>& t) -> const PlayerBytes& {
            return t.first;
        });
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

TEST_F(VisitTest, ADuplicatesScoreIsKept) {
    // Two players of one name; the visit plays the last one and climbs past the other.
    writeRoster({player("ANNA BELL", 5), player("BOB", 3), player("ANNA BELL", 1)});
    EXPECT_EQ(rigRun(findOrAddPlayer), RIG_RETURNED);
    ASSERT_EQ(game.playerIndex, 3);
    for (int32_t score : {10, 12, 4}) {
        game.currentPlayer.score = score;
        EXPECT_EQ(rigRun(savePlayer), RIG_RETURNED);
    }
    std::vector<std::pair<std::string, int32_t>> expected = {
        {"ANNA BELL", 5}, {"ANNA BELL", 4}, {"BOB", 3}};
    EXPECT_EQ(rosterPlayers(), expected) << "the other ANNA BELL keeps 5";
    EXPECT_EQ(game.playerIndex, 2);
}

TEST_F(VisitTest, SymbolicLinksStayLinks) {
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
        EXPECT_EQ(entry.path().filename().string().rfind(".players", 0), std::string::npos)
            << entry.path();
}

TEST_F(VisitTest, OnePlayerAndFailures) {
    writeRoster({player("ANNA BELL", 4)});
    game.playerIndex = 1;
    game.currentPlayer = player("ANNA BELL", 4);
    EXPECT_EQ(rigRun(savePlayer), RIG_RETURNED);
    EXPECT_EQ(readFile("RANK.TXT"), " NAME" + std::string(35, ' ') + "SCORE\r\n \r\nANNA BELL" +
                                        std::string(31, DOT) + "4\r\n");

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

// A save reads the roster again unless it is still the very file this node
// committed last (same inode, size and the modification time its commit set).
// Another program's change in between, in place at the same size or by a new
// file, must reach the next save; neither may be taken for the file committed.
TEST_F(VisitTest, ASaveSeesEveryChangeMadeSinceItsOwnCommit) {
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
