// setup/dropfile_chain.cpp -- chain.txt, the WWIV family's drop file; it also
// names the BBS and its sysop.
#include <string>

#include "console/console.h"
#include "setup/door_state.h"
#include "setup/dropfile_readers.h"
#include "setup/text.h"

namespace {

// Line 16, seconds left: "1800.00" (classic, with two decimals, maybe after
// spaces) or "2700" (whole seconds, as current packages write it).
int16_t chainMinutesLeft(std::string_view line) {
    while (!line.empty() && line[0] == ' ') line.remove_prefix(1);
    std::string seconds(line);
    if (seconds.find('.') != std::string::npos) {
        // The three characters that end one before the last go: "1800.00" -> "1800".
        std::size_t end = seconds.size() >= 1 ? seconds.size() - 1 : 0;
        std::size_t start = end >= 3 ? end - 3 : 0;
        seconds.erase(start, end - start);
    }
    uint16_t value = static_cast<uint16_t>(numberValue(seconds));
    return static_cast<int16_t>((value + 30u) / 60u);
}

}  // namespace

void chainParse(std::string_view data) {
    DropLines lines = dropLines(data);
    dropNameSplit(dropLine(lines, 2), door.userFirstName, door.userLastName, false);
    door.accessLevel = numberValue(dropLine(lines, 11));
    door.graphicsMode = dropLine(lines, 14) == "0" ? 1 : 3;
    door.localMode = dropLine(lines, 15) == "0";
    door.timeLeft = chainMinutesLeft(dropLine(lines, 16));
    dropSetSpeed(dropLine(lines, 20));
    door.comPort = static_cast<uint8_t>(numberValue(dropLine(lines, 21)));
    door.bbsName = dropLine(lines, 22);
    dropNameSplit(dropLine(lines, 23), door.sysopFirstName, door.sysopLastName, false);
}

void chainRead() {
    consoleWriteLine("Opening file \"Chain.txt\"");
    chainParse(dropReadFile("chain.txt", "Error in opening \"Chain.txt\""));
}
