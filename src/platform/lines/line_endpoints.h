// platform/lines/line_endpoints.h -- the host endpoints a COM port can be wired to.
// Each open hook wires the port (lineWire) and returns true, or leaves it as it
// was and returns false with the reason in error.
#pragma once

#include <cstdint>
#include <string>

using LineOpen = bool (*)(int com, const std::string& argument, bool telnet, bool utf8,
                          std::string& error);

bool lineOpenTcpListen(int com, const std::string& hostPort, bool telnet, bool utf8,
                       std::string& error);
bool lineOpenTcp(int com, const std::string& hostPort, bool telnet, bool utf8, std::string& error);
bool lineOpenFd(int com, const std::string& number, bool telnet, bool utf8, std::string& error);
bool lineOpenStdio(int com, const std::string& unused, bool telnet, bool utf8, std::string& error);
bool lineOpenPty(int com, const std::string& link, bool telnet, bool utf8, std::string& error);
bool lineOpenSerial(int com, const std::string& device, bool telnet, bool utf8, std::string& error);
// A serial device whose speed stays lockedBaud (0: follows the door's speed calls).
bool lineOpenSerialLocked(int com, const std::string& device, uint32_t lockedBaud, bool telnet,
                          bool utf8, std::string& error);

bool lineFdIsOpen(int fd);
