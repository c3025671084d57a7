// setup/dropfile_door32.cpp -- DOOR32.SYS: the caller's line is a handle the BBS
// hands over (a serial port or a connected socket), not a COM port to open.
#include <cstdint>

#include "console/console.h"
#include "setup/door_state.h"
#include "setup/dropfile_readers.h"
#include "setup/text.h"

namespace {

// A non-negative handle written in decimal; -1 when the line is not one.
int32_t door32HandleValue(std::string_view line) {
    if (!dropIsPlainNumber(line)) return -1;
    int64_t value = 0;
    for (char c : dropTrimSpaces(line)) {
        value = value * 10 + (c - '0');
        if (value > INT32_MAX) return -1;
    }
    return static_cast<int32_t>(value);
}

// The host whose DOOR32.SYS counts the time left in seconds and marks every
// caller comm type 0; line 4 names it.
bool door32SecondsHost(std::string_view bbsName) { return bbsName.substr(0, 4) == "WWIV"; }

// Line 9 in seconds, as whole minutes (a partial minute is not given away).
int16_t door32MinutesOf(std::string_view line) {
    if (!dropIsPlainNumber(line)) return numberValue(line);
    int64_t seconds = 0;
    for (char c : dropTrimSpaces(line)) {
        seconds = seconds * 10 + (c - '0');
        if (seconds > int64_t{INT16_MAX} * 60) return INT16_MAX;
    }
    return static_cast<int16_t>(seconds / 60);
}

}  // namespace

void door32Parse(std::string_view data) {
    DropLines lines = dropLines(data);
    door.door32CommType = numberValue(dropLine(lines, 1));
    door.door32Handle = door32HandleValue(dropLine(lines, 2));
    dropSetSpeed(dropLine(lines, 3));
    door.bbsName = dropLine(lines, 4);
    dropNameSplit(dropLine(lines, 6), door.userFirstName, door.userLastName, true);
    door.accessLevel = numberValue(dropLine(lines, 8));
    door.timeLeft = numberValue(dropLine(lines, 9));
    door.graphicsMode = numberValue(dropLine(lines, 10)) >= 1 ? 3 : 1;
    door.nodeNumber = static_cast<uint8_t>(numberValue(dropLine(lines, 11)));
    // That host writes comm type 0 for its socket callers too, and the time left
    // in seconds.
    door.door32LocalMayBeSocket = door32SecondsHost(door.bbsName.view());
    if (door.door32LocalMayBeSocket) door.timeLeft = door32MinutesOf(dropLine(lines, 9));
    // A caller on the handed-over line is seen as COM1.
    bool remote = door32CommIsCaller(door.door32CommType);
    door.localMode = !remote;
    door.comPort = remote ? 1 : 0;
}

void door32Read() {
    consoleWriteLine("Opening \"DOOR32.SYS\".");
    door32Parse(dropReadFile("DOOR32.SYS", "Cannot load DOOR32.SYS"));
}
