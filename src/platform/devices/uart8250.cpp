// platform/devices/uart8250.cpp -- a plain 8250/16450 (no FIFO). IIR is derived from
// the registers themselves (IER against LSR, MSR and a pending THR-empty), and
// one update routine drives the interrupt line from it after every register
// access that changes it and at every pump (where line events arrive). Priority:
// line status, received data, THR empty, modem status. A THR byte goes straight
// onto the line when the line takes it, so THR empties at once; when the line
// refuses, THR-empty stays low and the door's own transmit ring fills, as with
// a caller who stopped reading.
#include "platform/devices/uart8250.h"

#include <array>
#include <utility>

#include "platform/board/cpu.h"
#include "platform/lines/line.h"
#include "platform/board/pic.h"

namespace {

constexpr int UART_RX_BURST = 512;  // received bytes moved per pump, each through RBR
constexpr uint8_t UART_LSR_ERRORS = UART_LSR_OE | UART_LSR_PE | UART_LSR_FE | UART_LSR_BI;
constexpr uint8_t UART_MSR_DELTAS = UART_MSR_DCTS | UART_MSR_DDSR | UART_MSR_TERI | UART_MSR_DDCD;

struct UartModel {
    uint8_t rbr = 0;
    uint8_t thr = 0;
    bool thrHeld = false;     // THR holds a byte the line has not taken
    bool thrPending = false;  // a THR-empty interrupt is owed (THR emptied, or THRI enabled
                              // while empty) and not yet taken by a read of IIR
    uint8_t ier = 0;
    uint8_t lcr = 0;
    uint8_t mcr = 0;
    uint8_t lsr = 0;  // DR and error bits; THRE/TEMT are derived
    uint8_t msr = 0;
    uint8_t scr = 0;
    uint16_t divisor = 0;
    bool irq = false;
};

struct UartModelState {
    std::array<UartModel, 4> ports;
};

UartModelState uartModel;

[[gnu::always_inline]] inline bool uart8250ThrEmpty(int com, const UartModel& u) {
    return !u.thrHeld && lineCanSend(com);
}

// The interrupt identification, from the registers: each condition (error
// bits in LSR, data ready, a pending THR-empty, delta bits in MSR) counts
// when IER enables it. A pending THR-empty implies THR holds nothing; it is
// reported only while the line takes output.
[[gnu::always_inline]] inline uint8_t uart8250Identify(int com, const UartModel& u) {
    uint8_t conditions = static_cast<uint8_t>(((u.lsr & UART_LSR_ERRORS) ? UART_IER_RLSI : 0) |
                                              ((u.lsr & UART_LSR_DR) ? UART_IER_RDI : 0) |
                                              (u.thrPending ? UART_IER_THRI : 0) |
                                              ((u.msr & UART_MSR_DELTAS) ? UART_IER_MSI : 0));
    uint8_t active = conditions & u.ier;
    if (!active) return UART_IIR_NO_INT;
    if (active & UART_IER_RLSI) return UART_IIR_RLSI;
    if (active & UART_IER_RDI) return UART_IIR_RDI;
    if ((active & UART_IER_THRI) && lineCanSend(com)) return UART_IIR_THRI;
    if (active & UART_IER_MSI) return UART_IIR_MSI;
    return UART_IIR_NO_INT;
}

// Ports that share an IRQ line drive it together: COM1 with COM3, COM2 with COM4.
[[gnu::always_inline]] inline void uart8250DriveLine(int com, UartModel& u, bool raised) {
    static_assert(uart8250Wiring[0].irq == uart8250Wiring[2].irq &&
                  uart8250Wiring[1].irq == uart8250Wiring[3].irq);
    u.irq = raised;
    const UartModel& partner = uartModel.ports[(com + 1) % 4];
    picSetLine(uart8250Wiring[com - 1].irq, raised || partner.irq);
}

// The one place the interrupt output is worked out, after every change to the
// registers; the IRQ line moves only when the output changes.
[[gnu::always_inline]] inline void uart8250Update(int com, UartModel& u) {
    bool raised = (u.mcr & UART_MCR_OUT2) && uart8250Identify(com, u) != UART_IIR_NO_INT;
    if (raised != u.irq) uart8250DriveLine(com, u, raised);
}

[[gnu::always_inline]] inline void uart8250Transmit(int com, UartModel& u, uint8_t byte) {
    if (lineCanSend(com)) {
        lineSend(com, byte);
        u.thrHeld = false;
        u.thrPending = true;
    } else {
        u.thr = byte;
        u.thrHeld = true;
        u.thrPending = false;
    }
}

// CTS, DSR and DCD as the line drives them. The carrier stays up while a
// received byte still sits in RBR, and until the pump after the last byte
// arrived, so the door can read it first.
inline uint8_t uart8250ModemLines(int com, const UartModel& u, bool justReceived) {
    if (!lineWired(com)) return (u.lsr & UART_LSR_DR) ? UART_MSR_DCD : 0;
    uint8_t lines = UART_MSR_CTS | UART_MSR_DSR;
    bool held =
        !lineHoldSpent(com) && ((u.lsr & UART_LSR_DR) || (justReceived && (u.msr & UART_MSR_DCD)));
    if (held || lineCarrier(com)) lines |= UART_MSR_DCD;
    return lines;
}

void uart8250SetModemStatus(int com, UartModel& u, bool justReceived) {
    uint8_t lines = uart8250ModemLines(com, u, justReceived);
    uint8_t changed = (u.msr ^ lines) & (UART_MSR_CTS | UART_MSR_DSR | UART_MSR_DCD);
    if (!changed) return;
    if (changed & UART_MSR_CTS) u.msr |= UART_MSR_DCTS;
    if (changed & UART_MSR_DSR) u.msr |= UART_MSR_DDSR;
    if (changed & UART_MSR_DCD) u.msr |= UART_MSR_DDCD;
    u.msr = static_cast<uint8_t>((u.msr & 0x0F) | lines);
}

// Out of the byte path: the divisor latch is written once per speed change.
[[gnu::noinline]] void uart8250SetDivisor(int com, UartModel& u, uint16_t divisor) {
    u.divisor = divisor;
    if (divisor) lineSetSpeed(com, UART_CLOCK_BAUD / divisor);
}

[[gnu::always_inline]] inline uint8_t uart8250In(int com, uint16_t reg) {
    UartModel& u = uartModel.ports[com - 1];
    uint8_t value = 0;
    switch (reg) {
    case UART_RX:
        if (u.lcr & UART_LCR_DLAB) {
            value = static_cast<uint8_t>(u.divisor & 0xFF);
        } else {
            value = u.rbr;
            u.lsr &= static_cast<uint8_t>(~UART_LSR_DR);
            lineNoteChange();  // RBR is free for the next byte, and DCD may now follow the line
        }
        break;
    case UART_IER:  // reading IER, LCR, MCR or SCR changes nothing
        return (u.lcr & UART_LCR_DLAB) ? static_cast<uint8_t>(u.divisor >> 8) : u.ier;
    case UART_IIR:
        value = uart8250Identify(com, u);
        if (value == UART_IIR_THRI) {
            u.thrPending = false;  // reading it takes the THR-empty interrupt
            break;
        }
        // Nothing changed: the identification just read is what the line shows.
        if (bool raised = (u.mcr & UART_MCR_OUT2) && value != UART_IIR_NO_INT; raised != u.irq)
            uart8250DriveLine(com, u, raised);
        return value;
    case UART_LCR: return u.lcr;
    case UART_MCR: return u.mcr;
    case UART_LSR:
        value = u.lsr;
        if (uart8250ThrEmpty(com, u)) value |= UART_LSR_THRE | UART_LSR_TEMT;
        if (!(u.lsr & UART_LSR_ERRORS)) return value;  // no error bit to clear
        u.lsr &= UART_LSR_DR;
        break;
    case UART_MSR:
        value = u.msr;
        if (!(value & UART_MSR_DELTAS)) return value;  // no delta bit to clear
        u.msr &= 0xF0;
        break;
    case UART_SCR: return u.scr;
    }
    uart8250Update(com, u);
    return value;
}

[[gnu::always_inline]] inline void uart8250Out(int com, uint16_t reg, uint8_t value) {
    // No write leaves work for the pump: each one updates the interrupt output
    // itself, a held THR byte waits for room on the line (a line change), and
    // the modem lines go through lineSetModem.
    UartModel& u = uartModel.ports[com - 1];
    switch (reg) {
    case UART_RX:
        if (u.lcr & UART_LCR_DLAB) {
            uart8250SetDivisor(com, u, static_cast<uint16_t>((u.divisor & 0xFF00) | value));
        } else {
            uart8250Transmit(com, u, value);
        }
        break;
    case UART_IER:
        if (u.lcr & UART_LCR_DLAB) {
            uart8250SetDivisor(com, u, static_cast<uint16_t>((u.divisor & 0x00FF) | value << 8));
        } else {
            value &= 0x0F;
            // Enabling the THR-empty interrupt while THR is empty raises it at once.
            if (!(u.ier & UART_IER_THRI) && (value & UART_IER_THRI) && !u.thrHeld)
                u.thrPending = true;
            u.ier = value;
        }
        break;
    case UART_LCR: u.lcr = value; break;
    case UART_MCR:
        u.mcr = value & 0x1F;
        lineSetModem(com, u.mcr & UART_MCR_DTR, u.mcr & UART_MCR_RTS);
        break;
    case UART_SCR: u.scr = value; break;
    default: break;  // IIR, LSR and MSR are read-only
    }
    uart8250Update(com, u);
}

// Every register of every port has its own entry points in the port table, so
// an access reaches its register's code without decoding the address.
template <int COM, uint16_t REG>
uint8_t uart8250InAt(uint16_t) {
    return uart8250In(COM, REG);
}
template <int COM, uint16_t REG>
[[gnu::flatten]] void uart8250OutAt(uint16_t, uint8_t value) {
    uart8250Out(COM, REG, value);
}
template <int COM, uint16_t... REG>
constexpr std::array<CpuPortDevice, 8> uart8250RegistersOf(
    std::integer_sequence<uint16_t, REG...>) {
    return {CpuPortDevice{uart8250InAt<COM, REG>, uart8250OutAt<COM, REG>}...};
}
constexpr auto uart8250EightRegisters = std::make_integer_sequence<uint16_t, 8>{};
constexpr std::array<CpuPortDevice, 8> uart8250Registers[4] = {
    uart8250RegistersOf<1>(uart8250EightRegisters), uart8250RegistersOf<2>(uart8250EightRegisters),
    uart8250RegistersOf<3>(uart8250EightRegisters), uart8250RegistersOf<4>(uart8250EightRegisters)};

}  // namespace

void uart8250Init() {
    uartModel = UartModelState{};
    lineNoteChange();
    for (int com = 1; com <= 4; ++com) {
        for (uint16_t reg = 0; reg < 8; ++reg)
            cpuRegisterPorts(static_cast<uint16_t>(uart8250Wiring[com - 1].base + reg), 1,
                             uart8250Registers[com - 1][reg]);
        UartModel& u = uartModel.ports[com - 1];
        uart8250SetModemStatus(com, u, false);
        u.msr &= 0xF0;  // no change to report at power on
        uart8250Update(com, u);
    }
}

void uart8250Pump() {
    for (int com = 1; com <= 4; ++com) {
        UartModel& u = uartModel.ports[com - 1];
        // An unwired port whose status already shows no line has nothing to move
        // and nothing to report: its state changes only through its registers.
        if (!lineWired(com) && !u.thrHeld && !(u.lsr & UART_LSR_DR) && !(u.msr & 0xF0)) continue;
        bool ours = !lineFossilActive(com);
        if (ours && lineTakeOverrun(com)) u.lsr |= UART_LSR_OE;
        // Each received byte waits on the wire until RBR is free; the handler
        // normally takes it at the safe point, making room for the next.
        bool received = false;
        for (int n = 0; ours && n < UART_RX_BURST && !(u.lsr & UART_LSR_DR) && lineInputReady(com);
             ++n) {
            received = true;
            u.rbr = lineTakeInput(com);
            u.lsr |= UART_LSR_DR;
            uart8250Update(com, u);
            cpuSafePoint();
        }
        if (u.thrHeld && lineCanSend(com)) {
            lineSend(com, u.thr);
            u.thrHeld = false;
            u.thrPending = true;
        }
        uart8250SetModemStatus(com, u, received);
        uart8250Update(com, u);
    }
    cpuSafePoint();
}

uint16_t uart8250Divisor(int com) {
    return com >= 1 && com <= 4 ? uartModel.ports[com - 1].divisor : 0;
}
uint8_t uart8250Mcr(int com) { return com >= 1 && com <= 4 ? uartModel.ports[com - 1].mcr : 0; }
uint8_t uart8250Ier(int com) { return com >= 1 && com <= 4 ? uartModel.ports[com - 1].ier : 0; }
bool uart8250IrqRaised(int com) { return com >= 1 && com <= 4 && uartModel.ports[com - 1].irq; }
