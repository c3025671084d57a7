// The caller's byte stream through getKey and getLine: whatever arrives, keys
// are never 0, 1 or 14, a line is one filtered command, the echo stays inside
// the door's window (the status row is left as it was), and the door ends
// cleanly (exit code 0) when the carrier drops after the last byte. The first
// byte picks key or line reads, telnet on the line and the driver; the value
// 0xFF with at most four bytes of typing makes a flood: those bytes repeated
// to 100 KB, then Enter. (Longer floods would crowd the corpus and run slowly.)
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "comms/port.h"
#include "console/console.h"
#include "door/input.h"
#include "door/output.h"
#include "comms/uart.h"
#include "door/startup.h"
#include "platform/board/clock.h"
#include "platform/board/cpu.h"
#include "platform/devices/keyboard.h"
#include "platform/lines/line.h"
#include "platform/lines/line_memory.h"
#include "platform/board/machine.h"
#include "platform/board/pic.h"
#include "platform/board/program.h"
#include "platform/wiring.h"
#include "platform/devices/speaker.h"
#include "platform/devices/video.h"
#include "rig/rig.h"
#include "setup/door_state.h"

namespace {

bool useLines = false;
constexpr uint8_t SENTINEL_CHAR = 0xB1, SENTINEL_ATTR = 0x5A;
constexpr int STATUS_ROW = 25;
constexpr std::size_t FLOOD_BYTES = 100 * 1024;
constexpr uint8_t FLOOD_FLAGS = 0xFF;
constexpr std::size_t FLOOD_PATTERN_MAX = 4;

// A fresh virtual PC on the manual clock with a caller on COM1.
void resetMachineWithCaller(bool telnet, bool fossil) {
    rigInit();
    lineInit();
    lineMemoryAttach(1, telnet);
    wiringInstall(true);
    startupInit();
    if (fossil) portSelectFossil();
    else portSelectInternal();
    portOpen(1);
    portSetBaud(38400);
}

// The caller hangs up once everything typed has reached the door.
void hangUpWhenDrained() {
    if (!portCharWaiting() && !lineInputReady(1)) lineMemorySetCarrier(1, false);
}

int readUntilCarrierDrops() {
    for (;;) {
        if (useLines) {
            Str text;
            getLine(text);
            // A line is one command: no ';', and nothing but tab and printable bytes.
            for (std::size_t i = 0; i < text.size(); ++i) {
                uint8_t c = text.byte(i);
                if (c == ';' || (c != 9 && (c < 32 || c > 126))) std::abort();
            }
        } else {
            uint8_t key = getKey();
            if (key == 0 || key == 1 || key == 14) std::abort();
        }
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    resetMachineWithCaller(data[0] & 2, data[0] & 4);
    door.ansiOn = true;
    door.statusLineOn = false;
    door.commandStacking = true;
    consoleWindow(1, 1, 80, 24);
    door.localMode = false;
    door.comPort = 1;
    door.portActive = true;
    uint8_t* status = videoText() + 2 * (STATUS_ROW - 1) * VIDEO_COLUMNS;
    for (int x = 0; x < VIDEO_COLUMNS; ++x) {
        status[2 * x] = SENTINEL_CHAR;
        status[2 * x + 1] = SENTINEL_ATTR;
    }
    // The rest of the input is the caller's typing.
    useLines = data[0] & 1;
    std::string typed(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] == FLOOD_FLAGS && !typed.empty() && typed.size() <= FLOOD_PATTERN_MAX) {
        while (typed.size() < FLOOD_BYTES) typed += typed.substr(0, FLOOD_BYTES - typed.size());
        typed += '\r';
    }
    lineMemoryInject(1, typed);
    machineAddPump(hangUpWhenDrained);
    if (programRun(readUntilCarrierDrops) != 0 || !door.carrierLost) std::abort();
    for (int x = 0; x < VIDEO_COLUMNS; ++x)
        if (status[2 * x] != SENTINEL_CHAR || status[2 * x + 1] != SENTINEL_ATTR) std::abort();
    lineMemoryTake(1);
    return 0;
}
