// Fuzz target: the door's start-up on a drop file of any bytes. The first byte
// picks the BBS family (every family whose drop file names a serial caller) and
// the control file's options (internal driver, 43/50 lines, status line off);
// the rest is the drop file. openDoor runs, the status line is drawn (changing
// its own row only), a line goes to the caller, and the caller hangs up in the
// key wait (a local door gets a key from the sysop instead). Every end gives
// exit code 0 (or 100 for a binary record cut short), nothing the open door
// draws lands below the screen's last row, and the exit handler leaves vector,
// mask, text mode and cursor as it found them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "fuzz_scratch.h"
#include "console/console.h"
#include "door/hotkeys.h"
#include "door/input.h"
#include "door/output.h"
#include "door/startup.h"
#include "door/status.h"
#include "platform/board/cpu.h"
#include "platform/devices/keyboard.h"
#include "platform/board/pic.h"
#include "platform/board/program.h"
#include "platform/devices/video.h"
#include "rig/line_rig.h"
#include "rig/rig.h"
#include "setup/door_state.h"

namespace fs = std::filesystem;

namespace {

// BBSTYPE value and drop-file name of each family read from a file.
struct Family {
    const char* bbsType;
    const char* dropFile;
};
constexpr Family families[] = {
    {"QUICK", "DORINFO1.DEF"}, {"PCB12", "PCBOARD.SYS"},    {"PCB14", "PCBOARD.SYS"},
    {"WWIV", "CHAIN.TXT"},     {"PHOENIX", "INFO.BBS"},     {"WILDCAT", "CALLINFO.BBS"},
    {"DOORSYS", "DOOR.SYS"},   {"SPITFIRE", "SFDOORS.DAT"}, {"2AM", "JUMPER.DAT"},
};
constexpr std::size_t familyCount = sizeof families / sizeof families[0];

constexpr uint8_t IRQ3_VECTOR = 0x0B, IRQ4_VECTOR = 0x0C;
constexpr uint8_t SENTINEL = 0xB1;

fs::path startDir;

void writeFile(const std::string& name, std::string_view data) {
    std::ofstream(startDir / name, std::ios::binary | std::ios::trunc) << data;
}

bool belowScreenWritten = false;

// Runs before the exit handler, which sets the text mode and so clears the memory.
void checkThenCloseDoor() {
    uint8_t* text = videoText();
    if (consoleRows() == 25)
        for (int i = 25 * VIDEO_COLUMNS; i < VIDEO_MAX_ROWS * VIDEO_COLUMNS; ++i)
            if (text[2 * i] != SENTINEL) belowScreenWritten = true;
    closeDoor();
}

int runDoor() {
    openDoor("triv.ctl");
    programSetExitProc(checkThenCloseDoor);
    // The status line changes its own row only (unless time is up, which ends the door).
    if (door.statusLineOn) {
        std::string above(reinterpret_cast<const char*>(videoText()),
                          2 * VIDEO_COLUMNS * (consoleRows() - 1));
        updateStatusLine();
        if (above.compare(0, std::string::npos, reinterpret_cast<const char*>(videoText()),
                          above.size()) != 0)
            std::abort();
    }
    putLine("Welcome to the door.");
    if (door.localMode) {
        // No caller: the sysop presses a key and the door ends normally.
        keyboardPush('x', 0);
        getKey();
        haltProgram(0);
    }
    rigDropCarrier();
    getKey();
    return 1;  // getKey came back without a carrier
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    startDir = fuzzEnterScratchDir("start");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    uint8_t flags = data[0];
    const Family& family = families[(flags & 15) % familyCount];
    rigInit();
    startupInit();
    for (const fs::directory_entry& e : fs::directory_iterator(startDir)) fs::remove(e.path());
    std::string control = std::string("BBSTYPE ") + family.bbsType + "\r\n";
    if (flags & 16) control += "INTERNAL\r\n";
    if (flags & 32) control += "43LINE\r\n";
    if (flags & 64) control += "STATUS OFF\r\n";
    writeFile("triv.ctl", control);
    writeFile(family.dropFile, std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    rigWireCaller(1);

    CpuVector irq3 = cpuGetVector(IRQ3_VECTOR), irq4 = cpuGetVector(IRQ4_VECTOR);
    uint8_t mask = picMask();
    uint8_t* text = videoText();
    for (int i = 25 * VIDEO_COLUMNS; i < VIDEO_MAX_ROWS * VIDEO_COLUMNS; ++i)
        text[2 * i] = SENTINEL;

    belowScreenWritten = false;
    int code = programRun(runDoor);
    if (code != 0 && code != 100) std::abort();
    if (!(cpuGetVector(IRQ3_VECTOR) == irq3) || !(cpuGetVector(IRQ4_VECTOR) == irq4) ||
        picMask() != mask)
        std::abort();
    if (consoleTextMode() != CONSOLE_MODE_CO80 || consoleRows() != 25 || !videoCursorVisible())
        std::abort();
    if (belowScreenWritten) std::abort();
    return 0;
}
