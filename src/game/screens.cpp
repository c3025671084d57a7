// game/screens.cpp -- the game's fixed screens.
#include "game/screens.h"

#include <iterator>
#include <string>
#include <string_view>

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

namespace {

// One piece of the game's name: its row, its first column, its colour.
struct NamePiece {
    int row, column;
    uint8_t colour;
    const char* text;
};

// "ZANFEST" in a wave over three lines beside "TRIVIA": letter k (from 0) in
// column 38 + 2k, the seven letters in colours 9 to 15, then "!" in colour 9 in
// column 52. Row by row, left to right.
constexpr NamePiece gameNamePieces[] = {
    {1, 40, 10, "A"}, {1, 48, 14, "S"}, {2, 30, 15, "TRIVIA"}, {2, 38, 9, "Z"}, {2, 42, 11, "N"},
    {2, 46, 13, "E"}, {2, 50, 15, "T"}, {3, 44, 12, "F"},      {3, 52, 9, "!"},
};

}  // namespace

// Each piece in its colour after the spaces that bring it to its column (in
// that colour too); the last piece of a row ends the line.
void showGameName() {
    int column = 1;
    for (std::size_t i = 0; i < std::size(gameNamePieces); ++i) {
        const NamePiece& piece = gameNamePieces[i];
        setTextColour(piece.colour);
        Str text = spaces(piece.column - column) + piece.text;
        column = piece.column + static_cast<int>(std::string_view(piece.text).size());
        bool rowEnds = i + 1 == std::size(gameNamePieces) || gameNamePieces[i + 1].row != piece.row;
        if (rowEnds) {
            putLine(text);
            column = 1;
        } else {
            putText(text);
        }
    }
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
    putText(number(game.currentPlayer.score));  // the points are added already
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
