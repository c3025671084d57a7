// The interrupt-driven UART driver against the 8250 model, byte by byte: rings,
// divisors, shared IRQ lines, close and reopen, drain, and a long stream.
#include <gtest/gtest.h>

#include <string>

#include "comms/uart.h"
#include "platform/board/cpu.h"
#include "platform/lines/line.h"
#include "platform/lines/line_memory.h"
#include "platform/board/machine.h"
#include "platform/board/pic.h"
#include "platform/devices/uart8250.h"
#include "rig/line_rig.h"
#include "rig/rig.h"

namespace {

// Checks the driver from both ends: through its own calls and ring state, and through the
// registers of the UART model and the bytes on the line. The fixture wires a caller to port 1 but
// leaves the opening to the tests, many of which use openCom1. Received bytes move into the ring
// while machinePoll runs. Tests of a full transmit ring stall the line first, and where a blocking
// call must get through, unstallPump releases it from inside that call's own polling.
class UartDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        rigInit();
        rigWireCaller(1);
    }
    // ASSERT_TRUE leaves only this helper on failure; the calling test goes on.
    void openCom1(uint16_t rx = 2048, uint16_t tx = 256) {
        ASSERT_TRUE(uartOpen(1, rx, tx));
        uartSetLine(1, 38400, 8, 'N', 1);
    }
};

// Compares the free space with the ring size to find the end, since uartReadChar gives 0 both for
// an empty ring and for a received zero byte.
std::string uartTakeAll(uint16_t port) {
    std::string got;
    while (uartRxFree(port) < uartDriver.ports[port - 1].rxSize)
        got.push_back(static_cast<char>(uartReadChar(port)));
    return got;
}

void pollTimes(int n) {
    for (int i = 0; i < n; ++i) machinePoll();
}

// A pump that lets the stalled caller read again after a few polls, noting
// whether the door's transmit ring was full at that moment.
int unstallAfter = 0;
bool ringWasFull = false;
// Counts down once per poll and acts only on the step from 1 to 0, so 3 releases the line on the
// third poll and 0 leaves the pump idle. The state is global because the pump takes no arguments;
// a test sets unstallAfter before the call that should block.
void unstallPump() {
    if (unstallAfter > 0 && --unstallAfter == 0) {
        ringWasFull = uartDriver.ports[0].ringFlags & txFull;
        lineMemoryStall(1, false);
    }
}

TEST_F(UartDriverTest, ReceiveRingKeepsTheOldest2048AndDropsTheRest) {
    openCom1();
    std::string sent;
    for (int i = 0; i < 2049; ++i) sent.push_back(static_cast<char>('a' + i % 26));
    rigCallerSends(sent);
    pollTimes(8);
    EXPECT_EQ(uartRxFree(1), 0);
    EXPECT_FALSE(lineInputReady(1))
        << "the 2049th byte went through RBR and was dropped by the handler";
    // Taking 'a' frees one place, which "!" then fills. The rest is therefore bytes 1 to 2047 of
    // sent plus "!", 2048 in all, without the byte at index 2048.
    EXPECT_EQ(uartReadChar(1), 'a');
    EXPECT_EQ(uartRxFree(1), 1);
    rigCallerSends("!");
    pollTimes(1);
    EXPECT_EQ(uartRxFree(1), 0);
    std::string rest = uartTakeAll(1);
    EXPECT_EQ(rest, sent.substr(1, 2047) + "!");
}

TEST_F(UartDriverTest, ReadingAnEmptyRingGivesZeroAndChangesNothing) {
    openCom1();
    rigCallerSends("xy");
    pollTimes(1);
    EXPECT_EQ(uartReadChar(1), 'x');
    EXPECT_EQ(uartReadChar(1), 'y');
    // A copy, whereas after refers to the live port, so any index or flag moved by the empty read
    // shows up.
    UartPort before = uartDriver.ports[0];
    EXPECT_EQ(uartReadChar(1), 0);
    const UartPort& after = uartDriver.ports[0];
    EXPECT_EQ(after.rxHead, before.rxHead);
    EXPECT_EQ(after.rxTail, before.rxTail);
    EXPECT_EQ(after.ringFlags, before.ringFlags);
    EXPECT_EQ(uartRxFree(1), 2048);
}

TEST_F(UartDriverTest, The257thWriteWaitsUntilTheHandlerSendsOne) {
    openCom1();
    lineMemoryStall(1, true);
    std::string sent;
    for (int i = 0; i < 256; ++i) {
        sent.push_back(static_cast<char>(i));
        uartWriteChar(1, static_cast<uint8_t>(i));
    }
    EXPECT_TRUE(uartDriver.ports[0].ringFlags & txFull);
    EXPECT_EQ(lineMemoryTake(1), "") << "nothing left while the caller is stalled";
    machineAddPump(unstallPump);
    unstallAfter = 3;
    // The ring is full, so this call can only finish if it runs the machine while it waits: the
    // pump frees the line on the third poll. ringWasFull shows that the ring still had no room at
    // that moment.
    uartWriteChar(1, 'Z');
    EXPECT_TRUE(ringWasFull) << "the write returned before the ring had room";
    EXPECT_EQ(unstallAfter, 0);
    uartDrain(1);
    EXPECT_EQ(lineMemoryTake(1), sent + "Z");
}

TEST_F(UartDriverTest, WritesToACallerWhoNeverReadsDoNotHang) {
    openCom1();
    lineMemoryStall(1, true);
    // 600 writes are more than two rings of 256, so the writer meets a full ring that nobody
    // empties.
    for (int i = 0; i < 600; ++i)
        uartWriteChar(1, 'x');  // each full ring waits its bound, then is dropped
    uartDrain(1);
    // The drain has a bound as well: it came back although bytes are still in the ring.
    EXPECT_FALSE(uartDriver.ports[0].ringFlags & txEmpty);
    rigDropCarrier();
    for (int i = 0; i < 600; ++i) uartWriteChar(1, 'y');  // without carrier: no wait at all
    uartDrain(1);
}

TEST_F(UartDriverTest, DivisorFromTheBitRate) {
    openCom1();
    // The divisor is 115200 / baud. 0 is treated like 50, which gives 2304, and 230400 would give
    // 0 in whole numbers, so it is held at 1.
    const struct {
        uint32_t baud;
        uint16_t divisor;
    } cases[] = {{0, 2304},  {50, 2304},  {2400, 48}, {38400, 3},
                 {57600, 2}, {115200, 1}, {230400, 1}};
    for (const auto& c : cases) {
        uartSetLine(1, c.baud, 8, 'N', 1);
        EXPECT_EQ(uart8250Divisor(1), c.divisor) << c.baud << " bit/s";
    }
    // 0x3FB is COM1's line control register. With DLAB left on, the data port would address the
    // divisor latch and no byte would get through.
    EXPECT_EQ(cpuIn(0x3FB), 0x03) << "8N1, DLAB off";
    EXPECT_EQ(uart8250Mcr(1), 0x0B);
    uartSetLine(1, 9600, 7, 'e', 2);
    // 7 data bits are 0x02, two stop bits 0x04 and even parity 0x18, together 0x1E; a lower-case
    // 'e' counts as even.
    EXPECT_EQ(cpuIn(0x3FB), 0x02 + 0x04 + 0x18);
}

TEST_F(UartDriverTest, Com1AndCom3ShareIrq4) {
    // A recognisable handler in vector 12, where IRQ 4 arrives (8 + 4), so that its return after
    // the last close can be checked.
    CpuVector original{nullptr, [](CpuRegs&) {}};
    cpuSetVector(12, original);
    lineMemoryAttach(3);
    ASSERT_TRUE(uartOpen(1, 64, 16));
    ASSERT_TRUE(uartOpen(3, 64, 16));
    uartSetLine(1, 2400, 8, 'N', 1);
    uartSetLine(3, 2400, 8, 'N', 1);
    EXPECT_EQ(picMask() & 0x10, 0);
    // Both bytes are on their lines before the single poll, so the shared handler has to serve
    // both UARTs.
    lineMemoryInject(1, "a");
    lineMemoryInject(3, "b");
    pollTimes(1);
    EXPECT_EQ(uartReadChar(1), 'a');
    EXPECT_EQ(uartReadChar(3), 'b');

    uartClose(1);
    EXPECT_EQ(picMask() & 0x10, 0) << "COM3 still uses IRQ 4";
    EXPECT_EQ(cpuGetVector(12), (CpuVector{uartInterrupt, nullptr}));
    lineMemoryInject(3, "c");
    pollTimes(1);
    EXPECT_EQ(uartReadChar(3), 'c');

    uartClose(3);
    // Only the last user of the IRQ masks it again (bit 4, 0x10) and puts the earlier vector back.
    EXPECT_EQ(picMask() & 0x10, 0x10);
    EXPECT_EQ(cpuGetVector(12), original);
}

TEST_F(UartDriverTest, OpenFailsWithNothingChanged) {
    EXPECT_FALSE(uartOpen(0, 16, 16));
    EXPECT_FALSE(uartOpen(5, 16, 16));
    EXPECT_FALSE(uartOpen(1, 0, 16));
    EXPECT_EQ(picMask(), PIC_POWER_ON_MASK);
    ASSERT_TRUE(uartOpen(1, 16, 16));
    EXPECT_FALSE(uartOpen(1, 16, 16));
    uartCloseAll();
    EXPECT_EQ(picMask(), PIC_POWER_ON_MASK);
}

TEST_F(UartDriverTest, CloseAndReopenStartsWithEmptyRings) {
    openCom1();
    // Leaves unread input and, behind the stalled line, unsent output, so that the reopened port
    // has something to forget.
    rigCallerSends("old");
    lineMemoryStall(1, true);
    uartWriteChar(1, 'q');
    pollTimes(1);
    uint8_t ierBeforeOpen = 0;  // as the model came out of reset
    uartClose(1);
    EXPECT_EQ(uart8250Ier(1), ierBeforeOpen);
    // The value holds DTR, RTS and OUT2; a modem commonly hangs up when DTR falls.
    EXPECT_EQ(uart8250Mcr(1), 0x0B) << "DTR stays up over a close";
    EXPECT_EQ(uartReadChar(1), 0);
    ASSERT_TRUE(uartOpen(1, 2048, 256));
    EXPECT_EQ(uartRxFree(1), 2048);
    EXPECT_EQ(uartDriver.ports[0].ringFlags, rxEmpty | txEmpty);
    lineMemoryStall(1, false);
    // Discards whatever the line still holds from before the close, so that the final check sees
    // only "n".
    lineMemoryTake(1);
    rigCallerSends("new");
    pollTimes(1);
    uartWriteChar(1, 'n');
    EXPECT_EQ(uartTakeAll(1), "new");
    EXPECT_EQ(rigCallerReceived(), "n");
}

TEST_F(UartDriverTest, DrainReturnsOnlyWhenTheTransmitInterruptIsOff) {
    openCom1();
    lineMemoryStall(1, true);
    for (char c : std::string("drain me")) uartWriteChar(1, static_cast<uint8_t>(c));
    EXPECT_TRUE(uart8250Ier(1) & UART_IER_TX);
    machineAddPump(unstallPump);
    // The line opens on the fifth poll, so the drain has to keep polling until then and afterwards
    // until the ring is empty.
    unstallAfter = 5;
    uartDrain(1);
    EXPECT_EQ(unstallAfter, 0);
    EXPECT_TRUE(uartDriver.ports[0].ringFlags & txEmpty);
    EXPECT_FALSE(uart8250Ier(1) & UART_IER_TX);
    EXPECT_EQ(lineMemoryTake(1), "drain me");
}

TEST_F(UartDriverTest, LineErrorsAreReadAndIgnored) {
    openCom1();
    lineMemoryInjectOverrun(1);
    rigCallerSends("ok");
    pollTimes(1);
    EXPECT_EQ(uartTakeAll(1), "ok");
    // Reading the line status register clears the overrun bit, so finding it clear here means it
    // was read before.
    EXPECT_EQ(cpuIn(0x3FD) & UART_LSR_OE, 0) << "the handler read LSR";
}

TEST_F(UartDriverTest, OneMebibyteBothWaysArrivesWhole) {
    openCom1();
    // Each round moves 1500 bytes each way. That fits the 2048-byte receive ring, which is emptied
    // every round, but is far more than the 256-byte transmit ring, so the writes have to wait for
    // room. The loop takes 700 rounds, 1,050,000 bytes each way.
    constexpr std::size_t total = 1 << 20, chunk = 1500;
    // A fixed seed gives the same bytes in every run. The arithmetic wraps at 32 bits, and the
    // byte comes from bits 16 to 23 because the low bits of such a generator repeat quickly.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245 + 12345;
        return static_cast<char>(seed >> 16);
    };
    std::string in, out, gotIn, gotOut;
    in.reserve(total);
    out.reserve(total);
    while (in.size() < total) {
        std::string piece, sent;
        for (std::size_t i = 0; i < chunk; ++i) piece.push_back(next());
        for (std::size_t i = 0; i < chunk; ++i) sent.push_back(next());
        in += piece;
        out += sent;
        rigCallerSends(piece);
        for (char c : sent) uartWriteChar(1, static_cast<uint8_t>(c));
        pollTimes(4);
        gotIn += uartTakeAll(1);
        gotOut += lineMemoryTake(1);
    }
    uartDrain(1);
    gotOut += rigCallerReceived();
    gotIn += uartTakeAll(1);
    // Compared inside EXPECT_TRUE so that a failure prints the two lengths and not a megabyte of
    // data.
    EXPECT_TRUE(gotIn == in) << "received " << gotIn.size() << " of " << in.size();
    EXPECT_TRUE(gotOut == out) << "sent " << gotOut.size() << " of " << out.size();
}

}  // namespace
