// door/door_fixture.h -- where the door layer's tests start: a door as the
// program has it at one of its steps, on a fresh virtual PC from the rig.
//
//   doorFixtureFresh();         // as main() leaves it, before openDoor
//   doorFixtureStarted();       // as openDoor leaves a local visit
//   doorFixtureAttachCaller();  // and then a caller on COM1, the port open
//
// The started door has the status line off, so a test sees only what it writes
// (a test of the status line turns it on).
#pragma once

#include "comms/port.h"
#include "console/ansi.h"
#include "console/console.h"
#include "door/hotkeys.h"
#include "door/startup.h"
#include "rig/line_rig.h"
#include "rig/rig.h"
#include "setup/door_state.h"

// The rig's reset, then the door's layers as the program starts them
// (door/startup.h): the ANSI interpreter's greeting is on the screen.
inline void doorFixtureFresh() {
    rigInit();
    startupInit();
}

// Local mode with ANSI, command stacking and the built-in hot keys; the screen
// cleared and the window on rows 1-24, above the status row.
inline void doorFixtureStarted() {
    doorFixtureFresh();
    door.localMode = true;
    door.ansiOn = true;
    door.statusLineOn = false;
    door.commandStacking = true;
    installHotKeys();
    consoleWindow(1, 1, 80, 24);
    consoleClearWindow();
}

// A caller on COM1 through the given driver, the port open and remote mode on.
// What the port's opening sent is read away: rigCallerReceived() then holds only
// what the test made the door send.
inline void doorFixtureAttachCaller(PortDriver driver = PortDriver::internalUart) {
    rigAttachCaller(1, driver);
    door.localMode = false;
    door.comPort = 1;
    door.portActive = true;
    rigCallerReceived();
}

// doorFixtureStarted() and doorFixtureAttachCaller(driver) in one.
inline void doorFixtureWithCaller(PortDriver driver = PortDriver::internalUart) {
    doorFixtureStarted();
    doorFixtureAttachCaller(driver);
}
