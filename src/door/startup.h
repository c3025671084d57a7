// door/startup.h -- turning a started program into a running door, and the exit
// handler that always puts the port, the screen and the cursor back.
#pragma once

#include "setup/counted_string.h"

// The door's layers at program start, before any game code, in this order:
// the local console, the port layer with its drivers, the door state at its
// start values, the screen save buffer, the "<More>" pause's key wait (getKey),
// and the local ANSI interpreter (whose
// greeting is then on the local screen). The program, the test fixtures, the
// benchmarks and the fuzz targets all start the door here, after powerOn.
void startupInit();
void openDoor(const Str& controlFileName);
void closeDoor();
