// door/hotkeys.h -- the sysop's ALT-letter hot keys (chat, DOS shell, help, system
// information) and the local screen save around them.
#pragma once

#include <cstdint>
#include <string>

extern uint8_t* screenSaveBuffer;  // 4000 bytes, allocated once at program start
void allocateScreenSaveBuffer();

// Binds the built-in actions to their letters in the door's hot-key table,
// which the key wait runs (dispatchHotKey).
void installHotKeys();
void sysopChat();
void dosShell();
void showHotKeyHelp();
// The help box's keys as one line of text ("UP-ARR time limit + 2, ..."), for a
// door that has no local keyboard to wait on.
std::string hotKeyHelpText();
void saveScreen();
void restoreScreen();
