// Fuzz target: the bytes of the sysop's terminal through the key decoder, in
// chunks with time passing between them (less or more than the ESC wait, as
// the first byte says). Every key is a plain character or 0 with a scan code
// (a typed NUL aside, which reads as 0 with none and is dropped by the door),
// and once the wait has passed nothing stays part-read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/board/clock.h"
#include "platform/devices/keyboard.h"
#include "platform/ui/terminal_keys.h"
#include "rig/rig.h"

namespace {

constexpr uint32_t ESC_WAIT_MS = 60;

bool typedNul = false;

void takeKeys() {
    uint8_t ch, scan;
    while (keyboardRead(ch, scan))
        if (ch == 0 && scan == 0 && !typedNul) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    rigInit();
    terminalKeysInit(ESC_WAIT_MS);
    typedNul = std::memchr(data + 1, 0, size - 1) != nullptr;
    std::size_t chunk = 1 + (data[0] & 15);
    uint32_t pauseMs = (data[0] >> 4) * 8;  // 0 to 120 ms between chunks
    for (std::size_t at = 1; at < size; at += chunk) {
        std::size_t n = size - at < chunk ? size - at : chunk;
        terminalKeysFeed(data + at, n);
        takeKeys();
        clockAdvance(pauseMs);
        terminalKeysTick();
        takeKeys();
    }
    clockAdvance(ESC_WAIT_MS);
    terminalKeysTick();
    takeKeys();
    if (terminalKeysPending()) std::abort();
    return 0;
}
