// door/textfile.h -- text files shown to the caller and the local screen with
// paging, in the richest variant the caller's terminal can show.
#pragma once

#include "setup/counted_string.h"

void showTextFile(const Str& fileName);
bool fileExists(const Str& fileName);
