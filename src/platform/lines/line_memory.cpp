// platform/lines/line_memory.cpp -- the in-memory endpoint: the caller's side lives in
// the line record itself, so a test sees byte for byte what went out.
#include "platform/lines/line_memory.h"

#include "platform/lines/line.h"
#include "platform/board/machine.h"

namespace {

void lineMemoryPump(Line& line) {
    if (line.stalled || line.output.empty()) return;
    line.memorySent += line.output.view();
    line.output.clear();
    machineNoteActivity();
}

constexpr LineOps lineMemoryOps{"memory", lineMemoryPump, nullptr, nullptr, nullptr, nullptr};

}  // namespace

void lineMemoryAttach(int com, bool telnet, bool utf8) {
    Line host;
    host.connected = true;
    lineWire(com, &lineMemoryOps, std::move(host), telnet, utf8);
}

void lineMemoryInject(int com, std::string_view bytes) {
    Line* line = lineOf(com);
    if (!line || line->ops != &lineMemoryOps) return;
    lineReceived(*line, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::string lineMemoryTake(int com) {
    Line* line = lineOf(com);
    if (!line || line->ops != &lineMemoryOps) return {};
    line->memorySent += line->output.view();
    line->output.clear();
    lineNoteChange();
    std::string sent;
    sent.swap(line->memorySent);
    return sent;
}

void lineMemorySetCarrier(int com, bool on) {
    Line* line = lineOf(com);
    if (!line || line->ops != &lineMemoryOps) return;
    if (on) line->connected = true;
    else lineHangUp(*line);
    lineNoteChange();
}

void lineMemoryStall(int com, bool stalled) {
    Line* line = lineOf(com);
    if (line && line->ops == &lineMemoryOps) line->stalled = stalled;
    lineNoteChange();
}

void lineMemoryInjectOverrun(int com) {
    Line* line = lineOf(com);
    if (line && line->ops == &lineMemoryOps) line->overrun = true;
    lineNoteChange();
}
