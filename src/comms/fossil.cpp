// comms/fossil.cpp -- FOSSIL calls through INT 14h. Only AH, DX and the inputs
// each function names are given values; nothing else of the answer is relied on.
#include "comms/fossil.h"

#include <algorithm>
#include <cstring>

#include "platform/board/cpu.h"

// Turns the door's serial operations into INT 14h requests, mostly through fossilCall, which loads
// the registers and returns them as the driver left them. The shared fossilInterface supplies the
// port for each request, and its writeBlock flag, set by fossilInit, decides how fossilSendBlock
// sends. A block sent before fossilInit therefore goes out byte by byte.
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

CpuRegs fossilCall(uint8_t function, uint8_t al = 0) {
    CpuRegs regs;
    regs.ax = cpuWord(function, al);
    regs.dx = fossilInterface.fossilPort;
    cpuInterrupt(FOSSIL_INT, regs);
    return regs;
}

}  // namespace

void fossilInterfaceInit() { fossilInterface = FossilInterface{}; }

uint8_t fossilSpeedCode(uint16_t baud) {
    for (const FossilSpeed& s : fossilSpeedTable)
        if (s.baud == baud) return s.code;
    return FOSSIL_OTHER_SPEED;
}

void fossilSetBaud(uint16_t baud) { fossilCall(FOSSIL_CALL_SET_SPEED, fossilSpeedCode(baud)); }
void fossilSendChar(uint8_t ch) { fossilCall(FOSSIL_CALL_SEND, ch); }

void fossilSendBlock(const uint8_t* bytes, std::size_t count) {
    uint8_t* area = cpuMemory(FOSSIL_TRANSFER_SEGMENT, 0, FOSSIL_TRANSFER_BYTES);
    while (count > 0) {
        if (!fossilInterface.writeBlock || count == 1) {
            fossilSendChar(*bytes++);
            --count;
            continue;
        }
        // The cap keeps the copy inside the transfer area and the count within CX: 10000 bytes go
        // as 4096, 4096 and 1808 when the driver takes each run whole.
        uint16_t run = static_cast<uint16_t>(std::min<std::size_t>(count, FOSSIL_TRANSFER_BYTES));
        std::memcpy(area, bytes, run);
        CpuRegs regs;
        regs.ax = cpuWord(FOSSIL_CALL_WRITE_BLOCK, 0);
        regs.cx = run;
        regs.dx = fossilInterface.fossilPort;
        regs.es = FOSSIL_TRANSFER_SEGMENT;
        regs.di = 0;
        cpuInterrupt(FOSSIL_INT, regs);
        // Clamped to run, since a larger AX would wrap the unsigned count and push bytes past the
        // caller's data.
        std::size_t taken = std::min<std::size_t>(regs.ax, run);
        bytes += taken;
        count -= taken;
        // The driver's buffer is full: the next byte waits for room.
        if (taken < run) {
            // At least one byte is left here because taken < run <= count. Sending it with wait
            // guarantees progress even when taken is 0: with 60 of 100 taken, byte 61 goes alone
            // and 39 remain.
            fossilSendChar(*bytes++);
            --count;
        }
    }
}

bool fossilCharWaiting() {
    return cpuHigh(fossilCall(FOSSIL_CALL_STATUS).ax) & FOSSIL_STATUS_DATA_READY;
}
bool fossilCarrier() { return cpuLow(fossilCall(FOSSIL_CALL_STATUS).ax) & FOSSIL_STATUS_CARRIER; }

bool fossilReceiveChar(uint8_t& ch) {
    ch = 0;
    // Function 02h waits for a byte, so calling it without this check could stall the door.
    if (!(cpuHigh(fossilCall(FOSSIL_CALL_STATUS).ax) & FOSSIL_STATUS_DATA_READY)) return false;
    ch = cpuLow(fossilCall(FOSSIL_CALL_RECEIVE).ax);
    return true;
}

bool fossilInit() {
    CpuRegs regs;
    regs.ax = cpuWord(FOSSIL_CALL_INIT, 0);
    regs.bx = 0;
    regs.dx = fossilInterface.fossilPort;
    cpuInterrupt(FOSSIL_INT, regs);
    bool answered = regs.ax == FOSSIL_INIT_SIGNATURE;
    // BL counts only after a valid signature; a failed init also clears an earlier true.
    fossilInterface.writeBlock = answered && cpuLow(regs.bx) >= FOSSIL_CALL_WRITE_BLOCK;
    return answered;
}

void fossilDeinit() {
    fossilCall(FOSSIL_CALL_DEINIT);
    fossilInterface.writeBlock = false;
}
void fossilFlushOutput() { fossilCall(FOSSIL_CALL_FLUSH); }
void fossilPurgeOutput() { fossilCall(FOSSIL_CALL_PURGE_OUTPUT); }
