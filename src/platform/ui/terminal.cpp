// platform/ui/terminal.cpp -- the host side of the terminal backend: termios raw
// mode, the alternate screen, the pump that reads keys without blocking and
// redraws at most every TERMINAL_DRAW_INTERVAL_MS (in the polls that do host
// work), and the restore that runs on a normal end, a halt, a termination
// signal (through the exit chain and main), a crash signal and std::terminate.
// Raw mode turns ISIG off, so Ctrl-C reaches the door as a key, as it did on the PC.
#include "platform/ui/terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "platform/board/clock.h"
#include "platform/services/environment.h"
#include "platform/board/machine.h"
#include "platform/board/program.h"
#include "platform/ui/terminal_keys.h"
#include "platform/ui/terminal_screen.h"

namespace {

constexpr uint32_t TERMINAL_DRAW_INTERVAL_MS = 30;
// A busy door polls for keys after every character it sends; the terminal is
// read at most this often so that such a door does not make a system call per poll.
constexpr uint32_t TERMINAL_READ_INTERVAL_MS = 2;
constexpr int TERMINAL_MIN_COLUMNS = 80;
constexpr int TERMINAL_MIN_ROWS = 25;

constexpr int TERMINAL_CRASH_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

struct TerminalState {
    int inFd = -1, outFd = -1;
    bool ownsFd = false;  // /dev/tty was opened
    termios saved{};
    bool started = false;
    bool suspended = false;
    uint64_t lastDraw = 0;
    uint64_t lastRead = 0;
    int hostColumns = 0, hostRows = 0;
    std::string out;
    int bandTop = 0;  // first row shown when the mode is taller than the terminal
    std::vector<uint8_t> frame;
};

TerminalState term;
// Read by the crash handlers: true while the terminal is in raw mode.
volatile std::sig_atomic_t terminalRaw = 0;
std::terminate_handler terminalPreviousTerminate = nullptr;

void terminalWrite(const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(term.outFd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                machineWait(1);
                continue;
            }
            return;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}

bool terminalSize(int& columns, int& rows) {
    winsize ws{};
    if (::ioctl(term.outFd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0) return false;
    columns = ws.ws_col;
    rows = ws.ws_row;
    return true;
}

void terminalRawMode() {
    termios raw = term.saved;
    raw.c_iflag &=
        ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag = (raw.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB)) | CS8;
    raw.c_cc[VMIN] = 0;  // reads return at once with what is there
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(term.inFd, TCSAFLUSH, &raw);
    terminalWrite(TERMINAL_ENTER, sizeof TERMINAL_ENTER - 1);
    terminalRaw = 1;
}

// Only async-signal-safe calls: a crash handler runs this.
void terminalRestoreMode() {
    if (!terminalRaw) return;
    terminalRaw = 0;
    [[maybe_unused]] ssize_t n = ::write(term.outFd, TERMINAL_LEAVE, sizeof TERMINAL_LEAVE - 1);
    ::tcsetattr(term.inFd, TCSADRAIN, &term.saved);  // keys typed ahead stay for the shell
}

void terminalCrashSignal(int sig) {
    terminalRestoreMode();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void terminalOnTerminate() {
    terminalRestoreMode();
    if (terminalPreviousTerminate) terminalPreviousTerminate();
    std::abort();
}

void terminalReadKeys() {
    term.lastRead = clockMs();
    uint8_t buffer[256];
    terminalKeysTick();
    // Only what the keyboard buffer can take is read: the rest of a long paste
    // waits in the terminal until the door has read the keys before it.
    for (;;) {
        size_t want = std::min(sizeof buffer, terminalKeysRoom());
        if (want == 0) break;
        ssize_t n = ::read(term.inFd, buffer, want);
        if (n <= 0) break;
        terminalKeysFeed(buffer, static_cast<size_t>(n));
        if (static_cast<size_t>(n) < want) break;
    }
    terminalKeysTick();
}

void terminalDraw() {
    int columns = 0, rows = 0;
    if (terminalSize(columns, rows) && (columns != term.hostColumns || rows != term.hostRows)) {
        term.hostColumns = columns;
        term.hostRows = rows;
        terminalScreenInit(rows);  // resized: draw everything again
    }
    term.out.clear();
    terminalScreenDrawVideo(term.hostRows, term.bandTop, term.frame, term.out);
    if (!term.out.empty()) terminalWrite(term.out.data(), term.out.size());
    term.lastDraw = clockMs();
}

// Host work (the clock, the terminal's keys, drawing) only in the polls the
// machine gives to it: a busy door polls after every character, and reading
// the clock at each poll cost a quarter of its time.
void terminalPump() {
    if (!term.started || term.suspended || !machineHostDue()) return;
    uint64_t now = clockMs();
    if (now - term.lastRead >= TERMINAL_READ_INTERVAL_MS) terminalReadKeys();
    if (now - term.lastDraw >= TERMINAL_DRAW_INTERVAL_MS) terminalDraw();
}

// A terminal opened as /dev/tty is where the sysop's shell belongs: the door's
// standard input and output are something else, perhaps the caller's line.
int terminalChildOpen() { return term.inFd; }
void terminalChildClose() {}
const EnvChildTerminal TERMINAL_CHILD_TERMINAL{terminalChildOpen, nullptr, terminalChildClose,
                                               false};

}  // namespace

uint32_t terminalEscWait() {
    std::string value = envGet("DOOR_ESC_WAIT");
    if (value.empty()) return TERMINAL_KEYS_ESC_WAIT_MS;
    char* end = nullptr;
    unsigned long ms = std::strtoul(value.c_str(), &end, 10);
    return (end && *end == '\0' && ms <= 5000) ? static_cast<uint32_t>(ms)
                                               : TERMINAL_KEYS_ESC_WAIT_MS;
}

bool terminalStart() {
    if (term.started) return true;
    term = TerminalState{};
    if (::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO)) {
        term.inFd = STDIN_FILENO;
        term.outFd = STDOUT_FILENO;
    } else {
        int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            programReport("DOOR_CONSOLE=terminal needs a terminal, and there is none");
            return false;
        }
        term.inFd = term.outFd = fd;
        term.ownsFd = true;
    }
    int columns = 0, rows = 0;
    if (!terminalSize(columns, rows) || columns < TERMINAL_MIN_COLUMNS ||
        rows < TERMINAL_MIN_ROWS) {
        programReport("the local console needs a terminal of at least " +
                      std::to_string(TERMINAL_MIN_COLUMNS) + "x" +
                      std::to_string(TERMINAL_MIN_ROWS) + "; this one is " +
                      std::to_string(columns) + "x" + std::to_string(rows) +
                      ". Enlarge it, or run with DOOR_CONSOLE=headless.");
        if (term.ownsFd) ::close(term.inFd);
        term = TerminalState{};
        return false;
    }
    if (::tcgetattr(term.inFd, &term.saved) != 0) {
        programReport("cannot read the terminal's settings");
        if (term.ownsFd) ::close(term.inFd);
        term = TerminalState{};
        return false;
    }
    term.hostColumns = columns;
    term.hostRows = rows;
    terminalScreenInit(rows);
    terminalKeysInit(terminalEscWait());
    for (int sig : TERMINAL_CRASH_SIGNALS) std::signal(sig, terminalCrashSignal);
    terminalPreviousTerminate = std::set_terminate(terminalOnTerminate);
    terminalRawMode();
    term.started = true;
    machineAddHostPump(terminalPump);
    machineAddWaitFd(term.inFd);
    envSetChildHooks(terminalSuspend, terminalResume,
                     term.ownsFd ? &TERMINAL_CHILD_TERMINAL : nullptr);
    terminalDraw();
    return true;
}

void terminalStop() {
    if (!term.started) return;
    terminalRestoreMode();
    machineRemovePump(terminalPump);
    machineRemoveWaitFd(term.inFd);
    envSetChildHooks(nullptr, nullptr);
    for (int sig : TERMINAL_CRASH_SIGNALS) std::signal(sig, SIG_DFL);
    std::set_terminate(terminalPreviousTerminate);
    if (term.ownsFd) ::close(term.inFd);
    term.started = false;
}

void terminalSuspend() {
    if (!term.started || term.suspended) return;
    terminalDraw();
    terminalRestoreMode();
    term.suspended = true;
}

void terminalResume() {
    if (!term.started || !term.suspended) return;
    term.suspended = false;
    terminalRawMode();
    terminalScreenInvalidate();
    terminalDraw();
}

void terminalRefresh() {
    if (!term.started || term.suspended) return;
    terminalReadKeys();
    terminalDraw();
}
