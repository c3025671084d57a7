// platform/cpu.cpp -- the virtual CPU: interrupt flag, vector table, port space.
// Hardware interrupts reach the CPU only at safe points, as they would between
// instructions on a real 8086 with IF set.
#include "platform/cpu.h"

#include <array>
#include <vector>

namespace {

struct PortRange {
    uint16_t first;
    uint16_t count;
    CpuPortDevice device;
};

constexpr std::size_t CPU_PORT_SPACE = 65536;

struct CpuState {
    bool interruptsEnabled = true;
    std::array<CpuVector, 256> vectors{};
    std::vector<PortRange> ports;
    // Every I/O address to the device that answers it (index + 1 into ports,
    // 0 for none), so IN and OUT find their device in one step.
    std::array<uint8_t, CPU_PORT_SPACE> owner{};
    int (*acknowledge)() = nullptr;
    bool intr = false;  // the controller's INTR output
};

CpuState cpu;

// Later registrations win, so a test can lay its own model over a device.
void cpuMapPorts() {
    cpu.owner.fill(0);
    for (std::size_t i = 0; i < cpu.ports.size() && i < 255; ++i) {
        const PortRange& r = cpu.ports[i];
        for (uint32_t p = r.first; p < uint32_t{r.first} + r.count && p < CPU_PORT_SPACE; ++p)
            cpu.owner[p] = static_cast<uint8_t>(i + 1);
    }
}

const CpuPortDevice* cpuDeviceAt(uint16_t port) {
    uint8_t owner = cpu.owner[port];
    return owner ? &cpu.ports[owner - 1u].device : nullptr;
}

void cpuRunHardware(CpuHardwareHandler handler) {
    bool was = cpu.interruptsEnabled;
    cpu.interruptsEnabled = false;
    handler();
    cpu.interruptsEnabled = was;
}

}  // namespace

void cpuInit() { cpu = CpuState{}; }

void cpuDisableInterrupts() { cpu.interruptsEnabled = false; }

void cpuEnableInterrupts() {
    cpu.interruptsEnabled = true;
    cpuSafePoint();
}

bool cpuInterruptsEnabled() { return cpu.interruptsEnabled; }

CpuVector cpuGetVector(uint8_t n) { return cpu.vectors[n]; }
void cpuSetVector(uint8_t n, CpuVector vector) { cpu.vectors[n] = vector; }

void cpuInterrupt(uint8_t n, CpuRegs& regs) {
    CpuVector v = cpu.vectors[n];
    if (v.service) v.service(regs);
    else if (v.handler) cpuRunHardware(v.handler);
}

void cpuRegisterPorts(uint16_t first, uint16_t count, CpuPortDevice device) {
    // A re-registration of the same range replaces the old one (devices reset).
    for (auto& r : cpu.ports)
        if (r.first == first && r.count == count) {
            r.device = device;
            return;
        }
    cpu.ports.push_back({first, count, device});
    cpuMapPorts();
}

uint8_t cpuIn(uint16_t port) {
    const CpuPortDevice* d = cpuDeviceAt(port);
    uint8_t value = (d && d->in) ? d->in(port) : 0xFF;
    cpuSafePoint();
    return value;
}

void cpuOut(uint16_t port, uint8_t value) {
    const CpuPortDevice* d = cpuDeviceAt(port);
    if (d && d->out) d->out(port, value);
    cpuSafePoint();
}

void cpuSetInterruptController(int (*acknowledge)()) {
    cpu.acknowledge = acknowledge;
    cpu.intr = true;
}

void cpuSetInterruptRequest(bool raised) { cpu.intr = raised; }

void cpuSafePoint() {
    if (!cpu.interruptsEnabled || !cpu.intr || !cpu.acknowledge) return;
    // A handler that re-enables interrupts may take a higher-priority one
    // (the controller decides); the bound only guards against a device that
    // raises its line forever.
    for (int guard = 0; guard < 4096 && cpu.interruptsEnabled; ++guard) {
        int vector = cpu.acknowledge();
        if (vector < 0) return;
        CpuHardwareHandler handler = cpu.vectors[static_cast<uint8_t>(vector)].handler;
        if (!handler) continue;  // no handler: the request is lost, as with an IRET stub
        cpuRunHardware(handler);
    }
}
