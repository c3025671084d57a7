// setup/control.h -- the door control file and the command line: the door's fixed
// settings, the BBS family, the node and where the drop file lies.
#pragma once

#include "setup/counted_string.h"

// Gives every setting its default, then reads the named control file. A missing
// file or an invalid keyword argument ends the program after its message.
void readControlFile(const Str& fileName);
// Applies the switches /L /M /S /N /P of the command line.
void applyCommandLine();
// Local screen only: two bells, "ERROR: " and the message, two bells, 2000 ms pause.
void reportSetupError(const Str& message);
