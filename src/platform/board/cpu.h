// platform/board/cpu.h -- the virtual CPU: interrupt flag, 256 interrupt vectors,
// I/O port space and software interrupts. Single-threaded and deterministic:
// hardware interrupts are delivered only at safe points (interrupts enabled
// again, port I/O while enabled, idle and wait calls).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Register set handed to software interrupt services (8086 names).
struct CpuRegs {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, ds = 0, es = 0;
    uint16_t flags = 0;
};
inline uint8_t cpuHigh(uint16_t r) { return static_cast<uint8_t>(r >> 8); }
inline uint8_t cpuLow(uint16_t r) { return static_cast<uint8_t>(r & 0xFF); }
inline uint16_t cpuWord(uint8_t high, uint8_t low) {
    return static_cast<uint16_t>(high << 8 | low);
}

using CpuHardwareHandler = void (*)();          // an IRQ handler (runs with interrupts off)
using CpuSoftwareService = void (*)(CpuRegs&);  // a software interrupt service

// A vector holds a hardware handler, a software service, or nothing.
struct CpuVector {
    CpuHardwareHandler handler = nullptr;
    CpuSoftwareService service = nullptr;
};
inline bool operator==(const CpuVector& a, const CpuVector& b) {
    return a.handler == b.handler && a.service == b.service;
}

// A device model's side of the port space.
struct CpuPortDevice {
    uint8_t (*in)(uint16_t port) = nullptr;
    void (*out)(uint16_t port, uint8_t value) = nullptr;
};

// What an unclaimed port answers: reads FFh, writes are ignored.
uint8_t cpuUnclaimedIn(uint16_t port);
void cpuUnclaimedOut(uint16_t port, uint8_t value);

// The interrupt flag, the controller's INTR output and the port space: the
// state behind the inline IN, OUT and safe point below, which run for every
// byte a driver moves. Only cpu.cpp changes it.
constexpr std::size_t CPU_PORT_SPACE = 65536;
struct CpuFastState {
    bool interruptsEnabled = true;
    bool intr = false;
    // The functions that answer each address, both always set (unclaimed
    // addresses get the ones above), so IN and OUT call in one step.
    std::array<CpuPortDevice, CPU_PORT_SPACE> ports;
    std::array<CpuVector, 256> vectors{};  // the interrupt vector table
    CpuFastState() { ports.fill(CpuPortDevice{cpuUnclaimedIn, cpuUnclaimedOut}); }
};
extern CpuFastState cpuFast;

// Resets the CPU: every vector empty, no devices, interrupts enabled, no controller.
void cpuInit();

// Conventional memory, the first 640 KiB of the address space: where a program
// keeps the buffers it hands to a software interrupt by segment and offset
// (ES:DI). The display adapter's text memory is its own (video_memory.h).
constexpr uint32_t CPU_CONVENTIONAL_BYTES = 640 * 1024;
// The bytes at segment:offset, when all length of them lie in conventional
// memory; nullptr otherwise. cpuInit does not clear them.
uint8_t* cpuMemory(uint16_t segment, uint16_t offset, std::size_t length);

inline void cpuDisableInterrupts() { cpuFast.interruptsEnabled = false; }  // CLI
inline void cpuEnableInterrupts();  // STI; a safe point (below)
inline bool cpuInterruptsEnabled() { return cpuFast.interruptsEnabled; }

CpuVector cpuGetVector(uint8_t n);
void cpuSetVector(uint8_t n, CpuVector vector);

// INT n: runs the vector's software service with the registers (or its hardware
// handler, with interrupts disabled during it). An empty vector does nothing.
void cpuRunHardware(CpuHardwareHandler handler);
inline void cpuInterrupt(uint8_t n, CpuRegs& regs) {
    const CpuVector& v = cpuFast.vectors[n];
    if (v.service) v.service(regs);
    else if (v.handler) cpuRunHardware(v.handler);
}

// Claims ports first .. first + count - 1 for a device model.
void cpuRegisterPorts(uint16_t first, uint16_t count, CpuPortDevice device);

// The interrupt controller on the CPU's INTR line: answers the vector of the
// highest pending request (and marks it in service), or -1 when none.
void cpuSetInterruptController(int (*acknowledge)());
// The controller's INTR output: while it is low, safe points skip the
// acknowledge cycle. Setting a controller raises it until the controller drives it.
inline void cpuSetInterruptRequest(bool raised) { cpuFast.intr = raised; }

// Delivers pending hardware interrupts when the flag is set: each handler runs
// with interrupts disabled, and the flag is put back when it returns.
void cpuDeliverInterrupts();  // the acknowledge cycles; cpuSafePoint calls it
inline void cpuSafePoint() {
    if (cpuFast.interruptsEnabled && cpuFast.intr) cpuDeliverInterrupts();
}
inline void cpuEnableInterrupts() {
    cpuFast.interruptsEnabled = true;
    cpuSafePoint();
}

// IN and OUT. An unclaimed port reads FFh and ignores writes. Each is a safe point.
inline uint8_t cpuIn(uint16_t port) {
    uint8_t value = cpuFast.ports[port].in(port);
    cpuSafePoint();
    return value;
}
inline void cpuOut(uint16_t port, uint8_t value) {
    cpuFast.ports[port].out(port, value);
    cpuSafePoint();
}
