// platform/pic.cpp -- the 8259 interrupt controller, master only: edge-triggered
// requests, mask, in-service bits, fixed priority, non-specific and specific EOI.
#include "platform/pic.h"

#include <bit>

#include "platform/cpu.h"

namespace {

struct PicState {
    uint8_t mask = PIC_POWER_ON_MASK;
    uint8_t requests = 0;   // IRR
    uint8_t inService = 0;  // ISR
    uint8_t lines = 0;      // current level of each IRQ line
    bool readInService = false;  // OCW3: which register a read of 20h returns
};

PicState pic;

// INTR follows the unmasked requests; which one is taken, if any, is decided
// at the acknowledge.
void picDriveIntr() { cpuSetInterruptRequest(pic.requests & static_cast<uint8_t>(~pic.mask)); }

int picLowestBit(uint8_t bits) { return std::countr_zero(bits); }  // 8 when none

// The CPU's INTA cycle: the highest-priority unmasked request above everything
// in service moves to in-service and its vector is answered.
int picAcknowledge() {
    uint8_t ready = pic.requests & static_cast<uint8_t>(~pic.mask);
    if (!ready) return -1;  // the usual answer, at every safe point
    int pending = picLowestBit(ready);
    int busy = picLowestBit(pic.inService);
    if (pending >= 8 || pending >= busy) return -1;
    uint8_t bit = static_cast<uint8_t>(1u << pending);
    pic.requests &= static_cast<uint8_t>(~bit);
    pic.inService |= bit;
    picDriveIntr();
    return PIC_VECTOR_BASE + pending;
}

uint8_t picIn(uint16_t port) {
    if (port == PIC_DATA) return pic.mask;
    return pic.readInService ? pic.inService : pic.requests;
}

void picOut(uint16_t port, uint8_t value) {
    if (port == PIC_DATA) {
        pic.mask = value;
        picDriveIntr();
        return;
    }
    if (value & 0x10) return;  // ICW1: initialisation words are not modelled
    if ((value & 0x18) == 0x08) {  // OCW3: register select
        if (value & 0x02) pic.readInService = value & 0x01;
        return;
    }
    uint8_t command = value & 0xE0;
    if (command == PIC_EOI) {
        int top = picLowestBit(pic.inService);
        if (top < 8) pic.inService &= static_cast<uint8_t>(~(1u << top));
    } else if (command == 0x60) {  // specific EOI
        pic.inService &= static_cast<uint8_t>(~(1u << (value & 7)));
    }
}

}  // namespace

void picInit() {
    pic = PicState{};
    cpuRegisterPorts(PIC_COMMAND, 2, CpuPortDevice{picIn, picOut});
    cpuSetInterruptController(picAcknowledge);
    picDriveIntr();
}

void picSetLine(uint8_t irq, bool high) {
    if (irq > 7) return;
    uint8_t bit = static_cast<uint8_t>(1u << irq);
    bool was = pic.lines & bit;
    if (high) {
        pic.lines |= bit;
        if (!was) pic.requests |= bit;
    } else {
        pic.lines &= static_cast<uint8_t>(~bit);
        pic.requests &= static_cast<uint8_t>(~bit);
    }
    picDriveIntr();
}

uint8_t picMask() { return pic.mask; }
uint8_t picRequests() { return pic.requests; }
uint8_t picInService() { return pic.inService; }
