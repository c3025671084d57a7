// platform/lines/line.h -- what a COM port is wired to: one line per port, with an
// endpoint (memory, socket, descriptor, stdio, pty, serial device) behind a
// small table of hooks. The UART model and the FOSSIL service both move bytes
// through these calls; endpoints talk to the host only inside their pump.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/lines/line_buffer.h"
#include "platform/lines/line_telnet.h"
#include "platform/lines/line_utf8.h"

constexpr int LINE_PORTS = 4;                       // COM1..COM4
constexpr std::size_t LINE_INPUT_LIMIT = 16384;     // decoded bytes read ahead from the host
constexpr std::size_t LINE_OUTPUT_LIMIT = 65536;    // encoded bytes held before refusing more

struct Line;

// An endpoint's hooks. Only pump is required; the others may be null.
struct LineOps {
    const char* name;
    void (*pump)(Line& line);                          // moves bytes to and from the host; never blocks
    void (*close)(Line& line);                         // flushes what it can and releases the host side
    void (*setModem)(Line& line, bool dtr, bool rts);  // modem-control outputs (serial devices)
    void (*setSpeed)(Line& line, uint32_t baud);       // bit rate from the UART's divisor
    bool (*modemCarrier)(Line& line);                  // DCD read from the hardware (serial devices)
};

struct Line {
    const LineOps* ops = nullptr;  // nullptr: nothing wired, no carrier
    int inFd = -1;
    int outFd = -1;
    bool socket = false;           // send with MSG_NOSIGNAL
    bool blocking = false;         // descriptors shared with a parent: no O_NONBLOCK on them
    bool connected = false;
    bool telnetOn = false;
    bool utf8On = false;
    bool stalled = false;          // memory endpoint: refuses output
    bool overrun = false;          // an overrun to report with the next status
    bool fossilActive = false;     // the FOSSIL service owns the port (init until deinit);
                                   // the UART model leaves received bytes to it
    bool hangUpOnSignal = false;   // a SIGHUP means the BBS hung this line up (stdio, pty)
    bool dtr = false, rts = false;
    uint32_t baud = 0;
    std::vector<uint8_t> input;    // decoded caller bytes waiting on the wire
    std::size_t inputHead = 0;
    LineBuffer output;             // encoded bytes waiting for the host
    std::string memorySent;        // memory endpoint: what the caller received
    LineTelnet telnet;
    LineUtf8 utf8;
    std::string link;              // pty symlink to remove at close
    int hostState = -1;            // endpoint-specific saved state (e.g. terminal settings slot)
};

// The four lines, one record for the layer. The calls below are the way in;
// the few that run for every byte are inline.
struct LineState {
    Line lines[LINE_PORTS];
    // Something the device models read (input, overrun, carrier, room to send,
    // wiring, their own registers) changed since their last pass; while it is
    // clear, another pass would move nothing and change nothing.
    bool modelsDue = true;
    bool polledCarrier = false;  // a wired line reads DCD from hardware: every pass is due
    // Counts those changes: a model may keep what it derived from the lines
    // (a status word) for as long as the count stays the same.
    uint64_t changes = 0;
};
extern LineState lineState;

// The device models must run at the next pass (see LineState::modelsDue).
inline void lineNoteChange() {
    lineState.modelsDue = true;
    ++lineState.changes;
}
// True when a pass of the device models may find work; clears the mark, so
// changes made during the pass mark the next one due.
inline bool lineTakeModelsDue() {
    bool due = lineState.modelsDue;
    lineState.modelsDue = lineState.polledCarrier;
    return due;
}

// Closes every endpoint and leaves all four ports unwired.
void lineInit();
// The line of COM port com (1..4); nullptr outside 1..4.
inline Line* lineOf(int com) {
    return com >= 1 && com <= LINE_PORTS ? &lineState.lines[com - 1] : nullptr;
}

// Wires a port to an endpoint (closing what it had). The endpoint's open function
// fills the host side first; telnet and utf8 select the filters.
void lineWire(int com, const LineOps* ops, Line&& host, bool telnet, bool utf8);
bool lineWired(int com);
// Closes the port's endpoint (flushing output first) and leaves it unwired.
void lineClose(int com);

// Carrier as the device sees it: connected, or received bytes still waiting,
// so a caller's last keys arrive before the carrier drops.
inline bool lineCarrier(int com) {
    const Line* line = lineOf(com);
    if (!line || !line->ops) return false;
    bool up = line->ops->modemCarrier ? line->ops->modemCarrier(const_cast<Line&>(*line)) : line->connected;
    return up || line->input.size() > line->inputHead;
}
inline bool lineInputReady(int com) {  // a decoded byte waits on the wire
    const Line* line = lineOf(com);
    return line && line->input.size() > line->inputHead;
}
uint8_t lineTakeInput(int com);      // 0 when nothing waits
bool lineTakeOverrun(int com);       // true once per injected overrun
// True when the line takes another byte now; an unwired or dead line takes
// everything (and drops it), a stalled or full one refuses.
bool lineCanSendSlow(Line& line);
inline bool lineCanSend(int com) {
    Line* line = lineOf(com);
    if (!line || !line->ops || !line->connected) return true;
    if (!line->stalled && line->output.size() < LINE_OUTPUT_LIMIT) return true;
    return lineCanSendSlow(*line);
}
// Encodes into the output buffer; no system call.
void lineSendEncoded(Line& line, uint8_t byte);
inline void lineSend(int com, uint8_t byte) {
    Line* line = lineOf(com);
    if (!line || !line->ops || !line->connected) return;
    // Telnet changes only byte 255, utf8 only bytes above 127.
    if (byte >= 0x80 && (line->utf8On || (line->telnetOn && byte == TELNET_IAC))) lineSendEncoded(*line, byte);
    else line->output.push_back(static_cast<char>(byte));
    if (line->output.size() >= LINE_OUTPUT_LIMIT) lineNoteChange();  // no more room to send
}
void lineSetModem(int com, bool dtr, bool rts);
void lineSetSpeed(int com, uint32_t baud);

// Runs the endpoint's pump for one port, or for all four.
void linePump(int com);
void linePumpAll();
// Pushes buffered output to the host, waiting up to ms on the real clock.
void lineFlush(int com, uint32_t ms);

// For endpoints: caller bytes from the host (telnet and utf8 decoded here,
// telnet answers queued for output) and the end of the connection.
void lineReceived(Line& line, const uint8_t* data, std::size_t size);
void lineHangUp(Line& line);
// SIGHUP: hangs up every line that takes it as a hang-up; false when none does.
bool lineHangUpOnSignal();
std::size_t lineInputSize(const Line& line);
