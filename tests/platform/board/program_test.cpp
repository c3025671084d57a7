// Program exit: the exit chain, halts inside handlers, run-time errors and
// termination signals acted on at the next machine poll.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "platform/board/machine.h"
#include "platform/board/program.h"
#include "platform/services/dosfile.h"
#include "rig/rig.h"

namespace {

std::string trail;

void second() { trail += "2"; }
void first() {
    trail += "1";
    programSetExitProc(second);  // hands over, as closeDoor does
}
void halting() {
    trail += "h";
    programSetExitProc(second);
    haltProgram(7);
}

}  // namespace

TEST(Program, ExitChainRunsEveryHandlerInTurn) {
    rigInit();
    trail.clear();
    programSetExitProc(first);
    EXPECT_EQ(rigRun([] { haltProgram(0); }), 0);
    EXPECT_EQ(trail, "12");
    EXPECT_EQ(programExitProc(), nullptr);

    trail.clear();
    programSetExitProc(first);
    EXPECT_EQ(rigRun([] {}), RIG_RETURNED);  // a normal return runs the chain too
    EXPECT_EQ(trail, "12");
}

TEST(Program, HaltInsideHandlerEndsOnlyThatHandler) {
    rigInit();
    trail.clear();
    programSetExitProc(halting);
    EXPECT_EQ(rigRun([] { haltProgram(3); }), 7);
    EXPECT_EQ(trail, "h2");
}

TEST(Program, RuntimeErrorReportsAfterTheChainAndExitsWithItsNumber) {
    rigInit();
    trail.clear();
    programSetExitProc(first);
    testing::internal::CaptureStderr();
    EXPECT_EQ(rigRun([] { runtimeError(2); }), 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "trivia: Runtime error 2\n");
    EXPECT_EQ(trail, "12");
}

// The report names the failed file operation when the file service noted one
// for the same error, and only then.
TEST(Program, RuntimeErrorNamesTheFileThatFailed) {
    rigInit();
    std::string missing = "/nonexistent-dir-of-the-door/TRIVIA.CFG";
    testing::internal::CaptureStderr();
    EXPECT_EQ(rigRun([] {
                  DosFile f;
                  uint16_t err =
                      dosOpen(f, "/nonexistent-dir-of-the-door/TRIVIA.CFG", DosMode::read);
                  runtimeError(err);
              }),
              DOS_PATH_NOT_FOUND);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "trivia: Runtime error 3: open for reading " +
                                                          missing + " (DOS name " + missing +
                                                          "): no such directory\n");

    testing::internal::CaptureStderr();
    EXPECT_EQ(rigRun([] {
                  DosFile f;
                  dosOpen(f, "/nonexistent-dir-of-the-door/TRIVIA.CFG", DosMode::read);
                  runtimeError(DOS_WRITE_ERROR);  // not the noted failure
              }),
              DOS_WRITE_ERROR);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "trivia: Runtime error 101\n");
}

// Reports wait while the local console holds the terminal and come out, in
// order, when it lets go.
TEST(Program, ReportsWaitWhileHeldAndComeOutInOrder) {
    testing::internal::CaptureStderr();
    programHoldReports(true);
    programReport("first");
    programReport("second");
    std::string whileHeld = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    programHoldReports(false);
    programReport("third");
    EXPECT_EQ(whileHeld, "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "trivia: first\ntrivia: second\ntrivia: third\n");
}

TEST(Program, SignalHaltsAtTheNextPollOnce) {
    rigInit();
    trail.clear();
    // The handler polls the machine (as closeDoor flushing the port does): neither
    // the signal already acted on nor a second one may cut it short.
    programSetExitProc([] {
        machinePoll();
        std::raise(SIGHUP);
        machinePoll();
        trail += "c";
    });
    int code = rigRun([] {
        std::raise(SIGTERM);
        EXPECT_EQ(programPendingSignal(), SIGTERM);
        for (;;) machinePoll();
    });
    EXPECT_EQ(code, 128 + SIGTERM);
    EXPECT_EQ(trail, "c");
    EXPECT_EQ(programPendingSignal(), 0);
}

TEST(Program, CommandLine) {
    rigInit();
    const char* argv[] = {"trivia", "/L", "triv.ctl"};
    programSetArgs(3, argv);
    EXPECT_EQ(programParamCount(), 2);
    EXPECT_EQ(programParamStr(1), "/L");
    EXPECT_EQ(programParamStr(2), "triv.ctl");
    EXPECT_EQ(programParamStr(0), "");
    EXPECT_EQ(programParamStr(3), "");
}
