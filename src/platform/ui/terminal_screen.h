// platform/ui/terminal_screen.h -- the renderer of the terminal backend: keeps a
// copy of what the host terminal shows and turns a text memory (80 columns of
// character + attribute per row) into the escape sequences that bring the
// terminal up to date, touching only the cells that changed. Every byte of the
// text memory is drawn as its code page 437 glyph, never sent as it is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TerminalCursor {
    int column = 0, row = 0;  // 0-based
    bool visible = true;
    bool block = false;  // a full-height cursor; otherwise the underline
};

// Forgets what the terminal shows: the next draw clears it and draws every cell.
// hostRows: the rows the host terminal has (rows beyond it are not drawn).
void terminalScreenInit(int hostRows);
void terminalScreenInvalidate();

// Appends to out what makes the terminal show the rows of cells (2 bytes per
// cell, 80 cells per row) and the cursor. mono: MDA attributes (underline,
// intense, reverse) instead of colours. Appends nothing when nothing changed.
void terminalScreenDraw(const uint8_t* cells, int rows, bool mono, const TerminalCursor& cursor,
                        std::string& out);

// Fits a mode taller than the terminal (43 or 50 rows on a 25-row terminal):
// the terminal's last row shows the mode's last row (the status line), the rows
// above it a band of the screen that follows the cursor. top is the band's first
// row, kept between calls; the cursor is moved into the band's coordinates.
// Returns rows when they fit (frame left untouched), else hostRows with frame
// holding the cells to draw.
int terminalScreenFit(const uint8_t* cells, int rows, int hostRows, TerminalCursor& cursor,
                      int& top, std::vector<uint8_t>& frame);

// Appends what brings the terminal up to date with the adapter's text memory and
// cursor (terminalScreenFit, then terminalScreenDraw). top and frame are the
// caller's, kept between calls.
void terminalScreenDrawVideo(int hostRows, int& top, std::vector<uint8_t>& frame, std::string& out);

// The SGR sequence of a PC text attribute: colours 0-15 on 0-7, bit 7 blink.
std::string terminalScreenSgr(uint8_t attr, bool mono);
