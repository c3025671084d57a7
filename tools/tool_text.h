// tools/tool_text.h -- the wording the sysop tools share: counts with their
// plurals and what a DOS error means.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/services/dosfile.h"

// "1 question", "2 questions".
inline std::string counted(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// What a DOS error means, with its number (the door's exit code for the same fault).
inline std::string errorWords(uint16_t err) {
    std::string words = dosErrorText(err), number = "DOS error " + std::to_string(err);
    return words == number ? words : words + " (" + number + ")";
}

// "FILE: cannot WHAT: the error's words" on standard error.
inline void fileFault(const std::string& file, const char* what, uint16_t err) {
    std::fprintf(stderr, "%s: cannot %s: %s\n", file.c_str(), what, errorWords(err).c_str());
}
