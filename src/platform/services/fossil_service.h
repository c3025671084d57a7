// platform/services/fossil_service.h -- a resident FOSSIL driver on vector 14h, serving
// COM1..COM4 (DX = 0..3) on the same lines as the UART model, with its own
// receive and transmit buffers. Its waits are bounded, so a dead line never hangs it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/board/cpu.h"

constexpr uint8_t FOSSIL_VECTOR = 0x14;
constexpr uint16_t FOSSIL_SIGNATURE = 0x1954;
constexpr uint8_t FOSSIL_REVISION = 5;
constexpr uint8_t FOSSIL_HIGHEST_FUNCTION = 0x0C;
constexpr std::size_t FOSSIL_BUFFER_SIZE = 4096;  // each way, per port
constexpr uint32_t FOSSIL_WAIT_MS = 3000;         // longest wait of send, receive and flush

// Status word (AH line status, AL modem status).
constexpr uint16_t FOSSIL_RX_READY = 0x0100, FOSSIL_OVERRUN = 0x0200,
                   FOSSIL_TX_ROOM = 0x2000, FOSSIL_TX_EMPTY = 0x4000, FOSSIL_TIMEOUT = 0x8000;
constexpr uint16_t FOSSIL_ALWAYS = 0x0008, FOSSIL_DCD = 0x0080;

// Empties the buffers and installs the service on vector 14h.
void fossilServiceInit();
// Moves bytes between the lines and the buffers of every port; run at every machine poll.
void fossilServicePump();
// The INT 14h entry: AH function, DX port.
void fossilServiceCall(CpuRegs& regs);
