// ANSI music: the speaker's recorded tones and silences on the manual clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/music.h"
#include "platform/board/clock.h"
#include "platform/devices/speaker.h"
#include "rig/rig.h"

namespace {

// Plays music strings on the virtual machine and compares the results with worked numbers. Two
// helpers start from the same reset state: play turns the speaker log into Tone pairs, and elapsed
// measures how far the manual clock moved, which also covers silence that leaves no log entry. The
// table tests feed these helpers, while the state and end-of-note tests call playMusic directly
// because they look at what the shared music state or the log holds afterwards. The last two check
// the number reader and the note tables on their own.
struct Tone {
    uint16_t hz;
    uint64_t ms;
    // EXPECT_EQ on two vectors of tones needs this element comparison.
    bool operator==(const Tone&) const = default;
};

// GoogleTest picks this operator up by argument-dependent lookup, so a failed case prints readable
// pairs.
std::ostream& operator<<(std::ostream& out, const Tone& t) {
    return out << "{" << t.hz << " Hz, " << t.ms << " ms}";
}

// The tones and silences of one string played from the start values.
std::vector<Tone> play(const std::string& text) {
    rigInit();
    // Octave, tempo, length and articulation outlast a string, so without this reset a case would
    // depend on the one before it.
    resetMusic();
    playMusic(text);
    std::vector<Tone> tones;
    for (const SpeakerTone& t : speakerLog()) tones.push_back({t.hz, t.lengthMs});
    return tones;
}

// Clock time one string takes, from the start values.
uint64_t elapsed(const std::string& text) {
    rigInit();
    resetMusic();
    uint64_t start = clockMs();
    playMusic(text);
    return clockMs() - start;
}

struct ToneCase {
    const char* text;
    std::vector<Tone> tones;
};

// At the start tempo a quarter note takes 500 ms and sounds for 7/8 of it: 437.5 is cut to 437 and
// the remaining 62.5 to 62. Dots stretch the already cut sounding time, 437 * 1.5 = 655.5 giving
// 655, and leave the silence at 62. Neighbouring silences form one log entry, hence sums such as
// 62 + 437.
TEST(Music, NotesPlayForTheirWorkedTimes) {
    const ToneCase cases[] = {
        {"T120L4O3C", {{524, 437}, {0, 62}}},
        {"MLO3C", {{524, 500}}},
        {"O3C.", {{524, 655}, {0, 62}}},
        {"O3C..", {{524, 983}, {0, 62}}},
        {"O3c", {{524, 437}, {0, 62}}},
        {"O3C8", {{524, 218}, {0, 31}}},
        {"O3C0", {{524, 437}, {0, 62}}},
        {"MSO3C", {{524, 375}, {0, 125}}},
        {"T60O3C", {{524, 875}, {0, 125}}},
        {"O3C#", {{556, 437}, {0, 62}}},
        {"O3C+", {{556, 437}, {0, 62}}},
        {"O3D-", {{556, 437}, {0, 62}}},
        {"O3C-", {{494, 437}, {0, 62}}},
        {"O0C", {{65, 437}, {0, 62}}},
        {"O6B", {{7904, 437}, {0, 62}}},
        {"O3C>C<<C", {{524, 437}, {0, 62}, {1048, 437}, {0, 62}, {262, 437}, {0, 62}}},
        {"O9C", {{1048, 437}, {0, 62}}},
        {"O3O9C", {{1048, 437}, {0, 62}}},
        {"O3O<C", {{1048, 437}, {0, 62}}},  // '<' was the octave's character, not a command
        {"N37", {{524, 437}, {0, 62}}},
        {"L8N37", {{524, 218}, {0, 31}}},
        {"O3CN0", {{524, 437}, {0, 62 + 437}}},
        {"O3CN85N99999", {{524, 437}, {0, 62}}},
        // A sharp B in octave 6 and a flat C in octave 0 are silences of on + off.
        {"O3CO6B#", {{524, 437}, {0, 62 + 437 + 62}}},
        {"O3CO0C-", {{524, 437}, {0, 62 + 437 + 62}}},
        {"T0L0O3C", {{524, 437}, {0, 62}}},
        {"MFO3CMBO3C", {{524, 437}, {0, 62}, {524, 437}, {0, 62}}},
        {"MLmnO3C", {{524, 500}}},  // lower-case n after M changes nothing
        {"MxO3C", {{524, 437}, {0, 62}}},
        {"O3 C ! C", {{524, 437}, {0, 62}, {524, 437}, {0, 62}}},
        // Longer than 16 bits of milliseconds: held at the longest time.
        {"T1L1O3C", {{524, 65535}, {0, 30000}}},
    };
    for (const ToneCase& c : cases) EXPECT_EQ(play(c.text), c.tones) << c.text;
}

struct SilenceCase {
    const char* text;
    uint64_t ms;
};

// A pause divides the whole note of 2000 ms: P4 gives 500, and P100 is limited to 64, so 31.25 is
// cut to 31. N0 lasts the sounding part of the current note, 437 ms, without a gap after it; ML
// raises that to 500.
TEST(Music, RestsAndPausesTakeTheirTime) {
    const SilenceCase cases[] = {
        {"N0", 437},
        {"P0", 2000},
        {"P1", 2000},
        {"P4", 500},
        {"P64", 31},
        {"P100", 31},
        {"P99999", 2000},  // wraps to a negative number,
                           // limited to 1
        {"T0L0P4", 500},
        {"MLN0", 500},
        {"", 0},
        {"XYZ?", 0},
        {"M", 0},  // M at the end consumes the look-ahead space and nothing else
        {"O", 0},
    };
    for (const SilenceCase& c : cases) EXPECT_EQ(elapsed(c.text), c.ms) << c.text;
    EXPECT_TRUE(play("P4").empty());  // no sound at all
}

TEST(Music, StateCarriesOverBetweenStrings) {
    rigInit();
    resetMusic();
    playMusic("T60O3MSL8");
    EXPECT_EQ(music.musicOctave, 3);
    EXPECT_DOUBLE_EQ(music.musicBeatMs, 1000);
    EXPECT_DOUBLE_EQ(music.musicNoteLength, 0.125);
    EXPECT_DOUBLE_EQ(music.musicArticulation, 0.75);
    playMusic("C");
    std::vector<SpeakerTone> log = speakerLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].hz, 524);
    EXPECT_EQ(log[0].lengthMs, 375u);  // eighth note at tempo 60, staccato
    EXPECT_EQ(log[1].lengthMs, 125u);
    // Zero tempo and zero length keep the earlier values, but octave 7 is replaced by 4 and does
    // not leave the 3 in place.
    playMusic("T0L0O7");
    EXPECT_DOUBLE_EQ(music.musicBeatMs, 1000);
    EXPECT_DOUBLE_EQ(music.musicNoteLength, 0.125);
    EXPECT_EQ(music.musicOctave, 4);
    resetMusic();
    EXPECT_EQ(music.musicOctave, 4);
    EXPECT_DOUBLE_EQ(music.musicBeatMs, 500);
}

TEST(Music, SpeakerIsSilencedAtTheEnd) {
    rigInit();
    resetMusic();
    playMusic("MLO3C");
    // ML leaves no gap after the note, so this time can only be logged as silence if the tone was
    // switched off when the string ended.
    clockAdvance(100);
    std::vector<SpeakerTone> log = speakerLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().hz, 0);
    EXPECT_EQ(log.back().lengthMs, 100u);
}

// The index enters on the command letter and ends on the last character used, so stepping it by
// one reaches the next command. Without digits it stays on the letter. Values wrap at 16 signed
// bits.
TEST(Music, ReadMusicNumberLeavesThePositionOnTheLastDigit) {
    std::size_t i = 0;
    EXPECT_EQ(readMusicNumber("L12X", i), 12);
    EXPECT_EQ(i, 2u);
    i = 0;
    EXPECT_EQ(readMusicNumber("LX", i), 0);
    EXPECT_EQ(i, 0u);
    i = 0;
    EXPECT_EQ(readMusicNumber("P32768", i), -32768);
    EXPECT_EQ(i, 5u);
}

TEST(Music, FrequencyTableFollowsTheDoublingAndHalvingRule) {
    const uint16_t low[36] = {65,  69,  73,  78,  82,  87,  92,  98,  104, 110, 116, 123,
                              131, 139, 147, 156, 165, 175, 185, 196, 208, 220, 233, 247,
                              262, 278, 294, 312, 330, 350, 370, 392, 416, 440, 466, 494};
    for (int n = 1; n <= 36; ++n) EXPECT_EQ(noteFrequencies[n], low[n - 1]) << "entry " << n;
    // From entry 37 on, each value is exactly twice the one an octave below: 262 gives 524, and
    // 494 doubled four times gives 7904. The lower entries are listed because they do not follow
    // this, as 65 and 131 show.
    for (int n = 37; n <= 84; ++n)
        EXPECT_EQ(noteFrequencies[n], 2 * noteFrequencies[n - 12]) << "entry " << n;
    EXPECT_EQ(noteFrequencies[37], 524);
    EXPECT_EQ(noteFrequencies[84], 7904);
    // The index counts letters from A, but the semitones count up from C.
    EXPECT_EQ(noteSemitones['A' - 'A'], 9);
    EXPECT_EQ(noteSemitones['G' - 'A'], 7);
}

}  // namespace
