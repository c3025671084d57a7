// platform/uart8250.cpp -- a plain 8250/16450 (no FIFO). One update routine
// derives IIR and the interrupt line from the state after every register access
// and every line event. Priority: line status, received data, THR empty, modem
// status. A THR byte goes straight onto the line when the line takes it, so THR
// empties at once; when the line refuses, THR-empty stays low and the door's own
// transmit ring fills, as with a caller who stopped reading.
#include "platform/uart8250.h"

#include <array>

#include "platform/cpu.h"
#include "platform/line.h"
#include "platform/pic.h"

namespace {

constexpr int UART_RX_BURST = 512;  // received bytes moved per pump, each through RBR

struct UartModel {
    uint8_t rbr = 0;
    uint8_t thr = 0;
    bool thrHeld = false;     // THR holds a byte the line has not taken
    bool thrPending = false;  // THR-empty interrupt condition
    uint8_t ier = 0;
    uint8_t lcr = 0;
    uint8_t mcr = 0;
    uint8_t lsr = 0;          // DR and error bits; THRE/TEMT are derived
    uint8_t msr = 0;
    uint8_t scr = 0;
    uint16_t divisor = 0;
    bool irq = false;
};

struct UartModelState {
    std::array<UartModel, 4> ports;
};

UartModelState uartModel;

// Only the four claimed ranges reach the model: 3F8h, 2F8h, 3E8h, 2E8h differ in
// address bits 8 and 4, which pick the port straight away.
int uart8250ComOf(uint16_t port) {
    static constexpr int byBits[2][2] = {{4, 2}, {3, 1}};  // [bit 8][bit 4]
    return byBits[(port >> 8) & 1][(port >> 4) & 1];
}

bool uart8250ThrEmpty(int com, const UartModel& u) { return !u.thrHeld && lineCanSend(com); }

uint8_t uart8250Identify(int com, const UartModel& u) {
    if ((u.ier & UART_IER_RLSI) && (u.lsr & (UART_LSR_OE | UART_LSR_PE | UART_LSR_FE | UART_LSR_BI)))
        return UART_IIR_RLSI;
    if ((u.ier & UART_IER_RDI) && (u.lsr & UART_LSR_DR)) return UART_IIR_RDI;
    if ((u.ier & UART_IER_THRI) && u.thrPending && uart8250ThrEmpty(com, u)) return UART_IIR_THRI;
    if ((u.ier & UART_IER_MSI) && (u.msr & 0x0F)) return UART_IIR_MSI;
    return UART_IIR_NO_INT;
}

// Recomputes the port's interrupt output; ports that share an IRQ line drive it together.
void uart8250Update(int com) {
    UartModel& u = uartModel.ports[com - 1];
    bool raised = (u.mcr & UART_MCR_OUT2) && uart8250Identify(com, u) != UART_IIR_NO_INT;
    if (raised == u.irq) return;
    u.irq = raised;
    uint8_t irq = uart8250Wiring[com - 1].irq;
    bool level = false;
    for (int i = 0; i < 4; ++i)
        if (uart8250Wiring[i].irq == irq && uartModel.ports[i].irq) level = true;
    picSetLine(irq, level);
}

void uart8250Transmit(int com, UartModel& u, uint8_t byte) {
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

void uart8250SetModemStatus(int com, UartModel& u, bool justReceived) {
    uint8_t lines = 0;
    if (lineWired(com)) lines |= UART_MSR_CTS | UART_MSR_DSR;
    // The carrier stays up while a received byte still sits in RBR, and until
    // the pump after the last byte arrived, so the door can read it first.
    if (lineCarrier(com) || (u.lsr & UART_LSR_DR) || (justReceived && (u.msr & UART_MSR_DCD)))
        lines |= UART_MSR_DCD;
    uint8_t changed = (u.msr ^ lines) & (UART_MSR_CTS | UART_MSR_DSR | UART_MSR_DCD);
    if (changed & UART_MSR_CTS) u.msr |= UART_MSR_DCTS;
    if (changed & UART_MSR_DSR) u.msr |= UART_MSR_DDSR;
    if (changed & UART_MSR_DCD) u.msr |= UART_MSR_DDCD;
    u.msr = static_cast<uint8_t>((u.msr & 0x0F) | lines);
}

uint8_t uart8250In(uint16_t port) {
    int com = uart8250ComOf(port);
    UartModel& u = uartModel.ports[com - 1];
    uint8_t value = 0;
    switch (port & 7) {
    case UART_RX:
        if (u.lcr & UART_LCR_DLAB) {
            value = static_cast<uint8_t>(u.divisor & 0xFF);
        } else {
            value = u.rbr;
            u.lsr &= static_cast<uint8_t>(~UART_LSR_DR);
        }
        break;
    case UART_IER:  // reading IER, LCR, MCR or SCR changes nothing
        return (u.lcr & UART_LCR_DLAB) ? static_cast<uint8_t>(u.divisor >> 8) : u.ier;
    case UART_IIR:
        value = uart8250Identify(com, u);
        if (value == UART_IIR_THRI) u.thrPending = false;
        break;
    case UART_LCR: return u.lcr;
    case UART_MCR: return u.mcr;
    case UART_LSR:
        value = u.lsr;
        if (uart8250ThrEmpty(com, u)) value |= UART_LSR_THRE | UART_LSR_TEMT;
        u.lsr &= UART_LSR_DR;
        break;
    case UART_MSR:
        value = u.msr;
        u.msr &= 0xF0;
        break;
    case UART_SCR: return u.scr;
    }
    uart8250Update(com);
    return value;
}

void uart8250Out(uint16_t port, uint8_t value) {
    int com = uart8250ComOf(port);
    UartModel& u = uartModel.ports[com - 1];
    switch (port & 7) {
    case UART_RX:
        if (u.lcr & UART_LCR_DLAB) {
            u.divisor = static_cast<uint16_t>((u.divisor & 0xFF00) | value);
            if (u.divisor) lineSetSpeed(com, UART_CLOCK_BAUD / u.divisor);
        } else {
            uart8250Transmit(com, u, value);
        }
        break;
    case UART_IER:
        if (u.lcr & UART_LCR_DLAB) {
            u.divisor = static_cast<uint16_t>((u.divisor & 0x00FF) | value << 8);
            if (u.divisor) lineSetSpeed(com, UART_CLOCK_BAUD / u.divisor);
        } else {
            value &= 0x0F;
            // Enabling the THR-empty interrupt while THR is empty raises it at once.
            if (!(u.ier & UART_IER_THRI) && (value & UART_IER_THRI) && !u.thrHeld) u.thrPending = true;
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
    uart8250Update(com);
}

}  // namespace

void uart8250Init() {
    uartModel = UartModelState{};
    for (int com = 1; com <= 4; ++com) {
        cpuRegisterPorts(uart8250Wiring[com - 1].base, 8, CpuPortDevice{uart8250In, uart8250Out});
        UartModel& u = uartModel.ports[com - 1];
        uart8250SetModemStatus(com, u, false);
        u.msr &= 0xF0;  // no change to report at power on
        uart8250Update(com);
    }
}

void uart8250Pump() {
    for (int com = 1; com <= 4; ++com) {
        UartModel& u = uartModel.ports[com - 1];
        if (!lineOf(com)->fossilActive && lineTakeOverrun(com)) u.lsr |= UART_LSR_OE;
        // Each received byte waits on the wire until RBR is free; the handler
        // normally takes it at the safe point, making room for the next.
        bool received = false;
        bool ours = !lineOf(com)->fossilActive;
        for (int n = 0; ours && n < UART_RX_BURST && !(u.lsr & UART_LSR_DR) && lineInputReady(com); ++n) {
            received = true;
            u.rbr = lineTakeInput(com);
            u.lsr |= UART_LSR_DR;
            uart8250Update(com);
            cpuSafePoint();
        }
        if (u.thrHeld && lineCanSend(com)) {
            lineSend(com, u.thr);
            u.thrHeld = false;
            u.thrPending = true;
        }
        uart8250SetModemStatus(com, u, received);
        uart8250Update(com);
    }
    cpuSafePoint();
}

uint16_t uart8250Divisor(int com) { return com >= 1 && com <= 4 ? uartModel.ports[com - 1].divisor : 0; }
uint8_t uart8250Mcr(int com) { return com >= 1 && com <= 4 ? uartModel.ports[com - 1].mcr : 0; }
uint8_t uart8250Ier(int com) { return com >= 1 && com <= 4 ? uartModel.ports[com - 1].ier : 0; }
bool uart8250IrqRaised(int com) { return com >= 1 && com <= 4 && uartModel.ports[com - 1].irq; }
