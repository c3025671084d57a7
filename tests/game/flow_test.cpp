// The game's spine: the text helpers, the command dispatch, and whole visits
// through gameMain with a caller on the line (quit at once, once a day, the
// last question of a visit, instructions and rankings costing no question).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <unistd.h>

#include "comms/port.h"
#include "console/console.h"
#include "door/hotkeys.h"
#include "door/output.h"
#include "door/startup.h"
#include "game/game.h"
#include "game/question.h"
#include "game/roster.h"
#include "game/rankings.h"
#include "platform/lines/line.h"
#include "platform/board/machine.h"
#include "platform/board/program.h"
#include "platform/services/dosfile.h"
#include "rig/line_rig.h"
#include "rig/rig.h"
#include "setup/door_state.h"

namespace fs = std::filesystem;

namespace {

TEST(CentreText, PadsToTheMiddleOfEightyColumns) {
    struct Case {
        std::size_t length;
        int pad;
    } cases[] = {{0, 40}, {1, 39}, {2, 39}, {20, 30}, {77, 1}, {78, 1}, {79, 0}, {80, 0}, {200, 0}};
    for (const Case& c : cases) {
        game.lastCentrePad = -1;
        std::string text(c.length, 't');
        Str centred = centreText(text);
        EXPECT_EQ(centred.str(), std::string(static_cast<std::size_t>(c.pad), ' ') + text)
            << c.length;
        EXPECT_EQ(game.lastCentrePad, c.pad) << c.length;
    }
    // Joined with its pad the text is still cut at 255 characters.
    EXPECT_EQ(centreText(std::string(255, 'x')).size(), 255u);
}

// A player's lastPlayed holds this number, and comparing it with today's tells a second visit on
// the same day. 9 October gives 10 * 100 + 9 = 1009.
TEST(DateCode, MonthTimesHundredPlusDay) {
    struct Case {
        ClockDate date;
        uint16_t code;
    } cases[] = {{{2026, 1, 1, 4}, 101},
                 {{2026, 12, 25, 5}, 1225},
                 {{1999, 12, 25, 6}, 1225},  // the year takes no part
                 {{2024, 2, 29, 4}, 229},
                 {{2026, 10, 9, 5}, 1009}};
    for (const Case& c : cases) {
        rigInit();
        rigSetClock(c.date, RIG_TIME);
        EXPECT_EQ(dateCode(), c.code) << int(c.date.month) << "/" << int(c.date.day);
    }
}

// The blank between the names is added even when the last name is empty, hence the trailing blank
// in "CHER ".
TEST(InitGame, NameFromTheCallersNamesAndAFreshQuestionState) {
    struct Case {
        const char *first, *last, *name;
    } cases[] = {{"JOHN", "DOE", "JOHN DOE"}, {"CHER", "", "CHER "}};
    for (const Case& c : cases) {
        doorStateInit();
        gameStateInit();
        door.userFirstName = c.first;
        door.userLastName = c.last;
        // These are values initGame has to undo, so the checks below can tell a reset from fields
        // that were never touched.
        game.playerIndex = 7;
        game.quitRequested = game.questionAnswered = true;
        game.questionPoints = 40;
        initGame();
        EXPECT_EQ(game.playerName, c.name);
        EXPECT_EQ(game.playerIndex, 0);
        EXPECT_FALSE(game.quitRequested);
        EXPECT_FALSE(game.questionAnswered);
        EXPECT_EQ(game.questionPoints, 0);
    }
}

// A door directory of its own: control file, a DORINFO1.DEF naming a plain-text
// caller on COM1, the settings and one question in every category.
class Visit : public ::testing::Test {
protected:
    void SetUp() override {
        previousDir = fs::current_path();
        dir = fs::temp_directory_path() /
              ("trivia-flow-" + std::to_string(::getpid()) + "-" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::current_path(dir);
        rigInit();
        startupInit();
        gameStateInit();
        write("triv.ctl", "BBSTYPE QUICK\r\nINTERNAL\r\n");
        write("DORINFO1.DEF",
              "TEST BBS\r\nSYS\r\nOP\r\nCOM1\r\n38400 BAUD,N,8,1\r\n0\r\njohn\r\n"
              "doe\r\nTOWN\r\n0\r\n100\r\n30\r\n");
        writeSettings(5);
        for (const GameCategory& c : gameCategories)
            writeQuestion(c.fileName, std::string("Question of ") + c.fileName, "ANSWER");
        rigAttachCaller(1, PortDriver::internalUart);
        rigCallerReceived();
    }
    // The same caller calls again: a new run of the door on the files as they are.
    void callAgain() {
        rigInit();
        doorStateInit();
        gameStateInit();
        rigAttachCaller(1, PortDriver::internalUart);
        rigCallerReceived();
    }
    void TearDown() override {
        fs::current_path(previousDir);
        fs::remove_all(dir);
    }

    void write(const std::string& name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
    }
    void writeSettings(int questionsPerVisit) {
        write("trivia.cfg", "Flow Test BBS\r\nunused\r\n100\r\n10\r\n3\r\n" +
                                std::to_string(questionsPerVisit) + "\r\nrank.txt\r\nrank.ans\r\n");
    }
    void writeQuestion(const std::string& file, const std::string& question,
                       const std::string& answer) {
        QuestionRecord header, record;
        header.question = "1";
        record.question = question;
        record.answer = answer;
        write(file, encodeQuestion(header) + encodeQuestion(record));
    }

    // Plays a visit: the caller types the next key whenever the door sits idle
    // in a key wait with nothing left to read, as a person answering the screen
    // would. After the last key the carrier drops, so a visit that wants more
    // keys ends there instead of waiting.
    void visit(const std::string& keys) {
        pendingKeys = keys;
        // The sleep counter runs on from earlier visits, so the mark starts at its present value,
        // not at 0.
        idleMark = machineIdleSleeps();
        machineAddPump(playTheCaller);
        // Stays false when the run ends inside gameMain, for instance after a lost carrier,
        // because the assignment in the lambda is then never reached.
        returned = false;
        code = rigRun([this] { returned = gameMain() == 0; });
        machineRemovePump(playTheCaller);
        sent += rigCallerReceived();
    }
    // Static because the pump is registered as a plain function without an object; visit sets both
    // members anew before each run.
    static inline std::string pendingKeys;
    static inline uint64_t idleMark = 0;
    // Acts once at least two idle sleeps have passed since the mark: with the mark at 10 nothing
    // happens at 11, and at 12 a key goes out and the mark becomes 12. Unread bytes on either side
    // of the line move the mark forward, so the door first takes one key before it gets the next.
    static void playTheCaller() {
        if (!door.portActive) return;
        if (portCharWaiting() || lineInputReady(rigCallerPort())) {
            idleMark = machineIdleSleeps();
        } else if (machineIdleSleeps() > idleMark + 1) {
            idleMark = machineIdleSleeps();
            if (pendingKeys.empty()) {
                rigDropCarrier();
            } else {
                rigCallerSends(pendingKeys.substr(0, 1));
                pendingKeys.erase(0, 1);
            }
        }
    }

    // The roster's record of the caller; a default record when there is none.
    PlayerRecord rosterRecord() {
        Roster records;
        EXPECT_EQ(rosterRead("players.dat", records), 0);
        for (std::size_t i = 1; i < records.size(); ++i) {
            PlayerRecord p = decodePlayer(records[i]);
            if (p.name == "JOHN DOE") return p;
        }
        return PlayerRecord{};
    }
    std::size_t count(const std::string& what) const {
        std::size_t n = 0;
        for (std::size_t at = sent.find(what); at != std::string::npos;
             at = sent.find(what, at + 1))
            ++n;
        return n;
    }

    fs::path previousDir, dir;
    std::string sent;
    bool returned = false;
    int code = 0;
};

TEST_F(Visit, QuitAtTheFirstMenuStillSavesTheCaller) {
    // The blank passes the opening screen, Q leaves the menu, and n is for the prompt after play
    // has ended, which a refused caller meets too.
    visit(" Qn");
    EXPECT_TRUE(returned);
    EXPECT_EQ(code, RIG_RETURNED);
    // Had the door waited for one more key, the pump would have dropped the carrier; false here
    // means the typed keys were enough.
    EXPECT_FALSE(door.carrierLost);
    EXPECT_EQ(door.doorName, "TRIVIA ZANFEST v1.0");
    EXPECT_EQ(game.playerName, "JOHN DOE");
    EXPECT_EQ(count("Command :"), 1u);
    PlayerRecord saved = rosterRecord();
    EXPECT_EQ(saved.name, "JOHN DOE");
    EXPECT_EQ(saved.lastPlayed, dateCode());
    EXPECT_EQ(game.questionsLeft, 5);
}

TEST_F(Visit, ACallerWhoPlayedTodayNeverSeesTheMenu) {
    visit(" Qn");
    ASSERT_TRUE(returned);
    // The same caller again, the same day.
    sent.clear();
    callAgain();
    visit(" n");
    EXPECT_TRUE(returned);
    EXPECT_FALSE(door.carrierLost);
    EXPECT_NE(sent.find("You Have Already Played Today!"), std::string::npos);
    EXPECT_EQ(count("Command :"), 0u);
    EXPECT_EQ(rosterRecord().lastPlayed, dateCode());
}

TEST_F(Visit, TheLastQuestionOfAVisitEndsItWithoutAnotherMenu) {
    writeSettings(1);
    // B picks the category, ANSWER and Enter answer it, the blank leaves the right-answer screen
    // and n ends the visit.
    visit(" BANSWER\r n");
    EXPECT_TRUE(returned);
    EXPECT_FALSE(door.carrierLost);
    EXPECT_EQ(game.questionsLeft, 0);
    EXPECT_EQ(count("Command :"), 1u);
    // The menu says "History", so this heading comes from the question screen.
    EXPECT_NE(sent.find("Historical"), std::string::npos);
    EXPECT_NE(sent.find("Question of HISTORY.DAT"), std::string::npos);
    EXPECT_GT(rosterRecord().score, 0);
}

TEST_F(Visit, HangingUpAtTheRightAnswerScreenKeepsThePointsAndMovesTheHeader) {
    visit(" BANSWER\r");  // the carrier drops while "<Hit Any Key>" waits
    EXPECT_FALSE(returned);
    EXPECT_TRUE(door.carrierLost);
    EXPECT_NE(sent.find("Your Score Is Now 100 Points!"), std::string::npos);
    // gameMain never returned, so the score and the header must have been written before the wait
    // for a key.
    EXPECT_EQ(rosterRecord().score, 100);
    std::ifstream in(dir / "HISTORY.DAT", std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(decodeQuestion(data).question, "2");
}

// The roster is replaced only by saves that change it: admission (today's date)
// and the right answer; the answer screen's and the closing save find nothing
// to change, and nor do they rewrite the rankings.
TEST_F(Visit, AOneQuestionVisitReplacesTheRosterOnlyWhereItChanges) {
    struct Case {
        const char* what;
        bool known;
        uint64_t replacements;  // admission and answer, and for a new caller the add
    } cases[] = {{"known caller", true, 2}, {"new caller", false, 3}};
    for (const Case& c : cases) {
        PlayerRecord other;
        other.name = "OTHER PLAYER";
        other.score = 500;
        PlayerRecord john = other;
        john.name = "JOHN DOE";
        john.score = 50;
        john.lastPlayed = static_cast<uint16_t>(dateCode() - 1);
        Roster start;
        start.push_back(encodePlayer(placeholderPlayer()));
        start.push_back(encodePlayer(other));
        if (c.known) start.push_back(encodePlayer(john));
        ASSERT_EQ(rosterWrite("players.dat", start), 0);
        writeSettings(1);
        writeQuestion("HISTORY.DAT", "Question of HISTORY.DAT", "ANSWER");
        callAgain();
        const uint64_t before = dosReplaceCount("players.dat");
        visit(" BANSWER\r n");
        EXPECT_TRUE(returned) << c.what;
        EXPECT_EQ(dosReplaceCount("players.dat") - before, c.replacements) << c.what;
        PlayerRecord saved = rosterRecord();
        EXPECT_EQ(saved.score, (c.known ? 50 : 0) + 100) << c.what;
        EXPECT_EQ(saved.lastPlayed, dateCode()) << c.what;
        Roster records;
        ASSERT_EQ(rosterRead("players.dat", records), 0);
        std::string plain, ansi;
        rankingsTexts(records, plain, ansi);
        std::ifstream in(dir / "rank.txt", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), plain) << c.what;
    }
}

TEST_F(Visit, HangingUpDuringTheFirstQuestionStillCountsTheDay) {
    visit(" B");  // the carrier drops while the guess is asked for
    EXPECT_FALSE(returned);
    EXPECT_TRUE(door.carrierLost);
    EXPECT_NE(sent.find("Question of HISTORY.DAT"), std::string::npos);
    EXPECT_EQ(rosterRecord().lastPlayed, dateCode());
    EXPECT_EQ(rosterRecord().score, 0);

    // Calling back the same day to answer it is refused.
    sent.clear();
    callAgain();
    visit(" BANSWER\r n");
    EXPECT_TRUE(returned);
    EXPECT_NE(sent.find("You Have Already Played Today!"), std::string::npos);
    EXPECT_EQ(count("Command :"), 0u);
    EXPECT_EQ(rosterRecord().score, 0);
}

TEST_F(Visit, InstructionsAndRankingsCostNoQuestion) {
    write("QUOLLEX.HLP", "How to play\r\n");
    writeSettings(2);
    visit(" I L Qn");
    EXPECT_TRUE(returned);
    EXPECT_FALSE(door.carrierLost);
    EXPECT_EQ(game.questionsLeft, 2);
    EXPECT_EQ(count("Command :"), 3u);
    EXPECT_NE(sent.find("\x0cHow to play"), std::string::npos);
}

TEST_F(Visit, EveryCategoryPlaysItsOwnFileUnderItsOwnName) {
    struct Case {
        char key;
        const char *name, *file;
    } cases[] = {{'A', "Science & Nature", "SCINAT.DAT"},  {'B', "Historical", "HISTORY.DAT"},
                 {'C', "Entertainment", "ENTERTAN.DAT"},   {'D', "Geography", "GEOGRAPH.DAT"},
                 {'E', "Books/Liturature", "BOOKLIT.DAT"}, {'F', "Sports", "SPORTS.DAT"},
                 {'G', "Pot Luck", "POTLUCK.DAT"}};
    writeSettings(10);
    std::string keys = " ";
    for (const Case& c : cases) keys += std::string(1, c.key) + "ANSWER\r ";
    visit(keys + "Qn");
    EXPECT_TRUE(returned);
    EXPECT_EQ(game.questionsLeft, 3);
    for (const Case& c : cases) {
        EXPECT_NE(sent.find(c.name), std::string::npos) << c.key;
        EXPECT_NE(sent.find(std::string("Question of ") + c.file), std::string::npos) << c.key;
    }
}

TEST_F(Visit, HangingUpInTheMenuEndsTheRunThere) {
    visit(" ");
    EXPECT_FALSE(returned);
    // Code 0 is the door ending its own run on the lost carrier; a body that returns normally
    // gives RIG_RETURNED instead.
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(door.carrierLost);
}

// No visit runs here, so the window, the caller and the output route are set up by hand before
// dispatchCommand is called.
TEST(DispatchCommand, UnknownKeyAndQuit) {
    rigInit();
    doorStateInit();
    gameStateInit();
    consoleWindow(1, 1, 80, 24);
    rigAttachCaller(1, PortDriver::internalUart);
    door.localMode = false;
    rigCallerReceived();
    dispatchCommand('Z');
    EXPECT_EQ(rigCallerReceived(), "Command not understood\r\n");
    EXPECT_FALSE(game.quitRequested);
    dispatchCommand('q');  // keys are exact bytes
    EXPECT_FALSE(game.quitRequested);
    // The menu hands back its hot keys in upper case even for a lower-case key press, so this is
    // the byte the dispatch gets from it.
    dispatchCommand('Q');
    EXPECT_TRUE(game.quitRequested);
}

}  // namespace
