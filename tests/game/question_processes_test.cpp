// Question files under real processes: a right answer leaves the header on the
// question after the one answered, so two nodes that answered the same question
// do not skip the next one; a node killed at any moment
// of a header move or a save leaves files the door and the sysop tools accept.
// Lock files deleted while nodes run do not let two nodes in at once.
#include "game/game_fixture.h"
#include "game/visit.h"
#include "platform/board/machine.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <thread>

namespace {

constexpr const char* FILE_NAME = "SCINAT.DAT";

class QuestionProcessTest : public GameTest {
protected:
    // n questions, every answer "ANSWER", the header at 1.
    static void writeManyQuestions(int n) {
        std::vector<std::pair<std::string, std::string>> qa;
        for (int i = 1; i <= n; ++i)
            qa.emplace_back("Question " + std::to_string(i) + "?", "ANSWER");
        writeQuestions(FILE_NAME, "1", qa);
    }
    // One question played and answered right by the caller of this process.
    static void answerOne() {
        game.questionsLeft = 100;
        rigTypeKeys("ANSWER\rx");
        int code = rigRun([] { playQuestion("Science & Nature", FILE_NAME); });
        if (code != RIG_RETURNED) _exit(code ? code : 99);
    }
    // A node as the door starts one: nothing kept from an earlier visit of this process.
    static void becomeNode(int node) {
        rigInit();
        visitStateInit();
        game.playerName = "NODE " + std::to_string(node);
        game.playerIndex = 0;
        game.currentPlayer = player(game.playerName.str(), 0);
    }
    static int waitFor(pid_t child) {
        int status = -1;
        if (::waitpid(child, &status, 0) != child) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // How a process ended, in words.
    static std::string ending(int status) {
        if (WIFEXITED(status)) return "exit code " + std::to_string(WEXITSTATUS(status));
        if (WIFSIGNALED(status)) return std::string("signal ") + ::strsignal(WTERMSIG(status));
        return "status " + std::to_string(status);
    }
    // A sysop tool on a file of the test's directory: its exit code ("" when
    // it is not built), or how it failed otherwise, with what it wrote.
    static std::string tool(const std::string& name, const std::string& args) {
        std::string program = std::string(TRIVIA_BINARY_DIR) + "/trivia-" + name;
        if (!std::filesystem::exists(program)) return "";
        int status = std::system((program + " " + args + " > tool.out 2>&1").c_str());
        if (status == -1) return std::string("could not run: ") + std::strerror(errno);
        std::string said = readFile("tool.out");
        return ending(status) + (said.empty() ? "" : ": " + said);
    }
    // Every file of the test's directory with its size, the question file's
    // header and the roster's players: what a failure left, for the log.
    static std::string filesNow() {
        std::ostringstream out;
        for (const auto& entry : std::filesystem::directory_iterator(".")) {
            std::error_code ignored;
            out << "  " << entry.path().filename().string() << " " << entry.file_size(ignored)
                << " bytes\n";
        }
        out << "  header of " << FILE_NAME << ": \"" << headerOf(FILE_NAME) << "\"\n";
        Roster records;
        if (uint16_t err = rosterRead(ROSTER_FILE, records))
            out << "  roster unreadable: DOS error " << err << "\n";
        for (std::size_t i = 0; i < records.size(); ++i) {
            PlayerRecord p = decodePlayer(records[i]);
            out << "  record " << i << ": \"" << p.name.str() << "\" " << p.score << " "
                << p.lastPlayed << "\n";
        }
        return out.str();
    }
};

// Both nodes have read question 1 before either answers: each waits at its
// first key poll until the test lets both go.
int readyPipe[2] = {-1, -1}, goPipe[2] = {-1, -1};
bool waited = false;
void waitForTheOtherNode() {
    if (waited) return;
    waited = true;
    char byte = 1;
    if (::write(readyPipe[1], &byte, 1) != 1 || ::read(goPipe[0], &byte, 1) != 1) _exit(97);
}

TEST_F(QuestionProcessTest, TwoNodesRightOnTheSameQuestionLeaveTheHeaderOnTheNext) {
    writeManyQuestions(5);
    writeRoster({});
    ASSERT_EQ(::pipe(readyPipe), 0);
    ASSERT_EQ(::pipe(goPipe), 0);
    std::vector<pid_t> children;
    children.reserve(2);
    for (int node = 0; node < 2; ++node)
        children.push_back(spawnNode([node] {
            becomeNode(node);
            machineAddPump(waitForTheOtherNode);
            answerOne();
        }));
    char byte;
    for (int node = 0; node < 2; ++node)
        ASSERT_EQ(::read(readyPipe[0], &byte, 1), 1) << "node ready";
    ASSERT_EQ(::write(goPipe[1], "gg", 2), 2);
    for (pid_t child : children) EXPECT_EQ(waitFor(child), 0);
    for (int fd : {readyPipe[0], readyPipe[1], goPipe[0], goPipe[1]}) ::close(fd);
    EXPECT_EQ(headerOf(FILE_NAME), "2") << "question 2 is next, not skipped";
    for (const auto& [name, score] : rosterPlayers()) EXPECT_EQ(score, 10) << name;
}

TEST_F(QuestionProcessTest, NodesAnsweringAtOnceKeepTheFileWhole) {
    constexpr int nodes = 6, answers = 30;
    writeManyQuestions(1000);
    writeRoster({});
    std::vector<pid_t> children;
    children.reserve(nodes);
    for (int node = 0; node < nodes; ++node)
        children.push_back(spawnNode([node] {
            becomeNode(node);
            for (int i = 0; i < answers; ++i) answerOne();
        }));
    for (pid_t child : children) EXPECT_EQ(waitFor(child), 0);
    int header = std::stoi(headerOf(FILE_NAME));
    EXPECT_GE(header, 2);
    EXPECT_LE(header, 1 + nodes * answers) << "a position one past a question some node answered";
    EXPECT_EQ(readFile(FILE_NAME).size(), 1001 * QUESTION_RECORD_SIZE);
    for (const auto& [name, score] : rosterPlayers()) EXPECT_EQ(score, 10 * answers) << name;
}

TEST_F(QuestionProcessTest, KilledWhileAnsweringLeavesFilesTheDoorAndToolsAccept) {
    writeManyQuestions(3);  // the header wraps often
    // Sorted, as the door leaves a roster: a node killed before its first save
    // leaves it so, and the tool must find it whole.
    writeRoster({player("OTHER", 5), player("NODE 0", 0)});
    std::mt19937 random(99);
    for (int kill = 0; kill < 20; ++kill) {
        pid_t child = spawnNode([] {
            becomeNode(0);
            for (;;) answerOne();
        });
        ASSERT_GT(child, 0) << "fork: " << std::strerror(errno);
        const auto pause = std::chrono::microseconds(500 + random() % 20000);
        std::this_thread::sleep_for(pause);
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child) << std::strerror(errno);
        const std::string when = "kill " + std::to_string(kill) + ", " +
                                 std::to_string(pause.count()) +
                                 " us after the fork (the node ended with " + ending(status) + ")";
        // The node answers until it is killed: any other end is a fault of its own.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << when;
        const std::string afterKill = filesNow();
        std::string checked = tool("questions", std::string("check ") + FILE_NAME);
        if (!checked.empty()) {
            EXPECT_EQ(checked.substr(0, 11), "exit code 0")
                << when << ": trivia-questions check: " << checked;
            checked = tool("roster", "check players.dat");
            EXPECT_EQ(checked.substr(0, 11), "exit code 0")
                << when << ": trivia-roster check: " << checked;
        }
        // The door plays on: a question answered and the caller saved.
        becomeNode(0);
        std::string before = headerOf(FILE_NAME);
        game.questionsLeft = 1;
        rigTypeKeys("ANSWER\rx");
        EXPECT_EQ(rigRun([] { playQuestion("Science & Nature", FILE_NAME); }), RIG_RETURNED)
            << when << "; the door's screen:\n"
            << rigScreenText();
        EXPECT_NE(headerOf(FILE_NAME), before) << when;
        EXPECT_EQ(rosterPlayers().size(), 2u) << when;
        if (HasFailure()) {
            ADD_FAILURE() << when << "; the files after the kill:\n"
                          << afterKill << "and after the door played on:\n"
                          << filesNow();
            return;
        }
    }
}

TEST_F(QuestionProcessTest, LockFilesDeletedWhileNodesRun) {
    constexpr int nodes = 4, visits = 6, answers = 3;
    writeManyQuestions(1000);
    // A sysop's clean-up deleting every lock file, over and over.
    pid_t cleaner = spawnNode([] {
        for (;;) {
            ::unlink("players.dat.lck");
            ::unlink((std::string(FILE_NAME) + ".lck").c_str());
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    std::vector<pid_t> children;
    children.reserve(nodes);
    for (int node = 0; node < nodes; ++node)
        children.push_back(spawnNode([node] {
            for (int visit = 0; visit < visits; ++visit) {
                becomeNode(node * 100 + visit);
                findOrAddPlayer();
                for (int i = 0; i < answers; ++i) answerOne();
                savePlayer();
            }
        }));
    for (pid_t child : children) EXPECT_EQ(waitFor(child), 0) << "every node ends 0";
    ::kill(cleaner, SIGKILL);
    ::waitpid(cleaner, nullptr, 0);

    int header = std::stoi(headerOf(FILE_NAME));
    EXPECT_GE(header, 2);
    EXPECT_LE(header, 1 + nodes * visits * answers);
    EXPECT_EQ(readFile(FILE_NAME).size(), 1001 * QUESTION_RECORD_SIZE);
    auto players = rosterPlayers();
    EXPECT_EQ(players.size(), static_cast<std::size_t>(nodes * visits)) << "nobody lost or doubled";
    for (const auto& [name, score] : players)
        EXPECT_EQ(score, 10 * answers) << name << ": every save landed";
    if (HasFailure()) ADD_FAILURE() << "the files at the end:\n" << filesNow();
}

}  // namespace
