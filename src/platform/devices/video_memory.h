// platform/devices/video_memory.h -- the text video memory as a program on the PC
// reaches it directly: 80 x 50 cells of (character, attribute) at B800h (colour)
// or B000h (mono). The door's status line and screen save use it through this
// header alone; the rest of the adapter is in video.h.
#pragma once

#include <cstdint>

constexpr uint16_t VIDEO_COLOUR_SEGMENT = 0xB800;
constexpr uint16_t VIDEO_MONO_SEGMENT = 0xB000;
constexpr int VIDEO_COLUMNS = 80;
constexpr int VIDEO_MAX_ROWS = 50;

// The text memory at a segment; nullptr for a segment the adapter does not decode.
uint8_t* videoMemory(uint16_t segment);
// A writer of the text memory reports a change, so backends that redraw see it.
void videoTouch();
