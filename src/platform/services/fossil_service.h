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

// The functions, by their number in AH. Those not named here (the keyboard,
// screen and timer functions of a full driver, 0Dh-17h) are not served: the
// call changes nothing.
constexpr uint8_t FOSSIL_SET_SPEED = 0x00;     // AL speed code (bits 7-5); AX status
constexpr uint8_t FOSSIL_SEND_WAIT = 0x01;     // AL byte, waits for room; AX status
constexpr uint8_t FOSSIL_RECEIVE_WAIT = 0x02;  // waits for a byte; AL the byte, or AX timeout
constexpr uint8_t FOSSIL_STATUS = 0x03;        // AX status
constexpr uint8_t FOSSIL_INIT = 0x04;          // AX signature, BH revision, BL highest function
constexpr uint8_t FOSSIL_DEINIT = 0x05;
constexpr uint8_t FOSSIL_SET_DTR = 0x06;       // AL 1 raise, 0 lower
constexpr uint8_t FOSSIL_TIMER_INFO = 0x07;    // AL tick interrupt, AH ticks a second, DX ms a tick
constexpr uint8_t FOSSIL_FLUSH_OUTPUT = 0x08;  // waits until the output has gone
constexpr uint8_t FOSSIL_PURGE_OUTPUT = 0x09;
constexpr uint8_t FOSSIL_PURGE_INPUT = 0x0A;
constexpr uint8_t FOSSIL_SEND_NO_WAIT = 0x0B;   // AL byte; AX 1 taken, 0 no room
constexpr uint8_t FOSSIL_PEEK = 0x0C;           // AX next byte left waiting, or FFFFh
constexpr uint8_t FOSSIL_READ_BLOCK = 0x18;     // CX at most, to ES:DI, no wait; AX how many
constexpr uint8_t FOSSIL_WRITE_BLOCK = 0x19;    // CX from ES:DI, no wait; AX how many taken
constexpr uint8_t FOSSIL_INIT_EXTENDED = 0x1C;  // as FOSSIL_INIT
constexpr uint8_t FOSSIL_DEINIT_EXTENDED = 0x1D;
constexpr uint8_t FOSSIL_HIGHEST_FUNCTION = FOSSIL_WRITE_BLOCK;  // told in BL at init
constexpr std::size_t FOSSIL_BUFFER_SIZE = 4096;                 // each way, per port
constexpr uint32_t FOSSIL_WAIT_MS = 3000;  // longest wait of send, receive and flush

// Status word (AH line status, AL modem status).
constexpr uint16_t FOSSIL_RX_READY = 0x0100, FOSSIL_OVERRUN = 0x0200, FOSSIL_TX_ROOM = 0x2000,
                   FOSSIL_TX_EMPTY = 0x4000, FOSSIL_TIMEOUT = 0x8000;
constexpr uint16_t FOSSIL_ALWAYS = 0x0008, FOSSIL_DCD = 0x0080;

// Empties the buffers and installs the service on vector 14h.
void fossilServiceInit();
// Moves bytes between the lines and the buffers of every port; run at every machine poll.
void fossilServicePump();
// The INT 14h entry: AH function, DX port.
void fossilServiceCall(CpuRegs& regs);
