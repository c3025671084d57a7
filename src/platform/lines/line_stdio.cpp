// platform/lines/line_stdio.cpp -- the caller on standard input and output, the usual
// way a Linux BBS runs a native door. Carrier until end of input or a hang-up.
// A terminal on standard input is put in raw mode and restored at close.
#include <termios.h>
#include <unistd.h>

#include <string>

#include "platform/lines/line_endpoints.h"
#include "platform/lines/line_fd.h"

namespace {

// The terminal goes back to its own settings when the record goes (at close,
// after the last output).
struct LineStdioEndpoint : LineFdEndpoint {
    bool restore = false;  // saved holds the terminal's settings from before raw mode
    termios saved{};
    ~LineStdioEndpoint() override {
        if (restore) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &saved);
    }
};

const LineOps lineStdioOps{"stdio", lineFdPump, lineFdClose, nullptr,
                           nullptr, nullptr,    nullptr,     nullptr};

}  // namespace

bool lineOpenStdio(int com, const std::string& argument, bool telnet, bool utf8,
                   std::string& error) {
    if (!argument.empty()) {
        error = "stdio takes no argument";
        return false;
    }
    if (!lineFdIsOpen(STDIN_FILENO) || !lineFdIsOpen(STDOUT_FILENO)) {
        error = "standard input or output is closed";
        return false;
    }
    auto host = std::make_unique<LineStdioEndpoint>();
    if (::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &host->saved) == 0) {
        termios raw = host->saved;
        ::cfmakeraw(&raw);
        if (::tcsetattr(STDIN_FILENO, TCSADRAIN, &raw) == 0) host->restore = true;
    }
    host->inFd = STDIN_FILENO;
    host->outFd = STDOUT_FILENO;
    host->socket = lineFdIsSocket(STDOUT_FILENO);
    // Standard input and output may be shared with the BBS: no O_NONBLOCK on
    // them; the pump only reads and writes what poll said is ready.
    host->blocking = true;
    Line* line = lineFdWire(com, &lineStdioOps, std::move(host), telnet, utf8);
    if (line) line->hangUpOnSignal = true;  // the BBS hangs up its native door this way
    return true;
}
