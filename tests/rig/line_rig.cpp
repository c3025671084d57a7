// rig/line_rig.cpp -- the in-memory caller of the test rig.
#include "rig/line_rig.h"

#include "comms/port.h"
#include "platform/lines/line.h"
#include "platform/lines/line_memory.h"
#include "platform/board/machine.h"
#include "platform/wiring.h"

namespace {

int rigCom = 1;

}  // namespace

void rigWireCaller(int com, bool telnet, bool utf8) {
    rigCom = com;
    lineInit();
    lineMemoryAttach(com, telnet, utf8);
    wiringInstall(true);
    portLayerInit();
}

void rigAttachCaller(int com, PortDriver driver, uint16_t baud, bool telnet, bool utf8) {
    rigWireCaller(com, telnet, utf8);
    if (driver == PortDriver::fossil) portSelectFossil();
    else portSelectInternal();
    portOpen(static_cast<uint16_t>(com));
    portSetBaud(baud);
}

int rigCallerPort() { return rigCom; }

void rigCallerSends(std::string_view bytes) { lineMemoryInject(rigCom, bytes); }

std::string rigCallerReceived() {
    // Bytes still in the driver's rings or the FOSSIL buffer are handed on first.
    machinePoll();
    return lineMemoryTake(rigCom);
}

void rigDropCarrier() { lineMemorySetCarrier(rigCom, false); }
