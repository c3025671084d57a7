// The sysop's hot keys: the ALT-letter table, chat with its colours and word
// wrap, the help box putting screen and colours back, and the DOS shell with the
// port given back and taken again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <vector>
#include <unistd.h>

#include "comms/port.h"
#include "console/console.h"
#include "door/door_fixture.h"
#include "door/hotkeys.h"
#include "door/input.h"
#include "door/output.h"
#include "platform/board/cpu.h"
#include "platform/services/environment.h"
#include "platform/devices/keyboard.h"
#include "platform/board/machine.h"
#include "platform/board/pic.h"
#include "platform/devices/video.h"
#include "rig/line_rig.h"
#include "rig/rig.h"
#include "setup/door_state.h"

namespace {

constexpr uint8_t SCAN_ALT_C = 46, SCAN_ALT_D = 32;
constexpr uint8_t IRQ4_VECTOR = 0x0C, IRQ4_MASK = 0x10;
const std::string ESC = "\x1b";

int actionRuns = 0;
void countAction() { ++actionRuns; }

TEST(HotKeys, AltLetterScanCodesRunTheBoundActionOnly) {
    doorFixtureStarted();
    // Scan codes of ALT with each letter, in keyboard order.
    const char* rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    const uint8_t firstScan[] = {16, 30, 44};
    for (int r = 0; r < 3; ++r) {
        for (int i = 0; rows[r][i]; ++i) {
            for (auto& action : door.hotKeyTable) action = nullptr;
            door.hotKeyTable[rows[r][i] - 'A'] = countAction;
            actionRuns = 0;
            uint8_t scan = static_cast<uint8_t>(firstScan[r] + i);
            dispatchHotKey(scan);
            EXPECT_EQ(actionRuns, 1) << rows[r][i];
            EXPECT_EQ(scan, 0) << rows[r][i];
        }
    }

    // Unbound letters, scan codes without a letter and above 50 stay keys.
    installHotKeys();
    for (uint8_t scan : std::initializer_list<uint8_t>{16, 14, 26, 39, 51, 59, 72}) {
        uint8_t key = scan;
        dispatchHotKey(key);
        EXPECT_EQ(key, scan);
    }
    // ALT-Q reaches the game as the character 16.
    rigPressExtended(16);
    EXPECT_EQ(getKey(), 16);
}

// While the box waits for its key: a copy of the screen, then the sysop's key
// (an extended one, ALT-X, so both of its codes must be taken).
std::string boxScreen;
std::vector<int> boxColours;  // foreground of columns 1, 8, 9 of rows 1, 5, 7, and of row 20
void answerTheBox() {
    if (!boxScreen.empty() || rigScreenText().find("- Any key to continue -") == std::string::npos)
        return;
    boxScreen = rigScreenText();
    for (int row : {1, 5, 7})
        for (int column : {1, 8, 9}) boxColours.push_back(rigScreenAttr(column, row) & 15);
    boxColours.push_back(rigScreenAttr(1, 20) & 15);
    keyboardPush(0, 45);
}

TEST(HotKeys, HelpBoxListsTheKeysThenPutsScreenAndColoursBack) {
    doorFixtureStarted();
    setLocalTextColour(3);
    setLocalBackColour(1);
    putLine("before the box");
    boxScreen.clear();
    boxColours.clear();
    machineAddPump(answerTheBox);

    showHotKeyHelp();

    std::string box = std::string("\xDA") + std::string(30, '\xC4') + "\xBF\n" +
                      "\xB3 PortWarden Hot-Key Help Info \xB3\n" + "\xC0" +
                      std::string(30, '\xC4') + "\xD9\n\n" +
                      "UP-ARR: Time limit + 2\nDN-ARR: Time limit - 2\n"
                      "ALT-C:  Forced Chat\nALT-D:  Drop To Dos\n"
                      "ALT-H:  Help\nALT-I:  System Info";
    EXPECT_EQ(boxScreen.find(box), 0u) << boxScreen;
    std::size_t row20 = 0;
    for (int row = 1; row < 20; ++row) row20 = boxScreen.find('\n', row20) + 1;
    EXPECT_EQ(boxScreen.substr(row20, 24), "- Any key to continue -\n");
    // The box in yellow, key names in light cyan, their meanings in light grey, the prompt in
    // green.
    EXPECT_EQ(boxColours, (std::vector<int>{14, 14, 14, 11, 11, 7, 11, 11, 7, 10}));

    std::string after = rigScreenText();
    EXPECT_EQ(after.find("PortWarden"), std::string::npos);
    EXPECT_EQ(after.find("before the box\n\nSysop using system, please stand-by....\n"), 0u)
        << after;
    EXPECT_EQ(consoleWhereX(), 1);
    EXPECT_EQ(consoleWhereY(), 4);
    EXPECT_EQ(door.localForeColour, 3);
    EXPECT_EQ(door.localBackColour, 1);
    EXPECT_EQ(consoleTextAttr(), 0x13);
    EXPECT_FALSE(consoleKeyPressed());  // the whole extended key was taken
}

TEST(Chat, BothSidesTypeInTheirColours) {
    doorFixtureWithCaller(PortDriver::fossil);
    rigTypeKeys("hi");
    rigCallerSends("yo\x1b");
    sysopChat();
    EXPECT_EQ(rigCallerReceived(), "\r\n" + ESC + "[1;31mChat mode enabled. ESC exits.\r\n" + ESC +
                                       "[1;34m" + "hi" + ESC + "[1;33m" + "yo" + ESC + ESC +
                                       "[0;37m");
    EXPECT_EQ(door.currentForeColour, 7);
}

TEST(Chat, BackspaceAndEnterEchoToBothSides) {
    doorFixtureWithCaller(PortDriver::fossil);
    rigTypeKeys("ab\b\rc\x1b");
    sysopChat();
    std::string sent = rigCallerReceived();
    EXPECT_NE(sent.find("ab\b \b\r\nc\x1b"), std::string::npos) << sent;
}

TEST(Chat, WordWrapAtColumn76) {
    doorFixtureStarted();
    // A word typed past column 75 moves to the next line; on that line, with no
    // space yet, a word that fills it again breaks plainly.
    rigTypeKeys("hello " + std::string(69, 'x') + std::string(6, 'y') + "z\x1b");
    sysopChat();
    std::string screen = rigScreenText();
    EXPECT_NE(screen.find("Chat mode enabled. ESC exits.\nhello\n" + std::string(69, 'x') +
                          std::string(6, 'y') + "\nz\x1b"),
              std::string::npos)
        << screen;

    // No space on the line at all: a plain line break.
    doorFixtureStarted();
    rigTypeKeys(std::string(75, 'w') + "v\x1b");
    sysopChat();
    screen = rigScreenText();
    EXPECT_NE(screen.find(std::string(75, 'w') + "\nv\x1b"), std::string::npos) << screen;
}

// The caller's key once the chat is over (a key queued behind the ESC would be
// read as the rest of an escape sequence).
bool keySentAfterChat = false;
void sendKeyAfterChat() {
    if (keySentAfterChat || door.currentForeColour != 7 ||
        rigScreenText().find("Chat mode enabled. ESC exits.") == std::string::npos)
        return;
    keySentAfterChat = true;
    rigCallerSends("k");
}

TEST(Chat, AltCFromTheKeyWaitThenTheWaitGoesOn) {
    doorFixtureWithCaller(PortDriver::fossil);
    rigPressExtended(SCAN_ALT_C);
    rigTypeKeys("\x1b");
    keySentAfterChat = false;
    machineAddPump(sendKeyAfterChat);
    EXPECT_EQ(getKey(), 'k');
    EXPECT_NE(rigScreenText().find("Chat mode enabled. ESC exits."), std::string::npos);
}

TEST(Chat, CarrierLossInChatEndsTheDoorWithCodeZero) {
    doorFixtureWithCaller(PortDriver::fossil);
    rigCallerSends("hel");
    rigDropCarrier();
    EXPECT_EQ(rigRun([] { sysopChat(); }), 0);
    EXPECT_TRUE(door.carrierLost);
}

// Records what the virtual PC looks like while the shell runs.
CpuVector vectorInShell;
uint8_t maskInShell = 0;
void noteShellState() {
    vectorInShell = cpuGetVector(IRQ4_VECTOR);
    maskInShell = picMask();
    std::memcpy(videoText(), "S\x07H\x07E\x07L\x07L\x07", 10);  // the shell draws on the screen
}

TEST(DosShell, RunsComspecWithThePortGivenBackAndTheLineWorksAfterwards) {
    CpuVector vectorBefore;
    uint8_t maskBefore;
    rigInit();
    vectorBefore = cpuGetVector(IRQ4_VECTOR);
    maskBefore = picMask();

    doorFixtureWithCaller(PortDriver::internalUart);
    ASSERT_NE(picMask() & IRQ4_MASK, IRQ4_MASK);  // the open driver took IRQ 4
    putLine("text on the screen");

    auto dir = std::filesystem::temp_directory_path() /
               ("trivia-dosshell-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto marker = dir / "ran";
    std::filesystem::remove(marker);
    auto script = dir / "shell.sh";
    std::ofstream(script) << "#!/bin/sh\ntouch '" << marker.string() << "'\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    setenv("COMSPEC", script.c_str(), 1);
    envSetChildHooks(noteShellState, nullptr);

    uint8_t scan = SCAN_ALT_D;
    dispatchHotKey(scan);
    EXPECT_EQ(scan, 0);
    unsetenv("COMSPEC");
    envSetChildHooks(nullptr, nullptr);

    EXPECT_TRUE(std::filesystem::exists(marker));
    std::filesystem::remove_all(dir);
    EXPECT_EQ(vectorInShell, vectorBefore);
    EXPECT_EQ(maskInShell & IRQ4_MASK, maskBefore & IRQ4_MASK);
    // Taken again, the screen as before the announcement scrolled in, and the line
    // still carries both ways.
    EXPECT_NE(picMask() & IRQ4_MASK, IRQ4_MASK);
    EXPECT_TRUE(portLayer.portOpenOk);
    std::string sent = rigCallerReceived();
    EXPECT_EQ(sent, "text on the screen\r\n\r\nSysop dropping to Dos, please stand-by....\r\n");
    putText("after");
    EXPECT_EQ(rigCallerReceived(), "after");
    rigCallerSends("k");
    EXPECT_EQ(getKey(), 'k');
    std::string screen = rigScreenText();
    EXPECT_EQ(screen.find("text on the screen\n\nSysop dropping to Dos, please stand-by....\n"), 0u)
        << screen;
}

TEST(ScreenSave, OnlyTheFirst25RowsComeBackIn50LineMode) {
    doorFixtureStarted();
    consoleSetTextMode(CONSOLE_MODE_CO80 + CONSOLE_MODE_FONT8X8);
    consoleGotoXY(1, 10);
    consoleWrite("row ten");
    consoleGotoXY(1, 30);
    consoleWrite("row thirty");
    consoleGotoXY(4, 12);
    saveScreen();
    consoleClearWindow();
    consoleGotoXY(1, 30);
    consoleWrite("new thirty");
    restoreScreen();
    EXPECT_EQ(rigScreenRow(10).substr(0, 7), "row ten");
    EXPECT_EQ(rigScreenRow(30).substr(0, 10), "new thirty");
    EXPECT_EQ(consoleWhereX(), 4);
    EXPECT_EQ(consoleWhereY(), 12);
}

}  // namespace
