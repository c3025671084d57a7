// game/screens.h -- the game's fixed screens: title, right answer, out of
// tries, rankings and farewell, each a fixed sequence of coloured lines.
#pragma once

// The game's name in its wave of coloured letters, three lines.
void showGameName();
void showTitleScreen();    // start-up greeting; returns after any key
void showCorrectScreen();  // banner and the score (points already added); waits for a key
void showWrongScreen();    // banner and the unchanged score; waits for a key; ends the question
void showRankings();       // the ANSI or plain rankings file by graphicsMode; waits for a key
void showClosingScreen();  // offers the rankings ("y"/"Y"), says goodbye, pauses 1000 ms
