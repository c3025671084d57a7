// setup/dropfile.h -- the drop-file step: the reader for bbsKind (or a logon)
// fills the caller fields of the door state, then brings them into common form.
#pragma once

#include <string>

#include "setup/door_state.h"

// Ends the program (after its message) when the drop file cannot be read.
void readDropFile();
// True for the kinds that start with a logon at the local keyboard (maintenance,
// local, sysop fast logon) instead of reading a drop file.
bool dropKindIsLogon(BbsKind kind);
// The DOS name of the drop file this run read; empty when none was read.
const std::string& dropFileRead();
