#!/usr/bin/python3
"""build/trivia against hostile callers and careless set-ups over real sockets: a
flood of keys the door does not echo, work left behind by a caller who hung up,
a caller name that carries terminal commands, and drop files that are a device
or a FIFO. Bounds only stop a run that hangs; they are far above what the door
needs and far below what the faults took."""
import os
import shutil
import socket
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import doorlib as dl  # noqa: E402
from doorlib import TmuxDoor as Door  # noqa: E402

# Far above the fixed door's run (well under a second), far below the faults'
# (82 s for 4,096 unechoed bytes, minutes for the floods after a hang-up).
PROGRESS_BOUND = 40.0


def half_close(caller, proc):
    """The caller stops sending (a FIN, so the door still has every byte sent
    before it) and reads until the door ends the line or exits; then the door
    must end within moments."""
    caller.sock.shutdown(socket.SHUT_WR)
    end = time.monotonic() + PROGRESS_BOUND
    while proc.poll() is None and not caller.closed and time.monotonic() < end:
        caller.pump(0.2)
    return dl.wait_exit(proc, 5)


class HostileCallers(unittest.TestCase):
    def setUp(self):
        self.dir = dl.make_door_dir()
        self.proc = None
        self.callers = []

    def tearDown(self):
        for c in self.callers:
            c.sock.close()
        if self.proc is not None and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)

    def caller_at(self, step, first="JUNK", last="CALLER", node=1):
        """A caller on node n at the menu ("menu") or at the first guess ("guess")."""
        dl.write_dorinfo(self.dir, node, first, last)
        self.proc, port = dl.start_door(self.dir, node)
        c = dl.Caller.connect(port, alive=lambda: self.proc.poll() is None)
        self.callers.append(c)
        c.expect("<Hit Any Key>")
        c.send(" ")
        c.expect("Command :")
        if step == "guess":
            c.send("A")
            c.expect(dl.QUESTION_SCREEN)
        return c

    def test_a_burst_at_the_guess_prompt_goes_at_line_speed(self):
        c = self.caller_at("guess")
        c.send(b"x" * 4096 + b"\r")  # 255 echoed, the rest neither stored nor shown
        m = c.expect(dl.QUESTION_SCREEN, timeout=PROGRESS_BOUND)
        self.assertEqual(m.group(1), "2")
        self.assertIn("x" * 255, c.text)
        self.assertNotIn("x" * 256, c.text)

    def test_junk_then_a_hang_up_frees_the_node(self):
        c = self.caller_at("guess")
        junk = bytes(b for b in os.urandom(40000) if b not in (13, 10))[:20000]
        c.send(junk)
        self.assertEqual(half_close(c, self.proc), 0)

    def test_work_left_behind_a_hang_up_is_bounded(self):
        # Each "A" on an empty category costs a two-second notice: 100 of them
        # sent before the hang-up would hold the node for over three minutes.
        for internal in (False, True):
            with self.subTest(internal=internal):
                self.dir = dl.make_door_dir(internal=internal)
                with open(os.path.join(self.dir, "SCINAT.DAT"), "wb") as f:
                    f.write(bytes(512))
                c = self.caller_at("menu")
                c.send("A" * 100)
                c.expect("There are no questions in this category yet.")
                self.assertEqual(half_close(c, self.proc), 0)
                self.assertLess(c.text.count("There are no questions"), 100)
                shutil.rmtree(self.dir, ignore_errors=True)

    def test_the_last_keys_before_a_hang_up_still_count(self):
        c = self.caller_at("guess")
        question = dl.QUESTION_SCREEN.search(c.text).group(3).strip()
        c.send(dl.known_answers()[question] + "\r")
        self.assertEqual(half_close(c, self.proc), 0)
        self.assertEqual(dl.check_roster(os.path.join(self.dir, "players.dat"))["JUNK CALLER"][0],
                         dl.START_POINTS)

    def test_a_hang_up_at_the_right_answer_screen_keeps_the_points(self):
        header = lambda: open(os.path.join(self.dir, "SCINAT.DAT"), "rb").read(256)
        before = header()
        c = self.caller_at("guess")
        question = dl.QUESTION_SCREEN.search(c.text).group(3).strip()
        c.send(dl.known_answers()[question] + "\r")
        c.expect(dl.RIGHT_SCREEN)
        c.expect("<Hit Any Key>")
        c.hang_up()
        self.assertEqual(dl.wait_exit(self.proc), 0)
        path = os.path.join(self.dir, "players.dat")
        self.assertEqual(dl.check_roster(path)["JUNK CALLER"][0], dl.START_POINTS)
        self.assertNotEqual(header(), before, "the question file did not move on")
        dl.check_rankings(self.dir)

    def test_terminal_commands_in_a_name_never_reach_another_caller(self):
        # A name stored before names were filtered, and one from a drop file.
        dl.make_roster(self.dir, [("OLD\x1b]52;c;SGVsbG8=\x07", 5, 0)])
        evil_first, evil_last = "EVIL\x1b]0;PWNED\x07\x1b[2J", "\x1b]52;c;QUJD\x07"
        c = self.caller_at("menu", evil_first, evil_last)
        c.send("Q")
        c.expect("Would You Like To See The Player Rankings? ")
        c.send("N")
        self.assertEqual(dl.wait_exit(self.proc), 0)
        with open(os.path.join(self.dir, "RANKINGS.ANS"), "rb") as f:
            ansi = f.read()
        self.assertNotIn(b"\x1b]", ansi)
        self.assertNotIn(b"\x07", ansi)
        self.assertIn(b"EVIL.]0;PWNED..[2J .]52;C;QUJD.", ansi)
        self.assertIn(b"OLD.]52;c;SGVsbG8=.", ansi)

        other = self.caller_at("menu", "GOOD", "CALLER", node=2)
        other.send("L")
        other.expect("EVIL.]0;PWNED..[2J")
        other.expect("Press Any Key To Continue")
        self.assertNotIn("\x1b]", other.text)
        self.assertNotIn("\x07", other.text)


class DropFilesThatAreNotFiles(unittest.TestCase):
    def test_a_device_or_a_fifo_ends_the_door_at_once(self):
        for kind in ("device", "fifo"):
            with self.subTest(kind=kind):
                door = Door(caller=False, drop=False)
                drop = door.path("DORINFO1.DEF")
                if kind == "device":
                    os.symlink("/dev/zero", drop)
                else:
                    os.mkfifo(drop)
                with door:
                    door.wait_screen("ERROR: Can't open DORINFO1.DEF")
                    self.assertEqual(door.wait_exit(PROGRESS_BOUND), 0)
                    self.assertFalse(os.path.exists(door.path("players.dat")))


if __name__ == "__main__":
    unittest.main(verbosity=2)
