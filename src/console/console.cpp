// console/console.cpp -- the local console on the virtual text memory: window,
// cursor, attribute, wrap and scroll, text modes through the video BIOS, keys
// from the keyboard buffer, delays and the speaker. Writes go straight into
// the text memory; the cursor and the change count are handed to the video
// state when it asks for them.
#include "console/console.h"

#include <cstring>

#include "platform/board/clock.h"
#include "platform/board/cpu.h"
#include "platform/devices/keyboard.h"
#include "platform/board/machine.h"
#include "platform/devices/speaker.h"
#include "platform/devices/video.h"

namespace {

constexpr uint16_t CONSOLE_BELL_HZ = 800;
constexpr uint32_t CONSOLE_BELL_MS = 50;
constexpr uint8_t CONSOLE_KEY_ENTER = 13;
constexpr uint8_t CONSOLE_KEY_BACKSPACE = 8;

// What the console has not handed over to the video state yet.
constexpr uint8_t CONSOLE_CHANGED = 1;  // the text memory or the cursor changed
constexpr uint8_t CONSOLE_MOVED = 2;    // the cursor is to be (re)placed at x, y

struct ConsoleState {
    // Window in 0-based screen coordinates, inclusive.
    int left = 0, top = 0, right = VIDEO_COLUMNS - 1, bottom = 24;
    int x = 0, y = 0;  // cursor, 0-based screen coordinates
    uint8_t attr = 7;
    uint8_t pendingScan = 0;  // second half of an extended key
    bool scanPending = false;
    uint8_t unpublished = 0;  // CONSOLE_CHANGED | CONSOLE_MOVED
    uint8_t* text = videoText();
    uint8_t* row = text;  // the cursor row's first cell; set with y (consoleSetRow)
};

ConsoleState con;

bool consoleIsControl(uint8_t ch) { return ch <= 13 && (CONSOLE_CONTROLS >> ch & 1); }

// The cells or the cursor changed. The cursor and the change count reach the
// video state when it asks for them (consoleFetch), not on every write: a file
// shown a character at a time would otherwise pay for them per character. The
// idle rule still sees every write.
void consoleNoteChange() {
    con.unpublished = CONSOLE_CHANGED | CONSOLE_MOVED;
    machineNoteActivity();
}

bool consoleFetch(int& column, int& row) {
    if (!con.unpublished) return false;
    if (con.unpublished & CONSOLE_MOVED) {
        column = con.x;
        row = con.y;
    }
    con.unpublished = 0;
    return true;
}

uint8_t* consoleCell(int x, int y) { return con.text + 2 * (y * VIDEO_COLUMNS + x); }

void consoleSetRow(int y) {
    con.y = y;
    con.row = consoleCell(0, y);
}

void consoleFillRow(int y, int from, int to) {
    uint8_t* p = consoleCell(from, y);
    for (int x = from; x <= to; ++x) {
        *p++ = ' ';
        *p++ = con.attr;
    }
}

void consoleScrollUp() {
    size_t bytes = static_cast<size_t>(con.right - con.left + 1) * 2;
    for (int y = con.top; y < con.bottom; ++y)
        std::memmove(consoleCell(con.left, y), consoleCell(con.left, y + 1), bytes);
    consoleFillRow(con.bottom, con.left, con.right);
}

void consoleLineFeed() {
    if (con.y < con.bottom) consoleSetRow(con.y + 1);
    else consoleScrollUp();
}

void consoleBell() {
    consoleNoteChange();
    speakerSound(CONSOLE_BELL_HZ);
    machineDelay(CONSOLE_BELL_MS);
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
    videoSetFetch(consoleFetch);  // takes over what an earlier console left
    con = ConsoleState{};
    con.bottom = videoRows() - 1;
    videoSetCursor(0, 0);
}

void consoleWindow(int left, int top, int right, int bottom) {
    if (left < 1 || top < 1 || right > VIDEO_COLUMNS || bottom > videoRows() || left > right ||
        top > bottom)
        return;
    con.left = left - 1;
    con.top = top - 1;
    con.right = right - 1;
    con.bottom = bottom - 1;
    con.x = con.left;
    consoleSetRow(con.top);
    consoleNoteChange();
}

int consoleWindowLeft() { return con.left + 1; }
int consoleWindowTop() { return con.top + 1; }
int consoleWindowRight() { return con.right + 1; }
int consoleWindowBottom() { return con.bottom + 1; }

namespace {

// Any text: control codes, and runs of glyphs. Kept out of line so that the
// one-glyph case of consoleWrite needs no stack frame.
[[gnu::noinline]] void consoleWriteText(std::string_view text) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text.data());
    const uint8_t* end = p + text.size();
    while (p < end) {
        uint8_t ch = *p++;
        if (consoleIsControl(ch)) {
            switch (ch) {
            case 7: consoleBell(); break;
            case 8:
                if (con.x > con.left) --con.x;
                break;
            case 10: consoleLineFeed(); break;
            default: con.x = con.left; break;
            }
            continue;
        }
        // A run of glyphs up to the window's right edge goes in one pass; the
        // state is read into locals, as stores to the cells may alias it.
        const uint8_t attr = con.attr;
        const int right = con.right;
        int x = con.x;
        uint8_t* cell = consoleCell(x, con.y);
        for (;;) {
            cell[0] = ch;
            cell[1] = attr;
            cell += 2;
            if (x++ == right || p == end || consoleIsControl(*p)) break;
            ch = *p++;
        }
        if (x > right) {  // wrote the last column: the cursor wraps to the next row
            con.x = con.left;
            consoleLineFeed();
        } else {
            con.x = x;
        }
    }
    consoleNoteChange();
}

}  // namespace

void consoleWriteGlyph(uint8_t ch) {
    int x = con.x;
    uint8_t* cell = con.row + 2 * x;
    cell[0] = ch;
    cell[1] = con.attr;
    if (x == con.right) {  // wrote the last column: the cursor wraps to the next row
        con.x = con.left;
        consoleLineFeed();
    } else {
        con.x = x + 1;
    }
    consoleNoteChange();
}

void consoleWrite(std::string_view text) {
    if (text.size() == 1 && !consoleIsControl(static_cast<uint8_t>(text[0])))
        consoleWriteGlyph(static_cast<uint8_t>(text[0]));
    else consoleWriteText(text);
}

void consoleWriteLine(std::string_view text) {
    consoleWrite(text);
    consoleWrite("\r\n");
}

void consoleClearWindow() {
    for (int y = con.top; y <= con.bottom; ++y) consoleFillRow(y, con.left, con.right);
    con.x = con.left;
    consoleSetRow(con.top);
    consoleNoteChange();
}

void consoleClearEol() {
    consoleFillRow(con.y, con.x, con.right);
    con.unpublished |= CONSOLE_CHANGED;
    machineNoteActivity();
}

void consoleGotoXY(int column, int row) {
    int x = con.left + column - 1;
    int y = con.top + row - 1;
    if (column < 1 || row < 1 || x > con.right || y > con.bottom) return;
    con.x = x;
    consoleSetRow(y);
    consoleNoteChange();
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

bool consoleHasKeyboard() { return keyboardAttached(); }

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

void consoleDelay(uint32_t ms) { machineDelay(ms); }
void consoleSound(uint16_t hz) { speakerSound(hz); }
void consoleNoSound() { speakerNoSound(); }
