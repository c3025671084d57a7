// setup/control.h -- the door control file and the command line: the door's fixed
// settings, the BBS family, the node and where the drop file lies.
#pragma once

#include <string_view>

#include "setup/counted_string.h"

// Gives every setting its default, reads the named control file, then applies
// the command line. After its message, a missing or unreadable file ends the
// program with exit status 2, an invalid keyword argument with exit status 0.
void readControlFile(const Str& fileName);
// The keyword lines of control-file contents (any bytes), applied over the
// current settings; an invalid keyword argument ends the program.
void controlApplyText(std::string_view data);
// Applies the switches /L /M /S /N /P of the command line (upper-cased; the
// last of /L /M /S wins; /P's path, its own or the next parameter's, gets a
// trailing backslash).
void applyCommandLine();
// Local screen only: two bells, "ERROR: " and the message, two bells, 2000 ms pause.
void reportSetupError(const Str& message);
