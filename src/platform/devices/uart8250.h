// platform/devices/uart8250.h -- the 8250/16450 UART model of COM1..COM4: registers and
// divisor latch at the standard addresses, the interrupt line through OUT2 to
// the 8259, the line side wired to the port's line (platform/lines/line.h).
#pragma once

#include <cstdint>

// Register offsets from the base address.
constexpr uint16_t UART_RX = 0;   // RBR (read), THR (write); DLL with DLAB
constexpr uint16_t UART_IER = 1;  // DLM with DLAB
constexpr uint16_t UART_IIR = 2;
constexpr uint16_t UART_LCR = 3;
constexpr uint16_t UART_MCR = 4;
constexpr uint16_t UART_LSR = 5;
constexpr uint16_t UART_MSR = 6;
constexpr uint16_t UART_SCR = 7;

constexpr uint8_t UART_IER_RDI = 0x01, UART_IER_THRI = 0x02, UART_IER_RLSI = 0x04,
                  UART_IER_MSI = 0x08;
constexpr uint8_t UART_IIR_NO_INT = 0x01, UART_IIR_MSI = 0x00, UART_IIR_THRI = 0x02,
                  UART_IIR_RDI = 0x04, UART_IIR_RLSI = 0x06;
constexpr uint8_t UART_LCR_DLAB = 0x80;
constexpr uint8_t UART_MCR_DTR = 0x01, UART_MCR_RTS = 0x02, UART_MCR_OUT1 = 0x04,
                  UART_MCR_OUT2 = 0x08, UART_MCR_LOOP = 0x10;
constexpr uint8_t UART_LSR_DR = 0x01, UART_LSR_OE = 0x02, UART_LSR_PE = 0x04, UART_LSR_FE = 0x08,
                  UART_LSR_BI = 0x10, UART_LSR_THRE = 0x20, UART_LSR_TEMT = 0x40;
constexpr uint8_t UART_MSR_DCTS = 0x01, UART_MSR_DDSR = 0x02, UART_MSR_TERI = 0x04,
                  UART_MSR_DDCD = 0x08, UART_MSR_CTS = 0x10, UART_MSR_DSR = 0x20,
                  UART_MSR_RI = 0x40, UART_MSR_DCD = 0x80;
constexpr uint32_t UART_CLOCK_BAUD = 115200;  // 1.8432 MHz / 16

struct UartModelWiring {
    uint16_t base;
    uint8_t irq;
};
constexpr UartModelWiring uart8250Wiring[4] = {{0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}};

// Resets the four models (as at power on: MCR 0, IER 0, no interrupt) and claims
// their port ranges. The lines are left as wired.
void uart8250Init();
// Moves bytes between each port's line and its model: a received byte enters RBR
// only while data-ready is clear; the held THR byte leaves when the line takes it;
// DCD follows the line's carrier. Run at every machine poll.
void uart8250Pump();

// Inspection for tests: the divisor latch, MCR, IER, and the interrupt line level.
uint16_t uart8250Divisor(int com);
uint8_t uart8250Mcr(int com);
uint8_t uart8250Ier(int com);
bool uart8250IrqRaised(int com);
