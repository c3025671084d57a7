// game/banners.h -- the block-letter banners of the right-answer and
// out-of-tries screens, seven lines of code-page-437 blocks each.
#pragma once

#include <string>

constexpr int BANNER_LINES = 7;

// Line 0-6 of the banner, in code page 437 (characters 219, 223, 221, 222 and spaces).
const std::string& correctBannerLine(int line);  // CORRECT!, 73 characters, from column 2
const std::string& wrongBannerLine(int line);    // WRONG!, 6 leading spaces, 68 characters
