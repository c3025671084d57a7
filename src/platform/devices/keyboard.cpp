// platform/devices/keyboard.cpp -- the BIOS keyboard buffer. It holds more keys than the
// PC's 15 so that a pasted line or a test's typed text is not cut short.
#include "platform/devices/keyboard.h"

#include <array>

#include "platform/board/machine.h"

namespace {

constexpr int KEYBOARD_CAPACITY = 256;

struct KeyboardState {
    std::array<uint8_t, KEYBOARD_CAPACITY> chars{};
    std::array<uint8_t, KEYBOARD_CAPACITY> scans{};
    int head = 0;  // next to read
    int count = 0;
    bool attached = true;
};

KeyboardState kbd;

}  // namespace

void keyboardInit() { kbd = KeyboardState{}; }

void keyboardSetAttached(bool attached) { kbd.attached = attached; }
bool keyboardAttached() { return kbd.attached; }

void keyboardPush(uint8_t ch, uint8_t scan) {
    if (kbd.count == KEYBOARD_CAPACITY) return;
    int tail = (kbd.head + kbd.count) % KEYBOARD_CAPACITY;
    kbd.chars[tail] = ch;
    kbd.scans[tail] = scan;
    ++kbd.count;
    machineNoteActivity();
}

int keyboardRoom() { return KEYBOARD_CAPACITY - kbd.count; }

bool keyboardHasKey() {
    machinePoll();
    if (kbd.count > 0) return true;
    machineNoteEmptyPoll();
    return false;
}

bool keyboardRead(uint8_t& ch, uint8_t& scan) {
    if (kbd.count == 0) return false;
    ch = kbd.chars[kbd.head];
    scan = kbd.scans[kbd.head];
    kbd.head = (kbd.head + 1) % KEYBOARD_CAPACITY;
    --kbd.count;
    return true;
}
