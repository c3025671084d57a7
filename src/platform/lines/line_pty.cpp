// platform/lines/line_pty.cpp -- a pseudo-terminal line: the door holds the master, a
// terminal program opens the slave (through the symlink LINK when given) as it
// would a serial port. Start-up waits for it; carrier while it stays open.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/lines/line_endpoints.h"
#include "platform/lines/line_fd.h"
#include "platform/board/program.h"

namespace {

constexpr int LINE_PTY_WAIT_MS = 100;

struct LinePtyEndpoint : LineFdEndpoint {
    std::string link;  // symlink to the slave, removed at close
};

void linePtyClose(Line& line) {
    lineFdClose(line);
    const std::string& link = lineEndpoint<LinePtyEndpoint>(line).link;
    if (!link.empty()) ::unlink(link.c_str());
}

const LineOps linePtyOps{"pty",   lineFdPump, linePtyClose, nullptr,
                         nullptr, nullptr,    nullptr,      nullptr};

// The master reports a hang-up while no one has the slave open.
bool linePtySlaveOpen(int master) {
    pollfd p{master, POLLIN, 0};
    ::poll(&p, 1, 0);
    return !(p.revents & POLLHUP);
}

}  // namespace

bool lineOpenPty(int com, const std::string& link, bool telnet, bool utf8, std::string& error) {
    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        error = std::string("cannot create a pseudo-terminal: ") + std::strerror(errno);
        if (master >= 0) ::close(master);
        return false;
    }
    std::string slave = ::ptsname(master);
    // The slave starts raw, so the caller's bytes pass untouched whatever the
    // terminal program sets up.
    int s = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
    if (s >= 0) {
        termios raw{};
        if (::tcgetattr(s, &raw) == 0) {
            ::cfmakeraw(&raw);
            ::tcsetattr(s, TCSANOW, &raw);
        }
        ::close(s);
    }
    if (!link.empty()) {
        if (::unlink(link.c_str()) != 0 && errno != ENOENT) {
            error = "cannot replace " + link + ": " + std::strerror(errno);
            ::close(master);
            return false;
        }
        if (::symlink(slave.c_str(), link.c_str()) != 0) {
            error = "cannot link " + link + ": " + std::strerror(errno);
            ::close(master);
            return false;
        }
    } else {
        programReport("COM" + std::to_string(com) + " waits for a terminal on " + slave);
    }
    while (!linePtySlaveOpen(master)) {
        ::poll(nullptr, 0, LINE_PTY_WAIT_MS);
        if (int sig = programPendingSignal()) {
            if (!link.empty()) ::unlink(link.c_str());
            std::exit(128 + sig);
        }
    }
    auto host = std::make_unique<LinePtyEndpoint>();
    host->inFd = host->outFd = master;
    host->link = link;
    lineFdPrepare(master, false);
    if (Line* line = lineFdWire(com, &linePtyOps, std::move(host), telnet, utf8))
        line->hangUpOnSignal = true;
    return true;
}
