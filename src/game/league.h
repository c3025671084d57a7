// game/league.h -- the league's standings in the door. When "league.cfg" is in
// the door directory (trivia-league keeps it), the command menu gains the item
// "N" "League Standings", which shows the league file trivia-league writes as
// "L" shows the rankings. Without it the door is as before, byte for byte.
#pragma once

#include "game/menu.h"

constexpr const char* LEAGUE_CONFIG_FILE = "league.cfg";
constexpr uint8_t LEAGUE_HOT_KEY = 'N';

// Reads league.cfg when there is one: the names of the league files (TEXT and
// ANSI lines; LEAGUE.TXT and LEAGUE.ANS unless they say otherwise). True when
// the board is in a league.
bool leagueReadConfig();
// The menu the game shows: gameMenu, with "N" "League Standings" before "Q"
// when the board is in a league.
const CommandMenu& leagueCommandMenu();
// The ANSI or plain league file by graphicsMode, then "Press Any Key To
// Continue" and a key, as the rankings.
void showLeagueStandings();
