// The game's screens: the game name's columns and colours, the banners' sizes,
// the right-answer score, and the closing screen's offer of the rankings.
#include "game/game_fixture.h"

#include "game/banners.h"
#include "door/input.h"
#include "game/screens.h"

namespace {

// Checks the banner lines as plain strings, then runs whole screens through rigRun. Their results
// are read either from the rig's screen, by row and column, or from the bytes an attached caller
// received. Keys are queued before each run, because the screens take them while they run.
TEST(Banners, SizesAndCharacters) {
    for (int i = 0; i < BANNER_LINES; ++i) {
        const std::string& c = correctBannerLine(i);
        const std::string& w = wrongBannerLine(i);
        EXPECT_GE(c.size(), 69u);
        EXPECT_LE(c.size(), 79u);
        // A line of blanks alone gives npos, which fails this upper bound too.
        std::size_t first = c.find_first_not_of(' ');
        EXPECT_LE(first, 2u) << "CORRECT! starts in columns 1 to 3";
        EXPECT_GE(w.size(), 67u);
        EXPECT_LE(w.size(), 74u);
        std::size_t lead = w.find_first_not_of(' ');
        EXPECT_GE(lead, 5u);
        EXPECT_LE(lead, 8u);
        for (const std::string* line : {&c, &w})
            for (char ch : *line)
                EXPECT_TRUE(ch == ' ' || ch == '\xDB' || ch == '\xDF' || ch == '\xDD' ||
                            ch == '\xDE');
    }
}

class ScreensTest : public GameTest {};

TEST_F(ScreensTest, TitleScreenGameNameAndBoard) {
    rigTypeKeys("A");
    EXPECT_EQ(rigRun(showTitleScreen), RIG_RETURNED);
    // Rows 3-5 hold the name: letter k of ZANFEST in column 36 + 2k, colours 9 to 15.
    struct Letter {
        int column, row;
        char ch;
        uint8_t colour;
    } letters[] = {{38, 4, 'Z', 9},  {40, 3, 'A', 10}, {42, 4, 'N', 11}, {44, 5, 'F', 12},
                   {46, 4, 'E', 13}, {48, 3, 'S', 14}, {50, 4, 'T', 15}, {52, 5, '!', 9}};
    for (const Letter& l : letters) {
        // Columns count from 1 and the row's string from 0, so the Z of column 38 is at index 37.
        EXPECT_EQ(rigScreenRow(l.row)[l.column - 1], l.ch) << l.ch;
        // The low four bits of a text attribute are the foreground colour; the background is left
        // out of the comparison.
        EXPECT_EQ(rigScreenAttr(l.column, l.row) & 15, l.colour) << l.ch;
    }
    EXPECT_EQ(rigScreenRow(4).substr(29, 6), "TRIVIA");
    // 58 is the 21 blanks and the 37 characters of the text; the rest of the row is not compared.
    EXPECT_EQ(rigScreenRow(8).substr(0, 58),
              std::string(21, ' ') + "For Exclusive Use On : The Test Board");
    EXPECT_FALSE(keyWaiting()) << "the key is taken by the title screen";
}

TEST_F(ScreensTest, CorrectScreenShowsTheScoreAsItStands) {
    // A screen that added the 6 points itself would show 42 and leave 42 in the record.
    game.currentPlayer.score = 36;  // the question's 6 points are added before the screen
    game.questionPoints = 6;
    rigTypeKeys("x");
    EXPECT_EQ(rigRun(showCorrectScreen), RIG_RETURNED);
    EXPECT_NE(rigScreenText().find(std::string(24, ' ') + "Your Score Is Now 36 Points!"),
              std::string::npos);
    EXPECT_EQ(game.currentPlayer.score, 36);
}

// Colours come in the order the screens set them, and every line is its own putLine.
TEST_F(ScreensTest, WrongAndClosingScreensByteForByte) {
    const std::string E = "\x1b[";
    auto sp = [](int n) { return std::string(n, ' '); };
    attachCaller();
    game.currentPlayer.score = 42;
    // The "k" answers the wrong screen's <Hit Any Key>, the "n" declines the rankings.
    rigCallerSends("kn");
    // Both screens run in one go, so their output is compared as a single stream and a stray byte
    // between them would fail the test.
    EXPECT_EQ(rigRun([] {
                  showWrongScreen();
                  showClosingScreen();
              }),
              RIG_RETURNED);
    std::string wrong = "\f" + E + "H" + E + "2J" + E + "1;32m \r\n \r\n";
    for (int i = 0; i < BANNER_LINES; ++i) wrong += wrongBannerLine(i) + "\r\n";
    wrong += " \r\n \r\n" + E + "1;31m" + sp(26) + "Your Score is " + E + "1;37m42" + E +
             "1;31m Points.\r\n \r\n" + E + "1;33m" + sp(32) + "<Hit Any Key>\r\n";
    // The name is spread over three rows: A and S on the first, TRIVIA with Z, N, E and T on the
    // second, F and the exclamation mark on the third. Blanks place each letter: 39 of them put
    // the A in column 40, and 7 more put the S in column 48.
    std::string name = E + "1;32m" + sp(39) + "A" + E + "1;33m" + sp(7) + "S\r\n" + E + "1;37m" +
                       sp(29) + "TRIVIA" + E + "1;34m  Z" + E + "1;36m   N" + E + "1;35m   E" + E +
                       "1;37m   T\r\n" + E + "1;31m" + sp(43) + "F" + E + "1;34m" + sp(7) + "!\r\n";
    // The caller's "n" is not echoed: only blanks follow the question.
    std::string closing = "\f" + E + "H" + E + "2J \r\n" + E + "1;33m \r\n" + name + " \r\n" + E +
                          "1;37m" + sp(35) + "Version 1.0\r\n \r\n" + E +
                          "1;36m    Would You Like To See The Player Rankings? " +
                          " \r\n \r\n \r\n" + E + "1;32m Returning You To " + E +
                          "1;37mThe Test Board" + E + "1;32m...\r\n";
    EXPECT_EQ(rigCallerReceived(), wrong + closing);
    EXPECT_TRUE(game.questionAnswered);
}

TEST_F(ScreensTest, ClosingScreenOffersTheRankings) {
    writeFile("RANK.TXT", "PLAIN LIST\r\n");
    writeFile("RANK.ANS", "ANSI LIST\r\n");
    // The answer decides whether a list is shown and the graphics mode decides which: 3 gives the
    // ANSI file, 1 the plain one. Either case of Y accepts, and Enter alone counts as no.
    struct Case {
        const char* keys;
        uint8_t graphics;
        const char* shown;  // nullptr: no rankings
    } cases[] = {
        {"Y", 3, "ANSI LIST"}, {"y", 1, "PLAIN LIST"}, {"n", 3, nullptr}, {"\r", 3, nullptr}};
    // The file display takes keys sent ahead, one per character at most: enough follow.
    for (const Case& c : cases) {
        rigInit();
        door.graphicsMode = c.graphics;
        door.ansiOn = c.graphics > 2;
        attachCaller();
        // Twenty spare keys follow a yes; a no gets none, as no file is displayed.
        rigCallerSends(c.keys + std::string(c.shown ? 20 : 0, 'k'));
        EXPECT_EQ(rigRun(showClosingScreen), RIG_RETURNED) << c.keys;
        std::string sent = rigCallerReceived();
        std::size_t list = c.shown ? sent.find(c.shown) : std::string::npos;
        // Comparing two truths covers both directions: the list must appear when expected and must
        // be absent otherwise.
        EXPECT_EQ(list != std::string::npos, c.shown != nullptr) << c.keys;
        EXPECT_EQ(sent.find("Press Any Key To Continue") != std::string::npos, c.shown != nullptr);
        EXPECT_NE(sent.find(" Returning You To "), std::string::npos);
        // A missing question would give npos, which is never less, so this also proves that the
        // question was asked.
        EXPECT_LT(sent.find("Would You Like To See The Player Rankings? "),
                  sent.find(" Returning You To "));
    }
}

}  // namespace
