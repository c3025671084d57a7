// platform/ui/terminal.h -- the terminal backend of the local console: draws the
// text memory on the sysop's terminal (raw mode, alternate screen) and feeds
// its keys into the keyboard buffer. The terminal is put back on every way out.
#pragma once

#include <cstdint>

// Alternate screen on, auto-wrap off (the last column must not scroll).
inline constexpr char TERMINAL_ENTER[] = "\x1b[?1049h\x1b[?7l";
// Colours, cursor shape and visibility, auto-wrap and the normal screen back.
inline constexpr char TERMINAL_LEAVE[] = "\x1b[0m\x1b[0 q\x1b[?25h\x1b[?7h\x1b[?1049l";

// Takes the controlling terminal (standard input and output when both are
// terminals, /dev/tty otherwise), registers the pump, the wait descriptor and
// the child hooks, and draws the screen. False, with the reason on stderr and
// nothing changed, when there is no terminal or it is smaller than 80x25.
bool terminalStart();

// Leaves the alternate screen and restores the terminal's modes. Safe to call
// more than once, and when terminalStart failed or never ran.
void terminalStop();

// Around a child program: normal mode and screen, then raw again and a full redraw.
void terminalSuspend();
void terminalResume();

// Reads waiting keys and draws what changed, now.
void terminalRefresh();

// The lone-ESC wait of the key decoder: DOOR_ESC_WAIT milliseconds (0-5000), else
// the default.
uint32_t terminalEscWait();
