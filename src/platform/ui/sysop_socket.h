// platform/ui/sysop_socket.h -- the sysop socket backend of the local console: the door
// runs without a screen of its own and serves the local console on a Unix
// socket. A sysop who attaches with a terminal sees the text memory drawn as
// the terminal backend draws it (80x25 assumed), and types the sysop's keys.
// One sysop at a time: a second attach is refused with a one-line message.
#pragma once

#include <string>

// Creates the socket at path with mode 0600 and registers the pump, the wait
// descriptors and the child hooks. A stale socket left by an ended door is
// replaced; false, with the reason on stderr and nothing created, when path
// is another kind of file, another door is serving it, or it cannot be made.
bool sysopSocketStart(const std::string& path);

// Says goodbye to an attached sysop, closes the socket and removes it from the
// file system (when it is still ours). Safe to call more than once.
void sysopSocketStop();

// Takes a waiting attach, reads the sysop's keys and draws what changed, now.
void sysopSocketRefresh();

// True while a sysop is attached.
bool sysopSocketAttached();

// Around a child program (the sysop's shell): the child runs on a
// pseudo-terminal relayed to the attached sysop, and the screen is redrawn in
// full afterwards. With nobody attached the child is refused.
void sysopSocketSuspend();
void sysopSocketResume();
