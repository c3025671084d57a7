// game/game_state.cpp -- the game's shared record, its categories, and its shared text
// operations.
#include "game/game_state.h"

#include "platform/board/clock.h"
#include "setup/text.h"

GameState game;

// The category names differ from the menu's item texts ("Historical",
// "Books/Liturature"); each is shown as written here.
const GameCategory gameCategories[gameCategoryCount] = {
    {'A', "Science & Nature", "SCINAT.DAT"},  {'B', "Historical", "HISTORY.DAT"},
    {'C', "Entertainment", "ENTERTAN.DAT"},   {'D', "Geography", "GEOGRAPH.DAT"},
    {'E', "Books/Liturature", "BOOKLIT.DAT"}, {'F', "Sports", "SPORTS.DAT"},
    {'G', "Pot Luck", "POTLUCK.DAT"},
};

namespace {

constexpr int SCREEN_COLUMNS = 80;

}  // namespace

Str centreText(std::string_view text) {
    int length = static_cast<int>(text.size());
    int pad = length < SCREEN_COLUMNS ? (SCREEN_COLUMNS - length) / 2 : 0;
    game.lastCentrePad = static_cast<int16_t>(pad);
    return spaces(pad) + text;
}

uint16_t dateCode() {
    ClockDate today = clockDate();
    return static_cast<uint16_t>(100 * today.month + today.day);
}
