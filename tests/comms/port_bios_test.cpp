// The door's FOSSIL interface on a PC without a FOSSIL driver (DOOR_FOSSIL=off):
// vector 14h is the BIOS serial service, init finds no signature, and every
// other call does its work there.
#include <gtest/gtest.h>

#include <string>

#include "comms/port.h"
#include "platform/board/clock.h"
#include "platform/board/machine.h"
#include "platform/lines/line.h"
#include "platform/lines/line_memory.h"
#include "platform/wiring.h"
#include "rig/rig.h"

namespace {

TEST(PortOnBiosSerial, TheDoorGoesOnAfterTheFailedInit) {
    rigInit();
    lineInit();
    lineMemoryAttach(1);
    wiringInstall(false);
    portLayerInit();
    portSelectFossil();
    portOpen(1);
    EXPECT_FALSE(portLayer.portOpenOk);
    portSetBaud(38400);
    EXPECT_TRUE(portCarrier());
    for (char c : std::string("Hello")) portSendChar(static_cast<uint8_t>(c));
    portFlushOutput();
    machinePoll();
    EXPECT_EQ(lineMemoryTake(1), "Hello");
    lineMemoryInject(1, "OK\r");
    std::string got;
    for (int polls = 0; polls < 100 && got.size() < 3; ++polls) {
        machineDelay(1);
        while (portCharWaiting()) {
            uint8_t ch = 0;
            portReceiveChar(ch);
            got += static_cast<char>(ch);
        }
    }
    EXPECT_EQ(got, "OK\r");
    lineMemorySetCarrier(1, false);
    machinePoll();
    machinePoll();
    EXPECT_FALSE(portCarrier());
}

}  // namespace
