// door/status.h -- the caller's time limit, the status line on the local screen,
// and the local cursor and adapter detection it relies on.
#pragma once

#include <cstdint>

enum class VideoAdapter : uint8_t {
    monoText = 0,
    colourText = 1,
    egaVgaMono = 2,
    egaVgaColour = 3
};

void elapsedTime(int hour, int minute, int second, int startHour, int startMinute, int startSecond,
                 int& hours, int& minutes, int& seconds);
int16_t minutesLeft();
// Refreshes the status row; ends the program (exit code 0) when time has run out.
void updateStatusLine();
VideoAdapter detectVideoAdapter();
uint16_t videoSegment();
void hideCursor();
void showCursor();
