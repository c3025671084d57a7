// setup/dropfile_dorinfo.cpp -- DORINFOn.DEF, named after the node in decimal
// (DORINFO1.DEF, DORINFO12.DEF), written by the QBBS and RBBS families.
#include <string>

#include "setup/door_state.h"
#include "setup/dropfile_readers.h"
#include "setup/text.h"

namespace {

// One leading space dropped, trailing spaces dropped (graphics, level, time).
std::string_view dorinfoTrimmed(std::string_view line) {
    if (!line.empty() && line[0] == ' ') line.remove_prefix(1);
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    return line;
}

// Line 5: "9600 BAUD,N,8,1", " 2400 BAUD", "LOCAL", "0 BAUD". The speed is
// what stands before "BAUD", less the space between. Linux packages may write
// the bare speed ("57600"): that is the speed of a remote caller.
void dorinfoSpeed(std::string_view line) {
    Str upper = upperCase(line);
    std::size_t found = upper.view().find("BAUD");
    if (found == std::string_view::npos && dropIsPlainNumber(line)) {
        dropSetSpeed(dropTrimSpaces(line));
        if (door.baudRate == 0) door.localMode = true;
        return;
    }
    std::size_t position = found == std::string_view::npos ? 0 : found + 1;  // from 1
    std::string_view piece;
    if (position > 2) piece = upper.view().substr(0, position - 2);
    if (!piece.empty() && piece[0] == ' ') piece.remove_prefix(1);
    dropSetSpeed(piece);
    if (piece == "LOCA" || piece == "LOCAL") door.localMode = true;
    if (door.baudRate == 0) door.localMode = true;
}

}  // namespace

void dorinfoParse(std::string_view data) {
    DropLines lines = dropLines(data);
    door.localMode = false;

    std::string_view port = dropLine(lines, 4);  // COM2: the fourth character alone
    door.comPort = port.size() >= 4 ? static_cast<uint8_t>(numberValue(port.substr(3, 1))) : 0;
    if (door.comPort == 0) door.localMode = true;

    dorinfoSpeed(dropLine(lines, 5));
    door.userFirstName = dropLine(lines, 7);
    door.userLastName = dropLine(lines, 8);

    int graphics = numberValue(dorinfoTrimmed(dropLine(lines, 10))) + 1;
    if (door.colourIsOne) ++graphics;
    door.graphicsMode = static_cast<uint8_t>(graphics);
    door.accessLevel = numberValue(dorinfoTrimmed(dropLine(lines, 11)));
    door.timeLeft = numberValue(dorinfoTrimmed(dropLine(lines, 12)));
}

void dorinfoRead() {
    std::string node = std::to_string(door.nodeNumber);
    std::string name = "DORINFO" + node + ".DEF";
    dorinfoParse(dropReadFile(name, Str("Can't open " + name)));
}
