// platform/lines/line_memory.h -- an in-memory endpoint for tests: the test plays the
// caller, typing bytes in and reading what the door sent, and can drop carrier,
// stall the door's output and inject an overrun.
#pragma once

#include <string>
#include <string_view>

// Wires COM com to an in-memory caller (carrier on, nothing stalled).
void lineMemoryAttach(int com, bool telnet = false, bool utf8 = false);
// Bytes the caller sends; they reach the device model at its next pump.
void lineMemoryInject(int com, std::string_view bytes);
// Everything the caller received since the last take (buffered output included).
std::string lineMemoryTake(int com);
// Carrier on or off. Off drops output; bytes already sent in still arrive first.
void lineMemorySetCarrier(int com, bool on);
// While stalled the line refuses output, as a caller who stopped reading.
void lineMemoryStall(int com, bool stalled);
// The next status the device reports carries an overrun error.
void lineMemoryInjectOverrun(int com);
