// Fuzz target: control-file contents, any bytes. Reading ends normally or through
// the program's halt ("Invalid parameter", exit code 0), with every setting
// within its field.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "console/console.h"
#include "platform/board/clock.h"
#include "platform/board/cpu.h"
#include "platform/devices/keyboard.h"
#include "platform/board/machine.h"
#include "platform/board/pic.h"
#include "platform/board/program.h"
#include "platform/devices/speaker.h"
#include "platform/devices/video.h"
#include "rig/rig.h"
#include "setup/control.h"
#include "setup/door_state.h"

namespace {

std::string_view input;

int applyInput() {
    controlApplyText(input);
    return -1;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    rigInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    doorStateInit();
    speakerInit();  // the bells of a set-up error would pile up in the log
    input = std::string_view(reinterpret_cast<const char*>(data), size);
    int code = programRun(applyInput);
    if (code != -1 && code != 0) std::abort();
    if (door.bbsKind >= bbsKindCount || door.bbsName.size() > 70 ||
        door.sysopFirstName.size() > 30 || door.sysopLastName.size() > 30)
        std::abort();
    return 0;
}
