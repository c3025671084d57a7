// The terminal renderer: what it writes, replayed on a small model terminal,
// must show the text memory; unchanged cells cost nothing; nothing from the
// text memory reaches the terminal as a control.
#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "platform/codepage/cp437.h"
#include "platform/ui/terminal_screen.h"
#include "platform/devices/video.h"

namespace {

constexpr int COLS = VIDEO_COLUMNS;

// Understands exactly what the renderer may send: CUP, SGR, ED 2, cursor
// visibility and shape, and UTF-8 glyphs. Anything else fails the test.
struct ModelTerminal {
    int rows;
    std::vector<std::string> glyph;  // UTF-8 of each cell
    std::vector<std::string> sgr;    // SGR in force when the cell was written
    int column = 0, row = 0;
    std::string current = "\x1b[0m";
    bool visible = true;

    explicit ModelTerminal(int r) : rows(r), glyph(COLS * r, " "), sgr(COLS * r, "\x1b[0m") {}

    void apply(const std::string& out) {
        size_t i = 0;
        while (i < out.size()) {
            unsigned char b = static_cast<unsigned char>(out[i]);
            if (b == 0x1b) {
                // CSI, parameters of digits ';' '?', an optional space, a final letter.
                size_t end = i + 2;
                ASSERT_TRUE(end <= out.size() && out[i + 1] == '[')
                    << "unexpected sequence at " << i;
                while (end < out.size() && (std::isdigit(static_cast<unsigned char>(out[end])) ||
                                            out[end] == ';' || out[end] == '?'))
                    ++end;
                std::string params = out.substr(i + 2, end - i - 2);
                if (end < out.size() && out[end] == ' ') ++end;
                ASSERT_TRUE(end < out.size() && std::isalpha(static_cast<unsigned char>(out[end])))
                    << "unfinished sequence at " << i;
                std::string final(1, out[end]), whole = out.substr(i, end + 1 - i);
                if (final == "H") {
                    size_t semi = params.find(';');
                    row = std::stoi(params.substr(0, semi)) - 1;
                    column = std::stoi(params.substr(semi + 1)) - 1;
                } else if (final == "m") {
                    current = whole;
                } else if (final == "J") {
                    ASSERT_EQ(params, "2");
                    std::fill(glyph.begin(), glyph.end(), " ");
                    std::fill(sgr.begin(), sgr.end(), current);
                } else if (final == "h" || final == "l") {
                    ASSERT_EQ(params, "?25");
                    visible = final == "h";
                } else {
                    ASSERT_EQ(final, "q");
                }
                i += whole.size();
                continue;
            }
            ASSERT_GE(b, 0x20) << "control byte " << int(b) << " written at " << i;
            size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
            ASSERT_TRUE(row >= 0 && row < rows && column >= 0 && column < COLS);
            glyph[row * COLS + column] = out.substr(i, len);
            sgr[row * COLS + column] = current;
            if (column < COLS - 1) ++column;  // auto-wrap is off
            i += len;
        }
    }

    void expectShows(const std::vector<uint8_t>& cells, bool mono = false) const {
        for (int at = 0; at < rows * COLS; ++at) {
            std::string want;
            cp437AppendUtf8(want, cells[2 * at]);
            ASSERT_EQ(glyph[at], want) << "cell " << at % COLS << "," << at / COLS;
            ASSERT_EQ(sgr[at], terminalScreenSgr(cells[2 * at + 1], mono)) << "cell " << at;
        }
    }
};

std::vector<uint8_t> blankCells(int rows) {
    std::vector<uint8_t> cells(2 * COLS * rows);
    for (size_t i = 0; i < cells.size(); i += 2) {
        cells[i] = ' ';
        cells[i + 1] = 7;
    }
    return cells;
}

void put(std::vector<uint8_t>& cells, int column, int row, const std::string& text, uint8_t attr) {
    for (size_t k = 0; k < text.size(); ++k) {
        cells[2 * (row * COLS + column + k)] = static_cast<uint8_t>(text[k]);
        cells[2 * (row * COLS + column + k) + 1] = attr;
    }
}

TEST(TerminalScreen, AttributesAsSgr) {
    struct Case {
        uint8_t attr;
        bool mono;
        const char* sgr;
    };
    const Case cases[] = {
        {0x07, false, "\x1b[0;37;40m"},   {0x1E, false, "\x1b[0;93;44m"},
        {0x4F, false, "\x1b[0;97;41m"},   {0x06, false, "\x1b[0;33;40m"},
        {0x8C, false, "\x1b[0;91;40;5m"}, {0x70, true, "\x1b[0;7m"},
        {0x01, true, "\x1b[0;4m"},        {0x0F, true, "\x1b[0;1m"},
        {0x00, true, "\x1b[0;30;40m"},
    };
    for (const Case& c : cases) EXPECT_EQ(terminalScreenSgr(c.attr, c.mono), c.sgr) << int(c.attr);
}

TEST(TerminalScreen, DrawsOnlyWhatChanged) {
    terminalScreenInit(25);
    std::vector<uint8_t> cells = blankCells(25);
    put(cells, 0, 0, "\xC9\xCD\xBB", 0x1E);  // a box corner in yellow on blue
    TerminalCursor cursor{5, 3, true, false};
    ModelTerminal model(25);
    std::string out;
    terminalScreenDraw(cells.data(), 25, false, cursor, out);
    model.apply(out);
    model.expectShows(cells);
    EXPECT_NE(out.find("\x1b[0;93;44m╔═╗"), std::string::npos);
    EXPECT_EQ(model.column, 5);
    EXPECT_EQ(model.row, 3);

    out.clear();
    terminalScreenDraw(cells.data(), 25, false, cursor, out);
    EXPECT_EQ(out, "");

    // One changed cell: move there, its colour, its glyph, the cursor back.
    put(cells, 40, 10, "X", 0x1E);
    terminalScreenDraw(cells.data(), 25, false, cursor, out);
    EXPECT_EQ(out, "\x1b[11;41H\x1b[0;93;44mX\x1b[4;6H");

    // A short gap on the row is bridged instead of a second move.
    out.clear();
    put(cells, 41, 10, "Y", 0x1E);
    put(cells, 44, 10, "Z", 0x1E);
    terminalScreenDraw(cells.data(), 25, false, cursor, out);
    EXPECT_EQ(out, "\x1b[11;42HY\x1b[0;37;40m  \x1b[0;93;44mZ\x1b[4;6H");

    out.clear();
    cursor.visible = false;
    terminalScreenDraw(cells.data(), 25, false, cursor, out);
    EXPECT_EQ(out, "\x1b[?25l");
}

TEST(TerminalScreen, TextMemoryNeverReachesTheTerminalAsControls) {
    terminalScreenInit(25);
    std::vector<uint8_t> cells = blankCells(25);
    for (int b = 0; b < 256; ++b) {
        cells[2 * b] = static_cast<uint8_t>(b);  // every byte, ESC and CSI included
        cells[2 * b + 1] = static_cast<uint8_t>(b);
    }
    ModelTerminal model(25);
    std::string out;
    terminalScreenDraw(cells.data(), 25, false, TerminalCursor{}, out);
    model.apply(out);  // fails on any byte that is not a glyph or our own sequence
    model.expectShows(cells);
    EXPECT_EQ(model.glyph[0x1B], "←");
}

TEST(TerminalScreen, RandomUpdatesStayInStep) {
    std::mt19937 rng(7);
    for (int rows : {25, 50}) {
        terminalScreenInit(50);
        ModelTerminal model(rows);
        std::vector<uint8_t> cells = blankCells(rows);
        for (int frame = 0; frame < 40; ++frame) {
            int changes = static_cast<int>(rng() % 200);
            for (int k = 0; k < changes; ++k) {
                size_t at = rng() % (COLS * rows);
                cells[2 * at] = static_cast<uint8_t>(rng());
                cells[2 * at + 1] = static_cast<uint8_t>(rng() % 4 == 0 ? rng() : 0x07);
            }
            TerminalCursor cursor{static_cast<int>(rng() % COLS), static_cast<int>(rng() % rows),
                                  true, frame % 2 == 0};
            std::string out;
            terminalScreenDraw(cells.data(), rows, false, cursor, out);
            model.apply(out);
            model.expectShows(cells);
            ASSERT_EQ(model.column, cursor.column);
            ASSERT_EQ(model.row, cursor.row);
        }
    }
}

// After a child program the terminal shows something else: an invalidated
// screen is drawn whole again even though the text memory did not change.
TEST(TerminalScreen, InvalidatedScreenIsDrawnWhole) {
    terminalScreenInit(25);
    std::vector<uint8_t> cells = blankCells(25);
    put(cells, 0, 0, "top", 0x1E);
    put(cells, 0, 24, "status", 0x70);
    std::string out;
    terminalScreenDraw(cells.data(), 25, false, TerminalCursor{}, out);
    terminalScreenInvalidate();
    out.clear();
    terminalScreenDraw(cells.data(), 25, false, TerminalCursor{}, out);
    ModelTerminal model(25);
    model.apply(out);
    model.expectShows(cells);
    EXPECT_EQ(out.rfind("\x1b[0m\x1b[2J", 0), 0u);
}

TEST(TerminalScreen, ModeWithOtherRowsClearsAndRedraws) {
    terminalScreenInit(50);
    std::vector<uint8_t> cells = blankCells(50);
    put(cells, 0, 40, "low", 0x0A);
    std::string out;
    terminalScreenDraw(cells.data(), 50, false, TerminalCursor{}, out);
    out.clear();
    terminalScreenDraw(cells.data(), 25, false, TerminalCursor{}, out);
    EXPECT_EQ(out.rfind("\x1b[0m\x1b[2J", 0), 0u);  // the old rows 26-50 are wiped
}

TEST(TerminalScreen, TallModeOnShortTerminalFollowsTheCursorAndKeepsTheStatusLine) {
    std::vector<uint8_t> cells = blankCells(50);
    for (int row = 0; row < 50; ++row) put(cells, 0, row, "row" + std::to_string(row), 0x07);
    auto rowText = [](const std::vector<uint8_t>& frame, int row) {
        std::string text;
        for (int c = 0; c < 5; ++c) text += static_cast<char>(frame[2 * (row * COLS + c)]);
        return text;
    };
    struct Step {
        int cursorRow;  // in the 50-row mode
        int top;        // first mode row shown after the step
        int shownRow;   // cursor row on the 25-row terminal
    };
    const Step steps[] = {
        {0, 0, 0},    {23, 0, 23},  {24, 1, 23},
        {40, 17, 23}, {49, 17, 24},  // the status line: the band stays
        {30, 17, 13}, {5, 5, 0},    {48, 25, 23},
    };
    int top = 0;
    std::vector<uint8_t> frame;
    for (const Step& step : steps) {
        TerminalCursor cursor{3, step.cursorRow, true, false};
        ASSERT_EQ(terminalScreenFit(cells.data(), 50, 25, cursor, top, frame), 25);
        EXPECT_EQ(top, step.top) << "cursor on row " << step.cursorRow;
        EXPECT_EQ(cursor.row, step.shownRow) << "cursor on row " << step.cursorRow;
        EXPECT_EQ(rowText(frame, 0), rowText(cells, step.top));
        EXPECT_EQ(rowText(frame, 24), "row49");
    }
    TerminalCursor cursor{0, 10, true, false};
    EXPECT_EQ(terminalScreenFit(cells.data(), 25, 25, cursor, top, frame), 25);
    EXPECT_EQ(cursor.row, 10);  // a mode that fits is drawn as it is
}

}  // namespace
