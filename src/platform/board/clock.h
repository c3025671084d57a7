// platform/board/clock.h -- date, time of day and a monotonic millisecond clock, real
// or manual. Under the manual clock time stands still except for delays and
// clockAdvance, so tests never sleep. A leaf: the delay that keeps the machine
// running while time passes is the machine's (machineDelay).
#pragma once

#include <cstdint>

struct ClockDate {
    uint16_t year = 2026;
    uint8_t month = 1, day = 1;
    uint8_t dayOfWeek = 0;  // 0 = Sunday
};
struct ClockTime {
    uint8_t hour = 0, minute = 0, second = 0, hundredths = 0;
};

void clockInit();  // the host's real clock
// Switches to the manual clock, standing at the given date and time.
void clockUseManual(ClockDate date, ClockTime time);
bool clockIsManual();
void clockAdvance(uint32_t ms);  // manual clock only
// Sets the manual clock's date and time of day as a time sync or a sysop would,
// without moving its monotonic milliseconds.
void clockSetManual(ClockDate date, ClockTime time);

ClockDate clockDate();
ClockTime clockTime();
uint64_t clockMs();  // monotonic milliseconds since an arbitrary start
