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

// Drives the port layer from the door's side and checks what the caller on the line got, and the
// other way round. The parameterised fixture resets the rig and attaches a caller to port 1 at
// 38400 bit/s, so a TEST_P body runs once per driver and starts with the port open. The plain TEST
// cases build their own state, since they need no open port, a refused one or both drivers in
// turn. Bytes from the caller are read after machinePoll has run the machine.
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

// Polls once, before the loop, so it returns what is waiting after that one poll. The loop ends on
// portCharWaiting and not on a zero byte, because zero is valid data and also what an empty read
// stores.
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
    // The explicit length 4 keeps the NUL inside the string. The literal is split because "\xFFb"
    // would be read as one hex escape, b being a hex digit.
    rigCallerSends(
        std::string("A\0\xFF"
                    "b",
                    4));
    EXPECT_EQ(portReceiveAll(), std::string("A\0\xFF"
                                            "b",
                                            4));
    // Starts at 99 so that a stored 0 can be told from a variable left untouched.
    uint8_t ch = 99;
    portReceiveChar(ch);
    EXPECT_EQ(ch, 0) << "nothing waiting stores 0";
    rigDropCarrier();
    machinePoll();
    EXPECT_FALSE(portCarrier());
}

// The carrier has to be reported as up while received bytes are still unread. The loop asks for
// the carrier first, so a drop shown at once would leave got empty; two passes with carrier are
// needed for Q and the carriage return.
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
    // Stalled before the send, so that "abc" is still on its way when the purge runs and only "d"
    // may reach the caller.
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
    // uartOpen returns false for a port that is already open, yet the port layer has to report
    // success here with the UART driver too.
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
                             // The text becomes part of the test name, where googletest accepts
                             // only letters, digits and underscores.
                             return test.param == PortDriver::fossil ? std::string("Fossil")
                                                                     : std::string("Uart");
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

// A speed reaches each driver as its own code: the UART its divisor (a speed
// above 65535 whole, through portSetSpeed), FOSSIL its speed code, where
// 38400 and above are asked for with the code of 19200.
TEST(PortLayer, SpeedReachesEachDriverAsItsOwnCode) {
    // The divisor is 115200 / speed, so 2400 gives 48 and 38400 gives 3. 115200 does not fit
    // portSetBaud's 16 bits (the cast would leave 49664), hence the wide flag. In the FOSSIL value
    // the top three bits of AL are the speed code, 101 for 2400 and 000 for 19200, and the lower
    // five stay 00011.
    const struct {
        uint32_t speed;
        bool wide;  // portSetSpeed rather than portSetBaud
        uint16_t divisor;
        uint16_t fossilAx;
    } cases[] = {{2400, false, 48, 0x00A3},
                 {38400, false, 3, 0x0003},
                 {38400, true, 3, 0x0003},
                 {115200, true, 1, 0x0003}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.speed) +
                     (c.wide ? " bit/s, portSetSpeed" : " bit/s, portSetBaud"));
        auto set = [&c] {
            if (c.wide) portSetSpeed(c.speed);
            else portSetBaud(static_cast<uint16_t>(c.speed));
        };
        rigInit();
        rigAttachCaller(1, PortDriver::internalUart, 9600);
        set();
        EXPECT_EQ(uart8250Divisor(1), c.divisor);
        EXPECT_EQ(uart8250Mcr(1), UART_RUN_MCR);
        rigInit();
        rigAttachCaller(1, PortDriver::fossil, 9600);
        // Static, so that the handler lambda can write it without a capture. 0xFFFF matches no
        // expected value and so shows a handler that was not called.
        static uint16_t seenAx;
        seenAx = 0xFFFF;
        CpuVector real = cpuGetVector(FOSSIL_INT);
        // Replaced only after the attach, so that opening the port still reaches the real handler.
        cpuSetVector(FOSSIL_INT, CpuVector{nullptr, [](CpuRegs& r) { seenAx = r.ax; }});
        set();
        cpuSetVector(FOSSIL_INT, real);
        EXPECT_EQ(seenAx, c.fossilAx);
    }
}

TEST(PortLayer, UnservedPortFailsWithUartAndEverythingIsQuiet) {
    rigInit();
    rigAttachCaller(5, PortDriver::internalUart, 2400);
    EXPECT_FALSE(portLayer.portOpenOk);
    portSendChar('x');
    EXPECT_FALSE(portCharWaiting());
    EXPECT_FALSE(portCarrier());
}

}  // namespace
