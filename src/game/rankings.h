// game/rankings.h -- the two rankings files (plain and ANSI), rebuilt from the
// roster: a heading, then one line per player with the name, a dot fill and the
// score.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "game/roster.h"
#include "setup/counted_string.h"

constexpr uint8_t DOT_FILL_CHAR = 250;  // small middle dot in code page 437
constexpr int RANKINGS_SCORE_COLUMN = 41;

// (40 - length of name) dots of character 250, then the score in decimal.
Str dotFill(std::string_view name, int32_t score);
// The rankings lines (plain or ANSI) of records from..to-1, appended to out.
void rankingsLines(const Roster& roster, bool ansi, std::size_t from, std::size_t to,
                   std::string& out);
// The two whole rankings texts (plain and ANSI) for records 1..n, lines ended by CR LF.
void rankingsTexts(const Roster& roster, std::string& plain, std::string& ansi);

// Replaces both rankings files of the settings from the records; an empty path
// writes no file. Ends the program with a run-time error when a write fails.
void rankingsWriteOrEnd(const Roster& roster);
// The same for the two files named (paths as trivia.cfg gives them, relative to
// the door's directory); returns a DOS error instead of ending the program.
uint16_t rankingsTryWrite(const Str& plainFile, const Str& ansiFile, const Roster& roster);
// True when one of the two files (an empty path has none) carries mark, the
// roster's modification time as read: that roster was then left by a save,
// which leaves it sorted, and the file shows it.
bool rankingsCarry(const Str& plainFile, const Str& ansiFile, int64_t mark);
// One record's line (plain or ANSI), appended to out.
void rankingsLine(std::string_view record, bool ansi, std::string& out);

// What a save changed in the roster: the caller's record, once at from (0 when
// it was added) with the bytes old, now at to; the other records kept their
// order. before is the mark of the roster as read (its modification time) and
// after the mark its commit gave the new one (rosterCommit).
struct RankingsChange {
    int64_t before = 0, after = 0;
    std::size_t from = 0, to = 0;
    PlayerBytes old;
    bool known = false;  // false: the order changed otherwise (a roster sorted whole)
    // A line whose place in the plain file is known: the bytes of the plain
    // lines in front of line anchorLine (heading left out), in the roster as read
    // and so in the new one too when the change lies behind it. 0: none known.
    // Moved to the changed lines' start when found, for the next save of the same block.
    std::size_t anchorLine = 0;
    uint64_t anchorBytes = 0;
};
// Both rankings files brought up to date under the roster's lock, right after
// the commit of change: a file that still shows the roster as read gets only
// the lines that changed, in place, when they keep their length; any other is
// replaced whole. Either way the
// file then carries the new roster's mark. A file is left to the node that
// replaced the roster after this one, if any, as its rankings are newer.
// Returns a DOS error; the lock stays held.
uint16_t rankingsTryWriteLocked(DosLock& lock, const Str& plainFile, const Str& ansiFile,
                                const Roster& roster, RankingsChange& change);
