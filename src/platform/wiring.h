// platform/wiring.h -- the serial side of the virtual PC: reads the
// wiring of COM1..COM4 (DOOR_COM1..DOOR_COM4) and DOOR_FOSSIL, opens the lines,
// and installs the four UART models and the FOSSIL service (or the BIOS serial service).
#pragma once

#include <cstdint>

#include <string>

// The filters of a line: telnet processing, and UTF-8 on the wire for CP437.
struct WiringLineOptions {
    bool telnet = false;
    bool utf8 = false;
    bool autoCodePage = false;  // auto: utf8 when a probe finds a UTF-8 terminal
    uint32_t lockedBaud =
        0;                // a serial device's speed, kept whatever the door asks (0: not locked)
    uint32_t cps = 0;     // cps=N: output paced at N bytes a second
    bool atBaud = false;  // baud: output paced at the speed the door programs
};

// Opens the lines from DOOR_COMn (a tcp-listen line accepts its caller here,
// before the door starts), checks DOOR_DOOR32_LINE, registers the UART models and their pump, and
// installs the FOSSIL service on vector 14h (with DOOR_FOSSIL=off the BIOS serial service, as on a
// PC without a FOSSIL driver). Bad wiring prints one line on stderr naming the setting and the
// reason, and exits with code 2.
void wiringInit();
// The models, the pump and the FOSSIL service (without fossil, the BIOS serial
// service), on the lines as they are wired now; wiringInit and the test rig call it.
void wiringInstall(bool fossil);
// Re-wires COM com to an inherited descriptor (telnet on it when asked). False,
// with nothing changed, when the descriptor is not open.
bool wiringFd(int com, int fd, bool telnet);
// True when COM com (1..4) is wired to a line; false for any other number.
bool wiringIsWired(int com);
// The options of a line on a handle the BBS left open (DOOR32.SYS): DOOR_DOOR32_LINE,
// comma-separated telnet, raw and utf8 as on DOOR_COMn, applied in order to
// the default: raw, or telnet when DOOR_DOOR32_TELNET=on or DOOR_COM1 has a
// ",telnet". False, with the reason in error, for an option outside the set.
bool wiringInheritedOptions(WiringLineOptions& line, std::string& error);
// Wires COM com to a handle the BBS left open, with those options (a bad
// DOOR_DOOR32_LINE prints one line on stderr and exits with code 2, as bad
// DOOR_COMn wiring does). False, with nothing changed, when the handle is not open.
bool wiringInherited(int com, int fd);
// On a line wired with the auto option (and not utf8): asks the caller's
// terminal where a test character left the cursor (the character U+00E9 in
// UTF-8, then a cursor position request, then the row wiped), and turns utf8
// on when it moved one column. No answer within PROBE_WAIT_MS keeps code page
// 437. Reports are taken out of the line's input for the rest of the visit, so
// a late answer never becomes keys. Only for a caller known to have ANSI. True
// when utf8 was turned on.
constexpr uint32_t WIRING_PROBE_WAIT_MS = 1000;
bool wiringProbeCodePage(int com);
// True when fd is an open socket in this process (a handle a BBS handed down).
bool wiringFdIsSocket(int fd);
// When standard error is a wired line's socket, pipe or terminal, the caller
// would read the door's reports: they go to the log file instead
// (programReportsToLog). wiringInit and wiringInherited call it; powerOn calls
// wiringGuardReportsEarly before the display starts, which looks at the
// DOOR_COMn settings alone (stdio, fd:N), as no line is open yet.
void wiringGuardReports();
void wiringGuardReportsEarly();
// Flushes every line's output and closes the endpoints.
void wiringShutdown();
