// platform/services/fossil_service.cpp -- the software FOSSIL driver. Functions served:
// 00h set speed, 01h send with wait, 02h receive with wait, 03h status, 04h init,
// 05h deinit, 06h DTR, 07h timer information, 08h flush, 09h purge output,
// 0Ah purge input, 0Bh send without wait, 0Ch peek.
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
    while (p.rx.size() < FOSSIL_BUFFER_SIZE && lineInputReady(com)) p.rx.push_back(lineTakeInput(com));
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
// Every function but the two a door calls for each byte, and those two when
// the status must be worked out afresh or the byte cannot go straight out.
[[gnu::noinline]] void fossilServiceOther(CpuRegs& regs);

[[gnu::noinline]] void fossilServiceSlow(CpuRegs& regs) {
    if (regs.dx <= 3) {
        int com = regs.dx + 1;
        uint8_t function = cpuHigh(regs.ax);
        if (function == 0x03) {
            regs.ax = fossilCurrentStatus(com);
            return;
        }
        if (function == 0x01 && fossil.ports[com - 1].tx.empty() && lineCanSend(com)) {
            lineSend(com, cpuLow(regs.ax));  // straight onto the line
            regs.ax = fossilCurrentStatus(com);
            return;
        }
    }
    fossilServiceOther(regs);
}
}  // namespace

void fossilServiceCall(CpuRegs& regs) {
    // Status (03h) and send (01h) while nothing changed since the last status:
    // the answer is that status (a byte sent straight out leaves it as it was).
    if (regs.dx <= 3) {
        const FossilQuick& q = fossil.quick[regs.dx];
        if (q.statusAt == lineChanges()) {
            uint8_t function = cpuHigh(regs.ax);
            if (function == 0x03 || (function == 0x01 && q.direct && lineSendPlain(regs.dx + 1, cpuLow(regs.ax)))) {
                regs.ax = q.status;
                return;
            }
        }
    }
    fossilServiceSlow(regs);
}

namespace {

// Every function here may change what the pump moves (buffers, ownership of
// the port); the two fast ones above leave nothing for it.
void fossilServiceOther(CpuRegs& regs) {
    lineNoteChange();
    uint8_t function = cpuHigh(regs.ax);
    bool init = function == 0x04 || function == 0x1C;
    // A port this driver does not serve (above the four, or with no line behind
    // it): init fails as a FOSSIL's does, AX left without the signature and
    // nothing else touched. Above the four the status is empty (no byte
    // waiting, no carrier) and everything else is ignored.
    if (regs.dx > 3) {
        if (function == 0x03) regs.ax = 0;
        return;
    }
    int com = regs.dx + 1;
    if (init && !lineWired(com)) return;
    FossilPort& p = fossil.ports[com - 1];
    switch (function) {
    case 0x00:
        lineSetSpeed(com, fossilSpeeds[cpuLow(regs.ax) >> 5]);
        regs.ax = fossilStatus(com);
        break;
    case 0x01: {  // the byte could not go straight out: wait for room in the queue
        uint8_t byte = cpuLow(regs.ax);
        bool room = fossilWait(com, [&] { return p.tx.size() < FOSSIL_BUFFER_SIZE; });
        if (room) fossilSend(com, byte);
        regs.ax = static_cast<uint16_t>(fossilStatus(com) | (room ? 0 : FOSSIL_TIMEOUT));
        break;
    }
    case 0x02:
        if (fossilWait(com, [&] { return !p.rx.empty(); })) {
            regs.ax = p.rx.front();
            p.rx.pop_front();
        } else {
            regs.ax = FOSSIL_TIMEOUT;
        }
        break;
    case 0x03:
        fossilMove(com);
        regs.ax = fossilStatus(com);
        break;
    case 0x04:
    case 0x1C:
        lineSetFossilActive(com, true);
        lineSetModem(com, true, true);
        regs.ax = FOSSIL_SIGNATURE;
        regs.bx = cpuWord(FOSSIL_REVISION, FOSSIL_HIGHEST_FUNCTION);
        break;
    case 0x05:
    case 0x1D:
        lineSetFossilActive(com, false);  // DTR is left as it is, so the caller stays connected
        break;
    case 0x06:
        lineSetDtr(com, cpuLow(regs.ax) != 0);
        break;
    case 0x07:
        regs.ax = cpuWord(18, 0x1C);  // timer tick interrupt 1Ch, 18 ticks a second
        regs.dx = 55;                 // milliseconds per tick
        break;
    case 0x08:
        fossilWait(com, [&] { return p.tx.empty(); });
        lineFlush(com, FOSSIL_WAIT_MS);
        break;
    case 0x09:
        p.tx.clear();
        break;
    case 0x0A:
        p.rx.clear();
        break;
    case 0x0B:
        fossilMove(com);
        if (p.tx.size() < FOSSIL_BUFFER_SIZE) {
            fossilSend(com, cpuLow(regs.ax));
            regs.ax = 1;
        } else {
            regs.ax = 0;
        }
        break;
    case 0x0C:
        fossilMove(com);
        regs.ax = p.rx.empty() ? 0xFFFF : p.rx.front();
        break;
    default:
        break;
    }
}

}  // namespace
