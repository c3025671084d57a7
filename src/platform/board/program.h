// platform/board/program.h -- how the program ends: one call, haltProgram(code), that
// unwinds to main, where the chain of exit handlers runs. Each handler may
// install the one to run next (the door's closeDoor hands over to the one it
// found installed).
#pragma once

#include <csignal>
#include <cstdint>
#include <string>

using ExitProc = void (*)();

struct ProgramHalt {
    int code;
};

void programInit();  // no exit handler, no pending signal; installs signal handlers once
ExitProc programExitProc();
void programSetExitProc(ExitProc proc);

// Ends the program with an exit code: throws ProgramHalt to programRun.
[[noreturn]] void haltProgram(int code);
// A failed file operation: reports "Runtime error N" and halts with code N.
// The report names the failed operation and its file when the file service
// noted one with the same error (programNoteFileFailure).
[[noreturn]] void runtimeError(uint16_t dosError);
// The last failed file operation in words ("open for reading /srv/bbs/TRIVIA.CFG
// (DOS name TRIVIA.CFG): no such file") and its DOS error; the next failure
// replaces it.
void programNoteFileFailure(uint16_t dosError, const std::string& description);

// One line for the sysop on standard error, "trivia: " put in front. While the
// local console holds the host terminal (its alternate screen) the lines wait,
// and programHoldReports(false) writes them once the terminal is back, so none
// is lost behind the screen.
void programReport(const std::string& line);
void programHoldReports(bool hold);
// Standard error is the caller's line (the same file, socket or terminal): from
// now on reports never go there. They go to the log file, each with the date,
// time and process id in front; those that come before the log is named are
// kept until programSetReportLog (or the program's end, which uses
// PROGRAM_DEFAULT_LOG). The log is opened for appending only if it is a regular
// file reached without another user's symbolic link; a new one gets mode 0640
// (less by the umask). A log that cannot be opened loses the lines: they never
// go to the caller.
void programReportsToLog();
bool programReportsGoToLog();
// The log file's host path, relative to the current directory (the door's).
void programSetReportLog(const std::string& path);
inline constexpr const char* PROGRAM_DEFAULT_LOG = "trivia.log";

// Runs body; on its return (code 0 unless it says otherwise) or a halt runs the
// exit chain (take the handler, clear it, call it, until none is left) and
// returns the exit code. A halt inside a handler ends that handler and goes on.
int programRun(int (*body)());

// The command line, as DOS programs see it: parameters 1..count, without the
// program's name. programSetArgs is called once by main (and by tests).
void programSetArgs(int argc, const char* const* argv);
int programParamCount();
std::string programParamStr(int index);  // empty outside 1..count

// SIGTERM, SIGHUP or SIGINT seen and not yet acted on (0 when none, and always 0
// while the exit chain runs). machinePoll turns it into haltProgram(128 + signal).
int programPendingSignal();
// Set by the signal handler; machinePoll looks at it before asking the above.
extern volatile std::sig_atomic_t programSignal;
void programClearSignal();  // the pending signal has been acted on
