// Bytes per second from portSendChar to a caller on loopback TCP, through each
// driver: the whole chain (driver, UART model or FOSSIL service, line buffer,
// socket) runs, and a reader thread plays the caller.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "comms/port.h"
#include "comms/uart.h"
#include "door/startup.h"
#include "platform/board/clock.h"
#include "platform/board/cpu.h"
#include "platform/lines/line.h"
#include "platform/board/machine.h"
#include "platform/board/pic.h"
#include "platform/wiring.h"
#include "platform/power.h"

namespace {

// The two descriptors are the ends of one TCP connection. The reader thread keeps a reference to
// this object, so it has to stay at one address while that thread runs; stop and received are
// atomic because two threads can touch them.
struct LoopbackCaller {
    int doorSide = -1;
    int callerSide = -1;
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> received{0};
    std::thread reader;
};

bool loopbackOpen(LoopbackCaller& c) {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The port in addr is 0, so bind takes any free one and getsockname writes the number back
    // into addr for the connect below.
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return false;
    c.callerSide = ::socket(AF_INET, SOCK_STREAM, 0);
    // The kernel completes the connection from the listen backlog, so connect returns before
    // accept is called and one thread can do both.
    if (::connect(c.callerSide, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
    c.doorSide = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    c.reader = std::thread([&c] {
        char buffer[65536];
        // stop is looked at only between reads; a read that is already blocked ends when the
        // socket is shut down and read returns 0.
        while (!c.stop) {
            ssize_t n = ::read(c.callerSide, buffer, sizeof buffer);
            if (n <= 0) break;
            c.received += static_cast<uint64_t>(n);
        }
    });
    return c.doorSide >= 0;
}

void portThroughput(benchmark::State& state, PortDriver driver) {
    PowerOptions power;
    power.consoleFromEnvironment = false;
    power.wiringFromEnvironment = false;
    powerOn(power);
    LoopbackCaller caller;
    if (!loopbackOpen(caller) || !wiringFd(1, caller.doorSide, false)) {
        state.SkipWithError("no loopback socket");
        return;
    }
    wiringInstall(true);
    startupInit();
    if (driver == PortDriver::fossil) portSelectFossil();
    else portSelectInternal();
    portOpen(1);
    portSetBaud(38400);
    constexpr int block = 65536;
    for (auto _ : state) {
        // i & 15 cycles through 'A' to 'P': i = 17 sends 'B'. 65536 is a multiple of 16, so the
        // pattern runs on unbroken across blocks.
        for (int i = 0; i < block; ++i) portSendChar(static_cast<uint8_t>('A' + (i & 15)));
    }
    portFlushOutput();
    lineFlush(1, 5000);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * block);
    portClose();
    ::shutdown(caller.callerSide, SHUT_RDWR);
    caller.stop = true;
    lineInit();
    // Joined before the close, so the reader cannot read from a descriptor number that has been
    // closed and reused.
    caller.reader.join();
    ::close(caller.callerSide);
}

void BM_PortSendFossil(benchmark::State& state) { portThroughput(state, PortDriver::fossil); }
void BM_PortSendInternalUart(benchmark::State& state) {
    portThroughput(state, PortDriver::internalUart);
}

// Real time sets the rate, since time spent blocked would not show in CPU time.
BENCHMARK(BM_PortSendFossil)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PortSendInternalUart)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
