// setup/dropfile_sfdoors.cpp -- SFDOORS.DAT, the Spitfire family's drop file.
#include "console/console.h"
#include "setup/door_state.h"
#include "setup/dropfile_readers.h"
#include "setup/text.h"

// Fills the caller fields of the shared door state from fixed line numbers of SFDOORS.DAT, whose
// bytes sfdoorsRead fetches; a line past the end reads as empty text, so a number there becomes 0.
void sfdoorsParse(std::string_view data) {
    DropLines lines = dropLines(data);
    dropNameSplit(dropLine(lines, 2), door.userFirstName, door.userLastName, true);
    dropSetSpeed(dropLine(lines, 5));
    door.comPort = static_cast<uint8_t>(numberValue(dropLine(lines, 6)));
    door.localMode = door.comPort == 0;  // decides alone, whatever the speed says
    door.timeLeft = numberValue(dropLine(lines, 7));
    door.graphicsMode = upperCase(dropLine(lines, 10)) == "TRUE" ? 3 : 1;
    door.accessLevel = numberValue(dropLine(lines, 11));
}

void sfdoorsRead() {
    consoleWriteLine("Opening \"SFDOORS.DAT\".");
    sfdoorsParse(dropReadFile("SFDOORS.DAT", "Cannot load SFDOORS.DAT"));
}
