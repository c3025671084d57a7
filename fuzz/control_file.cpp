// Fuzz target: control-file contents, any bytes. Reading ends normally or through
// the program's halt ("Invalid parameter", exit code 0), with every setting
// within its field.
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
