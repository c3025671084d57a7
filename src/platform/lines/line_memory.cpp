// platform/lines/line_memory.cpp -- the in-memory endpoint: the caller's side lives in
// the endpoint's record, so a test sees byte for byte what went out.
#include "platform/lines/line_memory.h"

#include <memory>
#include <string>
#include <utility>

#include "platform/lines/line.h"
#include "platform/board/machine.h"

namespace {

struct LineMemoryEndpoint : LineEndpoint {
    std::string sent;      // what the caller received
    bool stalled = false;  // the caller stopped reading: output is refused
    bool overrun = false;  // an overrun to report with the next status
};

void lineMemoryPump(Line& line) {
    LineMemoryEndpoint& caller = lineEndpoint<LineMemoryEndpoint>(line);
    if (caller.stalled || line.output.empty()) return;
    caller.sent += line.output.view();
    line.output.clear();
    machineNoteActivity();
}

bool lineMemoryHolds(const Line& line) { return lineEndpoint<LineMemoryEndpoint>(line).stalled; }

bool lineMemoryTakeOverrun(Line& line) {
    return std::exchange(lineEndpoint<LineMemoryEndpoint>(line).overrun, false);
}

constexpr LineOps lineMemoryOps{"memory", lineMemoryPump, nullptr,         nullptr,
                                nullptr,  nullptr,        lineMemoryHolds, lineMemoryTakeOverrun};

// The in-memory caller of COM com, or nullptr when another endpoint is wired there.
LineMemoryEndpoint* lineMemoryOf(int com) {
    Line* line = lineOf(com);
    return line && line->ops == &lineMemoryOps ? &lineEndpoint<LineMemoryEndpoint>(*line) : nullptr;
}

}  // namespace

void lineMemoryAttach(int com, bool telnet, bool utf8) {
    lineWire(com, &lineMemoryOps, std::make_unique<LineMemoryEndpoint>(), -1, telnet, utf8);
}

void lineMemoryInject(int com, std::string_view bytes) {
    if (!lineMemoryOf(com)) return;
    lineReceived(*lineOf(com), reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::string lineMemoryTake(int com) {
    LineMemoryEndpoint* caller = lineMemoryOf(com);
    if (!caller) return {};
    Line& line = *lineOf(com);
    caller->sent += line.output.view();
    line.output.clear();
    lineNoteChange();
    std::string sent;
    sent.swap(caller->sent);
    return sent;
}

void lineMemorySetCarrier(int com, bool on) {
    if (!lineMemoryOf(com)) return;
    Line* line = lineOf(com);
    if (on) {
        line->connected = true;
        line->peerGone = line->holdSpent = false;  // a new call
    } else {
        lineHangUp(*line);
    }
    lineNoteChange();
}

void lineMemoryStall(int com, bool stalled) {
    if (LineMemoryEndpoint* caller = lineMemoryOf(com)) caller->stalled = stalled;
    lineNoteChange();
}

void lineMemoryInjectOverrun(int com) {
    if (LineMemoryEndpoint* caller = lineMemoryOf(com)) caller->overrun = true;
    lineNoteChange();
}
