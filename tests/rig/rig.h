// rig/rig.h -- the test rig: a fresh virtual PC for each test, with the manual
// clock, a VGA adapter, the speaker off, an empty keyboard buffer, the console
// on the whole screen and no exit handler. Local keys are typed into the
// keyboard buffer; the screen is read back from the text memory.
//
//   rigInit();                         // in each test (or a fixture's SetUp)
//   rigTypeKeys("JOHN\r");             // plain characters, as the sysop types them
//   rigPressExtended(0x48);            // cursor up: 0, then the scan code
//   EXPECT_EQ(rigScreenRow(1).substr(0, 4), "JOHN");
//   EXPECT_EQ(rigRun([] { haltProgram(0); }), 0);
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/board/clock.h"

// Start date and time of the manual clock after rigInit: Saturday 2026-03-14 12:00:00.
constexpr ClockDate RIG_DATE{2026, 3, 14, 6};
constexpr ClockTime RIG_TIME{12, 0, 0, 0};

// Powers the virtual PC on afresh (platform/power.h): program (no exit
// handler, no arguments), cpu, pic, machine, clock (manual, at
// RIG_DATE/RIG_TIME), keyboard, video (vga), speaker (off), display
// (headless), every line closed; then the console and the child-program hooks.
void rigInit();
// Puts the manual clock at another date and time (it then runs from there).
void rigSetClock(ClockDate date, ClockTime time);

// Local keys: each character of text as a plain key (scan code 0); an
// extended key as character 0 with its scan code.
void rigTypeKeys(const std::string& text);
void rigPressExtended(uint8_t scan);

// The screen as the text memory holds it. Rows and columns count from 1.
std::string rigScreenRow(int row);  // 80 characters
uint8_t rigScreenAttr(int column, int row);
std::string rigScreenText();  // every row of the mode, trailing spaces
                              // trimmed, joined by '\n'

// Runs fn as the program would run: a halt ends it and the exit chain runs.
// Returns the halt's exit code, or RIG_RETURNED when fn returned normally.
constexpr int RIG_RETURNED = -1;
int rigRun(const std::function<void()>& fn);
