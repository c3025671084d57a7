// Fuzz target: a text file of any bytes shown with paging to a caller whose keys
// (Ctrl-S, Ctrl-K, Ctrl-C, prompt answers, anything) also come from the input.
// Byte 0 picks the display level (plain to music) and the driver, byte 1 how
// many of the following bytes the caller types; the rest is the file, stored in
// every variant. The display ends normally or by carrier loss (exit code 0),
// and nothing is drawn outside the door's window: the status row stays as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "fuzz_scratch.h"
#include "comms/port.h"
#include "console/ansi.h"
#include "console/console.h"
#include "door/startup.h"
#include "door/textfile.h"
#include "platform/lines/line.h"
#include "platform/board/machine.h"
#include "platform/board/program.h"
#include "platform/devices/video.h"
#include "rig/line_rig.h"
#include "rig/rig.h"
#include "setup/door_state.h"

namespace fs = std::filesystem;

namespace {

constexpr uint8_t SENTINEL_CHAR = 0xB1, SENTINEL_ATTR = 0x5A;
constexpr int STATUS_ROW = 25;

fs::path fileDir;

// The caller hangs up once everything typed has reached the door.
void hangUpWhenDrained() {
    if (!portCharWaiting() && !lineInputReady(rigCallerPort())) rigDropCarrier();
}

int showFile() {
    showTextFile("SHOW");
    return RIG_RETURNED;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fileDir = fuzzEnterScratchDir("textfile");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    uint8_t flags = data[0];
    std::size_t keys = data[1] < size - 2 ? data[1] : size - 2;
    std::string_view caller(reinterpret_cast<const char*>(data + 2), keys);
    std::string_view file(reinterpret_cast<const char*>(data + 2 + keys), size - 2 - keys);
    for (const char* name : {"SHOW", "SHOW.ASC", "SHOW.ANS", "SHOW.MUS"})
        std::ofstream(fileDir / name, std::ios::binary | std::ios::trunc) << file;

    rigInit();
    startupInit();
    door.graphicsMode = static_cast<uint8_t>(1 + (flags & 3));
    door.ansiOn = door.graphicsMode >= 3;
    door.statusLineOn = false;
    door.morePrompt = !(flags & 4);
    door.lineCount = 1;
    consoleWindow(1, 1, 80, STATUS_ROW - 1);
    consoleClearWindow();
    rigAttachCaller(1, flags & 8 ? PortDriver::internalUart : PortDriver::fossil);
    door.localMode = false;
    door.comPort = 1;
    door.portActive = true;
    rigCallerReceived();
    rigCallerSends(caller);
    machineAddPump(hangUpWhenDrained);

    uint8_t* status = videoText() + 2 * (STATUS_ROW - 1) * VIDEO_COLUMNS;
    for (int x = 0; x < VIDEO_COLUMNS; ++x) {
        status[2 * x] = SENTINEL_CHAR;
        status[2 * x + 1] = SENTINEL_ATTR;
    }
    int code = programRun(showFile);
    if (code != RIG_RETURNED && code != 0) std::abort();
    for (int x = 0; x < VIDEO_COLUMNS; ++x)
        if (status[2 * x] != SENTINEL_CHAR || status[2 * x + 1] != SENTINEL_ATTR) std::abort();
    int row = consoleWindowTop() + consoleWhereY() - 1;
    if (row < 1 || row >= STATUS_ROW) std::abort();
    return 0;
}
