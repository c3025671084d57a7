// The BIOS serial service on vector 14h (no FOSSIL driver installed), called
// with raw registers.
#include <gtest/gtest.h>

#include "platform/board/clock.h"
#include "platform/board/cpu.h"
#include "platform/board/machine.h"
#include "platform/devices/uart8250.h"
#include "platform/lines/line.h"
#include "platform/lines/line_memory.h"
#include "platform/wiring.h"
#include "platform/services/bios_serial.h"
#include "rig/rig.h"

namespace {

// Each test drives the serial service purely through registers: biosAsk loads AH, AL and DX,
// raises the interrupt and hands back the registers as the service left them. The other end of the
// line is an in-memory one, which the tests fill, stall, hang up and read, with machinePoll moving
// bytes between it and the emulated UART. DX 0 is the port that the line and UART helpers call 1
// and the wiring table holds at index 0.
CpuRegs biosAsk(uint8_t function, uint8_t al = 0, uint16_t dx = 0) {
    CpuRegs r;
    r.ax = cpuWord(function, al);
    r.dx = dx;
    cpuInterrupt(BIOS_SERIAL_VECTOR, r);
    return r;
}

constexpr uint8_t THR_EMPTY = UART_LSR_THRE | UART_LSR_TEMT;
constexpr uint8_t MODEM_UP = UART_MSR_DCD | UART_MSR_DSR | UART_MSR_CTS;

class BiosSerialTest : public ::testing::Test {
protected:
    void SetUp() override {
        rigInit();
        lineInit();
        lineMemoryAttach(1);
        wiringInstall(false);  // DOOR_FOSSIL=off
        // Reading the modem status clears its change bits in the low nibble. The status test
        // compares the whole of AX, so a leftover change bit would fail it.
        biosAsk(0x03);         // the power-on modem changes read away
    }
};

TEST_F(BiosSerialTest, InitProgramsSpeedAndFormatAndFossilCallsFindNothing) {
    struct Case {
        uint8_t al;
        // The top three bits of AL choose the speed and the low five the format. 0xE3 is 111
        // 00011: 9600 baud, 115200 / 9600 = 12, with 8N1. 0x03 selects 110 baud, where 115200 /
        // 110 = 1047.27 is cut to 1047.
        uint16_t divisor;
    } cases[] = {{0xE3, 12}, {0xA3, 48}, {0x43, 384}, {0x03, 1047}, {0x23, 768}};
    for (const Case& c : cases) {
        CpuRegs r = biosAsk(0x00, c.al);
        EXPECT_EQ(uart8250Divisor(1), c.divisor) << std::hex << int(c.al);
        EXPECT_EQ(cpuIn(uart8250Wiring[0].base + UART_LCR), 0x03) << "8N1, divisor latch closed";
        EXPECT_EQ(cpuHigh(r.ax), THR_EMPTY);
        EXPECT_EQ(cpuLow(r.ax) & 0xF0, MODEM_UP);
    }
    // The FOSSIL functions are not the BIOS's: registers come back as they went in.
    CpuRegs init = biosAsk(0x04);
    EXPECT_EQ(init.ax, 0x0400);
    EXPECT_EQ(biosAsk(0x08).ax, 0x0800);
    EXPECT_EQ(biosAsk(0x03, 0, 4).ax, BIOS_SERIAL_TIMEOUT) << "a port it does not serve";
}

TEST_F(BiosSerialTest, SendRaisesDtrAndRtsAndTimesOutOnAStalledLine) {
    CpuRegs r = biosAsk(0x01, 'H');
    EXPECT_EQ(r.ax, cpuWord(THR_EMPTY, 'H'));
    biosAsk(0x01, 'i');
    EXPECT_TRUE(lineOf(1)->dtr);
    EXPECT_TRUE(lineOf(1)->rts);
    machinePoll();
    EXPECT_EQ(lineMemoryTake(1), "Hi");

    lineMemoryStall(1, true);  // the caller stopped reading: THR never empties
    uint64_t before = clockMs();
    r = biosAsk(0x01, 'x');
    // Bit 7 of AH is the service's timeout flag, not a UART line status bit.
    EXPECT_EQ(cpuHigh(r.ax) & 0x80, 0x80);
    EXPECT_GE(clockMs() - before, BIOS_SERIAL_WAIT_MS);
    lineMemoryStall(1, false);
    biosAsk(0x01, 'y');
    machinePoll();
    EXPECT_EQ(lineMemoryTake(1), "y") << "the timed-out byte is not sent";
}

TEST_F(BiosSerialTest, StatusAndReceiveByteByByteWithCarrierUntilTheLastIsRead) {
    lineMemoryInject(1, "ab");
    machinePoll();
    // Line status comes back in AH and modem status in AL.
    EXPECT_EQ(biosAsk(0x03).ax, cpuWord(THR_EMPTY | UART_LSR_DR, MODEM_UP));
    EXPECT_EQ(biosAsk(0x02).ax, cpuWord(THR_EMPTY, 'a'));
    lineMemorySetCarrier(1, false);  // the caller hangs up with 'b' on its way
    machinePoll();
    CpuRegs r = biosAsk(0x03);
    EXPECT_EQ(cpuHigh(r.ax) & UART_LSR_DR, UART_LSR_DR);
    EXPECT_EQ(cpuLow(r.ax) & UART_MSR_DCD, UART_MSR_DCD) << "carrier lasts while a byte waits";
    EXPECT_EQ(cpuLow(biosAsk(0x02).ax), 'b');
    machinePoll();
    machinePoll();
    // In AX, 0x0100 is data ready (bit 0 of AH) and 0x0080 is carrier (bit 7 of AL), so one mask
    // checks both.
    EXPECT_EQ(biosAsk(0x03).ax & 0x0180, 0) << "no data, no carrier";
    uint64_t before = clockMs();
    r = biosAsk(0x02);
    EXPECT_EQ(cpuHigh(r.ax) & 0x80, 0x80);
    EXPECT_LT(clockMs() - before, BIOS_SERIAL_WAIT_MS) << "no carrier: no wait for a byte";

    // With carrier and nothing sent, receive waits out its bound.
    lineMemorySetCarrier(1, true);
    machinePoll();
    before = clockMs();
    EXPECT_EQ(cpuHigh(biosAsk(0x02).ax) & 0x80, 0x80);
    EXPECT_GE(clockMs() - before, BIOS_SERIAL_WAIT_MS);
}

}  // namespace
