// BIOS video services and the equipment word as each adapter answers them: what
// the door's adapter detection, cursor shapes and mode switches rely on.
#include <gtest/gtest.h>

#include "platform/board/cpu.h"
#include "platform/devices/video.h"
#include "rig/rig.h"

namespace {

// Returns the registers as the service left them. A call that the card does not answer therefore
// gives back its own input, which the tests use to tell the cards apart.
CpuRegs int10(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    CpuRegs r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    cpuInterrupt(0x10, r);
    return r;
}

}  // namespace

TEST(Video, AdapterQueriesPerCard) {
    struct Case {
        VideoCard card;
        // The CGA and MDA leave the 0x0010 that was passed in; the others answer BH=0 for colour
        // and BL=3 for 256K of memory.
        uint16_t egaBx;      // BX after AH=12h BL=10h
        uint16_t fontCx;     // CX after AX=1130h BH=0 (unchanged 0 when unanswered)
        uint16_t equipment;  // bits 4-5 of INT 11h
        uint16_t mode;
        bool colourMemory;
    } cases[] = {
        {VideoCard::vga, 0x0003, 16, 2, 3, true},
        {VideoCard::ega, 0x0003, 14, 2, 3, true},
        {VideoCard::cga, 0x0010, 0, 2, 3, true},
        {VideoCard::mda, 0x0010, 0, 3, 7, false},
    };
    for (const Case& c : cases) {
        // Each card starts from a fresh rig, so no mode or font is carried over from the one
        // before.
        rigInit();
        videoInitCard(c.card);
        SCOPED_TRACE(static_cast<int>(c.card));
        EXPECT_EQ(int10(0x1200, 0x0010).bx, c.egaBx);
        EXPECT_EQ(int10(0x1130, 0x0000).cx, c.fontCx);
        CpuRegs eq;
        cpuInterrupt(0x11, eq);
        EXPECT_EQ((eq.ax >> 4) & 3, c.equipment);
        // AH=0Fh returns the mode in AL and the number of columns in AH.
        EXPECT_EQ(cpuLow(int10(0x0F00).ax), c.mode);
        EXPECT_EQ(cpuHigh(int10(0x0F00).ax), 80);
        // Only one of the two segments is backed by memory, the other gives null, and the backed
        // one must be the same buffer as videoText().
        EXPECT_EQ(videoMemory(VIDEO_COLOUR_SEGMENT) != nullptr, c.colourMemory);
        EXPECT_EQ(videoMemory(VIDEO_MONO_SEGMENT) != nullptr, !c.colourMemory);
        EXPECT_EQ(videoMemory(c.colourMemory ? VIDEO_COLOUR_SEGMENT : VIDEO_MONO_SEGMENT),
                  videoText());
    }
}

TEST(Video, EightPixelFontModeRows) {
    struct Case {
        VideoCard card;
        // With 8-pixel characters, 400 scan lines give 50 rows on the VGA, and 350 give 43 on the
        // EGA, the rest being cut off. The other cards ignore the font call and stay at 25.
        int rows;
        uint16_t fontCx;
    } cases[] = {
        {VideoCard::vga, 50, 8},
        {VideoCard::ega, 43, 8},
        {VideoCard::cga, 25, 0},
        {VideoCard::mda, 25, 0},
    };
    for (const Case& c : cases) {
        rigInit();
        videoInitCard(c.card);
        SCOPED_TRACE(static_cast<int>(c.card));
        int10(0x0003);
        int10(0x1112, 0x0000);
        EXPECT_EQ(videoRows(), c.rows);
        CpuRegs f = int10(0x1130, 0x0000);
        EXPECT_EQ(f.cx, c.fontCx);
        // DL holds the last row, not the count (49 for 50 rows), and is meaningful only on cards
        // that answer.
        if (c.fontCx) {
            EXPECT_EQ(cpuLow(f.dx), c.rows - 1);
        }
        int10(c.card == VideoCard::mda ? 0x0007 : 0x0003);  // back to 25 rows
        EXPECT_EQ(videoRows(), 25);
    }
}

TEST(Video, SetModeClearsAndCursorServices) {
    rigInit();
    videoText()[0] = 'X';
    videoText()[1] = 0x1F;
    // DH is the row and DL the column, so 0x0510 is row 5, column 0x10 = 16.
    int10(0x0200, 0, 0, 0x0510);  // row 5, column 16
    EXPECT_EQ(videoCursorRow(), 5);
    EXPECT_EQ(videoCursorColumn(), 16);
    CpuRegs r = int10(0x0300);
    EXPECT_EQ(r.dx, 0x0510);

    int10(0x0100, 0, 0x2000);  // start line bit 5: hidden
    EXPECT_FALSE(videoCursorVisible());
    int10(0x0100, 0, 0x0E0F);
    EXPECT_TRUE(videoCursorVisible());
    EXPECT_EQ(videoCursorStart(), 0x0E);
    EXPECT_EQ(videoCursorEnd(), 0x0F);

    // Setting mode 3 again while already in it must still clear the screen and count as a change.
    uint64_t before = videoGeneration();
    int10(0x0003);
    EXPECT_GT(videoGeneration(), before);
    EXPECT_EQ(videoText()[0], ' ');
    EXPECT_EQ(videoText()[1], 7);
    EXPECT_EQ(videoCursorRow(), 0);
    int10(0x0007);  // a mode the VGA model does not offer is ignored
    EXPECT_EQ(videoMode(), 3);
}
