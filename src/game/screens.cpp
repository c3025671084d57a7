// game/screens.cpp -- the game's fixed screens.
#include "game/screens.h"

#include <string>

#include "console/console.h"
#include "door/input.h"
#include "door/output.h"
#include "door/textfile.h"
#include "game/banners.h"
#include "game/game_state.h"
#include "setup/door_state.h"
#include "setup/text.h"

namespace {

constexpr uint32_t FAREWELL_PAUSE_MS = 1000;

Str number(int64_t value) { return Str(std::to_string(value)); }

}  // namespace

// "ZANFEST" in a wave over three lines: letter k in column 36 + 2k, the seven
// letters in colours 9 to 15, then "!" in colour 9 in column 52.
void showGameName() {
    setTextColour(10);
    putText(spaces(39) + "A");
    setTextColour(14);
    putLine(spaces(7) + "S");
    setTextColour(15);
    putText(spaces(29) + "TRIVIA");
    setTextColour(9);
    putText(spaces(2) + "Z");
    setTextColour(11);
    putText(spaces(3) + "N");
    setTextColour(13);
    putText(spaces(3) + "E");
    setTextColour(15);
    putLine(spaces(3) + "T");
    setTextColour(12);
    putText(spaces(43) + "F");
    setTextColour(9);
    putLine(spaces(7) + "!");
}

void showTitleScreen() {
    clearDisplay();
    setTextColour(14);
    putLine("                                 Presents...");
    putLine(" ");
    showGameName();
    setTextColour(15);
    putLine("                                   Version 1.0");
    putLine(" ");
    setTextColour(14);
    putText("                     For Exclusive Use On : ");
    setTextColour(15);
    putLine(game.settings.boardName);
    putLine("");
    putLine(" ");
    setTextColour(14);
    putText("                               <Hit Any Key>");
    getKey();
}

void showCorrectScreen() {
    setTextColour(12);
    for (int i = 0; i < BANNER_LINES; ++i) putLine(correctBannerLine(i));
    putLine(" ");
    setTextColour(10);
    putText("                        Your Score Is Now ");
    setTextColour(15);
    putText(number(int64_t{game.currentPlayer.score} + game.questionPoints));
    setTextColour(10);
    putLine(" Points!");
    putLine(" ");
    setTextColour(14);
    putLine("                                <Hit Any Key>");
    getKey();
}

void showWrongScreen() {
    clearDisplay();
    setTextColour(10);
    putLine(" ");
    putLine(" ");
    for (int i = 0; i < BANNER_LINES; ++i) putLine(wrongBannerLine(i));
    putLine(" ");
    putLine(" ");
    setTextColour(12);
    putText("                          Your Score is ");
    setTextColour(15);
    putText(number(game.currentPlayer.score));
    setTextColour(12);
    putLine(" Points.");
    putLine(" ");
    setTextColour(14);
    putLine("                                <Hit Any Key>");
    getKey();
    game.questionAnswered = true;
}

void showRankings() {
    clearDisplay();
    showTextFile(door.graphicsMode > 2 ? game.settings.rankingsAnsiFile
                                       : game.settings.rankingsTextFile);
    putLine("Press Any Key To Continue");
    getKey();
}

void showClosingScreen() {
    clearDisplay();
    putLine(" ");
    setTextColour(14);
    putLine(" ");
    showGameName();
    putLine(" ");
    setTextColour(15);
    putLine("                                   Version 1.0");
    putLine(" ");
    setTextColour(11);
    putText("    Would You Like To See The Player Rankings? ");
    uint8_t key = getKey();
    if (key == 'y' || key == 'Y') showRankings();
    for (int i = 0; i < 3; ++i) putLine(" ");
    setTextColour(10);
    putText(" Returning You To ");
    setTextColour(15);
    putText(game.settings.boardName);
    setTextColour(10);
    putLine("...");
    consoleDelay(FAREWELL_PAUSE_MS);
}
