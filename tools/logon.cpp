// tools/logon.cpp -- trivia-logon: the standalone mode's logon, run by
// trivia-standalone with the caller's connection on standard input and output.
// It finds out what the caller's terminal is (a cursor position report after a
// two-byte UTF-8 character: one column moved is UTF-8, two is code page 437, no
// answer within a second is a terminal without ANSI), asks for a first and last
// name, checks or sets the name's PIN, and writes the node's DOOR32.SYS and the
// line options the door is to use. The whole exchange has one deadline, and
// every line is bounded, so a slow or silent caller cannot hold a node.
//
//   trivia-logon NODE DOOR_DIR DROP_FILE LINE_FILE
//
// Settings (environment, as trivia-standalone documents them): TRIVIA_TELNET,
// TRIVIA_NAME_WAIT (the deadline in seconds), TRIVIA_BBS_NAME, TRIVIA_MINUTES.
// Exit status: 0 the caller is logged on (both files written); 3 the caller
// left, was too slow or gave a wrong PIN three times; 1 a set-up fault
// (message on standard error); 2 a wrong command line.
//
// A plain host program: it uses none of the door's layers. PINs never reach
// standard error, the drop file or any log.
#include <fcntl.h>
#include <poll.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cli/cli.h"
#include "setup/player_name.h"
#include "setup/standalone_files.h"

namespace {

constexpr int LOGON_OK = 0, LOGON_SETUP_FAULT = 1, LOGON_GONE = 3;  // 2: a wrong command line

constexpr uint8_t TELNET_IAC = 255, TELNET_SB = 250, TELNET_SE = 240;
constexpr uint8_t TELNET_WILL = 251, TELNET_DO = 253, TELNET_DONT = 254, TELNET_OPT_ECHO = 1;
// The caller's client stops echoing and sends each key as typed: the logon
// echoes itself (a PIN as stars) and the terminal's position report is not
// held back in a line buffer. The door offers the same when it starts.
constexpr unsigned char TELNET_CHARACTER_MODE[] = {255, 251, 1, 255, 251, 3, 255, 253, 3};

constexpr std::size_t NAME_PART_LENGTH = 30;  // the most a drop file's name part may hold
constexpr std::size_t LINE_KEPT = 80;         // characters of a typed line kept
constexpr std::size_t LINE_BYTES = 512;       // bytes a line may take before it is cut off
constexpr int NAME_TRIES = 3;
constexpr int PIN_TRIES = 3;
constexpr std::size_t PIN_MIN = 4, PIN_MAX = 8;
constexpr std::size_t PIN_HASH_MEMORY = crypto_pwhash_MEMLIMIT_INTERACTIVE;  // 64 MiB
constexpr int PROBE_WAIT_MS = 1000;
constexpr int WRONG_PIN_PAUSE_MS = 1000;  // slows a caller guessing PINs
constexpr int LINE_END_WAIT_MS = 100;     // for the LF or NUL after the last CR

// Carriage return, the probe character (U+00E9 in UTF-8; two characters in
// code page 437), the position request.
constexpr char PROBE[] = "\r\xc3\xa9\x1b[6n";
// What the probe left on a terminal without ANSI ("\xc3\xa9" and "<-[6n").
constexpr char PROBE_WIPE_PLAIN[] = "\r        \r";
constexpr char PROBE_WIPE_ANSI[] = "\r\x1b[K";

// Wrong PINs per name, counted across connections and restarts: after
// PIN_FREE_TRIES wrong ones in a row the next try waits a delay, doubling from
// PIN_FIRST_DELAY_S with each further wrong try up to PIN_LAST_DELAY_S. A try
// during the delay is never checked; a right PIN ends the count.
constexpr int PIN_FREE_TRIES = 3;
constexpr long PIN_FIRST_DELAY_S = 60, PIN_LAST_DELAY_S = 3600;
constexpr std::size_t PIN_FILE_MAX = 16u << 20;  // more than any board's names take
// Seconds added to the clock of the delays; for tests only.
constexpr const char* PIN_CLOCK_OFFSET_SETTING = "TRIVIA_TEST_CLOCK_OFFSET";

enum class ReadEnd { line, gone };

struct LogonState {
    bool telnet = true;
    std::chrono::steady_clock::time_point deadline;
    // Telnet command in progress: 0 none, else bytes of it seen; in a
    // subnegotiation until IAC SE.
    int telnetState = 0;
    bool inSubnegotiation = false;
    uint8_t telnetVerb = 0;     // WILL, WONT, DO or DONT of the command in progress
    bool clientEchoes = false;  // the client refused to leave the echo to us
    bool skipLineFeed = false;  // the byte after a CR is its LF or NUL
    std::string typeAhead;      // keys that came while the probe waited
    bool utf8 = false;
    bool ansi = false;
};

LogonState logon;

void logonWrite(std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

void logonSay(std::string_view text) {
    logonWrite(text);
    logonWrite("\r\n");
}

int logonMsLeft() {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        logon.deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// One byte from the connection within waitMs (and the deadline); -1 when the
// caller hung up or nothing came. One byte per read, so nothing meant for the
// door is taken from the connection.
int logonRawByte(int waitMs) {
    for (;;) {
        int wait = std::min(waitMs, logonMsLeft());
        if (wait <= 0) return -1;  // the deadline holds even for a caller who floods
        pollfd p{STDIN_FILENO, POLLIN, 0};
        int rc = ::poll(&p, 1, wait);
        if (rc < 0 && errno == EINTR) continue;
        if (rc <= 0) return -1;
        unsigned char b;
        ssize_t n = ::read(STDIN_FILENO, &b, 1);
        if (n < 0 && errno == EINTR) continue;
        return n == 1 ? b : -1;
    }
}

// One data byte: telnet commands are skipped (the door negotiates its own
// options when it starts), an LF or NUL right after a CR is dropped.
int logonByte(int waitMs) {
    for (;;) {
        if (!logon.typeAhead.empty()) {  // decoded already
            int b = static_cast<unsigned char>(logon.typeAhead[0]);
            logon.typeAhead.erase(0, 1);
            logon.skipLineFeed = b == '\r';
            return b;
        }
        int b = logonRawByte(waitMs);
        if (b < 0) return -1;
        if (logon.telnet) {
            if (logon.inSubnegotiation) {
                if (logon.telnetState == 1) logon.inSubnegotiation = b != TELNET_SE;
                logon.telnetState = b == TELNET_IAC && logon.telnetState == 0 ? 1 : 0;
                continue;
            }
            if (logon.telnetState == 1) {
                logon.telnetState = 0;
                if (b == TELNET_IAC) return b;  // IAC IAC: a data byte 255
                if (b == TELNET_SB) logon.inSubnegotiation = true;
                if (b >= TELNET_WILL && b <= TELNET_DONT) {
                    logon.telnetState = 2;
                    logon.telnetVerb = static_cast<uint8_t>(b);
                }
                continue;
            }
            if (logon.telnetState == 2) {
                logon.telnetState = 0;
                if (b == TELNET_OPT_ECHO && logon.telnetVerb == TELNET_DONT)
                    logon.clientEchoes = true;
                if (b == TELNET_OPT_ECHO && logon.telnetVerb == TELNET_DO)
                    logon.clientEchoes = false;
                continue;
            }
            if (b == TELNET_IAC) {
                logon.telnetState = 1;
                continue;
            }
        }
        bool skip = logon.skipLineFeed && (b == '\n' || b == 0);
        logon.skipLineFeed = b == '\r';
        if (!skip) return b;
    }
}

// Sends the probe and reads the answer, ESC [ row ; column R, keeping any
// other key for the name prompt.
void logonProbe() {
    logonWrite(PROBE);
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(PROBE_WAIT_MS);
    std::string seen;
    for (;;) {
        int wait = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        until - std::chrono::steady_clock::now())
                                        .count());
        if (wait <= 0) break;
        int b = logonByte(wait);
        if (b < 0) break;
        seen.push_back(static_cast<char>(b));
        if (seen.size() >= LINE_BYTES) break;  // a flood, not a terminal's answer
        std::size_t esc = seen.rfind("\x1b[");
        if (esc == std::string::npos || seen.back() != 'R') continue;
        std::string_view report(seen.data() + esc + 2, seen.size() - esc - 3);
        std::size_t semi = report.find(';');
        if (semi == std::string_view::npos) continue;
        int column = std::atoi(std::string(report.substr(semi + 1)).c_str());
        logon.ansi = true;
        logon.utf8 = column == 2;
        seen.erase(esc);
        break;
    }
    logon.typeAhead = seen + logon.typeAhead;
    logon.skipLineFeed = false;
    logonWrite(logon.ansi ? PROBE_WIPE_ANSI : PROBE_WIPE_PLAIN);
}

// One line typed by the caller into line: printable ASCII only (control bytes
// and control sequences such as arrow keys or a late position report dropped,
// backspace honoured), at most LINE_KEPT characters, each echoed (as a star when
// masked). Gone when the caller hung up, the deadline passed or LINE_BYTES came
// without an end of line.
ReadEnd logonReadLine(std::string& line, bool masked) {
    line.clear();
    enum { TYPED, AFTER_ESC, IN_SEQUENCE } state = TYPED;
    for (std::size_t budget = LINE_BYTES; budget > 0; --budget) {
        int b = logonByte(logonMsLeft());
        if (b < 0) return ReadEnd::gone;
        if (state == AFTER_ESC && (b == '[' || b == 'O')) {
            state = IN_SEQUENCE;
            continue;
        }
        if (state == IN_SEQUENCE) {
            if (b >= 0x40 && b <= 0x7e) state = TYPED;  // the sequence's final byte
            continue;
        }
        state = b == 0x1b ? AFTER_ESC : TYPED;
        // A client that kept its own echo shows the line already.
        bool echo = !logon.clientEchoes;
        if (b == '\r' || b == '\n') {
            if (echo) logonWrite("\r\n");
            return ReadEnd::line;
        }
        if ((b == 8 || b == 127) && !line.empty()) {
            line.pop_back();
            if (echo) logonWrite("\b \b");
        } else if (b >= 32 && b <= 126 && line.size() < LINE_KEPT) {
            line.push_back(static_cast<char>(b));
            if (echo)
                logonWrite(masked ? std::string_view("*") : std::string_view(&line.back(), 1));
        }
    }
    return ReadEnd::gone;
}

std::vector<std::string> logonWords(const std::string& text) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while ((at = text.find_first_not_of(' ', at)) != std::string::npos) {
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        words.push_back(text.substr(at, end - at));
        at = end;
    }
    return words;
}

// After the caller's last Enter: an LF or NUL that belongs to it is taken
// here, so the door does not read it as a key.
void logonFinishLine() {
    if (!logon.skipLineFeed) return;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (::poll(&p, 1, LINE_END_WAIT_MS) <= 0) return;
    unsigned char b;
    if (::recv(STDIN_FILENO, &b, 1, MSG_PEEK) == 1 && (b == '\n' || b == 0))
        (void)::read(STDIN_FILENO, &b, 1);
}

// --- the PIN file: NAME TAB HASH lines, hashes from crypto_pwhash_str ---------

struct LogonPinLock {
    int fd = -1;
};

std::string logonPinPath(const std::string& dir, const char* name) { return dir + "/" + name; }

// Opens one of the logon's files without following a link and without
// blocking, and makes sure it is a regular file: a device, FIFO or directory
// put in its place is refused (errno EINVAL, after a line on standard error).
int logonOpenFile(const std::string& path, int flags, mode_t mode = 0600) {
    int fd;
    do fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        std::fprintf(
            stderr, "trivia-logon: %s is not a regular file; remove it (the logon makes its own)\n",
            path.c_str());
        errno = EINVAL;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// The whole of a small file; false when it exists and cannot be read (a
// missing one is empty).
bool logonReadWhole(const std::string& path, std::string& data) {
    data.clear();
    int fd = logonOpenFile(path, O_RDONLY);
    if (fd < 0) return errno == ENOENT;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || data.size() + static_cast<std::size_t>(n) > PIN_FILE_MAX) {
            int err = n < 0 ? errno : (n == 0 ? 0 : EFBIG);
            ::close(fd);
            errno = err;
            return n == 0;
        }
        data.append(buffer, static_cast<std::size_t>(n));
    }
}

// Replaces a file of the directory atomically with data (a temporary file of
// mode 0600 beside it, synced, renamed over it). The caller holds the lock.
bool logonReplaceWhole(const std::string& path, const std::string& data) {
    std::string temp = path + ".XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // mode 0600
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, 0600) == 0;
    for (std::size_t at = 0; ok && at < data.size();) {
        ssize_t n = ::write(fd, data.data() + at, data.size() - at);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) at += static_cast<std::size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

// The PIN file's exclusive lock. The lock file is checked after locking to be
// still the file at its path, so a lock file removed meanwhile (a clean-up
// script) cannot let two writers in at once.
bool logonPinLock(const std::string& dir, LogonPinLock& lock) {
    std::string path = logonPinPath(dir, PIN_LOCK_FILE);
    for (;;) {
        int fd = logonOpenFile(path, O_RDWR | O_CREAT);
        if (fd < 0) return false;
        if (::flock(fd, LOCK_EX) != 0) {
            ::close(fd);
            return false;
        }
        struct stat held {
        }, named{};
        if (::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            lock.fd = fd;
            return true;
        }
        ::close(fd);
    }
}

void logonPinUnlock(LogonPinLock& lock) {
    if (lock.fd >= 0) ::close(lock.fd);
    lock.fd = -1;
}

// The value after NAME TAB on the last line of data that starts with it; empty when none.
std::string logonEntry(const std::string& data, const std::string& name) {
    std::string found;
    std::size_t at = 0;
    while (at < data.size()) {
        std::size_t end = data.find('\n', at);
        if (end == std::string::npos) end = data.size();
        std::string_view entry(data.data() + at, end - at);
        while (!entry.empty() && entry.back() == '\r') entry.remove_suffix(1);
        std::size_t tab = entry.find('\t');
        if (tab != std::string_view::npos && entry.substr(0, tab) == name)
            found = std::string(entry.substr(tab + 1));
        at = end + 1;
    }
    return found;
}

// data without the lines of name, then NAME TAB value unless value is empty.
std::string logonWithEntry(const std::string& data, const std::string& name,
                           const std::string& value) {
    std::string out;
    std::size_t at = 0;
    while (at < data.size()) {
        std::size_t end = data.find('\n', at);
        if (end == std::string::npos) end = data.size();
        std::string_view entry(data.data() + at, end - at);
        std::size_t tab = entry.find('\t');
        if (!entry.empty() && !(tab != std::string_view::npos && entry.substr(0, tab) == name))
            out.append(entry).append("\n");
        at = end + 1;
    }
    if (!value.empty()) out += name + "\t" + value + "\n";
    return out;
}

// The stored hash of name; empty when the name has no PIN. False when the
// file exists and cannot be read.
bool logonPinFind(const std::string& dir, const std::string& name, std::string& hash) {
    std::string data;
    if (!logonReadWhole(logonPinPath(dir, PIN_FILE), data)) return false;
    hash = logonEntry(data, name);
    return true;
}

// Adds name's hash, replacing the file atomically. The caller holds the lock.
bool logonPinStore(const std::string& dir, const std::string& name, const std::string& hash) {
    std::string data;
    if (!logonReadWhole(logonPinPath(dir, PIN_FILE), data)) return false;
    return logonReplaceWhole(logonPinPath(dir, PIN_FILE), logonWithEntry(data, name, hash));
}

// --- wrong PINs per name: NAME TAB FAILURES TAB NOT-BEFORE lines in players.pin.tries

struct LogonTries {
    long failures = 0;   // wrong PINs in a row
    long notBefore = 0;  // the clock (seconds) before which no try is checked
};

long logonNow() {
    long offset = 0;
    if (const char* value = std::getenv(PIN_CLOCK_OFFSET_SETTING); value && *value)
        offset = std::strtol(value, nullptr, 10);
    return static_cast<long>(std::time(nullptr)) + offset;
}

// The delay that follows the given count of wrong PINs in a row (0 while it is under
// PIN_FREE_TRIES).
long logonDelayAfter(long failures) {
    if (failures < PIN_FREE_TRIES) return 0;
    long delay = PIN_FIRST_DELAY_S;
    for (long k = PIN_FREE_TRIES; k < failures && delay < PIN_LAST_DELAY_S; ++k) delay *= 2;
    return std::min(delay, PIN_LAST_DELAY_S);
}

bool logonTriesRead(const std::string& dir, const std::string& name, LogonTries& tries,
                    std::string& data) {
    tries = LogonTries{};
    if (!logonReadWhole(logonPinPath(dir, PIN_TRIES_FILE), data)) return false;
    std::string entry = logonEntry(data, name);
    if (!entry.empty()) {
        char* end = nullptr;
        tries.failures = std::strtol(entry.c_str(), &end, 10);
        if (end && *end == '\t') tries.notBefore = std::strtol(end + 1, nullptr, 10);
    }
    return true;
}

bool logonTriesWrite(const std::string& dir, const std::string& name, const LogonTries& tries,
                     const std::string& data) {
    std::string value =
        tries.failures > 0 ? std::to_string(tries.failures) + "\t" + std::to_string(tries.notBefore)
                           : std::string();
    if (value.empty() && logonEntry(data, name).empty()) return true;  // nothing to forget
    return logonReplaceWhole(logonPinPath(dir, PIN_TRIES_FILE), logonWithEntry(data, name, value));
}

// Hashes and checks run one at a time per door directory, under the PIN
// file's lock: each takes PIN_HASH_MEMORY, and many nodes at once (callers
// guessing PINs on every node) would otherwise take that many times over.
bool logonPinHash(char (&hash)[crypto_pwhash_STRBYTES], const std::string& pin) {
    return crypto_pwhash_str(hash, pin.data(), pin.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                             PIN_HASH_MEMORY) == 0;
}

bool logonPinWellFormed(const std::string& pin) {
    if (pin.size() < PIN_MIN || pin.size() > PIN_MAX) return false;
    for (char c : pin)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

void logonPinWipe(std::string& pin) {
    if (!pin.empty()) sodium_memzero(pin.data(), pin.size());
    pin.clear();
}

int logonFault(const std::string& what) {
    std::fprintf(stderr, "trivia-logon: %s\n", what.c_str());
    logonSay("Sorry, the door cannot be started now.");
    return LOGON_SETUP_FAULT;
}

// A name without a PIN chooses one, typed twice; the hash is stored only if
// no other node stored one for the name meanwhile.
int logonChoosePin(const std::string& dir, const std::string& name) {
    std::string pin, again;
    for (int tries = 0; tries < PIN_TRIES; ++tries) {
        logonWrite("Choose a PIN for this name (4 to 8 digits): ");
        if (logonReadLine(pin, true) == ReadEnd::gone) return LOGON_GONE;
        if (!logonPinWellFormed(pin)) {
            logonSay("A PIN is 4 to 8 digits.");
            logonPinWipe(pin);
            continue;
        }
        logonWrite("Type the PIN again: ");
        if (logonReadLine(again, true) == ReadEnd::gone) {
            logonPinWipe(pin);
            return LOGON_GONE;
        }
        bool same = again == pin;
        logonPinWipe(again);
        if (!same) {
            logonSay("The two PINs differ.");
            logonPinWipe(pin);
            continue;
        }
        LogonPinLock lock;
        if (!logonPinLock(dir, lock)) {
            logonPinWipe(pin);
            return logonFault(logonPinPath(dir, PIN_LOCK_FILE) + ": " + std::strerror(errno));
        }
        std::string existing;
        bool ok = logonPinFind(dir, name, existing), hashed = true;
        if (ok && existing.empty()) {
            char hash[crypto_pwhash_STRBYTES];
            hashed = logonPinHash(hash, pin);
            ok = hashed && logonPinStore(dir, name, hash);
        }
        int err = errno;
        logonPinUnlock(lock);
        logonPinWipe(pin);
        if (!hashed) return logonFault("not enough memory to hash a PIN");
        if (!ok) return logonFault(logonPinPath(dir, PIN_FILE) + ": " + std::strerror(err));
        if (!existing.empty()) {
            logonSay("Another caller has just chosen a PIN for this name.");
            return LOGON_GONE;
        }
        logonSay("Your PIN is set; you will need it at every visit.");
        return LOGON_OK;
    }
    logonSay("Goodbye.");
    return LOGON_GONE;
}

int logonCheckPin(const std::string& dir, const std::string& name, const std::string& hash) {
    std::string pin;
    for (int tries = 0; tries < PIN_TRIES; ++tries) {
        logonWrite("Your PIN: ");
        if (logonReadLine(pin, true) == ReadEnd::gone) return LOGON_GONE;
        LogonPinLock lock;
        if (!logonPinLock(dir, lock)) {
            logonPinWipe(pin);
            return logonFault(logonPinPath(dir, PIN_LOCK_FILE) + ": " + std::strerror(errno));
        }
        // The count of wrong PINs for the name, under the same lock as the check.
        LogonTries count;
        std::string data;
        if (!logonTriesRead(dir, name, count, data)) {
            int err = errno;
            logonPinUnlock(lock);
            logonPinWipe(pin);
            return logonFault(logonPinPath(dir, PIN_TRIES_FILE) + ": " + std::strerror(err));
        }
        long now = logonNow();
        if (now < count.notBefore) {
            // Within the delay the PIN is not even looked at.
            logonPinUnlock(lock);
            logonPinWipe(pin);
            long minutes = (count.notBefore - now + 59) / 60;
            logonSay("too many wrong PINs: try again in " + std::to_string(minutes) +
                     (minutes == 1 ? " minute" : " minutes"));
            logonSay("Goodbye.");
            std::fprintf(
                stderr,
                "trivia-logon: %s: a PIN try within the delay after %ld wrong ones; not checked\n",
                name.c_str(), count.failures);
            return LOGON_GONE;
        }
        bool right = crypto_pwhash_str_verify(hash.c_str(), pin.data(), pin.size()) == 0;
        logonPinWipe(pin);
        if (right) {
            count = LogonTries{};
        } else {
            ++count.failures;
            count.notBefore = now + logonDelayAfter(count.failures);
        }
        bool stored = logonTriesWrite(dir, name, count, data);
        int err = errno;
        logonPinUnlock(lock);
        // A count that cannot be kept lets no one in: guessing would go unlimited.
        if (!stored)
            return logonFault(logonPinPath(dir, PIN_TRIES_FILE) + ": " + std::strerror(err));
        if (right) return LOGON_OK;
        logonSay("Wrong PIN.");
        if (count.failures >= PIN_FREE_TRIES) {
            long minutes = logonDelayAfter(count.failures) / 60;
            logonSay("too many wrong PINs: try again in " + std::to_string(minutes) +
                     (minutes == 1 ? " minute" : " minutes"));
            logonSay("Goodbye.");
            std::fprintf(stderr, "trivia-logon: %s: %ld wrong PINs in a row; next try in %ld min\n",
                         name.c_str(), count.failures, minutes);
            return LOGON_GONE;
        }
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::min(WRONG_PIN_PAUSE_MS, logonMsLeft())));
    }
    std::fprintf(stderr, "trivia-logon: %s: wrong PIN %d times; line closed\n", name.c_str(),
                 PIN_TRIES);
    logonSay("Goodbye.");
    return LOGON_GONE;
}

std::string logonUpper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

long logonNumber(const char* name, long fallback) {
    const char* value = std::getenv(name);
    if (!value || !*value) return fallback;
    char* end;
    long n = std::strtol(value, &end, 10);
    return *end == '\0' && n >= 0 ? n : -1;
}

// A file the logon hands the door, made empty: a regular file only, never through a link.
std::FILE* logonCreate(const std::string& path) {
    int fd = logonOpenFile(path, O_WRONLY | O_CREAT, 0666);
    if (fd < 0) return nullptr;
    if (::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* f = ::fdopen(fd, "w");
    if (!f) ::close(fd);
    return f;
}

bool logonWriteDrop(const std::string& path, const std::string& bbsName, long minutes, long node,
                    const std::string& first, const std::string& last) {
    std::FILE* f = logonCreate(path);
    if (!f) return false;
    std::string name = first + " " + last;
    // Comm type 2 (telnet) on handle 0; the emulation is 1 for ANSI, 0 for plain.
    std::fprintf(f, "2\r\n0\r\n115200\r\n%s\r\n0\r\n%s\r\n%s\r\n10\r\n%ld\r\n%d\r\n%ld\r\n",
                 bbsName.c_str(), name.c_str(), name.c_str(), minutes, logon.ansi ? 1 : 0, node);
    return std::fclose(f) == 0;
}

bool logonWriteLine(const std::string& path) {
    std::FILE* f = logonCreate(path);
    if (!f) return false;
    std::fprintf(f, "%s%s\n", logon.telnet ? "telnet" : "raw", logon.utf8 ? ",utf8" : "");
    return std::fclose(f) == 0;
}

}  // namespace

constexpr CliProgram program{
    "trivia-logon",
    "usage: trivia-logon NODE DOOR_DIR DROP_FILE LINE_FILE\n"
    "       trivia-logon --help | --version\n"
    "Run by trivia-standalone with the caller's connection on standard input and\n"
    "output: probes the caller's terminal, asks the name and its PIN, writes the\n"
    "node's DOOR32.SYS and the line options. Settings: TRIVIA_TELNET,\n"
    "TRIVIA_NAME_WAIT, TRIVIA_BBS_NAME, TRIVIA_MINUTES. PINs: DOOR_DIR/players.pin.\n"};

int main(int argc, char** argv) {
    if (int code = cliStandardOptions(program, argc, argv); code >= 0) return code;
    if (argc != 5 || argv[1][0] == '-') return cliUsageError(program);
    long node = std::strtol(argv[1], nullptr, 10);
    std::string doorDir = argv[2], dropFile = argv[3], lineFile = argv[4];
    const char* bbs = std::getenv("TRIVIA_BBS_NAME");
    std::string bbsName = bbs && *bbs ? bbs : "Trivia Standalone";
    const char* telnet = std::getenv("TRIVIA_TELNET");
    logon.telnet = !telnet || logonUpper(telnet) != "OFF";
    long wait = logonNumber("TRIVIA_NAME_WAIT", 120);
    long minutes = logonNumber("TRIVIA_MINUTES", 60);
    if (wait < 0) return logonFault("TRIVIA_NAME_WAIT must be a number of seconds");
    if (minutes < 0) return logonFault("TRIVIA_MINUTES must be a number");
    if (sodium_init() < 0) return logonFault("libsodium cannot start");
    std::signal(SIGPIPE, SIG_IGN);
    logon.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(wait);

    if (logon.telnet)
        logonWrite(std::string_view(reinterpret_cast<const char*>(TELNET_CHARACTER_MODE),
                                    sizeof TELNET_CHARACTER_MODE));
    logonProbe();
    logonSay("");
    logonSay("Welcome to " + bbsName + " (node " + std::to_string(node) + ").");

    std::string line, first, last;
    for (int tries = 0; first.empty(); ++tries) {
        if (tries == NAME_TRIES) {
            logonSay("Goodbye.");
            return LOGON_GONE;
        }
        logonWrite("Your first and last name: ");
        if (logonReadLine(line, false) == ReadEnd::gone) return LOGON_GONE;
        std::vector<std::string> words = logonWords(line);
        if (words.empty()) continue;
        first = words[0].substr(0, NAME_PART_LENGTH);
        std::string rest;
        for (std::size_t i = 1; i < words.size(); ++i) rest += (i > 1 ? " " : "") + words[i];
        last = rest.substr(0, NAME_PART_LENGTH);
    }
    if (last.empty()) {
        logonWrite("Your last name: ");
        if (logonReadLine(line, false) == ReadEnd::gone) return LOGON_GONE;
        std::vector<std::string> words = logonWords(line);
        if (!words.empty()) last = words[0].substr(0, NAME_PART_LENGTH);
    }
    // A PIN belongs to the name the door plays: the drop file's full name, as the door reads it.
    std::string key = playerNameFromFullName(first + " " + last);

    std::string hash;
    if (!logonPinFind(doorDir, key, hash))
        return logonFault(logonPinPath(doorDir, PIN_FILE) + ": " + std::strerror(errno));
    int result = hash.empty() ? logonChoosePin(doorDir, key) : logonCheckPin(doorDir, key, hash);
    if (result != LOGON_OK) return result;
    logonSay("");

    if (!logonWriteDrop(dropFile, bbsName, minutes, node, first, last))
        return logonFault(dropFile + ": " + std::strerror(errno));
    if (!logonWriteLine(lineFile)) return logonFault(lineFile + ": " + std::strerror(errno));
    logonFinishLine();
    return LOGON_OK;
}
