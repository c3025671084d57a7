// platform/devices/video.h -- the display adapter: text memory at B800h (colour) or
// B000h (mono) large enough for 80x50, cursor position and shape, the BIOS
// video services on INT 10h and the equipment word on INT 11h.
#pragma once

#include <cstdint>

#include "platform/devices/video_memory.h"

enum class VideoCard : uint8_t { vga, ega, cga, mda };

constexpr uint16_t VIDEO_MODE_CO80 = 3;  // 80x25 colour
constexpr uint16_t VIDEO_MODE_MONO = 7;  // 80x25 monochrome

// Resets the adapter chosen by DOOR_VIDEO (vga default, ega, cga, mda): mode 3
// (7 on mda), 25 rows, cleared to spaces in attribute 7, cursor at 0,0 in its
// normal shape. Installs INT 10h and INT 11h on the CPU's vector table.
void videoInit();
void videoInitCard(VideoCard card);  // tests
VideoCard videoCard();

// The text memory at a segment (video_memory.h), and the active adapter's.
uint8_t* videoText();

int videoRows();  // 25, or 43 (ega) / 50 (vga) in the 8-pixel-font mode
uint16_t videoMode();
// Cursor, 0-based column and row, and its shape (start and end scan line;
// start bit 5 set hides it).
void videoSetCursor(int column, int row);
int videoCursorColumn();
int videoCursorRow();
uint8_t videoCursorStart();
uint8_t videoCursorEnd();
bool videoCursorVisible();
int videoCharHeight();  // scan lines per character of the current font

// Counts changes of the text memory, cursor or mode, for backends that redraw:
// it has grown whenever something changed since it was last read.
uint64_t videoGeneration();  // videoTouch (video_memory.h) reports a change

// A writer that keeps its cursor and changes to itself while it writes (the local
// console) registers how to hand them over. Video asks before every read or
// change of the cursor or the change count, so every reader sees what updating
// at once would give. The fetch returns true when the writer changed anything
// since it was last asked, and sets column and row when its cursor is to go
// there (leaves them -1 otherwise). nullptr: no such writer.
using VideoFetch = bool (*)(int& column, int& row);
void videoSetFetch(VideoFetch fetch);
