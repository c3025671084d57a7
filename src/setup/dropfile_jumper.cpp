// setup/dropfile_jumper.cpp -- JUMPER.DAT, the 2am-bbs drop file.
#include "console/console.h"
#include "setup/door_state.h"
#include "setup/dropfile_readers.h"
#include "setup/text.h"

// Takes the caller from fixed lines of JUMPER.DAT, which jumperRead loads. localMode starts false
// and is only ever raised, so a zero port or a zero speed is enough to make the caller local.
void jumperParse(std::string_view data) {
    door.localMode = false;
    door.accessLevel = 0;
    DropLines lines = dropLines(data);
    door.userFirstName = dropLine(lines, 5);
    door.userLastName = dropLine(lines, 6);
    door.timeLeft = numberValue(dropLine(lines, 8));
    door.comPort = static_cast<uint8_t>(numberValue(dropLine(lines, 9)));
    if (door.comPort == 0) door.localMode = true;
    dropSetSpeed(dropLine(lines, 10));
    // Must follow dropSetSpeed, which sets the baudRate tested here.
    if (door.baudRate == 0) door.localMode = true;
    // Line 16 TRUE is colour; line 15 TRUE alone is extended characters.
    std::string_view extended = dropLine(lines, 15), colour = dropLine(lines, 16);
    // Plain unless a test below matches; colour comes last and wins.
    door.graphicsMode = 1;
    if (extended == "TRUE" && colour == "FALSE") door.graphicsMode = 2;
    if (colour == "TRUE") door.graphicsMode = 3;
}

void jumperRead() {
    consoleWriteLine("Opening JUMPER.DAT");
    jumperParse(dropReadFile("JUMPER.DAT", "Cannot open JUMPER.DAT"));
}
