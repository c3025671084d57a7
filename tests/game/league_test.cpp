// The league in the door: league.cfg adds "N League Standings" before "Quit",
// and N shows the league file exactly as L shows the rankings; without
// league.cfg the menu is the game's own.
#include "game/game_fixture.h"

#include "game/league.h"
#include "game/menu.h"
#include "game/screens.h"

namespace {

class LeagueTest : public GameTest {
protected:
    // What the caller receives from one screen on a fresh line. The file
    // display takes keys sent ahead, one per character at most: enough follow.
    std::string shown(void (*screen)(), uint8_t graphics) {
        static void (*run)();
        run = screen;
        rigInit();
        door.graphicsMode = graphics;
        door.ansiOn = graphics > 2;
        attachCaller();
        rigCallerSends(std::string(2000, 'k'));
        EXPECT_EQ(rigRun([] { run(); }), RIG_RETURNED);
        return rigCallerReceived();
    }
};

TEST_F(LeagueTest, WithoutLeagueCfgTheMenuIsTheGames) {
    EXPECT_FALSE(leagueReadConfig());
    EXPECT_EQ(&leagueCommandMenu(), &gameMenu);
}

TEST_F(LeagueTest, LeagueCfgAddsTheItemBeforeQuit) {
    writeFile("league.cfg", "BOARD Beta\r\nADDRESS 1:2/3\r\n");
    ASSERT_TRUE(leagueReadConfig());
    const CommandMenu& m = leagueCommandMenu();
    ASSERT_EQ(m.itemCount, 11);
    EXPECT_EQ(m.hotKeys[9], "N");
    EXPECT_EQ(m.items[9], "League Standings");
    EXPECT_EQ(m.hotKeys[10], "Q");
    for (int q = 0; q < 9; ++q) EXPECT_EQ(m.items[q], gameMenu.items[q]) << q;
    MenuLayout at = menuLayout(m);
    EXPECT_EQ(at.titleRow, 5);
    EXPECT_EQ(at.firstItemRow, 7);
    EXPECT_EQ(at.lastItemRow, 17);
    EXPECT_EQ(at.promptRow, 19);
    EXPECT_EQ(at.itemColumn, 32);

    door.ansiOn = false;
    attachCaller();
    static uint8_t choice;
    rigCallerSends("n");
    ASSERT_EQ(rigRun([] { choice = runCommandMenu(leagueCommandMenu()); }), RIG_RETURNED);
    EXPECT_EQ(choice, 'N');
    EXPECT_NE(rigCallerReceived().find("[N] League Standings\r\n"), std::string::npos);
}

TEST_F(LeagueTest, StandingsShowAsTheRankingsDo) {
    // Long enough to page; the same bytes under both names.
    std::string text;
    for (int i = 1; i <= 40; ++i) text += "LINE " + std::to_string(i) + "\r\n";
    writeFile(
        "league.cfg",
        "board Beta\r\naddress 1:2/3\r\n  text  MINE.TXT ; the plain one\r\nAnsi MINE.ANS\r\n");
    writeFile("MINE.TXT", "plain\r\n" + text);
    writeFile("MINE.ANS", "ansi\r\n" + text);
    writeFile("RANK.TXT", "plain\r\n" + text);
    writeFile("RANK.ANS", "ansi\r\n" + text);
    ASSERT_TRUE(leagueReadConfig());
    for (uint8_t graphics : {uint8_t{2}, uint8_t{3}}) {
        SCOPED_TRACE(graphics);
        std::string rankings = shown(showRankings, graphics);
        std::string league = shown(showLeagueStandings, graphics);
        EXPECT_EQ(league, rankings);
        EXPECT_NE(league.find(graphics > 2 ? "ansi" : "plain"), std::string::npos);
        EXPECT_NE(league.find("LINE 40"), std::string::npos);
        EXPECT_NE(league.find("Press Any Key To Continue"), std::string::npos);
    }
}

}  // namespace
