// game/game.h -- the game's spine: the main routine that starts the door, greets
// the caller and runs the command loop, and the dispatch of a command key to the
// game's parts. The state they share is in game_state.h.
#pragma once

#include <cstdint>

#include "game/game_state.h"

// The game's state at program start (and in tests): every field of the shared
// record back to its initial value, and the visit's memory of the caller's
// record forgotten.
void gameStateInit();
// playerIndex 0, no question in play, not quitting; playerName from the caller's names.
void initGame();
// Plays a category, shows the instructions or the rankings, or quits; any other
// key gives "Command not understood".
void dispatchCommand(uint8_t key);
void showInstructions();  // clears the display, shows the help file with paging, waits for a key

// The whole run: opens the door, greets the caller, runs the command loop, saves
// the caller and says goodbye. Returns the exit code (0); ends earlier through
// the door's own ends (carrier loss, time-out, a file failure).
int gameMain();
