// The local console on the text memory: window, wrap, scroll, cursor, colours,
// modes and keys.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "console/console.h"
#include "platform/board/cpu.h"
#include "platform/devices/speaker.h"
#include "platform/devices/video.h"
#include "rig/rig.h"

class Console : public ::testing::Test {
protected:
    void SetUp() override { rigInit(); }
};

TEST_F(Console, WritesControlCodesAndGlyphs) {
    consoleWrite("ab\bX\rZ");
    EXPECT_EQ(rigScreenRow(1).substr(0, 3), "ZX ");
    consoleWrite("\n\x1B[1m\x01");  // ESC and other codes are glyphs
    EXPECT_EQ(rigScreenRow(2).substr(1, 6), "\x1B[1m\x01 ");
    EXPECT_EQ(consoleWhereX(), 7);
    EXPECT_EQ(consoleWhereY(), 2);
    consoleWrite("\r\b\b");  // backspace stops at the window's left edge
    EXPECT_EQ(consoleWhereX(), 1);
    EXPECT_EQ(videoCursorColumn(), 0);
    EXPECT_EQ(videoCursorRow(), 1);
}

TEST_F(Console, WindowWrapAndScrollStayInside) {
    for (int row = 1; row <= 25; ++row) consoleWrite(std::string(80, '.'));  // wraps by itself
    EXPECT_EQ(rigScreenRow(1), std::string(80, '.'));
    consoleWindow(11, 3, 20, 5);
    EXPECT_EQ(consoleWhereX(), 1);
    EXPECT_EQ(consoleWhereY(), 1);
    consoleTextBackground(1);
    consoleClearWindow();
    consoleWrite("0123456789AB");  // wraps at column 20 of the screen
    EXPECT_EQ(rigScreenRow(3).substr(10, 10), "0123456789");
    EXPECT_EQ(rigScreenRow(4).substr(10, 10), "AB        ");
    consoleWriteLine("");
    consoleWriteLine("row3");
    consoleWrite("row4");  // the window scrolls; the screen around it does not move
    EXPECT_EQ(rigScreenRow(3).substr(10, 10), "AB        ");
    EXPECT_EQ(rigScreenRow(4).substr(10, 10), "row3      ");
    EXPECT_EQ(rigScreenRow(5).substr(10, 10), "row4      ");
    EXPECT_EQ(rigScreenRow(3).substr(0, 10), std::string(10, '.'));
    EXPECT_EQ(rigScreenRow(3).substr(20), std::string(60, '.'));
    EXPECT_EQ(rigScreenRow(6), std::string(80, '.'));
    EXPECT_EQ(rigScreenAttr(15, 5), 0x17);  // the new row in the attribute in force
    EXPECT_EQ(rigScreenAttr(21, 5), 0x07);

    // Writing the window's last cell scrolls at once, leaving the cursor on the new row.
    consoleGotoXY(1, 3);
    consoleWrite(std::string(10, '#'));
    EXPECT_EQ(rigScreenRow(4).substr(10, 10), std::string(10, '#'));
    EXPECT_EQ(consoleWhereX(), 1);
    EXPECT_EQ(consoleWhereY(), 3);
}

// A text written a byte per call leaves exactly what one call leaves: cells,
// attributes, the console's cursor and the adapter's.
TEST_F(Console, OneByteAtATimeMatchesOneCall) {
    const std::string text = "abc\rX\b\bY" + std::string(9, '#') + "wrapped\n\n\nscrolls" +
                             std::string(13, '.') + "\r\n" + std::string(10, '=') + "\x1B\x01z";
    auto run = [&](bool perByte) {
        rigInit();
        for (int row = 1; row <= 25; ++row) consoleWrite(std::string(80, '-'));
        consoleWindow(31, 10, 40, 13);
        consoleTextBackground(2);
        if (perByte) {
            for (char c : text) consoleWrite(std::string_view(&c, 1));
        } else {
            consoleWrite(text);
        }
        std::string cells(videoText(), videoText() + 2 * 80 * 25);
        return std::make_tuple(cells, consoleWhereX(), consoleWhereY(), videoCursorColumn(),
                               videoCursorRow());
    };
    auto whole = run(false);
    auto perByte = run(true);
    EXPECT_EQ(std::get<0>(perByte), std::get<0>(whole));
    EXPECT_EQ(std::get<1>(perByte), std::get<1>(whole));
    EXPECT_EQ(std::get<2>(perByte), std::get<2>(whole));
    EXPECT_EQ(std::get<3>(perByte), std::get<3>(whole));
    EXPECT_EQ(std::get<4>(perByte), std::get<4>(whole));
    EXPECT_EQ(rigScreenRow(13).substr(30, 10), "\x1B\x01z       ");  // the window scrolled
}

// The adapter's cursor is the console's after every console call, and a cursor
// set through the BIOS stays until the console moves its own again.
TEST_F(Console, AdapterCursorFollowsTheConsoleAndTheBios) {
    auto int10 = [](uint16_t ax, uint16_t dx = 0) {
        CpuRegs r;
        r.ax = ax;
        r.dx = dx;
        cpuInterrupt(0x10, r);
        return r;
    };
    uint64_t generation = videoGeneration();
    consoleGotoXY(5, 3);
    consoleWrite("ab");
    EXPECT_GT(videoGeneration(), generation);
    EXPECT_EQ(int10(0x0300).dx, 0x0206);  // row 2, column 6
    int10(0x0200, 0x1020);                // row 16, column 32
    consoleClearEol();                    // changes cells, not the cursor
    EXPECT_EQ(videoCursorRow(), 16);
    EXPECT_EQ(videoCursorColumn(), 32);
    consoleWrite("");
    EXPECT_EQ(videoCursorRow(), 2);
    EXPECT_EQ(videoCursorColumn(), 6);
    consoleWrite("cd");
    int10(0x0003);  // a mode switch homes the cursor after what the console wrote
    EXPECT_EQ(videoCursorRow(), 0);
    EXPECT_EQ(videoCursorColumn(), 0);
}

TEST_F(Console, CursorMovesOutsideTheWindowAreIgnored) {
    consoleWindow(1, 1, 80, 24);
    consoleGotoXY(10, 5);
    struct Move {
        int x, y;
    } bad[] = {{0, 1}, {1, 0}, {81, 1}, {1, 25}, {-3, -3}};
    for (Move m : bad) {
        consoleGotoXY(m.x, m.y);
        EXPECT_EQ(consoleWhereX(), 10);
        EXPECT_EQ(consoleWhereY(), 5);
    }
    consoleGotoXY(80, 24);
    EXPECT_EQ(consoleWhereX(), 80);
    // An impossible window is ignored as well.
    consoleWindow(1, 1, 80, 26);
    consoleWindow(5, 1, 4, 10);
    EXPECT_EQ(consoleWindowBottom(), 24);
    EXPECT_EQ(consoleWindowLeft(), 1);
}

TEST_F(Console, ColoursBlinkAndClearToEndOfLine) {
    consoleTextColour(14);
    consoleTextBackground(4);
    EXPECT_EQ(consoleTextAttr(), 0x4E);
    consoleTextColour(128 + 2);
    EXPECT_EQ(consoleTextAttr(), 0xC2);
    consoleTextBackground(1);
    EXPECT_EQ(consoleTextAttr(), 0x92);
    consoleWrite("ab");
    EXPECT_EQ(rigScreenAttr(1, 1), 0x92);
    consoleGotoXY(1, 1);
    consoleSetTextAttr(0x70);
    consoleGotoXY(2, 1);
    consoleClearEol();
    EXPECT_EQ(rigScreenRow(1).substr(0, 3), "a  ");
    EXPECT_EQ(rigScreenAttr(2, 1), 0x70);
    EXPECT_EQ(rigScreenAttr(80, 1), 0x70);
    EXPECT_EQ(consoleWhereX(), 2);
}

TEST_F(Console, TextModesSwitchClearAndReset) {
    uint16_t saved = consoleTextMode();
    EXPECT_EQ(saved, CONSOLE_MODE_CO80);
    consoleWrite("hello");
    consoleSetTextMode(CONSOLE_MODE_CO80 + CONSOLE_MODE_FONT8X8);
    EXPECT_EQ(consoleRows(), 50);
    EXPECT_EQ(consoleTextMode(), CONSOLE_MODE_CO80 + CONSOLE_MODE_FONT8X8);
    EXPECT_EQ(consoleWindowBottom(), 50);
    EXPECT_EQ(rigScreenRow(1), std::string(80, ' '));
    consoleWindow(1, 1, 80, 49);
    EXPECT_EQ(consoleWindowBottom(), 49);
    consoleTextColour(3);
    consoleSetTextMode(saved);
    EXPECT_EQ(consoleRows(), 25);
    EXPECT_EQ(consoleWindowBottom(), 25);
    EXPECT_EQ(consoleTextAttr(), 7);

    videoInitCard(VideoCard::ega);
    consoleInit();
    consoleSetTextMode(CONSOLE_MODE_CO80 + CONSOLE_MODE_FONT8X8);
    EXPECT_EQ(consoleRows(), 43);
    videoInitCard(VideoCard::mda);
    consoleInit();
    EXPECT_EQ(consoleTextMode(), VIDEO_MODE_MONO);
}

TEST_F(Console, KeysAndReadLine) {
    rigTypeKeys("a");
    rigPressExtended(0x3B);
    EXPECT_TRUE(consoleKeyPressed());
    EXPECT_EQ(consoleReadKey(), 'a');
    EXPECT_EQ(consoleReadKey(), 0);
    EXPECT_TRUE(consoleKeyPressed());  // the scan code is still to come
    EXPECT_EQ(consoleReadKey(), 0x3B);
    EXPECT_FALSE(consoleKeyPressed());

    consoleGotoXY(1, 3);
    rigTypeKeys("jox\bhn");
    rigPressExtended(0x4B);  // extended keys edit nothing
    rigTypeKeys("\x01 smithers\r");
    EXPECT_EQ(consoleReadLine(10), "john smith");
    EXPECT_EQ(rigScreenRow(3).substr(0, 12), "john smith  ");
    EXPECT_EQ(consoleWhereX(), 1);
    EXPECT_EQ(consoleWhereY(), 4);
}

TEST_F(Console, BellDelayAndSound) {
    consoleWrite("\a");
    auto log = speakerLog();
    ASSERT_FALSE(log.empty());
    EXPECT_GT(log[0].hz, 0);
    EXPECT_GT(log[0].lengthMs, 0u);
    EXPECT_EQ(rigScreenRow(1), std::string(80, ' '));  // the bell draws nothing
    uint64_t t = clockMs();
    consoleSound(440);
    consoleDelay(250);
    consoleNoSound();
    EXPECT_EQ(clockMs(), t + 250);
    log = speakerLog();
    EXPECT_EQ(log.back().hz, 440);
    EXPECT_EQ(log.back().lengthMs, 250u);
}
