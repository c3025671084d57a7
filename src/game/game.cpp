// game/game.cpp -- the game's spine: the run from opening the door to the
// closing screen, the command dispatch, and the shared text operations.
#include "game/game.h"

#include "door/output.h"
#include "door/startup.h"
#include "door/textfile.h"
#include "game/menu.h"
#include "game/question.h"
#include "game/roster.h"
#include "game/screens.h"
#include "game/settings.h"
#include "platform/board/clock.h"
#include "setup/door_state.h"
#include "setup/text.h"

GameState game;

// The category names differ from the menu's item texts ("Historical",
// "Books/Liturature"); each is shown as written here.
const GameCategory gameCategories[gameCategoryCount] = {
    {'A', "Science & Nature", "SCINAT.DAT"},
    {'B', "Historical", "HISTORY.DAT"},
    {'C', "Entertainment", "ENTERTAN.DAT"},
    {'D', "Geography", "GEOGRAPH.DAT"},
    {'E', "Books/Liturature", "BOOKLIT.DAT"},
    {'F', "Sports", "SPORTS.DAT"},
    {'G', "Pot Luck", "POTLUCK.DAT"},
};

namespace {

constexpr int SCREEN_COLUMNS = 80;

void requestQuit() { game.quitRequested = true; }

// Commands that play no question.
struct GameAction {
    uint8_t key;
    void (*run)();
};
constexpr GameAction gameActions[] = {
    {'I', showInstructions},
    {'L', showRankings},
    {'Q', requestQuit},
};

}  // namespace

void gameStateInit() { game = GameState{}; }

void initGame() {
    game.playerIndex = 0;
    game.questionAnswered = false;
    game.quitRequested = false;
    game.questionPoints = 0;
    game.playerName = door.userFirstName + " " + door.userLastName;
}

void dispatchCommand(uint8_t key) {
    for (const GameCategory& c : gameCategories) {
        if (c.key == key) {
            playQuestion(Str(c.categoryName), Str(c.fileName));
            return;
        }
    }
    for (const GameAction& a : gameActions) {
        if (a.key == key) {
            a.run();
            return;
        }
    }
    putLine("Command not understood");
}

void showInstructions() {
    clearDisplay();
    showTextFile(GAME_HELP_FILE);
}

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

int gameMain() {
    openDoor(GAME_CONTROL_FILE);
    door.doorName = GAME_DOOR_NAME;
    initGame();
    readGameSettings();
    showTitleScreen();
    findOrAddPlayer();
    checkDailyLimit();
    while (!game.quitRequested) {
        game.lastCommand = runCommandMenu(gameMenu);
        dispatchCommand(game.lastCommand);
        if (game.questionsLeft == 0) game.quitRequested = true;
    }
    savePlayer();  // also when the loop never ran: the visit counts for today
    showClosingScreen();
    return 0;
}
