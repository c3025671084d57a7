// setup/logon.cpp -- starting without a drop file: the maintenance, local and
// sysop fast logons; and the system information box. Local screen only.
#include "setup/logon.h"

#include <string>

#include "console/console.h"
#include "platform/board/program.h"
#include "setup/door_state.h"
#include "setup/dropfile_readers.h"
#include "setup/text.h"

namespace {

// Code page 437 single-line box characters.
constexpr char boxTopLeft = '\xDA', boxTopRight = '\xBF', boxBottomLeft = '\xC0',
               boxBottomRight = '\xD9', boxHorizontal = '\xC4', boxVertical = '\xB3';

// The three lines of a box whose title (padded to the inner width) sits between
// two vertical lines.
void logonBox(std::string_view title) {
    std::string line(title.size(), boxHorizontal);
    consoleWriteLine(boxTopLeft + line + boxTopRight);
    // The title has to become a std::string first, because a char cannot be added to a
    // string_view.
    consoleWriteLine(boxVertical + std::string(title) + boxVertical);
    consoleWriteLine(boxBottomLeft + line + boxBottomRight);
}

// Stands in for what a drop file would supply. localLogon and sysopFastLogon call it last;
// maintenanceLogon sets its own time and graphics and leaves accessLevel as it was.
void logonFixedValues() {
    door.graphicsMode = 3;
    door.timeLeft = 120;
    door.accessLevel = 255;
}

std::string logonReadLine() {
    consoleWrite(">");
    return consoleReadLine(255);
}

}  // namespace

void maintenanceLogon() {
    door.localMode = true;
    door.userFirstName = "SYSTEM";
    door.userLastName = "MAINT";
    door.timeLeft = 120;
    door.graphicsMode = 3;
}

void localLogon() {
    // An absent or non-numeric first parameter reads as 0, and one such as 40000 wraps to a
    // negative number; both leave the node number already set. Of a positive number only the low
    // eight bits are kept, so 300 gives node 44.
    int16_t node = numberValue(programParamStr(1));
    if (node > 0) door.nodeNumber = static_cast<uint8_t>(node & 0xFF);
    door.localMode = true;

    consoleWriteLine("");
    logonBox("          Local Logon          ");
    consoleWriteLine("");
    // The joined text is a temporary that lives until the whole statement ends, so its view stays
    // valid during the call.
    consoleWriteLine(("Please enter your name below (or leave blank for " + door.sysopFirstName +
                      " " + door.sysopLastName + "):")
                         .view());
    std::string name = logonReadLine();
    if (name.empty()) {
        door.userFirstName = upperCase(door.sysopFirstName.view());
        door.userLastName = upperCase(door.sysopLastName.view());
    } else {
        // "Ann Lee Ray" becomes ANN and LEERAY, since spaces after the first are dropped.
        dropNameSplit(name, door.userFirstName, door.userLastName, true);
        // A one-word answer leaves the last name empty and brings a second prompt. That answer is
        // taken whole, so "Lee Ray" keeps its space here, and a blank one is accepted.
        if (door.userLastName.empty()) {
            consoleWriteLine("Please enter your last name:");
            door.userLastName = upperCase(logonReadLine());
        }
    }
    logonFixedValues();
}

// Asks nothing: the sysop's names must already be in the door state when this runs.
void sysopFastLogon() {
    door.userFirstName = upperCase(door.sysopFirstName.view());
    door.userLastName = upperCase(door.sysopLastName.view());
    door.localMode = true;
    consoleWriteLine("");
    logonBox("        Sysop Fast Logon       ");
    consoleWriteLine("");
    consoleWriteLine(
        ("Assuming user name of : " + door.userFirstName + " " + door.userLastName).view());
    logonFixedValues();
}

void showSystemInfo() {
    auto line = [](std::string_view label, std::string_view value) {
        consoleWriteLine((label + Str(value)).view());
    };
    std::string node = std::to_string(door.nodeNumber);
    std::string software, dropFile;
    // Keeps the two table lookups in range; for a kind outside them the software and drop file
    // lines show their labels alone.
    if (door.bbsKind < bbsKindCount) {
        software = softwareNames[door.bbsKind].str();
        for (char c : dropFileNames[door.bbsKind].view()) {
            // Each lower-case x in the table's name stands for the node, so on node 12 it is shown
            // as "12".
            if (c == 'x') dropFile += node;
            else dropFile += c;
        }
    }

    consoleWriteLine("");
    logonBox(" Current System Information ");
    consoleWriteLine("");
    // baudRate stops at 65535, so a faster caller's figure comes from callerSpeed: 115200 is shown
    // as 115200, not 65535.
    line("   Baud rate: ",
         std::to_string(door.callerSpeed > 0xFFFF ? door.callerSpeed : door.baudRate));
    line("       Local: ", door.localMode ? "TRUE" : "FALSE");
    line("    Graphics: ", std::to_string(door.graphicsMode));
    line("   Time left: ", std::to_string(door.timeLeft));
    line("    Com Port: ", std::to_string(door.comPort));
    line("        User: ", (door.userFirstName + " " + door.userLastName).view());
    // Shown without a sign: a level held as -1 prints as 65535.
    line("Access level: ", std::to_string(static_cast<uint16_t>(door.accessLevel)));
    line(" Node number: ", node);
    consoleWriteLine("");
    line("Software....: ", software);
    line("Drop file...: ", dropFile);
    line("Drop Path...: ", door.dropPath.view());
    consoleWriteLine("");
    consoleDelay(250);
}
