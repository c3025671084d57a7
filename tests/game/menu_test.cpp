// The command menu: layout, the caller's bytes in plain and highlight mode,
// movement keys and their limits, lower-case hot keys, and the later of two
// equal hot keys winning.
#include "game/game_fixture.h"

#include "game/menu.h"

namespace {

// ESC and "[" open an ANSI control sequence; each expected string below adds the parameters and
// the command letter.
const std::string E = "\x1b[";

// The title stands two rows above the first item and the prompt two below the last: ten items from
// row 7 end at 7 + 10 - 1 = 16, so the prompt is on 18.
TEST(MenuLayout, GameMenuRowsAndColumns) {
    MenuLayout at = menuLayout(gameMenu);
    EXPECT_EQ(at.titleRow, 5);
    EXPECT_EQ(at.firstItemRow, 7);
    EXPECT_EQ(at.lastItemRow, 16);
    EXPECT_EQ(at.promptRow, 18);
    EXPECT_EQ(at.itemColumn, 33);
    // 27 blanks centre the 26 characters of the title, since (80 - 26) / 2 = 27; nothing is padded
    // on the right.
    EXPECT_EQ(centreOnColumn(gameMenu.title).size(), 27u + 26u);
    EXPECT_EQ(centreOnColumn(std::string(90, 'x')).size(), 90u) << "no pad below 1";

    // With an odd count the block covers rows 9 to 15, seven in all, which leaves 8 rows above and
    // 9 below on 24.
    CommandMenu odd;
    odd.itemCount = 3;
    for (int q = 0; q < 3; ++q) {
        odd.hotKeys[q] = "K";
        odd.items[q] = "Item";
    }
    at = menuLayout(odd);
    EXPECT_EQ(at.titleRow, 9);
    EXPECT_EQ(at.firstItemRow, 11);
    EXPECT_EQ(at.lastItemRow, 13);
    EXPECT_EQ(at.promptRow, 15);
    EXPECT_EQ(at.itemColumn, 36);
}

class MenuTest : public GameTest {
protected:
    // The lambda captures nothing, so the menu and the choice pass through statics. Clearing the
    // choice first keeps an earlier result from passing for this one.
    uint8_t run(const CommandMenu& menu) {
        static const CommandMenu* shown;
        static uint8_t choice;
        shown = &menu;
        choice = 0;
        EXPECT_EQ(rigRun([] { choice = runCommandMenu(*shown); }), RIG_RETURNED);
        return choice;
    }
};

TEST_F(MenuTest, PlainModeBytesAndNoEcho) {
    door.ansiOn = false;
    attachCaller();
    // "x" and "?" are no hot keys of this menu: they neither end it nor send a byte, so the
    // expected text stops at the prompt.
    rigCallerSends("x?g");
    EXPECT_EQ(run(gameMenu), 'G');
    // Four line ends after the form feed bring the title to row 5.
    std::string expected =
        "\f\r\n\r\n\r\n\r\n" + std::string(27, ' ') + "T R I V I A  Z A N F E S T\r\n\r\n";
    const char* lines[] = {
        "[A] Science & Nature",   "[B] History",         "[C] Entertainment", "[D] Geography",
        "[E] Books & Liturature", "[F] Sports",          "[G] Pot Luck",      "[I] Instructions",
        "[L] List Players",       "[Q] Quit Back to BBS"};
    for (const char* line : lines) expected += std::string(32, ' ') + line + "\r\n";
    expected += "\r\n" + std::string(36, ' ') + "Command :";
    EXPECT_EQ(rigCallerReceived(), expected);
    // Rows count from 1 but substr from 0, so offset 32 is column 33.
    EXPECT_EQ(rigScreenRow(7).substr(32, 20), "[A] Science & Nature");
    EXPECT_EQ(rigScreenRow(18).substr(36, 9), "Command :");
}

TEST_F(MenuTest, HighlightModeDrawsOnceThenRepaintsOnlyTheMarks) {
    attachCaller();
    rigCallerSends("2\r");
    EXPECT_EQ(run(gameMenu), 'B');
    std::string sent = rigCallerReceived();
    std::string title = "\f" + E + "H" + E + "2J" + E + "1;31m" + E + "5;1f" +
                        std::string(27, ' ') + "T R I V I A  Z A N F E S T";
    EXPECT_EQ(sent.substr(0, title.size()), title);
    EXPECT_NE(sent.find(E + "9;33f" + E + "1;34m[" + E + "1;33mC" + E + "1;34m] " + E +
                        "1;37mEntertainment"),
              std::string::npos);
    std::string start = E + "1;31m" + E + "18;1f" + std::string(36, ' ') + "Command :" + E +
                        "7;33f" + E + "1;32m<" + E + "1;33mA" + E + "1;32m>";
    // Only the brackets are sent again: ESC [ C steps the cursor over the key letter, which keeps
    // its colour.
    std::string down =
        E + "7;33f" + E + "1;34m[" + E + "C]" + E + "8;33f" + E + "1;32m<" + E + "C>";
    // Enter repaints too, though the old and the new item are both on row 8.
    std::string enter =
        E + "8;33f" + E + "1;34m[" + E + "C]" + E + "8;33f" + E + "1;32m<" + E + "C>";
    std::size_t at = sent.find(start);
    ASSERT_NE(at, std::string::npos) << sent;
    // Comparing through to the end of the output proves that no item text is sent a second time.
    EXPECT_EQ(sent.substr(at), start + down + enter + E + "0;37m");
}

TEST_F(MenuTest, HighlightKeys) {
    struct Case {
        const char* keys;
        uint8_t choice;
    } cases[] = {
        {"\r", 'A'},                // item 1 highlighted at the start
        {"8\x1e\r", 'A'},           // up on the first item stays
        {"\x18\x18\x05\r", 'B'},    // the caller's cursor down, down, up
        {"\x04\x13\r", 'A'},        // cursor right and left move nothing
        {"22222222222222\r", 'Q'},  // down on the last item stays
        {"\x1f\x1f\x1e\r", 'B'},
        {"2222l", 'L'},  // a hot key jumps and returns at once
        {"i", 'I'},      // in lower case too
    };
    for (const Case& c : cases) {
        rigInit();
        consoleWindow(1, 1, 80, 24);
        rigTypeKeys(c.keys);
        EXPECT_EQ(run(gameMenu), c.choice) << c.keys;
    }
    rigInit();
    consoleWindow(1, 1, 80, 24);
    rigTypeKeys("c");
    EXPECT_EQ(run(gameMenu), 'C');
    // Item 0 is on row 7, so row 9 holds item 2, the "C" just chosen.
    for (int row = 7; row <= 16; ++row) {
        bool current = row == 9;
        std::string marks = current ? "<C>" : "[" + gameMenu.hotKeys[row - 7].str() + "]";
        EXPECT_EQ(rigScreenRow(row).substr(32, 3), marks) << "row " << row;
        // The low four bits are the text colour: 10 light green, 9 light blue, 14 yellow.
        EXPECT_EQ(rigScreenAttr(33, row) & 15, current ? 10 : 9) << "row " << row;
        EXPECT_EQ(rigScreenAttr(34, row) & 15, 14) << "row " << row;
        EXPECT_EQ(rigScreenAttr(35, row) & 15, current ? 10 : 9) << "row " << row;
    }
}

TEST_F(MenuTest, LaterOfTwoEqualHotKeysWins) {
    CommandMenu menu = gameMenu;
    menu.itemCount = 3;
    menu.hotKeys[0] = "X";
    menu.hotKeys[1] = "Y";
    menu.hotKeys[2] = "X";
    rigTypeKeys("x");
    // Either item would return 'X', so only the marks on the screen tell which one was taken.
    EXPECT_EQ(run(menu), 'X');
    MenuLayout at = menuLayout(menu);
    EXPECT_EQ(rigScreenRow(at.firstItemRow + 2).substr(at.itemColumn - 1, 3), "<X>");
    EXPECT_EQ(rigScreenRow(at.firstItemRow).substr(at.itemColumn - 1, 3), "[X]");
}

}  // namespace
