// platform/machine.cpp -- pumps, wait descriptors and the idle rule. A door that
// keeps polling for input and finds nothing, with nothing else happening, is
// put to sleep on the host descriptors for a few milliseconds per poll, so a
// door waiting for hours uses almost no CPU, while a busy door never sleeps.
#include "platform/machine.h"

#include <poll.h>

#include <algorithm>
#include <csignal>
#include <vector>

#include "platform/clock.h"
#include "platform/cpu.h"
#include "platform/program.h"

namespace {

constexpr uint32_t MACHINE_IDLE_POLLS = 64;  // empty polls in a row before sleeping
constexpr int MACHINE_IDLE_SLEEP_MS = 10;

struct MachineState {
    std::vector<MachinePump> pumps;
    std::vector<int> waitFds;
    uint32_t emptyPolls = 0;
    uint64_t idleSleeps = 0;
    bool polling = false;  // a pump that waits must not re-enter the pumps
    bool wokeEarly = false;  // a wait ended on a ready descriptor, and nothing happened since
    bool hostSoon = true;    // the next poll does host work
    bool hostDue = false;    // this poll does host work
    uint32_t pollsSinceHost = 0;
    bool (*hangUp)() = nullptr;
};

MachineState machine;

}  // namespace

void machineInit() { machine = MachineState{}; }

void machineAddPump(MachinePump pump) {
    if (std::find(machine.pumps.begin(), machine.pumps.end(), pump) == machine.pumps.end())
        machine.pumps.push_back(pump);
}

void machineRemovePump(MachinePump pump) {
    std::erase(machine.pumps, pump);
}

void machineAddWaitFd(int fd) {
    if (fd >= 0 && std::find(machine.waitFds.begin(), machine.waitFds.end(), fd) == machine.waitFds.end())
        machine.waitFds.push_back(fd);
}

void machineRemoveWaitFd(int fd) { std::erase(machine.waitFds, fd); }

void machineSetHangUpHandler(bool (*handler)()) { machine.hangUp = handler; }

bool machineHostDue() { return machine.hostDue; }
void machineHostSoon() { machine.hostSoon = true; }

void machinePoll() {
    if (!machine.polling) {
        machine.hostDue = machine.hostSoon || ++machine.pollsSinceHost >= MACHINE_HOST_POLLS;
        if (machine.hostDue) {
            machine.hostSoon = false;
            machine.pollsSinceHost = 0;
        }
        machine.polling = true;
        // A pump may remove itself (a line that closed): step on only when the
        // pump just run is still in its place.
        for (size_t i = 0; i < machine.pumps.size();) {
            MachinePump pump = machine.pumps[i];
            pump();
            if (i < machine.pumps.size() && machine.pumps[i] == pump) ++i;
        }
        machine.polling = false;
    }
    if (int sig = programPendingSignal()) {
        programClearSignal();
        if (!(sig == SIGHUP && machine.hangUp && machine.hangUp())) haltProgram(128 + sig);
    }
    cpuSafePoint();
}

void machineWait(uint32_t ms) {
    machine.hostSoon = true;
    if (clockIsManual() || ms == 0) return;
    int timeout = static_cast<int>(std::min<uint32_t>(ms, 1000));
    // A descriptor that stays ready while nobody takes anything from it (a
    // closed terminal, a line at end of input) would turn every sleep into a
    // busy loop: after one such wake-up, sleep the full time until activity.
    if (machine.wokeEarly) {
        ::poll(nullptr, 0, timeout);
        return;
    }
    pollfd fds[16];
    nfds_t n = 0;
    for (int fd : machine.waitFds)
        if (n < 16) fds[n++] = pollfd{fd, POLLIN, 0};
    if (::poll(fds, n, timeout) > 0) machine.wokeEarly = true;
}

void machineNoteActivity() {
    machine.emptyPolls = 0;
    machine.wokeEarly = false;
}

void machineNoteEmptyPoll() {
    if (++machine.emptyPolls < MACHINE_IDLE_POLLS) return;
    machine.emptyPolls = MACHINE_IDLE_POLLS;  // stay idle until activity
    ++machine.idleSleeps;
    machineWait(MACHINE_IDLE_SLEEP_MS);
}

uint64_t machineIdleSleeps() { return machine.idleSleeps; }
