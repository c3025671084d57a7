// game/settings.h -- the values of "trivia.cfg": eight lines read by position,
// and an optional ninth naming the player exempt from the once-a-day rule.
#pragma once

#include <cstdint>

#include "setup/counted_string.h"

struct GameSettings {
    Str boardName;
    uint16_t startPoints = 0;
    uint16_t wrongTryPenalty = 0;
    uint16_t triesAllowed = 0;
    uint16_t questionsPerVisit = 0;
    Str rankingsTextFile;
    Str rankingsAnsiFile;
    Str exemptPlayerName = "KEL VORST";  // line 9; absent means this name
};

// Reads "trivia.cfg" into game.settings and sets game.questionsLeft.
// A missing or unreadable file ends the program with its run-time error.
void readGameSettings();
