// door/status.cpp -- the caller's time limit and the status line on the last row
// of the local screen, with the cursor shapes and the adapter detection they use.
#include "door/status.h"

#include <string>

#include "console/console.h"
#include "door/output.h"
#include "platform/board/clock.h"
#include "platform/board/cpu.h"
#include "platform/board/program.h"
#include "platform/devices/video_memory.h"
#include "setup/door_state.h"

// BIOS video services (INT 10h, function in AH) and the equipment word (INT 11h).
constexpr uint8_t BIOS_VIDEO = 0x10;
constexpr uint8_t BIOS_EQUIPMENT = 0x11;
constexpr uint8_t VIDEO_SET_CURSOR_SHAPE = 0x01;
constexpr uint8_t VIDEO_FONT_INFO = 0x11;  // AL = 30h: font information
constexpr uint8_t VIDEO_FONT_INFO_GET = 0x30;
constexpr uint8_t VIDEO_ALTERNATE_SELECT = 0x12;  // BL = 10h: EGA information
constexpr uint8_t VIDEO_EGA_INFO = 0x10;
constexpr uint8_t CURSOR_HIDDEN_START = 0x20;   // start line bit 5: no cursor
constexpr uint16_t EQUIPMENT_MODE_MASK = 0x30;  // bits 4-5: initial video mode
constexpr uint16_t EQUIPMENT_MODE_MONO = 0x30;  // 80x25 monochrome

constexpr int STATUS_TIME_COLUMN = 70;
constexpr int STATUS_CENTRE_COLUMN = 40;

void elapsedTime(int hour, int minute, int second, int startHour, int startMinute, int startSecond,
                 int& hours, int& minutes, int& seconds) {
    if (hour < startHour) hour += 24;  // the run crossed midnight
    int32_t now = 3600 * int32_t(hour) + 60 * int32_t(minute) + second;
    int32_t start = 3600 * int32_t(startHour) + 60 * int32_t(startMinute) + startSecond;
    int32_t d = now - start;
    hours = d >= 3600 ? d / 3600 : 0;
    d -= 3600 * (d / 3600);
    minutes = d >= 60 ? d / 60 : 0;
    d -= 60 * (d / 60);
    seconds = d;
}

// Elapsed time since the door's start, on the monotonic clock: the time of day
// can jump (set back an hour for daylight saving, corrected by a time sync),
// and a jump back would read as most of a day gone and end the visit.
static void elapsedSinceStart(int& hours, int& minutes, int& seconds) {
    uint64_t now = clockMs();
    auto d = static_cast<int32_t>((now > door.startMs ? now - door.startMs : 0) / 1000);
    hours = d / 3600;
    minutes = d / 60 % 60;
    seconds = d % 60;
}

int16_t minutesLeft() {
    int hours, minutes, seconds;
    elapsedSinceStart(hours, minutes, seconds);
    return static_cast<int16_t>(door.timeLeft + door.timeAdjust - (60 * hours + minutes));
}

// The local console only: the caller never receives the status line. The
// screen's last cell is never written, since writing it scrolls the whole screen.
// A name from a drop file may hold bell, backspace, line feed or carriage
// return; acted on here they would beep or move the cursor off the status row
// (a line feed scrolls the whole screen), so they are shown as '.'.
static void statusWriteAt(int column, std::string_view text) {
    consoleGotoXY(column, door.screenRows);
    std::string shown(text.substr(
        0, text.size() < std::size_t(80 - column) ? text.size() : std::size_t(80 - column)));
    for (char& c : shown)
        if (c == 7 || c == 8 || c == 10 || c == 13) c = '.';
    consoleWrite(shown);
}

void updateStatusLine() {
    int column = consoleWhereX();
    int row = consoleWhereY();
    hideCursor();
    consoleWindow(1, 1, 80, door.screenRows);
    uint16_t foreColour = door.localForeColour;
    uint16_t backColour = door.localBackColour;
    setLocalTextColour(door.statusForeColour);
    setLocalBackColour(door.statusBackColour);

    if (door.statusRedraw) {
        consoleGotoXY(1, door.screenRows);
        consoleClearEol();
        statusWriteAt(1, (door.userFirstName + " " + door.userLastName).view());
        Str centre = door.doorName + " - Node " + std::to_string(door.nodeNumber);
        statusWriteAt(STATUS_CENTRE_COLUMN - int(centre.size()) / 2, centre.view());
        door.statusRedraw = false;
    }

    int hours, minutes, seconds;
    elapsedSinceStart(hours, minutes, seconds);
    auto shownMinutes =
        static_cast<uint16_t>(door.timeLeft - 1 + door.timeAdjust - (60 * hours + minutes));
    auto shownSeconds = static_cast<uint16_t>(60 - seconds);
    statusWriteAt(STATUS_TIME_COLUMN,
                  std::to_string(shownMinutes) + ":" + std::to_string(shownSeconds) + "   ");

    // The door's window, colours and cursor come back before anything else is
    // written, so the time-out message lands in the window and not on the status row.
    setLocalTextColour(foreColour);
    setLocalBackColour(backColour);
    consoleWindow(1, 1, 80, door.screenRows - 1);
    consoleGotoXY(column, row);
    showCursor();

    if (minutesLeft() < 1 && door.timeLimitOn) {
        door.morePrompt = false;  // no "<More>" wait on the way out
        putLine("(*** Time limit exceeded ***)");
        putLine("");
        haltProgram(0);
    }
}

VideoAdapter detectVideoAdapter() {
    CpuRegs regs;
    regs.ax = cpuWord(VIDEO_ALTERNATE_SELECT, 0);
    regs.bx = VIDEO_EGA_INFO;
    cpuInterrupt(BIOS_VIDEO, regs);
    if (regs.bx != VIDEO_EGA_INFO) {
        regs = CpuRegs{};
        regs.ax = cpuWord(VIDEO_ALTERNATE_SELECT, 0);
        regs.bx = VIDEO_EGA_INFO;
        cpuInterrupt(BIOS_VIDEO, regs);
        return cpuHigh(regs.bx) == 0 ? VideoAdapter::egaVgaColour : VideoAdapter::egaVgaMono;
    }
    regs = CpuRegs{};
    cpuInterrupt(BIOS_EQUIPMENT, regs);
    return (regs.ax & EQUIPMENT_MODE_MASK) == EQUIPMENT_MODE_MONO ? VideoAdapter::monoText
                                                                  : VideoAdapter::colourText;
}

uint16_t videoSegment() {
    switch (detectVideoAdapter()) {
    case VideoAdapter::monoText:
    case VideoAdapter::egaVgaMono: return VIDEO_MONO_SEGMENT;
    default: return VIDEO_COLOUR_SEGMENT;
    }
}

static void setCursorShape(uint8_t startLine, uint8_t endLine) {
    CpuRegs regs;
    regs.ax = cpuWord(VIDEO_SET_CURSOR_SHAPE, 0);
    regs.cx = cpuWord(startLine, endLine);
    cpuInterrupt(BIOS_VIDEO, regs);
}

void hideCursor() { setCursorShape(CURSOR_HIDDEN_START, 0); }

// Scan lines per character: fixed on the old adapters, the BIOS's font on EGA/VGA.
static int characterHeight() {
    switch (detectVideoAdapter()) {
    case VideoAdapter::monoText: return 14;
    case VideoAdapter::colourText: return 8;
    default: {
        CpuRegs regs;
        regs.ax = cpuWord(VIDEO_FONT_INFO, VIDEO_FONT_INFO_GET);
        regs.bx = 0;
        cpuInterrupt(BIOS_VIDEO, regs);
        return regs.cx;
    }
    }
}

void showCursor() {
    int height = characterHeight();
    if (height < 2) height = 2;  // a BIOS without font information: keep a valid shape
    setCursorShape(static_cast<uint8_t>(height - 2), static_cast<uint8_t>(height - 1));
}
