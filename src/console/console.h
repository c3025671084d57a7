// console/console.h -- the local console the whole door draws and reads through:
// an 80-column window with cursor and attribute on the virtual text memory, the
// keyboard, text modes, delays and the speaker. Columns and rows count from 1.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

constexpr uint16_t CONSOLE_MODE_CO80 = 3;         // 80x25 colour
constexpr uint16_t CONSOLE_MODE_FONT8X8 = 0x100;  // added to CO80: 43 (EGA) or 50 (VGA) rows

// Whole screen as window, attribute 7, cursor at the window's top left.
void consoleInit();

// Window: left column, top row, right column, bottom row of the screen.
// Cursor positions below are relative to it. A window outside the screen is ignored;
// a window that is set puts the cursor at its top left.
void consoleWindow(int left, int top, int right, int bottom);
int consoleWindowLeft();
int consoleWindowTop();
int consoleWindowRight();
int consoleWindowBottom();

// Writes at the cursor in the current attribute. 7 sounds the bell, 8 moves one
// column back (not past the window's left edge), 10 moves down a row, 13 to the
// window's first column; every other byte shows as its glyph, 27 included.
// Writing the last column wraps to the next row at once; moving down from the last
// row scrolls the window up, the new row in the current attribute. The bell is
// an 800 Hz tone of 50 ms on the speaker (a delay: the machine keeps running).
void consoleWrite(std::string_view text);
void consoleWriteLine(std::string_view text);  // the text, then 13 10

// The bytes consoleWrite acts on (bit n for byte n); every other byte is a glyph.
constexpr uint32_t CONSOLE_CONTROLS = 1u << 7 | 1u << 8 | 1u << 10 | 1u << 13;
// A byte that CONSOLE_CONTROLS does not hold: the same as consoleWrite of it,
// by the shortest way (text shown a character at a time).
void consoleWriteGlyph(uint8_t ch);

void consoleClearWindow();  // spaces in the current attribute, cursor to top left
void consoleClearEol();     // from the cursor to the window's right edge

// A position outside the window leaves the cursor where it is.
void consoleGotoXY(int column, int row);
int consoleWhereX();
int consoleWhereY();

void consoleTextColour(uint8_t colour);      // 0-15, plus 128 for blink
void consoleTextBackground(uint8_t colour);  // 0-7
uint8_t consoleTextAttr();
void consoleSetTextAttr(uint8_t attr);

// Text modes: the mode in force; a switch clears the screen, resets the window
// to the whole screen and the attribute to 7.
uint16_t consoleTextMode();
void consoleSetTextMode(uint16_t mode);
int consoleRows();  // rows of the mode in force

// Keyboard: never waits / waits. An extended key reads as 0, then its scan code.
bool consoleKeyPressed();
uint8_t consoleReadKey();
// False when no one can ever type at the local console (it was chosen headless).
bool consoleHasKeyboard();
// A line with echo and ordinary editing (backspace), ended by Enter; at most maxLength.
std::string consoleReadLine(std::size_t maxLength = 255);

void consoleDelay(uint32_t ms);
void consoleSound(uint16_t hz);
void consoleNoSound();
