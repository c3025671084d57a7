// The sysop tools as a sysop runs them: clear errors with line numbers for bad
// sources, a built file the door can play, check and reset, and the roster's
// check, repair and remove.
#include "game/game_fixture.h"

#include <sys/wait.h>

#include <cstdlib>

namespace {

// Runs the built trivia-questions and trivia-roster programs through the shell and checks their
// exit codes, their messages and the files they leave. Each test writes its input into the test's
// directory, calls tool, and reads the results back with the fixture's helpers. The codes follow
// one pattern here: 0 for success, 1 for bad data or a name or file not found, 2 for an unknown
// command.
class ToolsTest : public GameTest {
protected:
    // Runs a tool in the test's directory; returns its exit code, output in out.
    int tool(const std::string& name, const std::string& args, std::string& out) {
        std::string program = std::string(TRIVIA_BINARY_DIR) + "/trivia-" + name;
        if (!std::filesystem::exists(program)) {
            missing = true;
            return -1;
        }
        // Both output streams go to tool.out, so a message is found whichever one the tool used.
        // The shell splits args, so a name with a blank needs its own quotes.
        int status = std::system((program + " " + args + " > tool.out 2>&1").c_str());
        out = readFile("tool.out");
        // A tool ended by a signal has no exit code and gives -1, which matches none of the codes
        // expected.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Tells a program that is not there from one that crashed, as tool returns -1 for both.
    bool missing = false;
};

TEST_F(ToolsTest, BadSourcesNameTheLine) {
    struct Case {
        const char* source;
        const char* message;
    } cases[] = {
        {"Q: One?\nA: ONE\n\nQ: Two?\nA: A;B\n", "src.txt:5: \";\" in the answer"},
        {"# c\nQ: One?\n\nQ: Two?\nA: TWO\n", "src.txt:2: question without an answer"},
        {"A: ONE\n", "src.txt:1: answer without a question"},
        {"Q: One?\nA: ONE\nWhat?\n", "src.txt:3: expected \"Q: question\" or \"A: ANSWER\""},
        {"Q: One?\nA:\n", "src.txt:2: empty answer"},
        {"Q: One?\nA: ONE\nQ: Last?\n", "src.txt:3: question without an answer"},
        {"# only a comment\n", "src.txt: no questions"},
    };
    for (const Case& c : cases) {
        writeFile("src.txt", c.source);
        std::string out;
        int code = tool("questions", "build src.txt OUT.DAT", out);
        if (missing) GTEST_SKIP() << "tools not built";
        EXPECT_EQ(code, 1) << c.source;
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        // A refused source must leave no half-built file behind.
        EXPECT_FALSE(std::filesystem::exists("OUT.DAT")) << c.source;
    }
}

TEST_F(ToolsTest, QuestionFileBuildCheckReset) {
    writeFile("src.txt",
              "# Test\r\nQ: What is one?\r\nA: ONE\r\n\r\nQ:  Caf\xC3\xA9 or tea?  \r\nA: TEA\r\n");
    std::string out;
    ASSERT_EQ(tool("questions", "build src.txt OUT.DAT", out), 0) << out;
    if (missing) GTEST_SKIP() << "tools not built";
    std::string file = readFile("OUT.DAT");
    // The header record and two questions.
    ASSERT_EQ(file.size(), 3 * QUESTION_RECORD_SIZE);
    EXPECT_EQ(headerOf("OUT.DAT"), "1");
    // Record 0 is the header, so the second question starts two records in.
    QuestionRecord second = decodeQuestion(file.substr(2 * QUESTION_RECORD_SIZE));
    // The two bytes C3 A9 become the single byte 82, and the blanks around the question are gone.
    EXPECT_EQ(second.question.str(), "Caf\x82 or tea?") << "UTF-8 becomes code page 437";
    EXPECT_EQ(second.answer, "TEA");
    EXPECT_EQ(tool("questions", "check OUT.DAT", out), 0) << out;
    EXPECT_EQ(tool("questions", "list OUT.DAT", out), 0);
    // The search stops before the accented letter, so it does not depend on how the list prints
    // it.
    EXPECT_NE(out.find("2. Caf"), std::string::npos) << out;

    writeQuestions("BAD.DAT", "9", {{"Q?", "lower"}, {"", "X"}});
    // Two extra bytes after three whole records break the file's size.
    writeFile("BAD.DAT", readFile("BAD.DAT") + "xx");
    EXPECT_EQ(tool("questions", "check BAD.DAT", out), 1);
    // One run must report all four faults, so the check may not stop at the first.
    for (const char* m : {"not a whole number of 512-byte records", "header \"9\"",
                          "record 1: answer with small letters", "record 2: empty question"})
        EXPECT_NE(out.find(m), std::string::npos) << m << "\n" << out;
    // The reset still works on a file with other faults, and puts the header back to 1.
    EXPECT_EQ(tool("questions", "reset BAD.DAT", out), 0) << out;
    EXPECT_EQ(headerOf("BAD.DAT"), "1");
    EXPECT_EQ(tool("questions", "check NONE.DAT", out), 1);
    EXPECT_EQ(tool("questions", "frobnicate", out), 2);
}

TEST_F(ToolsTest, RosterCheckRepairRemove) {
    // Scores 5, 9, 5, 9 are out of order and hold two ties, which the repair has to keep in file
    // order.
    writeRoster({player("ANNA BELL", 5), player("BOB", 9), player("CARL", 5), player("DORA", 9)});
    std::string file = readFile(ROSTER_FILE);
    PlayerRecord junk = placeholderPlayer();
    junk.score = 3;  // a damaged placeholder
    // The junk record is as long as the one it replaces, so the players after it stay where they
    // were.
    file.replace(0, PLAYER_RECORD_SIZE, encodePlayer(junk));
    writeFile(ROSTER_FILE, file + "torn tail");
    std::string out;
    EXPECT_EQ(tool("roster", "check players.dat", out), 1);
    if (missing) GTEST_SKIP() << "tools not built";
    for (const char* m : {"torn last record", "record 0 is not the placeholder", "not sorted"})
        EXPECT_NE(out.find(m), std::string::npos) << m << "\n" << out;

    EXPECT_EQ(tool("roster", "repair players.dat", out), 0) << out;
    EXPECT_EQ(tool("roster", "check players.dat", out), 0) << out;
    // BOB stays before DORA and ANNA BELL before CARL, as they were written; the repair loses
    // nobody.
    std::vector<std::pair<std::string, int32_t>> sorted = {
        {"BOB", 9}, {"DORA", 9}, {"ANNA BELL", 5}, {"CARL", 5}};
    EXPECT_EQ(rosterPlayers(), sorted);
    EXPECT_EQ(readFile(ROSTER_FILE).substr(0, PLAYER_RECORD_SIZE),
              encodePlayer(placeholderPlayer()));

    // The name matches without regard to case.
    EXPECT_EQ(tool("roster", "remove players.dat \"anna bell\"", out), 0) << out;
    // Index 2 is ANNA BELL; the other three must keep their order.
    sorted.erase(sorted.begin() + 2);
    EXPECT_EQ(rosterPlayers(), sorted);
    EXPECT_EQ(tool("roster", "remove players.dat NOBODY", out), 1);
    EXPECT_NE(out.find("no player named \"NOBODY\""), std::string::npos) << out;
    EXPECT_EQ(tool("roster", "list players.dat", out), 0);
    EXPECT_NE(out.find("DORA"), std::string::npos) << out;
}

}  // namespace
