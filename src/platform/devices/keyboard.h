// platform/devices/keyboard.h -- the BIOS keyboard buffer of (character, scan code)
// pairs. An extended key has character 0 and its scan code.
#pragma once

#include <cstdint>

void keyboardInit();  // empties the buffer; a keyboard is attached

// Whether anyone can ever type here: the display backend detaches the keyboard
// when it was chosen headless (a listen console can still be attached later).
void keyboardSetAttached(bool attached);
bool keyboardAttached();

// Adds a key (console backends and tests). A full buffer drops the key, so a
// backend that must lose nothing asks keyboardRoom first.
void keyboardPush(uint8_t ch, uint8_t scan);

// How many more keys the buffer takes now.
int keyboardRoom();

// True when a key is waiting. Pumps the machine first; an empty answer counts
// as an idle poll (machineNoteEmptyPoll).
bool keyboardHasKey();

// Takes the next key; false (and nothing taken) when the buffer is empty. Never waits.
bool keyboardRead(uint8_t& ch, uint8_t& scan);
