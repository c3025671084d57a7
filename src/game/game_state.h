// game/game_state.h -- what the game's parts share: the one record (the caller's
// roster entry, the question in play, the settings), the door's name, files and
// question categories, and the small operations the game screens share. The
// parts (question, visit, rankings, screens, settings) include this header, and
// it includes none of them (the roster's record aside); the flow in game.h
// includes the parts, and starts their state (gameStateInit).
#pragma once

#include <cstdint>
#include <string_view>

#include "game/roster.h"
#include "setup/counted_string.h"

// The built-in player exempt from the once-a-day rule: line 9 missing, past an
// end-of-file mark, or a comment.
constexpr const char* DEFAULT_EXEMPT_PLAYER = "KEL VORST";

// Where the exempt name of line 9 came from.
enum class ExemptFrom : uint8_t {
    noLine9,        // the file ends before line 9: the built-in name
    endOfFileMark,  // line 9 is past an end-of-file mark (^Z): the built-in name
    comment,        // line 9 starts with ';': the built-in name
    blank,          // line 9 is empty or only blanks: nobody
    nobodyWord,     // line 9 is the word NOBODY (any case): nobody
    named,          // line 9 names the player
};

// The values of "trivia.cfg" (settings.h reads them).
struct GameSettings {
    Str boardName;
    uint16_t startPoints = 0;
    uint16_t wrongTryPenalty = 0;
    uint16_t triesAllowed = 0;
    uint16_t questionsPerVisit = 0;
    Str rankingsTextFile;
    Str rankingsAnsiFile;
    Str exemptPlayerName = DEFAULT_EXEMPT_PLAYER;  // line 9; empty: nobody
    ExemptFrom exemptFrom = ExemptFrom::noLine9;
};

struct GameState {
    Str playerName;              // userFirstName, " ", userLastName: the roster key
    PlayerRecord currentPlayer;  // the caller's roster record
    uint16_t playerIndex = 0;    // record number in "players.dat"; 0 until found or added
    bool quitRequested = false;  // ends the command loop
    bool questionAnswered = false;
    uint16_t questionPoints = 0;  // what the question in play is still worth
    uint16_t questionsLeft = 0;   // questions still allowed in this visit
    uint8_t lastCommand = 0;      // the key the command menu returned last
    int16_t lastCentrePad = 0;    // spaces the last centreText put in front
    GameSettings settings;        // the values of "trivia.cfg"
};

extern GameState game;

// One question category: the command key that plays it, its name and file.
struct GameCategory {
    uint8_t key;
    const char* categoryName;  // shown above the question
    const char* fileName;      // question file in the current directory
};
constexpr int gameCategoryCount = 7;
extern const GameCategory gameCategories[gameCategoryCount];

// The door's display name, set before anything is shown.
constexpr const char* GAME_DOOR_NAME = "TRIVIA ZANFEST v1.0";
constexpr const char* GAME_CONTROL_FILE = "triv.ctl";
constexpr const char* GAME_HELP_FILE = "QUOLLEX.HLP";

// The text with (80 - length) div 2 spaces in front (none from 79 characters on);
// the pad is kept in game.lastCentrePad.
Str centreText(std::string_view text);
// Today as 100 x month + day; the year takes no part.
uint16_t dateCode();
