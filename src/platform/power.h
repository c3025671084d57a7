// platform/power.h -- the one power-on sequence of the virtual PC, for the
// program, the benchmarks, the end-to-end probe and the test rig alike: the
// board (program, cpu, pic, machine, clock), the devices (keyboard, video,
// speaker), the sysop's display and the lines, always in this order.
#pragma once

#include "platform/board/clock.h"

struct PowerOptions {
    // The clock: the host's, or a manual one standing at date and time.
    bool manualClock = false;
    ClockDate date{};
    ClockTime time{};
    // DOOR_CONSOLE, DOOR_VIDEO and DOOR_SPEAKER; false: headless, a VGA card
    // and the speaker off, whatever the environment says.
    bool consoleFromEnvironment = true;
    // DOOR_COMn and DOOR_FOSSIL (bad wiring exits with code 2, see wiring.h);
    // false: every line closed and no serial model installed (the caller wires
    // its own and installs them).
    bool wiringFromEnvironment = true;
    // The command line the program's parameters come from (none by default).
    int argc = 0;
    const char* const* argv = nullptr;
};

// Resets every part of the virtual PC and brings it up as options say.
void powerOn(const PowerOptions& options);
// Puts the host back: the display, the lines (output flushed, endpoints
// closed) and the speaker (its WAV file written).
void powerOff();
