// The 8250 model through port I/O alone: interrupt identification and its
// priority, THR-empty rules, OUT2 gating, carrier and back-pressure.
#include <gtest/gtest.h>

#include "platform/board/cpu.h"
#include "platform/lines/line.h"
#include "platform/lines/line_memory.h"
#include "platform/board/machine.h"
#include "platform/board/pic.h"
#include "platform/devices/uart8250.h"
#include "rig/line_rig.h"
#include "rig/rig.h"

namespace {

constexpr uint16_t COM1 = 0x3F8;

class Uart8250Test : public ::testing::Test {
protected:
    void SetUp() override {
        rigInit();
        rigWireCaller(1);
        // With interrupts on, a handler could run at a port access and use up the condition under
        // test. Off, a request also stays in picRequests(), where the tests look for it.
        cpuDisableInterrupts();  // the test plays the driver and reads IIR itself
    }
    uint8_t in(uint16_t reg) { return cpuIn(COM1 + reg); }
    void out(uint16_t reg, uint8_t v) { cpuOut(COM1 + reg, v); }
};

TEST_F(Uart8250Test, ResetStateAndDivisorLatch) {
    EXPECT_EQ(in(UART_MCR), 0);
    EXPECT_EQ(in(UART_IER), 0);
    EXPECT_EQ(in(UART_IIR), UART_IIR_NO_INT);
    EXPECT_EQ(in(UART_LSR), UART_LSR_THRE | UART_LSR_TEMT);
    EXPECT_EQ(in(UART_MSR)&UART_MSR_DCD, UART_MSR_DCD);
    // Bit 7 of LCR opens the divisor latch: offsets 0 and 1 (UART_RX and UART_IER) then reach the
    // low and high divisor bytes, so 0x0C and 0x00 make 12.
    out(UART_LCR, 0x83);
    out(UART_RX, 0x0C);
    out(UART_IER, 0x00);
    EXPECT_EQ(in(UART_RX), 0x0C);
    // The latch has to be closed again before IER is read, as offset 1 would otherwise still give
    // the high divisor byte.
    out(UART_LCR, 0x03);
    EXPECT_EQ(uart8250Divisor(1), 12);
    EXPECT_EQ(in(UART_IER), 0) << "DLM write did not reach IER";
}

TEST_F(Uart8250Test, ThrEmptyIsRaisedByEnablingAndClearedByReadingIir) {
    out(UART_IER, UART_IER_THRI);
    EXPECT_EQ(in(UART_IIR), UART_IIR_THRI);
    EXPECT_EQ(in(UART_IIR), UART_IIR_NO_INT) << "reading IIR cleared it";
    out(UART_IER, UART_IER_THRI);
    EXPECT_EQ(in(UART_IIR), UART_IIR_NO_INT) << "IER rewritten with bit 1 already set";
    out(UART_RX, 'a');
    EXPECT_EQ(in(UART_IIR), UART_IIR_THRI) << "THR emptied onto the line";
    EXPECT_EQ(lineMemoryTake(1), "a");
}

TEST_F(Uart8250Test, StalledLineKeepsThrEmptyLow) {
    // The stall comes before the enable, so setting the IER bit finds no empty THR to report. The
    // condition appears only after the line moves again and a poll has run.
    lineMemoryStall(1, true);
    out(UART_IER, UART_IER_THRI);
    EXPECT_EQ(in(UART_IIR), UART_IIR_NO_INT);
    EXPECT_EQ(in(UART_LSR)&UART_LSR_THRE, 0);
    lineMemoryStall(1, false);
    machinePoll();
    EXPECT_EQ(in(UART_IIR), UART_IIR_THRI);
}

TEST_F(Uart8250Test, PriorityAndReadSideEffects) {
    // All four sources are enabled, so IIR has to choose: line status, received data, THR empty,
    // then modem status.
    out(UART_IER, 0x0F);
    lineMemoryInjectOverrun(1);
    rigCallerSends("xy");
    rigDropCarrier();  // modem status change waits behind the bytes
    machinePoll();
    EXPECT_EQ(in(UART_IIR), UART_IIR_RLSI);
    // Both bits are tested from one read, because that read clears OE and a second one would no
    // longer find it.
    EXPECT_EQ(in(UART_LSR) & (UART_LSR_OE | UART_LSR_DR), UART_LSR_OE | UART_LSR_DR);
    EXPECT_EQ(in(UART_LSR)&UART_LSR_OE, 0) << "LSR read cleared the error";
    EXPECT_EQ(in(UART_IIR), UART_IIR_RDI);
    EXPECT_EQ(in(UART_RX), 'x');
    machinePoll();
    // The poll may or may not have moved the byte into the UART yet; either place is accepted, as
    // long as it is not lost.
    EXPECT_TRUE(lineInputReady(1) || (in(UART_LSR)&UART_LSR_DR));
    EXPECT_EQ(in(UART_RX), 'y') << "the second byte waited on the wire, not overrun";
    EXPECT_EQ(in(UART_LSR)&UART_LSR_OE, 0);
    // THR empty (pending since IER was enabled) comes before modem status.
    EXPECT_EQ(in(UART_IIR), UART_IIR_THRI);
    // Carrier is held while received bytes wait, so the drop shows only after 'y' has been read
    // and the model is polled again.
    machinePoll();
    machinePoll();
    EXPECT_EQ(in(UART_IIR), UART_IIR_MSI);
    // The value is kept because reading MSR clears the delta bit: the first read shows DDCD set
    // with DCD already low, the next one shows DDCD gone.
    uint8_t msr = in(UART_MSR);
    EXPECT_EQ(msr & (UART_MSR_DCD | UART_MSR_DDCD), UART_MSR_DDCD);
    EXPECT_EQ(in(UART_MSR)&UART_MSR_DDCD, 0);
    EXPECT_EQ(in(UART_IIR), UART_IIR_NO_INT);
}

TEST_F(Uart8250Test, Out2GatesTheInterruptLine) {
    // MCR is still 0 here, so IIR reports the byte while IRQ 4 (bit 0x10 of the requests) stays
    // quiet.
    out(UART_IER, UART_IER_RDI);
    rigCallerSends("a");
    machinePoll();
    EXPECT_EQ(in(UART_IIR), UART_IIR_RDI);
    EXPECT_FALSE(uart8250IrqRaised(1));
    EXPECT_EQ(picRequests() & 0x10, 0);
    out(UART_MCR, UART_MCR_OUT2);
    EXPECT_TRUE(uart8250IrqRaised(1));
    EXPECT_EQ(picRequests() & 0x10, 0x10);
    // Read for its effect only: taking the byte removes the one pending condition.
    in(UART_RX);
    EXPECT_FALSE(uart8250IrqRaised(1)) << "nothing pending: the line drops for the next edge";
}

TEST_F(Uart8250Test, LineStaysUpWhileAConditionIsLeftAndEachNewOneIsAnEdge) {
    out(UART_MCR, UART_MCR_OUT2);
    out(UART_IER, UART_IER_THRI | UART_IER_MSI);
    EXPECT_TRUE(uart8250IrqRaised(1));
    rigDropCarrier();
    machinePoll();
    // This read clears THR empty but not the modem status change, which takes a read of MSR.
    EXPECT_EQ(in(UART_IIR), UART_IIR_THRI);
    EXPECT_TRUE(uart8250IrqRaised(1)) << "the modem status change is still pending";
    EXPECT_EQ(in(UART_IIR), UART_IIR_MSI);
    in(UART_MSR);
    EXPECT_FALSE(uart8250IrqRaised(1));
    // The request was never acknowledged, so the falling line withdraws it. The 0x10 seen after
    // the next write must therefore come from a new edge.
    EXPECT_EQ(picRequests() & 0x10, 0);
    out(UART_RX, 'x');
    EXPECT_TRUE(uart8250IrqRaised(1)) << "THR emptied onto the line";
    EXPECT_EQ(picRequests() & 0x10, 0x10);
}

TEST_F(Uart8250Test, DtrAndRtsReachTheLine) {
    out(UART_MCR, UART_MCR_DTR | UART_MCR_RTS | UART_MCR_OUT2);
    EXPECT_TRUE(lineOf(1)->dtr);
    EXPECT_TRUE(lineOf(1)->rts);
    // A write replaces the whole register, so leaving out the DTR bit lowers DTR.
    out(UART_MCR, UART_MCR_RTS);
    EXPECT_FALSE(lineOf(1)->dtr);
}

TEST_F(Uart8250Test, UnwiredPortHasNoCarrierAndSwallowsOutput) {
    // 0x2F8 is the second port; SetUp() wires a caller to port 1 only.
    EXPECT_EQ(cpuIn(0x2F8 + UART_MSR) & UART_MSR_DCD, 0);
    cpuOut(0x2F8 + UART_IER, UART_IER_THRI);
    cpuOut(0x2F8, 'z');
    EXPECT_EQ(cpuIn(0x2F8 + UART_IIR), UART_IIR_THRI);
}

}  // namespace
