// platform/devices/keyboard.h -- the BIOS keyboard buffer of (character, scan code)
// pairs. An extended key has character 0 and its scan code.
#pragma once

#include <cstdint>

void keyboardInit();  // empties the buffer

// Adds a key (console backends and tests). A full buffer drops the key.
void keyboardPush(uint8_t ch, uint8_t scan);

// True when a key is waiting. Pumps the machine first; an empty answer counts
// as an idle poll (machineNoteEmptyPoll).
bool keyboardHasKey();

// Takes the next key; false (and nothing taken) when the buffer is empty. Never waits.
bool keyboardRead(uint8_t& ch, uint8_t& scan);
