// The manual clock, delays that keep the machine running, the keyboard buffer
// and the idle rule.
#include <gtest/gtest.h>

#include "platform/board/clock.h"
#include "platform/devices/keyboard.h"
#include "platform/board/machine.h"
#include "rig/rig.h"

namespace {
// Exercises the clock, machine polls and keyboard on the rig's manual clock, so time moves only
// when a test moves it and exact values can be expected. Each test begins with rigInit to drop
// what the one before left behind. This counter is not part of the rig, so tests that count pump
// runs zero it themselves.
int pumpRuns = 0;
void countingPump() { ++pumpRuns; }
}  // namespace

TEST(Clock, ManualClockMovesOnlyByDelaysAcrossMidnightAndMonths) {
    rigInit();
    // 59.60 seconds plus the 500 ms delay is 60.10, so the time becomes 00:00:00.10 on the next
    // day and weekday 3 becomes 4.
    rigSetClock(ClockDate{2024, 2, 28, 3}, ClockTime{23, 59, 59, 60});
    uint64_t start = clockMs();
    EXPECT_EQ(clockMs(), start);
    pumpRuns = 0;
    machineAddPump(countingPump);
    machineDelay(500);  // at once, with one machine poll
    EXPECT_EQ(clockMs(), start + 500);
    EXPECT_EQ(pumpRuns, 1);
    ClockTime t = clockTime();
    ClockDate d = clockDate();
    EXPECT_EQ(d.year, 2024);
    EXPECT_EQ(d.month, 2);
    EXPECT_EQ(d.day, 29);  // leap year
    EXPECT_EQ(d.dayOfWeek, 4);
    EXPECT_EQ(t.hour, 0);
    EXPECT_EQ(t.minute, 0);
    EXPECT_EQ(t.second, 0);
    EXPECT_EQ(t.hundredths, 10);
    // One whole day in milliseconds, which goes from 29 February to 1 March.
    clockAdvance(86400u * 1000);
    EXPECT_EQ(clockDate().month, 3);
    EXPECT_EQ(clockDate().day, 1);
    EXPECT_EQ(clockDate().dayOfWeek, 5);
}

TEST(Clock, SettingTheTimeOfDayLeavesTheMonotonicClockAlone) {
    rigInit();
    rigSetClock(ClockDate{2026, 3, 29, 0}, ClockTime{3, 0, 0, 0});
    clockAdvance(1234);
    uint64_t before = clockMs();
    // From 59.95 seconds, the 70 ms below reach 60.02, so the clock shows 0.02 seconds past
    // midnight and weekday 6 wraps to 0.
    clockSetManual(ClockDate{2026, 3, 28, 6}, ClockTime{23, 59, 59, 95});  // back past midnight
    EXPECT_EQ(clockMs(), before);
    clockAdvance(70);  // runs on from the moment set
    ClockTime t = clockTime();
    ClockDate d = clockDate();
    EXPECT_EQ(d.day, 29);
    EXPECT_EQ(d.dayOfWeek, 0);
    EXPECT_EQ(t.hour, 0);
    EXPECT_EQ(t.second, 0);
    EXPECT_EQ(t.hundredths, 2);
    EXPECT_EQ(clockMs(), before + 70);
}

TEST(Keyboard, BufferOrderExtendedKeysAndOverflow) {
    rigInit();
    uint8_t ch = 1, scan = 1;
    EXPECT_FALSE(keyboardHasKey());
    EXPECT_FALSE(keyboardRead(ch, scan));
    rigTypeKeys("ab");
    rigPressExtended(0x48);
    EXPECT_TRUE(keyboardHasKey());
    ASSERT_TRUE(keyboardRead(ch, scan));
    EXPECT_EQ(ch, 'a');
    ASSERT_TRUE(keyboardRead(ch, scan));
    EXPECT_EQ(ch, 'b');
    ASSERT_TRUE(keyboardRead(ch, scan));
    EXPECT_EQ(ch, 0);
    EXPECT_EQ(scan, 0x48);
    EXPECT_FALSE(keyboardHasKey());

    // A full buffer drops further keys but keeps those it holds.
    for (int i = 0; i < 1000; ++i) keyboardPush('x', 0);
    // This key must be lost: if it came out, the loop below would meet something other than 'x'.
    // Together with the count, that puts the capacity anywhere from 16 to 1000 keys.
    keyboardPush('y', 0);
    int n = 0;
    while (keyboardRead(ch, scan)) {
        EXPECT_EQ(ch, 'x');
        ++n;
    }
    EXPECT_GT(n, 15);
}

TEST(Machine, IdleSleepsOnlyAfterEmptyPollsWithoutActivity) {
    rigInit();
    for (int i = 0; i < 63; ++i) keyboardHasKey();
    EXPECT_EQ(machineIdleSleeps(), 0u);
    machineNoteActivity();  // resets the count
    // Without the reset this would make 126 empty polls in a row. The ten that follow bring the
    // new run to 73, by which time a sleep must have happened.
    for (int i = 0; i < 63; ++i) keyboardHasKey();
    EXPECT_EQ(machineIdleSleeps(), 0u);
    for (int i = 0; i < 10; ++i) keyboardHasKey();
    EXPECT_GT(machineIdleSleeps(), 0u);
    // A key waiting is no empty poll.
    uint64_t sleeps = machineIdleSleeps();
    rigTypeKeys("k");
    // keyboardHasKey does not take the key out, so all 200 calls find it waiting.
    for (int i = 0; i < 200; ++i) keyboardHasKey();
    EXPECT_EQ(machineIdleSleeps(), sleeps);
}

TEST(Machine, PumpsAddedOnceAndRemovable) {
    rigInit();
    pumpRuns = 0;
    machineAddPump(countingPump);
    machineAddPump(countingPump);
    machinePoll();
    EXPECT_EQ(pumpRuns, 1);
    // One removal is enough after two adds, because the second add registered nothing.
    machineRemovePump(countingPump);
    machinePoll();
    EXPECT_EQ(pumpRuns, 1);
}
