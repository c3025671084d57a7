// The screen mapping of code page 437, pinned whole, and its way back for typed characters.
#include <gtest/gtest.h>

#include <string>

#include "platform/codepage/cp437.h"

namespace {

// The 256 glyphs, 32 per line, as the PC's screen shows them (0x00 and 0xFF blank).
const char* const CP437_SCREEN =
    " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
    " !\"#$%&'()*+,-./0123456789:;<=>?"
    "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"
    "`abcdefghijklmnopqrstuvwxyz{|}~⌂"
    "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒ"
    "áíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
    "└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    "αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";

TEST(TerminalGlyphs, EveryByteDrawsItsScreenGlyph) {
    std::string all;
    for (int b = 0; b < 256; ++b) cp437AppendUtf8(all, static_cast<uint8_t>(b));
    EXPECT_EQ(all, CP437_SCREEN);
    EXPECT_EQ(cp437Glyph(0x1B), U'\u2190');  // a caller's ESC is an arrow, never a control
}

TEST(TerminalGlyphs, TypedCharactersMapBackToTheirByte) {
    for (int b = 0x20; b < 0x100; ++b) {
        if (b == 0x7F) continue;
        EXPECT_EQ(cp437FromUnicode(cp437Glyph(static_cast<uint8_t>(b))), b) << "byte " << b;
    }
    // Controls and characters code page 437 lacks have no byte.
    for (char32_t code : {U'\0', U'\x1b', U'\x7f', U'\x85', U'\u20AC', U'\u263A', U'\U0001F600'})
        EXPECT_EQ(cp437FromUnicode(code), -1) << static_cast<uint32_t>(code);
}

}  // namespace
