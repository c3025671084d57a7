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

struct CpuState {
    bool interruptsEnabled = true;
    std::array<CpuVector, 256> vectors{};
    std::vector<PortRange> ports;
    int (*acknowledge)() = nullptr;
};

CpuState cpu;

const PortRange* cpuFindPort(uint16_t port) {
    // Later registrations win, so a test can lay its own model over a device.
    for (auto it = cpu.ports.rbegin(); it != cpu.ports.rend(); ++it)
        if (port >= it->first && port - it->first < it->count) return &*it;
    return nullptr;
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
}

uint8_t cpuIn(uint16_t port) {
    const PortRange* r = cpuFindPort(port);
    uint8_t value = (r && r->device.in) ? r->device.in(port) : 0xFF;
    cpuSafePoint();
    return value;
}

void cpuOut(uint16_t port, uint8_t value) {
    const PortRange* r = cpuFindPort(port);
    if (r && r->device.out) r->device.out(port, value);
    cpuSafePoint();
}

void cpuSetInterruptController(int (*acknowledge)()) { cpu.acknowledge = acknowledge; }

void cpuSafePoint() {
    if (!cpu.interruptsEnabled || !cpu.acknowledge) return;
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
