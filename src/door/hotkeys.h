// door/hotkeys.h -- the sysop's ALT-letter hot keys (chat, DOS shell, help, system
// information) and the local screen save around them.
#pragma once

#include <cstdint>

extern uint8_t* screenSaveBuffer;  // 4000 bytes, allocated once at program start
void allocateScreenSaveBuffer();

void installHotKeys();
// Runs the action bound to an ALT-letter scan code (50 or less) and sets the
// scan code to 0; leaves any other scan code unchanged.
void dispatchHotKey(uint8_t& scanCode);
void sysopChat();
void dosShell();
void showHotKeyHelp();
void saveScreen();
void restoreScreen();
