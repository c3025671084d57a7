// platform/devices/speaker.h -- the PC speaker: a tone at a frequency, or silence, timed
// by the clock. DOOR_SPEAKER=off (default) or wav:FILE, which writes the tones as
// a WAV file of square waves.
#pragma once

#include <cstdint>
#include <vector>

struct SpeakerTone {
    uint16_t hz;        // 0 = silence
    uint64_t startMs;   // clock time the tone began
    uint64_t lengthMs;  // how long it lasted (0 while it still sounds)
};

// Empties the log; the output from DOOR_SPEAKER, or none (fromEnvironment false).
void speakerInit(bool fromEnvironment = true);
void speakerSound(uint16_t hz);
void speakerNoSound();
// Every tone and silence since speakerInit, closed at the current clock time.
std::vector<SpeakerTone> speakerLog();
// Ends the current tone and writes the WAV file, if one is configured.
void speakerFinish();
