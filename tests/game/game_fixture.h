// game/game_fixture.h -- a door after start-up for the game's tests: a fresh
// virtual PC, a private door directory as the current directory, the settings
// 10 points, 2 off per wrong guess, 3 tries, 5 questions, and helpers that
// write and read question files and rosters.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>
#include <unistd.h>

#include "console/console.h"
#include "door/startup.h"
#include "platform/board/program.h"
#include "game/game.h"
#include "game/question.h"
#include "game/roster.h"
#include "game/visit.h"
#include "rig/line_rig.h"
#include "rig/rig.h"
#include "setup/door_state.h"

class GameTest : public ::testing::Test {
protected:
    void SetUp() override {
        oldDir = std::filesystem::current_path();
        dir = std::filesystem::temp_directory_path() /
              ("trivia-game-" + std::to_string(::getpid()) + "-" +
               std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);
        rigInit();
        startupInit();
        gameStateInit();
        door.localMode = true;
        door.ansiOn = true;
        door.graphicsMode = 3;
        door.statusLineOn = false;
        door.morePrompt = false;
        door.commandStacking = true;
        consoleWindow(1, 1, 80, 24);
        game.settings.boardName = "The Test Board";
        game.settings.startPoints = 10;
        game.settings.wrongTryPenalty = 2;
        game.settings.triesAllowed = 3;
        game.settings.questionsPerVisit = 5;
        game.settings.rankingsTextFile = "RANK.TXT";
        game.settings.rankingsAnsiFile = "RANK.ANS";
        game.questionsLeft = 5;
        game.playerName = "ANNA BELL";
    }
    void TearDown() override {
        std::filesystem::current_path(oldDir);
        std::filesystem::remove_all(dir);
    }

    // A caller with ANSI on COM1; the test then sees every byte sent.
    void attachCaller() {
        rigAttachCaller(1, PortDriver::fossil);
        door.localMode = false;
        door.comPort = 1;
        door.portActive = true;
        rigCallerReceived();
    }

    static std::string readFile(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void writeFile(const std::string& name, const std::string& data) {
        std::ofstream(name, std::ios::binary) << data;
    }

    // A question file: header holding the given text, then the pairs.
    static void writeQuestions(const std::string& name, const std::string& header,
                               const std::vector<std::pair<std::string, std::string>>& qa) {
        QuestionRecord h;
        h.question = header;
        std::string data = encodeQuestion(h);
        for (const auto& [q, a] : qa) {
            QuestionRecord r;
            r.question = q;
            r.answer = a;
            data += encodeQuestion(r);
        }
        writeFile(name, data);
    }
    static std::string headerOf(const std::string& name) {
        return decodeQuestion(readFile(name)).question.str();
    }

    static PlayerRecord player(const std::string& name, int32_t score, uint16_t lastPlayed = 0) {
        PlayerRecord p;
        p.name = name;
        p.score = score;
        p.lastPlayed = lastPlayed;
        return p;
    }
    static void writeRoster(const std::vector<PlayerRecord>& players) {
        std::string data = encodePlayer(placeholderPlayer());
        for (const PlayerRecord& p : players) data += encodePlayer(p);
        writeFile(ROSTER_FILE, data);
    }
    // Names and scores of records 1..n.
    static std::vector<std::pair<std::string, int32_t>> rosterPlayers() {
        Roster records;
        EXPECT_EQ(rosterRead(ROSTER_FILE, records), 0);
        std::vector<std::pair<std::string, int32_t>> out;
        for (std::size_t i = 1; i < records.size(); ++i) {
            PlayerRecord p = decodePlayer(records[i]);
            out.emplace_back(p.name.str(), p.score);
        }
        return out;
    }

    // Runs body in a child process (another node); the child never returns into
    // the test: it ends 0, or with the code of the door's own end (99 for 0).
    template <typename Body>
    static pid_t spawnNode(Body body) {
        pid_t pid = fork();
        if (pid == 0) {
            int code = 0;
            try {
                body();
            } catch (const ProgramHalt& halt) {
                code = halt.code ? halt.code : 99;
            }
            _exit(code);
        }
        return pid;
    }

    std::filesystem::path oldDir, dir;
};
