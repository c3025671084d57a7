// The FOSSIL service on vector 14h, called with raw registers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/board/cpu.h"
#include "platform/services/bios_serial.h"
#include "platform/services/fossil_service.h"
#include "platform/lines/line.h"
#include "platform/lines/line_memory.h"
#include "platform/board/machine.h"
#include "platform/wiring.h"
#include "rig/line_rig.h"
#include "rig/rig.h"

namespace {

CpuRegs fossilAsk(uint8_t function, uint8_t al = 0, uint16_t dx = 0) {
    CpuRegs r;
    r.ax = cpuWord(function, al);
    r.dx = dx;
    cpuInterrupt(FOSSIL_VECTOR, r);
    return r;
}

class FossilServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        rigInit();
        rigWireCaller(1);
    }
};

TEST_F(FossilServiceTest, InitAnswersTheSignatureAndRaisesDtrDeinitLeavesIt) {
    CpuRegs r = fossilAsk(0x04);
    EXPECT_EQ(r.ax, 0x1954);
    EXPECT_EQ(cpuHigh(r.bx), 5);
    EXPECT_GE(cpuLow(r.bx), 0x09);
    EXPECT_TRUE(lineOf(1)->dtr);
    fossilAsk(0x05);
    EXPECT_TRUE(lineOf(1)->dtr);
    EXPECT_NE(fossilAsk(0x04, 0, 7).ax, 0x1954) << "a port it does not serve";
}

// Init of a port with no line behind it, or above the four, fails: AX keeps
// what the door put there, and the port is not taken (no DTR, the UART model
// keeps its received bytes). Above the four the status answers nothing.
TEST_F(FossilServiceTest, InitFailsOnAPortItCannotServe) {
    for (uint16_t dx : {uint16_t{1}, uint16_t{4}, uint16_t{7}, uint16_t{0xFFFF}}) {
        CpuRegs r = fossilAsk(0x04, 0, dx);
        // Function 04h with AL 0 goes in as 0x0400, so the same value coming back shows that AX
        // was left alone.
        EXPECT_EQ(r.ax, 0x0400) << "port " << dx;
        if (dx > 3) {
            EXPECT_EQ(fossilAsk(0x03, 0, dx).ax, 0) << "port " << dx;
        }
    }
    EXPECT_FALSE(lineOf(2)->dtr);
    EXPECT_FALSE(lineFossilActive(2));
    EXPECT_EQ(fossilAsk(0x03, 0, 1).ax & FOSSIL_DCD, 0);
    lineMemoryAttach(2);
    EXPECT_EQ(fossilAsk(0x04, 0, 1).ax, FOSSIL_SIGNATURE) << "once wired it serves the port";
}

TEST_F(FossilServiceTest, StatusBits) {
    fossilAsk(0x04);
    // 0x6088 is 0x4000 (output empty) + 0x2000 (room for output) + 0x80 (carrier) + 0x08.
    EXPECT_EQ(fossilAsk(0x03).ax, 0x6088) << "room, empty, carrier, bit 3";
    rigCallerSends("k");
    lineMemoryInjectOverrun(1);
    // The waiting byte adds 0x0100 and the overrun 0x0200. Reading the status clears the overrun,
    // so the same call next gives 0x6188.
    EXPECT_EQ(fossilAsk(0x03).ax, 0x6388);
    EXPECT_EQ(fossilAsk(0x03).ax, 0x6188) << "overrun reported once";
    rigDropCarrier();
    EXPECT_EQ(fossilAsk(0x03).ax & 0x80, 0x80) << "carrier lasts while a byte is buffered";
    // Taking the last buffered byte is what lets the carrier bit fall, so the status after it
    // loses 0x80 and reads 0x6008.
    EXPECT_EQ(fossilAsk(0x02).ax, 'k');
    EXPECT_EQ(fossilAsk(0x03).ax, 0x6008);
    lineMemoryAttach(2);
    lineMemoryStall(2, true);
    fossilAsk(0x04, 0, 1);
    fossilAsk(0x01, 'x', 1);
    EXPECT_EQ(fossilAsk(0x03, 0, 1).ax & 0x6000, 0x2000) << "output waiting: room but not empty";
    fossilAsk(0x09, 0, 1);
    EXPECT_EQ(fossilAsk(0x03, 0, 1).ax & 0x6000, 0x6000) << "purged";
}

// Status and sends answered without recomputing must still see every change
// of the line in between: stall, carrier, filters.
TEST_F(FossilServiceTest, QuickAnswersFollowEveryChangeOfTheLine) {
    fossilAsk(0x04);
    fossilAsk(0x03);
    fossilAsk(0x01, 'a');
    lineMemoryStall(1, true);
    EXPECT_EQ(fossilAsk(0x01, 'b').ax & 0x4000, 0) << "a stalled line queues the byte";
    EXPECT_EQ(lineMemoryTake(1), "a");
    lineMemoryStall(1, false);
    EXPECT_EQ(fossilAsk(0x03).ax & 0x6000, 0x6000);
    EXPECT_EQ(lineMemoryTake(1), "b");
    rigDropCarrier();
    EXPECT_EQ(fossilAsk(0x01, 'c').ax & 0x80, 0) << "carrier gone";
    EXPECT_EQ(lineMemoryTake(1), "");

    lineMemoryAttach(2, true, false);  // telnet
    lineMemoryAttach(3, false, true);  // utf8
    for (uint16_t port : {uint16_t{1}, uint16_t{2}}) {
        fossilAsk(0x04, 0, port);
        fossilAsk(0x03, 0, port);
        for (uint8_t byte : {uint8_t{'x'}, uint8_t{0xFF}, uint8_t{0xC9}})
            fossilAsk(0x01, byte, port);
    }
    std::string offers = lineMemoryTake(2);
    EXPECT_EQ(offers.substr(offers.size() - 4), "x\xff\xff\xc9")
        << "255 doubled, the rest as it is";
    EXPECT_EQ(lineMemoryTake(3), "x\u00a0\u2554") << "CP437 as UTF-8";
}

CpuRegs fossilBlock(uint8_t function, uint16_t segment, uint16_t offset, uint16_t count,
                    uint16_t dx = 0) {
    CpuRegs r;
    r.ax = cpuWord(function, 0);
    r.cx = count;
    r.dx = dx;
    r.es = segment;
    r.di = offset;
    cpuInterrupt(FOSSIL_VECTOR, r);
    return r;
}

std::string memoryText(uint16_t segment, uint16_t count) {
    return std::string(reinterpret_cast<const char*>(cpuMemory(segment, 0, count)), count);
}

// Write block takes what the line and the queue hold now, never waits, and
// answers how many it took; read block hands over what is waiting. A buffer
// that does not lie wholly in conventional memory moves nothing.
TEST_F(FossilServiceTest, BlocksMoveWhatFitsWithoutWaiting) {
    EXPECT_EQ(cpuLow(fossilAsk(0x04).bx), 0x19) << "write block is the highest function";
    lineMemoryAttach(2, true, false);  // telnet
    fossilAsk(0x04, 0, 1);
    lineMemoryTake(2);
    std::memcpy(cpuMemory(0x2000, 0, 4),
                "ab\xff"
                "c",
                4);
    EXPECT_EQ(fossilBlock(0x19, 0x2000, 0, 4, 1).ax, 4);
    EXPECT_EQ(lineMemoryTake(2),
              "ab\xff\xff"
              "c")
        << "255 doubled";

    std::string text;
    for (int i = 0; i < 6000; ++i) text += static_cast<char>('a' + i % 26);
    std::memcpy(cpuMemory(0x3000, 0, 6000), text.data(), text.size());
    lineMemoryStall(1, true);
    EXPECT_EQ(fossilBlock(0x19, 0x3000, 0, 6000).ax, FOSSIL_BUFFER_SIZE)
        << "a stalled line: the queue fills";
    EXPECT_EQ(fossilAsk(0x03).ax & 0x6000, 0) << "no room, not empty";
    EXPECT_EQ(fossilBlock(0x19, 0x3000, 0, 6000).ax, 0)
        << "a full queue takes nothing and does not wait";
    lineMemoryStall(1, false);
    fossilAsk(0x08);
    EXPECT_EQ(lineMemoryTake(1), text.substr(0, FOSSIL_BUFFER_SIZE));
    EXPECT_EQ(fossilBlock(0x19, 0x3000, 0, 6000).ax, 6000) << "an idle line takes a whole block";
    EXPECT_EQ(lineMemoryTake(1), text);

    EXPECT_EQ(fossilBlock(0x19, 0xA000, 0, 1).ax, 0) << "past conventional memory";
    EXPECT_EQ(fossilBlock(0x19, 0x9FFF, 0x000F, 2).ax, 0) << "running past its end";

    rigCallerSends("hello");
    fossilAsk(0x03);
    EXPECT_EQ(fossilBlock(0x18, 0x4000, 0, 3).ax, 3);
    EXPECT_EQ(memoryText(0x4000, 3), "hel");
    EXPECT_EQ(fossilBlock(0x18, 0x4000, 0, 10).ax, 2);
    EXPECT_EQ(memoryText(0x4000, 2), "lo");
    EXPECT_EQ(fossilBlock(0x18, 0x4000, 0, 10).ax, 0) << "nothing waiting: no wait either";
}

TEST_F(FossilServiceTest, WaitsAreBounded) {
    fossilAsk(0x04);
    EXPECT_EQ(fossilAsk(0x02).ax & 0x8000, 0x8000) << "receive with nothing coming times out";
    lineMemoryStall(1, true);
    // Fills the output buffer exactly, so the next send has no room and must give up with the
    // timeout bit 0x8000. That 'b' is not queued, which is why the final take holds only the 'a'
    // bytes.
    for (std::size_t i = 0; i < FOSSIL_BUFFER_SIZE; ++i) fossilAsk(0x01, 'a');
    EXPECT_EQ(fossilAsk(0x01, 'b').ax & 0x8000, 0x8000) << "send on a stalled, full line times out";
    fossilAsk(0x08);  // flush returns too
    lineMemoryStall(1, false);
    fossilAsk(0x08);
    EXPECT_EQ(lineMemoryTake(1), std::string(FOSSIL_BUFFER_SIZE, 'a'));
}

TEST(FossilServiceOff, DoorFossilOffPutsTheBiosSerialServiceOnVector14) {
    rigInit();
    // The variable must be set before wiringInit, which chooses the handler for the vector, and is
    // removed straight after so that later tests don't inherit it.
    setenv("DOOR_FOSSIL", "off", 1);
    wiringInit();
    unsetenv("DOOR_FOSSIL");
    EXPECT_EQ(cpuGetVector(FOSSIL_VECTOR), (CpuVector{nullptr, biosSerialCall}));
    EXPECT_NE(fossilAsk(0x04).ax, 0x1954);
    wiringShutdown();
}

}  // namespace
