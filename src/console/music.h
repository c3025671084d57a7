// console/music.h -- ANSI music on the PC speaker: notes A-G with sharps, flats,
// lengths and dots, and the octave, tempo, length, pause and articulation
// commands. Playing is synchronous and the state carries over between strings.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

struct MusicState {
    int16_t musicOctave = 4;           // 0-6
    double musicArticulation = 0.875;  // part of a note's time that sounds
    double musicNoteLength = 0.25;     // default length, fraction of a whole note
    double musicBeatMs = 500;          // milliseconds per quarter note
};
extern MusicState music;

// Semitone of each note letter above C, indexed by letter - 'A' (A 9 ... G 7).
extern const uint8_t noteSemitones[7];
// Frequencies in Hz of entries 1-84 (index 0 unused), twelve per octave from C.
extern const std::array<uint16_t, 85> noteFrequencies;

void resetMusic();  // octave 4, articulation 0.875, quarter notes, tempo 120

// Plays the string (at most 255 characters) and returns when it has been played,
// speaker silenced. Unknown or malformed commands are skipped; never divides by zero.
void playMusic(std::string_view text);

// The decimal digits after position i of text (16-bit signed, wrapping), with i
// left on the last digit; 0 and i unchanged when no digit follows.
int16_t readMusicNumber(std::string_view text, std::size_t& i);
