// "trivia.cfg": lines by position, numbers as whole words, texts cut at 255,
// every kind of line end, the optional exempt-name line, and a missing file.
#include "game/game_fixture.h"

#include "game/settings.h"

namespace {

// Feeds texts to parseGameSettings and compares the fields, then reads a real file through
// readGameSettings. A setting is known by its line number alone, so a dropped or extra line end
// would shift every later value; most cases here guard against that.
TEST(GameSettingsParse, LinesByPosition) {
    const std::string body = "My BBS\r\nignored\r\n10\r\n2\r\n3\r\n5\r\nRANK.TXT\r\nRANK.ANS";
    // The same file with every kind of line end, and with or without the last one.
    for (const std::string& data : {body + "\r\n", body, body + "\n",
                                    body + "\x1a"
                                           "junk"}) {
        GameSettings s = parseGameSettings(data);
        EXPECT_EQ(s.boardName, "My BBS");
        EXPECT_EQ(s.startPoints, 10);
        EXPECT_EQ(s.wrongTryPenalty, 2);
        EXPECT_EQ(s.triesAllowed, 3);
        EXPECT_EQ(s.questionsPerVisit, 5);
        EXPECT_EQ(s.rankingsTextFile, "RANK.TXT");
        // The text in the last line must stop at the \x1a byte, or "junk" would become part of the
        // file name.
        EXPECT_EQ(s.rankingsAnsiFile, "RANK.ANS");
        // Eight lines name nobody, so the default exempt player stays.
        EXPECT_EQ(s.exemptPlayerName, "KEL VORST");
    }
    GameSettings lf = parseGameSettings("A\nB\n1\n2\n3\n4\nT\nX\n");
    EXPECT_EQ(lf.questionsPerVisit, 4);
    EXPECT_EQ(lf.rankingsAnsiFile, "X");
}

TEST(GameSettingsParse, EdgeCases) {
    GameSettings only = parseGameSettings("Just A Name\r\n");
    EXPECT_EQ(only.boardName, "Just A Name");
    // Lines that are not there leave their numbers at 0.
    EXPECT_EQ(only.startPoints + only.wrongTryPenalty + only.triesAllowed + only.questionsPerVisit,
              0);
    EXPECT_TRUE(only.rankingsTextFile.empty());

    GameSettings blanks = parseGameSettings("  Board  \r\n\r\n 5\r\n5 \r\n$A\r\n-1\r\n");
    EXPECT_EQ(blanks.boardName, "  Board  ") << "blanks are part of a text";
    EXPECT_EQ(blanks.startPoints, 5);
    EXPECT_EQ(blanks.wrongTryPenalty, 0) << "a trailing blank makes no number";
    EXPECT_EQ(blanks.triesAllowed, 10);
    EXPECT_EQ(blanks.questionsPerVisit, 65535);

    GameSettings longName = parseGameSettings(std::string(300, 'B') + "\r\nx\r\n7\r\n");
    EXPECT_EQ(longName.boardName.size(), 255u);
    EXPECT_EQ(longName.startPoints, 7) << "the rest of a long line is skipped";
}

TEST(GameSettingsParse, LineNineNamesTheExemptPlayer) {
    const std::string eight = "B\r\n\r\n1\r\n1\r\n1\r\n1\r\nT\r\nA";
    struct Case {
        std::string after;  // what follows line 8
        const char* exempt;
        ExemptFrom from;
    } cases[] = {
        {"", "KEL VORST", ExemptFrom::noLine9},
        {"\r\n", "KEL VORST", ExemptFrom::noLine9},
        {"\r\n\x1a", "KEL VORST", ExemptFrom::endOfFileMark},
        {"\r\n\x1a\r\nSYS OP\r\n", "KEL VORST", ExemptFrom::endOfFileMark},
        {"\r\n; the sysop's friend\r\n", "KEL VORST", ExemptFrom::comment},
        {"\r\n  ;note\r\n", "KEL VORST", ExemptFrom::comment},
        {"\r\n\r\nnotes below\r\n", "", ExemptFrom::blank},
        {"\r\n   \r\n", "", ExemptFrom::blank},
        {"\r\nNOBODY\r\n", "", ExemptFrom::nobodyWord},
        {"\r\n nobody \r\n", "", ExemptFrom::nobodyWord},
        {"\r\nSYS OP\r\n", "SYS OP", ExemptFrom::named},
        {"\r\nSys Op", "SYS OP", ExemptFrom::named},
    };
    for (const Case& c : cases) {
        // A given name is stored in capitals: "Sys Op" becomes "SYS OP".
        GameSettings s = parseGameSettings(eight + c.after);
        EXPECT_EQ(s.exemptPlayerName, c.exempt) << testing::PrintToString(c.after);
        EXPECT_EQ(s.exemptFrom, c.from) << testing::PrintToString(c.after);
    }
}

class GameSettingsFile : public GameTest {};

TEST_F(GameSettingsFile, ReadSetsQuestionsLeftAndMissingFileIsRuntimeError2) {
    // Runs before the file is written, so this is the missing-file case.
    EXPECT_EQ(rigRun(readGameSettings), 2);
    writeFile("TRIVIA.CFG", "Board\r\n\r\n10\r\n2\r\n3\r\n4\r\nR.TXT\r\nR.ANS\r\n");
    // Cleared first, so the 4 below can only come from the file's questions per visit.
    game.questionsLeft = 0;
    EXPECT_EQ(rigRun(readGameSettings), RIG_RETURNED) << "names match without regard to case";
    EXPECT_EQ(game.settings.boardName, "Board");
    EXPECT_EQ(game.questionsLeft, 4);
}

}  // namespace
