// setup/text.cpp -- shared text operations.
#include "setup/text.h"

// Converts text for the layers above without touching the caller's copy. upperCase, spaces and
// controlsAsDots build new strings, while numberValue and isNumber share textNumber, one handing
// on its value and the other its verdict.
Str upperCase(std::string_view text) {
    Str s(text);
    for (std::size_t i = 0; i < s.size(); ++i)
        if (s[i] >= 'a' && s[i] <= 'z') s[i] = static_cast<char>(s[i] - 'a' + 'A');
    return s;
}

namespace {

// The number a text spells; false (value 0) when it spells none.
bool textNumber(std::string_view text, int16_t& result) {
    // Set before any parsing, so a failure halfway, as in "12x", still leaves 0.
    result = 0;
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    unsigned base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    }
    // Blanks, a lone sign or a bare "$" end here, having no digits.
    if (i >= text.size()) return false;
    uint32_t value = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        unsigned digit;
        if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
        else if (base == 16 && c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
        else return false;
        value = value * base + digit;  // wraps: only the low 16 bits count
    }
    // Unsigned negation wraps, so "-1" becomes 0xFFFFFFFF, whose low 16 bits read as -1; "$FFFF"
    // gives -1 too.
    if (negative) value = 0u - value;
    result = static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF));
    return true;
}

}  // namespace

int16_t numberValue(std::string_view text) {
    int16_t value = 0;
    // The verdict can be ignored, since value is 0 on failure.
    textNumber(text, value);
    return value;
}

bool isNumber(std::string_view text) {
    int16_t value = 0;
    return textNumber(text, value);
}

Str spaces(int n) {
    Str s;
    for (int i = 0; i < n && i < 255; ++i) s.append(' ');
    return s;
}

std::string controlsAsDots(std::string_view text) {
    std::string shown(text);
    for (char& c : shown)
        if (static_cast<uint8_t>(c) < 32 || c == 127) c = '.';
    return shown;
}
