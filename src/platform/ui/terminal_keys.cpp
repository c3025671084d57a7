// platform/ui/terminal_keys.cpp -- the key decoder of the terminal backend. Escape
// sequences are looked up in one table; ALT-letter comes from terminals that
// send ESC before the letter (the "meta sends escape" behaviour), which is
// why a lone ESC must wait a little before it can be told from the start of a
// sequence.
#include "platform/ui/terminal_keys.h"

#include <string>
#include <string_view>

#include "platform/board/clock.h"
#include "platform/codepage/cp437.h"
#include "platform/devices/keyboard.h"

namespace {

constexpr uint8_t KEY_ESC = 27;
constexpr uint8_t SCAN_ESC = 0x01;
constexpr uint8_t SCAN_BACKSPACE = 0x0E;
constexpr uint8_t SCAN_ENTER = 0x1C;
// An escape sequence still unfinished at this length is garbage, dropped. Plain
// text has no such limit: a pasted line of any length is kept.
constexpr size_t TERMINAL_KEYS_MAX_SEQUENCE = 32;

// An escape sequence after ESC: its introducer ("[" CSI, "O" SS3, "[[" the
// Linux console's function keys), the first numeric parameter for sequences
// ending in '~' (0 otherwise: a "1;5" modifier form is accepted and ignored),
// the final byte and the PC scan code of the key.
struct TerminalKeySequence {
    std::string_view intro;
    int param;
    char final;
    uint8_t scan;
};

const TerminalKeySequence TERMINAL_KEY_SEQUENCES[] = {
    {"[", 0, 'A', 0x48},  {"[", 0, 'B', 0x50},  {"[", 0, 'C', 0x4D},  {"[", 0, 'D', 0x4B},
    {"[", 0, 'H', 0x47},  {"[", 0, 'F', 0x4F},  {"[", 0, 'P', 0x3B},  {"[", 0, 'Q', 0x3C},
    {"[", 0, 'R', 0x3D},  {"[", 0, 'S', 0x3E},  {"O", 0, 'A', 0x48},  {"O", 0, 'B', 0x50},
    {"O", 0, 'C', 0x4D},  {"O", 0, 'D', 0x4B},  {"O", 0, 'H', 0x47},  {"O", 0, 'F', 0x4F},
    {"O", 0, 'P', 0x3B},  {"O", 0, 'Q', 0x3C},  {"O", 0, 'R', 0x3D},  {"O", 0, 'S', 0x3E},
    {"[", 1, '~', 0x47},  {"[", 2, '~', 0x52},  {"[", 3, '~', 0x53},  {"[", 4, '~', 0x4F},
    {"[", 5, '~', 0x49},  {"[", 6, '~', 0x51},  {"[", 7, '~', 0x47},  {"[", 8, '~', 0x4F},
    {"[", 11, '~', 0x3B}, {"[", 12, '~', 0x3C}, {"[", 13, '~', 0x3D}, {"[", 14, '~', 0x3E},
    {"[", 15, '~', 0x3F}, {"[", 17, '~', 0x40}, {"[", 18, '~', 0x41}, {"[", 19, '~', 0x42},
    {"[", 20, '~', 0x43}, {"[", 21, '~', 0x44}, {"[", 23, '~', 0x85}, {"[", 24, '~', 0x86},
    {"[", 0, 'Z', 0x0F},  // shift-Tab
    {"[[", 0, 'A', 0x3B}, {"[[", 0, 'B', 0x3C}, {"[[", 0, 'C', 0x3D}, {"[[", 0, 'D', 0x3E},
    {"[[", 0, 'E', 0x3F},
};

// The PC keyboard's rows: the scan code of a row's first key, its keys unshifted
// and shifted.
struct TerminalKeyRow {
    uint8_t firstScan;
    std::string_view plain, shifted;
};

const TerminalKeyRow TERMINAL_KEY_ROWS[] = {
    {0x02, "1234567890-=", "!@#$%^&*()_+"},
    {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
    {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
};

struct TerminalKeysState {
    std::string pending;  // bytes of an unfinished sequence
    uint32_t escWaitMs = TERMINAL_KEYS_ESC_WAIT_MS;
    bool waiting = false;
    uint64_t waitStart = 0;
    bool lastWasCr = false;  // LF right after CR is one Enter, not two
};

TerminalKeysState keys;

enum class Parse { done, incomplete };

void terminalKeysPushPlain(uint8_t ch) {
    bool wasCr = keys.lastWasCr;
    keys.lastWasCr = ch == '\r';
    if (ch == '\n' && wasCr) return;
    if (ch == '\r' || ch == '\n') {
        keyboardPush(13, SCAN_ENTER);
    } else if (ch == 0x7F || ch == 8) {
        keyboardPush(8, SCAN_BACKSPACE);
    } else {
        keyboardPush(ch, terminalKeysScanCode(ch));
    }
}

void terminalKeysPushExtended(uint8_t scan) {
    keys.lastWasCr = false;
    keyboardPush(0, scan);
}

uint8_t terminalKeysLookup(std::string_view intro, int param, char final) {
    if (final != '~' && param == 1) param = 0;
    for (const TerminalKeySequence& seq : TERMINAL_KEY_SEQUENCES)
        if (seq.intro == intro && seq.param == param && seq.final == final) return seq.scan;
    return 0;
}

// ESC at the front: a sequence, ALT-letter, or ESC followed by a plain key.
// consumed is set to the bytes the key took.
Parse terminalKeysParseEscape(const std::string& p, size_t& consumed) {
    if (p.size() < 2) return Parse::incomplete;
    uint8_t second = static_cast<uint8_t>(p[1]);
    if (second == '[' || second == 'O') {
        size_t i = 2;
        std::string_view intro = second == 'O' ? "O" : "[";
        if (second == '[' && i < p.size() && p[i] == '[') {
            intro = "[[";
            ++i;
        }
        int param = 0;
        bool firstParam = true;
        for (;; ++i) {
            if (i >= p.size()) return Parse::incomplete;
            uint8_t b = static_cast<uint8_t>(p[i]);
            if (b >= '0' && b <= '9') {
                if (firstParam && param < 1000) param = param * 10 + (b - '0');
            } else if (b >= 0x3A && b <= 0x3F) {
                firstParam = false;  // ';' and private markers: modifiers are ignored
            } else if (b >= 0x40 && b <= 0x7E) {
                consumed = i + 1;
                uint8_t scan = terminalKeysLookup(intro, param, static_cast<char>(b));
                if (scan) terminalKeysPushExtended(scan);
                return Parse::done;
            } else {
                consumed = i;  // not a sequence after all: drop what came before
                return Parse::done;
            }
        }
    }
    uint8_t scan = (second < 0x80) ? terminalKeysScanCode(second) : 0;
    bool letter = (second | 0x20) >= 'a' && (second | 0x20) <= 'z';
    if (letter) {
        terminalKeysPushExtended(scan);
        consumed = 2;
        return Parse::done;
    }
    // ESC and something that is no key combination: the ESC key, then that byte
    // is decoded on its own.
    keys.lastWasCr = false;
    keyboardPush(KEY_ESC, SCAN_ESC);
    consumed = 1;
    return Parse::done;
}

// A UTF-8 character at the front, into its code page 437 byte (dropped when
// there is none, or when the bytes are not UTF-8).
Parse terminalKeysParseUtf8(const std::string& p, size_t& consumed) {
    uint8_t lead = static_cast<uint8_t>(p[0]);
    size_t length = lead >= 0xF0 && lead < 0xF8 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || lead >= 0xF8) {
        consumed = 1;
        return Parse::done;
    }
    char32_t code = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if (i >= p.size()) return Parse::incomplete;
        uint8_t b = static_cast<uint8_t>(p[i]);
        if ((b & 0xC0) != 0x80) {
            consumed = i;
            return Parse::done;
        }
        code = (code << 6) | (b & 0x3F);
    }
    consumed = length;
    int byte = cp437FromUnicode(code);
    if (byte >= 0) terminalKeysPushPlain(static_cast<uint8_t>(byte));
    return Parse::done;
}

// Decodes kept bytes while the keyboard buffer has room: every step pushes at
// most one key, and what does not fit yet stays kept for a later call.
void terminalKeysProcess(bool flushExpired) {
    while (!keys.pending.empty() && keyboardRoom() > 0) {
        uint8_t first = static_cast<uint8_t>(keys.pending[0]);
        size_t consumed = 1;
        Parse result = Parse::done;
        if (first == KEY_ESC) {
            result = terminalKeysParseEscape(keys.pending, consumed);
        } else if (first >= 0x80) {
            result = terminalKeysParseUtf8(keys.pending, consumed);
        } else {
            terminalKeysPushPlain(first);
        }
        if (result == Parse::incomplete && keys.pending.size() > TERMINAL_KEYS_MAX_SEQUENCE) {
            // An unfinished parse has read every kept byte: all of them are the
            // overlong sequence.
            keys.pending.clear();
            break;
        }
        if (result == Parse::incomplete) {
            uint64_t now = clockMs();
            if (!keys.waiting) {
                keys.waiting = true;
                keys.waitStart = now;
            }
            if (!flushExpired || now - keys.waitStart < keys.escWaitMs) return;
            // Waited long enough: ESC is the key, a cut UTF-8 lead is dropped,
            // and whatever followed is decoded on its own.
            if (first == KEY_ESC) {
                keys.lastWasCr = false;
                keyboardPush(KEY_ESC, SCAN_ESC);
            }
            consumed = 1;
        }
        keys.waiting = false;
        keys.pending.erase(0, consumed);
    }
    keys.waiting = false;
}

}  // namespace

void terminalKeysInit(uint32_t escWaitMs) {
    keys = TerminalKeysState{};
    keys.escWaitMs = escWaitMs;
}

void terminalKeysFeed(const uint8_t* bytes, size_t count) {
    keys.pending.append(reinterpret_cast<const char*>(bytes), count);
    terminalKeysProcess(false);
}

void terminalKeysTick() { terminalKeysProcess(true); }

bool terminalKeysPending() { return !keys.pending.empty(); }

size_t terminalKeysRoom() {
    size_t room = static_cast<size_t>(keyboardRoom()) + TERMINAL_KEYS_MAX_SEQUENCE;
    return room > keys.pending.size() ? room - keys.pending.size() : 0;
}

uint8_t terminalKeysScanCode(uint8_t ch) {
    switch (ch) {
    case 27: return SCAN_ESC;
    case 8: return SCAN_BACKSPACE;
    case 9: return 0x0F;
    case 13: return SCAN_ENTER;
    case ' ': return 0x39;
    default: break;
    }
    if (ch >= 1 && ch <= 26) ch = static_cast<uint8_t>('a' + ch - 1);  // control letters
    for (const TerminalKeyRow& row : TERMINAL_KEY_ROWS) {
        size_t at = row.plain.find(static_cast<char>(ch));
        if (at == std::string_view::npos) at = row.shifted.find(static_cast<char>(ch));
        if (at != std::string_view::npos) return static_cast<uint8_t>(row.firstScan + at);
    }
    return 0;
}
