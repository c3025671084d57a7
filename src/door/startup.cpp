// door/startup.cpp -- openDoor turns a started program into a running door
// (screen, control file, drop file, port, colours); closeDoor, the exit handler,
// puts the port, the text mode and the cursor back on every way out.
#include "door/startup.h"

#include <string>

#include "comms/port.h"
#include "console/ansi.h"
#include "console/console.h"
#include "door/hotkeys.h"
#include "door/input.h"
#include "door/output.h"
#include "door/status.h"
#include "platform/board/clock.h"
#include "platform/board/program.h"
#include "platform/services/dosfile.h"
#include "platform/wiring.h"
#include "setup/control.h"
#include "setup/door_state.h"
#include "setup/dropfile.h"
#include "setup/logon.h"
#include "setup/text.h"

void startupInit() {
    consoleInit();
    portLayerInit();
    doorStateInit();
    allocateScreenSaveBuffer();
    setMoreKeyWait(getKey);
    ansiInit();
}

constexpr uint32_t FOSSIL_WARNING_PAUSE_MS = 1000;
// Exit status of a local session where no one can type.
constexpr int NO_KEYBOARD_EXIT_CODE = 1;

// The logons, and a drop file that makes the caller local, end the program
// (one line on standard error) when the local console was chosen headless: the
// logon and the game would wait for keys that never come, and the node would
// be held until someone killed the door.
static void refuseLocalWithoutKeyboard() {
    if (consoleHasKeyboard()) return;
    const std::string noKeyboard =
        "this door has no local keyboard (DOOR_CONSOLE=headless, or the caller's line on standard "
        "input and output)";
    if (dropKindIsLogon(door.bbsKind))
        programReport(
            controlKindSource() + " plays locally, and " + noKeyboard +
            ": read the BBS's drop file instead (BBSTYPE DOORSYS and the like), or run the "
            "door at a terminal or with DOOR_CONSOLE=listen:PATH");
    else
        programReport(dosAbsolutePath(dropFileRead()) +
                      " names a local caller (port COM0, speed 0 or LOCAL), and " + noKeyboard +
                      ": the BBS must write the caller's port (COM1) and speed in it for a "
                      "caller on the line; for a local session run the door at a terminal or with "
                      "DOOR_CONSOLE=listen:PATH");
    haltProgram(NO_KEYBOARD_EXIT_CODE);
}

// DOOR32.SYS hands the door the caller's line as an open handle: COM1 is wired
// to it (the platform decides the line's options from its settings). A handle
// of -1 or one that is not open plays on COM1 as DOOR_COM1 wired it (a host
// that runs the door on standard I/O writes -1), and is a set-up error when
// nothing is wired there; an open handle wins over DOOR_COM1. A host that
// writes comm type 0 for its socket callers too has a caller when the handle
// is a socket.
static void wireDoor32Line() {
    if (door.bbsKind != bbsDoor32) return;
    if (door.door32CommType == DOOR32_COMM_LOCAL && door.door32LocalMayBeSocket &&
        wiringFdIsSocket(door.door32Handle)) {
        door.door32CommType = DOOR32_COMM_TELNET;
        door.localMode = false;
    }
    if (!door32CommIsCaller(door.door32CommType)) return;
    if (!wiringInherited(1, door.door32Handle) && !wiringIsWired(1)) {
        std::string handle = std::to_string(door.door32Handle);
        reportSetupError("Comm handle " + handle + " from DOOR32.SYS is not open!",
                         dosAbsolutePath(dropFileRead()) + " line 2: comm handle " + handle +
                             " is not open in the door's process: the BBS must start the door with "
                             "the caller's socket left open on that number (comm type 2), or write "
                             "comm type 0 for a local session; a BBS that runs the door on "
                             "standard I/O needs DOOR_COM1=stdio");
        haltProgram(0);
    }
    door.comPort = 1;
}

// A port with no line has no carrier, so the door would end at once as if the
// caller had hung up: the sysop is told which setting is missing.
static void reportUnwiredPort() {
    if (wiringIsWired(door.comPort)) return;
    std::string com = std::to_string(door.comPort);
    if (door.comPort < 1 || door.comPort > 4)
        programReport("the drop file names COM" + com +
                      ", and only COM1 to COM4 can be wired (DOOR_COM1 to DOOR_COM4)");
    else
        programReport("COM" + com + " is not wired: set DOOR_COM" + com +
                      " (stdio, fd:N, tcp-listen:HOST:PORT, pty or /dev/...) to the caller's line, "
                      "or give a DOOR32.SYS with an open handle; the door ends at once as a lost "
                      "carrier");
}

static void fossilWarning() {
    programReport(
        "no FOSSIL driver answered on COM" + std::to_string(door.comPort) +
        " (DOOR_FOSSIL=off?): put INTERNAL in triv.ctl to use the door's own UART driver");
    consoleWriteLine("");
    consoleWriteLine("Fossil was not initialized properly! You should change to INTERNAL");
    consoleWriteLine("communications routines.");
    consoleDelay(FOSSIL_WARNING_PAUSE_MS);
}

static void clearScreenWithWindow(int bottomRow) {
    consoleWindow(1, 1, 80, door.screenRows);
    consoleClearWindow();
    consoleWindow(1, 1, 80, bottomRow);
}

void openDoor(const Str& controlFileName) {
    door.savedTextMode = consoleTextMode();

    door.localAnsi = false;
    door.screenRows = 25;
    clearScreenWithWindow(24);

    door.nodeNumber = 1;
    door.pushedBackKey = 0;
    door.stackedInput.clear();
    door.portActive = false;
    door.carrierLost = false;

    door.savedExitProc = programExitProc();
    programSetExitProc(closeDoor);
    door.statusRedraw = true;
    installHotKeys();

    readControlFile(controlFileName);

    door.screenRows = 25;
    if (door.use43Lines) {
        consoleSetTextMode(CONSOLE_MODE_CO80 + CONSOLE_MODE_FONT8X8);
        door.screenRows = static_cast<uint8_t>(consoleRows());
    }
    clearScreenWithWindow(door.screenRows - 1);

    setLocalTextColour(7);
    setLocalBackColour(0);
    door.normalForeColour = 7;
    door.normalBackColour = 0;

    std::string first = programParamStr(1);
    if (first == "?" || first == "/?") {
        // No caller is known yet and no port is open: the help's lines stay local.
        // Without a local keyboard the box would wait for a key for ever: the
        // keys go to standard error instead.
        door.localMode = true;
        if (!consoleHasKeyboard())
            programReport(
                "the sysop's keys (this door has no local keyboard, so the help box is not "
                "shown): " +
                hotKeyHelpText());
        else showHotKeyHelp();
        haltProgram(0);
    }

    ClockTime now = clockTime();
    door.startHour = now.hour;
    door.startMinute = now.minute;
    door.startSecond = now.second;
    door.startMs = clockMs();

    if (dropKindIsLogon(door.bbsKind)) refuseLocalWithoutKeyboard();
    readDropFile();
    wireDoor32Line();
    // A drop file may also say the caller is local (port 0).
    if (door.localMode) refuseLocalWithoutKeyboard();
    showSystemInfo();

    if (!door.localMode) {
        if (door.useFossil) portSelectFossil();
        else portSelectInternal();
        reportUnwiredPort();
        portOpen(door.comPort);
        if (door.callerSpeed > 0xFFFF) portSetSpeed(door.callerSpeed);
        else portSetBaud(door.baudRate);
        door.portActive = true;
        // A port with no line answers no FOSSIL call either: its setting is what is missing.
        if (door.useFossil && !portLayer.portOpenOk && wiringIsWired(door.comPort)) fossilWarning();
        // A line wired with auto learns from an ANSI caller's terminal whether it reads UTF-8.
        if (door.ansiOn) wiringProbeCodePage(door.comPort);
    }

    door.currentForeColour = static_cast<uint8_t>(door.normalForeColour);
    door.currentBackColour = static_cast<uint8_t>(door.normalBackColour);
    setTextColour(door.normalForeColour);
    setBackColour(door.normalBackColour);

    door.morePrompt = true;
    door.lineCount = 1;
    door.timeLimitOn = true;
    door.timeAdjust = 0;
    door.userFirstName = upperCase(door.userFirstName.view());
    door.userLastName = upperCase(door.userLastName.view());
    door.commandStacking = true;
    if (door.nodeNumber == 0) door.nodeNumber = 1;
}

void closeDoor() {
    if (!door.localMode && door.portActive) {
        door.portActive = false;
        portFlushOutput();
        consoleWriteLine("De-initializing fossil.");
        portClose();
    }
    consoleSetTextMode(door.savedTextMode);
    showCursor();
    programSetExitProc(door.savedExitProc);
}
