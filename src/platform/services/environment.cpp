// platform/services/environment.cpp -- the DOS environment and child programs. A child
// runs directly (no shell in between), with its command line split on spaces,
// while the local console backend has handed the terminal back, or on the
// backend's own terminal when it has one.
#include "platform/services/environment.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <vector>

#include "platform/board/machine.h"

namespace {

struct EnvState {
    void (*suspend)() = nullptr;
    void (*resume)() = nullptr;
    const EnvChildTerminal* terminal = nullptr;
};

EnvState env;

std::vector<std::string> envSplit(const std::string& commandLine) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < commandLine.size()) {
        while (i < commandLine.size() && commandLine[i] == ' ') ++i;
        size_t j = i;
        while (j < commandLine.size() && commandLine[j] != ' ') ++j;
        if (j > i) words.push_back(commandLine.substr(i, j - i));
        i = j;
    }
    return words;
}

}  // namespace

std::string envGet(std::string_view name) {
    std::string key(name);
    if (const char* v = std::getenv(key.c_str())) return v;
    if (key == "COMSPEC") {
        const char* shell = std::getenv("SHELL");
        return (shell && *shell) ? shell : "/bin/sh";
    }
    return {};
}

void envSetChildHooks(void (*suspend)(), void (*resume)(), const EnvChildTerminal* terminal) {
    env.suspend = suspend;
    env.resume = resume;
    env.terminal = terminal;
}

int envRunChild(const std::string& program, const std::string& commandLine) {
    if (program.empty()) return -1;
    std::vector<std::string> words = envSplit(commandLine);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    if (env.suspend) env.suspend();
    const EnvChildTerminal* terminal = env.terminal;
    int childTerminal = -1;
    if (terminal && (childTerminal = terminal->open()) < 0) {
        terminal->close();
        if (env.resume) env.resume();
        machineNoteActivity();
        return -1;
    }
    // The exec failure is reported through a close-on-exec pipe, so a program
    // that cannot be started reads as -1 rather than as an exit code.
    int report[2];
    int result = -1;
    // As system() does: a Ctrl-C typed in the child's terminal is the child's,
    // not a reason to end the door.
    struct sigaction ignore {
    }, savedInt{}, savedQuit{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &savedInt);
    ::sigaction(SIGQUIT, &ignore, &savedQuit);
    if (::pipe2(report, O_CLOEXEC) == 0) {
        pid_t pid = ::fork();
        if (pid == 0) {
            for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE}) std::signal(sig, SIG_DFL);
            ::close(report[0]);
            if (childTerminal >= 0) {
                if (terminal->newSession) {
                    ::setsid();
                    ::ioctl(childTerminal, TIOCSCTTY, 0);
                }
                for (int fd = 0; fd <= 2; ++fd) ::dup2(childTerminal, fd);
                if (childTerminal > 2) ::close(childTerminal);
            }
            ::execvp(program.c_str(), argv.data());
            int err = errno;
            (void)!::write(report[1], &err, sizeof err);
            ::_exit(127);
        }
        ::close(report[1]);
        if (pid > 0) {
            int err = 0;
            ssize_t n;
            do n = ::read(report[0], &err, sizeof err);
            while (n < 0 && errno == EINTR);
            int status = 0;
            pid_t w;
            if (childTerminal >= 0 && terminal->relay) {
                // The backend relays the child's terminal while it runs.
                do {
                    w = ::waitpid(pid, &status, WNOHANG);
                    if (w == 0) terminal->relay(50);
                } while (w == 0 || (w < 0 && errno == EINTR));
            } else {
                do w = ::waitpid(pid, &status, 0);
                while (w < 0 && errno == EINTR);
            }
            if (n <= 0 && w == pid) {
                if (WIFEXITED(status)) result = WEXITSTATUS(status);
                else if (WIFSIGNALED(status)) result = 128 + WTERMSIG(status);
            }
        }
        ::close(report[0]);
    }
    ::sigaction(SIGINT, &savedInt, nullptr);
    ::sigaction(SIGQUIT, &savedQuit, nullptr);
    if (terminal) terminal->close();
    if (env.resume) env.resume();
    machineNoteActivity();
    return result;
}
