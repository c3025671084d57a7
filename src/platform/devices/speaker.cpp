// platform/devices/speaker.cpp -- the PC speaker as a log of tones timed by the clock,
// and, with DOOR_SPEAKER=wav:FILE, a WAV file of the square waves it would
// have played (16-bit mono PCM), so music can be heard and checked.
#include "platform/devices/speaker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/board/clock.h"

namespace {

constexpr uint32_t SPEAKER_RATE = 22050;
constexpr int16_t SPEAKER_AMPLITUDE = 8000;
constexpr uint64_t SPEAKER_MAX_WAV_MS = 60ull * 60 * 1000;  // an hour of sound at most

struct SpeakerState {
    std::vector<SpeakerTone> log;  // the last entry is open (lengthMs 0) while it lasts
    std::string wavPath;
    bool finished = false;
};

SpeakerState spk;

void speakerClose(uint64_t now) {
    if (!spk.log.empty() && spk.log.back().lengthMs == 0)
        spk.log.back().lengthMs = now - spk.log.back().startMs;
}

void speakerStart(uint16_t hz) {
    uint64_t now = clockMs();
    if (!spk.log.empty() && spk.log.back().lengthMs == 0) {
        if (spk.log.back().hz == hz) return;  // the same tone goes on
        speakerClose(now);
        if (spk.log.back().lengthMs == 0) spk.log.pop_back();  // replaced at the same moment
    }
    spk.log.push_back(SpeakerTone{hz, now, 0});
}

void speakerPut16(std::FILE* f, uint16_t v) {
    std::fputc(v & 0xFF, f);
    std::fputc(v >> 8, f);
}
void speakerPut32(std::FILE* f, uint32_t v) {
    speakerPut16(f, static_cast<uint16_t>(v & 0xFFFF));
    speakerPut16(f, static_cast<uint16_t>(v >> 16));
}

void speakerWriteWav() {
    // Sound from the first tone on; what came before it is not part of the music.
    uint64_t first = spk.log.empty() ? 0 : spk.log.front().startMs;
    uint64_t lastMs = 0;
    for (const SpeakerTone& t : spk.log) lastMs = t.startMs + t.lengthMs - first;
    if (lastMs > SPEAKER_MAX_WAV_MS) lastMs = SPEAKER_MAX_WAV_MS;
    uint32_t samples = static_cast<uint32_t>(lastMs * SPEAKER_RATE / 1000);

    // A regular file only, never through a link and never waiting on a FIFO.
    int fd = ::open(spk.wavPath.c_str(),
                    O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return;
    struct stat st {};
    std::FILE* f = nullptr;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) == 0)
        f = ::fdopen(fd, "wb");
    if (!f) {
        ::close(fd);
        return;
    }
    uint32_t dataBytes = samples * 2;
    std::fwrite("RIFF", 1, 4, f);
    speakerPut32(f, 36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    speakerPut32(f, 16);
    speakerPut16(f, 1);  // PCM
    speakerPut16(f, 1);  // mono
    speakerPut32(f, SPEAKER_RATE);
    speakerPut32(f, SPEAKER_RATE * 2);
    speakerPut16(f, 2);
    speakerPut16(f, 16);
    std::fwrite("data", 1, 4, f);
    speakerPut32(f, dataBytes);

    size_t tone = 0;
    for (uint32_t s = 0; s < samples; ++s) {
        uint64_t atMs1000 = static_cast<uint64_t>(s) * 1000000 / SPEAKER_RATE;  // microseconds
        while (tone + 1 < spk.log.size() && (spk.log[tone + 1].startMs - first) * 1000 <= atMs1000)
            ++tone;
        const SpeakerTone& t = spk.log[tone];
        int16_t value = 0;
        uint64_t startUs = (t.startMs - first) * 1000;
        if (t.hz != 0 && atMs1000 >= startUs && atMs1000 < startUs + t.lengthMs * 1000) {
            // Square wave: the phase is counted in samples from the tone's start.
            uint64_t k = s - static_cast<uint64_t>(startUs) * SPEAKER_RATE / 1000000;
            value = (k * 2 * t.hz / SPEAKER_RATE) % 2 == 0 ? SPEAKER_AMPLITUDE : -SPEAKER_AMPLITUDE;
        }
        speakerPut16(f, static_cast<uint16_t>(value));
    }
    std::fclose(f);
}

}  // namespace

void speakerInit(bool fromEnvironment) {
    spk = SpeakerState{};
    const char* v = fromEnvironment ? std::getenv("DOOR_SPEAKER") : nullptr;
    std::string_view setting = v ? v : "off";
    if (setting.substr(0, 4) == "wav:" && setting.size() > 4) spk.wavPath = setting.substr(4);
}

void speakerSound(uint16_t hz) {
    if (hz == 0) {
        speakerNoSound();
        return;
    }
    spk.finished = false;
    speakerStart(hz);
}

void speakerNoSound() {
    if (spk.log.empty()) return;  // silence before any sound is not recorded
    speakerStart(0);
}

std::vector<SpeakerTone> speakerLog() {
    std::vector<SpeakerTone> out = spk.log;
    if (!out.empty() && out.back().lengthMs == 0)
        out.back().lengthMs = clockMs() - out.back().startMs;
    // A silence still open at the end is no part of what was played.
    while (!out.empty() && out.back().hz == 0 && out.back().lengthMs == 0) out.pop_back();
    return out;
}

void speakerFinish() {
    if (spk.finished) return;
    spk.finished = true;
    speakerClose(clockMs());
    while (!spk.log.empty() && spk.log.back().hz == 0 && spk.log.back().lengthMs == 0)
        spk.log.pop_back();
    if (!spk.wavPath.empty()) speakerWriteWav();
}
