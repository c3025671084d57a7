// game/visit.h -- the caller's visit against the roster: finding or adding the
// caller with its screens, the once-a-day rule, and the save after every
// question, which also rewrites both rankings files.
#pragma once

// Shows the search with one dot per player, adds a new caller, and fills
// game.currentPlayer and game.playerIndex. Creates the roster when missing.
void findOrAddPlayer();
// The once-a-day notice, and quitRequested unless the caller is the exempt
// player of the settings. A visit allowed no questions also ends here.
void checkDailyLimit();
// Writes the caller's record with today's date, puts it in its place by score
// and keeps the caller's record number, then brings both rankings files up to
// date. The record written is the caller's own one: the one this visit last
// read or wrote, even among several records of the same name. The record as
// it stands on disk gets the points this visit earned since it last read or
// wrote it, so the same player on two nodes at once loses neither visit's
// points; game.currentPlayer keeps this visit's own figures. A save that would
// leave the roster's bytes as they are writes nothing, the rankings included.
void savePlayer();
// Forgets which record the visit last read or wrote (program start and tests).
void visitStateInit();
