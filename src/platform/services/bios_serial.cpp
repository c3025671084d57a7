// platform/services/bios_serial.cpp -- the BIOS serial service: every function is a few
// register accesses to the port's UART, as the PC BIOS makes them, with the
// machine kept running while it waits so the UART model moves bytes meanwhile.
// Unlike the PC BIOS it does not wait for DSR and CTS before sending (an
// unwired port would then cost the whole wait for every byte), and a receive
// ends at once when the carrier is gone and nothing waits in the UART.
#include "platform/services/bios_serial.h"

#include "platform/board/clock.h"
#include "platform/board/machine.h"
#include "platform/devices/uart8250.h"

namespace {

constexpr int BIOS_SERIAL_PORTS = 4;

// Divisors of the eight speeds of function 00h, by bits 7-5 of AL.
constexpr uint16_t biosSerialDivisors[8] = {
    UART_CLOCK_BAUD / 110,  UART_CLOCK_BAUD / 150,  UART_CLOCK_BAUD / 300,  UART_CLOCK_BAUD / 600,
    UART_CLOCK_BAUD / 1200, UART_CLOCK_BAUD / 2400, UART_CLOCK_BAUD / 4800, UART_CLOCK_BAUD / 9600};
constexpr uint8_t BIOS_SERIAL_LINE_BITS = 0x1F;  // parity, stop bits, word length: LCR as given

uint8_t biosSerialIn(uint16_t base, uint16_t reg) {
    return cpuIn(static_cast<uint16_t>(base + reg));
}
void biosSerialOut(uint16_t base, uint16_t reg, uint8_t value) {
    cpuOut(static_cast<uint16_t>(base + reg), value);
}

// AH = line status, AL = modem status.
uint16_t biosSerialStatus(uint16_t base) {
    uint8_t line = biosSerialIn(base, UART_LSR);
    return cpuWord(line, biosSerialIn(base, UART_MSR));
}

// DTR and RTS up, written only when they are not: on a serial device each MCR
// write reaches the hardware.
void biosSerialRaiseModemLines(uint16_t base) {
    uint8_t mcr = biosSerialIn(base, UART_MCR);
    constexpr uint8_t wanted = UART_MCR_DTR | UART_MCR_RTS;
    if ((mcr & wanted) != wanted) biosSerialOut(base, UART_MCR, static_cast<uint8_t>(mcr | wanted));
}

// Polls until ready() or the bound, the machine running between polls; false on time-out.
template <typename Ready>
bool biosSerialWait(Ready ready) {
    uint64_t start = clockMs();
    for (;;) {
        if (ready()) return true;
        if (clockMs() - start >= BIOS_SERIAL_WAIT_MS) return false;
        machineDelay(1);
    }
}

void biosSerialInitPort(uint16_t base, uint8_t params) {
    uint16_t divisor = biosSerialDivisors[params >> 5];
    biosSerialOut(base, UART_LCR, UART_LCR_DLAB);
    biosSerialOut(base, UART_RX, static_cast<uint8_t>(divisor & 0xFF));
    biosSerialOut(base, UART_IER, static_cast<uint8_t>(divisor >> 8));
    biosSerialOut(base, UART_LCR, params & BIOS_SERIAL_LINE_BITS);
}

constexpr uint8_t BIOS_SERIAL_TIMED_OUT = BIOS_SERIAL_TIMEOUT >> 8;

uint16_t biosSerialSend(uint16_t base, uint8_t byte) {
    biosSerialRaiseModemLines(base);
    uint8_t line = 0;
    bool ready =
        biosSerialWait([&] { return (line = biosSerialIn(base, UART_LSR)) & UART_LSR_THRE; });
    if (!ready) return cpuWord(static_cast<uint8_t>(line | BIOS_SERIAL_TIMED_OUT), byte);
    biosSerialOut(base, UART_RX, byte);
    return cpuWord(line, byte);
}

uint16_t biosSerialReceive(uint16_t base) {
    biosSerialRaiseModemLines(base);
    uint8_t line = 0;
    // Done when a byte is there, or when none can come: the carrier is gone.
    biosSerialWait([&] {
        line = biosSerialIn(base, UART_LSR);
        return (line & UART_LSR_DR) || !(biosSerialIn(base, UART_MSR) & UART_MSR_DCD);
    });
    if (!(line & UART_LSR_DR))
        return cpuWord(static_cast<uint8_t>(line | BIOS_SERIAL_TIMED_OUT), 0);
    uint8_t byte = biosSerialIn(base, UART_RX);
    return cpuWord(line & static_cast<uint8_t>(~UART_LSR_DR), byte);
}

}  // namespace

void biosSerialInit() { cpuSetVector(BIOS_SERIAL_VECTOR, CpuVector{nullptr, biosSerialCall}); }

void biosSerialCall(CpuRegs& regs) {
    if (regs.dx >= BIOS_SERIAL_PORTS) {
        if (cpuHigh(regs.ax) <= 0x03) regs.ax = BIOS_SERIAL_TIMEOUT;  // no such port
        return;
    }
    uint16_t base = uart8250Wiring[regs.dx].base;
    switch (cpuHigh(regs.ax)) {
    case 0x00:
        biosSerialInitPort(base, cpuLow(regs.ax));
        regs.ax = biosSerialStatus(base);
        break;
    case 0x01: regs.ax = biosSerialSend(base, cpuLow(regs.ax)); break;
    case 0x02: regs.ax = biosSerialReceive(base); break;
    case 0x03: regs.ax = biosSerialStatus(base); break;
    default: break;  // not a BIOS function: nothing changes
    }
}
