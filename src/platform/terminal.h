// platform/terminal.h -- the terminal backend of the local console: draws the
// text memory on the sysop's terminal (raw mode, alternate screen) and feeds
// its keys into the keyboard buffer. The terminal is put back on every way out.
#pragma once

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
