#!/usr/bin/python3
"""The auto line option on a DOOR32.SYS socket: the door asks an ANSI caller's
terminal (pyte, decoding UTF-8 or code page 437) where a test character left
the cursor, and sends UTF-8 only to a terminal that moved one column. A terminal
that does not answer keeps code page 437, and its late answer is never a key;
a caller without ANSI is not asked."""
import os
import shutil
import socket
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from doorlib import QUESTIONS, TRIVIA, ScreenCaller, door32_dir, finish_door  # noqa: E402

PROBE = b"\x1b[6n"
MASK_CP437 = b"\xfe" * len(QUESTIONS[0][1])
MASK_UTF8 = "\u25a0".encode("utf-8") * len(QUESTIONS[0][1])


def door32_sys(handle, emulation):
    return "2\r\n%d\r\n38400\r\nTest BBS 1.0\r\n7\r\nCode Page\r\ncp\r\n100\r\n30\r\n%d\r\n1\r\n" % (
        handle, emulation)


class AutoCodePage(unittest.TestCase):
    def start(self, utf8, answers, emulation=1):
        ours, theirs = socket.socketpair()
        self.dir = door32_dir(door32_sys(theirs.fileno(), emulation))
        env = dict(os.environ, DOOR_CONSOLE="headless", DOOR_DOOR32_LINE="raw,auto")
        env.pop("DOOR_COM1", None)
        self.proc = subprocess.Popen([TRIVIA], cwd=self.dir, env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     pass_fds=[theirs.fileno()])
        theirs.close()
        self.c = ScreenCaller(ours, telnet=False, encoding="utf-8" if utf8 else "cp437", answers=answers)
        return self.c

    def tearDown(self):
        self.c.hang_up()
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.communicate()
        shutil.rmtree(self.dir, ignore_errors=True)

    def to_question(self):
        c = self.c
        c.wait_for("<Hit Any Key>")
        c.send(" ")
        c.wait_for("Command :")
        c.send("A")
        c.wait_for(QUESTIONS[0][0])

    def finish(self, answer_prefix=b""):
        c = self.c
        c.send(answer_prefix + QUESTIONS[0][1].lower().encode() + b"\r")
        c.wait_for("Points!")
        c.send(" ")
        c.wait_for("Would You Like To See The Player Rankings?")
        c.send("N")
        self.assertEqual(finish_door(self.proc)[0], 0)

    def test_a_utf8_terminal_gets_utf8(self):
        c = self.start(utf8=True, answers=True)
        self.to_question()
        c.wait_for("\u25a0" * len(QUESTIONS[0][1]))  # the mask drawn, not lost
        self.assertIn(PROBE, c.raw)
        self.assertIn(MASK_UTF8, c.raw)
        self.assertNotIn(MASK_CP437, c.raw)
        self.finish()

    def test_a_code_page_437_terminal_keeps_code_page_437(self):
        c = self.start(utf8=False, answers=True)
        self.to_question()
        c.wait_for("\u25a0" * len(QUESTIONS[0][1]))
        self.assertIn(MASK_CP437, c.raw)
        self.finish()

    def test_no_answer_keeps_code_page_437_and_a_late_answer_is_no_key(self):
        c = self.start(utf8=True, answers=False)
        self.to_question()
        self.assertIn(PROBE, c.raw)
        self.assertIn(MASK_CP437, c.raw)
        # The answer comes long after the probe gave up, just before the guess.
        self.finish(answer_prefix=b"\x1b[12;2R")

    def test_a_caller_without_ansi_is_not_asked(self):
        c = self.start(utf8=True, answers=True, emulation=0)
        self.to_question()
        self.assertNotIn(PROBE, c.raw)
        self.finish()


if __name__ == "__main__":
    unittest.main()
