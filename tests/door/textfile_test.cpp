// Text files with paging: the variant chosen for the caller's display, the page
// prompt and its answers, Ctrl-S / Ctrl-K / Ctrl-C from either side, the end at
// Ctrl-Z and the missing-file line; what the caller received and the local screen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "comms/port.h"
#include "console/ansi.h"
#include "console/console.h"
#include "door/door_fixture.h"
#include "door/output.h"
#include "door/textfile.h"
#include "platform/devices/keyboard.h"
#include "platform/devices/video.h"
#include "platform/lines/line_memory.h"
#include "platform/board/machine.h"
#include "rig/line_rig.h"
#include "rig/rig.h"
#include "setup/door_state.h"

namespace {

namespace fs = std::filesystem;

const std::string PROMPT = "Continue,Stop,Non-stop ? ";
// One backspace more than the 25 characters of PROMPT. The parentheses matter: with braces the
// string would hold just the two characters 26 and 8.
const std::string PROMPT_ERASE(26, '\b');
// Expected after a display that reaches its end or is stopped at a prompt, but not after a Ctrl-C
// break-off.
const std::string NORMAL_COLOUR = "\x1b[0;37m";

// What the test does from inside the door's key polls: answers page prompts,
// sends keys once a marker is on the screen, and checks that the screen holds
// still while the display is paused.
struct Script {
    std::string answers;  // page prompt answers, in order (local keys)
    // Counts prompts seen, including those beyond the end of answers, so a test can compare it
    // with the number of pauses it expects.
    std::size_t answered = 0;
    // Stays true while the cursor rests behind one prompt, so that many polls of the same prompt
    // give one answer and one count.
    bool atPrompt = false;
    std::vector<std::string> rowsAbovePrompt;

    std::string marker;  // once the screen shows it, `keys` are sent (once)
    std::string keys;
    bool keysFromCaller = false;
    bool sent = false;

    // Left empty, this switches off the watch on the paused screen.
    std::string resumeKeys;  // local keys sent after holdPolls polls of a pause
    int holdPolls = 200;
    int polls = 0;
    std::string snapshot;
    // Starts true and can only drop to false, so it proves a pause only together with a check that
    // polls got far enough.
    bool screenHeld = true;
};
Script script;

// Screen row without its trailing blanks. On a blank row the search gives npos, which plus one
// wraps to 0, and the erase leaves an empty string.
std::string rowText(int row) {
    std::string line = rigScreenRow(row);
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
}

void pushLocalKeys(const std::string& keys) {
    for (char c : keys) keyboardPush(static_cast<uint8_t>(c), 0);
}

bool cursorAfterPrompt() {
    // Cursor positions count from 1 within the window and the window's corner counts from 1 on the
    // screen, hence the minus one.
    int row = consoleWindowTop() + consoleWhereY() - 1;
    int column = consoleWindowLeft() + consoleWhereX() - 1;
    // A whole prompt before the cursor puts it at column 26 or later. At column 25 the start below
    // would be 24 - 25, which wraps to a huge unsigned value and makes substr throw.
    if (column <= static_cast<int>(PROMPT.size())) return false;
    return rigScreenRow(row).substr(column - 1 - PROMPT.size(), PROMPT.size()) == PROMPT;
}

void scriptPump() {
    Script& s = script;
    if (cursorAfterPrompt()) {
        if (!s.atPrompt) {
            s.atPrompt = true;
            s.rowsAbovePrompt.push_back(rowText(consoleWhereY() - 1));
            // An unexpected prompt is answered "S" so the test ends and fails.
            char answer = s.answered < s.answers.size() ? s.answers[s.answered] : 'S';
            ++s.answered;
            keyboardPush(static_cast<uint8_t>(answer), 0);
        }
    } else {
        s.atPrompt = false;
    }
    if (!s.sent && !s.marker.empty() && rigScreenText().find(s.marker) != std::string::npos) {
        s.sent = true;
        if (s.keysFromCaller) rigCallerSends(s.keys);
        else pushLocalKeys(s.keys);
        return;
    }
    if (s.sent && !s.resumeKeys.empty() && s.polls <= s.holdPolls) {
        ++s.polls;
        if (s.polls == 10) s.snapshot = rigScreenText();
        if (s.polls > 10 && rigScreenText() != s.snapshot) s.screenHeld = false;
        if (s.polls == s.holdPolls) pushLocalKeys(s.resumeKeys);
    }
}

// Lines "<tag> line NN" ended by CR LF.
std::string numberedLines(const std::string& tag, int from, int to) {
    std::string text;
    for (int n = from; n <= to; ++n) {
        char number[8];
        std::snprintf(number, sizeof number, "%02d", n);
        text += tag + " line " + number + "\r\n";
    }
    return text;
}

// Gives each test an empty directory as the current one, since showTextFile is called with bare
// names. Tests also call SetUp and TearDown themselves to start afresh between cases, so both must
// stand being run repeatedly.
class TextFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        doorFixtureStarted();
        script = Script{};
        machineAddPump(scriptPump);

        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::path(TRIVIA_BINARY_DIR) / "textfile_test" / info->name();
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Taken on the first SetUp only. A second one without a TearDown between them would
        // otherwise record the test's own directory, and TearDown would then return to a directory
        // it removes.
        if (home.empty()) home = fs::current_path();
        fs::current_path(dir);
    }
    void TearDown() override {
        // Leave the directory before deleting it. A second run after a hand-made call is harmless,
        // as removing a missing directory is no error.
        fs::current_path(home);
        fs::remove_all(dir);
    }

    void writeFile(const std::string& name, const std::string& contents) {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the door opens it.
        std::ofstream(dir / name, std::ios::binary) << contents;
    }

    fs::path dir, home;
};

struct VariantCase {
    const char* what;
    uint8_t graphicsMode;
    std::vector<std::string> files;
    const char* name;
    const char* shown;  // the file whose text appears; nullptr for the missing-file line
    // With 30 lines and a page of 23, a variant that pauses gives one prompt and the others none.
    std::size_t prompts;
};

TEST_F(TextFileTest, ChoosesTheRichestVariantAndPausesOnlyWhereItShould) {
    const VariantCase cases[] = {
        {"ANSI over ASCII, no pauses", 3, {"HELP.ANS", "HELP.ASC"}, "HELP", "HELP.ANS", 0},
        {"ASCII art, no pauses", 2, {"HELP.ASC", "HELP"}, "HELP", "HELP.ASC", 0},
        {"music variant pauses", 4, {"HELP.MUS", "HELP.ANS"}, "HELP", "HELP.MUS", 1},
        {"plain file found from level 4 pauses", 4, {"HELP"}, "HELP", "HELP", 1},
        {"a lower level never finds a richer variant", 1, {"HELP.ANS"}, "HELP", nullptr, 0},
        {"a name with an extension is used as given and pauses",
         3,
         {"HELP.ANS"},
         "HELP.ANS",
         "HELP.ANS",
         1},
        {"nothing at all", 0, {}, "HELP", nullptr, 0},
        {"a display level beyond 4 starts at 4", 9, {"HELP.MUS"}, "HELP", "HELP.MUS", 1},
    };
    for (const VariantCase& c : cases) {
        SetUp();
        for (const std::string& f : c.files) writeFile(f, numberedLines(f, 1, 30));
        door.graphicsMode = c.graphicsMode;
        door.morePrompt = true;
        door.localAnsi = false;
        script.answers = "CC";
        showTextFile(c.name);
        if (c.shown) {
            std::string screen = rigScreenText();
            EXPECT_NE(screen.find(std::string(c.shown) + " line 30"), std::string::npos) << c.what;
            for (const std::string& f : c.files) {
                if (f == c.shown) continue;
                EXPECT_EQ(screen.find(f + " line"), std::string::npos) << c.what;
            }
        } else {
            EXPECT_EQ(rowText(1), std::string("File ") + c.name + " missing - please inform sysop")
                << c.what;
        }
        EXPECT_EQ(script.answered, c.prompts) << c.what;
        EXPECT_TRUE(door.morePrompt) << c.what;
        EXPECT_FALSE(door.localAnsi) << c.what;
        TearDown();
    }
}

TEST_F(TextFileTest, FiftyLinesPauseAfterLines23And46) {
    const std::string body = numberedLines("PLAIN", 1, 50);
    writeFile("PLAIN.TXT", body);
    doorFixtureAttachCaller();
    script.answers = "CC";
    showTextFile("PLAIN.TXT");
    EXPECT_EQ(script.rowsAbovePrompt, (std::vector<std::string>{"PLAIN line 23", "PLAIN line 46"}));
    // Pages of 23, 23 and 4 lines; the caller gets each prompt followed by its backspaces, and no
    // echo of the sysop's answer.
    EXPECT_EQ(rigCallerReceived(), numberedLines("PLAIN", 1, 23) + PROMPT + PROMPT_ERASE +
                                       numberedLines("PLAIN", 24, 46) + PROMPT + PROMPT_ERASE +
                                       numberedLines("PLAIN", 47, 50) + NORMAL_COLOUR);
    // The local copy of the prompt is wiped; the text after it is on the screen.
    EXPECT_EQ(rigScreenText().find(PROMPT), std::string::npos);
    EXPECT_EQ(rowText(23), "PLAIN line 50");
}

TEST_F(TextFileTest, NonStopAndStopAnswers) {
    writeFile("PLAIN.TXT", numberedLines("PLAIN", 1, 50));
    doorFixtureAttachCaller();
    script.answers = "n";
    showTextFile("PLAIN.TXT");
    EXPECT_EQ(script.answered, 1u);
    EXPECT_EQ(rigCallerReceived(), numberedLines("PLAIN", 1, 23) + PROMPT + PROMPT_ERASE +
                                       numberedLines("PLAIN", 24, 50) + NORMAL_COLOUR);

    SetUp();
    writeFile("PLAIN.TXT", numberedLines("PLAIN", 1, 50));
    doorFixtureAttachCaller();
    script.answers = "S";
    showTextFile("PLAIN.TXT");
    EXPECT_EQ(script.answered, 1u);
    EXPECT_EQ(rigCallerReceived(),
              numberedLines("PLAIN", 1, 23) + PROMPT + PROMPT_ERASE + NORMAL_COLOUR);
    EXPECT_EQ(rowText(23), "PLAIN line 23");
    EXPECT_EQ(rowText(24), "");
}

TEST_F(TextFileTest, CtrlKFromTheCallerPurgesWhatWasNotSent) {
    writeFile("PLAIN.TXT", numberedLines("PLAIN", 1, 20));
    doorFixtureAttachCaller();
    // Without the stall the lines would already have reached the caller and there would be nothing
    // left to purge.
    lineMemoryStall(1, true);  // what the door sends waits in its transmit ring
    script.marker = "PLAIN line 05";
    script.keys = "\x0b";
    script.keysFromCaller = true;
    door.morePrompt = true;
    showTextFile("PLAIN.TXT");
    lineMemoryStall(1, false);
    std::string received = rigCallerReceived();
    // At most the byte already in the UART's holding register got through before the line end.
    EXPECT_LE(received.size(), 3u) << received;
    EXPECT_EQ(received.substr(received.size() - 2), "\r\n");
    EXPECT_NE(rigScreenText().find("PLAIN line 05"), std::string::npos);
    EXPECT_EQ(rigScreenText().find("PLAIN line 07"), std::string::npos);
    EXPECT_TRUE(door.morePrompt);
    EXPECT_FALSE(door.localAnsi);
}

TEST_F(TextFileTest, CtrlZEndsTheFile) {
    writeFile("ART.ANS",
              "\x1b[31mbefore\x1a"
              "after\r\nhidden trailer");
    doorFixtureAttachCaller();
    showTextFile("ART.ANS");
    EXPECT_EQ(rigCallerReceived(), "\x1b[31mbefore" + NORMAL_COLOUR);
    EXPECT_EQ(rowText(1), "before");
    EXPECT_EQ(rigScreenAttr(1, 1), 0x04);  // drawn through the local ANSI interpreter
}

TEST_F(TextFileTest, CtrlSPausesUntilTheNextKeyFromEitherSide) {
    struct Case {
        const char* what;
        std::string resume;
        bool broken;
    } cases[] = {
        {"Ctrl-S then the sysop's Ctrl-C breaks off", "\x03", true},
        {"Ctrl-S then any other key goes on", "x", false},
    };
    for (const Case& c : cases) {
        SetUp();
        // Twenty lines stay below the page of 23, so no page prompt mixes with the pause.
        writeFile("PLAIN.TXT", numberedLines("PLAIN", 1, 20));
        doorFixtureAttachCaller();
        script.marker = "PLAIN line 03";
        script.keys = "\x13";
        script.keysFromCaller = true;
        script.resumeKeys = c.resume;
        showTextFile("PLAIN.TXT");
        EXPECT_TRUE(script.screenHeld) << c.what;
        // Shows that the pause really lasted until the resume keys were sent; without it a display
        // that ran straight through could pass.
        EXPECT_GE(script.polls, script.holdPolls) << c.what;
        std::string screen = rigScreenText();
        EXPECT_EQ(screen.find("PLAIN line 20") == std::string::npos, c.broken) << c.what;
        std::string received = rigCallerReceived();
        if (c.broken) {
            EXPECT_EQ(received.substr(received.size() - 2), "\r\n") << c.what;
            EXPECT_EQ(received.find(NORMAL_COLOUR), std::string::npos) << c.what;
        } else {
            // The complete text arrives, so the pause loses nothing and the resuming key is not
            // passed on to the caller.
            EXPECT_EQ(received, numberedLines("PLAIN", 1, 20) + NORMAL_COLOUR) << c.what;
        }
        TearDown();
    }
}

// A long file of everything a screen file holds: colours and cursor moves
// (some split across the reader's 4 KiB blocks and across runs of a counted
// string), CP437 boxes and other high bytes, 255 (doubled by telnet), CR LF,
// lone CR and LF, backspace, bell, tab, lines longer than a counted string.
std::string mixedScreenFile() {
    std::string text;
    uint32_t state = 12345;
    auto next = [&state] { return state = state * 1103515245 + 12345, (state >> 16) & 0x7FFF; };
    static const char* const pieces[] = {"\x1b[0;31m",
                                         "\x1b[1;33;44m",
                                         "\x1b[5;1H",
                                         "\x1b[K",
                                         "\x1b[2J",
                                         "\x1b[s",
                                         "\x1b[u",
                                         "\x1b[3C",
                                         "\xc9\xcd\xcd\xbb",
                                         "\xb0\xb1\xb2\xdb",
                                         "\xff",
                                         "\r\n",
                                         "\r",
                                         "\n",
                                         "\b",
                                         "\x07",
                                         "\t",
                                         "\x1b[0m"};
    while (text.size() < 40000) {
        uint32_t pick = next() % 24;
        if (pick < 18) {
            text += pieces[pick];
        } else if (pick < 22) {
            text += "The quick brown fox " + std::to_string(next());
        } else {
            text += std::string(300, static_cast<char>('A' + next() % 26));  // longer than a run
        }
    }
    return text;
}

// The caller's bytes and the sysop's screen (every cell, and the cursor) after
// showing the file, against sending and drawing it one byte at a time as a
// reference. Each line: FOSSIL with telnet and with UTF-8, the door's own UART.
TEST_F(TextFileTest, RunsGiveTheCallerAndTheScreenWhatOneByteAtATimeGives) {
    const std::string file = mixedScreenFile();
    const struct {
        const char* what;
        PortDriver driver;
        bool telnet, utf8;
    } cases[] = {
        {"FOSSIL, telnet", PortDriver::fossil, true, false},
        {"FOSSIL, utf8", PortDriver::fossil, false, true},
        {"UART, telnet", PortDriver::internalUart, true, false},
    };
    for (const auto& c : cases) {
        struct Seen {
            std::string received, cells;
            int x, y;
        } seen[2];
        for (int reference = 0; reference < 2; ++reference) {
            SetUp();
            writeFile("MIXED.ANS", file);
            rigAttachCaller(1, c.driver, 38400, c.telnet, c.utf8);
            door.localMode = false;
            door.comPort = 1;
            door.portActive = true;
            door.graphicsMode = 3;
            rigCallerReceived();
            std::string& received = seen[reference].received;
            if (reference) {
                door.localAnsi = true;
                for (char ch : file) {
                    portSendChar(static_cast<uint8_t>(ch));
                    ansiWriteLocal(std::string_view(&ch, 1));
                    received += rigCallerReceived();
                }
                door.localAnsi = false;
                setTextColour(door.normalForeColour);
            } else {
                showTextFile("MIXED");
            }
            received += rigCallerReceived();
            seen[reference].cells.assign(reinterpret_cast<const char*>(videoText()),
                                         VIDEO_COLUMNS * 25 * 2);
            seen[reference].x = consoleWhereX();
            seen[reference].y = consoleWhereY();
            TearDown();
        }
        EXPECT_GT(seen[1].received.size(), file.size()) << c.what;
        EXPECT_TRUE(seen[0].received == seen[1].received)
            << c.what << ": the caller's bytes differ";
        EXPECT_TRUE(seen[0].cells == seen[1].cells) << c.what << ": the screen differs";
        EXPECT_EQ(seen[0].x, seen[1].x) << c.what;
        EXPECT_EQ(seen[0].y, seen[1].y) << c.what;
    }
}

}  // namespace
