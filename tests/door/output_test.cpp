// Door output: the exact bytes the caller receives for text, colours, cursor
// moves and clears, the local copy beside them, and the "<More>" page pause.
#include <gtest/gtest.h>

#include <string>

#include "comms/port.h"
#include "console/console.h"
#include "door/door_fixture.h"
#include "door/input.h"
#include "door/output.h"
#include "platform/devices/speaker.h"
#include "rig/line_rig.h"
#include "rig/rig.h"
#include "setup/door_state.h"

namespace {

// Drives the door's output calls with a caller attached and compares both ends of each write: the
// bytes that reached the caller and the characters, attributes and cursor on the local screen.
// Every case starts from a fresh fixture, because colours, line count and mode switches all live
// in the shared door state. Reading the caller's bytes also removes them, so each check sees only
// what was sent since the previous one. The later tests count lines through writeLines to find
// where the page pause falls.
const std::string ESC = "\x1b";

// The attribute of the next character written locally.
uint8_t localAttrAfterWriting() {
    // Homing first gives the character a known cell to read back. It also moves the local cursor,
    // so cursor checks come after a new moveCursor.
    consoleGotoXY(1, 1);
    consoleWrite("X");
    return rigScreenAttr(1, 1);
}

// PC colour numbers swap red and blue against ANSI, so colour 4 is sent as 31 and background 1 as
// 44. Foregrounds from 8 up become the bold form of the colour 8 below: 14 is 6 plus bold, sent as
// 1;33. Backgrounds keep only three bits, so 12 is stored and sent as 4. moveCursor takes column
// then row, while the sequence carries row then column.
TEST(DoorOutput, ColourBackgroundAndCursorSequences) {
    struct Case {
        const char* what;
        // The lambdas capture nothing, so they convert to plain function pointers.
        void (*op)();
        std::string sent;
        uint8_t fore, back;  // currentForeColour and currentBackColour afterwards
    } cases[] = {
        {"fore 4", [] { setTextColour(4); }, ESC + "[0;31m", 4, 0},
        {"fore 7", [] { setTextColour(7); }, ESC + "[0;37m", 7, 0},
        {"fore 8", [] { setTextColour(8); }, ESC + "[1;30m", 8, 0},
        {"fore 14", [] { setTextColour(14); }, ESC + "[1;33m", 14, 0},
        {"fore 15", [] { setTextColour(15); }, ESC + "[1;37m", 15, 0},
        {"back 0", [] { setBackColour(0); }, ESC + "[40m", 7, 0},
        {"back 1", [] { setBackColour(1); }, ESC + "[44m", 7, 1},
        {"back 12 as 4", [] { setBackColour(12); }, ESC + "[41m", 7, 4},
        {"cursor 70,5", [] { moveCursor(70, 5); }, ESC + "[5;70f", 7, 0},
        {"cursor 1,24", [] { moveCursor(1, 24); }, ESC + "[24;1f", 7, 0},
        // The form feed clears a BBS terminal; the ANSI clear the rest.
        {"clear", [] { clearDisplay(); }, "\x0c" + ESC + "[H" + ESC + "[2J", 7, 0},
        {"empty line", [] { putLine(""); }, "\r\n", 7, 0},
        {"text", [] { putText("hi\r"); }, "hi\r", 7, 0},
        {"empty text", [] { putText(""); }, "", 7, 0},
    };
    for (const Case& c : cases) {
        doorFixtureWithCaller();
        c.op();
        EXPECT_EQ(rigCallerReceived(), c.sent) << c.what;
        EXPECT_EQ(door.currentForeColour, c.fore) << c.what;
        EXPECT_EQ(door.currentBackColour, c.back) << c.what;
    }
}

TEST(DoorOutput, ColoursAndCursorApplyLocally) {
    doorFixtureWithCaller();
    setTextColour(14);
    setBackColour(1);
    // The background is the high four bits and the foreground the low four: 1 and 14 make 0x1E.
    EXPECT_EQ(localAttrAfterWriting(), 0x1E);
    EXPECT_EQ(door.localForeColour, 14);
    EXPECT_EQ(door.localBackColour, 1);
    moveCursor(70, 5);
    EXPECT_EQ(consoleWhereX(), 70);
    EXPECT_EQ(consoleWhereY(), 5);
}

TEST(DoorOutput, WithoutAnsiColoursDoNothingButTheCursorStillMoves) {
    doorFixtureWithCaller();
    door.ansiOn = false;
    // With ANSI off a colour call changes neither side nor the remembered colours, so the values
    // stay at the fixture's 7 on 0.
    setTextColour(12);
    setBackColour(3);
    EXPECT_EQ(rigCallerReceived(), "");
    EXPECT_EQ(door.currentForeColour, 7);
    EXPECT_EQ(door.currentBackColour, 0);
    EXPECT_EQ(localAttrAfterWriting(), 0x07);
    moveCursor(3, 2);
    EXPECT_EQ(rigCallerReceived(), ESC + "[2;3f");
    clearDisplay();
    EXPECT_EQ(rigCallerReceived(), "\x0c");  // no ANSI clear for a caller without ANSI
}

TEST(DoorOutput, MonoKeepsTheLocalAttributeButStillTellsTheCaller) {
    doorFixtureWithCaller();
    door.localColour = false;
    setTextColour(10);
    EXPECT_EQ(rigCallerReceived(), ESC + "[1;32m");
    // The requested colour is still remembered; only the attribute used for writing stays at 0x07.
    EXPECT_EQ(door.localForeColour, 10);
    EXPECT_EQ(localAttrAfterWriting(), 0x07);
}

// Text and line end together are cut at 255 characters for the caller: 253 leaves room for both CR
// and LF, 254 for the CR alone, 255 for neither.
TEST(DoorOutput, LongLinesLoseTheirLineEndAtTheCallerOnly) {
    struct Case {
        std::size_t length;
        std::string end;
    } cases[] = {{253, "\r\n"}, {254, "\r"}, {255, ""}};
    for (const Case& c : cases) {
        doorFixtureWithCaller();
        std::string text(c.length, 'w');
        putLine(text);
        EXPECT_EQ(rigCallerReceived(), text + c.end) << c.length;
        // The local screen always ends the line.
        consoleWrite("next");
        // Column 5 means that "next" began at column 1 of a new row.
        EXPECT_EQ(consoleWhereX(), 5) << c.length;
        // The count goes up by one per putLine, from 1 to 2, although the text fills four screen
        // rows.
        EXPECT_EQ(door.lineCount, 2) << c.length;
    }
}

TEST(DoorOutput, LocalModeSendsNothingWhileTheLocalScreenChanges) {
    doorFixtureWithCaller();
    // The caller stays attached and the port open, so the empty result at the end shows that local
    // mode itself holds the bytes back.
    door.localMode = true;
    putLine("first line");
    putText("second");
    EXPECT_EQ(rigScreenRow(1).substr(0, 10), "first line");
    EXPECT_EQ(rigScreenRow(2).substr(0, 6), "second");
    setTextColour(12);
    setBackColour(2);
    EXPECT_EQ(door.currentForeColour, 12);
    EXPECT_EQ(localAttrAfterWriting(), 0x2C);
    moveCursor(10, 10);
    EXPECT_EQ(consoleWhereY(), 10);
    clearDisplay();
    EXPECT_EQ(rigScreenText().find("first"), std::string::npos);
    // putLine had raised the count to 2; clearing the display starts a new page.
    EXPECT_EQ(door.lineCount, 1);
    EXPECT_EQ(rigCallerReceived(), "");
}

TEST(DoorOutput, QuietModeKeepsBellsForTheCallerOnly) {
    for (bool quiet : {false, true}) {
        doorFixtureWithCaller();
        door.quietMode = quiet;
        // The literal is split because a "b" directly after \x07 would be read as another hex
        // digit.
        putText(
            "a\x07"
            "b");
        putLine("\x07");
        EXPECT_EQ(rigCallerReceived(),
                  "a\x07"
                  "b\x07\r\n")
            << quiet;
        EXPECT_EQ(rigScreenRow(1).substr(0, 3), "ab ") << quiet;
        // The bell sounds locally exactly when quiet mode is off, so the log is empty only in the
        // quiet pass.
        EXPECT_EQ(speakerLog().empty(), quiet) << quiet;
    }
}

TEST(DoorOutput, WhileAFileIsShownTheLocalCopyGoesThroughTheAnsiInterpreter) {
    doorFixtureWithCaller();
    door.localAnsi = true;
    putLine(ESC + "[1;33mgold");
    putText(ESC + "[2;5Hx");
    EXPECT_EQ(rigCallerReceived(), ESC + "[1;33mgold\r\n" + ESC + "[2;5Hx");
    EXPECT_EQ(rigScreenRow(1).substr(0, 5), "gold ");
    // Bold plus ANSI yellow is PC colour 14, and the mask leaves the background out of the
    // comparison.
    EXPECT_EQ(rigScreenAttr(1, 1) & 0x0F, 14);
    // The sequence names column 5, which is index 4 in the row's text.
    EXPECT_EQ(rigScreenRow(2).substr(4, 1), "x");
}

// Lines "L1".."Ln" and the bytes the caller receives for them.
std::string writeLines(int from, int to) {
    // The expected bytes are built from the text alone, so a pause prompt in the real output shows
    // up as a difference.
    std::string sent;
    for (int i = from; i <= to; ++i) {
        std::string text = "L" + std::to_string(i);
        putLine(text);
        sent += text + "\r\n";
    }
    return sent;
}

TEST(DoorOutput, MorePauseEveryTwentyThreeLines) {
    doorFixtureWithCaller();
    const std::string prompt = "<More>";
    const std::string back(6, '\b');
    // The key is queued beforehand because the pause waits inside putLine, where the test cannot
    // press one. It also serves as a probe: while it is still waiting, no pause has happened.
    rigTypeKeys("k");  // the sysop's key ends the first pause
    std::string first = writeLines(1, 22);
    EXPECT_TRUE(keyWaiting());  // 22 lines: no pause yet
    EXPECT_EQ(rigCallerReceived(), first);
    std::string lineTwentyThree = writeLines(23, 23);
    EXPECT_FALSE(keyWaiting());  // the pause took the key
    // The caller gets six backspaces over the six-character prompt and no blanks to erase it.
    EXPECT_EQ(rigCallerReceived(), lineTwentyThree + prompt + back);
    EXPECT_EQ(door.lineCount, 1);
    // Locally the prompt is wiped and the cursor stands at its start.
    EXPECT_EQ(consoleWhereX(), 1);
    EXPECT_EQ(rigScreenRow(consoleWhereY()), std::string(80, ' '));

    rigCallerSends(" ");  // the caller's key ends the second pause
    std::string second = writeLines(24, 46);
    EXPECT_EQ(rigCallerReceived(), second + prompt + back);
    EXPECT_FALSE(keyWaiting());
}

TEST(DoorOutput, WithoutMorePromptTheCounterStillWraps) {
    doorFixtureWithCaller();
    door.morePrompt = false;
    std::string sent = writeLines(1, 25);
    EXPECT_EQ(rigCallerReceived(), sent);
    EXPECT_EQ(door.lineCount, 3);  // wrapped to 1 at the 23rd line
}

TEST(DoorOutput, AKeyReadRestartsThePageCount) {
    doorFixtureWithCaller();
    std::string before = writeLines(1, 20);
    rigTypeKeys("a");
    // The count stood at 21 and returns to 1 here. Without that, the third of the next lines would
    // pause with no key left to end it.
    getKey();
    std::string after = writeLines(21, 40);  // 20 more lines: no pause
    EXPECT_EQ(rigCallerReceived(), before + after);
    EXPECT_EQ(door.lineCount, 21);
}

}  // namespace
