// The play of a question: masks, the header's choice and its rewrite, scoring,
// the last try, stacked guesses, the screen lines, and the unguarded settings.
#include "game/game_fixture.h"

#include "game/question.h"

namespace {

const std::string SQ(1, static_cast<char>(254));

TEST(QuestionMask, CharsAndAnswers) {
    EXPECT_EQ(maskChar('A'), static_cast<char>(254));
    EXPECT_EQ(maskChar('z'), static_cast<char>(254));
    EXPECT_EQ(maskChar('7'), '#');
    EXPECT_EQ(maskChar(' '), ' ');
    EXPECT_EQ(maskChar('-'), '-');
    EXPECT_EQ(maskChar(static_cast<char>(0x82)), static_cast<char>(0x82));  // accented letter stays

    struct Case {
        const char *answer, *guess;
        std::string shown;
    } cases[] = {
        {"ABC DEFG 1234", "", SQ + SQ + SQ + " " + SQ + SQ + SQ + SQ + " ####"},
        // First four right (three letters and the blank), the rest wrong.
        {"ABC DEFG 1234", "abc XXXX 9999", "ABC " + SQ + SQ + SQ + SQ + " ####"},
        {"ABC DEFG 1234", "ABC DEFG 1234 AND MORE", "ABC DEFG 1234"},
        {"ST. PAUL", "S", "S" + SQ + ". " + SQ + SQ + SQ + SQ},
    };
    for (const Case& c : cases)
        EXPECT_EQ(maskAnswer(c.answer, c.guess).str(), c.shown) << c.answer << " / " << c.guess;
}

TEST(QuestionHeader, ChoosesTheQuestion) {
    struct Case {
        const char* header;
        uint16_t played;
    } cases[] = {{"1", 1}, {"2", 2}, {"3", 3}, {"4", 1}, {"0", 1},
                 {"9", 1}, {"X", 1}, {"", 1},  {" 2", 2}};
    for (const Case& c : cases) EXPECT_EQ(questionToPlay(c.header, 3), c.played) << c.header;
}

class QuestionPlayTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        writeQuestions(
            "SCINAT.DAT", "1",
            {{"Question one?", "ONE"}, {"Question two?", "TWO 2"}, {"Question three?", "THREE"}});
        writeRoster({player("ANNA BELL", 0)});
        game.playerIndex = 1;
        game.currentPlayer = player("ANNA BELL", 0);
    }
    // Plays one question with the keys typed in advance; returns the exit code (RIG_RETURNED).
    int playWith(const std::string& keys) {
        rigTypeKeys(keys);
        return rigRun([] { playQuestion("Science & Nature", "SCINAT.DAT"); });
    }
};

TEST_F(QuestionPlayTest, RightAnswersMoveTheHeaderAndWrap) {
    const char* answers[] = {"ONE", "TWO 2", "THREE", "ONE"};
    const char* headers[] = {"2", "3", "4", "2"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(playWith(std::string(answers[i]) + "\rx"), RIG_RETURNED);
        EXPECT_TRUE(game.questionAnswered);
        EXPECT_EQ(headerOf("SCINAT.DAT"), headers[i]) << "after answer " << i + 1;
    }
    EXPECT_EQ(game.currentPlayer.score, 40);
    EXPECT_EQ(game.questionsLeft, 1);
    EXPECT_EQ(readFile("SCINAT.DAT").size(), 4 * QUESTION_RECORD_SIZE);
}

TEST_F(QuestionPlayTest, OutOfTriesKeepsTheQuestionNext) {
    EXPECT_EQ(playWith("A\rB\rC\rx"), RIG_RETURNED);
    EXPECT_EQ(headerOf("SCINAT.DAT"), "1");
    EXPECT_EQ(game.currentPlayer.score, 0);
    EXPECT_NE(rigScreenText().find("Your Score is 0 Points."), std::string::npos);
}

TEST_F(QuestionPlayTest, Scoring) {
    struct Case {
        const char* keys;
        int32_t score;
    } cases[] = {
        {"one\rx", 10},                             // small letters match capitals
        {"X\rONE\rx", 8},     {"X\rY\rONE\rx", 6},  // a right guess on the last try still counts
        {"ONE \rX\rY\rx", 0},                       // a trailing blank is wrong
        {"\r\r\rx", 0},                             // empty guesses are wrong tries
        {"X;ONE\rx", 8},                            // stacked: two guesses from one line
    };
    for (const Case& c : cases) {
        game.currentPlayer.score = 0;
        game.questionsLeft = 5;
        writeQuestions("SCINAT.DAT", "1", {{"Question one?", "ONE"}});
        EXPECT_EQ(playWith(c.keys), RIG_RETURNED);
        EXPECT_EQ(game.currentPlayer.score, c.score) << c.keys;
        EXPECT_EQ(decodePlayer(readFile(ROSTER_FILE).substr(PLAYER_RECORD_SIZE)).score, c.score)
            << "saved after the question: " << c.keys;
    }
}

TEST_F(QuestionPlayTest, TornOrShortHeaderPlaysQuestionOne) {
    // Record 0 as a crash in the middle of its write could leave it: the length of
    // one number over the digits of another, or nothing that reads as a number.
    const std::string cases[] = {
        std::string(1, '\0'),  // no text
        std::string("\x03"
                    "9",
                    2),                     // a longer number's length over a shorter one's digits
        "\xFF" + std::string(255, '\xFF'),  // a header of nothing but high bytes
        "\x02"
        "77",  // beyond the questions
    };
    for (const std::string& torn : cases) {
        std::string file = readFile("SCINAT.DAT");
        file.replace(0, torn.size(), torn);
        writeFile("SCINAT.DAT", file + "a torn tail");
        game.questionsLeft = 5;
        game.currentPlayer.score = 0;
        EXPECT_EQ(playWith("ONE\rx"), RIG_RETURNED);
        EXPECT_EQ(game.currentPlayer.score, 10) << "question 1 answered: " << torn.size();
        EXPECT_EQ(headerOf("SCINAT.DAT"), "2") << torn.size();
        writeQuestions("SCINAT.DAT", "1", {{"Question one?", "ONE"}, {"Question two?", "TWO 2"}});
    }
}

TEST_F(QuestionPlayTest, ScoreStopsAtTheLimit) {
    game.currentPlayer.score = INT32_MAX - 5;
    EXPECT_EQ(playWith("ONE\rx"), RIG_RETURNED);
    EXPECT_EQ(game.currentPlayer.score, INT32_MAX);
    EXPECT_NE(rigScreenText().find("Your Score Is Now 2147483647 Points!"), std::string::npos);
    EXPECT_EQ(decodePlayer(readFile(ROSTER_FILE).substr(PLAYER_RECORD_SIZE)).score, INT32_MAX);
}

TEST_F(QuestionPlayTest, StackedRestCarriesToTheNextQuestion) {
    EXPECT_EQ(playWith("ONE;TWO 2\rx"), RIG_RETURNED);
    EXPECT_EQ(playWith("x"), RIG_RETURNED);  // the stacked guess answers question 2
    EXPECT_EQ(game.currentPlayer.score, 20);
    EXPECT_EQ(headerOf("SCINAT.DAT"), "3");
}

TEST_F(QuestionPlayTest, ScreenAfterAWrongGuessByteForByte) {
    game.questionsLeft = 1;
    attachCaller();
    rigCallerSends("ONX\rONE\rx");
    EXPECT_EQ(rigRun([] { playQuestion("Science & Nature", "SCINAT.DAT"); }), RIG_RETURNED);
    const std::string E = "\x1b[";
    std::string redrawn = "\f" + E + "H" + E + "2J" + E + "0;36m" + std::string(33, ' ') +
                          "Trivia ZANFEST\r\n\r\n" + E + "1;31m" + std::string(32, ' ') +
                          "Science & Nature\r\n\r\n" + E + "1;33m" + std::string(32, ' ') +
                          "0 Questions Left.\r\n" + E + "1;37m\r\n" + std::string(33, ' ') +
                          "Try #2 Out Of 3\r\n\r\n" + E + "1;32m" + std::string(33, ' ') +
                          "Question one?\r\n" + E + "1;33m" + std::string(38, ' ') + "ON" + SQ +
                          "\r\n" + std::string(38, ' ') + "ONE\r\n\f" + E + "H" + E + "2J";
    std::string sent = rigCallerReceived();
    EXPECT_NE(sent.find("ONX\r\n" + redrawn), std::string::npos) << sent;
    EXPECT_NE(sent.find("Your Score Is Now "), std::string::npos);
    EXPECT_EQ(game.currentPlayer.score, 8);
}

TEST_F(QuestionPlayTest, UnguardedSettingsAndFiles) {
    // Points never go below 0.
    game.settings.startPoints = 3;
    EXPECT_EQ(playWith("X\rY\rONE\rx"), RIG_RETURNED);
    EXPECT_EQ(game.currentPlayer.score, 0);

    // Tries 0 acts as 1: a right first guess counts, a wrong one ends the question.
    game.settings.startPoints = 10;
    game.settings.triesAllowed = 0;
    EXPECT_EQ(playWith("TWO 2\rx"), RIG_RETURNED);
    EXPECT_EQ(game.currentPlayer.score, 10);
    EXPECT_EQ(playWith("X\rx"), RIG_RETURNED);
    EXPECT_EQ(game.currentPlayer.score, 10);
    EXPECT_EQ(headerOf("SCINAT.DAT"), "3");

    // A category without questions costs no question; nor does a visit with none left.
    writeQuestions("EMPTY.DAT", "1", {});
    uint16_t left = game.questionsLeft;
    EXPECT_EQ(rigRun([] { playQuestion("Pot Luck", "EMPTY.DAT"); }), RIG_RETURNED);
    EXPECT_EQ(game.questionsLeft, left);
    EXPECT_NE(rigScreenText().find("There are no questions in this category yet."),
              std::string::npos);
    game.questionsLeft = 0;
    EXPECT_EQ(rigRun([] { playQuestion("Science & Nature", "SCINAT.DAT"); }), RIG_RETURNED);
    EXPECT_EQ(headerOf("SCINAT.DAT"), "3");

    // A missing question file ends the door with its run-time error.
    game.questionsLeft = 1;
    EXPECT_EQ(rigRun([] { playQuestion("Sports", "SPORTS.DAT"); }), 2);
}

}  // namespace

// The importer writes no more questions than a header can bring into play.
TEST(QuestionHeader, TheLastReachableQuestionIsTheLastAHeaderCanName) {
    const uint16_t most = UINT16_MAX - 1;
    EXPECT_EQ(questionToPlay(Str(std::to_string(QUESTION_LAST_REACHABLE)), most),
              QUESTION_LAST_REACHABLE);
    EXPECT_EQ(questionToPlay(Str(std::to_string(QUESTION_LAST_REACHABLE + 1)), most), 1);
    EXPECT_EQ(questionToPlay(Str("40000"), most), 40000);  // above the signed 16-bit range
    EXPECT_EQ(questionToPlay(Str("-1"), most), 1);         // 65535: n + 1 of the largest file
    EXPECT_EQ(questionToPlay(Str("70000"), most),
              70000 % 65536);  // 16 bits of the number, as trivia-questions lists it
}
