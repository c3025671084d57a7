// The logons without a drop file, typed on the local keyboard, and the system
// information box as the text memory holds it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/board/clock.h"
#include "platform/board/program.h"
#include "rig/rig.h"
#include "setup/control.h"
#include "setup/door_state.h"
#include "setup/dropfile.h"
#include "setup/logon.h"

namespace {

// The first n rows of the screen, trailing spaces trimmed.
std::vector<std::string> screenRows(int n) {
    std::vector<std::string> rows;
    for (int row = 1; row <= n; ++row) {
        std::string line = rigScreenRow(row);
        // For a blank row find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole row
        // is erased and an empty string remains.
        line.erase(line.find_last_not_of(' ') + 1);
        rows.push_back(line);
    }
    return rows;
}

// The inner width excludes the corners: 31 gives an edge of 33 characters. The bytes are
// box-drawing characters of the DOS code page and are compared raw, not as UTF-8.
std::string boxEdge(char left, int inner, char right) {
    return left + std::string(inner, '\xC4') + right;
}

// The program name is put in front, so args[0] of a test becomes parameter 1. Door fields and
// typed keys have to be set after this call, because it resets the rig and the door state.
void freshDoor(BbsKind kind, std::vector<const char*> args = {}) {
    rigInit();
    doorStateInit();
    door.bbsKind = kind;
    args.insert(args.begin(), "trivia");
    programSetArgs(static_cast<int>(args.size()), args.data());
}

}  // namespace

// A single word leads to a second prompt for the last name, and a name with a space skips it.
// Words after the first are run together at the first prompt (ANNSMITH), but the answer to the
// second is kept as typed, with both spaces in VON  TRAPP.
TEST(LocalLogon, NamesTypedByTheSysop) {
    struct Case {
        const char* keys;
        const char* first;
        const char* last;
        bool askedLastName;
    } cases[] = {
        {"\r", "DARVO", "VAN VESKE", false},  // empty: the sysop, upper-cased
        {"jim bob\r", "JIM", "BOB", false},
        {"mary ann smith\r", "MARY", "ANNSMITH", false},
        {"madonna\r\r", "MADONNA", "", true},
        {"madonna\rvon  trapp\r", "MADONNA", "VON  TRAPP", true},
        {"jimx\b  \r\r", "JIM", "", true},  // backspace edits; trailing spaces give no last name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        freshDoor(bbsLocal);
        door.sysopFirstName = "darvo";
        door.sysopLastName = "van veske";
        // The keys are queued before the run, since nothing can be typed once it has started. Each
        // row needs one carriage return for each prompt it expects to meet.
        rigTypeKeys(c.keys);
        ASSERT_EQ(rigRun(readDropFile), RIG_RETURNED);
        EXPECT_EQ(door.userFirstName.str(), c.first);
        EXPECT_EQ(door.userLastName.str(), c.last);
        EXPECT_TRUE(door.localMode);
        EXPECT_EQ(door.timeLeft, 120);
        EXPECT_EQ(door.accessLevel, 255);
        EXPECT_EQ(door.graphicsMode, 3);
        EXPECT_TRUE(door.ansiOn);

        std::vector<std::string> rows = screenRows(9);
        EXPECT_EQ(rows[0], "");
        EXPECT_EQ(rows[1], boxEdge('\xDA', 31, '\xBF'));
        EXPECT_EQ(rows[2], "\xB3          Local Logon          \xB3");
        EXPECT_EQ(rows[3], boxEdge('\xC0', 31, '\xD9'));
        EXPECT_EQ(rows[4], "");
        // The sysop's names as stored, not upper-cased.
        EXPECT_EQ(rows[5], "Please enter your name below (or leave blank for darvo van veske):");
        // Only the prompt sign is compared, because the rest of the row may show the typed text.
        EXPECT_EQ(rows[6].substr(0, 1), ">");
        // Comparing against the flag checks both directions: the second prompt must appear for
        // one-word names and must be absent for the others.
        EXPECT_EQ(rows[7] == "Please enter your last name:", c.askedLastName);
        if (c.askedLastName) {
            EXPECT_EQ(rows[8].substr(0, 1), ">");
        }
    }
}

// Only the first parameter is looked at, and only a number above 0 replaces the node. With "/N5"
// followed by "7" the logon reads 0 from the switch and ignores the 7, so the 5 set by the command
// line stays.
TEST(LocalLogon, NodeFromAPositiveFirstParameter) {
    struct Case {
        std::vector<const char*> args;
        int node;
    } cases[] = {
        {{"3"}, 3}, {{"0"}, 1}, {{"-2"}, 1}, {{"x"}, 1}, {{"/N5"}, 5}, {{"/N5", "7"}, 5}, {{}, 1},
    };
    for (const Case& c : cases) {
        freshDoor(bbsLocal, c.args);
        applyCommandLine();  // /N5 sets the node; the logon's own reading of "/N5" is 0
        rigTypeKeys("\r");
        ASSERT_EQ(rigRun(readDropFile), RIG_RETURNED);
        // The empty row has no args[0] to print, so the message must test for that before
        // indexing.
        EXPECT_EQ(door.nodeNumber, c.node) << (c.args.empty() ? "" : c.args[0]);
    }
    freshDoor(bbsLocal, {"3"});
    rigTypeKeys("\r");
    ASSERT_EQ(rigRun([] {
                  readDropFile();
                  showSystemInfo();
              }),
              RIG_RETURNED);
    EXPECT_NE(rigScreenText().find(" Node number: 3\n"), std::string::npos);
}

// No keys are queued, because this logon asks nothing. The capitals go into the caller's fields
// only; the stored sysop name must stay as it was.
TEST(SysopFastLogon, UpperCasesTheSysopNames) {
    freshDoor(bbsSysop);
    door.sysopFirstName = "darvo";
    door.sysopLastName = "veske";
    ASSERT_EQ(rigRun(readDropFile), RIG_RETURNED);
    EXPECT_EQ(door.userFirstName, "DARVO");
    EXPECT_EQ(door.userLastName, "VESKE");
    EXPECT_EQ(door.sysopFirstName, "darvo");
    EXPECT_TRUE(door.localMode);
    EXPECT_EQ(door.timeLeft, 120);
    EXPECT_EQ(door.accessLevel, 255);
    EXPECT_TRUE(door.ansiOn);
    std::vector<std::string> expected = {
        "",
        boxEdge('\xDA', 31, '\xBF'),
        "\xB3        Sysop Fast Logon       \xB3",
        boxEdge('\xC0', 31, '\xD9'),
        "",
        "Assuming user name of : DARVO VESKE",
        "",
    };
    EXPECT_EQ(screenRows(7), expected);
}

TEST(MaintenanceLogon, SilentSystemCaller) {
    freshDoor(bbsMaint);
    // A value other than the expected 120 shows that the logon sets the time itself and does not
    // keep what was there.
    door.timeLeft = 5;
    ASSERT_EQ(rigRun(readDropFile), RIG_RETURNED);
    EXPECT_EQ(door.userFirstName, "SYSTEM");
    EXPECT_EQ(door.userLastName, "MAINT");
    EXPECT_EQ(door.timeLeft, 120);
    EXPECT_TRUE(door.localMode);
    EXPECT_TRUE(door.ansiOn);
    // A screen without output still yields line breaks in its text, so silence means that no other
    // character is found.
    EXPECT_EQ(rigScreenText().find_first_not_of('\n'), std::string::npos);
}

TEST(SystemInfo, BoxInTextMemory) {
    freshDoor(bbsRbbs);
    door.nodeNumber = 4;
    door.baudRate = 38400;
    door.localMode = false;
    door.graphicsMode = 3;
    // The time is shown as a signed number, so -3 appears unchanged, whereas the access level of
    // -1 below is shown as an unsigned 16-bit number: 65536 - 1 = 65535.
    door.timeLeft = -3;
    door.comPort = 2;
    door.userFirstName = "JOHN";
    door.userLastName = "DOE";
    door.accessLevel = -1;
    door.dropPath = "C:\\BBS\\";
    uint64_t before = clockMs();
    showSystemInfo();
    EXPECT_EQ(clockMs() - before, 250u);  // the manual clock: the box's pause
    std::vector<std::string> expected = {
        "",
        boxEdge('\xDA', 28, '\xBF'),
        "\xB3 Current System Information \xB3",
        boxEdge('\xC0', 28, '\xD9'),
        "",
        "   Baud rate: 38400",
        "       Local: FALSE",
        "    Graphics: 3",
        "   Time left: -3",
        "    Com Port: 2",
        "        User: JOHN DOE",
        "Access level: 65535",
        " Node number: 4",
        "",
        "Software....: RBBS 16+",
        "Drop file...: DORINFO4.DEF",
        "Drop Path...: C:\\BBS\\",
        "",
    };
    EXPECT_EQ(screenRows(18), expected);
}

TEST(SystemInfo, SoftwareAndDropFileByKind) {
    struct Case {
        BbsKind kind;
        int node;
        const char* software;
        const char* dropFile;
    } cases[] = {
        {bbsQbbs, 10, "QBBS", "DORINFO10.DEF"},     {bbsRbbs, 1, "RBBS 16+", "DORINFO1.DEF"},
        {bbsPcb12, 3, "PCBoard 12", "PCBOARD.SYS"}, {bbsUnused, 1, "n/a", ""},
        {bbsDoor32, 2, "DOOR32", "DOOR32.SYS"},
    };
    for (const Case& c : cases) {
        freshDoor(c.kind);
        door.nodeNumber = static_cast<uint8_t>(c.node);
        showSystemInfo();
        std::vector<std::string> rows = screenRows(16);
        EXPECT_EQ(rows[14], std::string("Software....: ") + c.software);
        // screenRows trims trailing blanks, so when there is no file name the space after the
        // colon is gone from the row and must not be expected.
        EXPECT_EQ(rows[15], "Drop file...:" + std::string(*c.dropFile ? " " : "") + c.dropFile);
    }

    // After a local logon with the defaults.
    freshDoor(bbsLocal);
    // Enter alone accepts the default sysop, which is why DARVO VESKE is expected as the user
    // below.
    rigTypeKeys("\r");
    ASSERT_EQ(rigRun([] {
                  readDropFile();
                  showSystemInfo();
              }),
              RIG_RETURNED);
    std::string screen = rigScreenText();
    for (const char* line : {"   Baud rate: 0\n", "       Local: TRUE\n", "    Com Port: 0\n",
                             "        User: DARVO VESKE\n", "Software....: Local\n",
                             "Drop file...: n/a\n", "Drop Path...:\n"})
        EXPECT_NE(screen.find(line), std::string::npos) << line;
}
