// The port layer over both drivers, with a caller on an in-memory line: the
// whole chain from portSendChar to the caller and back.
#include <gtest/gtest.h>

#include "comms/fossil.h"
#include "comms/port.h"
#include "comms/uart.h"
#include "platform/board/cpu.h"
#include "platform/lines/line_memory.h"
#include "platform/board/machine.h"
#include "platform/devices/uart8250.h"
#include "rig/line_rig.h"
#include "rig/rig.h"

namespace {

// Sends bytes through the port layer to a caller on an in-memory line and back, and checks what
// each end sees. The fixture starts a fresh rig and attaches the caller to port 1 with the driver
// given as parameter, so each TEST_P body runs once over FOSSIL and once over the internal UART.
// The plain TEST cases build their own rig, because they need one particular driver, a port that
// cannot open or no open port.
class PortBothDrivers : public ::testing::TestWithParam<PortDriver> {
protected:
    void SetUp() override {
        rigInit();
        rigAttachCaller(1, GetParam(), 38400);
    }
};

void portSend(std::string_view text) {
    for (char c : text) portSendChar(static_cast<uint8_t>(c));
}

// Polls once, then reads while portCharWaiting says so. The stored byte cannot serve as the end
// mark, because 0 is both a valid byte and what an empty port stores.
std::string portReceiveAll() {
    std::string got;
    machinePoll();
    while (portCharWaiting()) {
        uint8_t ch;
        portReceiveChar(ch);
        got.push_back(static_cast<char>(ch));
    }
    return got;
}

TEST_P(PortBothDrivers, BytesFlowBothWaysAndCarrierFollowsTheCaller) {
    EXPECT_TRUE(portLayer.portOpenOk);
    EXPECT_TRUE(portCarrier());
    portSend("Hello\r\n");
    EXPECT_EQ(rigCallerReceived(), "Hello\r\n");
    // The length 4 keeps the embedded zero byte. The literal is split because 'b' is a hex digit
    // and would otherwise join the \xFF escape.
    rigCallerSends(std::string("A\0\xFF" "b", 4));
    EXPECT_EQ(portReceiveAll(), std::string("A\0\xFF" "b", 4));
    uint8_t ch = 99;
    portReceiveChar(ch);
    EXPECT_EQ(ch, 0) << "nothing waiting stores 0";
    rigDropCarrier();
    machinePoll();
    EXPECT_FALSE(portCarrier());
}

TEST_P(PortBothDrivers, LastKeysArriveBeforeTheCarrierDrops) {
    rigCallerSends("Q\r");
    rigDropCarrier();
    std::string got;
    // The door's key wait: carrier first, then at most one byte, then a wait.
    for (int pass = 0; pass < 10 && portCarrier(); ++pass) {
        machinePoll();
        if (portCharWaiting()) {
            uint8_t ch = 0;
            portReceiveChar(ch);
            got.push_back(static_cast<char>(ch));
        }
        machineDelay(20);
    }
    EXPECT_EQ(got, "Q\r");
    EXPECT_FALSE(portCarrier());
}

TEST_P(PortBothDrivers, FlushDeliversAndPurgeDropsWhatTheStalledCallerHasNotTaken) {
    // The stall comes before the send so that "abc" is still undelivered when the purge runs.
    lineMemoryStall(1, true);
    portSend("abc");
    portPurgeOutput();
    lineMemoryStall(1, false);
    portSend("d");
    portFlushOutput();
    EXPECT_EQ(rigCallerReceived(), "d");
}

TEST_P(PortBothDrivers, ReopeningAfterCloseKeepsOnePortWorking) {
    portClose();
    portOpen(1);
    EXPECT_TRUE(portLayer.portOpenOk);
    portOpen(1);  // twice in a row, as around a DOS shell
    EXPECT_TRUE(portLayer.portOpenOk);
    portSend("x");
    rigCallerSends("y");
    EXPECT_EQ(portReceiveAll(), "y");
    EXPECT_EQ(rigCallerReceived(), "x");
}

INSTANTIATE_TEST_SUITE_P(Drivers, PortBothDrivers,
                         ::testing::Values(PortDriver::fossil, PortDriver::internalUart),
                         [](const auto& test) {
                             return test.param == PortDriver::fossil ? std::string("Fossil") : std::string("Uart");
                         });

TEST(PortLayer, StartValues) {
    rigInit();
    portLayerInit();
    EXPECT_EQ(portLayer.activeDriver, PortDriver::internalUart);
    EXPECT_EQ(portLayer.currentPort, 1);
    EXPECT_FALSE(portLayer.portOpenOk);
    EXPECT_EQ(portLayer.rxRingSize, 2048);
    EXPECT_EQ(portLayer.txRingSize, 256);
}

TEST(PortLayer, PurgeWithNoPortOpenDoesNothing) {
    rigInit();
    rigWireCaller(1);
    portPurgeOutput();
    EXPECT_FALSE(portCharWaiting());
    uint8_t ch = 7;
    portReceiveChar(ch);
    EXPECT_EQ(ch, 0);
}

TEST(PortLayer, SpeedReachesEachDriverAsItsOwnCode) {
    rigInit();
    rigAttachCaller(1, PortDriver::internalUart, 38400);
    EXPECT_EQ(uart8250Divisor(1), 3);
    EXPECT_EQ(uart8250Mcr(1), UART_RUN_MCR);
    // With FOSSIL, 38400 is asked for with the code of 19200.
    rigInit();
    rigAttachCaller(1, PortDriver::fossil, 38400);
    static uint16_t seenAx;
    CpuVector real = cpuGetVector(FOSSIL_INT);
    cpuSetVector(FOSSIL_INT, CpuVector{nullptr, [](CpuRegs& r) { seenAx = r.ax; }});
    portSetBaud(38400);
    cpuSetVector(FOSSIL_INT, real);
    EXPECT_EQ(seenAx, 0x0003);
}

TEST(PortLayer, SpeedAbove65535ReachesTheUartWholeAndFossilSaturated) {
    rigInit();
    rigAttachCaller(1, PortDriver::internalUart, 38400);
    // 115200 does not fit in 16 bits: cut to 49664 it would give divisor 2, so divisor 1 shows
    // that the whole value arrived.
    portSetSpeed(115200);
    EXPECT_EQ(uart8250Divisor(1), 1);
    rigInit();
    rigAttachCaller(1, PortDriver::fossil, 38400);
    static uint16_t seenAx;
    CpuVector real = cpuGetVector(FOSSIL_INT);
    cpuSetVector(FOSSIL_INT, CpuVector{nullptr, [](CpuRegs& r) { seenAx = r.ax; }});
    portSetSpeed(115200);
    cpuSetVector(FOSSIL_INT, real);
    EXPECT_EQ(seenAx, 0x0003);
}

TEST(PortLayer, UnservedPortFailsWithUartAndEverythingIsQuiet) {
    rigInit();
    rigAttachCaller(5, PortDriver::internalUart, 2400);
    EXPECT_FALSE(portLayer.portOpenOk);
    // Sending on a port that failed to open must return at once instead of waiting for room.
    portSendChar('x');
    EXPECT_FALSE(portCharWaiting());
    EXPECT_FALSE(portCarrier());
}

}  // namespace
