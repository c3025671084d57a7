// comms/uart.h -- the door's own interrupt-driven driver for 8250-family UARTs on
// COM1..COM4: a receive ring filled and a transmit ring emptied by the interrupt
// handler. It reaches the UART only through port I/O, the vector table and the
// interrupt flag. Every operation on a port outside 1-4 or not open does nothing
// (false or 0), except uartCarrier, which reads any port 1-4.
#pragma once

#include <cstdint>

#include "platform/board/cpu.h"

// Register offsets and bits the driver uses.
constexpr uint16_t UART_REG_DATA = 0, UART_REG_IER = 1, UART_REG_IIR = 2, UART_REG_LCR = 3,
                   UART_REG_MCR = 4, UART_REG_LSR = 5, UART_REG_MSR = 6;
constexpr uint8_t UART_IER_RX = 0x01, UART_IER_TX = 0x02, UART_IER_LINE = 0x04,
                  UART_IER_MODEM = 0x08;
constexpr uint8_t UART_OPEN_IER = 0x0D;  // receive, line status and modem status interrupts
constexpr uint8_t UART_RUN_MCR = 0x0B;   // DTR, RTS, OUT2
constexpr uint8_t UART_MSR_CARRIER = 0x80;
constexpr uint16_t UART_PIC_MASK = 0x21, UART_PIC_COMMAND = 0x20;
constexpr uint8_t UART_PIC_EOI = 0x20;
// Longest wait of uartWriteChar (full ring) and uartDrain while the carrier is up.
constexpr uint32_t UART_WAIT_MS = 3000;
// How long received bytes left in the ring keep the carrier after DCD has dropped.
constexpr uint64_t UART_CARRIER_HOLD_MS = 3000;

struct ComPortEntry {
    uint16_t baseAddress;
    uint8_t irqLine;
};
struct ComPortTable {
    uint8_t count;
    ComPortEntry ports[4];
};
constexpr ComPortTable comPortTable{4, {{0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}}};

// ringFlags bits.
constexpr uint8_t rxEmpty = 0x01, rxFull = 0x02, txEmpty = 0x04, txFull = 0x08;

struct UartPort {
    uint16_t baseAddress = 0;
    uint8_t irqLine = 0;
    uint8_t* rxRing = nullptr;
    uint8_t* txRing = nullptr;
    uint16_t rxHead = 0;  // slot written last
    uint16_t txHead = 0;
    uint16_t rxTail = 0;  // slot read last
    uint16_t txTail = 0;
    uint16_t rxSize = 0;
    uint16_t txSize = 0;
    uint8_t ringFlags = rxEmpty | txEmpty;
    bool isOpen = false;
    bool carrierDown = false;    // DCD seen low while bytes were still in the ring
    uint64_t carrierDownMs = 0;  // since when (clockMs)
};

struct UartDriver {
    UartPort ports[4];
    uint8_t openPorts = 0;       // bit i set while ports[i] is open
    uint8_t savedIer = 0;        // IER found by the latest uartOpen
    CpuVector savedVectors[16];  // by IRQ line: the vector found before the handler went in
};
extern UartDriver uartDriver;

void uartInit();  // every port closed, rings empty, no saved vectors; once at program start
// Opens a port with rings of the given sizes: false (nothing changed) when the port
// is outside 1-4, already open, a size is 0 or the rings cannot be had.
bool uartOpen(uint16_t port, uint16_t rxSize, uint16_t txSize);
// Speed (limited to 50..115200), format, DTR+RTS+OUT2, both rings emptied.
void uartSetLine(uint16_t port, uint32_t baud, uint8_t dataBits, char parity, uint8_t stopBits);
// Puts a byte in the transmit ring, waiting while it is full. On a line that
// takes nothing for UART_WAIT_MS, or has no carrier, the stuck ring is dropped.
void uartWriteChar(uint16_t port, uint8_t ch);
uint8_t uartReadChar(uint16_t port);  // oldest received byte; 0 when the ring is empty
uint16_t uartRxFree(uint16_t port);   // free bytes in the receive ring
bool uartCarrier(uint16_t port);  // MSR carrier detect (open or not), or received bytes in the ring
// Returns once the transmit ring is handed to the UART and the THR-empty
// interrupt is off (or after UART_WAIT_MS, or at once without carrier).
void uartDrain(uint16_t port);
void uartPurge(uint16_t port, char which);  // 'I' receive, 'O' transmit, 'B' both, either case
void uartClose(uint16_t port);              // IER back; DTR stays up
void uartCloseAll();                        // COM1 first
void uartInterrupt();                       // the IRQ handler
