// CPU interrupt delivery and the 8259, driven by a device model of the test's
// own that raises and lowers an IRQ line.
#include <gtest/gtest.h>

#include <vector>

#include "platform/board/cpu.h"
#include "platform/board/pic.h"
#include "platform/devices/uart8250.h"
#include "rig/rig.h"

namespace {

std::vector<int> seen;        // IRQs whose handler ran, in order
bool sawInterruptsOn = true;  // the flag as a handler found it
uint8_t devicePort = 0;

void handlerIrq3() {
    seen.push_back(3);
    sawInterruptsOn = cpuInterruptsEnabled();
    picSetLine(3, false);
    cpuOut(PIC_COMMAND, PIC_EOI);
}
void handlerIrq4() {
    seen.push_back(4);
    picSetLine(4, false);
    cpuOut(PIC_COMMAND, PIC_EOI);
}
// A device that keeps its line high: the handler only acknowledges.
void handlerIrq5() {
    seen.push_back(5);
    cpuOut(PIC_COMMAND, PIC_EOI);
}
// A handler that forgets the EOI: the controller holds everything of lower
// or equal priority back.
void handlerNoEoi() {
    seen.push_back(4);
    picSetLine(4, false);
}

void install(uint8_t irq, CpuHardwareHandler h) {
    CpuVector v;
    v.handler = h;
    cpuSetVector(static_cast<uint8_t>(PIC_VECTOR_BASE + irq), v);
}

class Interrupts : public ::testing::Test {
protected:
    void SetUp() override {
        rigInit();
        seen.clear();
        sawInterruptsOn = true;
        install(3, handlerIrq3);
        install(4, handlerIrq4);
        install(5, handlerIrq5);
        cpuOut(PIC_DATA, static_cast<uint8_t>(PIC_POWER_ON_MASK & ~0x38));  // unmask IRQ 3, 4, 5
    }
};

}  // namespace

TEST_F(Interrupts, DeliveredOnlyAtSafePointsWithFlagSet) {
    cpuDisableInterrupts();
    picSetLine(4, true);
    cpuIn(0x3F8);  // port I/O with interrupts off delivers nothing
    cpuSafePoint();
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(picRequests() & 0x10, 0x10);
    cpuEnableInterrupts();  // STI is a safe point
    EXPECT_EQ(seen, std::vector<int>{4});
    EXPECT_EQ(picInService(), 0);
    EXPECT_TRUE(cpuInterruptsEnabled());
}

TEST_F(Interrupts, HandlerRunsWithInterruptsOffAndFlagIsPutBack) {
    picSetLine(3, true);
    cpuSafePoint();
    EXPECT_EQ(seen, std::vector<int>{3});
    EXPECT_FALSE(sawInterruptsOn);
    EXPECT_TRUE(cpuInterruptsEnabled());
}

TEST_F(Interrupts, PriorityMaskAndEdges) {
    cpuDisableInterrupts();
    picSetLine(4, true);
    picSetLine(3, true);
    cpuEnableInterrupts();
    EXPECT_EQ(seen, (std::vector<int>{3, 4}));  // IRQ 3 outranks IRQ 4

    // A line held high gives one request; only a new edge gives another.
    seen.clear();
    picSetLine(5, true);
    cpuSafePoint();
    picSetLine(5, true);
    cpuSafePoint();
    EXPECT_EQ(seen, std::vector<int>{5});
    picSetLine(5, false);
    picSetLine(5, true);
    cpuSafePoint();
    EXPECT_EQ(seen, (std::vector<int>{5, 5}));

    // Masked: the request waits until the mask is lifted.
    seen.clear();
    cpuOut(PIC_DATA, 0xFF);
    picSetLine(3, true);
    cpuSafePoint();
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(cpuIn(PIC_DATA), 0xFF);
    cpuOut(PIC_DATA, 0x00);
    EXPECT_EQ(seen, std::vector<int>{3});

    // Lowering the line before it is acknowledged withdraws the request.
    seen.clear();
    cpuDisableInterrupts();
    picSetLine(4, true);
    picSetLine(4, false);
    cpuEnableInterrupts();
    EXPECT_TRUE(seen.empty());
}

TEST_F(Interrupts, MissingEoiBlocksEqualAndLowerPriority) {
    install(4, handlerNoEoi);
    picSetLine(4, true);
    cpuSafePoint();
    EXPECT_EQ(picInService(), 0x10);
    picSetLine(4, true);
    cpuSafePoint();
    EXPECT_EQ(seen, std::vector<int>{4});  // held back while IRQ 4 is in service
    picSetLine(3, true);
    cpuSafePoint();
    EXPECT_EQ(seen, (std::vector<int>{4, 3}));  // a higher priority still gets through
    cpuOut(PIC_COMMAND, PIC_EOI);
    EXPECT_EQ(seen, (std::vector<int>{4, 3, 4}));
}

TEST(Cpu, VectorsPortsAndSoftwareInterrupts) {
    rigInit();
    CpuVector service;
    service.service = [](CpuRegs& r) { r.ax = static_cast<uint16_t>(r.ax + 1); };
    cpuSetVector(0x60, service);
    EXPECT_EQ(cpuGetVector(0x60), service);
    CpuRegs r;
    r.ax = 41;
    cpuInterrupt(0x60, r);
    EXPECT_EQ(r.ax, 42);
    cpuInterrupt(0x61, r);  // empty vector: nothing happens
    EXPECT_EQ(r.ax, 42);

    EXPECT_EQ(cpuIn(0x300), 0xFF);  // unclaimed port
    cpuOut(0x300, 1);
    cpuRegisterPorts(0x300, 2,
                     CpuPortDevice{[](uint16_t p) -> uint8_t {
                                       return static_cast<uint8_t>(p - 0x300 + devicePort);
                                   },
                                   [](uint16_t, uint8_t v) { devicePort = v; }});
    cpuOut(0x301, 0x10);
    EXPECT_EQ(cpuIn(0x300), 0x10);
    EXPECT_EQ(cpuIn(0x301), 0x11);
    EXPECT_EQ(cpuIn(0x302), 0xFF);
}

// The address map: a later range wins its ports even when an earlier one is
// registered again, a missing function answers as an unclaimed port, and a
// reset leaves every port unclaimed.
TEST(Cpu, PortMapOverlaysAndReset) {
    rigInit();
    uart8250Init();
    devicePort = 0;
    cpuRegisterPorts(
        0x3F8, 8,
        CpuPortDevice{[](uint16_t p) -> uint8_t { return static_cast<uint8_t>(0xA0 + (p & 7)); },
                      [](uint16_t, uint8_t v) { devicePort = v; }});
    uart8250Init();  // the UART's own ranges again, under the overlay
    EXPECT_EQ(cpuIn(0x3F8 + 2), 0xA2);
    cpuOut(0x3F8, 0x55);
    EXPECT_EQ(devicePort, 0x55);

    cpuRegisterPorts(0x310, 1, CpuPortDevice{nullptr, [](uint16_t, uint8_t v) { devicePort = v; }});
    EXPECT_EQ(cpuIn(0x310), 0xFF);
    cpuOut(0x310, 0x66);
    EXPECT_EQ(devicePort, 0x66);

    cpuInit();
    EXPECT_EQ(cpuIn(0x3F8 + 2), 0xFF);
    EXPECT_EQ(cpuIn(PIC_DATA), 0xFF);
    cpuOut(0x310, 0x77);
    EXPECT_EQ(devicePort, 0x66);
}
