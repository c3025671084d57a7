#!/usr/bin/python3
"""build/trivia as a caller on a socket reads it, drawn by pyte: every text the
menu would clear at once waits for a key first."""
import os
import shutil
import socket
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from doorlib import ScreenCaller, door32_dir, finish_door, run_door32, write_text  # noqa: E402


def door32_sys(handle, name="Page Reader"):
    return "2\r\n%d\r\n38400\r\nTest BBS 1.0\r\n7\r\n%s\r\npr\r\n100\r\n30\r\n1\r\n1\r\n" % (handle, name)


class Pages(unittest.TestCase):
    def setUp(self):
        ours, theirs = socket.socketpair()
        self.dir = door32_dir(door32_sys(theirs.fileno()))
        # Longer than a page: the prompt comes after line 23, the rest follows it.
        write_text(os.path.join(self.dir, "QUOLLEX.HLP"),
                   "".join("Help line %d\r\n" % n for n in range(1, 31)))
        self.proc = run_door32(self.dir, pass_fds=[theirs.fileno()])
        theirs.close()
        self.c = ScreenCaller(ours, telnet=False)

    def tearDown(self):
        self.c.hang_up()
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.communicate()
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_the_instructions_last_page_stays_until_a_key(self):
        c = self.c
        c.wait_for("<Hit Any Key>")
        c.send(" ")
        c.wait_for("Command :")
        c.send("I")
        c.wait_for("Continue,Stop,Non-stop ? ")
        c.send("C")
        c.wait_for("Press Any Key To Continue")
        self.assertIn("Help line 30", c.text())
        self.assertNotIn("Command :", c.text())
        c.send(" ")
        c.wait_for("Command :")
        c.send("Q")
        c.wait_for("Would You Like To See The Player Rankings?")
        c.send("N")
        self.assertEqual(finish_door(self.proc)[0], 0)


if __name__ == "__main__":
    unittest.main()
