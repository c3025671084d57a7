// setup/dropfile_callinfo.cpp -- callinfo.bbs, the Wildcat family's drop file.
#include "console/console.h"
#include "setup/door_state.h"
#include "setup/dropfile_readers.h"
#include "setup/text.h"

// Picks the caller's name, access, time, graphics, port and speed out of fixed line numbers and
// stores them in the door record; callinfoRead fetches the file and hands its text here.
void callinfoParse(std::string_view data) {
    DropLines lines = dropLines(data);
    dropFirstWordAndRest(dropLine(lines, 1));
    door.accessLevel = numberValue(dropLine(lines, 4));
    door.timeLeft = numberValue(dropLine(lines, 5));
    door.graphicsMode = upperCase(dropLine(lines, 6)) == "COLOR" ? 3 : 1;
    door.localMode = upperCase(dropLine(lines, 28)) != "REMOTE";
    // "COM1": the fourth character; current packages may write the bare number.
    std::string_view port = dropLine(lines, 29);
    // "COM2" yields "2" and " 12 " yields "12"; text under four characters that is no number
    // yields an empty view.
    if (dropIsPlainNumber(port)) port = dropTrimSpaces(port);
    else port = port.size() >= 4 ? port.substr(3, 1) : std::string_view();
    door.comPort = static_cast<uint8_t>(numberValue(port));
    dropSetSpeed(dropLine(lines, 31));
}

void callinfoRead() {
    consoleWriteLine("Opening file \"Callinfo.bbs\".");
    callinfoParse(dropReadFile("callinfo.bbs", "Error in opening \"Callinfo.bbs\""));
}
