// platform/codepage/cp437.h -- code page 437 as the PC's screen draws it, and back: the
// glyph of every byte (0x00 blank, 0x01-0x1F and 0x7F as their symbols) in
// Unicode, and the byte a typed Unicode character stands for.
#pragma once

#include <cstdint>
#include <string>

// The Unicode code point of the glyph the screen shows for the byte.
char32_t cp437Glyph(uint8_t byte);

// Appends the glyph of the byte as UTF-8.
void cp437AppendUtf8(std::string& out, uint8_t byte);

// The byte whose glyph is the code point: ASCII 0x20-0x7E as itself, the glyphs
// of 0x80-0xFF as their byte; -1 for anything else (controls included).
int cp437FromUnicode(char32_t code);

// Appends a code point as UTF-8 (1-4 bytes).
void cp437AppendCodePoint(std::string& out, char32_t code);
