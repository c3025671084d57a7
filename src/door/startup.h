// door/startup.h -- turning a started program into a running door, and the exit
// handler that always puts the port, the screen and the cursor back.
#pragma once

#include "setup/counted_string.h"

void openDoor(const Str& controlFileName);
void closeDoor();
