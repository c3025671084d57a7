// setup/dropfile_doorsys.cpp -- DOOR.SYS, the drop file many BBS families share.
#include "console/console.h"
#include "setup/door_state.h"
#include "setup/dropfile_readers.h"
#include "setup/text.h"

// Fills door's caller fields from fixed line positions in DOOR.SYS, using bytes that doorSysRead
// fetches. A line missing from a short file reads as empty text, and its number then becomes 0.
void doorSysParse(std::string_view data) {
    DropLines lines = dropLines(data);
    // "COM2:" -> "2:" -> "2"; "COM0:" is a local caller.
    std::string port(dropLine(lines, 1));
    port.erase(0, 3);
    if (port.size() >= 2) port.erase(1, 1);
    door.comPort = static_cast<uint8_t>(numberValue(port));
    // The port alone decides: an empty port line reads as 0 and so means local too.
    door.localMode = door.comPort == 0;
    dropSetSpeed(dropLine(lines, 5));
    dropNameSplit(dropLine(lines, 10), door.userFirstName, door.userLastName, true);
    door.accessLevel = numberValue(dropLine(lines, 15));
    door.timeLeft = numberValue(dropLine(lines, 19));
    door.graphicsMode = dropLine(lines, 20) == "GR" ? 3 : 1;
}

void doorSysRead() {
    consoleWriteLine("Opening \"DOOR.SYS\".");
    doorSysParse(dropReadFile("DOOR.SYS", "Cannot load DOOR.SYS"));
}
