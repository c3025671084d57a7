// console/ansi.h -- the local ANSI interpreter: draws ANSI text (colours, cursor
// moves, clears, music) on the local console as a BBS terminal would. Keeps its
// parsing state between calls, so a sequence may arrive split over many calls.
#pragma once

#include <string_view>

void ansiInit();  // resets the state; writes " ANSI-BBS driver routines installed."
void ansiWriteLocal(std::string_view text);  // at most 255 characters per call
