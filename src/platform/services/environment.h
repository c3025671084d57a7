// platform/services/environment.h -- the DOS environment (the process environment) and
// child programs.
#pragma once

#include <string>
#include <string_view>

// The variable's value, empty when unset. COMSPEC, when unset, reads as the
// host's SHELL, or /bin/sh.
std::string envGet(std::string_view name);

// Runs a program with a command line and waits for it. The local console is
// suspended (host terminal back to normal) around it and redrawn afterwards.
// Returns the child's exit code, or -1 when it could not be started (or the
// backend's terminal refused it).
int envRunChild(const std::string& program, const std::string& commandLine);

// A console backend's own terminal for child programs, instead of the door's
// standard input and output (which may be the caller's line).
struct EnvChildTerminal {
    int (*open)();              // a terminal for the child; -1 refuses to run it
    void (*relay)(int waitMs);  // while the child runs: moves its bytes, waits at most waitMs;
                                // nullptr: nothing to move
    void (*close)();            // after the child has ended; also after a refusal
    bool newSession;            // a terminal of its own: the child's controlling terminal
};

// The console backend's hooks around a child program. With a terminal, the
// child has it as standard input, output and error (and, with newSession, as
// its controlling terminal in a session of its own).
void envSetChildHooks(void (*suspend)(), void (*resume)(),
                      const EnvChildTerminal* terminal = nullptr);
