// console/ansi.h -- the local ANSI interpreter: draws ANSI text (colours, cursor
// moves, clears, music) on the local console as a BBS terminal would. Keeps its
// parsing state between calls, so a sequence may arrive split over many calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

constexpr std::size_t ANSI_ESCAPE_MAX = 255;

struct AnsiState {
    bool inEscape = false;         // a sequence is being collected
    bool awaitingBracket = false;  // the character before was ESC
    uint8_t escapeLength = 0;      // characters collected after ESC (ESC not stored)
    char escapeText[ANSI_ESCAPE_MAX] = {};
    bool boldOn = false;        // parameter 1 seen and not yet reset
    bool blinkOn = false;       // parameter 5 seen and not yet reset
    uint8_t ansiForeIndex = 7;  // ANSI index 0-7 of the current foreground
    uint8_t savedCursorColumn = 1, savedCursorRow = 1;
    // Flags of one m or J sequence, cleared at its end.
    bool resetSeen = false, attributeSet = false, foregroundSet = false, backgroundSet = false;
};
extern AnsiState ansiState;

// PC text colour of ANSI colour index 0-15 (8-15 the bright forms).
extern const uint8_t ansiColourMap[16];

void ansiInit();  // resets the state and music; writes " ANSI-BBS driver routines installed."
void ansiWriteLocal(std::string_view text);  // at most 255 characters per call
// One complete sequence: '[', parameters, final character (A B C D H J K f k m s u
// or 14, which plays the music string after "[M").
void ansiExecute(std::string_view s);
void ansiApplyAttribute(int value);  // one parameter (0-99) of an m or J sequence
