// console/music.cpp -- plays ANSI music strings through the console's speaker
// operations. Times are whole 16-bit milliseconds, cut after every step of the
// computation, so a dotted quarter at tempo 120 sounds 655 ms (437 x 1.5).
#include "console/music.h"

#include <array>
#include <string>

#include "console/console.h"

MusicState music;

const uint8_t noteSemitones[7] = {9, 11, 0, 2, 4, 5, 7};

namespace {

constexpr int NOTE_COUNT = 84;
constexpr int REFERENCE_ENTRY = 25;  // C of octave 2, the first of the twelve given
constexpr uint16_t referenceOctave[12] = {262, 278, 294, 312, 330, 350,
                                          370, 392, 416, 440, 466, 494};

// Entries above the reference octave double the one twelve below; those under
// it halve the one twelve above, remainder dropped.
constexpr std::array<uint16_t, NOTE_COUNT + 1> buildFrequencies() {
    std::array<uint16_t, NOTE_COUNT + 1> table{};
    for (int i = 0; i < 12; ++i) table[REFERENCE_ENTRY + i] = referenceOctave[i];
    for (int n = REFERENCE_ENTRY + 12; n <= NOTE_COUNT; ++n)
        table[n] = static_cast<uint16_t>(table[n - 12] * 2);
    for (int n = REFERENCE_ENTRY - 1; n >= 1; --n)
        table[n] = static_cast<uint16_t>(table[n + 12] / 2);
    return table;
}

constexpr int16_t START_OCTAVE = 4;
constexpr int16_t MAX_OCTAVE = 6;
constexpr int MAX_PAUSE_DIVISOR = 64;

// A computed time as whole milliseconds. Times too long for 16 bits are held at
// the longest one rather than wrapped into a short note.
uint16_t wholeMs(double ms) {
    if (!(ms > 0)) return 0;
    if (ms >= 65535.0) return 65535;
    return static_cast<uint16_t>(ms);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Sound at the frequency (none for 0), on ms; then silence for off ms.
void playSound(uint16_t hz, uint16_t onMs, uint16_t offMs) {
    if (hz != 0) consoleSound(hz);
    consoleDelay(onMs);
    consoleNoSound();
    consoleDelay(offMs);
}

void playEntry(int entry, uint16_t onMs, uint16_t offMs) {
    if (entry >= 1 && entry <= NOTE_COUNT) {
        playSound(noteFrequencies[entry], onMs, offMs);
    } else {
        consoleNoSound();
        consoleDelay(static_cast<uint32_t>(onMs) + offMs);
    }
}

// The note's whole duration D at the current length and tempo.
double noteDuration() { return 4 * music.musicNoteLength * music.musicBeatMs; }

// Note letter at position i of s: accidentals, length and dots follow it.
void playNote(std::string_view s, std::size_t& i, char letter) {
    int entry = 12 * music.musicOctave + noteSemitones[letter - 'A'] + 1;
    double d = noteDuration();
    uint16_t onMs = wholeMs(d * music.musicArticulation);
    uint16_t offMs = wholeMs((1 - music.musicArticulation) * d);
    char next = s[i + 1];
    if (next == '#' || next == '+') {
        ++entry;
        ++i;
    } else if (next == '-') {
        --entry;
        ++i;
    }
    if (i + 1 < s.size() && isDigit(s[i + 1])) {
        int16_t n = readMusicNumber(s, i);
        if (n > 0) {
            double length = 4.0 / n;
            onMs = wholeMs(music.musicArticulation * music.musicBeatMs * length);
            offMs = wholeMs((1 - music.musicArticulation) * length * music.musicBeatMs);
        }
    }
    double factor = 1;
    while (i + 1 < s.size() && s[i + 1] == '.') {
        factor *= 1.5;
        ++i;
    }
    onMs = wholeMs(onMs * factor);
    playEntry(entry, onMs, offMs);
}

}  // namespace

const std::array<uint16_t, 85> noteFrequencies = buildFrequencies();

void resetMusic() { music = MusicState{}; }

int16_t readMusicNumber(std::string_view text, std::size_t& i) {
    int16_t value = 0;
    while (i + 1 < text.size() && isDigit(text[i + 1])) {
        ++i;
        value = static_cast<int16_t>(static_cast<uint16_t>(value * 10 + (text[i] - '0')));
    }
    return value;
}

void playMusic(std::string_view text) {
    // The appended space makes one character of look-ahead always possible.
    std::string s(text.substr(0, 255));
    const std::size_t last = s.size();
    s.push_back(' ');
    for (std::size_t i = 0; i < last; ++i) {
        char c = upper(s[i]);
        switch (c) {
        case 'A':
        case 'B':
        case 'C':
        case 'D':
        case 'E':
        case 'F':
        case 'G': playNote(s, i, c); break;
        case 'O': {
            char v = s[++i];
            music.musicOctave =
                (v >= '0' && v <= '0' + MAX_OCTAVE) ? static_cast<int16_t>(v - '0') : START_OCTAVE;
            break;
        }
        case '<':
            if (music.musicOctave > 0) --music.musicOctave;
            break;
        case '>':
            if (music.musicOctave < MAX_OCTAVE) ++music.musicOctave;
            break;
        case 'L': {
            int16_t n = readMusicNumber(s, i);
            if (n > 0) music.musicNoteLength = 1.0 / n;
            break;
        }
        case 'T': {
            int16_t n = readMusicNumber(s, i);
            if (n > 0) music.musicBeatMs = 60.0 / n * 1000;
            break;
        }
        case 'N': {
            int16_t n = readMusicNumber(s, i);
            double d = noteDuration();
            if (n >= 1 && n <= NOTE_COUNT) {
                playEntry(n, wholeMs(d * music.musicArticulation),
                          wholeMs((1 - music.musicArticulation) * d));
            } else if (n == 0) {
                consoleNoSound();
                consoleDelay(wholeMs(d * music.musicArticulation));
            }
            break;
        }
        case 'P': {
            int n = readMusicNumber(s, i);
            if (n < 1) n = 1;
            if (n > MAX_PAUSE_DIVISOR) n = MAX_PAUSE_DIVISOR;
            consoleNoSound();
            consoleDelay(wholeMs(4.0 / n * music.musicBeatMs));
            break;
        }
        case 'M': {
            char kind = s[++i];  // consumed whatever it is; only upper case counts
            if (kind == 'N') music.musicArticulation = 0.875;
            else if (kind == 'L') music.musicArticulation = 1;
            else if (kind == 'S') music.musicArticulation = 0.75;
            break;
        }
        default: break;
        }
    }
    consoleNoSound();
}
