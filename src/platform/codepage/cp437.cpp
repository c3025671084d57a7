// platform/codepage/cp437.cpp -- the screen mapping of code page 437. The control range
// shows the symbols the PC's character generator holds for it, not controls,
// because the text memory has no controls: every byte is a glyph.
#include "platform/codepage/cp437.h"

#include <array>

namespace {

// Bytes 0x00-0x1F, then 0x7F, then 0x80-0xFF; 0x20-0x7E are ASCII.
constexpr std::array<char16_t, 32> CP437_LOW = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};
constexpr char16_t CP437_7F = 0x2302;
// Indexed by byte minus 0x80, so the order of the entries is the mapping itself. cp437FromUnicode
// searches the same table backwards, so a changed entry alters both what is drawn and what typed
// input is accepted.
constexpr std::array<char16_t, 128> CP437_HIGH = {
    // 0x80
    0x00C7,
    0x00FC,
    0x00E9,
    0x00E2,
    0x00E4,
    0x00E0,
    0x00E5,
    0x00E7,
    0x00EA,
    0x00EB,
    0x00E8,
    0x00EF,
    0x00EE,
    0x00EC,
    0x00C4,
    0x00C5,
    // 0x90
    0x00C9,
    0x00E6,
    0x00C6,
    0x00F4,
    0x00F6,
    0x00F2,
    0x00FB,
    0x00F9,
    0x00FF,
    0x00D6,
    0x00DC,
    0x00A2,
    0x00A3,
    0x00A5,
    0x20A7,
    0x0192,
    // 0xA0
    0x00E1,
    0x00ED,
    0x00F3,
    0x00FA,
    0x00F1,
    0x00D1,
    0x00AA,
    0x00BA,
    0x00BF,
    0x2310,
    0x00AC,
    0x00BD,
    0x00BC,
    0x00A1,
    0x00AB,
    0x00BB,
    // 0xB0
    0x2591,
    0x2592,
    0x2593,
    0x2502,
    0x2524,
    0x2561,
    0x2562,
    0x2556,
    0x2555,
    0x2563,
    0x2551,
    0x2557,
    0x255D,
    0x255C,
    0x255B,
    0x2510,
    // 0xC0
    0x2514,
    0x2534,
    0x252C,
    0x251C,
    0x2500,
    0x253C,
    0x255E,
    0x255F,
    0x255A,
    0x2554,
    0x2569,
    0x2566,
    0x2560,
    0x2550,
    0x256C,
    0x2567,
    // 0xD0
    0x2568,
    0x2564,
    0x2565,
    0x2559,
    0x2558,
    0x2552,
    0x2553,
    0x256B,
    0x256A,
    0x2518,
    0x250C,
    0x2588,
    0x2584,
    0x258C,
    0x2590,
    0x2580,
    // 0xE0
    0x03B1,
    0x00DF,
    0x0393,
    0x03C0,
    0x03A3,
    0x03C3,
    0x00B5,
    0x03C4,
    0x03A6,
    0x0398,
    0x03A9,
    0x03B4,
    0x221E,
    0x03C6,
    0x03B5,
    0x2229,
    // 0xF0
    0x2261,
    0x00B1,
    0x2265,
    0x2264,
    0x2320,
    0x2321,
    0x00F7,
    0x2248,
    0x00B0,
    0x2219,
    0x00B7,
    0x221A,
    0x207F,
    0x00B2,
    0x25A0,
    0x00A0,
};

// The four cases cover all 256 byte values, which keeps each table index in range. It is constexpr
// because the UTF-8 table below is worked out from it during compilation.
constexpr char32_t cp437GlyphOf(uint8_t byte) {
    if (byte < 0x20) return CP437_LOW[byte];
    if (byte < 0x7F) return byte;
    if (byte == 0x7F) return CP437_7F;
    return CP437_HIGH[byte - 0x80];
}

// The UTF-8 form of every glyph, so that drawing a cell is one append. Every
// glyph lies below U+10000: three bytes at most.
struct Cp437Utf8 {
    // Not null-terminated: a three-byte form fills the array, so the bytes mean nothing without
    // length.
    char bytes[3];
    uint8_t length;
};

constexpr std::array<Cp437Utf8, 256> cp437Utf8Table() {
    std::array<Cp437Utf8, 256> table{};
    // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop.
    for (int b = 0; b < 256; ++b) {
        char32_t code = cp437GlyphOf(static_cast<uint8_t>(b));
        Cp437Utf8& e = table[b];
        if (code < 0x80) {
            e.bytes[0] = static_cast<char>(code);
            e.length = 1;
        } else if (code < 0x800) {
            // Byte 0x82 is U+00E9: 0xC0 | 3 gives C3, 0x80 | 0x29 gives A9.
            e.bytes[0] = static_cast<char>(0xC0 | (code >> 6));
            e.bytes[1] = static_cast<char>(0x80 | (code & 0x3F));
            e.length = 2;
        } else {
            // Byte 0xDB is U+2588, stored as E2 96 88.
            e.bytes[0] = static_cast<char>(0xE0 | (code >> 12));
            e.bytes[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            e.bytes[2] = static_cast<char>(0x80 | (code & 0x3F));
            e.length = 3;
        }
    }
    return table;
}

constexpr std::array<Cp437Utf8, 256> CP437_UTF8 = cp437Utf8Table();

}  // namespace

char32_t cp437Glyph(uint8_t byte) { return cp437GlyphOf(byte); }

// Encodes by arithmetic rather than from the table, since the code point need not be a glyph of
// this code page.
void cp437AppendCodePoint(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        // Only code points from U+10000 up come here; U+1F600 becomes F0 9F 98 80.
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Byte 0x00 appends a space, not a NUL, because its glyph is U+0020.
void cp437AppendUtf8(std::string& out, uint8_t byte) {
    const Cp437Utf8& e = CP437_UTF8[byte];
    out.append(e.bytes, e.length);
}

// Not a full inverse of cp437Glyph: byte 0x01 shows U+263A, yet U+263A gives -1, as does U+2302
// for 0x7F. Byte 0x00 comes back as 0x20.
int cp437FromUnicode(char32_t code) {
    if (code >= 0x20 && code < 0x7F) return static_cast<int>(code);
    // Nothing in the upper table is lost here: its lowest code point is U+00A0, the glyph of byte
    // 0xFF.
    if (code < 0xA0) return -1;  // controls, DEL and the C1 range
    // U+00E9 is found at index 2 and returns 0x82.
    for (int i = 0; i < 128; ++i)
        if (CP437_HIGH[i] == code) return 0x80 + i;
    return -1;
}
