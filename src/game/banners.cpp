// game/banners.cpp -- the banners, drawn as pictures: '#' a full block (219),
// '"' an upper half block (223), '[' a left half (221), ']' a right half (222).
#include "game/banners.h"

#include <array>
#include <string_view>

namespace {

using Glyph = std::array<std::string_view, 7>;

// Rows run from top to bottom, and the rows of a glyph share one width, 9 columns for this set.
// drawBanner adds no padding, so a row one character short would pull the rest of that banner line
// to the left.
constexpr Glyph glyphC = {" ####### ", "##     ##", "##       ",  "##       ",
                          "##       ", "##     ##", " \"#####\" "};
constexpr Glyph glyphO = {" ####### ", "##     ##", "##     ##",  "##     ##",
                          "##     ##", "##     ##", " \"#####\" "};
constexpr Glyph glyphR = {"######## ", "##     ##", "##     ##", "######\"  ",
                          "##  ##   ", "##   ##  ", "##    ## "};
constexpr Glyph glyphE = {"#########", "##       ", "##       ", "#######  ",
                          "##       ", "##       ", "#########"};
constexpr Glyph glyphT = {"#########", "   ###   ", "   ###   ", "   ###   ",
                          "   ###   ", "   ###   ", "   ###   "};
// Two columns wide in both banners; the blank sixth row separates the stroke from its dot.
constexpr Glyph glyphBang = {"][", "][", "][", "][", "][", "  ", "\"\""};

// This second set is 11 columns wide and serves wrongBanner.
constexpr Glyph wideW = {"##       ##", "##       ##", "##   #   ##", "##  ###  ##",
                         "## ## ## ##", "####   ####", "###     ###"};
constexpr Glyph wideR = {"#########  ", "##      ## ", "##      ## ", "########\"  ",
                         "##   ##    ", "##    ##   ", "##     ##  "};
constexpr Glyph wideO = {" ######### ", "##       ##", "##       ##",  "##       ##",
                         "##       ##", "##       ##", " \"#######\" "};
constexpr Glyph wideN = {"###      ##", "####     ##", "## ##    ##", "##  ##   ##",
                         "##   ##  ##", "##    ## ##", "##     ####"};
constexpr Glyph wideG = {" ######### ", "##         ", "##         ",  "##    #####",
                         "##       ##", "##       ##", " \"#######\" "};

// The block codes lie above 127, so the casts store them as single bytes even where char is
// signed. A character without a case becomes a blank.
char blockOf(char c) {
    switch (c) {
    case '#': return static_cast<char>(219);
    case '"': return static_cast<char>(223);
    case '[': return static_cast<char>(221);
    case ']': return static_cast<char>(222);
    default: return ' ';
    }
}

template <std::size_t N>
std::array<std::string, 7> drawBanner(int lead, const std::array<const Glyph*, N>& glyphs) {
    // Builds each line across the glyphs: lead blanks, then the same row of every glyph, with one
    // blank between neighbours.
    std::array<std::string, 7> lines;
    for (int row = 0; row < 7; ++row) {
        std::string line(lead, ' ');
        for (std::size_t g = 0; g < N; ++g) {
            if (g) line += ' ';
            for (char c : (*glyphs[g])[row]) line += blockOf(c);
        }
        lines[row] = line;
    }
    return lines;
}

const std::array<std::string, 7>& correctBanner() {
    // Built at the first call and kept until the program ends, so the references handed out stay
    // valid. Width: 1 + 7 x 9 + 2 + 7 gaps = 73.
    static const std::array<std::string, 7> lines =
        drawBanner(1, std::array<const Glyph*, 8>{&glyphC, &glyphO, &glyphR, &glyphR, &glyphE,
                                                  &glyphC, &glyphT, &glyphBang});
    return lines;
}

const std::array<std::string, 7>& wrongBanner() {
    // Width: 6 + 5 x 11 + 2 + 5 gaps = 68.
    static const std::array<std::string, 7> lines = drawBanner(
        6, std::array<const Glyph*, 6>{&wideW, &wideR, &wideO, &wideN, &wideG, &glyphBang});
    return lines;
}

}  // namespace

// The index is not checked here, so line must already be in range.
const std::string& correctBannerLine(int line) { return correctBanner()[line]; }
const std::string& wrongBannerLine(int line) { return wrongBanner()[line]; }
