// fuzz/dropfile_fuzz.h -- the harness every drop-file reader's fuzz target shares:
// a virtual PC with the manual clock, then the reader on each input. It must end
// normally (or, for a record too short, through the program's halt with a read
// error) with every text field within its width.
#pragma once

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
#include "setup/door_state.h"
#include "setup/dropfile_readers.h"

namespace dropFileFuzz {

inline std::string_view input;
inline void (*parser)(std::string_view) = nullptr;

inline int parseInput() {
    parser(input);
    return -1;
}

inline void init() { rigInit(); }

inline void run(void (*parse)(std::string_view), const uint8_t* data, size_t size) {
    doorStateInit();
    speakerInit();  // the bells of a set-up error would pile up in the log
    parser = parse;
    input = std::string_view(reinterpret_cast<const char*>(data), size);
    int code = programRun(parseInput);
    if (code != -1 && code != 100) std::abort();
    if (door.userFirstName.size() > 30 || door.userLastName.size() > 30 ||
        door.bbsName.size() > 70 || door.sysopFirstName.size() > 30 ||
        door.sysopLastName.size() > 30)
        std::abort();
}

}  // namespace dropFileFuzz

// One fuzz target per reader: DROPFILE_FUZZ_TARGET(chainParse)
#define DROPFILE_FUZZ_TARGET(parse)                                                \
    extern "C" int LLVMFuzzerInitialize(int*, char***) {                           \
        dropFileFuzz::init();                                                      \
        return 0;                                                                  \
    }                                                                              \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {      \
        dropFileFuzz::run([](std::string_view text) { parse(text); }, data, size); \
        return 0;                                                                  \
    }
