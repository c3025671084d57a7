#!/usr/bin/python3
"""build/trivia as a caller on an ordinary terminal sees it: pyte draws what the
door sends (a form feed is a line feed there, as on xterm-class terminals), the
Backspace key sends DEL and the cursor keys send ANSI sequences."""
import os
import select
import shutil
import socket
import sys
import unittest

import pyte

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import doorlib as dl  # noqa: E402


class RawCaller(dl.Caller):
    """A doorlib caller that also feeds every byte to a pyte screen."""

    def __init__(self, sock):
        super().__init__(sock)
        self.telnet = False
        self.screen = pyte.Screen(80, 25)
        self.stream = pyte.Stream(self.screen)

    def pump(self, wait=0.0):
        if self.closed:
            return
        ready, _, _ = select.select([self.read_fd], [], [], wait)
        while ready:
            try:
                data = os.read(self.read_fd, 65536)
            except BlockingIOError:
                return
            if not data:
                self.closed = True
                return
            text = data.decode("cp437")
            self.stream.feed(text)
            self.text += dl.ANSI_SEQUENCE.sub("", text)
            ready, _, _ = select.select([self.read_fd], [], [], 0)

    def display(self):
        return "\n".join(self.screen.display)


class ModernTerminal(unittest.TestCase):
    def setUp(self):
        self.dir = dl.make_door_dir()
        dl.write_dorinfo(self.dir, 1, "TERM", "CALLER", graphics=2)  # ANSI
        self.proc, port = dl.start_door(self.dir, 1, options=",raw")
        sock = dl.wait_until("the door's line", lambda: self._connect(port))
        sock.setblocking(False)
        self.c = RawCaller(sock)

    def _connect(self, port):
        if self.proc.poll() is not None:
            raise AssertionError("the door ended before the caller connected")
        try:
            return socket.create_connection(("127.0.0.1", port), timeout=2)
        except OSError:
            return None

    def tearDown(self):
        self.c.sock.close()
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)

    def to_menu(self):
        self.c.expect("<Hit Any Key>")
        self.assertIn("For Exclusive Use On", self.c.display())
        self.c.send(" ")
        self.c.expect("Command :")

    def test_each_screen_starts_on_a_clear_terminal(self):
        self.to_menu()
        shown = self.c.display()
        for earlier in ("Presents...", "For Exclusive Use On", "Getting Player Information"):
            self.assertNotIn(earlier, shown)
        self.assertIn("T R I V I A  Z A N F E S T", shown)

    def test_cursor_keys_move_the_highlight(self):
        self.to_menu()
        self.c.send("\x1b[B\x1b[B\x1b[A\r")  # down, down, up: the second item
        self.c.expect("Historical")
        self.c.expect(dl.QUESTION_SCREEN)

    def test_a_guess_corrected_with_backspace_is_scored_right(self):
        self.to_menu()
        self.c.send("A")
        question = self.c.expect(dl.QUESTION_SCREEN).group(3).strip()
        answer = dl.known_answers()[question]
        self.c.send(answer[:-1] + "Z\x7f" + answer[-1] + "\r")
        score = self.c.expect(dl.RIGHT_SCREEN)
        self.assertEqual(int(score.group(1)), dl.START_POINTS)


if __name__ == "__main__":
    unittest.main(verbosity=2)
