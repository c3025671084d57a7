// platform/board/cpu.cpp -- the virtual CPU: interrupt flag, vector table, port space.
// Hardware interrupts reach the CPU only at safe points, as they would between
// instructions on a real 8086 with IF set.
#include "platform/board/cpu.h"

#include <array>
#include <vector>

CpuFastState cpuFast;

namespace {

struct PortRange {
    uint16_t first;
    uint16_t count;
    CpuPortDevice device;
};

// Ranges past the last owner index are not mapped.
constexpr std::size_t CPU_MAX_RANGES = 255;

struct CpuState {
    std::vector<PortRange> ports;
    std::array<uint8_t, CPU_PORT_SPACE> owner{};  // range index + 1 per address, 0 for none
    int (*acknowledge)() = nullptr;
};

CpuState cpu;

// Zero-filled until written, so the pages a program never touches cost nothing.
std::array<uint8_t, CPU_CONVENTIONAL_BYTES> cpuConventional;

// Points the addresses range i owns at its device. A device without one of
// the functions gets the unclaimed one.
void cpuMapRange(std::size_t i) {
    const PortRange& r = cpu.ports[i];
    CpuPortDevice entry{r.device.in ? r.device.in : cpuUnclaimedIn,
                        r.device.out ? r.device.out : cpuUnclaimedOut};
    for (uint32_t p = r.first; p < uint32_t{r.first} + r.count && p < CPU_PORT_SPACE; ++p)
        if (cpu.owner[p] == i + 1) cpuFast.ports[p] = entry;
}

}  // namespace

void cpuRunHardware(CpuHardwareHandler handler) {
    bool was = cpuFast.interruptsEnabled;
    cpuFast.interruptsEnabled = false;
    handler();
    cpuFast.interruptsEnabled = was;
}

uint8_t cpuUnclaimedIn(uint16_t) { return 0xFF; }
void cpuUnclaimedOut(uint16_t, uint8_t) {}

void cpuInit() {
    for (const PortRange& r : cpu.ports)
        for (uint32_t p = r.first; p < uint32_t{r.first} + r.count && p < CPU_PORT_SPACE; ++p)
            cpuFast.ports[p] = CpuPortDevice{cpuUnclaimedIn, cpuUnclaimedOut};
    cpu = CpuState{};
    cpuFast.vectors.fill(CpuVector{});
    cpuFast.interruptsEnabled = true;
    cpuFast.intr = false;
}

CpuVector cpuGetVector(uint8_t n) { return cpuFast.vectors[n]; }
void cpuSetVector(uint8_t n, CpuVector vector) { cpuFast.vectors[n] = vector; }

void cpuRegisterPorts(uint16_t first, uint16_t count, CpuPortDevice device) {
    // A re-registration of the same range replaces the old one (devices reset)
    // and keeps its place in the address map.
    for (std::size_t i = 0; i < cpu.ports.size(); ++i)
        if (cpu.ports[i].first == first && cpu.ports[i].count == count) {
            cpu.ports[i].device = device;
            if (i < CPU_MAX_RANGES) cpuMapRange(i);
            return;
        }
    // A new range wins its addresses, so a test can lay its own model over a device.
    cpu.ports.push_back({first, count, device});
    std::size_t i = cpu.ports.size() - 1;
    if (i >= CPU_MAX_RANGES) return;
    for (uint32_t p = first; p < uint32_t{first} + count && p < CPU_PORT_SPACE; ++p)
        cpu.owner[p] = static_cast<uint8_t>(i + 1);
    cpuMapRange(i);
}

void cpuSetInterruptController(int (*acknowledge)()) {
    cpu.acknowledge = acknowledge;
    cpuFast.intr = true;
}

void cpuDeliverInterrupts() {
    if (!cpu.acknowledge) return;
    // A handler that re-enables interrupts may take a higher-priority one
    // (the controller decides); the bound only guards against a device that
    // raises its line forever. While INTR is low the acknowledge would answer
    // nothing, so the usual case (the handler served the only request) ends
    // without another cycle.
    for (int guard = 0; guard < 4096 && cpuFast.interruptsEnabled && cpuFast.intr; ++guard) {
        int vector = cpu.acknowledge();
        if (vector < 0) return;
        CpuHardwareHandler handler = cpuFast.vectors[static_cast<uint8_t>(vector)].handler;
        if (!handler) continue;  // no handler: the request is lost, as with an IRET stub
        // The flag is set here, so it is set again when the handler returns.
        cpuFast.interruptsEnabled = false;
        handler();
        cpuFast.interruptsEnabled = true;
    }
}

uint8_t* cpuMemory(uint16_t segment, uint16_t offset, std::size_t length) {
    std::size_t linear = (std::size_t{segment} << 4) + offset;
    if (linear > CPU_CONVENTIONAL_BYTES || length > CPU_CONVENTIONAL_BYTES - linear) return nullptr;
    return cpuConventional.data() + linear;
}
