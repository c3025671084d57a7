// platform/line_stdio.cpp -- the caller on standard input and output, the usual
// way a Linux BBS runs a native door. Carrier until end of input or a hang-up.
// A terminal on standard input is put in raw mode and restored at close.
#include <termios.h>
#include <unistd.h>

#include <string>

#include "platform/lines/line_endpoints.h"
#include "platform/lines/line_fd.h"

namespace {

struct LineStdioState {
    bool restore = false;
    termios saved{};
};

LineStdioState lineStdio;

void lineStdioClose(Line& line) {
    lineFdClose(line);
    if (lineStdio.restore) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &lineStdio.saved);
    lineStdio.restore = false;
}

const LineOps lineStdioOps{"stdio", lineFdPump, lineStdioClose, nullptr, nullptr, nullptr};

}  // namespace

bool lineOpenStdio(int com, const std::string& argument, bool telnet, bool utf8, std::string& error) {
    if (!argument.empty()) {
        error = "stdio takes no argument";
        return false;
    }
    if (!lineFdIsOpen(STDIN_FILENO) || !lineFdIsOpen(STDOUT_FILENO)) {
        error = "standard input or output is closed";
        return false;
    }
    if (::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &lineStdio.saved) == 0) {
        termios raw = lineStdio.saved;
        ::cfmakeraw(&raw);
        if (::tcsetattr(STDIN_FILENO, TCSADRAIN, &raw) == 0) lineStdio.restore = true;
    }
    Line host;
    host.inFd = STDIN_FILENO;
    host.outFd = STDOUT_FILENO;
    host.socket = lineFdIsSocket(STDOUT_FILENO);
    host.connected = true;
    host.blocking = true;
    host.hangUpOnSignal = true;  // the BBS hangs up its native door this way
    // Standard input and output may be shared with the BBS: no O_NONBLOCK on
    // them; the pump only reads and writes what poll said is ready.
    lineWire(com, &lineStdioOps, std::move(host), telnet, utf8);
    return true;
}
