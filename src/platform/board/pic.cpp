// platform/board/pic.cpp -- the 8259 interrupt controller, master only: edge-triggered
// requests, mask, in-service bits, fixed priority, non-specific and specific EOI.
#include "platform/board/pic.h"

#include <bit>

#include "platform/board/cpu.h"

PicState picState;

namespace {

int picLowestBit(uint8_t bits) { return std::countr_zero(bits); }  // 8 when none

// The CPU's INTA cycle: the highest-priority unmasked request above everything
// in service moves to in-service and its vector is answered.
int picAcknowledge() {
    uint8_t ready = picState.requests & static_cast<uint8_t>(~picState.mask);
    if (!ready) return -1;  // the usual answer, at every safe point
    int pending = picLowestBit(ready);
    int busy = picLowestBit(picState.inService);
    if (pending >= 8 || pending >= busy) return -1;
    uint8_t bit = static_cast<uint8_t>(1u << pending);
    picState.requests &= static_cast<uint8_t>(~bit);
    picState.inService |= bit;
    picDriveIntr();
    return PIC_VECTOR_BASE + pending;
}

// The two ports have their own entry points.
uint8_t picCommandIn(uint16_t) {
    return picState.readInService ? picState.inService : picState.requests;
}
uint8_t picDataIn(uint16_t) { return picState.mask; }

void picEndOfInterrupt() {
    int top = picLowestBit(picState.inService);
    if (top < 8) picState.inService &= static_cast<uint8_t>(~(1u << top));
}

void picCommandOut(uint16_t, uint8_t value) {
    if (value == PIC_EOI) return picEndOfInterrupt();  // what every handler sends
    if (value & 0x10) return;      // ICW1: initialisation words are not modelled
    if ((value & 0x18) == 0x08) {  // OCW3: register select
        if (value & 0x02) picState.readInService = value & 0x01;
        return;
    }
    uint8_t command = value & 0xE0;
    if (command == PIC_EOI) {
        picEndOfInterrupt();
    } else if (command == 0x60) {  // specific EOI
        picState.inService &= static_cast<uint8_t>(~(1u << (value & 7)));
    }
}

void picDataOut(uint16_t, uint8_t value) {
    picState.mask = value;
    picDriveIntr();
}

}  // namespace

void picInit() {
    picState = PicState{};
    cpuRegisterPorts(PIC_COMMAND, 1, CpuPortDevice{picCommandIn, picCommandOut});
    cpuRegisterPorts(PIC_DATA, 1, CpuPortDevice{picDataIn, picDataOut});
    cpuSetInterruptController(picAcknowledge);
    picDriveIntr();
}

uint8_t picMask() { return picState.mask; }
uint8_t picRequests() { return picState.requests; }
uint8_t picInService() { return picState.inService; }
