// Fuzz target: arbitrary bytes through the local ANSI interpreter, in calls of
// at most 255 characters. The first byte picks the window (the door's own, or a
// narrow one); nothing may be written outside it, the cursor stays inside it,
// and music plays in bounded time on the manual clock.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "console/ansi.h"
#include "console/console.h"
#include "door/startup.h"
#include "platform/board/clock.h"
#include "platform/board/cpu.h"
#include "platform/devices/keyboard.h"
#include "platform/board/machine.h"
#include "platform/board/pic.h"
#include "platform/devices/speaker.h"
#include "platform/devices/video.h"
#include "rig/rig.h"

namespace {

constexpr int COLUMNS = 80;
constexpr int ROWS = 25;
constexpr uint8_t SENTINEL_CHAR = 0xB1, SENTINEL_ATTR = 0x5A;
constexpr uint64_t LONGEST_NOTE_MS = 2 * 65535;

bool insideWindow(int column, int row) {
    return column >= consoleWindowLeft() && column <= consoleWindowRight() &&
           row >= consoleWindowTop() && row <= consoleWindowBottom();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    rigInit();
    startupInit();
    if (data[0] & 1) {
        int left = 1 + (data[0] >> 1) % 20;
        int right = left + (data[0] >> 3) % 12;
        consoleWindow(left, 3, right, 3 + (data[0] >> 5));
    } else {
        consoleWindow(1, 1, COLUMNS, ROWS - 1);
    }
    uint8_t* text = videoText();
    for (int i = 0; i < COLUMNS * ROWS; ++i) {
        text[2 * i] = SENTINEL_CHAR;
        text[2 * i + 1] = SENTINEL_ATTR;
    }
    consoleGotoXY(1, 1);

    uint64_t start = clockMs();
    std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    std::size_t chunk = 1 + data[0] % 255;
    for (std::size_t at = 0; at < input.size(); at += chunk)
        ansiWriteLocal(input.substr(at, chunk));

    for (int row = 1; row <= ROWS; ++row)
        for (int column = 1; column <= COLUMNS; ++column) {
            const uint8_t* cell = text + 2 * ((row - 1) * COLUMNS + column - 1);
            if (!insideWindow(column, row) &&
                (cell[0] != SENTINEL_CHAR || cell[1] != SENTINEL_ATTR))
                abort();
        }
    int x = consoleWindowLeft() + consoleWhereX() - 1;
    int y = consoleWindowTop() + consoleWhereY() - 1;
    if (!insideWindow(x, y)) abort();
    if (ansiState.ansiForeIndex > 7) abort();
    if (ansiState.escapeLength > ANSI_ESCAPE_MAX) abort();
    if (clockMs() - start > input.size() * LONGEST_NOTE_MS) abort();
    return 0;
}
