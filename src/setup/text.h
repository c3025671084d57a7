// setup/text.h -- the small text operations every layer shares: upper-casing,
// whole-word number conversion, runs of spaces and control characters made harmless.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "setup/counted_string.h"

// A copy with each letter a-z raised to A-Z; every other byte (accented
// letters included) unchanged.
Str upperCase(std::string_view text);

// The whole number a text spells: leading blanks, an optional sign, then
// decimal digits, or "$" and hexadecimal digits. Anything else (trailing
// blanks, an empty text, a stray character) gives 0. Only the low 16 bits count.
int16_t numberValue(std::string_view text);
// True when numberValue reads a number in the text (its 0 is then a real 0).
bool isNumber(std::string_view text);

// n spaces; the empty text when n is below 1 (at most 255).
Str spaces(int n);

// A copy with each control character (0-31 and 127) as "."; a name from outside
// (a drop file, a logon, the roster) shown or stored this way can never move a
// caller's cursor, set a window title or reach a clipboard.
std::string controlsAsDots(std::string_view text);
