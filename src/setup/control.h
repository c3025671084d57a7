// setup/control.h -- the door control file and the command line: the door's fixed
// settings, the BBS family, the node and where the drop file lies.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "setup/counted_string.h"

// Gives every setting its default, reads the named control file, then applies
// the command line. After its message, a missing or unreadable file ends the
// program with exit status 2, an invalid keyword argument with exit status 0.
void readControlFile(const Str& fileName);
// The keyword lines of control-file contents (any bytes), applied over the
// current settings; an invalid keyword argument ends the program. Each unknown
// keyword and each numeric argument that is not a number is named on standard
// error with its line number, and otherwise taken as ever (ignored, and 0).
void controlApplyText(std::string_view data);
// A line of control-file contents the door would warn about, or (fatal) end on.
struct ControlProblem {
    int line;          // from 1
    std::string text;  // "unknown keyword STAUS, line ignored"
    bool fatal;        // an invalid parameter: the door ends there
};
// Gives every setting its default and applies the contents as the door would,
// without a message or an end: every problem up to the first fatal one.
std::vector<ControlProblem> controlCheckText(std::string_view data);
// Applies the switches /L /M /S /N /P of the command line (upper-cased; the
// last of /L /M /S wins; /P's path, its own or the next parameter's, gets a
// trailing backslash).
void applyCommandLine();
// Two bells, "ERROR: " and the message, two bells, 2000 ms pause, on the local
// screen; and one line on standard error: the detail (file, line, what to do)
// when given, else the message itself.
void reportSetupError(const Str& message, const std::string& detail = {});
// What chose the BBS family, for messages: "/S" when a mode switch did, else
// "BBSTYPE DOORSYS" and the like.
std::string controlKindSource();
