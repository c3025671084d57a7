// platform/devices/video.cpp -- the display adapter and its BIOS: text memory, cursor,
// INT 10h (mode, cursor, fonts, EGA information) and INT 11h (equipment word).
// Which services answer depends on the card, so the door's adapter detection
// sees what it would on that hardware.
#include "platform/devices/video.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/board/cpu.h"
#include "platform/board/machine.h"

namespace {

constexpr int VIDEO_CELLS = VIDEO_COLUMNS * VIDEO_MAX_ROWS;
constexpr uint8_t VIDEO_CURSOR_HIDDEN = 0x20;
constexpr uint8_t VIDEO_EGA_MEMORY_256K = 3;

struct VideoCardInfo {
    std::string_view name;
    bool ega;            // answers INT 10h AH=11h/12h
    bool mono;           // text memory at B000h, mode 7
    uint8_t fontHeight;  // scan lines per character at 25 rows
    int rows8x8;         // rows with the 8-pixel font (25: no such mode)
};

const VideoCardInfo VIDEO_CARDS[] = {
    {"vga", true, false, 16, 50},
    {"ega", true, false, 14, 43},
    {"cga", false, false, 8, 25},
    {"mda", false, true, 14, 25},
};

struct VideoState {
    VideoCard card = VideoCard::vga;
    std::array<uint8_t, VIDEO_CELLS * 2> memory{};
    uint16_t mode = VIDEO_MODE_CO80;
    int rows = 25;
    int charHeight = 16;
    int cursorColumn = 0, cursorRow = 0;
    uint8_t cursorStart = 14, cursorEnd = 15;
    uint64_t generation = 0;
    VideoFetch fetch = nullptr;  // the writer that hands its changes over late
};

VideoState video;

// Takes over what the registered writer has not handed over yet.
void videoPull() {
    if (!video.fetch) return;
    int column = -1, row = -1;
    if (!video.fetch(column, row)) return;
    ++video.generation;
    if (column >= 0 && column < VIDEO_COLUMNS && row >= 0 && row < VIDEO_MAX_ROWS) {
        video.cursorColumn = column;
        video.cursorRow = row;
    }
}

const VideoCardInfo& videoInfo() { return VIDEO_CARDS[static_cast<int>(video.card)]; }

void videoClear() {
    for (int i = 0; i < VIDEO_CELLS; ++i) {
        video.memory[2 * i] = ' ';
        video.memory[2 * i + 1] = 7;
    }
}

void videoNormalCursor() {
    video.cursorStart = static_cast<uint8_t>(video.charHeight - 2);
    video.cursorEnd = static_cast<uint8_t>(video.charHeight - 1);
}

// AH=00h: a mode the card has clears the screen (unless AL bit 7) and homes the
// cursor; a mode it lacks is ignored.
void videoSetMode(uint8_t al) {
    uint8_t mode = al & 0x7F;
    const VideoCardInfo& info = videoInfo();
    bool known = info.mono ? mode == VIDEO_MODE_MONO : (mode == 2 || mode == VIDEO_MODE_CO80);
    if (!known) return;
    video.mode = mode;
    video.rows = 25;
    video.charHeight = info.fontHeight;
    if (!(al & 0x80)) videoClear();
    video.cursorColumn = video.cursorRow = 0;
    videoNormalCursor();
    ++video.generation;
}

// AX=11xxh: character generator. Loading a ROM font sets the rows it gives.
void videoFont(CpuRegs& r) {
    const VideoCardInfo& info = videoInfo();
    uint8_t al = cpuLow(r.ax);
    uint8_t height = 0;
    switch (al) {
    case 0x11:
    case 0x01: height = 14; break;
    case 0x12:
    case 0x02: height = 8; break;
    case 0x14:
    case 0x04: height = info.name == "vga" ? 16 : 0; break;
    case 0x30:
        if (cpuHigh(r.bx) == 0) {
            r.cx = static_cast<uint16_t>(video.charHeight);
            r.dx = static_cast<uint16_t>((r.dx & 0xFF00) | (video.rows - 1));
        }
        return;
    default: return;
    }
    if (height == 0 || info.mono) return;
    int scanLines = info.name == "vga" ? 400 : 350;
    video.charHeight = height;
    video.rows = std::min(VIDEO_MAX_ROWS, scanLines / height);
    if (height == 8) video.rows = info.rows8x8;
    videoNormalCursor();
    if (video.cursorRow >= video.rows) video.cursorRow = video.rows - 1;
    ++video.generation;
}

void videoInt10(CpuRegs& r) {
    videoPull();
    const VideoCardInfo& info = videoInfo();
    switch (cpuHigh(r.ax)) {
    case 0x00: videoSetMode(cpuLow(r.ax)); break;
    case 0x01:
        video.cursorStart = cpuHigh(r.cx);
        video.cursorEnd = cpuLow(r.cx);
        ++video.generation;
        break;
    case 0x02: videoSetCursor(cpuLow(r.dx), cpuHigh(r.dx)); break;
    case 0x03:
        r.dx = cpuWord(static_cast<uint8_t>(video.cursorRow),
                       static_cast<uint8_t>(video.cursorColumn));
        r.cx = cpuWord(video.cursorStart, video.cursorEnd);
        break;
    case 0x0F:
        r.ax = cpuWord(VIDEO_COLUMNS, static_cast<uint8_t>(video.mode));
        r.bx = static_cast<uint16_t>(r.bx & 0x00FF);  // active page 0
        break;
    case 0x11:
        if (info.ega) videoFont(r);
        break;
    case 0x12:
        if (info.ega && cpuLow(r.bx) == 0x10) {
            r.bx = cpuWord(video.mode == VIDEO_MODE_MONO ? 1 : 0, VIDEO_EGA_MEMORY_256K);
            r.cx = 0x0009;  // feature bits 0, switches: enhanced colour display
        }
        break;
    default: break;
    }
}

// INT 11h: the equipment word; bits 4-5 hold the initial video mode
// (2 = 80x25 colour, 3 = 80x25 monochrome), bit 0 a floppy drive.
void videoInt11(CpuRegs& r) {
    r.ax = static_cast<uint16_t>((videoInfo().mono ? 3 : 2) << 4 | 0x01);
}

VideoCard videoCardFromEnv() {
    const char* v = std::getenv("DOOR_VIDEO");
    if (!v) return VideoCard::vga;
    for (int i = 0; i < 4; ++i)
        if (VIDEO_CARDS[i].name == v) return static_cast<VideoCard>(i);
    return VideoCard::vga;
}

}  // namespace

void videoInit() { videoInitCard(videoCardFromEnv()); }

void videoInitCard(VideoCard card) {
    videoPull();  // what was written before the reset is gone with it
    uint64_t generation = video.generation;
    VideoFetch fetch = video.fetch;
    video = VideoState{};
    video.card = card;
    video.generation = generation + 1;
    video.fetch = fetch;
    const VideoCardInfo& info = videoInfo();
    video.mode = info.mono ? VIDEO_MODE_MONO : VIDEO_MODE_CO80;
    video.charHeight = info.fontHeight;
    videoNormalCursor();
    videoClear();
    CpuVector v10;
    v10.service = videoInt10;
    cpuSetVector(0x10, v10);
    CpuVector v11;
    v11.service = videoInt11;
    cpuSetVector(0x11, v11);
}

VideoCard videoCard() { return video.card; }

uint8_t* videoMemory(uint16_t segment) {
    uint16_t own = videoInfo().mono ? VIDEO_MONO_SEGMENT : VIDEO_COLOUR_SEGMENT;
    return segment == own ? video.memory.data() : nullptr;
}

uint8_t* videoText() { return video.memory.data(); }

int videoRows() { return video.rows; }
uint16_t videoMode() { return video.mode; }

void videoSetCursor(int column, int row) {
    videoPull();
    if (column < 0 || column >= VIDEO_COLUMNS || row < 0 || row >= VIDEO_MAX_ROWS) return;
    if (column == video.cursorColumn && row == video.cursorRow) return;
    video.cursorColumn = column;
    video.cursorRow = row;
    ++video.generation;
}

int videoCursorColumn() {
    videoPull();
    return video.cursorColumn;
}
int videoCursorRow() {
    videoPull();
    return video.cursorRow;
}
uint8_t videoCursorStart() { return video.cursorStart; }
uint8_t videoCursorEnd() { return video.cursorEnd; }
bool videoCursorVisible() { return !(video.cursorStart & VIDEO_CURSOR_HIDDEN); }
int videoCharHeight() { return video.charHeight; }

uint64_t videoGeneration() {
    videoPull();
    return video.generation;
}
void videoTouch() {
    ++video.generation;
    machineNoteActivity();
}

void videoSetFetch(VideoFetch fetch) {
    videoPull();
    video.fetch = fetch;
}
