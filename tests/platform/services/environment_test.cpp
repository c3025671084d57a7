// The DOS environment and child programs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/services/environment.h"
#include "rig/rig.h"

namespace {
std::string hookTrail;
}

TEST(Environment, ComspecFallsBackToTheShell) {
    rigInit();
    setenv("TRIVIA_TEST_VAR", "x y", 1);
    EXPECT_EQ(envGet("TRIVIA_TEST_VAR"), "x y");
    EXPECT_EQ(envGet("TRIVIA_TEST_UNSET"), "");
    const char* oldComspec = getenv("COMSPEC");
    std::string savedComspec = oldComspec ? oldComspec : "";
    const char* oldShell = getenv("SHELL");
    std::string savedShell = oldShell ? oldShell : "";
    unsetenv("COMSPEC");
    setenv("SHELL", "/bin/bash", 1);
    EXPECT_EQ(envGet("COMSPEC"), "/bin/bash");
    unsetenv("SHELL");
    EXPECT_EQ(envGet("COMSPEC"), "/bin/sh");
    setenv("COMSPEC", "/bin/dash", 1);
    EXPECT_EQ(envGet("COMSPEC"), "/bin/dash");
    if (oldComspec) setenv("COMSPEC", savedComspec.c_str(), 1);
    else unsetenv("COMSPEC");
    if (oldShell) setenv("SHELL", savedShell.c_str(), 1);
}

TEST(Environment, ChildRunsDirectlyWithItsWordsAndTheHooks) {
    rigInit();
    hookTrail.clear();
    envSetChildHooks([] { hookTrail += "s"; }, [] { hookTrail += "r"; });
    // The script exits with its number of arguments: words split on spaces.
    std::string script = std::string(TRIVIA_BINARY_DIR) + "/environment_test.sh";
    std::ofstream(script) << "exit $#\n";
    EXPECT_EQ(envRunChild("/bin/sh", script + "  a b  c "), 3);
    std::remove(script.c_str());
    EXPECT_EQ(hookTrail, "sr");
    EXPECT_EQ(envRunChild("true", ""), 0);  // found on PATH, no arguments
    // A command line is never interpreted: the ; is an argument of echo.
    EXPECT_EQ(envRunChild("test", "a;false = a;false"), 0);
    EXPECT_EQ(envRunChild("/nonexistent/program", ""), -1);
    EXPECT_EQ(hookTrail, "srsrsrsr");
}
