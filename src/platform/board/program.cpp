// platform/board/program.cpp -- program exit through one chain of exit handlers, the
// command line, and termination signals turned into an orderly halt.
#include "platform/board/program.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

struct ProgramState {
    ExitProc exitProc = nullptr;
    std::vector<std::string> params;
    int pendingRuntimeError = 0;  // reported once the exit chain has run
    uint16_t failedError = 0;     // the last failed file operation, for that report
    std::string failedDescription;
    bool holdReports = false;  // the local console holds the terminal
    std::vector<std::string> heldReports;
    bool exiting = false;  // the exit chain is running
    bool toLog = false;    // standard error is the caller's: reports go to the log
    std::string logPath;   // empty until named: reports for the log are kept
    int logFd = -1;
    std::vector<std::string> keptForLog;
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

namespace {

// A symbolic link the door may follow: its own or root's (another user's could
// point the door's appends at any file).
bool programTrustedLink(int dirFd, const char* name) {
    struct stat st {};
    return ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode) &&
           (st.st_uid == 0 || st.st_uid == ::geteuid());
}

// Opens one step of path from dirFd without following another user's link.
int programOpenStep(int dirFd, const std::string& name, int flags, mode_t mode) {
    int fd;
    do fd = ::openat(dirFd, name.c_str(), flags | O_NOFOLLOW, mode);
    while (fd < 0 && errno == EINTR);
    if (fd < 0 && (errno == ELOOP || errno == ENOTDIR) && programTrustedLink(dirFd, name.c_str())) {
        do fd = ::openat(dirFd, name.c_str(), flags, mode);
        while (fd < 0 && errno == EINTR);
    }
    return fd;
}

// The log for appending, each directory and the file itself reached step by
// step; -1 for anything but a regular file with one name.
int programOpenLog(const std::string& path) {
    if (path.empty() || path.back() == '/') return -1;
    int dirFd = ::open(path.front() == '/' ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::size_t start = 0;
    while (dirFd >= 0) {
        std::size_t slash = path.find('/', start);
        std::string name =
            path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        int next;
        if (slash == std::string::npos)
            next = programOpenStep(
                dirFd, name, O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC,
                0640);
        else if (name.empty()) next = ::dup(dirFd);
        else next = programOpenStep(dirFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
        ::close(dirFd);
        dirFd = next;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    if (dirFd < 0) return -1;
    struct stat st {};
    if (::fstat(dirFd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
        ::close(dirFd);
        return -1;
    }
    return dirFd;
}

std::string programStamped(const std::string& text) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    char when[32] = "";
    if (::localtime_r(&now, &local)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    return std::string(when) + " [" + std::to_string(::getpid()) + "] " + text;
}

// One report where it goes now: standard error, or the log.
void programEmit(const std::string& text) {
    if (!prog.toLog) {
        std::fputs(text.c_str(), stderr);
        std::fflush(stderr);
        return;
    }
    if (prog.logPath.empty()) {
        prog.keptForLog.push_back(text);
        return;
    }
    if (prog.logFd < 0) prog.logFd = programOpenLog(prog.logPath);
    if (prog.logFd < 0) return;
    std::string line = programStamped(text);
    for (std::size_t done = 0; done < line.size();) {
        ssize_t n = ::write(prog.logFd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
}

void programEmitKept() {
    std::vector<std::string> kept;
    kept.swap(prog.keptForLog);
    for (const std::string& text : kept) programEmit(text);
}

// At any way out (std::exit included): kept reports go to the default log.
void programFlushAtExit() {
    if (!prog.toLog) return;
    if (prog.logPath.empty() && !prog.keptForLog.empty()) prog.logPath = PROGRAM_DEFAULT_LOG;
    programEmitKept();
}

}  // namespace

void programReport(const std::string& line) {
    std::string text = "trivia: " + line + "\n";
    if (prog.holdReports) {
        prog.heldReports.push_back(std::move(text));
        return;
    }
    programEmit(text);
}

void programHoldReports(bool hold) {
    prog.holdReports = hold;
    if (hold) return;
    std::vector<std::string> held;
    held.swap(prog.heldReports);
    for (const std::string& text : held) programEmit(text);
}

void programReportsToLog() {
    if (prog.toLog) return;
    prog.toLog = true;
    static bool flushRegistered = false;
    if (!flushRegistered) {
        flushRegistered = true;
        std::atexit(programFlushAtExit);
    }
}

bool programReportsGoToLog() { return prog.toLog; }

void programSetReportLog(const std::string& path) {
    if (path != prog.logPath && prog.logFd >= 0) {
        ::close(prog.logFd);
        prog.logFd = -1;
    }
    prog.logPath = path;
    if (prog.toLog) programEmitKept();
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
