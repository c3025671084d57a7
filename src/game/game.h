// game/game.h -- the game's own state and its spine: the main routine that starts
// the door, greets the caller and runs the command loop, the dispatch of a
// command key, and the small text operations the game screens share.
#pragma once

#include <cstdint>
#include <string_view>

#include "game/roster.h"
#include "game/settings.h"
#include "setup/counted_string.h"

struct GameState {
    Str playerName;               // userFirstName, " ", userLastName: the roster key
    PlayerRecord currentPlayer;   // the caller's roster record
    uint16_t playerIndex = 0;     // record number in "players.dat"; 0 until found or added
    bool quitRequested = false;   // ends the command loop
    bool questionAnswered = false;
    uint16_t questionPoints = 0;  // what the question in play is still worth
    uint16_t questionsLeft = 0;   // questions still allowed in this visit
    uint8_t lastCommand = 0;      // the key the command menu returned last
    int16_t lastCentrePad = 0;    // spaces the last centreText put in front
    GameSettings settings;        // the values of "trivia.cfg"
};

extern GameState game;

// Every field back to its initial value (program start and tests).
void gameStateInit();

// One row of the dispatch table: a command key and the question category it plays.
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

// playerIndex 0, no question in play, not quitting; playerName from the caller's names.
void initGame();
// Plays a category, shows the instructions or the rankings, or quits; any other
// key gives "Command not understood".
void dispatchCommand(uint8_t key);
void showInstructions();  // clears the display, then shows the help file with paging

// The text with (80 - length) div 2 spaces in front (none from 79 characters on);
// the pad is kept in game.lastCentrePad.
Str centreText(std::string_view text);
// Today as 100 x month + day; the year takes no part.
uint16_t dateCode();

// The whole run: opens the door, greets the caller, runs the command loop, saves
// the caller and says goodbye. Returns the exit code (0); ends earlier through
// the door's own ends (carrier loss, time-out, a file failure).
int gameMain();
