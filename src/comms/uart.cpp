// comms/uart.cpp -- the interrupt-driven UART driver. Ring rules: head is the
// slot written last, tail the slot read last; equal indexes mean empty or full,
// and the flags say which, so every slot is usable. The foreground touches
// indexes and flags only with interrupts disabled; the handler moves rxHead and
// txTail, the foreground rxTail and txHead.
#include "comms/uart.h"

#include <bit>
#include <new>

#include "platform/board/clock.h"
#include "platform/board/machine.h"

UartDriver uartDriver;

namespace {

UartPort* uartPortOf(uint16_t port) {
    if (port < 1 || port > comPortTable.count) return nullptr;
    return &uartDriver.ports[port - 1];
}

UartPort* uartOpenPort(uint16_t port) {
    UartPort* p = uartPortOf(port);
    return p && p->isOpen ? p : nullptr;
}

// The paths run for every byte take the base address once, so it stays in a
// register across the port accesses.
uint8_t uartInAt(uint16_t base, uint16_t reg) { return cpuIn(static_cast<uint16_t>(base + reg)); }
void uartOutAt(uint16_t base, uint16_t reg, uint8_t value) {
    cpuOut(static_cast<uint16_t>(base + reg), value);
}
uint8_t uartIn(const UartPort& p, uint16_t reg) { return uartInAt(p.baseAddress, reg); }
void uartOut(const UartPort& p, uint16_t reg, uint8_t value) {
    uartOutAt(p.baseAddress, reg, value);
}

void uartClearConditions(const UartPort& p) {
    uartIn(p, UART_REG_MSR);
    uartIn(p, UART_REG_LSR);
    uartIn(p, UART_REG_DATA);
    uartIn(p, UART_REG_IIR);
}

// Both read the indexes and flags before touching the ring and write them
// after, so the byte store does not make the compiler reload them.
void uartRingPut(uint8_t* ring, uint16_t size, uint16_t& head, uint16_t tail, uint8_t& flags,
                 uint8_t emptyBit, uint8_t fullBit, uint8_t byte) {
    uint16_t next = static_cast<uint16_t>(head + 1 == size ? 0 : head + 1);
    uint8_t newFlags = static_cast<uint8_t>((next == tail ? flags | fullBit : flags) & ~emptyBit);
    ring[next] = byte;
    head = next;
    flags = newFlags;
}

uint8_t uartRingTake(const uint8_t* ring, uint16_t size, uint16_t head, uint16_t& tail,
                     uint8_t& flags, uint8_t emptyBit, uint8_t fullBit) {
    uint16_t next = static_cast<uint16_t>(tail + 1 == size ? 0 : tail + 1);
    uint8_t newFlags = static_cast<uint8_t>((head == next ? flags | emptyBit : flags) & ~fullBit);
    uint8_t byte = ring[next];
    tail = next;
    flags = newFlags;
    return byte;
}

void uartKickTransmitter(const UartPort& p) {
    uint8_t ier = uartIn(p, UART_REG_IER);
    uartOut(p, UART_REG_IER, ier & static_cast<uint8_t>(~UART_IER_TX));
    uartOut(p, UART_REG_IER, ier);
}

[[gnu::always_inline]] inline void uartModemStep(const UartPort& p, uint16_t base) {
    uartInAt(base, UART_REG_MSR);
    uint8_t ier = uartInAt(base, UART_REG_IER);
    if (p.ringFlags & txEmpty) ier &= static_cast<uint8_t>(~UART_IER_TX);
    else ier |= UART_IER_TX;
    uartOutAt(base, UART_REG_IER, ier);
}

// Lets the machine run for a moment with interrupts enabled (a wait's step).
void uartWaitStep(bool first) {
    if (first) machinePoll();
    else machineDelay(1);
}

// Waits while the transmit ring is full; on a line that takes nothing for
// UART_WAIT_MS, or has no carrier, the ring is dropped to make room.
[[gnu::noinline]] void uartWaitForRoom(uint16_t port, const UartPort& p) {
    uint64_t start = 0;
    for (bool first = true; p.ringFlags & txFull; first = false) {
        if (first) start = clockMs();
        if (!uartCarrier(port) || clockMs() - start >= UART_WAIT_MS) {
            uartPurge(port, 'O');  // nobody takes it: make room rather than hang
            break;
        }
        uartWaitStep(first);
    }
}

void uartReleaseRings(UartPort& p) {
    delete[] p.rxRing;
    delete[] p.txRing;
    p.rxRing = nullptr;
    p.txRing = nullptr;
}

}  // namespace

void uartInit() {
    for (UartPort& p : uartDriver.ports) uartReleaseRings(p);
    uartDriver = UartDriver{};
    for (int i = 0; i < comPortTable.count; ++i) {
        uartDriver.ports[i].baseAddress = comPortTable.ports[i].baseAddress;
        uartDriver.ports[i].irqLine = comPortTable.ports[i].irqLine;
    }
}

bool uartOpen(uint16_t port, uint16_t rxSize, uint16_t txSize) {
    UartPort* p = uartPortOf(port);
    if (!p || p->isOpen || rxSize == 0 || txSize == 0) return false;
    // The rings first, so a failed allocation leaves the hardware untouched.
    uint8_t* rx = new (std::nothrow) uint8_t[rxSize];
    uint8_t* tx = new (std::nothrow) uint8_t[txSize];
    if (!rx || !tx) {
        delete[] rx;
        delete[] tx;
        return false;
    }
    cpuDisableInterrupts();
    uartDriver.savedIer = uartIn(*p, UART_REG_IER);
    uartOut(*p, UART_REG_IER, UART_OPEN_IER);
    uartClearConditions(*p);
    uint8_t vector = static_cast<uint8_t>(p->irqLine + 8);
    CpuVector ours{uartInterrupt, nullptr};
    if (!(cpuGetVector(vector) == ours)) {
        uartDriver.savedVectors[p->irqLine] = cpuGetVector(vector);
        cpuSetVector(vector, ours);
        uint8_t mask = cpuIn(UART_PIC_MASK);
        cpuOut(UART_PIC_MASK, mask & static_cast<uint8_t>(~(1u << p->irqLine)));
        cpuIn(UART_PIC_MASK);
    }
    p->rxSize = rxSize;
    p->txSize = txSize;
    p->carrierDown = false;
    p->rxRing = rx;
    p->txRing = tx;
    p->rxHead = p->rxTail = p->txHead = p->txTail = 0;
    p->ringFlags = rxEmpty | txEmpty;
    p->isOpen = true;
    uartDriver.openPorts |= static_cast<uint8_t>(1u << (port - 1));
    cpuEnableInterrupts();
    return true;
}

void uartSetLine(uint16_t port, uint32_t baud, uint8_t dataBits, char parity, uint8_t stopBits) {
    UartPort* p = uartOpenPort(port);
    if (!p) return;
    cpuDisableInterrupts();
    if (baud < 50) baud = 50;
    if (baud > 115200) baud = 115200;
    uint16_t divisor = static_cast<uint16_t>((115200 + baud / 2) / baud);
    uint8_t parityCode = 0x00;
    switch (parity) {
    case 'E':
    case 'e': parityCode = 0x18; break;
    case 'O':
    case 'o': parityCode = 0x08; break;
    case 'M':
    case 'm': parityCode = 0x28; break;
    case 'S':
    case 's': parityCode = 0x38; break;
    default: break;
    }
    uint8_t stopCode = stopBits == 2 ? 0x04 : 0x00;
    uint8_t dataCode = dataBits >= 5 && dataBits <= 8 ? static_cast<uint8_t>(dataBits - 5) : 0x03;
    uartIn(*p, UART_REG_LSR);
    uartIn(*p, UART_REG_DATA);
    uint8_t lcr = static_cast<uint8_t>(dataCode + stopCode + parityCode);
    uartOut(*p, UART_REG_LCR, lcr);
    uartOut(*p, UART_REG_LCR, lcr | 0x80);
    uartOut(*p, UART_REG_DATA, static_cast<uint8_t>(divisor & 0xFF));
    uartOut(*p, UART_REG_IER, static_cast<uint8_t>(divisor >> 8));
    uartOut(*p, UART_REG_LCR, lcr & 0x7F);
    uartClearConditions(*p);
    uartOut(*p, UART_REG_MCR, UART_RUN_MCR);
    uartPurge(port, 'B');  // enables interrupts
}

void uartWriteChar(uint16_t port, uint8_t ch) {
    UartPort* p = uartOpenPort(port);
    if (!p) return;
    if (p->ringFlags & txFull) uartWaitForRoom(port, *p);
    cpuDisableInterrupts();
    uartRingPut(p->txRing, p->txSize, p->txHead, p->txTail, p->ringFlags, txEmpty, txFull, ch);
    uint16_t base = p->baseAddress;
    uartOutAt(base, UART_REG_IER, uartInAt(base, UART_REG_IER) | UART_IER_TX);
    cpuEnableInterrupts();
}

uint8_t uartReadChar(uint16_t port) {
    UartPort* p = uartOpenPort(port);
    if (!p) return 0;
    cpuDisableInterrupts();
    uint8_t byte = 0;
    if (!(p->ringFlags & rxEmpty))
        byte =
            uartRingTake(p->rxRing, p->rxSize, p->rxHead, p->rxTail, p->ringFlags, rxEmpty, rxFull);
    cpuEnableInterrupts();
    return byte;
}

uint16_t uartRxFree(uint16_t port) {
    UartPort* p = uartOpenPort(port);
    if (!p || (p->ringFlags & rxFull)) return 0;
    if (p->rxHead >= p->rxTail) return static_cast<uint16_t>(p->rxSize - (p->rxHead - p->rxTail));
    return static_cast<uint16_t>(p->rxTail - p->rxHead);
}

// The carrier holds while received bytes wait in the ring: the UART drops DCD as
// soon as its last byte is read into the ring, but the door reads one key per
// carrier check, and a caller's last keys must still arrive. It holds for
// UART_CARRIER_HOLD_MS at most, so a ring full of keys that each start work (a
// notice, a screen) cannot keep a caller who has hung up on the node.
bool uartCarrier(uint16_t port) {
    UartPort* p = uartPortOf(port);
    if (!p) return false;
    if (uartIn(*p, UART_REG_MSR) & UART_MSR_CARRIER) {
        p->carrierDown = false;
        return true;
    }
    if (!p->isOpen || (p->ringFlags & rxEmpty)) return false;
    if (!p->carrierDown) {
        p->carrierDown = true;
        p->carrierDownMs = clockMs();
    }
    return clockMs() - p->carrierDownMs < UART_CARRIER_HOLD_MS;
}

void uartDrain(uint16_t port) {
    UartPort* p = uartOpenPort(port);
    if (!p) return;
    uint64_t start = clockMs();
    for (bool first = true;; first = false) {
        if ((p->ringFlags & txEmpty) && !(uartIn(*p, UART_REG_IER) & UART_IER_TX)) return;
        if (!uartCarrier(port) || clockMs() - start >= UART_WAIT_MS) return;
        uartWaitStep(first);
    }
}

void uartPurge(uint16_t port, char which) {
    UartPort* p = uartOpenPort(port);
    if (!p) return;
    cpuDisableInterrupts();
    if (which == 'I' || which == 'i' || which == 'B' || which == 'b') {
        p->rxHead = p->rxTail = 0;
        p->ringFlags = static_cast<uint8_t>((p->ringFlags & ~rxFull) | rxEmpty);
        uartClearConditions(*p);
    }
    if (which == 'O' || which == 'o' || which == 'B' || which == 'b') {
        p->txHead = p->txTail = 0;
        p->ringFlags = static_cast<uint8_t>((p->ringFlags & ~txFull) | txEmpty);
        uartIn(*p, UART_REG_IIR);
        uartIn(*p, UART_REG_MSR);
        uartIn(*p, UART_REG_LSR);
    }
    cpuEnableInterrupts();
}

void uartClose(uint16_t port) {
    UartPort* p = uartOpenPort(port);
    if (!p) return;
    cpuDisableInterrupts();
    uartOut(*p, UART_REG_IER, uartDriver.savedIer);
    p->isOpen = false;
    uartDriver.openPorts &= static_cast<uint8_t>(~(1u << (port - 1)));
    bool shared = false;
    for (const UartPort& other : uartDriver.ports)
        if (other.isOpen && other.irqLine == p->irqLine) shared = true;
    if (!shared) {
        uint8_t mask = cpuIn(UART_PIC_MASK);
        cpuOut(UART_PIC_MASK, mask | static_cast<uint8_t>(1u << p->irqLine));
        cpuIn(UART_PIC_MASK);
        cpuSetVector(static_cast<uint8_t>(p->irqLine + 8), uartDriver.savedVectors[p->irqLine]);
    }
    uartClearConditions(*p);
    uartReleaseRings(*p);
    cpuEnableInterrupts();
}

void uartCloseAll() {
    for (uint16_t port = 1; port <= comPortTable.count; ++port) uartClose(port);
}

// Registers are the virtual CPU's own, so there is nothing to save here. Every
// open port is served on every interrupt, whichever line fired, so two ports on
// one line are both served.
void uartInterrupt() {
    uint8_t open = uartDriver.openPorts;
    for (;;) {
        bool served = false;
        for (uint8_t left = open; left && !served; left &= static_cast<uint8_t>(left - 1)) {
            int i = std::countr_zero(left);
            UartPort& p = uartDriver.ports[i];
            uint16_t base = p.baseAddress;
            uint8_t iir = uartInAt(base, UART_REG_IIR);
            if (iir & 0x01) continue;
            served = true;
            switch (iir) {
            case 0x06:
                uartIn(p, UART_REG_LSR);
                uartKickTransmitter(p);
                break;
            case 0x04: {
                uint8_t byte = uartIn(p, UART_REG_DATA);
                if (!(p.ringFlags & rxFull))
                    uartRingPut(p.rxRing, p.rxSize, p.rxHead, p.rxTail, p.ringFlags, rxEmpty,
                                rxFull, byte);
                uartKickTransmitter(p);
                break;
            }
            case 0x02:
                if (!(p.ringFlags & txEmpty))
                    uartOutAt(base, UART_REG_DATA,
                              uartRingTake(p.txRing, p.txSize, p.txHead, p.txTail, p.ringFlags,
                                           txEmpty, txFull));
                uartModemStep(p, base);
                break;
            case 0x00: uartModemStep(p, base); break;
            default:
                // An identification the driver does not know (a UART left in
                // FIFO mode): the port is left alone for the rest of this
                // interrupt, not polled forever.
                open &= static_cast<uint8_t>(~(1u << i));
                break;
            }
        }
        if (!served) break;
    }
    cpuOut(UART_PIC_COMMAND, UART_PIC_EOI);
}
