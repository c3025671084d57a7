// The roster under real processes: a saver killed at random moments always
// leaves a valid roster with every player in it, several nodes adding and
// saving players at once lose none of them, and one player on two nodes at
// once keeps the points of both visits.
#include "game/game_fixture.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <thread>

#include "game/rankings.h"
#include "platform/board/program.h"

namespace {

// Forks real nodes with spawnNode and judges them by the files and exit codes they leave. A forked
// node changes its own copy of game, so what the nodes share is the roster and the rankings in the
// test's directory. The parent reaps its nodes with waitpid before it reads those files, or a save
// could still be under way. expectValidRoster is the common check of the first two tests; the
// third compares names and scores exactly.
class RosterProcessTest : public GameTest {
protected:
    // Every check of a roster that must hold exactly the given names, sorted.
    static void expectValidRoster(const std::vector<std::string>& names, const std::string& when) {
        std::string file = readFile(ROSTER_FILE);
        // A record cut short by a kill leaves a remainder here.
        ASSERT_EQ(file.size() % PLAYER_RECORD_SIZE, 0u) << when;
        ASSERT_GE(file.size(), PLAYER_RECORD_SIZE) << when;
        EXPECT_EQ(file.substr(0, PLAYER_RECORD_SIZE), encodePlayer(placeholderPlayer())) << when;
        auto players = rosterPlayers();
        std::map<std::string, int> seen;
        for (const auto& p : players) ++seen[p.first];
        // With distinct names, the right count and one of each name leave no room for a stranger
        // or a duplicate. A lost name counts 0, as seen[n] creates the missing entry.
        EXPECT_EQ(players.size(), names.size()) << when;
        for (const std::string& n : names) EXPECT_EQ(seen[n], 1) << n << " " << when;
        // Only a later score that is higher breaks the order: 9, 9, 5 passes and 5, 9 fails.
        EXPECT_TRUE(
            std::is_sorted(players.begin(), players.end(),
                           [](const auto& a, const auto& b) { return a.second > b.second; }))
            << when;
    }
};

TEST_F(RosterProcessTest, KilledWhileSavingLeavesEveryPlayer) {
    std::vector<std::string> names;
    std::vector<PlayerRecord> start;
    for (int i = 0; i < 30; ++i) {
        names.push_back("PLAYER " + std::to_string(i));
        start.push_back(player(names.back(), 100 - i));
    }
    writeRoster(start);
    const std::string initial = readFile(ROSTER_FILE);
    std::mt19937 random(12345);
    for (int kill = 0; kill < 25; ++kill) {
        // Drawn before the fork: a draw inside the child would advance only the child's copy of
        // the generator, not the parent's.
        unsigned seed = static_cast<unsigned>(random());
        pid_t child = spawnNode([&] {
            std::mt19937 own(seed);
            for (;;) {
                int i = static_cast<int>(own() % names.size());
                game.playerName = names[i];
                // With 30 names this gives 0 to 30, so the index often points at record 0 or at
                // another player. The save must find its record by the name, or it would overwrite
                // somebody else.
                game.playerIndex =
                    static_cast<uint16_t>(own() % (names.size() + 1));  // often stale
                // Scores from 0 to 199 against a start of 100 down to 71 move records both up and
                // down.
                game.currentPlayer = player(names[i], static_cast<int32_t>(own() % 200));
                savePlayer();
            }
        });
        // A failed fork must stop here, since kill with -1 would signal every process the user may
        // signal.
        ASSERT_GT(child, 0);
        // Waits 500 to 30,499 microseconds, so that kills land at different points of a save.
        // SIGKILL cannot be caught, so the child gets no chance to tidy up.
        std::this_thread::sleep_for(std::chrono::microseconds(500 + random() % 30000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        expectValidRoster(names, "after kill " + std::to_string(kill));
        // A rankings file is whole: its heading, the blank line and every player.
        std::string rankings = readFile("RANK.TXT");
        // An empty text passes, since the kill can land before any rankings are written.
        if (!rankings.empty()) {
            std::size_t lines = 0;
            for (std::size_t at = rankings.find("\r\n"); at != std::string::npos;
                 at = rankings.find("\r\n", at + 2))
                ++lines;
            // 30 players, the heading and the blank line make 32 line ends.
            EXPECT_EQ(lines, names.size() + 2) << "after kill " << kill;
            EXPECT_EQ(rankings.substr(rankings.size() - 2), "\r\n") << "after kill " << kill;
        }
        // A failed ASSERT in expectValidRoster leaves only that helper, so the loop has to stop
        // itself.
        if (HasFailure()) return;
    }
    // Without this, children that all died before their first save would pass every check above.
    EXPECT_NE(readFile(ROSTER_FILE), initial) << "the saver got to save";
}

TEST_F(RosterProcessTest, NodesAddingAndSavingAtOnceLoseNobody) {
    constexpr int nodes = 4, perNode = 5;
    std::vector<pid_t> children;
    children.reserve(nodes);
    for (int node = 0; node < nodes; ++node) {
        children.push_back(spawnNode([node] {
            for (int j = 0; j < perNode; ++j) {
                game.playerName = "NODE " + std::to_string(node) + " PLAYER " + std::to_string(j);
                game.playerIndex = 0;
                findOrAddPlayer();
                for (int round = 1; round <= 3; ++round) {
                    // The last round leaves 3 * (node * 5 + j), from 0 to 57 and different for
                    // each player, so a lost or misplaced save shows up as a wrong score.
                    game.currentPlayer.score = round * (node * perNode + j);
                    savePlayer();
                }
            }
        }));
    }
    for (pid_t child : children) {
        int status = -1;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    std::vector<std::string> names;
    for (int node = 0; node < nodes; ++node)
        for (int j = 0; j < perNode; ++j)
            names.push_back("NODE " + std::to_string(node) + " PLAYER " + std::to_string(j));
    expectValidRoster(names, "after every node");
    for (const auto& [name, score] : rosterPlayers()) {
        // One digit each for node and player makes this work: "NODE 2 PLAYER 3" gives 2 and 3, so
        // its score must be 3 * 13 = 39.
        int node = name[5] - '0', j = name.back() - '0';
        EXPECT_EQ(score, 3 * (node * perNode + j)) << name;
    }
    // The rankings match the final roster.
    Roster records;
    ASSERT_EQ(rosterRead(ROSTER_FILE, records), 0);
    std::string plain, ansi;
    rankingsTexts(records, plain, ansi);
    // Whichever node saved last, its rankings must not come from an older roster than the one on
    // disk.
    EXPECT_EQ(readFile("RANK.TXT"), plain);
}

TEST_F(RosterProcessTest, OnePlayerOnTwoNodesKeepsBothVisitsPoints) {
    writeRoster({player("OTHER", 1150, 313), player("ANNA BELL", 1000, 313)});
    // Each node reports on ready that it has read its player, then blocks on go until the parent
    // lets both continue.
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> children;
    children.reserve(2);
    for (int node = 0; node < 2; ++node) {
        children.push_back(spawnNode([&] {
            ::close(ready[0]);
            ::close(go[1]);
            findOrAddPlayer();
            // Both nodes have read 1,000 before either saves.
            char c = 'r';
            if (::write(ready[1], &c, 1) != 1 || ::read(go[0], &c, 1) != 1) _exit(2);
            savePlayer();  // admission
            // Each node goes from 1,000 to 1,100 on its own. Writing that figure as it stands
            // would leave 1,100 in the file; adding each node's gain of 100 gives the 1,200
            // expected below.
            game.currentPlayer.score = rosterAddPoints(game.currentPlayer.score, 100);
            savePlayer();  // the right answer
            savePlayer();  // the visit's end
            // The node's own figures stay its own.
            _exit(game.currentPlayer.score == 1100 ? 0 : 3);
        }));
    }
    ::close(ready[1]);
    ::close(go[0]);
    char c;
    for (int node = 0; node < 2; ++node) EXPECT_EQ(::read(ready[0], &c, 1), 1);
    // One byte for each node, as each reads just one.
    EXPECT_EQ(::write(go[1], "gg", 2), 2);
    ::close(go[1]);
    for (pid_t child : children) {
        int status = -1;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    ::close(ready[0]);
    // 1,200 also puts ANNA BELL above OTHER's 1,150, which 1,100 would not.
    std::vector<std::pair<std::string, int32_t>> expected = {{"ANNA BELL", 1200}, {"OTHER", 1150}};
    EXPECT_EQ(rosterPlayers(), expected);
    Roster records;
    ASSERT_EQ(rosterRead(ROSTER_FILE, records), 0);
    // Record 0 is the placeholder, so record 1 is the leader, whose date must have moved on from
    // 313.
    EXPECT_EQ(decodePlayer(records[1]).lastPlayed, dateCode());
    std::string plain, ansi;
    rankingsTexts(records, plain, ansi);
    EXPECT_EQ(readFile("RANK.TXT"), plain);
    EXPECT_EQ(readFile("RANK.ANS"), ansi);
}

}  // namespace
