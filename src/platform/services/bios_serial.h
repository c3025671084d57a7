// platform/services/bios_serial.h -- the PC BIOS serial service on vector 14h, what a
// PC without a FOSSIL driver has there. It serves COM1..COM4 (DX = 0..3) by
// polling the UART models' registers, so it works on whatever lines they are
// wired to: no buffer and no interrupt of its own, each call reads or writes
// the UART once it is ready. Its waits are bounded, so a dead line never hangs it.
//
//   AH 00h  init: AL = speed (bits 7-5: 110, 150, 300, 600, 1200, 2400, 4800,
//           9600 bit/s), parity (bits 4-3), stop bits (bit 2), word length
//           (bits 1-0); returns the status.
//   AH 01h  send AL: raises DTR and RTS, waits for THR empty; returns AH = line
//           status, bit 7 set when the wait timed out (the byte is not sent).
//   AH 02h  receive: raises DTR and RTS, waits for a byte; AL = the byte and
//           AH = line status, or AH bit 7 set when none came.
//   AH 03h  status: AH = line status register (bit 0 data ready, bit 5 THR
//           empty), AL = modem status register (bit 7 carrier detect).
// Other functions (the FOSSIL extensions among them) return with the registers
// unchanged, so a FOSSIL init call finds no signature.
#pragma once

#include <cstdint>

#include "platform/board/cpu.h"

constexpr uint8_t BIOS_SERIAL_VECTOR = 0x14;
constexpr uint16_t BIOS_SERIAL_TIMEOUT = 0x8000;  // AH bit 7 of send and receive
constexpr uint32_t BIOS_SERIAL_WAIT_MS = 3000;    // longest wait of send and receive

// Installs the service on vector 14h.
void biosSerialInit();
// The INT 14h entry: AH function, DX port.
void biosSerialCall(CpuRegs& regs);
