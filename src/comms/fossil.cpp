// comms/fossil.cpp -- FOSSIL calls through INT 14h. Only AH, DX and the inputs
// each function names are given values; nothing else of the answer is relied on.
#include "comms/fossil.h"

#include "platform/board/cpu.h"

FossilInterface fossilInterface;

namespace {

struct FossilSpeed {
    uint16_t baud;
    uint8_t code;
};
constexpr FossilSpeed fossilSpeedTable[] = {
    {300, 0x43}, {1200, 0x83}, {2400, 0xA3}, {4800, 0xC3}, {9600, 0xE3}, {19200, 0x03},
};
constexpr uint8_t FOSSIL_OTHER_SPEED = 0x03;

// The port number is read afresh on every call, so changing fossilPort redirects all later
// operations at once.
CpuRegs fossilCall(uint8_t function, uint8_t al = 0) {
    CpuRegs regs;
    regs.ax = cpuWord(function, al);
    regs.dx = fossilInterface.fossilPort;
    cpuInterrupt(FOSSIL_INT, regs);
    return regs;
}

}  // namespace

void fossilInterfaceInit() { fossilInterface = FossilInterface{}; }

// 19200 has the same code as the fallback, so 19200 and an unlisted 38400 both give 0x03.
uint8_t fossilSpeedCode(uint16_t baud) {
    for (const FossilSpeed& s : fossilSpeedTable)
        if (s.baud == baud) return s.code;
    return FOSSIL_OTHER_SPEED;
}

void fossilSetBaud(uint16_t baud) { fossilCall(0x00, fossilSpeedCode(baud)); }
void fossilSendChar(uint8_t ch) { fossilCall(0x01, ch); }
bool fossilCharWaiting() { return cpuHigh(fossilCall(0x03).ax) & 0x01; }
bool fossilCarrier() { return cpuLow(fossilCall(0x03).ax) & 0x80; }

bool fossilReceiveChar(uint8_t& ch) {
    ch = 0;
    // Function 02h waits for a byte when none is there, so the status test keeps the door from
    // hanging.
    if (!(cpuHigh(fossilCall(0x03).ax) & 0x01)) return false;
    ch = cpuLow(fossilCall(0x02).ax);
    return true;
}

// Fills the registers itself because BX must be set too. AX goes in as 0x0400, so an interrupt
// that leaves it untouched does not match the signature and counts as no driver.
bool fossilInit() {
    CpuRegs regs;
    regs.ax = cpuWord(0x04, 0);
    regs.bx = 0;
    regs.dx = fossilInterface.fossilPort;
    cpuInterrupt(FOSSIL_INT, regs);
    return regs.ax == FOSSIL_INIT_SIGNATURE;
}

void fossilDeinit() { fossilCall(0x05); }
void fossilFlushOutput() { fossilCall(0x08); }
void fossilPurgeOutput() { fossilCall(0x09); }
