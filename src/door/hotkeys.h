// door/hotkeys.h -- the sysop's ALT-letter hot keys (chat, DOS shell, help, system
// information) and the local screen save around them.
#pragma once

#include <cstdint>
#include <string>

extern uint8_t* screenSaveBuffer;  // 4000 bytes, allocated once at program start
void allocateScreenSaveBuffer();

void installHotKeys();
// Runs the action bound to an ALT-letter scan code (50 or less) and sets the
// scan code to 0; leaves any other scan code unchanged.
void dispatchHotKey(uint8_t& scanCode);
void sysopChat();
void dosShell();
void showHotKeyHelp();
// The help box's keys as one line of text ("UP-ARR time limit + 2, ..."), for a
// door that has no local keyboard to wait on.
std::string hotKeyHelpText();
void saveScreen();
void restoreScreen();
