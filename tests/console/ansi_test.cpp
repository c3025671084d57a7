// Local ANSI interpreter: bytes in, cells of the text memory (characters and
// attributes) and cursor positions out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/ansi.h"
#include "console/console.h"
#include "console/music.h"
#include "platform/devices/speaker.h"
#include "rig/rig.h"

namespace {

// Writes text through ansiWriteLocal and compares the screen cells, the cursor and the speaker log
// with what the sequences should leave. Console positions count from 1 and name the column first,
// while the H and f sequences name the row first. The interpreter keeps its state between calls,
// such as bold and a half-collected sequence, so table tests whose cases could affect each other
// call SetUp again for each case. Music is checked through the tones logged by the speaker.
constexpr char ESC = 27;

std::string esc(const std::string& body) { return std::string(1, ESC) + body; }

// The window is cleared after ansiInit because that call writes a line and leaves the cursor on
// row 2; the tests count on an empty screen and the cursor at 1,1.
class AnsiTest : public ::testing::Test {
protected:
    void SetUp() override {
        rigInit();
        ansiInit();
        consoleClearWindow();
    }
};

// On a blank row find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole line is
// erased. Leading spaces stay.
std::string rowText(int row) {
    std::string line = rigScreenRow(row);
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
}

bool screenBlank() {
    for (int row = 1; row <= consoleRows(); ++row)
        if (!rowText(row).empty()) return false;
    return true;
}

// Uses no fixture, which would clear the line under test. The state is first set to wrong values,
// so that the reset can be seen.
TEST(AnsiInit, WritesItsLineAndResetsState) {
    rigInit();
    ansiState.boldOn = true;
    ansiState.inEscape = true;
    music.musicOctave = 1;
    ansiInit();
    EXPECT_EQ(rowText(1), " ANSI-BBS driver routines installed.");
    EXPECT_EQ(consoleWhereY(), 2);
    EXPECT_FALSE(ansiState.boldOn);
    EXPECT_FALSE(ansiState.inEscape);
    EXPECT_EQ(music.musicOctave, 4);
}

// ANSI numbers its colours red = 1, blue = 4; the PC's text attribute the other
// way round (blue = 1, red = 4), and ANSI yellow is the PC's brown.
TEST_F(AnsiTest, EveryColourPlainBoldAndAsBackgroundLandsAsItsPcColour) {
    const struct {
        const char* name;
        int ansi;
        uint8_t pc;
    } colours[] = {
        {"black", 0, 0x0}, {"red", 1, 0x4},     {"green", 2, 0x2}, {"yellow", 3, 0x6},
        {"blue", 4, 0x1},  {"magenta", 5, 0x5}, {"cyan", 6, 0x3},  {"white", 7, 0x7},
    };
    for (const auto& c : colours) {
        SetUp();
        const std::string n = std::to_string(c.ansi);
        // Red, for example, gives F 0x04, B 0x0C and K 0x47. The 0 before the background ends the
        // bold and returns the foreground to light grey.
        ansiWriteLocal(esc("[3" + n + "m") + "F" + esc("[1;3" + n + "m") + "B" +
                       esc("[0;4" + n + "m") + "K");
        EXPECT_EQ(rigScreenAttr(1, 1), c.pc) << c.name << " foreground";
        EXPECT_EQ(rigScreenAttr(2, 1), c.pc | 0x08) << "bold " << c.name;
        EXPECT_EQ(rigScreenAttr(3, 1), (c.pc << 4) | 0x07) << c.name << " background";
    }
}

// Each case writes its text from a fresh interpreter; the visible characters
// land in columns 1, 2, ... of row 1 with the listed attributes.
struct AttributeCase {
    const char* what;
    std::string text;
    // One entry per visible character, from column 1 on.
    std::vector<uint8_t> attrs;
};

TEST_F(AnsiTest, AttributeRulesInTheirOrder) {
    // Parameters act from left to right, and a colour takes the brightness bit 0x08 only if bold
    // is already on: 1;33 gives 0x0E, but 33;1 stays 0x06. A sequence that sets nothing brightens
    // the current colour for the moment, so ESC[m turns 0x07 into 0x0F, and the next 32 gives
    // plain 0x02. Blink adds 0x80, as in 0x84 for blinking red. A parameter holds two digits at
    // most, so 311 is split into 31 and 1.
    const AttributeCase cases[] = {
        {"bold before the colour brightens it", esc("[1;33m") + "X", {0x0E}},
        {"bold after the colour does not", esc("[33;1m") + "X", {0x06}},
        {"bold stays for later sequences", esc("[1m") + esc("[34m") + "X", {0x09}},
        {"0 gives light grey on black", esc("[1;31;44m") + esc("[0m") + "X", {0x07}},
        {"no parameter brightens the current colour, boldOn kept false",
         esc("[m") + "X" + esc("[32m") + "Y",
         {0x0F, 0x02}},
        {"0;44 gives light grey on blue", esc("[31m") + esc("[0;44m") + "X", {0x17}},
        {"0;31 gives red on black", esc("[44m") + esc("[0;31m") + "X", {0x04}},
        {"1;5 gives the bright current colour without blink",
         esc("[32m") + esc("[1;5m") + "X",
         {0x0A}},
        {"blink before a colour", esc("[5;31m") + "X", {0x84}},
        {"reset with bold on the same sequence", esc("[32m") + esc("[0;1m") + "X", {0x0F}},
        {"reset then blink keeps the reset colour blinking", esc("[0;5m") + "X", {0x87}},
        {"background alone keeps the foreground", esc("[31m") + esc("[42m") + "X", {0x24}},
        {"three digits read as two parameters: 31 then 1", esc("[311m") + "X", {0x04}},
        {"unknown parameters set nothing, so the colour brightens",
         esc("[31m") + esc("[7;99m") + "X",
         {0x0C}},
    };
    for (const AttributeCase& c : cases) {
        SetUp();
        ansiWriteLocal(c.text);
        for (std::size_t i = 0; i < c.attrs.size(); ++i)
            EXPECT_EQ(rigScreenAttr(static_cast<int>(i + 1), 1), c.attrs[i])
                << c.what << ", column " << i + 1;
    }
}

TEST_F(AnsiTest, TwoJAndTwoMBothClearTheWindow) {
    // In ANSI a 2 before m asks for faint text; here it clears the window and homes the cursor,
    // just as 2J does.
    for (const char* seq : {"[2J", "[2m"}) {
        SetUp();
        ansiWriteLocal("first line\r\nsecond line");
        ansiWriteLocal(esc(seq));
        EXPECT_TRUE(screenBlank()) << seq;
        EXPECT_EQ(consoleWhereX(), 1) << seq;
        EXPECT_EQ(consoleWhereY(), 1) << seq;
    }
}

struct MoveCase {
    int column, row;
    const char* seq;
    int endColumn, endRow;
};

TEST_F(AnsiTest, CursorMovesStopAtTheScreenEdges) {
    // A move that would leave the screen is dropped whole, not shortened: 5C from column 78 would
    // reach 83 and does nothing, while from 75 it lands on 80. A missing count means 1 but a
    // written 0 stays 0, so 0C does not move and 0;0H names a position that is ignored. With two
    // digits per parameter, 123C moves by 12, from column 1 to 13.
    const MoveCase cases[] = {
        {78, 5, "[5C", 78, 5},   {75, 5, "[5C", 80, 5},   {1, 5, "[123C", 13, 5},
        {10, 5, "[C", 11, 5},    {10, 5, "[0C", 10, 5},   {3, 5, "[3D", 3, 5},
        {3, 5, "[2D", 1, 5},     {1, 3, "[3A", 1, 3},     {1, 3, "[2A", 1, 1},
        {1, 20, "[6B", 1, 20},   {1, 20, "[5B", 1, 25},   {1, 1, "[H", 1, 1},
        {40, 9, "[H", 1, 1},     {40, 9, "[;H", 1, 1},    {1, 1, "[5;10H", 10, 5},
        {1, 1, "[5;10f", 10, 5}, {1, 1, "[12;3H", 3, 12}, {1, 1, "[7H", 1, 7},
        {9, 9, "[;5H", 5, 1},    {9, 9, "[0;0H", 9, 9},
    };
    for (const MoveCase& c : cases) {
        consoleGotoXY(c.column, c.row);
        ansiWriteLocal(esc(c.seq));
        EXPECT_EQ(consoleWhereX(), c.endColumn)
            << "ESC" << c.seq << " from " << c.column << "," << c.row;
        EXPECT_EQ(consoleWhereY(), c.endRow)
            << "ESC" << c.seq << " from " << c.column << "," << c.row;
    }
}

TEST_F(AnsiTest, SaveRestoreAndClearToEndOfLine) {
    consoleGotoXY(10, 4);
    ansiWriteLocal(esc("[s"));
    consoleGotoXY(1, 1);
    // After ABCDEF the cursor is in column 7; three to the left is column 4, and K clears from
    // there. The u then returns to 10,4, where Z is written behind nine blank cells.
    ansiWriteLocal("ABCDEF" + esc("[3D") + esc("[K") + esc("[u") + "Z");
    EXPECT_EQ(rowText(1), "ABC");
    EXPECT_EQ(rowText(4), "         Z");
}

TEST_F(AnsiTest, EscWithoutBracketShowsItsGlyphAndDropsTheCharacter) {
    ansiWriteLocal(esc("[1m") + "A" + esc("x") + "B" + esc("[32m") + "C");
    // Joined at run time because in one literal the B and C would be read as further hex digits of
    // \x1b.
    EXPECT_EQ(rowText(1), std::string("A\x1b") + "BC");
    // The abandoned sequence also ends bold.
    EXPECT_EQ(rigScreenAttr(4, 1), 0x02);
}

TEST_F(AnsiTest, FormFeedInsideASequenceClearsAndTheSequenceGoesOn) {
    // The form feed is carried out at once and wipes "junk", while the collected "[3" is kept and
    // "1m" completes it to 31, red.
    ansiWriteLocal("junk" + esc("[3") + "\f" + "1mX");
    EXPECT_EQ(rowText(1), "X");
    EXPECT_EQ(rigScreenAttr(1, 1), 0x04);
}

TEST_F(AnsiTest, EscInsideASequenceKeepsWhatWasCollected) {
    // Collected as "[0;4[4m": parameters 0, 4 and 4, so the reset applies.
    ansiWriteLocal(esc("[31;44m") + esc("[0;4") + esc("[4m") + "X");
    EXPECT_EQ(rowText(1), "X");
    EXPECT_EQ(rigScreenAttr(1, 1), 0x07);
    // "[3[1m": 3 does nothing, 1 turns bold on.
    ansiWriteLocal(esc("[3") + esc("[1m") + esc("[32m") + "Y");
    EXPECT_EQ(rigScreenAttr(2, 1), 0x0A);
}

TEST_F(AnsiTest, CarriageReturnInsideASequenceEndsItUnwritten) {
    ansiWriteLocal("AB" + esc("[3") + "\r" + "1mX");
    // The carriage return is used up in ending the sequence and does not move the cursor, so the
    // leftover "1mX" is written right behind AB.
    EXPECT_EQ(rowText(1), "AB1mX");
    EXPECT_EQ(rigScreenAttr(3, 1), 0x07);
    EXPECT_FALSE(ansiState.inEscape);
}

TEST_F(AnsiTest, TabsPadToColumnsThatAreMultiplesOfEight) {
    // In the second line the tab starts in column 8, already a multiple of eight, and still moves
    // on to column 16.
    ansiWriteLocal("\tX\r\nABCDEFG\tY\r\n" + esc("[3") + "\t" + "1mZ");
    EXPECT_EQ(rigScreenRow(1).find('X'), 7u);   // column 8
    EXPECT_EQ(rigScreenRow(2).find('Y'), 15u);  // column 16
    EXPECT_EQ(rigScreenRow(3).find('Z'), 7u);   // a tab inside a sequence is not collected
    EXPECT_EQ(rigScreenAttr(8, 3), 0x04);

    // A window narrower than a tab stop never reaches one: the tab still ends.
    consoleWindow(3, 5, 7, 6);
    ansiWriteLocal("\tW");
    EXPECT_EQ(rigScreenRow(6).substr(2, 5), "   W ");
}

TEST_F(AnsiTest, ASequenceSplitAcrossCallsActsAsOne) {
    const std::string text = "Hi" + esc("[1;33m") + "yellow" + esc("[5;10H") + esc("[0;44m") +
                             "grey on blue" + esc("[3") + "\f" + "2m" + esc("[2;3f") + "\tZ" +
                             esc("[s") + esc("[H") + "top" + esc("[u") + "!" + esc("x");
    ansiWriteLocal(text);
    std::vector<std::string> rows;
    std::vector<uint8_t> attrs;
    for (int row = 1; row <= 25; ++row) {
        // Cells are stored row by row, so column c of row r is found again at (r - 1) * 80 + c -
        // 1.
        rows.push_back(rigScreenRow(row));
        for (int column = 1; column <= 80; ++column) attrs.push_back(rigScreenAttr(column, row));
    }
    int x = consoleWhereX(), y = consoleWhereY();

    SetUp();
    // With one byte per call, every sequence is cut at each possible point and has to be continued
    // from the stored state.
    for (char c : text) ansiWriteLocal(std::string(1, c));
    for (int row = 1; row <= 25; ++row) {
        EXPECT_EQ(rigScreenRow(row), rows[row - 1]) << "row " << row;
        for (int column = 1; column <= 80; ++column)
            ASSERT_EQ(rigScreenAttr(column, row), attrs[(row - 1) * 80 + column - 1])
                << "column " << column << ", row " << row;
    }
    EXPECT_EQ(consoleWhereX(), x);
    EXPECT_EQ(consoleWhereY(), y);
    // Two runs that both went wrong would still match each other, so one result is fixed outright.
    // It also shows that the form feed in mid-sequence wiped "Hi" and "yellow" from row 1.
    EXPECT_EQ(rowText(1), "top");
}

std::vector<uint16_t> tonesPlayed() {
    std::vector<uint16_t> hz;
    // Entries of 0 Hz are silence and are left out; the notes keep their order.
    for (const SpeakerTone& t : speakerLog())
        if (t.hz != 0) hz.push_back(t.hz);
    return hz;
}

TEST_F(AnsiTest, MusicSequencePlaysUntilCtrlNAndDrawsNothing) {
    ansiWriteLocal(esc("[MT120O3CDE"));
    // In other sequences C and D end a cursor move; after "[M" they are collected as notes, and
    // nothing sounds before the end character arrives.
    EXPECT_TRUE(tonesPlayed().empty());  // C, D and E are no final characters here
    ansiWriteLocal("\x0e");
    EXPECT_EQ(tonesPlayed(), (std::vector<uint16_t>{524, 588, 660}));
    EXPECT_TRUE(screenBlank());
    EXPECT_EQ(consoleWhereX(), 1);
    EXPECT_EQ(consoleWhereY(), 1);
}

TEST_F(AnsiTest, MusicSequenceEndedByCarriageReturnPlaysNothing) {
    ansiWriteLocal(esc("[MO3CDE") + "\rX");
    EXPECT_TRUE(tonesPlayed().empty());
    EXPECT_EQ(rowText(1), "X");
}

TEST_F(AnsiTest, OverlongSequenceStillEndsWithItsOwnFinal) {
    // 300 notes: what fits the 255-character text is kept, and the Ctrl-N that
    // ends it still makes it music rather than whatever character was cut last.
    ansiWriteLocal(esc("[MO3") + std::string(300, 'C') + "\x0e" + "X");
    EXPECT_EQ(ansiState.escapeLength, 0);
    // The four characters of "[MO3" plus 250 notes plus the Ctrl-N make 255, so the last 50 notes
    // are lost but the end character keeps its place.
    EXPECT_EQ(tonesPlayed().size(), 250u);  // "[MO3", 250 notes and the Ctrl-N
    EXPECT_EQ(rowText(1), "X");

    SetUp();
    // The semicolons alone exceed the limit, so 31 is not stored. The m still ends the sequence,
    // which then acts like a bare ESC[m and brightens 0x07 to 0x0F.
    ansiWriteLocal(esc("[") + std::string(300, ';') + "31m" + "X");
    EXPECT_EQ(rowText(1), "X");
    EXPECT_EQ(rigScreenAttr(1, 1), 0x0F);  // the 31 was cut; an m sequence with nothing set
}

}  // namespace
