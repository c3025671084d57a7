// platform/lines/line_fd.h -- lines on host descriptors: the pump and close hooks that
// the socket, descriptor, stdio, pty and serial endpoints share.
#pragma once

#include <memory>

#include "platform/lines/line.h"

// The record of a line on host descriptors (one for both ways when inFd == outFd).
struct LineFdEndpoint : LineEndpoint {
    int inFd = -1;
    int outFd = -1;
    bool socket = false;    // send with MSG_NOSIGNAL
    bool blocking = false;  // descriptors shared with a parent: no O_NONBLOCK on them
};

// Wires COM com to the descriptors of endpoint (its input is what idle sleeps
// wait on); the line it wired.
Line* lineFdWire(int com, const LineOps* ops, std::unique_ptr<LineFdEndpoint> endpoint, bool telnet, bool utf8);

// Reads what the host has (while the read-ahead has room) and writes buffered
// output, without blocking. End of input, a reset or a hang-up drops the carrier.
void lineFdPump(Line& line);
// Closes the line's descriptors (once each).
void lineFdClose(Line& line);
// Non-blocking mode; for sockets also TCP_NODELAY and keepalive with short
// intervals, so a vanished caller drops carrier in about two minutes.
void lineFdPrepare(int fd, bool socket);
bool lineFdIsSocket(int fd);
