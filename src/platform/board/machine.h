// platform/board/machine.h -- keeps the virtual hardware running: the pumps that move
// bytes between host endpoints and device models, the idle rule that lets a
// waiting door sleep, and the host descriptors it sleeps on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/board/cpu.h"
#include "platform/board/program.h"

using MachinePump = void (*)();

// Forgets every pump and wait descriptor and resets the idle count.
void machineInit();

// A device model or backend that must run at every poll (lines, console
// backend). With a due flag, it runs only at polls where *due is set and at
// every poll that does host work: a pump that would find nothing to do while
// its flag is clear is not called at all.
void machineAddPump(MachinePump pump, const bool* due = nullptr);
// A pump with host work only (a console backend): run at the polls that do host work.
void machineAddHostPump(MachinePump pump);
void machineRemovePump(MachinePump pump);

// Host descriptors whose readiness ends an idle sleep (line sockets, keyboard).
void machineAddWaitFd(int fd);
void machineRemoveWaitFd(int fd);

// A SIGHUP is first offered to this handler (the serial side, whose stdio and
// pty lines hang up on it); when it returns true the program goes on, and the
// door sees the carrier drop. Without one, or when it returns false, SIGHUP
// halts like SIGTERM and SIGINT.
void machineSetHangUpHandler(bool (*handler)());

// Whether pumps do host work (endpoint reads and writes) in this poll: the first
// poll after a wait or delay, then every MACHINE_HOST_POLLS polls, so a door that
// polls after every character does not make system calls for each one. Device
// models move their bytes at every poll regardless.
constexpr uint32_t MACHINE_HOST_POLLS = 4096;
constexpr uint32_t MACHINE_IDLE_POLLS = 64;  // empty polls in a row before sleeping

constexpr std::size_t MACHINE_MAX_PUMPS = 16;

struct MachinePumpEntry {
    MachinePump pump;
    const bool* due;  // nullptr: every poll
    bool operator==(MachinePump p) const { return pump == p; }
};

// The state the inline calls below read, kept apart from the rest of the
// machine's record because they run at every poll.
struct MachineFastState {
    MachinePumpEntry pumps[MACHINE_MAX_PUMPS] = {};
    std::size_t pumpCount = 0;
    bool polling = false;  // a pump that waits must not re-enter the pumps
    bool hostSoon = true;  // the next poll does host work
    uint32_t pollsSinceHost = 0;
    bool hostDue = false;     // this poll does host work
    uint32_t emptyPolls = 0;  // input polls in a row that found nothing
    bool wokeEarly = false;   // a wait ended on a ready descriptor, and nothing happened since
};
extern MachineFastState machineFast;

inline bool machineHostDue() { return machineFast.hostDue; }
// The next poll does host work (a wait or delay point).
void machineHostSoon();

// Something happened (a byte moved, the screen changed): the idle count restarts.
inline void machineNoteActivity() {
    machineFast.emptyPolls = 0;
    machineFast.wokeEarly = false;
}

// An input poll found nothing. After enough empty polls in a row with no
// activity in between, blocks on the wait descriptors for a few milliseconds,
// so a door waiting for a key uses almost no CPU.
void machineIdleSleep();
inline void machineNoteEmptyPoll() {
    if (++machineFast.emptyPolls >= MACHINE_IDLE_POLLS) machineIdleSleep();
}

// Blocks up to ms milliseconds until a wait descriptor is readable (real clock;
// returns at once under the manual clock). Runs no pumps. After a wake-up on a
// ready descriptor with no activity since, sleeps the full time (no busy loop
// on a descriptor that stays ready).
void machineWait(uint32_t ms);

// Waits ms milliseconds while the virtual hardware keeps running (pumps run,
// interrupts delivered), sleeping on the wait descriptors in between. The
// manual clock advances at once instead, with one poll.
void machineDelay(uint32_t ms);

// Number of idle sleeps taken so far (tests and benchmarks).
uint64_t machineIdleSleeps();

// One pass of the pumps that are due, and a pending termination signal acted
// on; machinePoll calls them.
void machineRunPumps();
void machineTakeSignal();

// Whether this poll runs any pump: it does host work, a pump runs at every
// poll, or a pump's due flag is set. No call is made on the way, so the usual
// busy poll (nothing due) costs a few tests.
inline bool machinePumpsDue() {
    bool host = machineFast.hostSoon || ++machineFast.pollsSinceHost >= MACHINE_HOST_POLLS;
    machineFast.hostDue = host;
    if (host) {
        machineFast.hostSoon = false;
        machineFast.pollsSinceHost = 0;
        return true;
    }
    for (std::size_t i = 0; i < machineFast.pumpCount; ++i)
        if (!machineFast.pumps[i].due || *machineFast.pumps[i].due) return true;
    return false;
}

// Runs every pump once, acts on a pending termination signal, then delivers
// pending interrupts (a safe point). Called by idle and wait points.
inline void machinePoll() {
    if (!machineFast.polling && machinePumpsDue()) machineRunPumps();
    if (programSignal) machineTakeSignal();
    cpuSafePoint();
}
