// platform/lines/line_fd.cpp -- descriptor lines: one poll per pump tells what can be
// read and written; output leaves in as few writes as the host allows.
#include "platform/lines/line_fd.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/lines/line_endpoints.h"
#include "platform/board/machine.h"

namespace {

constexpr int LINE_KEEPALIVE_IDLE_S = 60;
constexpr int LINE_KEEPALIVE_INTERVAL_S = 10;
constexpr int LINE_KEEPALIVE_COUNT = 6;
constexpr unsigned LINE_USER_TIMEOUT_MS = 120000;  // unacknowledged output gives up too
// A blocking descriptor is written in pieces that a ready pipe or terminal takes whole.
constexpr std::size_t LINE_BLOCKING_CHUNK = 512;
constexpr int LINE_BLOCKING_ROUNDS = 64;

bool lineFdReady(int fd, short events) {
    pollfd p{fd, events, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & events);
}

// How much the host's queue takes now without running more than
// LINE_HOST_AHEAD ahead of the caller: the kernel's send buffer on a socket may
// be megabytes, which a caller reading at modem speed takes minutes to drain
// (and a Ctrl-K would only stop after it). A descriptor without such a count
// (a pipe) is bounded by its own small buffer.
std::size_t lineFdHostRoom(int fd) {
    int queued = 0;
    if (::ioctl(fd, TIOCOUTQ, &queued) != 0) return SIZE_MAX;
    return queued >= LINE_HOST_AHEAD ? 0 : static_cast<std::size_t>(LINE_HOST_AHEAD - queued);
}

void lineFdWrite(Line& line) {
    LineFdEndpoint& fd = lineEndpoint<LineFdEndpoint>(line);
    std::size_t room = std::min(lineFdHostRoom(fd.outFd), linePaceAllows(line));
    for (int round = 0; !line.output.empty() && line.connected && room > 0; ++round) {
        std::size_t size = std::min(line.output.size(), room);
        if (fd.blocking) {
            if (round == LINE_BLOCKING_ROUNDS || (round > 0 && !lineFdReady(fd.outFd, POLLOUT)))
                return;
            if (size > LINE_BLOCKING_CHUNK) size = LINE_BLOCKING_CHUNK;
        }
        ssize_t n = fd.socket
                        ? ::send(fd.outFd, line.output.data(), size, MSG_NOSIGNAL | MSG_DONTWAIT)
                        : ::write(fd.outFd, line.output.data(), size);
        if (n > 0) {
            line.output.consume(static_cast<std::size_t>(n));
            if (room != SIZE_MAX) room -= static_cast<std::size_t>(n);
            linePaceSent(line, static_cast<std::size_t>(n));
            machineNoteActivity();  // a door that is sending is not idle
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        lineHangUp(line);  // EPIPE, ECONNRESET, EIO...
    }
}

// Reading stops while the output is full too: telnet answers to a peer that
// sends requests but never reads would otherwise pile up without bound. A peer
// that has hung up sends nothing more, so then the rest is read regardless:
// the read is what sees the end (a closed pty reads EIO while its unread
// output stays full for ever).
void lineFdRead(Line& line, bool peerGone) {
    const LineFdEndpoint& fd = lineEndpoint<LineFdEndpoint>(line);
    uint8_t buffer[4096];
    while (line.connected && lineInputSize(line) < LINE_INPUT_LIMIT &&
           (peerGone || line.output.size() < LINE_OUTPUT_LIMIT)) {
        ssize_t n = fd.socket && !fd.blocking ? ::recv(fd.inFd, buffer, sizeof buffer, MSG_DONTWAIT)
                                              : ::read(fd.inFd, buffer, sizeof buffer);
        if (n > 0) {
            lineReceived(line, buffer, static_cast<std::size_t>(n));
            if (fd.blocking || static_cast<std::size_t>(n) < sizeof buffer) return;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        lineHangUp(line);  // end of input, reset, or the terminal went away (EIO)
    }
}

void lineFdRestoreSocketOptions(int fd, const LineSocketOptions& o) {
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &o.noDelay, sizeof o.noDelay);
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &o.keepAlive, sizeof o.keepAlive);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &o.keepIdle, sizeof o.keepIdle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &o.keepInterval, sizeof o.keepInterval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &o.keepCount, sizeof o.keepCount);
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &o.userTimeout, sizeof o.userTimeout);
}

const LineOps lineFdOps{"fd", lineFdPump, lineFdClose, nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace

void lineFdPump(Line& line) {
    if (!line.connected) return;
    const LineFdEndpoint& fd = lineEndpoint<LineFdEndpoint>(line);
    // POLLRDHUP: a socket caller's FIN shows before the bytes sent ahead of it are read.
    pollfd fds[2] = {{fd.inFd, POLLIN | POLLRDHUP, 0}, {fd.outFd, POLLOUT, 0}};
    nfds_t count = 1;
    if (!line.output.empty()) {
        if (fd.outFd == fd.inFd) fds[0].events |= POLLOUT;
        else count = 2;
    }
    if (::poll(fds, count, 0) <= 0) return;
    short in = fds[0].revents;
    short out = fd.outFd == fd.inFd ? in : fds[1].revents;
    if (in & (POLLRDHUP | POLLHUP | POLLERR)) lineNotePeerGone(line);
    if (in & (POLLIN | POLLHUP | POLLERR)) lineFdRead(line, (in & (POLLHUP | POLLERR)) != 0);
    if (line.connected && (out & POLLOUT)) lineFdWrite(line);
    // A hang-up with nothing left to read ends the connection.
    if (line.connected &&
        ((in & (POLLHUP | POLLERR | POLLNVAL)) || (count == 2 && (out & (POLLHUP | POLLERR)))) &&
        !(in & POLLIN))
        lineHangUp(line);
}

void lineFdClose(Line& line) {
    LineFdEndpoint& fd = lineEndpoint<LineFdEndpoint>(line);
    if (line.connected && fd.outFd >= 0 && !line.output.empty()) lineFdWrite(line);
    if (fd.restoreOptions) lineFdRestoreSocketOptions(fd.inFd, fd.saved);
    fd.restoreOptions = false;
    if (fd.inFd > 2) ::close(fd.inFd);
    if (fd.outFd > 2 && fd.outFd != fd.inFd) ::close(fd.outFd);
    fd.inFd = fd.outFd = -1;
}

Line* lineFdWire(int com, const LineOps* ops, std::unique_ptr<LineFdEndpoint> endpoint, bool telnet,
                 bool utf8) {
    int waitFd = endpoint->inFd;
    return lineWire(com, ops, std::move(endpoint), waitFd, telnet, utf8);
}

// TCP over IPv4 or IPv6 (a Unix socket pair takes none of the TCP options).
bool lineFdIsTcp(int fd) {
    int type = 0, protocol = 0;
    socklen_t size = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM)
        return false;
    size = sizeof protocol;
    return ::getsockopt(fd, SOL_SOCKET, SO_PROTOCOL, &protocol, &size) == 0 &&
           protocol == IPPROTO_TCP;
}

bool lineFdIsSocket(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

void lineFdPrepare(int fd, bool socket) {
    if (!socket) {
        int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    }
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    LineSocketOptions unused;
    if (socket) lineFdSetSocketOptions(fd, unused);
}

void lineFdSetSocketOptions(int fd, LineSocketOptions& saved) {
    socklen_t size = sizeof(int);
    ::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &saved.noDelay, &size);
    ::getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &saved.keepAlive, &size);
    ::getsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &saved.keepIdle, &size);
    ::getsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &saved.keepInterval, &size);
    ::getsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &saved.keepCount, &size);
    size = sizeof(unsigned);
    ::getsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &saved.userTimeout, &size);
    LineSocketOptions ours{1,
                           1,
                           LINE_KEEPALIVE_IDLE_S,
                           LINE_KEEPALIVE_INTERVAL_S,
                           LINE_KEEPALIVE_COUNT,
                           LINE_USER_TIMEOUT_MS};
    lineFdRestoreSocketOptions(fd, ours);
}

bool lineFdSameChannel(int fd, int other) {
    struct stat a {};
    struct stat b {};
    if (fd < 0 || other < 0 || ::fstat(fd, &a) != 0 || ::fstat(other, &b) != 0) return false;
    if (::isatty(fd) && ::isatty(other)) return a.st_rdev == b.st_rdev;
    bool channel = S_ISSOCK(a.st_mode) || S_ISFIFO(a.st_mode);
    return channel && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool lineFdSharesLine(const Line& line, int other) {
    auto* host = dynamic_cast<const LineFdEndpoint*>(line.endpoint.get());
    return host && (lineFdSameChannel(host->inFd, other) || lineFdSameChannel(host->outFd, other));
}

bool lineFdIsOpen(int fd) { return fd >= 0 && ::fcntl(fd, F_GETFD) != -1; }

bool lineOpenFd(int com, const std::string& number, bool telnet, bool utf8, std::string& error) {
    char* end = nullptr;
    long fd = std::strtol(number.c_str(), &end, 10);
    if (number.empty() || *end != '\0' || fd < 0 || fd > 65535) {
        error = "descriptor must be a number";
        return false;
    }
    if (!lineFdIsOpen(static_cast<int>(fd))) {
        error = "descriptor " + number + " is not open";
        return false;
    }
    auto host = std::make_unique<LineFdEndpoint>();
    host->inFd = host->outFd = static_cast<int>(fd);
    // The descriptor is the BBS's: its file-status flags stay as they are (a
    // socket is used with MSG_DONTWAIT, anything else only as far as poll says
    // it is ready), and the socket options come back at close.
    host->socket = lineFdIsSocket(host->inFd);
    host->blocking = !host->socket;
    ::fcntl(host->inFd, F_SETFD, FD_CLOEXEC);
    if (host->socket && lineFdIsTcp(host->inFd)) {
        lineFdSetSocketOptions(host->inFd, host->saved);
        host->restoreOptions = true;
    }
    lineFdWire(com, &lineFdOps, std::move(host), telnet, utf8);
    return true;
}
