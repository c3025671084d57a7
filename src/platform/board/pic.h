// platform/board/pic.h -- the 8259 programmable interrupt controller: mask register at
// 21h, command port 20h (non-specific EOI 20h), IRQ n on vector n + 8,
// edge-triggered request bits, fixed priority IRQ 0 highest.
#pragma once

#include <cstdint>

#include "platform/board/cpu.h"

constexpr uint16_t PIC_COMMAND = 0x20;
constexpr uint16_t PIC_DATA = 0x21;  // interrupt mask register
constexpr uint8_t PIC_EOI = 0x20;    // non-specific end of interrupt
constexpr uint8_t PIC_VECTOR_BASE = 8;
constexpr uint8_t PIC_POWER_ON_MASK = 0xB8;  // as a PC BIOS leaves it: IRQ 3, 4, 5, 7 masked

// Resets the controller (mask PIC_POWER_ON_MASK, nothing requested or in service),
// claims ports 20h-21h and connects it to the CPU's INTR line.
void picInit();

// The controller's registers and line levels: the state behind the inline
// picSetLine below, which runs for every edge a device gives. Only pic.cpp
// and picSetLine change it.
struct PicState {
    uint8_t mask = PIC_POWER_ON_MASK;
    uint8_t requests = 0;        // IRR
    uint8_t inService = 0;       // ISR
    uint8_t lines = 0;           // current level of each IRQ line
    bool readInService = false;  // OCW3: which register a read of 20h returns
};
extern PicState picState;

// INTR follows the unmasked requests; which one is taken, if any, is decided
// at the acknowledge.
inline void picDriveIntr() {
    cpuSetInterruptRequest(picState.requests & static_cast<uint8_t>(~picState.mask));
}

// A device's interrupt line. A rising edge sets the request bit; lowering the
// line clears a request not yet acknowledged. No edge, no change: a request
// exists only while its line is high.
inline void picSetLine(uint8_t irq, bool high) {
    if (irq > 7) return;
    uint8_t bit = static_cast<uint8_t>(1u << irq);
    if (static_cast<bool>(picState.lines & bit) == high) return;
    if (high) {
        picState.lines |= bit;
        picState.requests |= bit;
    } else {
        picState.lines &= static_cast<uint8_t>(~bit);
        picState.requests &= static_cast<uint8_t>(~bit);
    }
    picDriveIntr();
}

uint8_t picMask();
uint8_t picRequests();
uint8_t picInService();
