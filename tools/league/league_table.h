// tools/league/league_table.h -- the league files the door shows: every
// board's players in one list, highest score first, in the rankings' layout
// with the board's name in a column of its own after the player's name, under
// a header saying how many boards there are and when each was last heard.
#pragma once

#include <string>
#include <vector>

#include "league/standings_file.h"

// Columns (from 1): the player's name, the board's name, the score.
constexpr int LEAGUE_BOARD_COLUMN = 33;
constexpr int LEAGUE_SCORE_COLUMN = 57;

// "2027-01-02 05:54 UTC".
std::string leagueTableTime(int64_t seconds);

// The plain and ANSI texts, lines ended by CR LF. Players with equal scores
// keep their boards' order (by board name) and their order within a board.
void leagueTableTexts(const std::vector<Standings>& boards, std::string& plain, std::string& ansi);
