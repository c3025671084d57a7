// Door start-up and shutdown: the help request, a caller from a DORINFO drop
// file on either driver, the 43/50-line mode, the FOSSIL warning, and the exit
// handler putting port, interrupt vector, mask, text mode and cursor back on
// every kind of end.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/socket.h>
#include <unistd.h>

#include "comms/port.h"
#include "console/console.h"
#include "door/door_fixture.h"
#include "door/hotkeys.h"
#include "door/input.h"
#include "door/output.h"
#include "door/startup.h"
#include "door/status.h"
#include "platform/board/cpu.h"
#include "platform/devices/keyboard.h"
#include "platform/board/machine.h"
#include "platform/board/pic.h"
#include "platform/board/program.h"
#include "platform/devices/uart8250.h"
#include "platform/devices/video.h"
#include "rig/line_rig.h"
#include "rig/rig.h"
#include "setup/door_state.h"

namespace fs = std::filesystem;

namespace {

constexpr uint8_t IRQ4_VECTOR = 0x0C, IRQ4_MASK = 0x10, FOSSIL_VECTOR = 0x14;

// A door directory of its own for each test: the control file and a DORINFO1.DEF
// naming a caller in lower case on COM1 at 38400 with ANSI.
class Startup : public ::testing::Test {
protected:
    void SetUp() override {
        previousDir = fs::current_path();
        fresh();
    }
    // A new door directory and a new virtual PC (also between the cases of a table).
    void fresh() {
        dir = fs::temp_directory_path() /
              ("trivia-startup-" + std::to_string(::getpid()) + "-" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::current_path(dir);
        doorFixtureFresh();
        vectorBefore = cpuGetVector(IRQ4_VECTOR);
        maskBefore = picMask();
    }
    // The caller's line and the virtual hardware, the port not yet opened.
    void wireCaller() {
        rigWireCaller(1);
        vectorBefore = cpuGetVector(IRQ4_VECTOR);
        maskBefore = picMask();
    }
    void TearDown() override {
        fs::current_path(previousDir);
        fs::remove_all(dir);
    }

    void write(const std::string& name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
    }
    void writeControl(const std::string& extra) { write("triv.ctl", "BBSTYPE QUICK\r\n" + extra); }
    void writeDorinfo() {
        write("DORINFO1.DEF",
              "TEST BBS\r\nSYS\r\nOP\r\nCOM1\r\n38400 BAUD,N,8,1\r\n0\r\njohn\r\n"
              "doe\r\nTOWN\r\n2\r\n100\r\n30\r\n");
    }
    void args(std::initializer_list<const char*> list) {
        std::vector<const char*> argv{"trivia"};
        argv.insert(argv.end(), list);
        programSetArgs(static_cast<int>(argv.size()), argv.data());
    }
    // The machine as the door found it: vector, mask, text mode, a visible cursor.
    void expectPutBack() {
        EXPECT_EQ(cpuGetVector(IRQ4_VECTOR), vectorBefore);
        EXPECT_EQ(picMask(), maskBefore);
        EXPECT_EQ(consoleTextMode(), CONSOLE_MODE_CO80);
        EXPECT_EQ(consoleRows(), 25);
        EXPECT_TRUE(videoCursorVisible());
        EXPECT_EQ(videoCursorStart(), 14);
        EXPECT_EQ(videoCursorEnd(), 15);
    }

    fs::path previousDir, dir;
    CpuVector vectorBefore;
    uint8_t maskBefore = 0;
};

// The help box's screen, seen while it waits for its key.
std::string helpScreen;
void answerHelp() {
    if (!helpScreen.empty()) return;
    std::string screen = rigScreenText();
    if (screen.find("- Any key to continue -") == std::string::npos) return;
    helpScreen = screen;
    keyboardPush('x', 0);
}

TEST_F(Startup, HelpRequestShowsTheBoxLocallyWithoutReadingTheDropFile) {
    for (const char* request : {"?", "/?"}) {
        fresh();
        writeControl("");  // no DORINFO1.DEF: reading it would be a set-up error
        args({request});
        wireCaller();
        helpScreen.clear();
        machineAddPump(answerHelp);
        int code = rigRun([] {
            openDoor("triv.ctl");
            ADD_FAILURE() << "openDoor returned";
        });
        EXPECT_EQ(code, 0) << request;
        EXPECT_NE(helpScreen.find("PortWarden Hot-Key Help Info"), std::string::npos) << request;
        EXPECT_EQ(helpScreen.find("ERROR"), std::string::npos) << helpScreen;
        EXPECT_EQ(rigCallerReceived(), "") << request;
        EXPECT_FALSE(door.portActive);
        EXPECT_EQ(programExitProc(), nullptr);
        expectPutBack();
    }
}

TEST_F(Startup, CallerOnTheInternalDriverThenEveryEndPutsItBack) {
    enum class End { normal, carrierLoss, timeOut, runtimeError, signal };
    for (End end : {End::normal, End::carrierLoss, End::timeOut, End::runtimeError, End::signal}) {
        fresh();
        writeControl("INTERNAL\r\n");
        writeDorinfo();
        wireCaller();
        int ended = -2;
        static End current;
        current = end;
        ended = rigRun([] {
            openDoor("triv.ctl");
            // Ready: the port is open, the caller has the normal colours.
            EXPECT_TRUE(door.portActive);
            EXPECT_FALSE(door.localMode);
            EXPECT_EQ(door.userFirstName, "JOHN");
            EXPECT_EQ(door.userLastName, "DOE");
            EXPECT_EQ(door.nodeNumber, 1);
            EXPECT_EQ(consoleWindowBottom(), 24);
            EXPECT_EQ(rigCallerReceived(), "\x1b[0;37m\x1b[40m");
            EXPECT_NE(picMask() & IRQ4_MASK, IRQ4_MASK);
            putText("bye");
            switch (current) {
            case End::normal: haltProgram(0);
            case End::carrierLoss:
                rigDropCarrier();
                getKey();
                break;
            case End::timeOut:
                door.timeLeft = 0;
                getKey();
                break;
            case End::runtimeError: runtimeError(2);
            case End::signal:
                raise(SIGTERM);
                getKey();
                break;
            }
            ADD_FAILURE() << "the door did not end";
        });
        int expected = end == End::runtimeError ? 2 : end == End::signal ? 128 + SIGTERM : 0;
        EXPECT_EQ(ended, expected) << int(end);
        // Bytes still queued went out before the port was given back (a line
        // without carrier takes nothing).
        if (end != End::carrierLoss) {
            EXPECT_EQ(rigCallerReceived().substr(0, 3), "bye") << int(end);
        }
        expectPutBack();
        EXPECT_EQ(rigScreenText().find_first_not_of('\n'), std::string::npos) << int(end);
    }
}

// 115200, as current packages write it, is not wrapped by the 16-bit speed: the
// UART gets divisor 1 and the information box shows the drop file's figure.
TEST_F(Startup, SpeedAbove65535ProgramsDivisorOneAndIsShownWhole) {
    writeControl("INTERNAL\r\n");
    write("DORINFO1.DEF",
          "TEST BBS\r\nSYS\r\nOP\r\nCOM1\r\n115200 BAUD,N,8,1\r\n0\r\njohn\r\n"
          "doe\r\nTOWN\r\n2\r\n100\r\n30\r\n");
    wireCaller();
    rigRun([] {
        openDoor("triv.ctl");
        EXPECT_EQ(uart8250Divisor(1), 1);
        EXPECT_EQ(door.baudRate, 65535);
        EXPECT_NE(rigScreenText().find("   Baud rate: 115200\n"), std::string::npos)
            << rigScreenText();
        haltProgram(0);
    });
}

TEST_F(Startup, FortyThreeLineModeGivesTheAdaptersRows) {
    struct Case {
        VideoCard card;
        int rows;
    } cases[] = {{VideoCard::vga, 50}, {VideoCard::ega, 43}};
    for (const Case& c : cases) {
        fresh();
        videoInitCard(c.card);
        writeControl("43LINE\r\nBBSTYPE SYSOP\r\n");
        static int rows;
        rows = c.rows;
        rigRun([] {
            openDoor("triv.ctl");
            EXPECT_EQ(door.screenRows, rows);
            EXPECT_EQ(consoleRows(), rows);
            EXPECT_EQ(consoleWindowBottom(), rows - 1);
            haltProgram(0);
        });
        EXPECT_EQ(consoleRows(), 25);  // back in the mode found at start
    }
}

TEST_F(Startup, MissingFossilWarnsLocallyAndTheDoorGoesOn) {
    writeControl("");
    writeDorinfo();
    wireCaller();
    cpuSetVector(FOSSIL_VECTOR, CpuVector{});
    std::string screen;
    int code = rigRun([&] {
        openDoor("triv.ctl");
        screen = rigScreenText();
        haltProgram(0);
    });
    EXPECT_EQ(code, 0);
    EXPECT_NE(screen.find("\nFossil was not initialized properly! You should change to INTERNAL\n"
                          "communications routines."),
              std::string::npos)
        << screen;
}

int previousHandlerRuns = 0;
void previousHandler() { ++previousHandlerRuns; }

TEST_F(Startup, ExitHandlerHandsOverToThePreviousOne) {
    writeControl("BBSTYPE SYSOP\r\n");
    programSetExitProc(previousHandler);
    previousHandlerRuns = 0;
    int code = rigRun([] {
        openDoor("triv.ctl");
        EXPECT_EQ(programExitProc(), closeDoor);
        EXPECT_EQ(door.savedExitProc, previousHandler);
        EXPECT_TRUE(door.localMode);
        EXPECT_EQ(door.userFirstName, "DARVO");
    });
    EXPECT_EQ(code, RIG_RETURNED);
    EXPECT_EQ(previousHandlerRuns, 1);
    expectPutBack();
}

TEST_F(Startup, SetupErrorEndsWithCodeZeroAndNothingToRelease) {
    writeControl("");  // DORINFO1.DEF missing
    EXPECT_EQ(rigRun([] { openDoor("triv.ctl"); }), 0);
    EXPECT_FALSE(door.portActive);
    expectPutBack();
}

// The set-up error line, seen during its pause (the end clears the screen).
std::string errorLine;
void noteErrorLine() {
    if (!errorLine.empty()) return;
    for (int row = 1; row <= 25; ++row) {
        std::string line = rigScreenRow(row);
        if (line.rfind("ERROR: ", 0) == 0)
            errorLine = line.substr(0, line.find_last_not_of(' ') + 1);
    }
}

TEST_F(Startup, Door32HandleBecomesComOneAndAClosedHandleIsASetupError) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    wireCaller();
    writeControl("BBSTYPE DOOR32\r\n");
    auto door32 = [&](int handle) {
        write("DOOR32.SYS",
              "2\r\n" + std::to_string(handle) +
                  "\r\n38400\r\nTEST BBS\r\n1\r\nann lee\r\nann\r\n10\r\n30\r\n1\r\n3\r\n");
    };
    door32(pair[0]);
    int code = rigRun([] {
        openDoor("triv.ctl");
        EXPECT_EQ(door.comPort, 1);
        EXPECT_TRUE(door.portActive);
        putText("over the handle");
        haltProgram(0);
    });
    EXPECT_EQ(code, 0);
    char buffer[256];
    ssize_t got = recv(pair[1], buffer, sizeof buffer, MSG_DONTWAIT);
    ASSERT_GT(got, 0);
    EXPECT_NE(std::string(buffer, size_t(got)).find("over the handle"), std::string::npos);
    close(pair[0]);
    close(pair[1]);

    fresh();
    // Nothing wired on COM1 either (a wired COM1 would take the caller).
    vectorBefore = cpuGetVector(IRQ4_VECTOR);
    maskBefore = picMask();
    writeControl("BBSTYPE DOOR32\r\n");
    door32(pair[0]);  // closed now
    errorLine.clear();
    machineAddPump(noteErrorLine);
    code = rigRun([] {
        openDoor("triv.ctl");
        ADD_FAILURE() << "openDoor returned";
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(errorLine,
              "ERROR: Comm handle " + std::to_string(pair[0]) + " from DOOR32.SYS is not open!");
    EXPECT_FALSE(door.portActive);
    expectPutBack();
}

// A host that writes comm type 0 for its socket callers too: a handle that is a
// socket is a caller on COM1; an open handle of another kind, and comm type 0
// from any other producer, a local session.
TEST_F(Startup, Door32CommTypeZeroFromTheSecondsHostIsACallerOnASocket) {
    struct Case {
        const char* bbs;
        bool socket;
        bool local;
    } cases[] = {
        {"WWIV 5.9.0", true, false},
        {"WWIV 5.9.0", false, true},
        {"Lakeside BBS 1.0", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.bbs) + (c.socket ? " socket" : " pipe"));
        int pair[2];
        ASSERT_EQ(c.socket ? socketpair(AF_UNIX, SOCK_STREAM, 0, pair) : pipe(pair), 0);
        fresh();
        wireCaller();
        writeControl("BBSTYPE DOOR32\r\n");
        write("DOOR32.SYS", "0\r\n" + std::to_string(pair[0]) + "\r\n38400\r\n" + c.bbs +
                                "\r\n7\r\nJane Q Public\r\nJANE\r\n50\r\n2700\r\n1\r\n3\r\n");
        int code = rigRun([&c] {
            openDoor("triv.ctl");
            EXPECT_EQ(door.localMode, c.local);
            EXPECT_EQ(door.comPort, c.local ? 0 : 1);
            EXPECT_EQ(door.portActive, !c.local);
            haltProgram(0);
        });
        EXPECT_EQ(code, 0);
        close(pair[0]);
        close(pair[1]);
    }
}

}  // namespace
