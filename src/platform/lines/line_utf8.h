// platform/lines/line_utf8.h -- code page 437 to UTF-8 for callers whose terminal
// has no CP437, and UTF-8 typed by them back to CP437.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct LineUtf8 {
    uint32_t code = 0;    // code point being assembled
    uint8_t pending = 0;  // continuation bytes still expected
};

// Appends the UTF-8 form of a CP437 byte (control codes 00h-1Fh and 7Fh pass as they are).
void utf8Encode(uint8_t cp437, std::string& out);
// Decodes one byte from the caller, appending the CP437 byte of each completed
// character to out (a character CP437 lacks, or a malformed sequence, gives '?').
void utf8Decode(LineUtf8& u, uint8_t byte, std::vector<uint8_t>& out);