// tools/sysop.cpp -- trivia-sysop: attaches this terminal to the local console of
// a door started with DOOR_CONSOLE=listen:PATH. The terminal goes to raw mode
// and bytes are relayed both ways until the door closes the console or the
// sysop detaches with Ctrl-] (the door goes on); the terminal is put back on
// every way out.
//
//   trivia-sysop /run/trivia/node1.sock
//   trivia-sysop 3           node 3 of the standalone mode (its run directory)
//   trivia-sysop --list      the standalone nodes that can be attached
//
// The standalone run directory is TRIVIA_RUN_DIR, else /run/trivia-door when
// it exists (the systemd units), else $XDG_RUNTIME_DIR/trivia-door, else
// /tmp/trivia-door: where trivia-standalone keeps nodeN.lock and nodeN.sock.
//
// A plain host program: it uses none of the door's layers.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.h"

namespace {

constexpr unsigned char SYSOP_DETACH_KEY = 0x1D;  // Ctrl-]
// The door's console draws in the alternate screen: these turn it on and off.
constexpr std::string_view SYSOP_ALT_ON = "\x1b[?1049h";
constexpr std::string_view SYSOP_ALT_OFF = "\x1b[?1049l";
// What the door would send on leaving, for a console that ended without it.
constexpr char SYSOP_LEAVE[] = "\x1b[0m\x1b[0 q\x1b[?25h\x1b[?7h\x1b[?1049l";

struct SysopState {
    bool raw = false;
    termios saved{};
    bool inAltScreen = false;
    bool sawConsole = false;  // the door drew its screen at least once
    std::string tail;         // last bytes from the door, for sequences cut between reads
};

SysopState sysop;
volatile std::sig_atomic_t sysopStopSignal = 0;

void sysopWrite(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void sysopRestore() {
    if (!sysop.raw) return;
    ::tcsetattr(STDIN_FILENO, TCSADRAIN, &sysop.saved);
    sysop.raw = false;
}

void sysopRawMode() {
    if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &sysop.saved) != 0) return;
    termios raw = sysop.saved;
    ::cfmakeraw(&raw);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) == 0) sysop.raw = true;
}

void sysopOnSignal(int sig) { sysopStopSignal = sig; }

// Follows whether the door left the terminal in its alternate screen.
void sysopTrackScreen(const char* data, size_t size) {
    sysop.tail.append(data, size);
    size_t on = sysop.tail.rfind(SYSOP_ALT_ON), off = sysop.tail.rfind(SYSOP_ALT_OFF);
    if (on != std::string::npos || off != std::string::npos)
        sysop.inAltScreen = off == std::string::npos || (on != std::string::npos && on > off);
    if (on != std::string::npos) sysop.sawConsole = true;
    if (sysop.tail.size() > SYSOP_ALT_ON.size())
        sysop.tail.erase(0, sysop.tail.size() - (SYSOP_ALT_ON.size() - 1));
}

int sysopConnect(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path) {
        std::fprintf(stderr, "trivia-sysop: %s: not a usable socket path\n", path.c_str());
        return -1;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        std::fprintf(stderr, "trivia-sysop: no socket: %s\n", std::strerror(errno));
        return -1;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return fd;
    int err = errno;
    ::close(fd);
    switch (err) {
    case ENOENT:
        std::fprintf(stderr,
                     "trivia-sysop: %s: no such console (is the door running with "
                     "DOOR_CONSOLE=listen:%s?)\n",
                     path.c_str(), path.c_str());
        break;
    case ECONNREFUSED:
        std::fprintf(stderr, "trivia-sysop: %s: refused: the door that made it is not running\n",
                     path.c_str());
        break;
    case EACCES:
    case EPERM:
        std::fprintf(stderr,
                     "trivia-sysop: %s: permission denied: only the door's user may attach\n",
                     path.c_str());
        break;
    case ENOTSOCK:
        std::fprintf(stderr, "trivia-sysop: %s: not a door's console socket\n", path.c_str());
        break;
    default: std::fprintf(stderr, "trivia-sysop: %s: %s\n", path.c_str(), std::strerror(err));
    }
    return -1;
}

// Relays until the door closes, the sysop detaches or a signal comes. True when
// the door closed the console.
bool sysopRelay(int sock) {
    char buffer[8192];
    for (;;) {
        if (sysopStopSignal) return false;
        pollfd fds[2] = {{sock, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (fds[0].revents) {
            ssize_t n = ::read(sock, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return true;
            sysopTrackScreen(buffer, static_cast<size_t>(n));
            sysopWrite(STDOUT_FILENO, buffer, static_cast<size_t>(n));
        }
        if (fds[1].revents) {
            ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;  // end of our input: detach
            const void* detach = std::memchr(buffer, SYSOP_DETACH_KEY, static_cast<size_t>(n));
            size_t keep = detach ? static_cast<size_t>(static_cast<const char*>(detach) - buffer)
                                 : static_cast<size_t>(n);
            if (::send(sock, buffer, keep, MSG_NOSIGNAL) < 0) return true;
            if (detach) return false;
        }
    }
}

std::string sysopRunDir() {
    const char* set = std::getenv("TRIVIA_RUN_DIR");
    if (set && *set) return set;
    struct stat st {};
    if (::stat("/run/trivia-door", &st) == 0 && S_ISDIR(st.st_mode)) return "/run/trivia-door";
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    return std::string(xdg && *xdg ? xdg : "/tmp") + "/trivia-door";
}

bool sysopIsNumber(std::string_view text) {
    if (text.empty() || text.size() > 3) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// A node is live while the wrapper's flock on nodeN.lock is held. A shared
// lock taken for an instant tells, without connecting (which would attach).
bool sysopNodeLive(const std::string& dir, const std::string& node) {
    // Never through a link, never waiting on a FIFO: only the wrapper's regular lock file counts.
    int fd = ::open((dir + "/node" + node + ".lock").c_str(),
                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

// The nodes of the run directory with a console socket and a caller, by number.
int sysopList() {
    std::string dir = sysopRunDir();
    DIR* d = ::opendir(dir.c_str());
    if (!d && errno == ENOENT) {  // no standalone door has run here yet: no node to attach
        std::printf("no node has a caller in %s (it does not exist yet)\n", dir.c_str());
        return 0;
    }
    if (!d) {
        std::fprintf(stderr,
                     "trivia-sysop: %s: %s (set TRIVIA_RUN_DIR to the standalone run directory)\n",
                     dir.c_str(), std::strerror(errno));
        return 1;
    }
    std::vector<int> nodes;
    while (dirent* e = ::readdir(d)) {
        std::string_view name = e->d_name;
        if (name.size() <= 9 || name.substr(0, 4) != "node" ||
            name.substr(name.size() - 5) != ".sock")
            continue;
        std::string number(name.substr(4, name.size() - 9));
        struct stat st {};
        if (!sysopIsNumber(number) || ::stat((dir + "/" + std::string(name)).c_str(), &st) != 0 ||
            !S_ISSOCK(st.st_mode) || !sysopNodeLive(dir, number))
            continue;
        nodes.push_back(std::atoi(number.c_str()));
    }
    ::closedir(d);
    std::sort(nodes.begin(), nodes.end());
    if (nodes.empty()) std::printf("no node has a caller in %s\n", dir.c_str());
    for (int n : nodes) std::printf("node %d  %s/node%d.sock\n", n, dir.c_str(), n);
    return 0;
}

}  // namespace

constexpr CliProgram program{
    "trivia-sysop",
    "usage: trivia-sysop PATH | NODE | --list\n"
    "       trivia-sysop --help | --version\n"
    "Attaches this terminal (80x25) to the console of a door started with\n"
    "DOOR_CONSOLE=listen:PATH, or to a standalone node by its number.\n"
    "--list shows the standalone nodes that can be attached.\n"
    "Ctrl-] detaches; the door goes on.\n"};

int main(int argc, char** argv) {
    std::string_view arg = argc == 2 ? argv[1] : "";
    if (arg == "--list") return sysopList();
    if (int code = cliStandardOptions(program, argc, argv); code >= 0) return code;
    if (argc != 2 || argv[1][0] == '-') return cliUsageError(program);
    std::string path = sysopIsNumber(arg) ? sysopRunDir() + "/node" + std::string(arg) + ".sock"
                                          : std::string(arg);
    if (sysopIsNumber(arg) && ::access(path.c_str(), F_OK) != 0) {
        std::fprintf(
            stderr, "trivia-sysop: node %s has no console in %s (no caller there?%s)\n",
            std::string(arg).c_str(), sysopRunDir().c_str(),
            std::getenv("TRIVIA_RUN_DIR") ? "" : " set TRIVIA_RUN_DIR to the run directory");
        return 1;
    }
    int sock = sysopConnect(path);
    if (sock < 0) return 1;
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
        struct sigaction action {};
        action.sa_handler = sysopOnSignal;
        sigemptyset(&action.sa_mask);
        ::sigaction(sig, &action, nullptr);
    }
    std::signal(SIGPIPE, SIG_IGN);
    sysopRawMode();
    bool doorClosed = sysopRelay(sock);
    ::close(sock);
    if (sysop.inAltScreen) sysopWrite(STDOUT_FILENO, SYSOP_LEAVE, sizeof SYSOP_LEAVE - 1);
    sysopRestore();
    if (doorClosed && !sysop.sawConsole) return 1;  // refused: the door said why
    std::fprintf(stderr, doorClosed ? "trivia-sysop: the door closed the console\n"
                                    : "trivia-sysop: detached; the door goes on\n");
    return 0;
}
