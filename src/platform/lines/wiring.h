// platform/lines/wiring.h -- the serial side of the virtual PC: reads the
// wiring of COM1..COM4 (DOOR_COM1..DOOR_COM4) and DOOR_FOSSIL, opens the lines,
// and installs the four UART models and the FOSSIL service.
#pragma once

// Opens the lines from DOOR_COMn (a tcp-listen line accepts its caller here,
// before the door starts), registers the UART models and their pump, and installs
// the FOSSIL service on vector 14h unless DOOR_FOSSIL=off. Bad wiring prints one
// line on stderr naming the setting and the reason, and exits with code 2.
void wiringInit();
// The models, the pump and (with fossil) the FOSSIL service, on the lines as they
// are wired now; wiringInit and the test rig call it.
void wiringInstall(bool fossil);
// Re-wires COM com to an inherited descriptor (telnet on it when asked). False,
// with nothing changed, when the descriptor is not open.
bool wiringFd(int com, int fd, bool telnet);
// True when COM com (1..4) is wired to a line; false for any other number.
bool wiringIsWired(int com);
// Flushes every line's output and closes the endpoints.
void wiringShutdown();
