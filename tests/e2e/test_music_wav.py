"""ANSI music heard by the sysop: the real door runs with a local logon in a
private tmux server, with DOOR_SPEAKER=wav:FILE, on a door directory whose help
file carries a music sequence. The sysop opens the instructions, the tune plays
through the local ANSI interpreter, the door ends, and the WAV file it wrote is
read back: each tone's frequency, and its length and the silence after it."""
import os
import shlex
import shutil
import struct
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from doorlib import SRC, TRIVIA, Tmux  # noqa: E402

# Quarter, eighth and dotted quarter notes at tempo 120 with normal articulation,
# then a quarter played legato: (Hz, sounding ms, silent ms after it).
TUNE = b"T120L4O3CE8G.MLA"
EXPECTED = [(524, 437, 62), (660, 218, 31), (784, 655, 62), (880, 500, None)]
HELP = (b"Help with music\r\n\x1b[1;33m\x1b[M" + TUNE + b"\x0e" +
        b"After the tune\x1b[0m\r\n\x1a trailer that is never shown")

# The door runs on the real clock: a delay never ends early, but a busy machine
# may stretch it, so lengths are checked from below exactly (to the sample) and
# from above only against gross errors.
SAMPLE_SLACK_MS = 1
STRETCH_ALLOWED_MS = 150
FREQUENCY_TOLERANCE = 0.02


def read_wav(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise AssertionError("not a WAV file")
    pos, rate, bits, channels, samples = 12, None, None, None, None
    while pos + 8 <= len(data):
        chunk, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        body = data[pos + 8:pos + 8 + size]
        if chunk == b"fmt ":
            _, channels, rate, _, _, bits = struct.unpack_from("<HHIIHH", body)
        elif chunk == b"data":
            samples = body
        pos += 8 + size + (size & 1)
    if channels != 1 or bits not in (8, 16) or samples is None:
        raise AssertionError("expected mono 8- or 16-bit PCM, got %r channels %r bits" % (channels, bits))
    if bits == 16:
        values = struct.unpack("<%dh" % (len(samples) // 2), samples[:len(samples) // 2 * 2])
    else:
        values = [b - 128 for b in samples]
    return rate, values


def segments(rate, values):
    """Runs of sound and of silence: (is_sound, start sample, length, sign changes)."""
    out = []
    i = 0
    while i < len(values):
        sound = values[i] != 0
        j, changes = i, 0
        while j < len(values) and (values[j] != 0) == sound:
            if sound and j > i and (values[j] > 0) != (values[j - 1] > 0):
                changes += 1
            j += 1
        out.append((sound, i, j - i, changes))
        i = j
    return out


class MusicToWav(unittest.TestCase):
    def setUp(self):
        if not os.path.exists(TRIVIA):
            self.skipTest("the door program is not built")
        if not shutil.which("tmux"):
            self.skipTest("tmux is not installed")
        self.dir = tempfile.mkdtemp(prefix="trivia-music-")
        for name in ("triv.ctl", "trivia.cfg"):
            shutil.copy(os.path.join(SRC, "demo", name), self.dir)
        with open(os.path.join(self.dir, "QUOLLEX.HLP"), "wb") as f:
            f.write(HELP)
        self.wav = os.path.join(self.dir, "music.wav")
        self.t = None

    def tearDown(self):
        if self.t:
            self.t.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def play_the_help_file(self):
        self.t = Tmux().run(shlex.quote(TRIVIA) + "; echo EXIT=$?; sleep 60", cwd=self.dir,
                            env={"DOOR_SPEAKER": "wav:" + self.wav, "DOOR_CONSOLE": "terminal"})
        t = self.t
        t.wait_for("Please enter your name")
        t.keys("JOHN DOE", "Enter")
        t.wait_for("Hit Any Key")
        t.keys("Space")
        t.wait_for("Command :")
        t.keys("I")
        # The first line is drawn before the tune plays, which keeps it on the screen a while.
        screen = t.wait_for("Help with music")
        self.assertNotIn("T120", screen)  # the music string itself is not drawn
        # Back at the menu (or at a page pause on the way), Q leaves the game.
        for _ in range(10):
            t.keys("Q")
            try:
                t.wait_for("Rankings?", timeout=3.0)
                break
            except AssertionError:
                continue
        t.keys("N")
        t.wait_for("EXIT=0")

    def test_tones_have_their_frequencies_and_lengths(self):
        self.play_the_help_file()
        rate, values = read_wav(self.wav)
        parts = segments(rate, values)
        ms = lambda n: n * 1000.0 / rate
        tones = [(i, p) for i, p in enumerate(parts) if p[0]]
        self.assertEqual(len(tones), len(EXPECTED), "tones found: %r" % [(ms(p[2]), p[3]) for _, p in tones])
        for (index, (_, _, length, changes)), (hz, on_ms, off_ms) in zip(tones, EXPECTED):
            heard = changes / 2.0 / (length / float(rate))
            self.assertAlmostEqual(heard / hz, 1.0, delta=FREQUENCY_TOLERANCE,
                                   msg="tone heard at %.1f Hz, expected %d Hz" % (heard, hz))
            self.assertGreaterEqual(ms(length), on_ms - SAMPLE_SLACK_MS, "%d Hz tone" % hz)
            self.assertLess(ms(length), on_ms + STRETCH_ALLOWED_MS, "%d Hz tone" % hz)
            if off_ms is None:
                continue
            gap = parts[index + 1]
            self.assertFalse(gap[0])
            self.assertGreaterEqual(ms(gap[2]), off_ms - SAMPLE_SLACK_MS, "silence after %d Hz" % hz)
            self.assertLess(ms(gap[2]), off_ms + STRETCH_ALLOWED_MS, "silence after %d Hz" % hz)


if __name__ == "__main__":
    unittest.main()
