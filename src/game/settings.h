// game/settings.h -- reading "trivia.cfg": eight lines read by position, and an
// optional ninth naming the player exempt from the once-a-day rule, into the
// record of its values (GameSettings, in game_state.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "game/game_state.h"
#include "setup/counted_string.h"

constexpr const char* SETTINGS_FILE = "trivia.cfg";
// Set to ON by the standalone wrapper: the caller typed the name.
constexpr const char* STANDALONE_SETTING = "TRIVIA_STANDALONE";

// The settings a file's contents spell: lines by position (CR LF, LF or CR
// ends a line; a last line without an end counts), each cut at 255 characters;
// missing lines give empty texts and 0. Line 9 names the player exempt from
// the once-a-day rule: no line 9, a line 9 past an end-of-file mark, or a
// comment (';' first) keeps the built-in name; a blank line 9 or NOBODY
// exempts nobody; any other text is the name, in capitals as names are stored.
GameSettings parseGameSettings(std::string_view data);
// A rankings path (line 7 or 8) that reaches, through drive mapping, letter case
// or symbolic links, a file the door keeps or reads: the roster, a question
// file, their lock files, the control file, the settings file, the help file,
// the standalone logon's PIN files, the drop file read, or (line 8) the same
// file as line 7; or a path the save would refuse (not a regular file, or
// reached through a link the door does not follow: refused, what says why).
struct RankingsClash {
    int line;          // 7 or 8
    std::string path;  // as written in the settings
    std::string what;  // "the player roster, players.dat", or the refusal
    bool refused = false;
};
std::vector<RankingsClash> rankingsClashes(const GameSettings& settings);

// Reads "trivia.cfg" into game.settings and sets game.questionsLeft. With
// TRIVIA_STANDALONE=ON no name is exempt from the once-a-day rule.
// A missing or unreadable file ends the program with its run-time error.
// A rankings path that clashes (above) is emptied, so it is never written,
// and named on the local screen and on standard error.
void readGameSettings();
