// The FOSSIL interface's calls, seen by a recording INT 14h service.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "comms/fossil.h"
#include "comms/port.h"
#include "platform/board/cpu.h"
#include "rig/rig.h"

namespace {

// Checks which INT 14h calls the FOSSIL layer makes, and in what order, by putting fossilRecorder
// in the interrupt vector. The fixture renews the rig, the port layer and the one shared fossilLog
// before each test, then installs the recorder. A test shapes the driver's replies through the
// log's fields, makes its calls and compares the recorded registers; functions() reduces them to
// their function numbers. Calls pile up in the log, so a test with several phases clears them
// before the phase it wants to count.
struct FossilCallLog {
    std::vector<CpuRegs> calls;
    uint16_t statusAx = 0x6008;  // transmitter empty, nothing waiting
    uint16_t initAx = FOSSIL_INIT_SIGNATURE;
    uint16_t initBx = 0x0519;  // revision 5, functions up to write block
    uint8_t nextByte = 'k';
    std::vector<uint16_t> blockTakes;  // what successive write blocks take (all when none left)
    std::string sent;                  // the bytes as the driver took them
};
FossilCallLog fossilLog;

void fossilRecorder(CpuRegs& regs) {
    // Copied before the switch writes any reply, so the log holds the registers as the caller sent
    // them.
    fossilLog.calls.push_back(regs);
    switch (cpuHigh(regs.ax)) {
    case 0x01: fossilLog.sent += static_cast<char>(cpuLow(regs.ax)); break;
    case 0x02: regs.ax = fossilLog.nextByte; break;
    case 0x03: regs.ax = fossilLog.statusAx; break;
    case 0x04:
        regs.ax = fossilLog.initAx;
        regs.bx = fossilLog.initBx;
        break;
    case 0x19: {
        uint16_t take = regs.cx;
        // Each write block uses up one entry, never taking more than CX; with the list empty it
        // takes everything. Only the bytes taken reach sent, and AX reports their count, which
        // tells the sender where to go on.
        if (!fossilLog.blockTakes.empty()) {
            take = std::min(take, fossilLog.blockTakes.front());
            fossilLog.blockTakes.erase(fossilLog.blockTakes.begin());
        }
        const uint8_t* from = cpuMemory(regs.es, regs.di, regs.cx);
        fossilLog.sent.append(reinterpret_cast<const char*>(from), take);
        regs.ax = take;
        break;
    }
    default: break;
    }
}

class FossilInterfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        rigInit();
        portLayerInit();
        fossilLog = FossilCallLog{};
        cpuSetVector(FOSSIL_INT, CpuVector{nullptr, fossilRecorder});
    }
};

std::vector<uint8_t> functions() {
    std::vector<uint8_t> f;
    for (const CpuRegs& r : fossilLog.calls) f.push_back(cpuHigh(r.ax));
    return f;
}

TEST_F(FossilInterfaceTest, SpeedCodes) {
    // The low five bits are 00011 in every row and the top three carry the speed: 2400 gives 101,
    // 9600 gives 111. Speeds without a code of their own here, such as 600 or 57600, share 000
    // with 19200.
    const struct {
        uint16_t baud;
        uint8_t al;
    } cases[] = {{300, 0x43},   {1200, 0x83},  {2400, 0xA3}, {4800, 0xC3}, {9600, 0xE3},
                 {19200, 0x03}, {38400, 0x03}, {600, 0x03},  {110, 0x03},  {57600, 0x03}};
    for (const auto& c : cases) {
        fossilLog.calls.clear();
        fossilSetBaud(c.baud);
        ASSERT_EQ(fossilLog.calls.size(), 1u);
        EXPECT_EQ(fossilLog.calls[0].ax, cpuWord(0x00, c.al)) << c.baud << " bit/s";
    }
}

TEST_F(FossilInterfaceTest, ReceiveWithNothingWaitingMakesOnlyTheStatusCall) {
    // Starts at a value other than 0 to show that a receive with nothing waiting still writes the
    // variable.
    uint8_t ch = 55;
    EXPECT_FALSE(fossilReceiveChar(ch));
    EXPECT_EQ(ch, 0);
    EXPECT_EQ(functions(), std::vector<uint8_t>{0x03});
    fossilLog.calls.clear();
    // Differs from the default status in bit 0x0100, a character waiting, and bit 0x0080, the
    // carrier.
    fossilLog.statusAx = 0x6188;
    EXPECT_TRUE(fossilReceiveChar(ch));
    EXPECT_EQ(ch, 'k');
    EXPECT_EQ(functions(), (std::vector<uint8_t>{0x03, 0x02}));
}

TEST_F(FossilInterfaceTest, OnlyTheSignatureIsASuccessfulInit) {
    // Near misses: one below the signature, the function number still in AH, and the signature
    // with its bytes swapped.
    for (uint16_t ax : {uint16_t{0x1953}, uint16_t{0x0400}, uint16_t{0x5419}}) {
        fossilLog.initAx = ax;
        EXPECT_FALSE(fossilInit()) << std::hex << ax;
    }
    fossilLog.initAx = 0x1954;
    fossilLog.calls.clear();
    EXPECT_TRUE(fossilInit());
    EXPECT_EQ(fossilLog.calls[0].bx, 0);
}

// A block goes through write block from the door's transfer area when the
// driver has it; what a full driver leaves waits on send-with-wait for one
// byte, then the rest goes on in blocks. A driver without it (or one that did
// not answer init) gets one send per byte. Every way, the bytes arrive once,
// in order.
TEST_F(FossilInterfaceTest, BlocksGoThroughWriteBlockWhereTheDriverHasIt) {
    std::string text;
    // The cast keeps the low byte, and steps of 7 pass through all 256 values before repeating, so
    // zero bytes are covered and a lost or swapped neighbour shows.
    for (int i = 0; i < 9000; ++i) text += static_cast<char>(i * 7);
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    // In the full-driver case the first block takes 100 bytes and one byte waits, the next block
    // takes 0 and another byte waits, then the remaining 8898 go in three blocks. In the peek case
    // the highest function is 0x0C, below write block's 0x19, so each byte is sent singly.
    const struct {
        const char* what;
        uint16_t initAx, initBx;
        std::vector<uint16_t> takes;
        std::vector<uint8_t> functions;
    } cases[] = {
        {"runs of the transfer area's size", 0x1954, 0x0519, {}, {0x19, 0x19, 0x19}},
        {"a full driver: one byte waits, then blocks again",
         0x1954,
         0x051B,
         {100, 0},
         {0x19, 0x01, 0x19, 0x01, 0x19, 0x19, 0x19}},
        {"a driver up to peek only", 0x1954, 0x050C, {}, std::vector<uint8_t>(9000, 0x01)},
        {"no driver answered", 0x1953, 0x0519, {}, std::vector<uint8_t>(9000, 0x01)},
    };
    for (const auto& c : cases) {
        fossilLog = FossilCallLog{};
        fossilLog.initAx = c.initAx;
        fossilLog.initBx = c.initBx;
        fossilLog.blockTakes = c.takes;
        fossilInterface.fossilPort = 1;
        // Has to follow the reply settings, because the answer to init decides whether write block
        // is used; the clear after it keeps init out of the compared list.
        fossilInit();
        fossilLog.calls.clear();
        fossilSendBlock(bytes, text.size());
        EXPECT_EQ(fossilLog.sent, text) << c.what;
        EXPECT_EQ(functions(), c.functions) << c.what;
        for (const CpuRegs& r : fossilLog.calls) {
            EXPECT_EQ(r.dx, 1) << c.what;
            if (cpuHigh(r.ax) == 0x19) {
                EXPECT_LE(r.cx, FOSSIL_TRANSFER_BYTES) << c.what;
            }
        }
    }
}

TEST_F(FossilInterfaceTest, StatusBitsAndPortNumber) {
    fossilInterface.fossilPort = 2;
    fossilLog.statusAx = 0x0108;
    EXPECT_TRUE(fossilCharWaiting());
    EXPECT_FALSE(fossilCarrier());
    fossilLog.statusAx = 0x0088;
    EXPECT_FALSE(fossilCharWaiting());
    EXPECT_TRUE(fossilCarrier());
    fossilSendChar('x');
    fossilFlushOutput();
    fossilPurgeOutput();
    fossilDeinit();
    for (const CpuRegs& r : fossilLog.calls) EXPECT_EQ(r.dx, 2);
    // Index 4 is the first call after the four status queries.
    EXPECT_EQ(fossilLog.calls[4].ax, cpuWord(0x01, 'x'));
    EXPECT_EQ(functions(), (std::vector<uint8_t>{0x03, 0x03, 0x03, 0x03, 0x01, 0x08, 0x09, 0x05}));
}

TEST_F(FossilInterfaceTest, PortOpenDeinitialisesOnlyAPortItRecordedEarlier) {
    portSelectFossil();
    portOpen(2);
    EXPECT_EQ(functions(), std::vector<uint8_t>{0x04});
    // DX counts ports from 0, so the door's port 2 is sent as 1.
    EXPECT_EQ(fossilLog.calls[0].dx, 1);
    EXPECT_TRUE(portLayer.portOpenOk);
    fossilLog.calls.clear();
    fossilLog.initAx = 0x1953;
    portOpen(1);
    // The second open first releases the port recorded by the first, DX 1, then tries the new one,
    // DX 0; the release happens even though the new init fails.
    EXPECT_EQ(functions(), (std::vector<uint8_t>{0x05, 0x04}));
    EXPECT_EQ(fossilLog.calls[0].dx, 1);
    EXPECT_EQ(fossilLog.calls[1].dx, 0);
    EXPECT_FALSE(portLayer.portOpenOk);
}

}  // namespace
