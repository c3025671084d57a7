// platform/cpu.cpp -- the virtual CPU: interrupt flag, vector table, port space.
// Hardware interrupts reach the CPU only at safe points, as they would between
// instructions on a real 8086 with IF set.
#include "platform/cpu.h"

#include <array>
#include <vector>

CpuFastState cpuFast;

namespace {

struct PortRange {
    uint16_t first;
    uint16_t count;
    CpuPortDevice device;
};

struct CpuState {
    std::array<CpuVector, 256> vectors{};
    std::vector<PortRange> ports;
    int (*acknowledge)() = nullptr;
};

CpuState cpu;

// Every I/O address to the device that answers it, so IN and OUT find their
// device in one step. Later registrations win, so a test can lay its own model
// over a device.
void cpuMapPorts() {
    cpuFast.owner.fill(0);
    for (std::size_t i = 0; i < cpu.ports.size() && i < cpuFast.devices.size(); ++i) {
        const PortRange& r = cpu.ports[i];
        cpuFast.devices[i] = r.device;
        for (uint32_t p = r.first; p < uint32_t{r.first} + r.count && p < CPU_PORT_SPACE; ++p)
            cpuFast.owner[p] = static_cast<uint8_t>(i + 1);
    }
}

void cpuRunHardware(CpuHardwareHandler handler) {
    bool was = cpuFast.interruptsEnabled;
    cpuFast.interruptsEnabled = false;
    handler();
    cpuFast.interruptsEnabled = was;
}

}  // namespace

void cpuInit() {
    cpu = CpuState{};
    cpuFast = CpuFastState{};
}

void cpuEnableInterrupts() {
    cpuFast.interruptsEnabled = true;
    cpuSafePoint();
}

CpuVector cpuGetVector(uint8_t n) { return cpu.vectors[n]; }
void cpuSetVector(uint8_t n, CpuVector vector) { cpu.vectors[n] = vector; }

void cpuInterrupt(uint8_t n, CpuRegs& regs) {
    CpuVector v = cpu.vectors[n];
    if (v.service) v.service(regs);
    else if (v.handler) cpuRunHardware(v.handler);
}

void cpuRegisterPorts(uint16_t first, uint16_t count, CpuPortDevice device) {
    // A re-registration of the same range replaces the old one (devices reset).
    bool replaced = false;
    for (auto& r : cpu.ports)
        if (r.first == first && r.count == count) {
            r.device = device;
            replaced = true;
            break;
        }
    if (!replaced) cpu.ports.push_back({first, count, device});
    cpuMapPorts();
}

void cpuSetInterruptController(int (*acknowledge)()) {
    cpu.acknowledge = acknowledge;
    cpuFast.intr = true;
}

void cpuDeliverInterrupts() {
    if (!cpuFast.interruptsEnabled || !cpu.acknowledge) return;
    // A handler that re-enables interrupts may take a higher-priority one
    // (the controller decides); the bound only guards against a device that
    // raises its line forever.
    for (int guard = 0; guard < 4096 && cpuFast.interruptsEnabled; ++guard) {
        int vector = cpu.acknowledge();
        if (vector < 0) return;
        CpuHardwareHandler handler = cpu.vectors[static_cast<uint8_t>(vector)].handler;
        if (!handler) continue;  // no handler: the request is lost, as with an IRET stub
        cpuRunHardware(handler);
    }
}
