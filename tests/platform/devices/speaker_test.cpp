// The speaker's log and the WAV file of its square waves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/board/clock.h"
#include "platform/devices/speaker.h"
#include "rig/rig.h"

namespace {

// The bytes pass through uint8_t because plain char may be signed, and a value of 0x80 or more
// would then fill the upper bits with ones. The top byte is widened to uint32_t first, so the
// shift by 24 cannot overflow an int.
uint32_t le32(const std::string& s, size_t at) {
    return static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8 |
           static_cast<uint8_t>(s[at + 2]) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}
// The index counts 16-bit samples after the 44-byte header: sample 1 is bytes 46 and 47, low byte
// first.
int16_t sample(const std::string& s, size_t i) {
    return static_cast<int16_t>(static_cast<uint8_t>(s[44 + 2 * i]) |
                                static_cast<uint8_t>(s[45 + 2 * i]) << 8);
}

}  // namespace

TEST(Speaker, LogClosesTonesAtTheClock) {
    rigInit();
    speakerNoSound();  // silence before any sound is not recorded
    clockAdvance(100);
    speakerSound(440);
    clockAdvance(200);
    speakerSound(440);  // the same tone goes on
    clockAdvance(100);
    speakerNoSound();
    clockAdvance(50);
    speakerSound(880);
    auto log = speakerLog();
    // The 440 Hz tone runs from 100 ms for 200 + 100 ms as one entry, the pause of 50 ms is an
    // entry with hz 0, and the 880 Hz tone is still open with length 0.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].hz, 440);
    EXPECT_EQ(log[0].startMs, 100u);
    EXPECT_EQ(log[0].lengthMs, 300u);
    EXPECT_EQ(log[1].hz, 0);
    EXPECT_EQ(log[1].lengthMs, 50u);
    EXPECT_EQ(log[2].hz, 880);
    EXPECT_EQ(log[2].lengthMs, 0u);
    clockAdvance(25);
    // The length of the open tone follows the clock, so the log is fetched again; the copy taken
    // above still says 0.
    EXPECT_EQ(speakerLog()[2].lengthMs, 25u);
}

TEST(Speaker, WavFileHoldsSquareWavesAndSilences) {
    // The process id keeps test runs side by side from writing the same file.
    std::string path = std::filesystem::temp_directory_path() /
                       ("speaker_test_" + std::to_string(getpid()) + ".wav");
    rigInit();
    setenv("DOOR_SPEAKER", ("wav:" + path).c_str(), 1);
    speakerInit();
    speakerSound(441);
    clockAdvance(1000);
    speakerNoSound();
    clockAdvance(500);
    speakerSound(882);
    clockAdvance(500);
    speakerFinish();
    speakerFinish();  // idempotent
    setenv("DOOR_SPEAKER", "off", 1);

    std::ifstream in(path, std::ios::binary);
    std::string wav((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    // The fixed offsets read below need a whole header, so a shorter file ends the test here.
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    uint32_t rate = le32(wav, 24);
    EXPECT_EQ(wav[34], 16);  // bits per sample
    uint32_t bytes = le32(wav, 40);
    ASSERT_EQ(wav.size(), 44u + bytes);
    EXPECT_EQ(le32(wav, 4), 36u + bytes);
    ASSERT_EQ(bytes / 2, rate * 2);  // two seconds

    // Count sign changes per part: a square wave at f Hz changes 2f times a second.
    auto changes = [&](size_t from, size_t to) {
        int n = 0;
        // A step to zero is not counted, so falling silent adds nothing to the total.
        for (size_t i = from + 1; i < to; ++i)
            n += (sample(wav, i) > 0) != (sample(wav, i - 1) > 0) && sample(wav, i) != 0;
        return n;
    };
    EXPECT_NEAR(changes(0, rate), 2 * 441, 4);
    // Ten samples at either end are left out, so rounding at the borders of the tones does not
    // matter.
    for (size_t i = rate + 10; i < rate * 3 / 2 - 10; ++i) ASSERT_EQ(sample(wav, i), 0) << i;
    // Half a second at 882 Hz gives 2 * 882 / 2 = 882 changes.
    EXPECT_NEAR(changes(rate * 3 / 2, rate * 2), 882, 4);
}
