// platform/ui/sysop_socket.cpp -- the local console served on a Unix socket. The
// renderer and the key decoder are the terminal backend's; only the host side
// differs: a non-blocking listening socket, one attached connection, output
// that waits in a buffer while the sysop's terminal is slow (a new frame is
// drawn only once the last one has gone, so a stalled sysop never stalls the
// door), and a pseudo-terminal for the sysop's shell, relayed to the
// connection while the shell runs. A sysop who closes the connection during
// the shell hangs it up.
#include "platform/ui/sysop_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/board/clock.h"
#include "platform/services/environment.h"
#include "platform/board/machine.h"
#include "platform/board/program.h"
#include "platform/ui/terminal.h"
#include "platform/ui/terminal_keys.h"
#include "platform/ui/terminal_screen.h"

namespace {

constexpr int LISTEN_ROWS = 25;  // the attached terminal is taken to be 80x25
constexpr int LISTEN_COLUMNS = 80;
constexpr uint32_t LISTEN_DRAW_INTERVAL_MS = 30;
constexpr uint32_t LISTEN_READ_INTERVAL_MS = 2;
constexpr uint32_t LISTEN_ACCEPT_INTERVAL_MS = 50;
constexpr int LISTEN_BACKLOG = 4;
constexpr int LISTEN_GOODBYE_WAIT_MS = 200;  // for the last bytes to a sysop at the end
// Output of the shell is read from the pseudo-terminal only while less than
// this waits for the sysop's terminal, so a fast writer is slowed, not buffered.
constexpr size_t LISTEN_RELAY_LIMIT = 64 * 1024;

constexpr char LISTEN_BUSY[] = "trivia: another sysop is attached to this console\r\n";
constexpr char LISTEN_NOT_YOURS[] = "trivia: this console belongs to another user\r\n";
constexpr char LISTEN_ENDED[] = "trivia: the door has ended\r\n";

struct ListenState {
    bool started = false;
    bool suspended = false;
    std::string path;
    int serverFd = -1;
    dev_t dev = 0;  // the socket file we made, so only it is removed
    ino_t ino = 0;
    int connFd = -1;
    std::string pending;  // bytes the connection has not taken yet
    uint64_t lastDraw = 0, lastRead = 0, lastAccept = 0;
    int bandTop = 0;
    std::vector<uint8_t> frame;
    std::string out;
    int ptyMaster = -1, ptySlave = -1;
    bool ptyOpen = false;  // the shell's side still has the terminal
};

ListenState lis;

void sysopSocketChildClose();
int sysopSocketChildOpen();
void sysopSocketChildRelay(int waitMs);
const EnvChildTerminal SYSOP_SOCKET_CHILD_TERMINAL{sysopSocketChildOpen, sysopSocketChildRelay,
                                                   sysopSocketChildClose, true};

void sysopSocketDetach() {
    if (lis.connFd < 0) return;
    machineRemoveWaitFd(lis.connFd);
    ::close(lis.connFd);
    lis.connFd = -1;
    lis.pending.clear();
    terminalKeysInit(terminalEscWait());  // a half-read key dies with its sysop
    // A shell left without its sysop is hung up.
    if (lis.ptyMaster >= 0) {
        ::close(lis.ptyMaster);
        lis.ptyMaster = -1;
    }
    machineNoteActivity();
}

// Writes what the connection takes without waiting; a broken connection detaches.
void sysopSocketFlush() {
    while (lis.connFd >= 0 && !lis.pending.empty()) {
        ssize_t n =
            ::send(lis.connFd, lis.pending.data(), lis.pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            lis.pending.erase(0, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        } else {
            sysopSocketDetach();
        }
    }
}

void sysopSocketSend(const char* data, size_t size) {
    if (lis.connFd < 0) return;
    lis.pending.append(data, size);
    sysopSocketFlush();
}

// At the end: gives the last bytes a short while to leave.
void sysopSocketFlushWaiting() {
    uint64_t end = clockMs() + LISTEN_GOODBYE_WAIT_MS;
    for (int tries = 0; lis.connFd >= 0 && !lis.pending.empty() && tries < 20; ++tries) {
        pollfd p{lis.connFd, POLLOUT, 0};
        ::poll(&p, 1, LISTEN_GOODBYE_WAIT_MS / 20);
        sysopSocketFlush();
        if (!clockIsManual() && clockMs() > end) break;
    }
}

void sysopSocketDraw() {
    lis.lastDraw = clockMs();
    if (lis.connFd < 0 || !lis.pending.empty()) return;
    lis.out.clear();
    terminalScreenDrawVideo(LISTEN_ROWS, lis.bandTop, lis.frame, lis.out);
    if (!lis.out.empty()) sysopSocketSend(lis.out.data(), lis.out.size());
}

bool sysopSocketPeerIsOurs(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
    return peer.uid == ::geteuid() || peer.uid == 0;
}

void sysopSocketRefuse(int fd, const char* message) {
    [[maybe_unused]] ssize_t n =
        ::send(fd, message, std::strlen(message), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::close(fd);
}

// Takes every waiting connection: the first becomes the sysop when nobody is
// attached, the others are told and closed.
void sysopSocketAccept() {
    lis.lastAccept = clockMs();
    for (;;) {
        int fd = ::accept4(lis.serverFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        if (!sysopSocketPeerIsOurs(fd)) {
            sysopSocketRefuse(fd, LISTEN_NOT_YOURS);
        } else if (lis.connFd >= 0) {
            sysopSocketRefuse(fd, LISTEN_BUSY);
        } else {
            lis.connFd = fd;
            machineAddWaitFd(fd);
            machineNoteActivity();
            terminalKeysInit(terminalEscWait());
            terminalScreenInit(LISTEN_ROWS);  // a new terminal: everything is drawn
            lis.bandTop = 0;
            sysopSocketSend(TERMINAL_ENTER, sizeof TERMINAL_ENTER - 1);
            sysopSocketDraw();
        }
    }
}

void sysopSocketReadKeys() {
    lis.lastRead = clockMs();
    uint8_t buffer[256];
    terminalKeysTick();
    // Only what the keyboard buffer can take is read: the rest of a long paste
    // waits in the socket until the door has read the keys before it.
    while (lis.connFd >= 0) {
        size_t want = std::min(sizeof buffer, terminalKeysRoom());
        if (want == 0) break;
        ssize_t n = ::read(lis.connFd, buffer, want);
        if (n > 0) {
            terminalKeysFeed(buffer, static_cast<size_t>(n));
            if (static_cast<size_t>(n) < want) break;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            sysopSocketDetach();  // the sysop went away (or the connection broke)
        }
    }
    terminalKeysTick();
}

void sysopSocketPump() {
    if (!lis.started || lis.suspended || !machineHostDue()) return;
    uint64_t now = clockMs();
    if (now - lis.lastAccept >= LISTEN_ACCEPT_INTERVAL_MS) sysopSocketAccept();
    if (lis.connFd < 0) return;
    if (now - lis.lastRead >= LISTEN_READ_INTERVAL_MS) sysopSocketReadKeys();
    sysopSocketFlush();
    if (now - lis.lastDraw >= LISTEN_DRAW_INTERVAL_MS) sysopSocketDraw();
}

// The child's terminal: a pseudo-terminal of the attached sysop's size.
int sysopSocketChildOpen() {
    if (lis.connFd < 0) {
        programReport("no sysop is attached to the console; the shell is not started");
        return -1;
    }
    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) return -1;
    const char* name = nullptr;
    int slave = -1;
    if (::grantpt(master) == 0 && ::unlockpt(master) == 0 && (name = ::ptsname(master)))
        slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        ::close(master);
        return -1;
    }
    winsize size{};
    size.ws_row = LISTEN_ROWS;
    size.ws_col = LISTEN_COLUMNS;
    ::ioctl(master, TIOCSWINSZ, &size);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    lis.ptyMaster = master;
    lis.ptySlave = slave;
    lis.ptyOpen = true;
    return slave;
}

// Once only the shell holds its side, reading the master ends with EIO when it is done.
void sysopSocketCloseSlave() {
    if (lis.ptySlave < 0) return;
    ::close(lis.ptySlave);
    lis.ptySlave = -1;
}

// Moves the shell's output to the connection (what it takes; the rest waits).
void sysopSocketChildOutput() {
    char buffer[4096];
    while (lis.ptyMaster >= 0 && lis.ptyOpen && lis.pending.size() < LISTEN_RELAY_LIMIT) {
        ssize_t n = ::read(lis.ptyMaster, buffer, sizeof buffer);
        if (n > 0) {
            lis.pending.append(buffer, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // EAGAIN: nothing now; EIO: every program of the shell closed it.
            if (n == 0 || errno != EAGAIN) lis.ptyOpen = false;
            break;
        }
    }
    sysopSocketFlush();
}

// The sysop's keys to the shell, as typed.
void sysopSocketChildInput() {
    char buffer[1024];
    ssize_t n;
    do n = ::read(lis.connFd, buffer, sizeof buffer);
    while (n < 0 && errno == EINTR);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
        sysopSocketDetach();
        return;
    }
    for (ssize_t done = 0; n > 0 && done < n && lis.ptyMaster >= 0;) {
        ssize_t w = ::write(lis.ptyMaster, buffer + done, static_cast<size_t>(n - done));
        if (w > 0) {
            done += w;
        } else if (w < 0 && errno == EAGAIN) {
            // The shell is not reading; its input buffer is full. Wait a little, then drop.
            pollfd p{lis.ptyMaster, POLLOUT, 0};
            if (::poll(&p, 1, 100) <= 0) break;
        } else if (!(w < 0 && errno == EINTR)) {
            break;
        }
    }
}

void sysopSocketChildRelay(int waitMs) {
    sysopSocketCloseSlave();  // the child has its own copy now
    pollfd fds[2];
    nfds_t count = 0;
    int connAt = -1, ptyAt = -1;
    if (lis.connFd >= 0) {
        short events = POLLIN;
        if (!lis.pending.empty()) events |= POLLOUT;
        connAt = static_cast<int>(count);
        fds[count++] = pollfd{lis.connFd, events, 0};
    }
    if (lis.ptyMaster >= 0 && lis.ptyOpen && lis.pending.size() < LISTEN_RELAY_LIMIT) {
        ptyAt = static_cast<int>(count);
        fds[count++] = pollfd{lis.ptyMaster, POLLIN, 0};
    }
    if (::poll(fds, count, waitMs) <= 0) return;
    if (ptyAt >= 0 && fds[ptyAt].revents) sysopSocketChildOutput();
    if (connAt >= 0 && lis.connFd >= 0) {
        if (fds[connAt].revents & POLLOUT) sysopSocketFlush();
        if (fds[connAt].revents & (POLLIN | POLLHUP | POLLERR)) sysopSocketChildInput();
    }
}

void sysopSocketChildClose() {
    sysopSocketCloseSlave();
    // The shell's last words: a pseudo-terminal hands its bytes on a moment after
    // they were written, and reports the end (EIO) once they have all been read.
    for (int tries = 0; tries < 10 && lis.ptyMaster >= 0 && lis.ptyOpen; ++tries) {
        pollfd p{lis.ptyMaster, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) break;
        sysopSocketChildOutput();
    }
    if (lis.ptyMaster >= 0) {
        ::close(lis.ptyMaster);  // hangs up what is left of the shell
        lis.ptyMaster = -1;
    }
    lis.ptyOpen = false;
}

bool sysopSocketFail(const std::string& reason) {
    programReport("DOOR_CONSOLE=listen:" + lis.path + ": " + reason);
    lis = ListenState{};
    return false;
}

}  // namespace

bool sysopSocketStart(const std::string& path) {
    if (lis.started) return true;
    lis = ListenState{};
    lis.path = path;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path)
        return sysopSocketFail("a socket path must have 1 to " +
                               std::to_string(sizeof addr.sun_path - 1) + " characters");
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);

    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode))
            return sysopSocketFail("exists and is not a socket; it is left alone");
        // A socket nobody answers on is what an ended door left behind.
        int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int rc = ::connect(probe, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
        int err = errno;
        ::close(probe);
        if (rc == 0) return sysopSocketFail("another door is serving its console there");
        if (err != ECONNREFUSED)
            return sysopSocketFail(std::string("cannot be used: ") + std::strerror(err));
        if (::unlink(path.c_str()) != 0)
            return sysopSocketFail(std::string("cannot replace the old socket: ") +
                                   std::strerror(errno));
    }

    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return sysopSocketFail(std::string("no socket: ") + std::strerror(errno));
    // Made with mode 0600 from the start: nobody else may connect, not even for a moment.
    mode_t savedMask = ::umask(0177);
    int rc = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    int err = errno;
    ::umask(savedMask);
    if (rc != 0 || ::listen(fd, LISTEN_BACKLOG) != 0 || ::lstat(path.c_str(), &st) != 0) {
        if (rc == 0) {
            err = errno;
            ::unlink(path.c_str());
        }
        ::close(fd);
        return sysopSocketFail(std::string("cannot listen: ") + std::strerror(err));
    }
    lis.serverFd = fd;
    lis.dev = st.st_dev;
    lis.ino = st.st_ino;
    lis.started = true;
    terminalScreenInit(LISTEN_ROWS);
    terminalKeysInit(terminalEscWait());
    machineAddHostPump(sysopSocketPump);
    machineAddWaitFd(fd);
    envSetChildHooks(sysopSocketSuspend, sysopSocketResume, &SYSOP_SOCKET_CHILD_TERMINAL);
    return true;
}

void sysopSocketStop() {
    if (!lis.started) return;
    sysopSocketChildClose();
    if (lis.connFd >= 0) {
        sysopSocketFlushWaiting();
        std::string goodbye = std::string(TERMINAL_LEAVE) + LISTEN_ENDED;
        sysopSocketSend(goodbye.data(), goodbye.size());
        sysopSocketFlushWaiting();
        sysopSocketDetach();
    }
    machineRemovePump(sysopSocketPump);
    machineRemoveWaitFd(lis.serverFd);
    envSetChildHooks(nullptr, nullptr);
    ::close(lis.serverFd);
    struct stat st {};
    if (::lstat(lis.path.c_str(), &st) == 0 && st.st_dev == lis.dev && st.st_ino == lis.ino)
        ::unlink(lis.path.c_str());
    lis = ListenState{};
}

void sysopSocketRefresh() {
    if (!lis.started || lis.suspended) return;
    sysopSocketAccept();
    sysopSocketReadKeys();
    sysopSocketFlush();
    sysopSocketDraw();
}

bool sysopSocketAttached() { return lis.connFd >= 0; }

void sysopSocketSuspend() {
    if (!lis.started || lis.suspended) return;
    if (lis.connFd >= 0) {
        sysopSocketFlushWaiting();
        sysopSocketDraw();
        sysopSocketSend(TERMINAL_LEAVE, sizeof TERMINAL_LEAVE - 1);
    }
    lis.suspended = true;
}

void sysopSocketResume() {
    if (!lis.started || !lis.suspended) return;
    lis.suspended = false;
    if (lis.connFd < 0) return;
    terminalKeysInit(terminalEscWait());
    sysopSocketSend(TERMINAL_ENTER, sizeof TERMINAL_ENTER - 1);
    terminalScreenInvalidate();
    sysopSocketDraw();
}
