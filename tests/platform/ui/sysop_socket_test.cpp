// The listening console: the socket's file (mode 0600, what it refuses to
// replace, removed at the end), a sysop attaching, detaching and attaching
// again with a full redraw, one sysop at a time, the sysop's keys, and the
// shell on a pseudo-terminal relayed to the sysop (refused with nobody attached).
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/board/clock.h"
#include "platform/services/environment.h"
#include "platform/devices/keyboard.h"
#include "platform/ui/sysop_socket.h"
#include "platform/ui/terminal.h"
#include "platform/devices/video.h"
#include "rig/rig.h"

namespace {

sockaddr_un unixAddress(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    return addr;
}

// A socket file left behind by a door that ended without removing it.
void makeStaleSocket(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr = unixAddress(path);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
}

int connectTo(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr = unixAddress(path);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Everything the door has sent so far; eof is set when it closed the connection.
std::string drain(int fd, bool* eof = nullptr) {
    std::string data;
    char buffer[4096];
    if (eof) *eof = false;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) break;
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            if (eof) *eof = true;
            break;
        }
        data.append(buffer, static_cast<size_t>(n));
    }
    return data;
}

void putText(int column, int row, const std::string& text) {
    uint8_t* cells = videoText() + 2 * (row * VIDEO_COLUMNS + column);
    for (size_t i = 0; i < text.size(); ++i) cells[2 * i] = static_cast<uint8_t>(text[i]);
    videoTouch();
}

bool contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

class Listen : public ::testing::Test {
protected:
    void SetUp() override {
        rigInit();
        char pattern[] = "/tmp/trivia-listen-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        path = dir + "/console.sock";
    }
    void TearDown() override {
        sysopSocketStop();
        std::system(("rm -rf '" + dir + "'").c_str());
    }
    // Connects and lets the door take the sysop; returns what was drawn.
    int attach(std::string& drawn) {
        int fd = connectTo(path);
        sysopSocketRefresh();
        drawn = drain(fd);
        return fd;
    }
    std::string dir, path;
};

TEST_F(Listen, SocketIsPrivateReplacesAStaleOneAndIsRemovedAtTheEnd) {
    makeStaleSocket(path);
    ASSERT_TRUE(sysopSocketStart(path));
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    sysopSocketStop();
    EXPECT_NE(::lstat(path.c_str(), &st), 0) << "socket left behind";
}

TEST_F(Listen, RefusesWhatIsNotAStaleSocket) {
    // A regular file and a directory are left as they are.
    std::ofstream(path) << "precious";
    EXPECT_FALSE(sysopSocketStart(path));
    std::ifstream in(path);
    std::string content;
    in >> content;
    EXPECT_EQ(content, "precious");
    std::remove(path.c_str());
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    EXPECT_FALSE(sysopSocketStart(path));
    ::rmdir(path.c_str());

    // A socket another door still serves.
    int other = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr = unixAddress(path);
    ASSERT_EQ(::bind(other, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(other, 1), 0);
    EXPECT_FALSE(sysopSocketStart(path));
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0);
    ::close(other);

    EXPECT_FALSE(sysopSocketStart(dir + "/" + std::string(120, 'x')));  // longer than a socket path
}

TEST_F(Listen, AttachDetachAndAttachAgainRedrawsEverything) {
    ASSERT_TRUE(sysopSocketStart(path));
    putText(0, 0, "Welcome caller");
    putText(0, 24, "JANE TESTER");
    EXPECT_FALSE(sysopSocketAttached());

    std::string first;
    int sysop = attach(first);
    ASSERT_GE(sysop, 0);
    EXPECT_TRUE(sysopSocketAttached());
    EXPECT_EQ(first.rfind(TERMINAL_ENTER, 0), 0u) << first.substr(0, 20);
    EXPECT_TRUE(contains(first, "\x1b[2J"));
    EXPECT_TRUE(contains(first, "Welcome caller"));
    EXPECT_TRUE(contains(first, "JANE TESTER"));

    // Only what changed is sent while attached.
    putText(0, 1, "Command");
    clockAdvance(100);
    sysopSocketRefresh();
    std::string change = drain(sysop);
    EXPECT_TRUE(contains(change, "Command"));
    EXPECT_FALSE(contains(change, "Welcome"));
    EXPECT_FALSE(contains(change, "\x1b[2J"));

    // Detaching leaves the door running; nothing is drawn meanwhile.
    ::close(sysop);
    sysopSocketRefresh();
    EXPECT_FALSE(sysopSocketAttached());
    putText(0, 2, "while away");
    clockAdvance(100);
    sysopSocketRefresh();

    std::string again;
    sysop = attach(again);
    EXPECT_TRUE(sysopSocketAttached());
    EXPECT_TRUE(contains(again, "\x1b[2J"));
    for (const char* text : {"Welcome caller", "Command", "while away", "JANE TESTER"})
        EXPECT_TRUE(contains(again, text)) << text;

    // The end of the door says goodbye and puts the sysop's terminal back.
    sysopSocketStop();
    bool eof = false;
    std::string goodbye = drain(sysop, &eof);
    EXPECT_TRUE(contains(goodbye, TERMINAL_LEAVE));
    EXPECT_TRUE(contains(goodbye, "the door has ended"));
    EXPECT_TRUE(eof);
    ::close(sysop);
}

TEST_F(Listen, OneSysopAtATimeAndHisKeysReachTheKeyboard) {
    ASSERT_TRUE(sysopSocketStart(path));
    std::string drawn;
    int first = attach(drawn);
    int second = connectTo(path);
    clockAdvance(100);
    sysopSocketRefresh();
    bool eof = false;
    EXPECT_EQ(drain(second, &eof), "trivia: another sysop is attached to this console\r\n");
    EXPECT_TRUE(eof);
    ::close(second);
    EXPECT_TRUE(sysopSocketAttached());

    // ESC c is ALT-C, an arrow is its extended key, a letter is itself.
    ASSERT_EQ(::write(first,
                      "\x1b"
                      "c"
                      "\x1b[A"
                      "x",
                      6),
              6);
    clockAdvance(100);
    sysopSocketRefresh();
    const uint8_t expected[][2] = {{0, 0x2E}, {0, 0x48}, {'x', 0x2D}};
    for (const auto& key : expected) {
        uint8_t ch = 0xFF, scan = 0xFF;
        ASSERT_TRUE(keyboardRead(ch, scan)) << int(key[0]) << "/" << int(key[1]);
        EXPECT_EQ(ch, key[0]);
        EXPECT_EQ(scan, key[1]);
    }
    ::close(first);
}

TEST_F(Listen, ShellRunsOnAPseudoTerminalRelayedToTheSysop) {
    ASSERT_TRUE(sysopSocketStart(path));
    std::string script = dir + "/shell.sh", marker = dir + "/ran";
    std::ofstream(script) << "echo ran > '" << marker << "'\n"
                          << "if [ -t 0 ] && [ -t 1 ] && [ -t 2 ]; then echo on-a-terminal; fi\n"
                          << "read line\necho \"got:$line\"\n";

    // Nobody attached: the shell is refused, never run on the door's own input and output.
    EXPECT_EQ(envRunChild("/bin/sh", script), -1);
    EXPECT_NE(::access(marker.c_str(), F_OK), 0);

    putText(0, 0, "Game screen");
    std::string drawn;
    int sysop = attach(drawn);
    // Typed ahead: it waits in the connection until the shell reads it.
    ASSERT_EQ(::write(sysop, "hello\r", 6), 6);
    EXPECT_EQ(envRunChild("/bin/sh", script), 0);
    EXPECT_EQ(::access(marker.c_str(), F_OK), 0);
    std::string seen = drain(sysop);
    size_t leave = seen.find(TERMINAL_LEAVE), enter = seen.find(TERMINAL_ENTER);
    ASSERT_NE(leave, std::string::npos);
    ASSERT_NE(enter, std::string::npos);
    std::string shell = seen.substr(leave, enter - leave);
    EXPECT_TRUE(contains(shell, "on-a-terminal")) << shell;
    EXPECT_TRUE(contains(shell, "got:hello")) << shell;
    // Back from the shell: the game's screen in full again.
    EXPECT_TRUE(contains(seen.substr(enter), "\x1b[2J"));
    EXPECT_TRUE(contains(seen.substr(enter), "Game screen"));
    ::close(sysop);
}

}  // namespace
