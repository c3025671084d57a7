// platform/lines/line_serial_device.cpp -- a real serial device through termios: the speed
// follows the divisor the door programs (unless the wiring locks it, as a modem's
// DTE rate is locked), DTR and RTS follow MCR, DCD is the modem's. Closing puts
// the device's settings back as they were and leaves DTR as it is (no hang-up
// on close), as the door expects.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/lines/line_endpoints.h"
#include "platform/lines/line_fd.h"

namespace {

// The device's own record: what its settings were before the line took it, and
// the locked speed (0: the door's speed calls set it).
struct LineSerialEndpoint : LineFdEndpoint {
    termios saved{};
    uint32_t lockedBaud = 0;
};

struct SerialSpeed {
    uint32_t baud;
    speed_t code;
};
constexpr SerialSpeed serialSpeeds[] = {
    {50, B50},       {75, B75},         {110, B110},   {134, B134},     {150, B150},
    {200, B200},     {300, B300},       {600, B600},   {1200, B1200},   {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600}, {19200, B19200}, {38400, B38400},
    {57600, B57600}, {115200, B115200},
};

// The nearest speed the host knows.
const SerialSpeed& lineSerialNearest(uint32_t baud) {
    const SerialSpeed* best = &serialSpeeds[0];
    for (const SerialSpeed& s : serialSpeeds)
        if ((s.baud > baud ? s.baud - baud : baud - s.baud) <
            (best->baud > baud ? best->baud - baud : baud - best->baud))
            best = &s;
    return *best;
}

void lineSerialProgramSpeed(int fd, uint32_t baud) {
    termios t{};
    if (::tcgetattr(fd, &t) != 0) return;
    ::cfsetispeed(&t, lineSerialNearest(baud).code);
    ::cfsetospeed(&t, lineSerialNearest(baud).code);
    ::tcsetattr(fd, TCSADRAIN, &t);
}

// A locked device keeps its speed whatever the door asks: the connect speed in
// a drop file is not the speed of the port.
void lineSerialSetSpeed(Line& line, uint32_t baud) {
    const LineSerialEndpoint& device = lineEndpoint<LineSerialEndpoint>(line);
    if (device.lockedBaud == 0) lineSerialProgramSpeed(device.inFd, baud);
}

void lineSerialClose(Line& line) {
    LineSerialEndpoint& device = lineEndpoint<LineSerialEndpoint>(line);
    if (device.inFd >= 0) ::tcsetattr(device.inFd, TCSADRAIN, &device.saved);
    lineFdClose(line);
}

void lineSerialSetModem(Line& line, bool dtr, bool rts) {
    int on = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
    int off = (dtr ? 0 : TIOCM_DTR) | (rts ? 0 : TIOCM_RTS);
    int fd = lineEndpoint<LineFdEndpoint>(line).inFd;
    if (on) ::ioctl(fd, TIOCMBIS, &on);
    if (off) ::ioctl(fd, TIOCMBIC, &off);
}

bool lineSerialCarrier(Line& line) {
    int bits = 0;
    return line.connected &&
           ::ioctl(lineEndpoint<LineFdEndpoint>(line).inFd, TIOCMGET, &bits) == 0 &&
           (bits & TIOCM_CD);
}

const LineOps lineSerialOps{
    "serial",           lineFdPump,        lineSerialClose, lineSerialSetModem,
    lineSerialSetSpeed, lineSerialCarrier, nullptr,         nullptr};

}  // namespace

bool lineOpenSerial(int com, const std::string& device, bool telnet, bool utf8,
                    std::string& error) {
    return lineOpenSerialLocked(com, device, 0, telnet, utf8, error);
}

bool lineOpenSerialLocked(int com, const std::string& device, uint32_t lockedBaud, bool telnet,
                          bool utf8, std::string& error) {
    if (lockedBaud && lineSerialNearest(lockedBaud).baud != lockedBaud) {
        error = "lock=" + std::to_string(lockedBaud) + " is not a speed the device takes";
        return false;
    }
    int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + device + ": " + std::strerror(errno);
        return false;
    }
    auto host = std::make_unique<LineSerialEndpoint>();
    if (::tcgetattr(fd, &host->saved) != 0) {
        error = device + " is not a serial device";
        ::close(fd);
        return false;
    }
    termios t = host->saved;
    ::cfmakeraw(&t);
    // The door reads DCD itself; CLOCAL keeps reads working while it is low.
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= static_cast<tcflag_t>(~HUPCL);
    ::tcsetattr(fd, TCSANOW, &t);
    if (lockedBaud) lineSerialProgramSpeed(fd, lockedBaud);
    host->lockedBaud = lockedBaud;
    host->inFd = host->outFd = fd;
    lineFdWire(com, &lineSerialOps, std::move(host), telnet, utf8);
    return true;
}
