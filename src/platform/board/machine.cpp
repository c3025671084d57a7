// platform/board/machine.cpp -- pumps, wait descriptors and the idle rule. A door that
// keeps polling for input and finds nothing, with nothing else happening, is
// put to sleep on the host descriptors for a few milliseconds per poll, so a
// door waiting for hours uses almost no CPU, while a busy door never sleeps.
#include "platform/board/machine.h"

#include <poll.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <vector>

#include "platform/board/clock.h"
#include "platform/board/cpu.h"
#include "platform/board/program.h"

namespace {

constexpr uint32_t MACHINE_IDLE_SLEEP_MS = 10;      // the first sleep after activity
constexpr uint32_t MACHINE_IDLE_SLEEP_MAX_MS = 40;  // what the sleeps grow to while nothing happens
constexpr uint32_t MACHINE_DELAY_SLICE_MS = 10;     // longest sleep inside a delay between polls

struct MachineState {
    std::vector<int> waitFds;
    uint64_t idleSleeps = 0;
    uint32_t idleSleepMs = MACHINE_IDLE_SLEEP_MS;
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
    MachinePumpEntry* end = machineFast.pumps + machineFast.pumpCount;
    if (std::find(machineFast.pumps, end, pump) != end) return;
    if (machineFast.pumpCount == MACHINE_MAX_PUMPS)
        std::abort();  // a fixed set of devices: never reached
    machineFast.pumps[machineFast.pumpCount++] = MachinePumpEntry{pump, due};
}

void machineAddHostPump(MachinePump pump) {
    static const bool never = false;  // due only with the host work
    machineAddPump(pump, &never);
}

void machineRemovePump(MachinePump pump) {
    MachinePumpEntry* end = machineFast.pumps + machineFast.pumpCount;
    machineFast.pumpCount =
        static_cast<std::size_t>(std::remove(machineFast.pumps, end, pump) - machineFast.pumps);
}

void machineAddWaitFd(int fd) {
    if (fd >= 0 &&
        std::find(machine.waitFds.begin(), machine.waitFds.end(), fd) == machine.waitFds.end())
        machine.waitFds.push_back(fd);
}

void machineRemoveWaitFd(int fd) { std::erase(machine.waitFds, fd); }

void machineSetHangUpHandler(bool (*handler)()) { machine.hangUp = handler; }

void machineHostSoon() { machineFast.hostSoon = true; }

// One pass of the pumps. A pump may remove itself (a line that closed): the
// next one is then in the place of the one just run.
void machineRunPumps() {
    bool host = machineFast.hostDue;
    machineFast.polling = true;
    for (std::size_t i = 0; i < machineFast.pumpCount; ++i) {
        const MachinePumpEntry& entry = machineFast.pumps[i];
        if (!host && entry.due && !*entry.due) continue;
        MachinePump pump = entry.pump;
        pump();
        if (i >= machineFast.pumpCount || machineFast.pumps[i].pump != pump) --i;
    }
    machineFast.polling = false;
}

void machineTakeSignal() {
    int sig = programPendingSignal();
    if (!sig) return;
    programClearSignal();
    if (!(sig == SIGHUP && machine.hangUp && machine.hangUp())) haltProgram(128 + sig);
}

void machineWait(uint32_t ms) {
    machineFast.hostSoon = true;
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

void machineDelay(uint32_t ms) {
    machineHostSoon();
    if (clockIsManual()) {
        clockAdvance(ms);
        machinePoll();
        return;
    }
    uint64_t end = clockMs() + ms;
    for (;;) {
        machinePoll();
        uint64_t now = clockMs();
        if (now >= end) return;
        uint64_t left = end - now;
        machineWait(
            static_cast<uint32_t>(left < MACHINE_DELAY_SLICE_MS ? left : MACHINE_DELAY_SLICE_MS));
    }
}

// The first sleep after activity is short, and the sleeps double while nothing
// happens: a door waiting for hours wakes 25 times a second. Input on a wait
// descriptor and signals still end a sleep at once. Before the first, the
// lines go to the host: what the door wrote last (a prompt) is not held back
// while it sleeps.
void machineIdleSleep() {
    bool first = machineFast.emptyPolls == MACHINE_IDLE_POLLS;
    if (first && !machineFast.polling) {
        machineFast.hostSoon = true;
        machinePoll();
    }
    machine.idleSleepMs = first ? MACHINE_IDLE_SLEEP_MS
                                : std::min(2 * machine.idleSleepMs, MACHINE_IDLE_SLEEP_MAX_MS);
    machineFast.emptyPolls = MACHINE_IDLE_POLLS;  // stay idle until activity
    ++machine.idleSleeps;
    machineWait(machine.idleSleepMs);
}

uint64_t machineIdleSleeps() { return machine.idleSleeps; }
