// platform/lines/line_fd.h -- lines on host descriptors: the pump and close hooks that
// the socket, descriptor, stdio, pty and serial endpoints share.
#pragma once

#include <memory>

#include "platform/lines/line.h"

// The socket options a line sets on a TCP socket, as they were before.
struct LineSocketOptions {
    int noDelay = 0, keepAlive = 0, keepIdle = 0, keepInterval = 0, keepCount = 0;
    unsigned userTimeout = 0;
};

// The record of a line on host descriptors (one for both ways when inFd == outFd).
struct LineFdEndpoint : LineEndpoint {
    int inFd = -1;
    int outFd = -1;
    // Sockets are read and written with MSG_DONTWAIT and never put in O_NONBLOCK:
    // that flag belongs to the open file description, which a BBS that handed
    // the socket over shares.
    bool socket = false;
    bool blocking = false;        // descriptors shared with a parent: no O_NONBLOCK on them
    bool restoreOptions = false;  // an inherited socket: saved is put back at close
    LineSocketOptions saved;
};

// Wires COM com to the descriptors of endpoint (its input is what idle sleeps
// wait on); the line it wired.
Line* lineFdWire(int com, const LineOps* ops, std::unique_ptr<LineFdEndpoint> endpoint, bool telnet,
                 bool utf8);

// Reads what the host has (while the read-ahead has room) and writes buffered
// output, without blocking. End of input, a reset or a hang-up drops the carrier.
void lineFdPump(Line& line);
// Closes the line's descriptors (once each).
void lineFdClose(Line& line);
// A descriptor of the line's own: non-blocking mode (sockets excepted, see
// LineFdEndpoint) and, for sockets, the line's socket options.
void lineFdPrepare(int fd, bool socket);
// TCP_NODELAY and keepalive with short intervals, so a vanished caller drops
// carrier in about two minutes; what the socket had is kept in saved.
void lineFdSetSocketOptions(int fd, LineSocketOptions& saved);
bool lineFdIsSocket(int fd);
// True when descriptor other names the same socket, pipe or terminal as one of
// the line's descriptors (a regular file or a device such as /dev/null is no
// caller's line).
bool lineFdSharesLine(const Line& line, int other);
bool lineFdSameChannel(int fd, int other);
