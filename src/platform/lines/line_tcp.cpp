// platform/lines/line_tcp.cpp -- TCP lines: tcp-listen:HOST:PORT waits for its one
// caller before the door starts (the caller is on the line when the BBS runs the
// door, as with a modem); tcp:HOST:PORT connects out. Carrier while connected.
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/lines/line_endpoints.h"
#include "platform/lines/line_fd.h"
#include "platform/board/program.h"

namespace {

// The longest a wait goes without looking for a termination signal: one that lands just before
// poll begins is seen when this timeout ends.
constexpr int LINE_ACCEPT_POLL_MS = 200;

const LineOps lineTcpOps{"tcp",   lineFdPump, lineFdClose, nullptr,
                         nullptr, nullptr,    nullptr,     nullptr};

// HOST:PORT, with [v6] brackets allowed; an empty host means every address.
bool lineTcpResolve(const std::string& hostPort, bool passive, addrinfo*& result,
                    std::string& error) {
    // The last colon is the separator, so the colons of an IPv6 host stay with it: "[::1]:2323"
    // gives "[::1]" and "2323". ":2323" passes with an empty host, while "host:" is refused.
    std::size_t colon = hostPort.rfind(':');
    if (colon == std::string::npos || colon + 1 == hostPort.size()) {
        error = "expected HOST:PORT";
        return false;
    }
    std::string host = hostPort.substr(0, colon), port = hostPort.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    // A number is a port as written: the resolver would take 99999 modulo 65536.
    if (port.find_first_not_of("0123456789") == std::string::npos) {
        // More than five digits become 0 and fail the range test, so stoul never meets a number
        // too big for it. 99999 is parsed and fails the upper bound. A port with any non-digit
        // skips this check and goes to the resolver as a service name.
        unsigned long number = port.size() > 5 ? 0 : std::stoul(port);
        if (number < 1 || number > 65535) {
            error = "port " + port + " is out of range (1-65535)";
            return false;
        }
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = passive ? AI_PASSIVE : 0;
    // With a null host, AI_PASSIVE yields the wildcard addresses; without it the resolver yields
    // loopback, so tcp::PORT connects to this machine. On success the caller owns the list and
    // must free it.
    int rc = ::getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &result);
    if (rc != 0) {
        error = std::string("cannot resolve: ") + ::gai_strerror(rc);
        return false;
    }
    return true;
}

void lineTcpWire(int com, int fd, bool telnet, bool utf8) {
    auto host = std::make_unique<LineFdEndpoint>();
    host->inFd = host->outFd = fd;
    host->socket = true;
    lineFdPrepare(fd, true);
    lineFdWire(com, &lineTcpOps, std::move(host), telnet, utf8);
}

}  // namespace

bool lineOpenTcpListen(int com, const std::string& hostPort, bool telnet, bool utf8,
                       std::string& error) {
    addrinfo* addresses = nullptr;
    if (!lineTcpResolve(hostPort, true, addresses, error)) return false;
    int listener = -1;
    // Stands if no socket can even be created; a later bind or listen failure replaces it. The
    // text also remains after success, so only a false return gives it meaning.
    error = "no address to listen on";
    for (addrinfo* a = addresses; a && listener < 0; a = a->ai_next) {
        int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        // Lets a restarted door bind its port while old connections linger in TIME_WAIT.
        int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, 1) == 0) {
            listener = fd;
        } else {
            // The message is built before close, which may change errno.
            error = std::string("cannot listen: ") + std::strerror(errno);
            ::close(fd);
        }
    }
    ::freeaddrinfo(addresses);
    if (listener < 0) return false;
    // The wait for the caller, as for a modem's ring; a termination signal ends it.
    int fd = -1;
    // A failed accept leaves fd at -1 and the wait goes on.
    while (fd < 0) {
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, LINE_ACCEPT_POLL_MS) > 0)
            fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (int sig = programPendingSignal()) {
            ::close(listener);
            // The shell's convention for death by signal: SIGTERM, 15, exits with 143.
            std::exit(128 + sig);
        }
    }
    ::close(listener);
    lineTcpWire(com, fd, telnet, utf8);
    return true;
}

bool lineOpenTcp(int com, const std::string& hostPort, bool telnet, bool utf8, std::string& error) {
    addrinfo* addresses = nullptr;
    if (!lineTcpResolve(hostPort, false, addresses, error)) return false;
    int connected = -1;
    error = "no address to connect to";
    for (addrinfo* a = addresses; a && connected < 0; a = a->ai_next) {
        int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        // The socket is still blocking here, so each address is tried to its end before the next,
        // and start-up waits meanwhile.
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
            connected = fd;
        } else {
            error = std::string("cannot connect: ") + std::strerror(errno);
            ::close(fd);
        }
    }
    ::freeaddrinfo(addresses);
    if (connected < 0) return false;
    lineTcpWire(com, connected, telnet, utf8);
    return true;
}
