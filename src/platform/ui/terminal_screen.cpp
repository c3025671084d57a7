// platform/ui/terminal_screen.cpp -- minimal redraws: a cell is written only when
// it differs from the copy of the terminal (rows unchanged since the last draw
// are passed over whole), the cursor is moved only when it is not already
// where the next cell goes (short gaps are bridged by re-writing the unchanged
// cells, which is shorter than a cursor move), and SGR is sent only when the
// attribute changes. The backend turns auto-wrap off, so writing the
// last column never scrolls; the cursor position is still taken as unknown
// afterwards, as terminals differ there.
#include "platform/ui/terminal_screen.h"

#include <charconv>
#include <cstring>
#include <vector>

#include "platform/codepage/cp437.h"
#include "platform/devices/video.h"

namespace {

constexpr uint32_t TERMINAL_CELL_UNKNOWN = 0x10000;  // no cell value
constexpr int TERMINAL_BRIDGE_GAP = 4;  // unchanged cells re-written rather than jumped

// PC colour number (blue = 1, red = 4) to ANSI colour number (red = 1, blue = 4).
constexpr uint8_t TERMINAL_ANSI_COLOUR[8] = {0, 4, 2, 6, 1, 5, 3, 7};

struct TerminalScreenState {
    int hostRows = 25;
    int rows = 0;                 // rows drawn last time
    std::vector<uint32_t> shown;  // (attr << 8 | char) per cell, as on the terminal
    // The cells as of the last draw, which left shown equal to them: a row that
    // still matches needs no look at its cells. Empty while shown is unknown.
    std::vector<uint8_t> drawn;
    bool cleared = false;       // the terminal has been cleared since the last init
    int attr = -1;              // attribute the terminal writes with, -1 unknown
    int column = -1, row = -1;  // terminal's cursor, -1 unknown
    int visible = -1, block = -1;
};

TerminalScreenState screen;

void terminalScreenAppendNumber(std::string& out, int n) {
    char digits[12];
    char* end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out.append(digits, end);
}

void terminalScreenMove(std::string& out, int column, int row) {
    if (screen.column == column && screen.row == row) return;
    out += "\x1b[";
    terminalScreenAppendNumber(out, row + 1);
    out += ';';
    terminalScreenAppendNumber(out, column + 1);
    out += 'H';
    screen.column = column;
    screen.row = row;
}

void terminalScreenPut(std::string& out, uint32_t cell, int column, int row, bool mono) {
    uint8_t attr = static_cast<uint8_t>(cell >> 8);
    if (screen.attr != attr) {
        out += terminalScreenSgr(attr, mono);
        screen.attr = attr;
    }
    cp437AppendUtf8(out, static_cast<uint8_t>(cell & 0xFF));
    screen.shown[row * VIDEO_COLUMNS + column] = cell;
    if (column + 1 >= VIDEO_COLUMNS) {
        screen.column = screen.row = -1;
    } else {
        screen.column = column + 1;
    }
}

}  // namespace

std::string terminalScreenSgr(uint8_t attr, bool mono) {
    int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    std::string sgr = "\x1b[0";
    if (mono) {
        if ((attr & 0x77) == 0x70) {
            sgr += ";7";
        } else if ((attr & 0x77) == 0) {
            sgr += ";30;40";  // the MDA shows nothing for these
        } else if ((attr & 0x07) == 1) {
            sgr += ";4";
        }
        if (fg & 8) sgr += ";1";
    } else {
        sgr += fg < 8 ? ";3" : ";9";
        sgr += static_cast<char>('0' + TERMINAL_ANSI_COLOUR[fg & 7]);
        sgr += ";4";
        sgr += static_cast<char>('0' + TERMINAL_ANSI_COLOUR[bg]);
    }
    if (attr & 0x80) sgr += ";5";
    return sgr + "m";
}

void terminalScreenInit(int hostRows) {
    screen = TerminalScreenState{};
    screen.hostRows = hostRows;
}

void terminalScreenInvalidate() {
    int hostRows = screen.hostRows;
    terminalScreenInit(hostRows);
}

void terminalScreenDraw(const uint8_t* cells, int rows, bool mono, const TerminalCursor& cursor,
                        std::string& out) {
    if (rows > screen.hostRows) rows = screen.hostRows;
    if (!screen.cleared || rows != screen.rows) {
        // A fresh terminal, or a mode with other rows: start from a blank page.
        out += "\x1b[0m\x1b[2J";
        screen.attr = -1;
        screen.column = screen.row = -1;
        screen.shown.assign(static_cast<size_t>(VIDEO_COLUMNS) * rows, TERMINAL_CELL_UNKNOWN);
        screen.rows = rows;
        screen.cleared = true;
        screen.drawn.clear();
    }
    constexpr size_t ROW_BYTES = 2 * VIDEO_COLUMNS;
    size_t before = out.size();
    for (int row = 0; row < rows; ++row) {
        if (!screen.drawn.empty() && std::memcmp(screen.drawn.data() + row * ROW_BYTES,
                                                 cells + row * ROW_BYTES, ROW_BYTES) == 0)
            continue;
        for (int column = 0; column < VIDEO_COLUMNS; ++column) {
            int at = row * VIDEO_COLUMNS + column;
            uint32_t cell = static_cast<uint32_t>(cells[2 * at + 1] << 8 | cells[2 * at]);
            if (screen.shown[at] == cell) continue;
            if (screen.row == row && screen.column >= 0 && screen.column < column &&
                column - screen.column <= TERMINAL_BRIDGE_GAP) {
                for (int c = screen.column; c < column; ++c) {
                    int gap = row * VIDEO_COLUMNS + c;
                    terminalScreenPut(out, screen.shown[gap], c, row, mono);
                }
            }
            terminalScreenMove(out, column, row);
            terminalScreenPut(out, cell, column, row, mono);
        }
    }
    screen.drawn.assign(cells, cells + rows * ROW_BYTES);
    bool changed = out.size() != before;
    int visible = cursor.visible && cursor.row < rows ? 1 : 0;
    if (changed || screen.column != cursor.column || screen.row != cursor.row)
        if (cursor.row >= 0 && cursor.row < rows && cursor.column >= 0 &&
            cursor.column < VIDEO_COLUMNS)
            terminalScreenMove(out, cursor.column, cursor.row);
    if (screen.block != (cursor.block ? 1 : 0)) {
        out += cursor.block ? "\x1b[2 q" : "\x1b[4 q";
        screen.block = cursor.block ? 1 : 0;
    }
    if (screen.visible != visible) {
        out += visible ? "\x1b[?25h" : "\x1b[?25l";
        screen.visible = visible;
    }
}

int terminalScreenFit(const uint8_t* cells, int rows, int hostRows, TerminalCursor& cursor,
                      int& top, std::vector<uint8_t>& frame) {
    if (rows <= hostRows || hostRows < 2) {
        top = 0;
        return rows;
    }
    int band = hostRows - 1;
    bool onLastRow = cursor.row == rows - 1;
    if (!onLastRow) {
        if (cursor.row < top) top = cursor.row;
        if (cursor.row >= top + band) top = cursor.row - band + 1;
    }
    if (top < 0) top = 0;
    if (top > rows - 1 - band) top = rows - 1 - band;
    constexpr size_t ROW_BYTES = 2 * VIDEO_COLUMNS;
    frame.assign(cells + top * ROW_BYTES, cells + (top + band) * ROW_BYTES);
    frame.insert(frame.end(), cells + (rows - 1) * ROW_BYTES, cells + rows * ROW_BYTES);
    cursor.row = onLastRow ? band : cursor.row - top;
    return hostRows;
}

void terminalScreenDrawVideo(int hostRows, int& top, std::vector<uint8_t>& frame,
                             std::string& out) {
    TerminalCursor cursor;
    cursor.column = videoCursorColumn();
    cursor.row = videoCursorRow();
    cursor.visible = videoCursorVisible();
    // A cursor starting in the upper half of the character cell looks like a block.
    cursor.block = (videoCursorStart() & 0x1F) < videoCharHeight() / 2;
    const uint8_t* cells = videoText();
    int drawRows = terminalScreenFit(cells, videoRows(), hostRows, cursor, top, frame);
    if (drawRows != videoRows()) cells = frame.data();
    terminalScreenDraw(cells, drawRows, videoCard() == VideoCard::mda, cursor, out);
}
