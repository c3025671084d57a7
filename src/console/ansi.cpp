// console/ansi.cpp -- the local ANSI interpreter. Plain text goes to the console
// in runs; ESC starts collecting a sequence that a final character ends (only
// Ctrl-N ends a music sequence "[M..."), and the collected text is carried out
// as the BBS terminals of the time did, quirks included: counts and positions
// are read from fixed character positions, and bold brightens only a colour
// chosen after it in the same sequence.
#include "console/ansi.h"

#include "console/console.h"
#include "console/music.h"

AnsiState ansiState;

const uint8_t ansiColourMap[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

namespace {

constexpr char ESC = 27;
constexpr char TAB = 9;
constexpr char FORM_FEED = 12;
constexpr char CR = 13;
constexpr char CTRL_N = 14;
constexpr uint8_t BLINK = 128;
constexpr int SCREEN_COLUMNS = 80;
constexpr int SCREEN_ROWS = 25;
constexpr int TAB_WIDTH = 8;

// Characters that end a collected sequence (outside music).
bool isFinal(char c) {
    switch (c) {
    case 'A':
    case 'B':
    case 'C':
    case 'D':
    case 'H':
    case 'J':
    case 'K':
    case 'f':
    case 'k':
    case 'm':
    case 's':
    case 'u':
    case CTRL_N: return true;
    default: return false;
    }
}

// Characters that the writing state cannot pass to the console as they are.
constexpr uint32_t SPECIAL_MASK = 1u << ESC | 1u << TAB | 1u << FORM_FEED;
bool isSpecial(char c) {
    auto u = static_cast<unsigned char>(c);
    return u <= ESC && (SPECIAL_MASK >> u & 1);
}

// Characters that reach the text memory as they are: neither special here nor
// control codes of the console.
constexpr uint32_t ACTED_ON_MASK = SPECIAL_MASK | CONSOLE_CONTROLS;
bool isGlyph(char c) {
    auto u = static_cast<unsigned char>(c);
    return u > ESC || !(ACTED_ON_MASK >> u & 1);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool inMusic() {
    return ansiState.escapeLength >= 2 && ansiState.escapeText[0] == '[' &&
           ansiState.escapeText[1] == 'M';
}

void clearEscape() {
    ansiState.inEscape = false;
    ansiState.escapeLength = 0;
}

// One or two digits at index i of s (0-based), stopping before index end.
// digits tells how many were read; no digit gives fallback.
int readCount(std::string_view s, std::size_t i, std::size_t end, int fallback, int& digits) {
    digits = 0;
    if (i >= end || !isDigit(s[i])) return fallback;
    int value = s[i] - '0';
    digits = 1;
    if (i + 1 < end && isDigit(s[i + 1])) {
        value = value * 10 + (s[i + 1] - '0');
        digits = 2;
    }
    return value;
}

void setForeground(uint8_t colour, bool blink) {
    consoleTextColour(static_cast<uint8_t>(colour | (blink ? BLINK : 0)));
}

// What an m or J sequence leaves after its last parameter; the order matters.
void finishAttributes() {
    AnsiState& a = ansiState;
    if (a.resetSeen) {
        if (!a.foregroundSet && !a.backgroundSet) {
            setForeground(7, false);
            consoleTextBackground(0);
            a.ansiForeIndex = 7;
        }
        if (a.backgroundSet && !a.foregroundSet) {
            setForeground(7, false);
            a.ansiForeIndex = 7;
        }
        if (a.boldOn && !a.foregroundSet) setForeground(ansiColourMap[a.ansiForeIndex + 8], false);
        if (a.blinkOn && !a.foregroundSet) setForeground(ansiColourMap[a.ansiForeIndex], true);
        if (a.blinkOn && a.boldOn && !a.foregroundSet)
            setForeground(ansiColourMap[a.ansiForeIndex + 8], true);
        if (a.foregroundSet && !a.backgroundSet) consoleTextBackground(0);
    }
    if (!a.attributeSet) setForeground(ansiColourMap[a.ansiForeIndex + 8], false);
    if (a.boldOn && !a.foregroundSet) setForeground(ansiColourMap[a.ansiForeIndex + 8], false);
    a.resetSeen = a.attributeSet = a.foregroundSet = a.backgroundSet = false;
}

void executeAttributes(std::string_view s, std::size_t finalAt) {
    std::size_t i = 1;
    while (i < finalAt) {
        if (isDigit(s[i])) {
            int value = s[i] - '0';
            if (i + 1 < finalAt && isDigit(s[i + 1])) value = value * 10 + (s[++i] - '0');
            ansiApplyAttribute(value);
        }
        ++i;
    }
    finishAttributes();
}

void executeCursorMove(char final, int n) {
    int column = consoleWhereX();
    int row = consoleWhereY();
    switch (final) {
    case 'C':
        if (column + n <= SCREEN_COLUMNS) consoleGotoXY(column + n, row);
        break;
    case 'D':
        if (column - n >= 1) consoleGotoXY(column - n, row);
        break;
    case 'A':
        if (row - n >= 1) consoleGotoXY(column, row - n);
        break;
    case 'B':
        if (row + n <= SCREEN_ROWS) consoleGotoXY(column, row + n);
        break;
    default: break;
    }
}

void executePosition(std::string_view s, std::size_t finalAt) {
    int rowDigits = 0;
    int row = readCount(s, 1, finalAt, 1, rowDigits);
    int columnDigits = 0;
    int column = readCount(s, 2 + static_cast<std::size_t>(rowDigits), finalAt, 1, columnDigits);
    consoleGotoXY(column, row);
}

// Tab: a space, then spaces until the cursor column is a multiple of 8; never
// more than one tab stop's worth, so a narrow window cannot keep it going.
void writeTab() {
    consoleWrite(" ");
    for (int n = 1; n < TAB_WIDTH && consoleWhereX() % TAB_WIDTH != 0; ++n) consoleWrite(" ");
}

// A character while a sequence is being collected. Out of line, so that
// ansiWriteLocal reaches it without a stack frame of its own.
[[gnu::noinline]] void collect(char c) {
    AnsiState& a = ansiState;
    if (a.awaitingBracket && c != '[') {
        a.boldOn = a.blinkOn = false;
        clearEscape();
        consoleWrite(std::string_view(&ESC, 1));
        return;
    }
    a.awaitingBracket = false;
    bool ends = c == CR || (inMusic() ? c == CTRL_N : isFinal(c));
    if (a.escapeLength < ANSI_ESCAPE_MAX) a.escapeText[a.escapeLength++] = c;
    else if (ends)
        a.escapeText[ANSI_ESCAPE_MAX - 1] =
            c;  // an overlong sequence still ends with its own final
    if (c == CR) {
        clearEscape();
    } else if (ends) {
        a.inEscape = false;
        ansiExecute(std::string_view(a.escapeText, a.escapeLength));
        a.escapeLength = 0;
    }
}

// Any text: runs of plain characters, and the characters that collect or act
// on sequences. Kept out of line so that the one-character case of
// ansiWriteLocal needs no stack frame.
[[gnu::noinline]] void writeText(std::string_view text) {
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        if (!ansiState.inEscape) {
            const char* run = p;
            while (run < end && !isSpecial(*run)) ++run;
            if (run != p) {
                consoleWrite(std::string_view(p, static_cast<std::size_t>(run - p)));
                p = run;
                continue;
            }
        }
        char c = *p++;
        if (c == FORM_FEED) {
            consoleClearWindow();
        } else if (c == TAB) {
            writeTab();
        } else if (c == ESC) {
            ansiState.inEscape = true;
            ansiState.awaitingBracket = true;
        } else {
            collect(c);
        }
    }
}

}  // namespace

void ansiInit() {
    ansiState = AnsiState{};
    consoleWriteLine(" ANSI-BBS driver routines installed.");
    resetMusic();
}

void ansiWriteLocal(std::string_view text) {
    // A file is shown a character at a time: the common single characters go
    // straight to where writeText would send them.
    if (text.size() == 1) {
        char c = text[0];
        if (!ansiState.inEscape && isGlyph(c)) {
            consoleWriteGlyph(static_cast<uint8_t>(c));
            return;
        }
        if (!isSpecial(c)) {
            if (ansiState.inEscape) collect(c);
            else consoleWrite(text);
            return;
        }
        if (c == ESC) {
            ansiState.inEscape = true;
            ansiState.awaitingBracket = true;
            return;
        }
    }
    writeText(text);
}

void ansiExecute(std::string_view s) {
    if (s.empty()) return;
    std::size_t finalAt = s.size() - 1;
    char final = s[finalAt];
    switch (final) {
    case 'K':
    case 'k': consoleClearEol(); break;
    case 's':
        ansiState.savedCursorColumn = static_cast<uint8_t>(consoleWhereX());
        ansiState.savedCursorRow = static_cast<uint8_t>(consoleWhereY());
        break;
    case 'u': consoleGotoXY(ansiState.savedCursorColumn, ansiState.savedCursorRow); break;
    case 'm':
    case 'J': executeAttributes(s, finalAt); break;
    case CTRL_N:
        if (s.size() > 3) playMusic(s.substr(2, s.size() - 3));
        break;
    case 'C':
    case 'D':
    case 'A':
    case 'B': {
        int digits = 0;
        executeCursorMove(final, readCount(s, 1, finalAt, 1, digits));
        break;
    }
    case 'H':
    case 'f': executePosition(s, finalAt); break;
    default: break;
    }
}

void ansiApplyAttribute(int value) {
    AnsiState& a = ansiState;
    if (value == 0) {
        a.boldOn = a.blinkOn = false;
        a.resetSeen = a.attributeSet = true;
    } else if (value == 1) {
        a.boldOn = true;
    } else if (value == 2) {
        consoleClearWindow();
        a.attributeSet = true;
    } else if (value == 5) {
        a.blinkOn = true;
        a.attributeSet = true;
    } else if (value >= 30 && value <= 37) {
        a.ansiForeIndex = static_cast<uint8_t>(value - 30);
        setForeground(ansiColourMap[a.ansiForeIndex + (a.boldOn ? 8 : 0)], a.blinkOn);
        a.attributeSet = a.foregroundSet = true;
    } else if (value >= 40 && value <= 47) {
        consoleTextBackground(ansiColourMap[value - 40]);
        a.attributeSet = a.backgroundSet = true;
    }
}
