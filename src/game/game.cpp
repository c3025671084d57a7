// game/game.cpp -- the game's spine: the run from opening the door to the
// closing screen, and the command dispatch.
#include "game/game.h"

#include "door/input.h"
#include "door/output.h"
#include "door/startup.h"
#include "door/textfile.h"
#include "game/league.h"
#include "game/menu.h"
#include "game/question.h"
#include "game/screens.h"
#include "game/settings.h"
#include "game/visit.h"
#include "setup/player_name.h"
#include "setup/door_state.h"

namespace {

void requestQuit() { game.quitRequested = true; }

// Commands that play no question.
struct GameAction {
    uint8_t key;
    void (*run)();
};
constexpr GameAction gameActions[] = {
    {'I', showInstructions},
    {'L', showRankings},
    {LEAGUE_HOT_KEY, showLeagueStandings},  // on the menu only in a league
    {'Q', requestQuit},
};

}  // namespace

void gameStateInit() {
    game = GameState{};
    visitStateInit();
}

void initGame() {
    game.playerIndex = 0;
    game.questionAnswered = false;
    game.quitRequested = false;
    game.questionPoints = 0;
    game.playerName = playerNameJoin(door.userFirstName.view(), door.userLastName.view());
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

// The help file's last page stays up until a key, as the rankings do: the menu
// that follows clears the screen at once.
void showInstructions() {
    clearDisplay();
    showTextFile(GAME_HELP_FILE);
    putLine("Press Any Key To Continue");
    getKey();
}

int gameMain() {
    openDoor(GAME_CONTROL_FILE);
    door.doorName = GAME_DOOR_NAME;
    initGame();
    readGameSettings();
    leagueReadConfig();
    showTitleScreen();
    findOrAddPlayer();
    checkDailyLimit();
    // Admitted: today's date is stored before any question is shown, so a caller
    // who hangs up during the first question cannot play again today.
    if (!game.quitRequested) savePlayer();
    while (!game.quitRequested) {
        game.lastCommand = runCommandMenu(leagueCommandMenu());
        dispatchCommand(game.lastCommand);
        if (game.questionsLeft == 0) game.quitRequested = true;
    }
    savePlayer();  // also when the loop never ran: the visit counts for today
    showClosingScreen();
    return 0;
}
