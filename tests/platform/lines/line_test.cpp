// Lines: telnet and utf8 filters on the in-memory endpoint, and the wiring of
// DOOR_COMn with its errors.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

using namespace std::string_literals;

#include "platform/board/clock.h"
#include "platform/board/cpu.h"
#include "platform/devices/keyboard.h"
#include "platform/services/fossil_service.h"
#include "platform/lines/line.h"
#include "platform/lines/line_endpoints.h"
#include "platform/lines/line_memory.h"
#include "platform/board/machine.h"
#include "platform/board/program.h"
#include "platform/wiring.h"
#include "rig/line_rig.h"
#include "rig/rig.h"

namespace {

// A pty's master side with its slave ready to open; -1 when the host has none.
int testPtyMaster() {
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master >= 0 && (::grantpt(master) != 0 || ::unlockpt(master) != 0)) {
        ::close(master);
        return -1;
    }
    return master;
}

std::string lineTakeAllInput(int com) {
    std::string got;
    while (lineInputReady(com)) got.push_back(static_cast<char>(lineTakeInput(com)));
    return got;
}

class LineTelnetTest : public ::testing::Test {
protected:
    void SetUp() override {
        rigInit();
        lineInit();
        lineMemoryAttach(1, true);
    }
};

TEST_F(LineTelnetTest, OffersItsOptionsOnce) {
    EXPECT_EQ(lineMemoryTake(1),
              "\xFF\xFB\x01"   // WILL ECHO
              "\xFF\xFB\x03"   // WILL SGA
              "\xFF\xFD\x03"   // DO SGA
              "\xFF\xFB\x00"   // WILL BINARY
              "\xFF\xFD\x00"s  // DO BINARY
    );
}

TEST_F(LineTelnetTest, InputIsStrippedOfCommands) {
    const struct {
        std::string in, data;
    } cases[] = {
        {"a\xFF\xFF"
         "b",
         "a\xFF"
         "b"},                   // IAC IAC is a data 255
        {"x\r\0y"s, "x\ry"},     // CR NUL
        {"x\r\ny", "x\ry"},      // CR LF
        {"\r\r\n\n", "\r\r\n"},  // only the LF right after a CR goes
        {"a\xFF\xF1"
         "b",
         "ab"},  // NOP
        {"a\xFF\xFA\x18\x01\xFF\xFF\xFF\xF0"
         "b",
         "ab"},  // subnegotiation, with an escaped 255 inside
        {"a\xFF\xFD\x01"
         "b",
         "ab"},  // negotiation
    };
    for (const auto& c : cases) {
        lineMemoryInject(1, c.in);
        EXPECT_EQ(lineTakeAllInput(1), c.data);
    }
}

TEST_F(LineTelnetTest, AnswersOnlyWhenAnOptionChanges) {
    lineMemoryTake(1);
    const struct {
        std::string in, reply;
    } cases[] = {
        {"\xFF\xFD\x01", ""},              // DO ECHO: already offered
        {"\xFF\xFB\x03", ""},              // WILL SGA: already asked for
        {"\xFF\xFD\x18", "\xFF\xFC\x18"},  // DO TERMINAL-TYPE: refused
        {"\xFF\xFB\x1F", "\xFF\xFE\x1F"},  // WILL NAWS: refused
        {"\xFF\xFE\x01", "\xFF\xFC\x01"},  // DONT ECHO: acknowledged
        {"\xFF\xFE\x01", ""},              // again: no change, no answer
        {"\xFF\xFD\x01", "\xFF\xFB\x01"},  // DO ECHO once more: on again
        {"\xFF\xFC\x03", "\xFF\xFE\x03"},  // WONT SGA
        {"\xFF\xFC\x03", ""},
    };
    for (const auto& c : cases) {
        lineMemoryInject(1, c.in);
        EXPECT_EQ(lineMemoryTake(1), c.reply);
        EXPECT_FALSE(lineInputReady(1));
    }
}

TEST_F(LineTelnetTest, OutputDoublesByte255) {
    lineMemoryTake(1);
    for (uint8_t b : {uint8_t{'a'}, uint8_t{255}, uint8_t{'b'}}) lineSend(1, b);
    EXPECT_EQ(lineMemoryTake(1),
              "a\xFF\xFF"
              "b");
}

// The output store against a plain string: appends of every size, the host
// taking from the front in between, growth and moves to the front.
TEST(LineBuffer, KeepsTheBytesInOrderThroughGrowthAndPartialTakes) {
    LineBuffer buffer;
    std::string model;
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
    for (int step = 0; step < 20000; ++step) {
        uint32_t r = next();
        if (r % 3 == 0) {
            std::string text(r % 700, static_cast<char>('a' + step % 26));
            buffer.append(text);
            model += text;
        } else if (r % 3 == 1) {
            char c = static_cast<char>(step);
            if (r % 2 || !buffer.pushIfRoom(c)) buffer.push_back(c);
            model.push_back(c);
        } else {
            std::size_t n = next() % 1000;
            buffer.consume(n);
            model.erase(0, n);
        }
        ASSERT_EQ(buffer.view(), model) << "step " << step;
    }
    EXPECT_LT(model.size(), 1u << 20);
    buffer.clear();
    EXPECT_TRUE(buffer.empty());
}

TEST(LineUtf8, TranslatesBothWays) {
    rigInit();
    lineInit();
    lineMemoryAttach(1, false, true);
    for (uint8_t b : {uint8_t{'A'}, uint8_t{0xC4}, uint8_t{0x82}, uint8_t{0x1B}, uint8_t{'\r'}})
        lineSend(1, b);
    EXPECT_EQ(lineMemoryTake(1), "A\xE2\x94\x80\xC3\xA9\x1B\r");
    const struct {
        std::string in, data;
    } cases[] = {
        {"\xC3\xA9", "\x82"},   // é
        {"\xE2\x82\xAC", "?"},  // € has no CP437 byte
        {"\xC3"
         "A",
         "?A"},  // a sequence cut short
        {"\xFF"
         "b",
         "?b"},
        {"\xE2\x94", ""},  // incomplete so far
        {"\x80", "\xC4"},  // ... and finished in the next read
    };
    for (const auto& c : cases) {
        lineMemoryInject(1, c.in);
        EXPECT_EQ(lineTakeAllInput(1), c.data);
    }
}

// What a device model reads from a line and may keep while the change count
// stays the same.
struct LineView {
    bool wired, carrier, inputReady, room, fossilActive;
    uint16_t plainBelow;
    bool operator==(const LineView&) const = default;
};

LineView lineViewOf(int com) {
    const Line& line = *lineOf(com);
    bool room = line.ops && line.connected && !lineHoldsOutput(line) &&
                line.output.size() < LINE_OUTPUT_LIMIT;
    return {line.ops != nullptr, lineCarrier(com), lineInputReady(com), room,
            line.fossilActive,   line.plainBelow};
}

uint16_t fossilCall(uint8_t function) {
    CpuRegs r;
    r.ax = cpuWord(function, 0);
    r.dx = 0;
    cpuInterrupt(FOSSIL_VECTOR, r);
    return r.ax;
}

// Every line change a model could see moves the count and marks the models
// due; the FOSSIL status kept across calls then equals one worked out afresh
// (peek, 0Ch, makes the next status start over). A change that forgets to
// note itself leaves a stale carrier or data-ready bit, and fails here.
// Once a line asked for a cursor position report, reports are taken out of
// the caller's bytes, in one piece or in several, and everything else (cursor
// keys, a lone ESC once the hold has passed) goes on as it came.
TEST(LineReports, ReportsAreTakenOutAndEverythingElsePasses) {
    struct Case {
        std::vector<std::string> pieces;
        std::string keys;
        int column;
    } cases[] = {
        {{"ab\x1b[12;2Rcd"}, "abcd", 2},
        {{"\x1b[3", "0;1", "5R", "x"}, "x", 15},
        {{"\x1b[A\x1b[2B"}, "\x1b[A\x1b[2B", 0},
        {{"\x1b[1;5A"}, "\x1b[1;5A", 0},
        {{"\x1b\x1b[5;3R"}, "\x1b", 3},
        {{"\x1b[;2R\x1b[5R"}, "\x1b[;2R\x1b[5R", 0},
        {{"\x1b"}, "\x1b", 0},  // released once the hold has passed
    };
    for (const Case& c : cases) {
        rigInit();
        lineInit();
        lineMemoryAttach(1);
        lineWatchReports(1);
        for (const std::string& piece : c.pieces) lineMemoryInject(1, piece);
        clockAdvance(LINE_REPORT_HOLD_MS);
        linePump(1);
        EXPECT_EQ(lineTakeAllInput(1), c.keys) << testing::PrintToString(c.pieces);
        EXPECT_EQ(lineOf(1)->report.column, c.column) << testing::PrintToString(c.pieces);
    }
    // Without the watch a report is keys like any other.
    rigInit();
    lineInit();
    lineMemoryAttach(1);
    lineMemoryInject(1, "\x1b[1;2R");
    EXPECT_EQ(lineTakeAllInput(1), "\x1b[1;2R");
}

TEST(LineChanges, EveryChangeAModelCanSeeMovesTheCount) {
    rigInit();
    rigWireCaller(1);
    fossilCall(0x04);
    const struct {
        const char* what;
        void (*change)();
    } changes[] = {
        {"the FOSSIL lets go", [] { lineSetFossilActive(1, false); }},
        {"the caller types", [] { lineMemoryInject(1, "a"); }},
        {"the byte is taken", [] { lineTakeInput(1); }},
        {"the FOSSIL takes it back", [] { lineSetFossilActive(1, true); }},
        {"an overrun", [] { lineMemoryInjectOverrun(1); }},
        {"the carrier drops", [] { lineMemorySetCarrier(1, false); }},
        {"the carrier returns", [] { lineMemorySetCarrier(1, true); }},
        {"the caller stalls", [] { lineMemoryStall(1, true); }},
        {"the caller reads again", [] { lineMemoryStall(1, false); }},
        {"the output fills",
         [] {
             for (std::size_t i = 0; i < LINE_OUTPUT_LIMIT; ++i) lineSend(1, 'x');
         }},
        {"the host takes it", [] { linePump(1); }},
        {"a run fills the output",
         [] {
             std::string run(LINE_OUTPUT_LIMIT, 'r');
             lineSendRun(1, reinterpret_cast<const uint8_t*>(run.data()), run.size());
         }},
        {"the host takes that", [] { linePump(1); }},
        {"a plain byte goes out", [] { lineSendPlain(1, 'y'); }},
        {"re-wired with telnet", [] { lineMemoryAttach(1, true); }},
        {"re-wired with utf8", [] { lineMemoryAttach(1, false, true); }},
        {"the BBS hangs up",
         [] {
             lineOf(1)->hangUpOnSignal = true;
             lineHangUpOnSignal();
         }},
        {"closed", [] { lineClose(1); }},
        {"attached again", [] { lineMemoryAttach(1); }},
        {"the caller types again", [] { lineMemoryInject(1, "c"); }},
    };
    for (const auto& c : changes) {
        fossilCall(0x03);  // a status to keep
        lineTakeModelsDue();
        LineView before = lineViewOf(1);
        uint64_t count = lineChanges();
        c.change();
        bool due = lineTakeModelsDue();
        uint64_t after = lineChanges();
        if (!(lineViewOf(1) == before)) {
            EXPECT_NE(after, count) << c.what;
            EXPECT_TRUE(due) << c.what;
        }
        uint16_t kept = fossilCall(0x03);
        fossilCall(0x0C);
        uint16_t fresh = fossilCall(0x03);
        EXPECT_EQ(kept | FOSSIL_OVERRUN, fresh | FOSSIL_OVERRUN) << c.what;
        EXPECT_FALSE((fresh & FOSSIL_OVERRUN) && !(kept & FOSSIL_OVERRUN))
            << c.what << ": overrun not told";
    }
}

TEST(LineCarrier, DropsOnlyAfterTheReceivedBytesAreTaken) {
    rigInit();
    lineInit();
    lineMemoryAttach(1);
    lineMemoryInject(1, "bye");
    lineMemorySetCarrier(1, false);
    EXPECT_TRUE(lineCarrier(1));
    EXPECT_EQ(lineTakeAllInput(1), "bye");
    EXPECT_FALSE(lineCarrier(1));
    EXPECT_TRUE(lineCanSend(1)) << "a dead line takes output and drops it";
}

// What a caller sent just before hanging up keeps the carrier for a bounded
// rest only: a flood is cut after LINE_AFTER_HANG_UP_BYTES, and whatever is left
// (on the line or in a device's buffer) once LINE_AFTER_HANG_UP_MS have passed.
TEST(LineCarrier, AfterAHangUpTheBufferedRestIsBounded) {
    rigInit();
    lineInit();
    lineMemoryAttach(1);
    lineMemoryInject(1, std::string(3 * LINE_AFTER_HANG_UP_BYTES, 'x'));
    lineMemorySetCarrier(1, false);
    EXPECT_EQ(lineTakeAllInput(1).size(), LINE_AFTER_HANG_UP_BYTES);
    EXPECT_FALSE(lineCarrier(1));

    lineMemoryAttach(1);
    lineMemoryInject(1, "bye");
    lineMemorySetCarrier(1, false);
    clockAdvance(static_cast<uint32_t>(LINE_AFTER_HANG_UP_MS - 1));
    linePump(1);
    EXPECT_TRUE(lineCarrier(1)) << "the last keys are still there to read";
    EXPECT_FALSE(lineOf(1)->holdSpent);
    clockAdvance(1);
    linePump(1);
    EXPECT_FALSE(lineCarrier(1));
    EXPECT_TRUE(lineOf(1)->holdSpent) << "devices stop holding carrier for their buffers too";
    EXPECT_EQ(lineTakeAllInput(1), "");
}

// A BBS hangs up a stdio or pty line with SIGHUP: the carrier drops and the
// door goes on to end through its carrier check. On any other line SIGHUP, and
// on every line SIGTERM and SIGINT, halt at the next poll.
TEST(LineCarrier, HangUpSignalDropsCarrierOnlyOnLinesThatTakeIt) {
    struct Case {
        bool takesHangUp;
        int sig;
        int code;  // RIG_RETURNED: the program went on
    };
    const Case cases[] = {
        {true, SIGHUP, RIG_RETURNED},
        {false, SIGHUP, 128 + SIGHUP},
        {true, SIGTERM, 128 + SIGTERM},
        {true, SIGINT, 128 + SIGINT},
    };
    for (const Case& c : cases) {
        rigInit();
        lineInit();
        lineMemoryAttach(1);
        machineSetHangUpHandler(lineHangUpOnSignal);  // as the serial side installs it
        lineOf(1)->hangUpOnSignal = c.takesHangUp;
        lineMemoryInject(1, "k");
        static int sig;
        sig = c.sig;
        EXPECT_EQ(rigRun([] {
                      std::raise(sig);
                      machinePoll();
                  }),
                  c.code)
            << "signal " << c.sig;
        EXPECT_EQ(programPendingSignal(), 0);
        if (c.code != RIG_RETURNED) continue;
        EXPECT_TRUE(lineCarrier(1)) << "the key typed before the hang-up still arrives";
        EXPECT_EQ(lineTakeAllInput(1), "k");
        EXPECT_FALSE(lineCarrier(1));
    }
}

// Bad wiring ends the program before the door starts, naming the setting.
void wireOnly(const char* value) {
    setenv("DOOR_COM1", value, 1);
    wiringInit();
    std::exit(0);
}

TEST(LineWiring, BadWiringStopsWithOneClearLine) {
    int busy = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(busy, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(busy, 1), 0);
    socklen_t len = sizeof addr;
    ::getsockname(busy, reinterpret_cast<sockaddr*>(&addr), &len);
    std::string inUse = "tcp-listen:127.0.0.1:" + std::to_string(ntohs(addr.sin_port));

    const struct {
        std::string value, message;
    } cases[] = {
        {"modem", "DOOR_COM1=modem: unknown line"},
        {"stdio,fast", "DOOR_COM1=stdio,fast: unknown option 'fast'"},
        {"tcp-listen:127.0.0.1", "expected HOST:PORT"},
        {inUse, "DOOR_COM1=" + inUse + ": cannot listen: Address already in use"},
        {"/dev/no-such-tty", "cannot open /dev/no-such-tty: No such file or directory"},
        {"fd:987", "descriptor 987 is not open"},
        {"fd:x", "descriptor must be a number"},
        {"/dev/null,lock=fast", "lock= takes a speed in bit/s"},
        {"/dev/null,lock=12345", "lock=12345 is not a speed the device takes"},
        {"stdio,lock=115200", "unknown option 'lock=115200'"},
    };
    for (const auto& c : cases)
        EXPECT_EXIT(wireOnly(c.value.c_str()), ::testing::ExitedWithCode(2),
                    "^trivia: .*" + c.message)
            << c.value;
    ::close(busy);
    unsetenv("DOOR_COM1");
}

void setOrUnset(const char* name, const char* value) {
    if (*value) setenv(name, value, 1);
    else unsetenv(name);
}

// A handle inherited from the BBS (DOOR32.SYS) is raw unless the settings say
// otherwise: DOOR_DOOR32_LINE, in order, over the default that the older
// DOOR_DOOR32_TELNET=on and a ",telnet" on DOOR_COM1 set.
TEST(LineWiring, InheritedHandleTakesItsOptionsFromTheSettings) {
    const struct {
        const char *line, *door32Telnet, *com1;
        bool ok, telnet, utf8;
    } cases[] = {
        {"", "", "", true, false, false},
        {"", "on", "", true, true, false},
        {"", "ON", "", true, true, false},
        {"", "", "fd:3,TELNET", true, true, false},
        {"telnet", "", "", true, true, false},
        {"utf8", "", "", true, false, true},
        {"telnet,utf8", "", "", true, true, true},
        {"utf8", "on", "", true, true, true},
        {"raw", "on", "fd:3,telnet", true, false, false},
        {"telnet,raw", "", "", true, false, false},
        {"fast", "", "", false, false, false},
        {"telnet,,utf8", "", "", false, false, false},
        {"TELNET", "", "", false, false, false},
    };
    for (const auto& c : cases) {
        setOrUnset("DOOR_DOOR32_LINE", c.line);
        setOrUnset("DOOR_DOOR32_TELNET", c.door32Telnet);
        setOrUnset("DOOR_COM1", c.com1);
        WiringLineOptions line;
        std::string error;
        std::string what = std::string(c.line) + " / " + c.door32Telnet + " / " + c.com1;
        ASSERT_EQ(wiringInheritedOptions(line, error), c.ok) << what;
        if (!c.ok) {
            EXPECT_NE(error.find("unknown option"), std::string::npos) << what;
            continue;
        }
        EXPECT_EQ(line.telnet, c.telnet) << what;
        EXPECT_EQ(line.utf8, c.utf8) << what;
    }
    unsetenv("DOOR_DOOR32_TELNET");
    unsetenv("DOOR_COM1");

    // Wired: the options reach the line; a bad setting stops the program as
    // bad DOOR_COMn wiring does; a closed handle is refused.
    rigInit();
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    setenv("DOOR_DOOR32_LINE", "utf8,telnet", 1);
    EXPECT_EXIT(
        {
            setenv("DOOR_DOOR32_LINE", "utf8,fast", 1);
            wiringInherited(1, fds[0]);
        },
        ::testing::ExitedWithCode(2),
        "^trivia: DOOR_DOOR32_LINE=utf8,fast: unknown option 'fast' \\(telnet, raw, utf8, auto, "
        "baud, cps=N\\)\n$");
    EXPECT_EXIT(
        {
            setenv("DOOR_DOOR32_LINE", "fast", 1);
            wiringInit();
            std::exit(0);
        },
        ::testing::ExitedWithCode(2), "^trivia: DOOR_DOOR32_LINE=fast: unknown option 'fast'");
    ASSERT_TRUE(wiringInherited(1, fds[0]));
    lineSend(1, 0xC9);
    lineFlush(1, 1000);
    char got[64] = {};
    ssize_t n = ::recv(fds[1], got, sizeof got, MSG_DONTWAIT);
    ASSERT_GT(n, 3);
    EXPECT_EQ(std::string(got, 3), "\xFF\xFB\x01") << "telnet offers first";
    EXPECT_EQ(std::string(got + n - 3, 3), "\u2554") << "CP437 as UTF-8";
    ::close(fds[1]);
    EXPECT_FALSE(wiringInherited(2, fds[1])) << "a closed handle";
    EXPECT_FALSE(lineWired(2));
    unsetenv("DOOR_DOOR32_LINE");
    lineInit();
}

TEST(LineWiring, WireFdTakesOnlyAnOpenDescriptor) {
    rigInit();
    lineInit();
    lineMemoryAttach(1);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[1]);
    EXPECT_FALSE(wiringFd(1, fds[1], false));
    EXPECT_TRUE(lineCarrier(1)) << "the memory line is still wired";
    EXPECT_TRUE(wiringFd(1, fds[0], false));
    linePump(1);
    EXPECT_FALSE(lineCarrier(1)) << "end of input drops carrier";
    lineInit();
}

// A door that writes a prompt and then polls for a key goes to sleep after a
// few empty polls; the prompt must reach the caller before that sleep.
TEST(LineFd, OutputReachesThePeerBeforeTheFirstIdleSleep) {
    rigInit();
    lineInit();
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    ASSERT_TRUE(wiringFd(1, fds[0], false));
    wiringInstall(true);
    machinePoll();  // the wiring's own host pass
    for (char c : std::string("Hit a key")) lineSend(1, static_cast<uint8_t>(c));
    // Every key poll here finds nothing, so a sleep comes within the idle
    // count (twice over, for the activity of the flush itself).
    for (uint32_t polls = 0; machineIdleSleeps() == 0 && polls < 2 * MACHINE_IDLE_POLLS; ++polls)
        keyboardHasKey();
    ASSERT_GT(machineIdleSleeps(), 0u)
        << "no idle sleep after " << 2 * MACHINE_IDLE_POLLS << " empty key polls";
    char got[32] = {};
    EXPECT_EQ(::recv(fds[1], got, sizeof got, MSG_DONTWAIT), 9);
    EXPECT_STREQ(got, "Hit a key");
    lineInit();
    ::close(fds[1]);
}

// A telnet peer that sends option requests the door refuses but never reads its
// answers cannot make the door's output grow without bound: once the output
// is full, the door stops reading until the peer takes some.
TEST(LineTelnetFd, RefusedRequestsFromAPeerThatNeverReadsKeepTheOutputBounded) {
    rigInit();
    lineInit();
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    ASSERT_TRUE(wiringFd(1, fds[0], true));
    std::string requests;
    for (int i = 0; i < 4096; ++i) requests += "\xff\xfd\x05";  // IAC DO 5, refused each time
    std::size_t sent = 0;
    for (int round = 0; round < 2000 && sent < 8u * 1024 * 1024; ++round) {
        ssize_t n = ::send(fds[1], requests.data(), requests.size(), MSG_DONTWAIT);
        if (n > 0) sent += static_cast<std::size_t>(n);
        linePump(1);
    }
    EXPECT_LE(lineOf(1)->output.size(), LINE_OUTPUT_LIMIT + 4096) << sent << " bytes sent";
    EXPECT_TRUE(lineCarrier(1));
    lineInit();
    ::close(fds[1]);
}

// A terminal that stopped reading and then closed the pty: the door's output
// stays full for ever, and the hang-up must still be seen.
TEST(LinePty, ClosedTerminalWithFullOutputDropsCarrier) {
    rigInit();
    lineInit();
    int master = testPtyMaster();
    ASSERT_GE(master, 0);
    int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    termios raw{};
    ASSERT_EQ(::tcgetattr(slave, &raw), 0);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    ASSERT_TRUE(wiringFd(1, master, false));
    for (int round = 0; round < 64 && lineOf(1)->output.size() < LINE_OUTPUT_LIMIT; ++round) {
        for (int i = 0; i < 4096; ++i) lineSend(1, 'x');
        linePump(1);
    }
    ASSERT_GE(lineOf(1)->output.size(), LINE_OUTPUT_LIMIT);
    ::close(slave);
    for (int round = 0; round < 100 && lineCarrier(1); ++round) linePump(1);
    EXPECT_FALSE(lineCarrier(1));
    lineInit();
}

// A paced line hands the host no more than its rate allows, by the clock: a
// burst of a tenth of a second, then the rate; a line that was idle does not
// make up for lost time. ",baud" paces at a tenth of the programmed speed.
TEST(LinePace, OutputGoesAtTheRateByTheClock) {
    const struct {
        uint32_t cps;
        bool atBaud;
    } cases[] = {{1000, false}, {0, true}};
    for (const auto& c : cases) {
        rigInit();
        lineInit();
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        ASSERT_TRUE(wiringFd(1, fds[0], false));
        lineSetSpeed(1, 10000);  // 1000 bytes a second at ten bits a byte
        lineSetPace(1, c.cps, c.atBaud);
        for (int i = 0; i < 5000; ++i) lineSend(1, 'x');
        auto received = [&] {
            char buffer[8192];
            ssize_t n = ::recv(fds[1], buffer, sizeof buffer, MSG_DONTWAIT);
            return n > 0 ? static_cast<std::size_t>(n) : 0u;
        };
        linePump(1);
        std::size_t first = received();
        EXPECT_GE(first, 90u) << "the first burst, cps " << c.cps;
        EXPECT_LE(first, 100u) << "the first burst, cps " << c.cps;
        std::size_t second = 0;
        for (int step = 0; step < 100; ++step) {  // a second, pumped as a waiting door does
            clockAdvance(10);
            linePump(1);
            second += received();
        }
        EXPECT_GE(second, 900u) << "cps " << c.cps;
        EXPECT_LE(second, 1100u) << "cps " << c.cps;
        clockAdvance(60000);  // idle for a minute: no burst of a minute's bytes
        linePump(1);
        EXPECT_LE(received(), 100u) << "cps " << c.cps;
        lineInit();
        ::close(fds[1]);
    }
}

// A pty's slave stands in for a serial device: it keeps its settings and speed
// as a real port does, and a second descriptor reads them as the BBS would.
TEST(LineSerialDevice, ALockedSpeedStaysAndTheSettingsComeBackAtClose) {
    rigInit();
    lineInit();
    int master = testPtyMaster();
    ASSERT_GE(master, 0);
    std::string device = ::ptsname(master);
    int bbs = ::open(device.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(bbs, 0);
    termios before{};
    ASSERT_EQ(::tcgetattr(bbs, &before), 0);
    const struct {
        uint32_t lock;
        speed_t expected;
    } cases[] = {{0, B19200}, {115200, B115200}};
    for (const auto& c : cases) {
        std::string error;
        ASSERT_TRUE(lineOpenSerialLocked(1, device, c.lock, false, false, error)) << error;
        lineSetSpeed(1, 19200);  // the door programming a drop file's speed
        termios now{};
        ::tcgetattr(bbs, &now);
        EXPECT_EQ(::cfgetospeed(&now), c.expected) << "lock=" << c.lock;
        EXPECT_EQ(now.c_lflag & ICANON, 0u) << "raw while the door has the device";
        lineClose(1);
        ::tcgetattr(bbs, &now);
        EXPECT_EQ(now.c_lflag, before.c_lflag) << "lock=" << c.lock;
        EXPECT_EQ(now.c_iflag, before.c_iflag) << "lock=" << c.lock;
        EXPECT_EQ(now.c_cflag, before.c_cflag) << "lock=" << c.lock;
        EXPECT_EQ(::cfgetospeed(&now), ::cfgetospeed(&before)) << "lock=" << c.lock;
    }
    ::close(bbs);
    ::close(master);
    lineInit();
}

}  // namespace
