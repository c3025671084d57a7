// platform/lines/line_fd.h -- lines on host descriptors: the pump and close hooks that
// the socket, descriptor, stdio, pty and serial endpoints share.
#pragma once

#include "platform/lines/line.h"

// Reads what the host has (while the read-ahead has room) and writes buffered
// output, without blocking. End of input, a reset or a hang-up drops the carrier.
void lineFdPump(Line& line);
// Closes the line's descriptors (once each).
void lineFdClose(Line& line);
// Non-blocking mode; for sockets also TCP_NODELAY and keepalive with short
// intervals, so a vanished caller drops carrier in about two minutes.
void lineFdPrepare(int fd, bool socket);
bool lineFdIsSocket(int fd);
