// rig/rig.cpp -- the test rig's reset and its keyboard and screen helpers.
#include "rig/rig.h"

#include <cstdlib>

#include "console/console.h"
#include "platform/board/cpu.h"
#include "platform/services/environment.h"
#include "platform/devices/keyboard.h"
#include "platform/board/machine.h"
#include "platform/board/pic.h"
#include "platform/board/program.h"
#include "platform/power.h"
#include "platform/devices/speaker.h"
#include "platform/devices/video.h"

namespace {

// rigBodyRunner takes no arguments, so rigRun hands it the callable through this pointer, borrowed
// and not owned.
const std::function<void()>* rigBody = nullptr;

int rigBodyRunner() {
    (*rigBody)();
    return RIG_RETURNED;
}

}  // namespace

void rigInit() {
    PowerOptions power;
    power.manualClock = true;
    power.date = RIG_DATE;
    power.time = RIG_TIME;
    power.consoleFromEnvironment = false;
    power.wiringFromEnvironment = false;
    // The options must be complete before this call, and consoleInit needs the machine it sets up.
    powerOn(power);
    consoleInit();
    envSetChildHooks(nullptr, nullptr);
}

void rigSetClock(ClockDate date, ClockTime time) { clockUseManual(date, time); }

void rigTypeKeys(const std::string& text) {
    for (unsigned char c : text) keyboardPush(c, 0);
}

void rigPressExtended(uint8_t scan) { keyboardPush(0, scan); }

std::string rigScreenRow(int row) {
    std::string out(VIDEO_COLUMNS, ' ');
    // A row outside the text memory reads as blanks.
    if (row < 1 || row > VIDEO_MAX_ROWS) return out;
    // A cell is two bytes, character first, so with 80 columns row 2 starts at byte 160.
    const uint8_t* cells = videoText() + 2 * (row - 1) * VIDEO_COLUMNS;
    for (int x = 0; x < VIDEO_COLUMNS; ++x) out[x] = static_cast<char>(cells[2 * x]);
    return out;
}

uint8_t rigScreenAttr(int column, int row) {
    if (column < 1 || column > VIDEO_COLUMNS || row < 1 || row > VIDEO_MAX_ROWS) return 0;
    // The attribute is the odd byte: column 3, row 2 gives 2 * (80 + 2) + 1 = 165.
    return videoText()[2 * ((row - 1) * VIDEO_COLUMNS + column - 1) + 1];
}

std::string rigScreenText() {
    std::string out;
    for (int row = 1; row <= videoRows(); ++row) {
        std::string line = rigScreenRow(row);
        // On a blank row the search returns npos, and adding 1 wraps it to 0, so the whole row is
        // erased.
        line.erase(line.find_last_not_of(' ') + 1);
        if (row > 1) out += '\n';
        out += line;
    }
    return out;
}

int rigRun(const std::function<void()>& fn) {
    // Kept so that a rigRun nested inside fn gives the outer body back.
    const std::function<void()>* outer = rigBody;
    rigBody = &fn;
    int code = programRun(rigBodyRunner);
    rigBody = outer;
    return code;
}
