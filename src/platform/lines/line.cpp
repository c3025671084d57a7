// platform/lines/line.cpp -- the four lines behind COM1..COM4: the byte queues between
// the device models and the endpoints, the telnet and utf8 filters, carrier.
#include "platform/lines/line.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/board/clock.h"
#include "platform/board/machine.h"

LineState lineState;

namespace {

constexpr int64_t LINE_PACE_BURST_MS = 100;  // what a paced line may send at once

// Wiring changed: the models run next, and every time while a line reads its
// carrier from hardware.
void lineNoteWiring() {
    lineState.polledCarrier = false;
    for (const Line& line : lineState.lines)
        if (line.ops && line.ops->modemCarrier) lineState.polledCarrier = true;
    lineNoteChange();
}

void lineDecodeUtf8(Line& line, uint8_t byte) {
    if (!line.utf8On) line.input.push_back(byte);
    else utf8Decode(line.utf8, byte, line.input);
}

void lineReleaseHeld(Line& line) {
    for (char c : line.report.held) lineDecodeUtf8(line, static_cast<uint8_t>(c));
    line.report.held.clear();
}

// One caller byte on a line that watches for reports: ESC [ digits ; digits R
// is dropped (its column kept); anything else goes on as it came.
void lineWatchByte(Line& line, uint8_t byte) {
    LineReport& r = line.report;
    std::string& h = r.held;
    bool fits = false;
    if (h.empty()) {
        fits = byte == 0x1B;
    } else if (h.size() == 1) {
        fits = byte == '[';
    } else if (byte >= '0' && byte <= '9') {
        fits = h.size() < 16;
    } else if (byte == ';') {
        fits = h.back() >= '0' && h.back() <= '9' && h.find(';') == std::string::npos;
    } else if (byte == 'R' && h.back() >= '0' && h.back() <= '9' &&
               h.find(';') != std::string::npos) {
        if (r.column == 0) r.column = std::max(1, std::atoi(h.c_str() + h.find(';') + 1));
        h.clear();
        return;
    }
    if (fits) {
        if (h.empty()) r.heldSinceMs = clockMs();
        h.push_back(static_cast<char>(byte));
        return;
    }
    lineReleaseHeld(line);
    if (byte == 0x1B) {
        r.heldSinceMs = clockMs();
        h.push_back(static_cast<char>(byte));
    } else {
        lineDecodeUtf8(line, byte);
    }
}

void linePaceLimit(Line& line) {
    uint32_t cps = line.pace.atBaud ? line.baud / 10 : line.pace.cps;
    line.outputLimit =
        cps == 0 ? LINE_OUTPUT_LIMIT : std::clamp<std::size_t>(cps / 4, 64, LINE_OUTPUT_LIMIT);
    lineNoteChange();  // room to send may have changed
}

// The bound on what a hung-up caller left behind is spent: the rest is dropped.
void lineEndAfterHangUp(Line& line) {
    line.input.clear();
    line.inputHead = 0;
    line.holdSpent = true;
    lineHangUp(line);
}

}  // namespace

void lineInit() {
    for (int com = 1; com <= LINE_PORTS; ++com) lineClose(com);
    lineState = LineState{};
}

Line* lineWire(int com, const LineOps* ops, std::unique_ptr<LineEndpoint> endpoint, int waitFd,
               bool telnet, bool utf8) {
    Line* line = lineOf(com);
    if (!line) return nullptr;
    bool fossilActive = line->fossilActive;  // the driver stays initialised across a re-wiring
    lineClose(com);
    *line = Line{};
    line->fossilActive = fossilActive;
    line->ops = ops;
    line->endpoint = std::move(endpoint);
    line->waitFd = waitFd;
    line->connected = true;
    line->telnetOn = telnet;
    line->utf8On = utf8;
    // Telnet changes only byte 255 (doubled), utf8 only bytes from 128.
    line->plainBelow = utf8 ? 0x80 : telnet ? TELNET_IAC : 0x100;
    if (telnet) {
        std::string offers;
        telnetStart(line->telnet, offers);
        line->output.append(offers);
    }
    if (waitFd >= 0) machineAddWaitFd(waitFd);
    lineNoteWiring();
    return line;
}

void lineClose(int com) {
    Line* line = lineOf(com);
    if (!line || !line->ops) return;
    if (line->waitFd >= 0) machineRemoveWaitFd(line->waitFd);
    if (line->ops->close) line->ops->close(*line);
    *line = Line{};
    lineNoteWiring();
}

std::size_t lineInputSize(const Line& line) { return line.input.size() - line.inputHead; }

uint8_t lineTakeInput(int com) {
    Line* line = lineOf(com);
    if (!line || lineInputSize(*line) == 0) return 0;
    lineNoteChange();
    uint8_t byte = line->input[line->inputHead++];
    if (line->peerGone && ++line->takenSincePeerGone >= LINE_AFTER_HANG_UP_BYTES) {
        lineEndAfterHangUp(*line);
        return byte;
    }
    if (line->inputHead == line->input.size()) {
        line->input.clear();
        line->inputHead = 0;
    } else if (line->inputHead >= 4096 && line->inputHead * 2 >= line->input.size()) {
        line->input.erase(line->input.begin(),
                          line->input.begin() + static_cast<long>(line->inputHead));
        line->inputHead = 0;
    }
    return byte;
}

bool lineTakeOverrun(int com) {
    Line* line = lineOf(com);
    if (!line || !line->ops || !line->ops->takeOverrun || !line->ops->takeOverrun(*line))
        return false;
    lineNoteChange();
    return true;
}

void lineSetFossilActive(int com, bool active) {
    Line* line = lineOf(com);
    if (!line || line->fossilActive == active) return;
    line->fossilActive = active;
    lineNoteChange();  // who takes the received bytes changed
}

bool lineCanSendSlow(Line& line) {
    if (lineHoldsOutput(line)) return false;
    if (line.output.size() < line.outputLimit) return true;
    // Full: give the host a chance to take some before refusing.
    line.ops->pump(line);
    lineNoteChange();
    return !line.connected || line.output.size() < line.outputLimit;
}

void lineSendEncoded(Line& line, uint8_t byte) {
    if (!line.utf8On) {
        telnetEncode(byte, line.output);
    } else {
        std::string text;
        utf8Encode(byte, text);
        if (!line.telnetOn) line.output.append(text);
        else
            for (char c : text) telnetEncode(static_cast<uint8_t>(c), line.output);
    }
    if (line.output.size() >= line.outputLimit) lineNoteChange();
}

namespace {

// How many of the first size bytes pass both filters unchanged (all below plainBelow).
std::size_t linePlainPrefix(const uint8_t* bytes, std::size_t size, uint16_t plainBelow) {
    if (plainBelow > 0xFF) return size;
    if (plainBelow == 0xFF) {  // telnet alone: only 255 is doubled
        const void* at = std::memchr(bytes, 0xFF, size);
        return at ? static_cast<std::size_t>(static_cast<const uint8_t*>(at) - bytes) : size;
    }
    std::size_t n = 0;
    while (n < size && bytes[n] < plainBelow) ++n;
    return n;
}

}  // namespace

std::size_t lineSendRun(int com, const uint8_t* bytes, std::size_t count) {
    Line* line = lineOf(com);
    std::size_t taken = 0;
    while (taken < count) {
        if (!line || !line->ops || !line->connected) return count;
        if (!lineCanSend(com)) break;
        if (!line->connected) return count;  // the pump found the caller gone
        // Plain bytes that leave the store short of its limit go in one copy
        // (lineSendPlain's rule); the one that fills it, or one a filter
        // changes, goes through lineSend, which notes the change.
        std::size_t plain = std::min(count - taken, line->outputLimit - line->output.size() - 1);
        plain = linePlainPrefix(bytes + taken, plain, line->plainBelow);
        if (plain == 0) {
            lineSend(com, bytes[taken++]);
            continue;
        }
        line->output.append(std::string_view(reinterpret_cast<const char*>(bytes + taken), plain));
        taken += plain;
    }
    if (line && line->output.size() >= LINE_HOST_BATCH) machineHostSoon();
    return taken;
}

void lineSetModem(int com, bool dtr, bool rts) {
    Line* line = lineOf(com);
    if (!line || (line->dtr == dtr && line->rts == rts)) return;
    line->dtr = dtr;
    line->rts = rts;
    lineNoteChange();
    if (line->ops && line->ops->setModem) line->ops->setModem(*line, dtr, rts);
}

void lineSetDtr(int com, bool dtr) {
    Line* line = lineOf(com);
    if (line) lineSetModem(com, dtr, line->rts);
}

void lineSetPace(int com, uint32_t cps, bool atBaud) {
    Line* line = lineOf(com);
    if (!line) return;
    line->pace = LinePace{cps, atBaud, static_cast<int64_t>(clockMs()) - LINE_PACE_BURST_MS, 0};
    linePaceLimit(*line);
}

// A token bucket that holds a tenth of a second: a line that was idle goes on
// at the pace rather than with a burst of what it could have sent meanwhile.
std::size_t linePaceAllows(Line& line) {
    uint32_t cps = line.pace.atBaud ? line.baud / 10 : line.pace.cps;
    if (cps == 0) return SIZE_MAX;
    int64_t now = static_cast<int64_t>(clockMs());
    uint64_t burst =
        std::max<uint64_t>(uint64_t{cps} * static_cast<uint64_t>(LINE_PACE_BURST_MS) / 1000, 1);
    uint64_t due = static_cast<uint64_t>(now - line.pace.since) * cps / 1000;
    if (due > line.pace.sent + burst) {  // a full bucket: count from now on
        line.pace.since = now - static_cast<int64_t>(burst * 1000 / cps);
        line.pace.sent = 0;
        due = burst;
    }
    return due > line.pace.sent ? static_cast<std::size_t>(due - line.pace.sent) : 0;
}

void linePaceSent(Line& line, std::size_t count) { line.pace.sent += count; }

void lineSetSpeed(int com, uint32_t baud) {
    Line* line = lineOf(com);
    if (!line || line->baud == baud) return;
    line->baud = baud;
    if (line->pace.atBaud) linePaceLimit(*line);
    if (line->ops && line->ops->setSpeed) line->ops->setSpeed(*line, baud);
}

void lineSetUtf8(int com, bool utf8) {
    Line* line = lineOf(com);
    if (!line || !line->ops) return;
    line->utf8On = utf8;
    line->plainBelow = utf8 ? 0x80 : line->telnetOn ? TELNET_IAC : 0x100;
    lineNoteChange();
}

void lineWatchReports(int com) {
    Line* line = lineOf(com);
    if (line && line->ops) line->report.watching = true;
}

void linePump(int com) {
    Line* line = lineOf(com);
    if (line && line->ops) line->ops->pump(*line);
    // What started like a report and stopped goes on as keys (a caller's lone ESC).
    if (line && !line->report.held.empty() &&
        clockMs() - line->report.heldSinceMs >= LINE_REPORT_HOLD_MS)
        lineReleaseHeld(*line);
    // The time bound covers the bytes the device models took into their own buffers too.
    if (line && line->peerGone && !line->holdSpent &&
        clockMs() - line->peerGoneMs >= LINE_AFTER_HANG_UP_MS)
        lineEndAfterHangUp(*line);
    lineNoteChange();
}

void linePumpAll() {
    for (int com = 1; com <= LINE_PORTS; ++com) linePump(com);
}

void lineFlush(int com, uint32_t ms) {
    Line* line = lineOf(com);
    if (!line || !line->ops) return;
    uint64_t start = clockMs();
    for (;;) {
        line->ops->pump(*line);
        lineNoteChange();
        if (line->output.empty() || !line->connected || lineHoldsOutput(*line)) return;
        if (clockMs() - start >= ms) return;
        if (clockIsManual()) clockAdvance(1);
        else machineWait(1);
    }
}

void lineReceived(Line& line, const uint8_t* data, std::size_t size) {
    if (size > 0) machineNoteActivity();
    lineNoteChange();
    std::string answers;  // telnet negotiation, sent after what is already queued
    for (std::size_t i = 0; i < size; ++i) {
        uint8_t byte = data[i];
        if (line.telnetOn) {
            uint8_t ch;
            if (!telnetDecode(line.telnet, byte, ch, answers)) continue;
            byte = ch;
        }
        if (line.report.watching) lineWatchByte(line, byte);
        else lineDecodeUtf8(line, byte);
    }
    line.output.append(answers);
}

void lineHangUp(Line& line) {
    line.connected = false;
    line.output.clear();
    lineNotePeerGone(line);
    lineNoteChange();
}

void lineNotePeerGone(Line& line) {
    if (line.peerGone) return;
    line.peerGone = true;
    line.peerGoneMs = clockMs();
    line.takenSincePeerGone = 0;
}

bool lineHangUpOnSignal() {
    bool taken = false;
    for (Line& line : lineState.lines) {
        if (!line.ops || !line.hangUpOnSignal) continue;
        lineHangUp(line);
        taken = true;
    }
    return taken;
}
