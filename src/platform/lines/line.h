// platform/lines/line.h -- what a COM port is wired to: one line per port, with an
// endpoint (memory, socket, descriptor, stdio, pty, serial device) behind a
// small table of hooks. The UART model and the FOSSIL service both move bytes
// through these calls; endpoints talk to the host only inside their pump.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/lines/line_buffer.h"
#include "platform/lines/line_telnet.h"
#include "platform/lines/line_utf8.h"

constexpr int LINE_PORTS = 4;                    // COM1..COM4
constexpr std::size_t LINE_INPUT_LIMIT = 16384;  // decoded bytes read ahead from the host
// Encoded bytes held before refusing more. With the host's own queue (see
// LINE_HOST_AHEAD) it bounds how far the door runs ahead of the caller, so a
// caller's Ctrl-S or Ctrl-K stops a long file within a few KiB.
constexpr std::size_t LINE_OUTPUT_LIMIT = 8192;
// Bytes a line leaves in the host's queue (a socket's unsent and unacknowledged
// bytes, a serial device's output queue) before it holds its own output back.
constexpr int LINE_HOST_AHEAD = 8192;
// After the caller has hung up, what is still buffered keeps the carrier up for
// at most this many bytes or this long: enough for the last keys of a caller,
// never a node held by a flood sent just before the hang-up.
constexpr std::size_t LINE_AFTER_HANG_UP_BYTES = 4096;
constexpr uint64_t LINE_AFTER_HANG_UP_MS = 3000;

struct Line;

// An endpoint's hooks. Only pump is required; the others may be null.
struct LineOps {
    const char* name;
    void (*pump)(Line& line);   // moves bytes to and from the host; never blocks
    void (*close)(Line& line);  // flushes what it can and releases the host side
    void (*setModem)(Line& line, bool dtr, bool rts);  // modem-control outputs (serial devices)
    void (*setSpeed)(Line& line, uint32_t baud);       // bit rate from the UART's divisor
    bool (*modemCarrier)(Line& line);       // DCD read from the hardware (serial devices)
    bool (*holdsOutput)(const Line& line);  // the far side takes nothing now (a stalled caller)
    bool (*takeOverrun)(Line& line);        // an overrun to report, once
};

// What an endpoint keeps of its own (descriptors, saved terminal settings, the
// test caller's side): each endpoint file derives its record from this one.
struct LineEndpoint {
    virtual ~LineEndpoint() = default;
};

// The endpoint's record of a line, as the endpoint's own type.
template <typename Endpoint>
Endpoint& lineEndpoint(const Line& line);

// Pacing: output handed to the host no faster than a modem would send it, for
// ANSI animations made for one. cps 0 with atBaud: a tenth of the speed the
// door programmed (8 data bits, a start and a stop bit); both clear: unpaced.
struct LinePace {
    uint32_t cps = 0;
    bool atBaud = false;
    int64_t since = 0;  // clockMs() from which sent is counted (before the clock's start at first)
    uint64_t sent = 0;
};

// Cursor position reports (ESC [ row ; column R) taken out of the caller's
// bytes once the line has asked for one: the answer to the code-page probe,
// however late, never reaches the door as keys.
struct LineReport {
    bool watching = false;  // a report was asked for: reports are taken out from now on
    std::string held;       // the start of what may be a report
    uint64_t heldSinceMs = 0;
    int column = 0;  // the column of the first report; 0 before one came
};
// How long the start of a possible report is held before it goes on as keys
// (a caller's lone ESC).
constexpr uint64_t LINE_REPORT_HOLD_MS = 50;

struct Line {
    const LineOps* ops = nullptr;  // nullptr: nothing wired, no carrier
    std::unique_ptr<LineEndpoint> endpoint;
    int waitFd = -1;  // host descriptor whose input ends an idle sleep
    bool connected = false;
    bool telnetOn = false;
    bool utf8On = false;
    // Bytes below this pass both filters unchanged (0 while unwired; 0x80 with
    // utf8, 0xFF with telnet alone, 0x100 raw).
    uint16_t plainBelow = 0;
    bool fossilActive = false;    // the FOSSIL service owns the port (init until deinit);
                                  // the UART model leaves received bytes to it
    bool hangUpOnSignal = false;  // a SIGHUP means the BBS hung this line up (stdio, pty)
    bool dtr = false, rts = false;
    uint32_t baud = 0;
    LinePace pace;  // what the line may hand to the host per second
    // Output held before refusing more: LINE_OUTPUT_LIMIT, or a quarter of a
    // second's worth on a paced line, so a Ctrl-K stops a paced file at once too.
    std::size_t outputLimit = LINE_OUTPUT_LIMIT;
    bool peerGone = false;    // the caller's end has closed; reading what is left
    uint64_t peerGoneMs = 0;  // when that was seen (clockMs)
    std::size_t takenSincePeerGone = 0;
    bool holdSpent = false;      // that bound is spent: no device holds carrier for
                                 // bytes it still buffers, and the line's are dropped
    std::vector<uint8_t> input;  // decoded caller bytes waiting on the wire
    std::size_t inputHead = 0;
    LineBuffer output;  // encoded bytes waiting for the host
    LineTelnet telnet;
    LineUtf8 utf8;
    bool autoCodePage = false;  // auto: a probe may turn utf8 on (wiringProbeCodePage)
    LineReport report;
};

template <typename Endpoint>
Endpoint& lineEndpoint(const Line& line) {
    return static_cast<Endpoint&>(*line.endpoint);
}

// The four lines, one record for the layer. The calls below are the way in;
// the few that run for every byte are inline.
struct LineState {
    Line lines[LINE_PORTS];
    // Something the device models read (input, overrun, carrier, room to send,
    // wiring, their own registers) changed since their last pass; while it is
    // clear, another pass would move nothing and change nothing.
    bool modelsDue = true;
    bool polledCarrier = false;  // a wired line reads DCD from hardware: every pass is due
    uint64_t changes = 0;        // see lineChanges
};
extern LineState lineState;

// Something a device model reads from the lines changed (carrier, data ready,
// room to send, the filters, or a model's own buffers): the models run at the
// next pass, and what they derived from the lines is stale.
inline void lineNoteChange() {
    lineState.modelsDue = true;
    ++lineState.changes;
}
// A count that moves with every lineNoteChange: a model may keep what it
// derived from the lines (a status word) while two reads give the same count.
// A line that reads DCD from hardware may change at any time, so then every
// read gives a new count.
inline uint64_t lineChanges() {
    return lineState.polledCarrier ? ++lineState.changes : lineState.changes;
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

// Wires a port to an endpoint (closing what it had), with carrier on: the
// endpoint's record, the descriptor an idle sleep waits on (-1: none), and the
// filters. Returns the line (nullptr outside 1..4, and the record is dropped).
Line* lineWire(int com, const LineOps* ops, std::unique_ptr<LineEndpoint> endpoint, int waitFd,
               bool telnet, bool utf8);
inline bool lineWired(int com) {
    const Line* line = lineOf(com);
    return line && line->ops;
}
// Closes the port's endpoint (flushing output first) and leaves it unwired.
void lineClose(int com);

// Carrier as the device sees it: connected, or received bytes still waiting,
// so a caller's last keys arrive before the carrier drops.
inline bool lineCarrier(int com) {
    const Line* line = lineOf(com);
    if (!line || !line->ops) return false;
    bool up = line->ops->modemCarrier ? line->ops->modemCarrier(const_cast<Line&>(*line))
                                      : line->connected;
    return up || line->input.size() > line->inputHead;
}
inline bool lineInputReady(int com) {  // a decoded byte waits on the wire
    const Line* line = lineOf(com);
    return line && line->input.size() > line->inputHead;
}
uint8_t lineTakeInput(int com);  // 0 when nothing waits
bool lineTakeOverrun(int com);   // true once per overrun the endpoint reports
// True once a hung-up caller's bound is spent: a device model then stops
// holding carrier for the bytes it still buffers.
inline bool lineHoldSpent(int com) {
    const Line* line = lineOf(com);
    return line && line->holdSpent;
}
// The FOSSIL service owns the port from its init to its deinit: the UART model
// then leaves received bytes on the line for it.
inline bool lineFossilActive(int com) {
    const Line* line = lineOf(com);
    return line && line->fossilActive;
}
void lineSetFossilActive(int com, bool active);
// True when the endpoint refuses output for now (a stalled caller).
inline bool lineHoldsOutput(const Line& line) {
    return line.ops->holdsOutput && line.ops->holdsOutput(line);
}
// True when the line takes another byte now; an unwired or dead line takes
// everything (and drops it), a stalled or full one refuses.
bool lineCanSendSlow(Line& line);
inline bool lineCanSend(int com) {
    Line* line = lineOf(com);
    if (!line || !line->ops || !line->connected) return true;
    if (line->output.size() < line->outputLimit && !line->ops->holdsOutput) return true;
    return lineCanSendSlow(*line);
}
// Encodes into the output buffer; no system call.
void lineSendEncoded(Line& line, uint8_t byte);
inline void lineSend(int com, uint8_t byte) {
    Line* line = lineOf(com);
    if (!line || !line->ops || !line->connected) return;
    if (byte >= line->plainBelow) lineSendEncoded(*line, byte);
    else line->output.push_back(static_cast<char>(byte));
    if (line->output.size() >= line->outputLimit) lineNoteChange();  // no more room to send
}
// The byte path's quick way: sends byte when it passes the filters unchanged
// and the line takes it without filling up (so the change count stays as it
// is); false, with nothing sent, otherwise: the caller then takes the full
// way (lineCanSend, lineSend).
inline bool lineSendPlain(int com, uint8_t byte) {
    Line* line = lineOf(com);
    if (!line || byte >= line->plainBelow || !line->connected || line->ops->holdsOutput)
        return false;
    return line->output.size() + 1 < line->outputLimit &&
           line->output.pushIfRoom(static_cast<char>(byte));
}
// Output a door hands over in runs goes to the host once the line holds this
// much: the next poll does host work, as every MACHINE_HOST_POLLS polls of a
// door that polls after each byte would.
constexpr std::size_t LINE_HOST_BATCH = 4096;
// A run of bytes, as lineCanSend and lineSend would take them one by one:
// plain stretches copied at once, the bytes a filter changes encoded. Returns
// how many the line took (all of them on an unwired or dead line, which drops
// them); it stops at the first byte a full or stalled line refuses.
std::size_t lineSendRun(int com, const uint8_t* bytes, std::size_t count);
void lineSetModem(int com, bool dtr, bool rts);
void lineSetDtr(int com, bool dtr);  // RTS stays as it is
void lineSetSpeed(int com, uint32_t baud);
// Paces the port's output at cps bytes a second, or (atBaud) at the speed the
// door programs; 0 and false: as fast as the host takes it.
void lineSetPace(int com, uint32_t cps, bool atBaud);
// Turns the utf8 filter on or off for what follows.
void lineSetUtf8(int com, bool utf8);
// From now on, cursor position reports are taken out of the port's input;
// the column of the first one is kept in the line's report.
void lineWatchReports(int com);
// For endpoints: how many bytes the pacing lets go to the host now (SIZE_MAX
// when unpaced), and what went.
std::size_t linePaceAllows(Line& line);
void linePaceSent(Line& line, std::size_t count);

// Runs the endpoint's pump for one port, or for all four.
void linePump(int com);
void linePumpAll();
// Pushes buffered output to the host, waiting up to ms on the real clock.
void lineFlush(int com, uint32_t ms);

// For endpoints: caller bytes from the host (telnet and utf8 decoded here,
// telnet answers queued for output) and the end of the connection.
void lineReceived(Line& line, const uint8_t* data, std::size_t size);
void lineHangUp(Line& line);
// The peer has closed its end while its last bytes may still wait (a FIN, the
// end of a pipe): they are read within the bounds above, then carrier drops.
void lineNotePeerGone(Line& line);
// SIGHUP: hangs up every line that takes it as a hang-up; false when none does.
bool lineHangUpOnSignal();
std::size_t lineInputSize(const Line& line);
