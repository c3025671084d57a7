// platform/board/program.cpp -- program exit through one chain of exit handlers, the
// command line, and termination signals turned into an orderly halt.
#include "platform/board/program.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct ProgramState {
    ExitProc exitProc = nullptr;
    std::vector<std::string> params;
    int pendingRuntimeError = 0;  // reported once the exit chain has run
    uint16_t failedError = 0;     // the last failed file operation, for that report
    std::string failedDescription;
    bool holdReports = false;     // the local console holds the terminal
    std::vector<std::string> heldReports;
    bool exiting = false;         // the exit chain is running
};

ProgramState prog;

}  // namespace

// Written by the signal handler: only a lock-free atomic store happens there.
volatile std::sig_atomic_t programSignal = 0;

namespace {

bool programHandlersInstalled = false;

extern "C" void programOnSignal(int sig) { programSignal = sig; }

void programInstallSignals() {
    if (programHandlersInstalled) return;
    programHandlersInstalled = true;
    struct sigaction sa {};
    sa.sa_handler = programOnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a blocking poll returns so the halt comes soon
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) sigaction(sig, &sa, nullptr);
    // A caller hanging up on a socket must end the door through carrier loss,
    // not kill it with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace

void programInit() {
    prog.exitProc = nullptr;
    prog.pendingRuntimeError = 0;
    prog.failedError = 0;
    prog.failedDescription.clear();
    prog.exiting = false;
    programSignal = 0;
    programInstallSignals();
}

ExitProc programExitProc() { return prog.exitProc; }
void programSetExitProc(ExitProc proc) { prog.exitProc = proc; }

void haltProgram(int code) { throw ProgramHalt{code}; }

void runtimeError(uint16_t dosError) {
    prog.pendingRuntimeError = dosError;
    throw ProgramHalt{dosError};
}

void programNoteFileFailure(uint16_t dosError, const std::string& description) {
    prog.failedError = dosError;
    prog.failedDescription = description;
}

void programReport(const std::string& line) {
    std::string text = "trivia: " + line + "\n";
    if (prog.holdReports) {
        prog.heldReports.push_back(std::move(text));
        return;
    }
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

void programHoldReports(bool hold) {
    prog.holdReports = hold;
    if (hold) return;
    std::vector<std::string> held;
    held.swap(prog.heldReports);
    for (const std::string& text : held) std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

int programRun(int (*body)()) {
    int code = 0;
    try {
        code = body();
    } catch (const ProgramHalt& halt) {
        code = halt.code;
    }
    // Each handler is taken off before it runs, so one that halts is not run again.
    // A signal that comes now must not cut a handler short (the terminal and
    // the port are being put back): it is not acted on while the chain runs.
    prog.exiting = true;
    while (ExitProc proc = prog.exitProc) {
        prog.exitProc = nullptr;
        try {
            proc();
        } catch (const ProgramHalt& halt) {
            code = halt.code;
        }
    }
    prog.exiting = false;
    programSignal = 0;
    if (prog.pendingRuntimeError) {
        std::string line = "Runtime error " + std::to_string(prog.pendingRuntimeError);
        if (prog.failedError == prog.pendingRuntimeError && !prog.failedDescription.empty())
            line += ": " + prog.failedDescription;
        programReport(line);
        prog.pendingRuntimeError = 0;
    }
    return code;
}

void programSetArgs(int argc, const char* const* argv) {
    prog.params.clear();
    for (int i = 1; i < argc; ++i) prog.params.emplace_back(argv[i] ? argv[i] : "");
}

int programParamCount() { return static_cast<int>(prog.params.size()); }

std::string programParamStr(int index) {
    if (index < 1 || index > programParamCount()) return {};
    return prog.params[static_cast<size_t>(index - 1)];
}

int programPendingSignal() { return prog.exiting ? 0 : programSignal; }
void programClearSignal() { programSignal = 0; }
