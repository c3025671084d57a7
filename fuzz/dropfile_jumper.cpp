// Fuzz target: the jumper drop-file reader on any bytes. It must end normally
// (or, for a record too short, through the program's halt with a read error)
// with every text field within its width.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "console/console.h"
#include "platform/clock.h"
#include "platform/cpu.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/pic.h"
#include "platform/program.h"
#include "platform/speaker.h"
#include "platform/video.h"
#include "setup/door_state.h"
#include "setup/dropfile_readers.h"

namespace {

std::string_view input;

int parseInput() {
    jumperParse(input);
    return -1;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    cpuInit();
    picInit();
    machineInit();
    clockUseManual(ClockDate{}, ClockTime{});
    keyboardInit();
    videoInitCard(VideoCard::vga);
    setenv("DOOR_SPEAKER", "off", 1);
    speakerInit();
    consoleInit();
    programInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    doorStateInit();
    speakerInit();  // the bells of a set-up error would pile up in the log
    input = std::string_view(reinterpret_cast<const char*>(data), size);
    int code = programRun(parseInput);
    if (code != -1 && code != 100) std::abort();
    if (door.userFirstName.size() > 30 || door.userLastName.size() > 30 ||
        door.bbsName.size() > 70 || door.sysopFirstName.size() > 30 ||
        door.sysopLastName.size() > 30)
        std::abort();
    return 0;
}
