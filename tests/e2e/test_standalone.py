#!/usr/bin/python3
"""The standalone mode: dist/trivia-standalone behind socat's TCP listener, one
door process per caller. Two telnet callers at once each give a name over the
line, get nodes of their own, play a question and quit; the shared roster holds
both; a node is free again once its caller has gone. Names are cleaned before
they go into the drop file."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from doorlib import DO, IAC, QUESTIONS, SRC, TRIVIA, WILL, ScreenCaller, free_port, \
    roster_names, wait_until, write_question_files, write_settings, write_text  # noqa: E402

WRAPPER = os.path.join(SRC, "dist", "trivia-standalone")
NAME_PROMPT = "Your first and last name: "


def roster(d):
    return sorted(roster_names(d))


class Listener(unittest.TestCase):
    """socat on a free port running the wrapper per connection, over a fresh door
    directory with small question files."""
    name_wait = "120"

    def setUp(self):
        self.top = tempfile.mkdtemp(prefix="trivia-standalone-")
        self.door = os.path.join(self.top, "door")
        os.mkdir(self.door)
        # A local control file: the wrapper's switch makes the door read DOOR32.SYS.
        write_text(os.path.join(self.door, "triv.ctl"), "BBSTYPE LOCAL\r\n")
        write_settings(self.door, "Test Board", 1)
        write_question_files(self.door)
        self.port = free_port()
        env = dict(os.environ, TRIVIA_DOOR_DIR=self.door, TRIVIA_PROGRAM=TRIVIA,
                   TRIVIA_RUN_DIR=os.path.join(self.top, "run"), TRIVIA_NAME_WAIT=self.name_wait)
        self.socat = subprocess.Popen(
            ["socat", "TCP-LISTEN:%d,bind=127.0.0.1,reuseaddr,fork" % self.port,
             "EXEC:%s" % WRAPPER], env=env, stdin=subprocess.DEVNULL)
        self.callers = []

    def tearDown(self):
        for c in self.callers:
            c.sock.close()
        self.socat.kill()
        self.socat.wait()
        shutil.rmtree(self.top, ignore_errors=True)

    def call(self):
        c = ScreenCaller.connect(self.port)
        self.callers.append(c)
        c.wait_for(NAME_PROMPT)
        return c

    @staticmethod
    def node_of(c):
        for n in range(1, 33):
            if "(node %d)." % n in c.text():
                return n
        return None

    @staticmethod
    def choose_pin(c, pin="2468"):
        c.wait_for("Choose a PIN")
        c.send(pin + "\r\n")
        c.wait_for("Type the PIN again: ")
        c.send(pin + "\r\n")

    def play_and_quit(self, c):
        c.send(" ")
        c.wait_for("Science & Nature")
        c.send("A")
        # The nodes share the question file, which moves on after every question.
        answer = wait_until("a question", lambda: next(
            (a for q, a in QUESTIONS if q in c.text()), None))
        c.send(answer + "\r\n")
        c.wait_for("Points!")
        c.wait_for("<Hit Any Key>")
        c.send(" ")
        c.wait_for("Would You Like To See The Player Rankings?")
        c.send("N")
        c.wait_for("Returning You To Test Board...")
        wait_until("the door to hang up", lambda: c.text() is not None and c.closed)



class Standalone(Listener):
    def test_two_callers_at_once(self):
        ann = self.call()
        bob = self.call()
        self.assertEqual({self.node_of(ann), self.node_of(bob)}, {1, 2})
        # The client's own negotiation before the name (LINEMODE is 34, a '"'),
        # CR LF for Enter.
        ann.send(bytes([IAC, WILL, 24, IAC, WILL, 34, IAC, DO, 1]) + b"Ann One\r\n")
        # Control bytes dropped, each name part cut to 30 characters, CR NUL for Enter.
        bob.send(b"b\x07o\x1bb  " + b"X" * 40 + b"\r\x00")
        self.choose_pin(ann)
        self.choose_pin(bob)
        ann.wait_for("<Hit Any Key>")
        bob.wait_for("<Hit Any Key>")
        self.play_and_quit(ann)
        self.play_and_quit(bob)
        self.assertEqual(roster(self.door), ["ANN ONE", "BOB " + "X" * 30])
        # Both nodes are free again: the next caller gets node 1, and leaving at
        # the name prompt starts no door.
        carol = self.call()
        self.assertEqual(self.node_of(carol), 1)
        carol.hang_up()

    def test_endless_line_is_cut_off(self):
        flood = self.call()
        flood.send(b"Z" * 600)  # no end of line, then nothing more
        wait_until("the flooding caller to be let go", lambda: flood.text() is not None and flood.closed)
        self.assertEqual(roster(self.door), [])

    def test_single_name_asks_for_the_last_name(self):
        c = self.call()
        c.send("Cher\r\n")
        c.wait_for("Your last name: ")
        c.send("Solo\r\n")
        self.choose_pin(c)
        c.wait_for("<Hit Any Key>")
        self.play_and_quit(c)
        self.assertEqual(roster(self.door), ["CHER SOLO"])


class QuietCallers(Listener):
    name_wait = "2"

    def test_quiet_caller_is_let_go_and_the_node_freed(self):
        quiet = self.call()
        wait_until("the quiet caller to be let go", lambda: quiet.text() is not None and quiet.closed)
        self.assertEqual(self.node_of(self.call()), 1)
        self.assertEqual(roster(self.door), [])

if __name__ == "__main__":
    unittest.main(verbosity=2)
