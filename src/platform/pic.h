// platform/pic.h -- the 8259 programmable interrupt controller: mask register at
// 21h, command port 20h (non-specific EOI 20h), IRQ n on vector n + 8,
// edge-triggered request bits, fixed priority IRQ 0 highest.
#pragma once

#include <cstdint>

constexpr uint16_t PIC_COMMAND = 0x20;
constexpr uint16_t PIC_DATA = 0x21;   // interrupt mask register
constexpr uint8_t PIC_EOI = 0x20;     // non-specific end of interrupt
constexpr uint8_t PIC_VECTOR_BASE = 8;
constexpr uint8_t PIC_POWER_ON_MASK = 0xB8;  // as a PC BIOS leaves it: IRQ 3, 4, 5, 7 masked

// Resets the controller (mask PIC_POWER_ON_MASK, nothing requested or in service),
// claims ports 20h-21h and connects it to the CPU's INTR line.
void picInit();

// A device's interrupt line. A rising edge sets the request bit; lowering the
// line clears a request not yet acknowledged.
void picSetLine(uint8_t irq, bool high);

uint8_t picMask();
uint8_t picRequests();
uint8_t picInService();
