// door/input.h -- keys from the caller and the local keyboard merged into one
// stream. Carrier loss, the status line and time limit, and the sysop's hot
// keys and time keys are all handled inside the key wait. The hot keys' actions
// are reached through the door's hot-key table, set at start-up, so the key wait
// sits below them; the output's "<More>" pause waits through getKey the same way.
#pragma once

#include <cstdint>

#include "setup/counted_string.h"

bool readCallerChar(uint8_t& ch);  // never waits
// Runs the action bound in the door's hot-key table to an ALT-letter scan code
// (50 or less) and sets the scan code to 0; leaves any other scan code unchanged.
void dispatchHotKey(uint8_t& scanCode);
uint8_t waitRawKey();  // never 0; ends the program on carrier loss
// Never 0, 1 or 14; caller cursor keys as 5/24/4/19. A lone ESC from the local
// keyboard is the sysop's and is dropped: it never reaches the caller's input
// (it comes naturally after ALT-I, whose box waits for no key).
uint8_t getKey();
// getKey with the sysop's ESC kept as a key: the chat ends on it.
uint8_t getChatKey();
bool keyWaiting();      // a pushed-back key does not count
uint8_t getLineChar();  // DEL as backspace (8), other control characters as "."
void takeStackedCommand(Str& text);
void getLine(Str& text);  // echo, backspace, ";" stacking
