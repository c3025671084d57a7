// platform/services/fossil_service.cpp -- the software FOSSIL driver: the functions
// named in fossil_service.h on COM1..COM4, through one table by function number.
// Status and send, which a door calls for every byte, answer from the status
// kept while the lines' change count stands; write block moves a whole run.
#include "platform/services/fossil_service.h"

#include <array>

#include "platform/board/clock.h"
#include "platform/lines/line.h"
#include "platform/board/machine.h"

namespace {

// A fixed buffer of FOSSIL_BUFFER_SIZE bytes, oldest first.
struct FossilBuffer {
    uint8_t bytes[FOSSIL_BUFFER_SIZE];
    std::size_t head = 0, count = 0;
    bool empty() const { return count == 0; }
    bool full() const { return count == FOSSIL_BUFFER_SIZE; }
    std::size_t size() const { return count; }
    uint8_t front() const { return bytes[head]; }
    void push_back(uint8_t b) { bytes[(head + count++) % FOSSIL_BUFFER_SIZE] = b; }
    void pop_front() {
        head = (head + 1) % FOSSIL_BUFFER_SIZE;
        --count;
    }
    void clear() { head = count = 0; }
};

struct FossilPort {
    FossilBuffer rx;
    FossilBuffer tx;
    bool overrun = false;
};

// The last status word of a port and the line change count it was computed
// at. Every change to a port's buffers notes a line change, so while the count
// is the same the status is too (and a move would find nothing to move).
struct FossilQuick {
    uint64_t statusAt = ~uint64_t{0};
    uint16_t status = 0;
    bool direct = false;  // no queued output: a byte may go straight onto the line
};

struct FossilServiceState {
    std::array<FossilQuick, 4> quick;  // read for every byte, apart from the buffers
    std::array<FossilPort, 4> ports;
};

FossilServiceState fossil;

// The speeds of function 00h, by bits 7-5 of AL.
constexpr uint32_t fossilSpeeds[8] = {19200, 38400, 300, 600, 1200, 2400, 4800, 9600};

// The slow halves of fossilMove: input and overrun taken from the line, queued
// output handed to it.
[[gnu::noinline]] void fossilMoveInput(FossilPort& p, int com) {
    if (lineTakeOverrun(com)) p.overrun = true;  // a line with no overrun to report answers at once
    while (p.rx.size() < FOSSIL_BUFFER_SIZE && lineInputReady(com))
        p.rx.push_back(lineTakeInput(com));
}

[[gnu::noinline]] void fossilMoveOutput(FossilPort& p, int com) {
    while (!p.tx.empty() && lineCanSend(com)) {
        lineSend(com, p.tx.front());
        p.tx.pop_front();
        lineNoteChange();
    }
}

// Moves what can move between the port's buffers and its line. Called for
// every status call, so the usual case (nothing waiting either way) is a few
// tests inline.
inline void fossilMove(int com) {
    FossilPort& p = fossil.ports[com - 1];
    if (lineFossilActive(com)) fossilMoveInput(p, com);
    if (!p.tx.empty()) fossilMoveOutput(p, com);
}

uint16_t fossilStatus(int com) {
    FossilPort& p = fossil.ports[com - 1];
    uint16_t status = FOSSIL_ALWAYS;
    // Carrier lasts while received bytes wait, within the line's bound after a hang-up.
    if (!p.rx.empty()) {
        status |= FOSSIL_RX_READY;
        if (!lineHoldSpent(com)) status |= FOSSIL_DCD;
    }
    if (p.overrun) {
        status |= FOSSIL_OVERRUN;
        p.overrun = false;
        lineNoteChange();  // the next status differs
    }
    if (p.tx.empty()) status |= FOSSIL_TX_ROOM | FOSSIL_TX_EMPTY;
    else if (p.tx.size() < FOSSIL_BUFFER_SIZE) status |= FOSSIL_TX_ROOM;
    if (!(status & FOSSIL_DCD) && lineCarrier(com)) status |= FOSSIL_DCD;
    return status;
}

// The status after a move, from the last one while no line changed. A line
// reading DCD from hardware is read every time.
uint16_t fossilCurrentStatus(int com) {
    FossilPort& p = fossil.ports[com - 1];
    FossilQuick& q = fossil.quick[com - 1];
    if (q.statusAt == lineChanges()) return q.status;
    fossilMove(com);
    uint16_t status = fossilStatus(com);
    if (!(status & FOSSIL_OVERRUN)) {  // an overrun is told once
        q.status = status;
        q.statusAt = lineChanges();
        q.direct = p.tx.empty();
    }
    return status;
}

// Keeps the machine running until done() or the bound; false on time-out.
template <typename Done>
bool fossilWait(int com, Done done) {
    uint64_t start = clockMs();
    for (;;) {
        fossilMove(com);
        if (done()) return true;
        if (!lineCarrier(com) || clockMs() - start >= FOSSIL_WAIT_MS) return false;
        machineDelay(1);
    }
}

void fossilSend(int com, uint8_t byte) {
    FossilPort& p = fossil.ports[com - 1];
    if (p.tx.empty() && lineCanSend(com)) {
        lineSend(com, byte);
        return;
    }
    p.tx.push_back(byte);
    fossilMove(com);
}

}  // namespace

void fossilServiceInit() {
    fossil = FossilServiceState{};
    lineNoteChange();
    for (int com = 1; com <= 4; ++com) lineSetFossilActive(com, false);
    cpuSetVector(FOSSIL_VECTOR, CpuVector{nullptr, fossilServiceCall});
}

void fossilServicePump() {
    for (int com = 1; com <= 4; ++com)
        if (lineFossilActive(com) || !fossil.ports[com - 1].tx.empty()) fossilMove(com);
}

namespace {

FossilPort& fossilPortOf(int com) { return fossil.ports[com - 1]; }

// Each function's work, on a port the driver serves (com 1..4).

void fossilServeSetSpeed(CpuRegs& regs, int com) {
    lineSetSpeed(com, fossilSpeeds[cpuLow(regs.ax) >> 5]);
    regs.ax = fossilStatus(com);
}

// The byte straight onto the line when nothing is queued before it (the
// status worked out afresh), else it waits for room in the queue.
void fossilServeSendWait(CpuRegs& regs, int com) {
    uint8_t byte = cpuLow(regs.ax);
    FossilPort& p = fossilPortOf(com);
    if (p.tx.empty() && lineCanSend(com)) {
        lineSend(com, byte);
        regs.ax = fossilCurrentStatus(com);
        return;
    }
    lineNoteChange();
    bool room = fossilWait(com, [&] { return p.tx.size() < FOSSIL_BUFFER_SIZE; });
    if (room) fossilSend(com, byte);
    regs.ax = static_cast<uint16_t>(fossilStatus(com) | (room ? 0 : FOSSIL_TIMEOUT));
}

void fossilServeReceiveWait(CpuRegs& regs, int com) {
    FossilPort& p = fossilPortOf(com);
    if (fossilWait(com, [&] { return !p.rx.empty(); })) {
        regs.ax = p.rx.front();
        p.rx.pop_front();
    } else {
        regs.ax = FOSSIL_TIMEOUT;
    }
}

void fossilServeStatus(CpuRegs& regs, int com) { regs.ax = fossilCurrentStatus(com); }

// A port with no line behind it fails as a FOSSIL's does: AX left without the
// signature and nothing else touched.
void fossilServeInit(CpuRegs& regs, int com) {
    if (!lineWired(com)) return;
    lineSetFossilActive(com, true);
    lineSetModem(com, true, true);
    regs.ax = FOSSIL_SIGNATURE;
    regs.bx = cpuWord(FOSSIL_REVISION, FOSSIL_HIGHEST_FUNCTION);
}

void fossilServeDeinit(CpuRegs&, int com) {
    lineSetFossilActive(com, false);  // DTR is left as it is, so the caller stays connected
}

void fossilServeSetDtr(CpuRegs& regs, int com) { lineSetDtr(com, cpuLow(regs.ax) != 0); }

void fossilServeTimerInfo(CpuRegs& regs, int) {
    regs.ax = cpuWord(18, 0x1C);  // timer tick interrupt 1Ch, 18 ticks a second
    regs.dx = 55;                 // milliseconds per tick
}

void fossilServeFlushOutput(CpuRegs&, int com) {
    FossilPort& p = fossilPortOf(com);
    fossilWait(com, [&] { return p.tx.empty(); });
    lineFlush(com, FOSSIL_WAIT_MS);
}

void fossilServePurgeOutput(CpuRegs&, int com) { fossilPortOf(com).tx.clear(); }
void fossilServePurgeInput(CpuRegs&, int com) { fossilPortOf(com).rx.clear(); }

void fossilServeSendNoWait(CpuRegs& regs, int com) {
    FossilPort& p = fossilPortOf(com);
    fossilMove(com);
    if (p.tx.size() < FOSSIL_BUFFER_SIZE) {
        fossilSend(com, cpuLow(regs.ax));
        regs.ax = 1;
    } else {
        regs.ax = 0;
    }
}

void fossilServePeek(CpuRegs& regs, int com) {
    FossilPort& p = fossilPortOf(com);
    fossilMove(com);
    regs.ax = p.rx.empty() ? 0xFFFF : p.rx.front();
}

void fossilServeReadBlock(CpuRegs& regs, int com) {
    FossilPort& p = fossilPortOf(com);
    fossilMove(com);
    uint8_t* into = cpuMemory(regs.es, regs.di, regs.cx);
    uint16_t count = 0;
    for (; into && count < regs.cx && !p.rx.empty(); ++count) {
        into[count] = p.rx.front();
        p.rx.pop_front();
    }
    regs.ax = count;
}

// What the line takes at once goes straight onto it (behind whatever is
// queued); the rest of what fits joins the queue. Only a queue that grew, or
// a line that filled, changes the status, so a run that goes straight out
// leaves the kept status standing, as single sends do.
void fossilServeWriteBlock(CpuRegs& regs, int com) {
    FossilPort& p = fossilPortOf(com);
    const uint8_t* bytes = cpuMemory(regs.es, regs.di, regs.cx);
    if (!bytes) {
        regs.ax = 0;
        return;
    }
    std::size_t count = regs.cx, taken = 0;
    if (!p.tx.empty()) fossilMove(com);
    if (p.tx.empty()) taken = lineSendRun(com, bytes, count);
    if (taken < count && p.tx.size() < FOSSIL_BUFFER_SIZE) {
        for (; taken < count && p.tx.size() < FOSSIL_BUFFER_SIZE; ++taken)
            p.tx.push_back(bytes[taken]);
        lineNoteChange();
        fossilMove(com);
    }
    regs.ax = static_cast<uint16_t>(taken);
}

// One entry per function number. A function that may change what the pump
// moves (buffers, ownership of the port) has the change noted before it runs,
// so the kept status is worked out again; status, send and write block note
// their own changes, only when there are some.
struct FossilFunctionEntry {
    void (*serve)(CpuRegs& regs, int com) = nullptr;  // nullptr: not served
    bool changesLines = false;
};

constexpr std::size_t FOSSIL_FUNCTION_SLOTS = FOSSIL_DEINIT_EXTENDED + 1;

constexpr std::array<FossilFunctionEntry, FOSSIL_FUNCTION_SLOTS> fossilFunctionTable() {
    std::array<FossilFunctionEntry, FOSSIL_FUNCTION_SLOTS> t{};
    t[FOSSIL_SET_SPEED] = {fossilServeSetSpeed, true};
    t[FOSSIL_SEND_WAIT] = {fossilServeSendWait, false};
    t[FOSSIL_RECEIVE_WAIT] = {fossilServeReceiveWait, true};
    t[FOSSIL_STATUS] = {fossilServeStatus, false};
    t[FOSSIL_INIT] = {fossilServeInit, true};
    t[FOSSIL_DEINIT] = {fossilServeDeinit, true};
    t[FOSSIL_SET_DTR] = {fossilServeSetDtr, true};
    t[FOSSIL_TIMER_INFO] = {fossilServeTimerInfo, false};
    t[FOSSIL_FLUSH_OUTPUT] = {fossilServeFlushOutput, true};
    t[FOSSIL_PURGE_OUTPUT] = {fossilServePurgeOutput, true};
    t[FOSSIL_PURGE_INPUT] = {fossilServePurgeInput, true};
    t[FOSSIL_SEND_NO_WAIT] = {fossilServeSendNoWait, true};
    t[FOSSIL_PEEK] = {fossilServePeek, true};
    t[FOSSIL_READ_BLOCK] = {fossilServeReadBlock, true};
    t[FOSSIL_WRITE_BLOCK] = {fossilServeWriteBlock, false};
    t[FOSSIL_INIT_EXTENDED] = t[FOSSIL_INIT];
    t[FOSSIL_DEINIT_EXTENDED] = t[FOSSIL_DEINIT];
    return t;
}

constexpr std::array<FossilFunctionEntry, FOSSIL_FUNCTION_SLOTS> fossilFunctions =
    fossilFunctionTable();

// Status, and a send that goes straight out, while nothing changed since the
// last status: the answer is that status (a byte sent straight out leaves it
// as it was). These are the calls a door makes for every byte, so they are
// answered before the table with a few tests inline.
inline bool fossilQuickAnswer(CpuRegs& regs) {
    if (regs.dx > 3) return false;
    const FossilQuick& q = fossil.quick[regs.dx];
    if (q.statusAt != lineChanges()) return false;
    uint8_t function = cpuHigh(regs.ax);
    bool answered = function == FOSSIL_STATUS || (function == FOSSIL_SEND_WAIT && q.direct &&
                                                  lineSendPlain(regs.dx + 1, cpuLow(regs.ax)));
    if (answered) regs.ax = q.status;
    return answered;
}

// Every call the quick answer leaves: the function's entry in the table. Out
// of line, so the quick answer above needs no stack frame.
[[gnu::noinline]] void fossilServeFromTable(CpuRegs& regs) {
    uint8_t function = cpuHigh(regs.ax);
    if (function >= fossilFunctions.size() || !fossilFunctions[function].serve) return;
    // Above the four ports the status is empty (no byte waiting, no carrier),
    // init fails, and everything else is ignored.
    if (regs.dx > 3) {
        if (function == FOSSIL_STATUS) regs.ax = 0;
        return;
    }
    const FossilFunctionEntry& entry = fossilFunctions[function];
    if (entry.changesLines) lineNoteChange();
    entry.serve(regs, regs.dx + 1);
}

}  // namespace

void fossilServiceCall(CpuRegs& regs) {
    if (!fossilQuickAnswer(regs)) fossilServeFromTable(regs);
}
