// platform/codepage/transliterate.h -- the plain ASCII a reader would write for a
// Latin letter with marks, a ligature or a typographic sign (é -> e, Œ -> OE,
// “ -> ", … -> ...), for text that must be shown or typed where the character
// itself cannot be.
#pragma once

// The ASCII spelling of the code point, or nullptr when there is none (ASCII
// itself included: it needs none).
const char* transliterateToAscii(char32_t code);

// True for code points that carry no glyph of their own and may simply be
// dropped: soft hyphen, zero-width spaces and joiners, direction marks, BOM.
bool transliterateIsInvisible(char32_t code);

// True for the space characters other than U+0020 (no-break, en, em, thin ...).
bool transliterateIsSpace(char32_t code);
