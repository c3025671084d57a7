// The door control file and the command line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/board/clock.h"
#include "platform/board/program.h"
#include "rig/rig.h"
#include "setup/control.h"
#include "setup/door_state.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Checks the control file reader by what it leaves in the global door and on the virtual screen. A
// test passes text and optional command-line arguments to read(), which writes them to a file in
// the fixture's own directory, sets the program arguments and runs readControlFile under rigRun,
// so that a halt comes back as an exit code. The state of door outlives a call to read(), so tests
// that read several times start each run from the previous run's values unless they reset them.
// The last test also passes text straight to controlCheckText and compares the problem list with
// what the door prints.
class ControlFile : public ::testing::Test {
protected:
    void SetUp() override {
        rigInit();
        doorStateInit();
        // The random suffix keeps test processes that run at the same time out of each other's
        // directories.
        dir = fs::temp_directory_path() /
              ("trivia-control-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir);
    }
    // GoogleTest also runs this after a failed ASSERT in the test body, so the directory goes away
    // then too.
    void TearDown() override { fs::remove_all(dir); }

    // Writes the control file and reads it with the given command line; the exit
    // code, or RIG_RETURNED.
    int read(const std::string& text, std::vector<const char*> args = {}) {
        std::string name = (dir / "triv.ctl").string();
        // Binary mode keeps CR, Ctrl-Z and NUL bytes as the test wrote them. The stream is a
        // temporary: it is flushed and closed at the end of this statement, before the reader
        // opens the file. A second read in the same test replaces the first text.
        std::ofstream(name, std::ios::binary) << text;
        // Arguments start at index 1, so the program name has to go in front. args is a by-value
        // copy, which leaves the caller's list alone and stays alive until the run has ended.
        args.insert(args.begin(), "trivia");
        programSetArgs(static_cast<int>(args.size()), args.data());
        return rigRun([&] { readControlFile(Str(name)); });
    }

    fs::path dir;
};

}  // namespace

TEST_F(ControlFile, EmptyFileGivesEveryDefault) {
    // Values a previous run could have left behind.
    door.maxTime = 5;
    // The flags are set to the opposite of their defaults. A reader that merely left unmentioned
    // settings alone would pass on a fresh door but fails here.
    door.quietMode = door.colourIsOne = door.use43Lines = true;
    door.localColour = door.useFossil = door.statusLineOn = false;
    door.comPort = 4;
    door.bbsKind = bbsWwiv;
    door.statusForeColour = 9;
    door.statusBackColour = 1;
    door.sysopFirstName = "x";
    door.bbsName = "y";
    door.dropPath = "C:\\OLD\\";
    ASSERT_EQ(read(""), RIG_RETURNED);
    EXPECT_EQ(door.maxTime, 999);
    EXPECT_FALSE(door.quietMode);
    EXPECT_TRUE(door.localColour);
    EXPECT_EQ(door.comPort, 1);
    EXPECT_EQ(door.sysopFirstName, "DARVO");
    EXPECT_EQ(door.sysopLastName, "VESKE");
    EXPECT_EQ(door.bbsName, "The Not-Yet-Named bbs");
    EXPECT_EQ(door.bbsKind, bbsLocal);
    EXPECT_EQ(door.statusForeColour, 0);
    EXPECT_EQ(door.statusBackColour, 7);
    EXPECT_TRUE(door.statusLineOn);
    EXPECT_FALSE(door.colourIsOne);
    EXPECT_FALSE(door.use43Lines);
    EXPECT_TRUE(door.useFossil);
    EXPECT_EQ(door.dropPath, "");
}

TEST_F(ControlFile, EveryKeywordInAnyCase) {
    // The unknown word comes last and the sound card lines before it. RIG_RETURNED shows that none
    // of them stops the reader.
    ASSERT_EQ(read("quiet\r\n"
                   "ForceCom 3\r\n"
                   "mono\r\n"
                   "sysopfirst darvo\r\n"
                   "SYSOPLAST van  Veske\r\n"
                   "bbstype pcb14\r\n"
                   "Status off\r\n"
                   "maxtime 45\r\n"
                   "internal\r\n"
                   "statfore 14\r\n"
                   "STATBACK $1\r\n"
                   "color1\r\n"
                   "43line\r\n"
                   "SOUNDBLASTER\r\n"
                   "SBINT 5\r\n"
                   "SBADDR $220\r\n"
                   "NOSUCHWORD 12\r\n"),
              RIG_RETURNED);
    EXPECT_TRUE(door.quietMode);
    EXPECT_EQ(door.comPort, 3);
    EXPECT_FALSE(door.localColour);
    EXPECT_EQ(door.sysopFirstName, "darvo");  // names keep their case
    EXPECT_EQ(door.sysopLastName, "van  Veske");
    EXPECT_EQ(door.bbsKind, bbsPcb14);
    EXPECT_FALSE(door.statusLineOn);
    EXPECT_EQ(door.maxTime, 45);
    EXPECT_FALSE(door.useFossil);
    EXPECT_EQ(door.statusForeColour, 14);
    EXPECT_EQ(door.statusBackColour, 1);
    EXPECT_TRUE(door.colourIsOne);
    EXPECT_TRUE(door.use43Lines);

    // MONO goes first because colour is already the default: COLOR has to undo something to be
    // tested. This file also has bare LF line ends, where the one above has CR LF.
    ASSERT_EQ(read("MONO\nCOLOR\nCOMPORT 2\nSTATUS ON\n"), RIG_RETURNED);
    EXPECT_TRUE(door.localColour);
    EXPECT_EQ(door.comPort, 2);
    EXPECT_TRUE(door.statusLineOn);
}

TEST_F(ControlFile, BbsTypeValues) {
    struct Case {
        const char* value;
        BbsKind kind;
    } cases[] = {
        {"LOCAL", bbsLocal},     {"sysop", bbsSysop},       {"PCB12", bbsPcb12},
        {"pcb14", bbsPcb14},     {"WWIV", bbsWwiv},         {"QUICK", bbsRbbs},
        {"RBBS", bbsRbbs},       {"Phoenix", bbsPhoenix},   {"WILDCAT", bbsWildcat},
        {"DOORSYS", bbsDoorSys}, {"SPITFIRE", bbsSpitfire}, {"2am", bbs2am},
        {"DOOR32", bbsDoor32},
    };
    for (const Case& c : cases) {
        // The first line moves the kind away from its default, bbsLocal. Without it the LOCAL case
        // would pass even if its line were ignored. The trailing words show that the value is one
        // word, unlike the names, which take the rest of the line.
        ASSERT_EQ(read("BBSTYPE SYSOP\nBBSTYPE " + std::string(c.value) + " trailing words\n"),
                  RIG_RETURNED)
            << c.value;
        EXPECT_EQ(door.bbsKind, c.kind) << c.value;
    }
}

TEST_F(ControlFile, RestOfLineKeepsCaseAndInnerSpaces) {
    // Spaces before the value and at the end of the line are dropped, while the double space
    // inside stays.
    ASSERT_EQ(read("BBSNAME     My  Own   Board   \r\n"), RIG_RETURNED);
    EXPECT_EQ(door.bbsName, "My  Own   Board");

    // Cut to the field: the rest is taken to 80 characters, the fields hold 70 and 30.
    std::string longName(100, 'n');
    ASSERT_EQ(read("BBSNAME " + longName + "\nSYSOPFIRST " + longName + "\n"), RIG_RETURNED);
    EXPECT_EQ(door.bbsName.str(), std::string(70, 'n'));
    EXPECT_EQ(door.sysopFirstName.str(), std::string(30, 'n'));

    // A name keyword without a value empties the name.
    ASSERT_EQ(read("SYSOPLAST\n"), RIG_RETURNED);
    EXPECT_EQ(door.sysopLastName, "");
}

// A word that is not wholly a number gives 0 and not its leading digits, so 30min is 0, while "+20
// minutes" is 20 because the space ends the word. Negative values wrap to the field's width: -5
// becomes 65536 - 5 = 65531 and -1 becomes 255 in a byte. $3c is hexadecimal, 3 * 16 + 12 = 60,
// and 300 keeps 300 - 256 = 44.
TEST_F(ControlFile, NumbersAreWholeWords) {
    struct Case {
        const char* line;
        uint16_t maxTime;
        uint8_t statFore;
    } cases[] = {
        {"MAXTIME 30min\nSTATFORE 3x", 0, 0},  {"MAXTIME -5\nSTATFORE -1", 65531, 255},
        {"MAXTIME $3c\nSTATFORE 300", 60, 44},  // byte settings keep the low 8 bits
        {"MAXTIME\nSTATFORE", 0, 0},           {"MAXTIME +20 minutes\nSTATFORE 15", 20, 15},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(read(c.line), RIG_RETURNED) << c.line;
        EXPECT_EQ(door.maxTime, c.maxTime) << c.line;
        EXPECT_EQ(door.statusForeColour, c.statFore) << c.line;
    }
}

// The expected value tells two outcomes apart: 999 is the default, so the line had no effect,
// while 0 means that MAXTIME was recognised but its value was not a number. In the last case the
// first line sets 0 and the second is no keyword, so the 0 stays.
TEST_F(ControlFile, CommentsSpacesAndLineEnds) {
    struct Case {
        // A std::string and not a char pointer, since two of the texts contain NUL bytes and would
        // be cut at the first one.
        std::string text;
        uint16_t maxTime;
    } cases[] = {
        {";MAXTIME 5", 999},
        {" ;MAXTIME 5", 999},
        {"x;MAXTIME 5", 999},
        {"  MAXTIME 5", 5},  // leading spaces before the keyword
        {"MAXTIME    5   ", 5},
        {"\tMAXTIME 5", 999},  // a tab is part of the word
        {"MAXTIME\t5", 999},
        {"MAXTIME 10\nMAXTIME 20", 20},  // the last line wins
        {"MAXTIME 10\rMAXTIME 20\r", 20},
        {"MAXTIME 10\r\nMAXTIME 20\x1AMAXTIME 30", 20},  // Ctrl-Z ends the file
        {"      \n\n;\nMAXTIME 7", 7},
        {"MAX\0TIME 5\nMAXTIME 8"s, 8},
        {"MAXTIME 5\0\nMAXTIME\0 9"s, 0},  // "5\0" is no number; "MAXTIME\0" no keyword
    };
    for (const Case& c : cases) {
        ASSERT_EQ(read(c.text), RIG_RETURNED) << c.text;
        EXPECT_EQ(door.maxTime, c.maxTime) << '"' << c.text << '"';
    }
}

TEST_F(ControlFile, InvalidParameterStopsAtItsLine) {
    const char* bad[] = {"STATUS", "STATUS maybe", "BBSTYPE", "BBSTYPE QBBS", "bbstype 6"};
    for (const char* line : bad) {
        // Powers the virtual PC on again for each line, so that the first screen row holds this
        // case's message and not the previous one's.
        rigInit();
        int code = read(std::string("MAXTIME 30\n") + line + "\nQUIET\n");
        // The exit code is 0 even for this error. It still proves a halt, because a normal return
        // would give RIG_RETURNED, which is -1.
        EXPECT_EQ(code, 0) << line;
        EXPECT_EQ(door.maxTime, 30) << line;   // lines before it took effect
        EXPECT_FALSE(door.quietMode) << line;  // nothing after it was read
        std::string screen = rigScreenText();
        EXPECT_EQ(screen.substr(0, screen.find('\n')), "ERROR: Invalid parameter") << line;
    }
}

TEST_F(ControlFile, MissingFileEndsTheDoor) {
    programSetArgs(0, nullptr);
    uint64_t before = clockMs();
    // Called directly because read() would create the file first.
    int code = rigRun([] { readControlFile(Str("C:\\NOWHERE\\triv.ctl")); });
    EXPECT_EQ(code, 2);
    std::string screen = rigScreenText();
    EXPECT_EQ(screen.substr(0, screen.find('\n')),
              "ERROR: Configuration file, C:\\NOWHERE\\triv.ctl, is missing!");
    EXPECT_GE(clockMs() - before, 2000u);  // the manual clock: the error's pause
}

// The file sets WWIV, so bbsWwiv in a row means no switch changed the kind, and another value
// means the switch won over the file. With several kind switches the last wins: /s then /l gives
// bbsLocal. A bare /P takes the next argument as its path unless that is a switch, so "/p", "/N3"
// gives an empty path plus the closing backslash, and node 3. The node is a byte-sized number: 300
// gives 44.
TEST_F(ControlFile, CommandLineSwitches) {
    struct Case {
        std::vector<const char*> args;
        const char* dropPath;
        int node;
        BbsKind kind;
    } cases[] = {
        {{"/p", "c:\\bbs", "/N3", "/s", "/l"}, "C:\\BBS\\", 3, bbsLocal},
        {{"/pc:\\bbs", "/N3", "/s", "/l"}, "C:\\BBS\\", 3, bbsLocal},
        {{"/p", "/N3"}, "\\", 3, bbsWwiv},
        {{"/Pc:\\bbs\\"}, "C:\\BBS\\", 1, bbsWwiv},
        {{"/P"}, "\\", 1, bbsWwiv},
        {{"/N"}, "", 0, bbsWwiv},
        {{"/n12x"}, "", 0, bbsWwiv},
        {{"/N$10"}, "", 16, bbsWwiv},
        {{"/N300"}, "", 44, bbsWwiv},
        {{"/s"}, "", 1, bbsQbbs},
        {{"/L", "/M"}, "", 1, bbsMaint},
        {{"/d", "/N2"}, "", 2, bbsDoor32},
        {{"/D", "/L"}, "", 1, bbsLocal},
        {{"-L", "/", "L", "/X", "/Lxyz"}, "", 1, bbsLocal},
        {{"-L", "/"}, "", 1, bbsWwiv},
        {{"/p/srv/bbs/node1"}, "/SRV/BBS/NODE1\\", 1, bbsWwiv},
    };
    for (const Case& c : cases) {
        std::string trace;
        for (const char* a : c.args) trace += std::string(a) + " ";
        SCOPED_TRACE(trace);
        doorStateInit();
        // Rows without /P expect an empty path, so the reader must clear this one.
        door.dropPath = "C:\\OLD\\";
        ASSERT_EQ(read("BBSTYPE WWIV\n", c.args), RIG_RETURNED);
        EXPECT_EQ(door.dropPath.str(), c.dropPath);
        EXPECT_EQ(door.nodeNumber, c.node);
        EXPECT_EQ(door.bbsKind, c.kind);
    }
}

TEST_F(ControlFile, SetupErrorGoesToTheLocalScreenWithItsPause) {
    uint64_t before = clockMs();
    reportSetupError("Something is wrong");
    // The message is 25 characters long. The 26th must be the line end, which shows that nothing
    // follows it on the row.
    EXPECT_EQ(rigScreenText().substr(0, 26), "ERROR: Something is wrong\n");
    EXPECT_GE(clockMs() - before, 2000u);  // the pause, after the bells
}

// What a MAXTIME that reads as 0 does, said with its warning.
const std::string zeroTime =
    ": every visit ends at once with \"Time limit exceeded\" (unless STATUS OFF)";

// What the door warns about (and still takes as ever) and where it stops,
// each with its line; the same lines applied by the door go to standard error.
TEST_F(ControlFile, ProblemsAreNamedWithTheirLines) {
    struct Case {
        const char* text;
        std::vector<ControlProblem> problems;
    } cases[] = {
        {"; comment\nQUIET\nBBSTYPE dorinfo\n",
         {{3,
           "BBSTYPE DORINFO is not a valid value (choose LOCAL, SYSOP, "
           "PCB12, PCB14, WWIV, QUICK, RBBS, PHOENIX, WILDCAT, DOORSYS, "
           "SPITFIRE, 2AM or DOOR32)",
           true}}},
        {"STAUS OFF\n\nMAXTIME abc\nMAXTIME -5\nSTATFORE $1F\nSBINT\n",
         {{1, "unknown keyword STAUS, line ignored", false},
          {3, "MAXTIME ABC is not a number, 0 is used" + zeroTime, false},
          {6, "SBINT has no number, 0 is used", false}}},
        {"STATUS maybe\nFOO\n",
         {{1, "STATUS MAYBE is not a valid value (choose ON or OFF)", true}}},
        {"COLOR\nSOUNDBLASTER\nFORCECOM 2\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<ControlProblem> got = controlCheckText(c.text);
        // Must be an ASSERT: the loop indexes both lists by the size of got.
        ASSERT_EQ(got.size(), c.problems.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].line, c.problems[i].line);
            EXPECT_EQ(got[i].text, c.problems[i].text);
            EXPECT_EQ(got[i].fatal, c.problems[i].fatal);
        }
    }
    // The door itself: the warnings on standard error with the file's path, the
    // values as the door always took them.
    testing::internal::CaptureStderr();
    // The value ends in the letter O, not a zero, so it is no number and MAXTIME becomes 0 instead
    // of 30.
    ASSERT_EQ(read("STAUS OFF\nMAXTIME 3O\n"), RIG_RETURNED);
    std::string where = fs::absolute(dir / "triv.ctl").string();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "trivia: " + where +
                  " line 1: unknown keyword STAUS, line ignored\n"
                  "trivia: " +
                  where + " line 2: MAXTIME 3O is not a number, 0 is used" + zeroTime + "\n");
    // STAUS was ignored, so the status line keeps its default, on.
    EXPECT_TRUE(door.statusLineOn);
    EXPECT_EQ(door.maxTime, 0);
}
