// Door input: the caller's bytes and the sysop's keys merged by getKey (cursor
// sequences, pushed-back keys, swallowed codes, time keys, hot keys), line entry
// with echo, editing and ';' stacking, and the end on carrier loss.
#include <gtest/gtest.h>

#include <string>

#include "comms/port.h"
#include "console/console.h"
#include "door/door_fixture.h"
#include "door/input.h"
#include "door/output.h"
#include "platform/board/clock.h"
#include "platform/devices/keyboard.h"
#include "platform/board/machine.h"
#include "platform/board/program.h"
#include "rig/line_rig.h"
#include "rig/rig.h"
#include "setup/door_state.h"

namespace {

constexpr uint8_t SCAN_UP = 72, SCAN_DOWN = 80, SCAN_F1 = 59, SCAN_ALT_Q = 16, SCAN_ALT_C = 46;

TEST(GetKey, CallerCursorSequences) {
    struct Case {
        std::string sent;
        uint8_t key;
    } cases[] = {
        {"\x1b[A", 5},     {"\x1b[B", 24},     {"\x1b[C", 4},
        {"\x1b[D", 19},    {"\x1b[2B", 24},     // one parameter digit is skipped
        {"\x1b[Zq", 'q'},                       // unknown final: the sequence is dropped
        {"\x1b[1Zq", 'q'}, {"\x01\x0er", 'r'},  // Ctrl-A and Ctrl-N are swallowed
        {"\x1b", 27},                           // a lone ESC
    };
    for (const Case& c : cases) {
        doorFixtureWithCaller();
        rigCallerSends(c.sent);
        EXPECT_EQ(getKey(), c.key) << c.sent.substr(1);
        EXPECT_FALSE(keyWaiting()) << c.sent.substr(1);
        EXPECT_EQ(door.lineCount, 1);
    }
}

TEST(GetKey, EscFollowedByAnotherKeyPushesThatKeyBack) {
    doorFixtureWithCaller();
    rigCallerSends("\x1bX");
    EXPECT_EQ(getKey(), 27);
    EXPECT_FALSE(keyWaiting());  // the pushed-back key does not count
    EXPECT_EQ(getKey(), 'X');
    // A pushed-back key is served before anything waiting at the port.
    rigCallerSends("\x1bYZ");
    EXPECT_EQ(getKey(), 27);
    EXPECT_EQ(getKey(), 'Y');
    EXPECT_EQ(getKey(), 'Z');
    // A swallowed code stays swallowed when it was pushed back.
    rigCallerSends(std::string("\x1b\x0e") + "w");
    EXPECT_EQ(getKey(), 27);
    EXPECT_EQ(getKey(), 'w');
}

TEST(GetKey, SysopKeys) {
    doorFixtureWithCaller();
    rigTypeKeys("\x01\x0e");  // swallowed from the local side too
    for (int i = 0; i < 3; ++i) rigPressExtended(SCAN_UP);
    rigTypeKeys("k");
    EXPECT_EQ(getKey(), 'k');
    EXPECT_EQ(door.timeAdjust, 6);
    rigPressExtended(SCAN_DOWN);
    rigPressExtended(SCAN_F1);
    EXPECT_EQ(getKey(), ';');
    EXPECT_EQ(door.timeAdjust, 4);
    rigPressExtended(SCAN_ALT_Q);  // no handler: the scan code is the key
    EXPECT_EQ(getKey(), SCAN_ALT_Q);
    EXPECT_FALSE(door.remoteKeyed);
}

int hotKeyRuns = 0;
void countHotKey() { ++hotKeyRuns; }

TEST(GetKey, ABoundHotKeyRunsInsideTheWaitAndIsNotReturned) {
    doorFixtureWithCaller();
    door.hotKeyTable['C' - 'A'] = countHotKey;
    hotKeyRuns = 0;
    rigPressExtended(SCAN_ALT_C);
    rigCallerSends("c");
    EXPECT_EQ(getKey(), 'c');
    EXPECT_EQ(hotKeyRuns, 1);
    EXPECT_TRUE(door.remoteKeyed);
}

TEST(GetKey, KeysFromBothSidesAtOnceAreAllDelivered) {
    doorFixtureWithCaller();
    rigCallerSends("c");
    rigTypeKeys("s");
    EXPECT_EQ(getKey(), 's');
    EXPECT_FALSE(door.remoteKeyed);
    EXPECT_EQ(getKey(), 'c');
    EXPECT_TRUE(door.remoteKeyed);
}

TEST(GetKey, LocalModeReadsOnlyTheKeyboard) {
    doorFixtureWithCaller();
    door.localMode = true;
    rigCallerSends("c");
    EXPECT_FALSE(keyWaiting());
    rigTypeKeys("s");
    EXPECT_TRUE(keyWaiting());
    EXPECT_EQ(getKey(), 's');
}

TEST(GetKey, StatusLineIsRefreshedAtTheStartOfAWait) {
    for (bool on : {false, true}) {
        doorFixtureWithCaller();
        door.statusLineOn = on;
        door.timeLeft = 60;
        door.startHour = RIG_TIME.hour;
        door.userFirstName = "JOHN";
        door.userLastName = "DOE";
        rigTypeKeys("a");
        EXPECT_EQ(getKey(), 'a');
        EXPECT_EQ(rigScreenRow(25).substr(0, 8) == "JOHN DOE", on);
    }
}

// A pump that lets three seconds pass over a few polls, then the sysop types.
int slowPolls = 0;
void slowSysop() {
    if (++slowPolls <= 3) clockAdvance(1000);
    else if (slowPolls == 4) keyboardPush('k', 0);
}

TEST(GetKey, AWaitOfFewPassesStillRefreshesTheStatusClock) {
    doorFixtureWithCaller();
    door.statusLineOn = true;
    door.timeLeft = 60;
    door.startHour = RIG_TIME.hour;
    slowPolls = 0;
    machineAddPump(slowSysop);
    EXPECT_EQ(getKey(), 'k');
    machineRemovePump(slowSysop);
    // Three seconds into the visit, although the wait made far fewer than 1000 passes.
    EXPECT_EQ(rigScreenRow(25).substr(69, 5), "59:57");
}

bool exitChainRan = false;
void noteExit() { exitChainRan = true; }

TEST(GetKey, CarrierLossEndsTheProgramAfterTheLastKeys) {
    doorFixtureWithCaller();
    rigCallerSends("a");
    rigDropCarrier();
    exitChainRan = false;
    programSetExitProc(noteExit);
    uint8_t first = 0;
    EXPECT_EQ(rigRun([&] {
                  first = getKey();
                  getKey();
              }),
              0);
    EXPECT_EQ(first, 'a');
    EXPECT_TRUE(exitChainRan);
    EXPECT_TRUE(door.carrierLost);
    EXPECT_NE(rigScreenText().find("\nCarrier Dropped, returning to BBS."), std::string::npos);
    EXPECT_EQ(rigCallerReceived(), "");  // the message is local only
}

// A caller who types ahead and hangs up: every key sent before the hang-up is
// read, one key per carrier check as the key wait does, on both drivers.
TEST(GetKey, EveryKeyTypedBeforeAHangUpIsRead) {
    for (PortDriver driver : {PortDriver::fossil, PortDriver::internalUart}) {
        doorFixtureWithCaller(driver);
        rigCallerSends("abc\r");
        rigDropCarrier();
        programSetExitProc(nullptr);
        std::string got;
        EXPECT_EQ(rigRun([&] {
                      for (;;) got.push_back(static_cast<char>(getKey()));
                  }),
                  0);
        EXPECT_EQ(got, "abc\r") << "driver " << static_cast<int>(driver);
        EXPECT_TRUE(door.carrierLost);
    }
}

// DEL is what most terminals send for Backspace.
TEST(GetLineChar, ControlCharactersBecomeDots) {
    struct Case {
        uint8_t key, got;
    } cases[] = {{2, '.'},  {7, '.'},   {8, 8},     {9, 9},   {10, '.'},  {12, '.'}, {13, 13},
                 {31, '.'}, {' ', ' '}, {'~', '~'}, {127, 8}, {200, '.'}, {255, '.'}};
    doorFixtureWithCaller();
    for (const Case& c : cases) {
        rigCallerSends(std::string(1, static_cast<char>(c.key)));
        EXPECT_EQ(getLineChar(), c.got) << int(c.key);
    }
}

// One getLine; returns the text and what the caller saw.
std::string lineOf(std::string& echo) {
    Str text;
    getLine(text);
    echo = rigCallerReceived();
    return text.str();
}

TEST(GetLine, StackedCommands) {
    doorFixtureWithCaller();
    std::string echo;
    rigCallerSends("A;B;C\r");
    EXPECT_EQ(lineOf(echo), "A");
    EXPECT_EQ(echo, "A;B;C\r\n");
    EXPECT_EQ(lineOf(echo), "B");
    EXPECT_EQ(echo, "B\r\n");
    EXPECT_EQ(lineOf(echo), "C");
    EXPECT_EQ(echo, "C\r\n");
    EXPECT_EQ(door.stackedInput.size(), 0u);
    rigCallerSends("D\r");  // the fourth waits for typing
    EXPECT_EQ(lineOf(echo), "D");
    EXPECT_EQ(echo, "D\r\n");
}

TEST(GetLine, AnEmptyStackedCommandReadsANewLine) {
    doorFixtureWithCaller();
    std::string echo;
    rigCallerSends("A;;B\r");
    EXPECT_EQ(lineOf(echo), "A");
    rigCallerSends("X\r");
    EXPECT_EQ(lineOf(echo), "X");
    EXPECT_EQ(echo, "X\r\n");
    EXPECT_EQ(door.stackedInput, "B");
    EXPECT_EQ(lineOf(echo), "B");
}

TEST(GetLine, WithoutStackingTheLineStaysWhole) {
    doorFixtureWithCaller();
    door.commandStacking = false;
    std::string echo;
    rigCallerSends("A;B\r");
    EXPECT_EQ(lineOf(echo), "A;B");
    EXPECT_TRUE(door.stackedInput.empty());
}

TEST(GetLine, EchoAndEditing) {
    struct Case {
        std::string typed, text, echo;
    } cases[] = {
        {"a\x02\tb\r", "a.\tb", "a.\tb\r\n"},  // control character as ".", tab kept
        {"\bx\b\by\r", "y", "x\b \by\r\n"},    // backspace on an empty line: no echo
        {"ab\bc\r", "ac", "ab\b \bc\r\n"},    {"\r", "", "\r\n"},
        {"\x1b[Ak\r", ".k", ".k\r\n"},  // a cursor key is a control code
    };
    for (const Case& c : cases) {
        doorFixtureWithCaller();
        std::string echo;
        rigCallerSends(c.typed);
        std::string text = lineOf(echo);
        EXPECT_EQ(text, c.text) << c.typed;
        EXPECT_EQ(echo, c.echo) << c.typed;
    }
}

TEST(GetLine, KeepsAtMost255CharactersAndShowsOnlyThose) {
    doorFixtureWithCaller();
    std::string echo;
    rigCallerSends(std::string(300, 'x') + "\r");
    EXPECT_EQ(lineOf(echo), std::string(255, 'x'));
    EXPECT_EQ(echo, std::string(255, 'x') + "\r\n");
    // A backspace after the limit removes a character that was both stored and shown.
    rigCallerSends(std::string(256, 'y') + "\bz\r");
    EXPECT_EQ(lineOf(echo), std::string(254, 'y') + "z");
    EXPECT_EQ(echo, std::string(255, 'y') + "\b \bz\r\n");
}

// The sysop's lone ESC (natural after ALT-I, whose box waits for no key) is
// never the caller's: not a "." in a guess, not the key a screen waits for.
// The caller's own ESC still is one.
TEST(GetLine, TheSysopsEscIsNeverCallerInput) {
    constexpr uint8_t SCAN_ALT_I = 23;
    doorFixtureWithCaller();
    rigPressExtended(SCAN_ALT_I);
    rigTypeKeys("\x1b");
    rigCallerSends("ONE\r");
    std::string echo;
    EXPECT_EQ(lineOf(echo), "ONE");
    EXPECT_EQ(echo.substr(echo.size() - 5), "ONE\r\n");
    EXPECT_EQ(echo.find('.'), std::string::npos) << echo;

    rigTypeKeys("\x1b\x1b");
    rigCallerSends("x\x1b");
    EXPECT_EQ(getKey(), 'x');
    EXPECT_EQ(getKey(), 27);
    EXPECT_TRUE(door.remoteKeyed);
}

TEST(GetLine, TheSysopTypesToo) {
    doorFixtureWithCaller();
    rigTypeKeys("ok\r");
    Str text;
    getLine(text);
    EXPECT_EQ(text, "ok");
    EXPECT_EQ(rigCallerReceived(), "ok\r\n");
    EXPECT_EQ(rigScreenRow(1).substr(0, 3), "ok ");
}

}  // namespace
