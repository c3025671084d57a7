// cli/cli.h -- the options every program of the door shares, in one place:
// "--help" prints the usage to standard output and "--version" the version,
// both ending with exit status 0; a wrong command line prints the usage to
// standard error and ends with exit status 2. The door's own DOS switches
// (/L, /P...) never start with "--", so they are never taken for these.
#pragma once

#include <cstdio>
#include <string_view>

constexpr const char* TRIVIA_VERSION = "1.0";
constexpr const char* TRIVIA_README_HINT =
    "README.md: share/doc/trivia-zanfest under the prefix, or the source tree.\n";

struct CliProgram {
    const char* name;   // "trivia-roster"
    const char* usage;  // the whole usage text, lines ended by "\n"
};

// The usage, then the manual page and where the README is.
inline void cliPrintUsage(const CliProgram& program, std::FILE* to) {
    std::fputs(program.usage, to);
    std::fprintf(to, "Manual: man %s\n", program.name);
    std::fputs(TRIVIA_README_HINT, to);
}

// A wrong command line: the usage on standard error; returns 2 for main.
inline int cliUsageError(const CliProgram& program) {
    cliPrintUsage(program, stderr);
    return 2;
}

// When the first argument is "--help" or "--version": prints and returns 0;
// any other argument starting with "--": the usage error (2). Returns -1 when
// the command line is for the program itself.
inline int cliStandardOptions(const CliProgram& program, int argc, char** argv) {
    if (argc < 2) return -1;
    std::string_view first = argv[1];
    if (first == "--help" || first == "-h") {
        cliPrintUsage(program, stdout);
        return 0;
    }
    if (first == "--version") {
        std::printf("%s %s\n", program.name, TRIVIA_VERSION);
        return 0;
    }
    if (first.size() > 2 && first.substr(0, 2) == "--") {
        std::fprintf(stderr, "%s: unknown option %s\n", program.name, argv[1]);
        return cliUsageError(program);
    }
    return -1;
}
