// console/console.cpp -- the local console on the virtual text memory: window,
// cursor, attribute, wrap and scroll, text modes through the video BIOS, keys
// from the keyboard buffer, delays and the speaker. Writes go straight into
// the text memory; the cursor and the change count are published once per call.
#include "console/console.h"

#include <cstring>

#include "platform/clock.h"
#include "platform/cpu.h"
#include "platform/keyboard.h"
#include "platform/speaker.h"
#include "platform/video.h"

namespace {

constexpr uint16_t CONSOLE_BELL_HZ = 800;
constexpr uint32_t CONSOLE_BELL_MS = 50;
constexpr uint8_t CONSOLE_KEY_ENTER = 13;
constexpr uint8_t CONSOLE_KEY_BACKSPACE = 8;

struct ConsoleState {
    // Window in 0-based screen coordinates, inclusive.
    int left = 0, top = 0, right = VIDEO_COLUMNS - 1, bottom = 24;
    int x = 0, y = 0;  // cursor, 0-based screen coordinates
    uint8_t attr = 7;
    uint8_t pendingScan = 0;  // second half of an extended key
    bool scanPending = false;
};

ConsoleState con;

void consolePublishCursor() {
    videoSetCursor(con.x, con.y);
    videoTouch();
}

uint8_t* consoleCell(int x, int y) { return videoText() + 2 * (y * VIDEO_COLUMNS + x); }

void consoleFillRow(int y, int from, int to) {
    uint8_t* p = consoleCell(from, y);
    for (int x = from; x <= to; ++x) {
        *p++ = ' ';
        *p++ = con.attr;
    }
}

void consoleScrollUp() {
    size_t bytes = static_cast<size_t>(con.right - con.left + 1) * 2;
    for (int y = con.top; y < con.bottom; ++y) std::memmove(consoleCell(con.left, y), consoleCell(con.left, y + 1), bytes);
    consoleFillRow(con.bottom, con.left, con.right);
}

void consoleLineFeed() {
    if (con.y < con.bottom) ++con.y;
    else consoleScrollUp();
}

void consoleBell() {
    consolePublishCursor();
    speakerSound(CONSOLE_BELL_HZ);
    clockDelay(CONSOLE_BELL_MS);
    speakerNoSound();
}

void consoleSetMode(uint16_t mode) {
    CpuRegs r;
    if (mode & CONSOLE_MODE_FONT8X8) {
        r.ax = CONSOLE_MODE_CO80;
        cpuInterrupt(0x10, r);
        r = CpuRegs{};
        r.ax = 0x1112;  // load the 8x8 ROM font: 43 or 50 rows
        cpuInterrupt(0x10, r);
    } else {
        r.ax = static_cast<uint16_t>(mode & 0xFF);
        cpuInterrupt(0x10, r);
    }
}

}  // namespace

void consoleInit() {
    con = ConsoleState{};
    con.bottom = videoRows() - 1;
    videoSetCursor(0, 0);
}

void consoleWindow(int left, int top, int right, int bottom) {
    if (left < 1 || top < 1 || right > VIDEO_COLUMNS || bottom > videoRows() || left > right || top > bottom) return;
    con.left = left - 1;
    con.top = top - 1;
    con.right = right - 1;
    con.bottom = bottom - 1;
    con.x = con.left;
    con.y = con.top;
    consolePublishCursor();
}

int consoleWindowLeft() { return con.left + 1; }
int consoleWindowTop() { return con.top + 1; }
int consoleWindowRight() { return con.right + 1; }
int consoleWindowBottom() { return con.bottom + 1; }

void consoleWrite(std::string_view text) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text.data());
    const uint8_t* end = p + text.size();
    while (p < end) {
        uint8_t ch = *p;
        switch (ch) {
            case 7: consoleBell(); ++p; continue;
            case 8: if (con.x > con.left) --con.x; ++p; continue;
            case 10: consoleLineFeed(); ++p; continue;
            case 13: con.x = con.left; ++p; continue;
            default: break;
        }
        // A run of glyphs up to the window's right edge goes in one pass.
        uint8_t* cell = consoleCell(con.x, con.y);
        uint8_t attr = con.attr;
        int room = con.right - con.x + 1;
        while (room > 0 && p < end && (*p > 13 || (*p != 7 && *p != 8 && *p != 10 && *p != 13))) {
            *cell++ = *p++;
            *cell++ = attr;
            --room;
        }
        con.x = con.right - room + 1;
        if (room == 0) {  // wrote the last column: the cursor wraps to the next row
            con.x = con.left;
            consoleLineFeed();
        }
    }
    consolePublishCursor();
}

void consoleWriteLine(std::string_view text) {
    consoleWrite(text);
    consoleWrite("\r\n");
}

void consoleClearWindow() {
    for (int y = con.top; y <= con.bottom; ++y) consoleFillRow(y, con.left, con.right);
    con.x = con.left;
    con.y = con.top;
    consolePublishCursor();
}

void consoleClearEol() {
    consoleFillRow(con.y, con.x, con.right);
    videoTouch();
}

void consoleGotoXY(int column, int row) {
    int x = con.left + column - 1;
    int y = con.top + row - 1;
    if (column < 1 || row < 1 || x > con.right || y > con.bottom) return;
    con.x = x;
    con.y = y;
    consolePublishCursor();
}

int consoleWhereX() { return con.x - con.left + 1; }
int consoleWhereY() { return con.y - con.top + 1; }

void consoleTextColour(uint8_t colour) {
    if (colour > 15) colour = static_cast<uint8_t>((colour & 0x0F) | 0x80);  // 128 + c blinks
    con.attr = static_cast<uint8_t>((con.attr & 0x70) | colour);
}

void consoleTextBackground(uint8_t colour) {
    con.attr = static_cast<uint8_t>((con.attr & 0x8F) | ((colour & 0x07) << 4));
}

uint8_t consoleTextAttr() { return con.attr; }
void consoleSetTextAttr(uint8_t attr) { con.attr = attr; }

uint16_t consoleTextMode() {
    CpuRegs r;
    r.ax = 0x0F00;
    cpuInterrupt(0x10, r);
    uint16_t mode = cpuLow(r.ax);
    if (videoRows() > 25) mode |= CONSOLE_MODE_FONT8X8;
    return mode;
}

void consoleSetTextMode(uint16_t mode) {
    consoleSetMode(mode);
    con.attr = 7;
    con.left = 0;
    con.top = 0;
    con.right = VIDEO_COLUMNS - 1;
    con.bottom = videoRows() - 1;
    consoleClearWindow();
}

int consoleRows() { return videoRows(); }

bool consoleKeyPressed() { return con.scanPending || keyboardHasKey(); }

uint8_t consoleReadKey() {
    if (con.scanPending) {
        con.scanPending = false;
        return con.pendingScan;
    }
    uint8_t ch = 0, scan = 0;
    while (!keyboardRead(ch, scan)) keyboardHasKey();  // pumps, and idles while nothing comes
    if (ch == 0) {
        con.scanPending = true;
        con.pendingScan = scan;
    }
    return ch;
}

std::string consoleReadLine(std::size_t maxLength) {
    std::string line;
    for (;;) {
        uint8_t ch = consoleReadKey();
        if (ch == 0) {
            consoleReadKey();  // an extended key edits nothing
        } else if (ch == CONSOLE_KEY_ENTER) {
            consoleWrite("\r\n");
            return line;
        } else if (ch == CONSOLE_KEY_BACKSPACE) {
            if (!line.empty()) {
                line.pop_back();
                consoleWrite("\b \b");
            }
        } else if (ch >= 32 && line.size() < maxLength) {
            line.push_back(static_cast<char>(ch));
            consoleWrite(std::string_view(reinterpret_cast<const char*>(&ch), 1));
        }
    }
}

void consoleDelay(uint32_t ms) { clockDelay(ms); }
void consoleSound(uint16_t hz) { speakerSound(hz); }
void consoleNoSound() { speakerNoSound(); }
