// Fuzz target: arbitrary music strings (at most 255 characters) played from the
// start values, or after the previous string when the first byte is odd. Every
// string ends with the speaker silent, and plays in bounded time on the manual
// clock; times and tones stay within their 16-bit ranges.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "console/music.h"
#include "platform/board/clock.h"
#include "platform/devices/speaker.h"

namespace {

constexpr uint64_t LONGEST_COMMAND_MS = 2 * 65535;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static bool started = false;
    if (!started) {
        setenv("DOOR_SPEAKER", "off", 1);
        started = true;
    }
    clockUseManual(ClockDate{}, ClockTime{});
    speakerInit();
    if (!(data[0] & 1)) resetMusic();
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (text.size() > 255) text = text.substr(0, 255);

    uint64_t start = clockMs();
    playMusic(text);
    if (clockMs() - start > text.size() * LONGEST_COMMAND_MS) abort();
    if (music.musicOctave < 0 || music.musicOctave > 6) abort();
    if (!(music.musicBeatMs > 0) || !(music.musicNoteLength > 0)) abort();
    clockAdvance(1);  // a silence that began at the very end shows in the log once it lasts
    std::vector<SpeakerTone> log = speakerLog();
    if (!log.empty() && log.back().hz != 0) abort();
    for (const SpeakerTone& t : log)
        if (t.hz != 0 && (t.hz < 65 || t.hz > 7904)) abort();
    return 0;
}
