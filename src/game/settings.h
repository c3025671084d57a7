// game/settings.h -- the values of "trivia.cfg": eight lines read by position,
// and an optional ninth naming the player exempt from the once-a-day rule.
#pragma once

#include <cstdint>
#include <string_view>

#include "setup/counted_string.h"

constexpr const char* SETTINGS_FILE = "trivia.cfg";
constexpr const char* DEFAULT_EXEMPT_PLAYER = "KEL VORST";

struct GameSettings {
    Str boardName;
    uint16_t startPoints = 0;
    uint16_t wrongTryPenalty = 0;
    uint16_t triesAllowed = 0;
    uint16_t questionsPerVisit = 0;
    Str rankingsTextFile;
    Str rankingsAnsiFile;
    Str exemptPlayerName = DEFAULT_EXEMPT_PLAYER;  // line 9; absent means this name
};

// The settings a file's contents spell: lines by position (CR LF, LF or CR
// ends a line; a last line without an end counts), each cut at 255 characters;
// missing lines give empty texts and 0. Line 9, when present, replaces the
// exempt name (an empty line 9 exempts nobody).
GameSettings parseGameSettings(std::string_view data);
// Reads "trivia.cfg" into game.settings and sets game.questionsLeft.
// A missing or unreadable file ends the program with its run-time error.
void readGameSettings();
