// platform/environment.h -- the DOS environment (the process environment) and
// child programs.
#pragma once

#include <string>
#include <string_view>

// The variable's value, empty when unset. COMSPEC, when unset, reads as the
// host's SHELL, or /bin/sh.
std::string envGet(std::string_view name);

// Runs a program with a command line and waits for it. The local console is
// suspended (host terminal back to normal) around it and redrawn afterwards.
// Returns the child's exit code, or -1 when it could not be started.
int envRunChild(const std::string& program, const std::string& commandLine);

// The console backend's hooks around a child program.
void envSetChildHooks(void (*suspend)(), void (*resume)());
