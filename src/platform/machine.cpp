// platform/machine.cpp -- pumps, wait descriptors and the idle rule. A door that
// keeps polling for input and finds nothing, with nothing else happening, is
// put to sleep on the host descriptors for a few milliseconds per poll, so a
// door waiting for hours uses almost no CPU, while a busy door never sleeps.
#include "platform/machine.h"

#include <poll.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <vector>

#include "platform/clock.h"
#include "platform/cpu.h"
#include "platform/program.h"

namespace {

constexpr int MACHINE_IDLE_SLEEP_MS = 10;
constexpr std::size_t MACHINE_MAX_PUMPS = 16;

struct MachinePumpEntry {
    MachinePump pump;
    const bool* due;  // nullptr: every poll
    bool operator==(MachinePump p) const { return pump == p; }
};

struct MachineState {
    MachinePumpEntry pumps[MACHINE_MAX_PUMPS] = {};
    std::size_t pumpCount = 0;
    std::vector<int> waitFds;
    uint64_t idleSleeps = 0;
    bool polling = false;  // a pump that waits must not re-enter the pumps
    bool hostSoon = true;    // the next poll does host work
    uint32_t pollsSinceHost = 0;
    bool (*hangUp)() = nullptr;
};

MachineState machine;

}  // namespace

MachineFastState machineFast;

void machineInit() {
    machine = MachineState{};
    machineFast = MachineFastState{};
}

void machineAddPump(MachinePump pump, const bool* due) {
    MachinePumpEntry* end = machine.pumps + machine.pumpCount;
    if (std::find(machine.pumps, end, pump) != end) return;
    if (machine.pumpCount == MACHINE_MAX_PUMPS) std::abort();  // a fixed set of devices: never reached
    machine.pumps[machine.pumpCount++] = MachinePumpEntry{pump, due};
}

void machineRemovePump(MachinePump pump) {
    MachinePumpEntry* end = machine.pumps + machine.pumpCount;
    machine.pumpCount = static_cast<std::size_t>(std::remove(machine.pumps, end, pump) - machine.pumps);
}

void machineAddWaitFd(int fd) {
    if (fd >= 0 && std::find(machine.waitFds.begin(), machine.waitFds.end(), fd) == machine.waitFds.end())
        machine.waitFds.push_back(fd);
}

void machineRemoveWaitFd(int fd) { std::erase(machine.waitFds, fd); }

void machineSetHangUpHandler(bool (*handler)()) { machine.hangUp = handler; }

void machineHostSoon() { machine.hostSoon = true; }

namespace {

// Whether this poll runs any pump: it does host work, a pump runs at every
// poll, or a pump's due flag is set. No call is made on the way, so the usual
// busy poll (nothing due) costs a few tests.
inline bool machinePumpsDue() {
    bool host = machine.hostSoon || ++machine.pollsSinceHost >= MACHINE_HOST_POLLS;
    machineFast.hostDue = host;
    if (host) {
        machine.hostSoon = false;
        machine.pollsSinceHost = 0;
        return true;
    }
    for (std::size_t i = 0; i < machine.pumpCount; ++i)
        if (!machine.pumps[i].due || *machine.pumps[i].due) return true;
    return false;
}

// One pass of the pumps. A pump may remove itself (a line that closed): the
// next one is then in the place of the one just run.
[[gnu::noinline]] void machineRunPumps() {
    bool host = machineFast.hostDue;
    machine.polling = true;
    for (std::size_t i = 0; i < machine.pumpCount; ++i) {
        const MachinePumpEntry& entry = machine.pumps[i];
        if (!host && entry.due && !*entry.due) continue;
        MachinePump pump = entry.pump;
        pump();
        if (i >= machine.pumpCount || machine.pumps[i].pump != pump) --i;
    }
    machine.polling = false;
}

[[gnu::noinline]] void machineTakeSignal() {
    int sig = programPendingSignal();
    if (!sig) return;
    programClearSignal();
    if (!(sig == SIGHUP && machine.hangUp && machine.hangUp())) haltProgram(128 + sig);
}

}  // namespace

void machinePoll() {
    if (!machine.polling && machinePumpsDue()) machineRunPumps();
    if (programSignal) machineTakeSignal();
    cpuSafePoint();
}

void machineWait(uint32_t ms) {
    machine.hostSoon = true;
    if (clockIsManual() || ms == 0) return;
    int timeout = static_cast<int>(std::min<uint32_t>(ms, 1000));
    // A descriptor that stays ready while nobody takes anything from it (a
    // closed terminal, a line at end of input) would turn every sleep into a
    // busy loop: after one such wake-up, sleep the full time until activity.
    if (machineFast.wokeEarly) {
        ::poll(nullptr, 0, timeout);
        return;
    }
    pollfd fds[16];
    nfds_t n = 0;
    for (int fd : machine.waitFds)
        if (n < 16) fds[n++] = pollfd{fd, POLLIN, 0};
    if (::poll(fds, n, timeout) > 0) machineFast.wokeEarly = true;
}

void machineIdleSleep() {
    machineFast.emptyPolls = MACHINE_IDLE_POLLS;  // stay idle until activity
    ++machine.idleSleeps;
    machineWait(MACHINE_IDLE_SLEEP_MS);
}

uint64_t machineIdleSleeps() { return machine.idleSleeps; }
