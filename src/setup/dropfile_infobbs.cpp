// setup/dropfile_infobbs.cpp -- info.bbs, the Phoenix family's drop file.
#include "console/console.h"
#include "setup/door_state.h"
#include "setup/dropfile_readers.h"
#include "setup/text.h"

void infoBbsParse(std::string_view data) {
    DropLines lines = dropLines(data);
    dropFirstWordAndRest(dropLine(lines, 1));
    dropSetSpeed(dropLine(lines, 2));
    door.comPort = static_cast<uint8_t>(numberValue(dropLine(lines, 3)));
    door.accessLevel = numberValue(dropLine(lines, 4));
    // "true" counts in either case; other text or a missing line means remote.
    door.localMode = upperCase(dropLine(lines, 5)) == "TRUE";
    door.timeLeft = numberValue(dropLine(lines, 7));
    door.graphicsMode = dropLine(lines, 8) == "TRUE" ? 3 : 1;
}

void infoBbsRead() {
    consoleWriteLine("Opening file \"info.bbs\"");
    infoBbsParse(dropReadFile("info.bbs", "Error in opening \"info.bbs\""));
}
