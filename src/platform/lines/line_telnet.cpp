// platform/lines/line_telnet.cpp -- the telnet protocol on a line. The door offers to
// echo and to suppress go-ahead, and asks for binary both ways; everything else
// is refused. Answers go out only when an option's state changes, so two sides
// that both follow that rule can never loop.
#include "platform/lines/line_telnet.h"

namespace {

enum : uint8_t { TN_DATA, TN_IAC, TN_OPTION, TN_SB, TN_SB_IAC };

// The options the door wants on its own side and on the peer's side.
constexpr uint8_t telnetWantLocal[] = {TELNET_OPT_ECHO, TELNET_OPT_SGA, TELNET_OPT_BINARY};
constexpr uint8_t telnetWantRemote[] = {TELNET_OPT_SGA, TELNET_OPT_BINARY};

template <std::size_t N>
bool telnetWanted(const uint8_t (&set)[N], uint8_t option) {
    for (uint8_t o : set)
        if (o == option) return true;
    return false;
}

void telnetSend(std::string& out, uint8_t verb, uint8_t option) {
    out.push_back(static_cast<char>(TELNET_IAC));
    out.push_back(static_cast<char>(verb));
    out.push_back(static_cast<char>(option));
}

void telnetNegotiate(LineTelnet& t, uint8_t verb, uint8_t option, std::string& out) {
    switch (verb) {
    case TELNET_DO:
        if (t.local[option]) return;
        if (telnetWanted(telnetWantLocal, option)) {
            t.local[option] = 1;
            telnetSend(out, TELNET_WILL, option);
        } else {
            telnetSend(out, TELNET_WONT, option);
        }
        return;
    case TELNET_DONT:
        if (!t.local[option]) return;
        t.local[option] = 0;
        telnetSend(out, TELNET_WONT, option);
        return;
    case TELNET_WILL:
        if (t.remote[option]) return;
        if (telnetWanted(telnetWantRemote, option)) {
            t.remote[option] = 1;
            telnetSend(out, TELNET_DO, option);
        } else {
            telnetSend(out, TELNET_DONT, option);
        }
        return;
    case TELNET_WONT:
        if (!t.remote[option]) return;
        t.remote[option] = 0;
        telnetSend(out, TELNET_DONT, option);
        return;
    }
}

}  // namespace

void telnetStart(LineTelnet& t, std::string& out) {
    t = LineTelnet{};
    for (uint8_t option : telnetWantLocal) {
        t.local[option] = 1;
        telnetSend(out, TELNET_WILL, option);
        if (telnetWanted(telnetWantRemote, option)) {
            t.remote[option] = 1;
            telnetSend(out, TELNET_DO, option);
        }
    }
}

bool telnetDecode(LineTelnet& t, uint8_t byte, uint8_t& data, std::string& out) {
    switch (t.state) {
    case TN_IAC:
        if (byte == TELNET_IAC) {
            t.state = TN_DATA;
            break;  // IAC IAC: a data byte 255
        }
        if (byte >= TELNET_WILL && byte <= TELNET_DONT) {
            t.verb = byte;
            t.state = TN_OPTION;
        } else {
            t.state = byte == TELNET_SB ? TN_SB : TN_DATA;  // other commands are dropped
        }
        return false;
    case TN_OPTION:
        telnetNegotiate(t, t.verb, byte, out);
        t.state = TN_DATA;
        return false;
    case TN_SB:
        if (byte == TELNET_IAC) t.state = TN_SB_IAC;
        return false;
    case TN_SB_IAC: t.state = byte == TELNET_SE ? TN_DATA : TN_SB; return false;
    default:
        if (byte == TELNET_IAC) {
            t.state = TN_IAC;
            return false;
        }
        break;
    }
    // A data byte: CR NUL and CR LF from the client both mean CR.
    if (t.afterCr && (byte == 0 || byte == '\n')) {
        t.afterCr = false;
        return false;
    }
    t.afterCr = byte == '\r';
    data = byte;
    return true;
}
