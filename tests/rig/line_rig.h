// rig/line_rig.h -- a caller on an in-memory line, for tests of everything above
// the port layer. After rigInit():
//
//   rigAttachCaller();                    // COM1, FOSSIL driver, 38400 bit/s, carrier on
//   rigAttachCaller(2, PortDriver::internalUart, 2400);
//   rigCallerSends("JOHN\r");             // what the caller types; arrives at the next
//                                         // safe point (a key poll, a delay, a wait)
//   EXPECT_EQ(rigCallerReceived(), "Hello\r\n");  // what the door sent since the last call
//   rigDropCarrier();                     // the caller hangs up
//
// rigAttachCaller wires the port to the in-memory endpoint, installs the UART
// models and the FOSSIL service, selects the driver, and runs portOpen and
// portSetBaud as the door start-up would. The endpoint's own calls
// (platform/lines/line_memory.h) stall output and inject overruns on rigCallerPort().
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "comms/port.h"

// telnet and utf8: the line's filters, as the DOOR_COMn options of those names set them.
void rigAttachCaller(int com = 1, PortDriver driver = PortDriver::fossil, uint16_t baud = 38400,
                     bool telnet = false, bool utf8 = false);
// Only the wiring and the virtual hardware: the door has not opened the port.
void rigWireCaller(int com = 1, bool telnet = false, bool utf8 = false);
int rigCallerPort();
void rigCallerSends(std::string_view bytes);
// Everything the door sent since the last call, including what is still buffered.
std::string rigCallerReceived();
void rigDropCarrier();
