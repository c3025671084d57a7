// platform/lines/line_telnet.h -- telnet on a line: the options the door offers,
// command stripping on input, IAC doubling on output, CR NUL / CR LF as CR.
#pragma once

#include <cstdint>
#include <string>

constexpr uint8_t TELNET_IAC = 255, TELNET_DONT = 254, TELNET_DO = 253, TELNET_WONT = 252,
                  TELNET_WILL = 251, TELNET_SB = 250, TELNET_SE = 240;
constexpr uint8_t TELNET_OPT_BINARY = 0, TELNET_OPT_ECHO = 1, TELNET_OPT_SGA = 3;

struct LineTelnet {
    uint8_t state = 0;  // parser state (plain, IAC, option verb, subnegotiation...)
    uint8_t verb = 0;
    bool afterCr = false;      // the last data byte was CR: a NUL or LF after it is eaten
    uint8_t local[256] = {};   // our side of each option: 1 enabled
    uint8_t remote[256] = {};  // the peer's side of each option
};

// Resets the state and queues the door's offers into out.
void telnetStart(LineTelnet& t, std::string& out);
// Decodes one byte from the peer: returns true with data when it is caller data;
// negotiation answers go to out.
bool telnetDecode(LineTelnet& t, uint8_t byte, uint8_t& data, std::string& out);
// Appends one data byte for the peer (255 doubled).
template <typename Out>  // std::string, or a line's output buffer
inline void telnetEncode(uint8_t byte, Out& out) {
    if (byte == TELNET_IAC) out.push_back(static_cast<char>(TELNET_IAC));
    out.push_back(static_cast<char>(byte));
}
