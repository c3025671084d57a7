#!/usr/bin/python3
"""build/trivia started by the host whose DOOR32.SYS says comm type 0 and counts
line 9 in seconds: the fixture as that host writes it, with the caller's real
socket handed down at the number on line 2."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import doorlib as dl  # noqa: E402
from doorlib import ScreenCaller, door32_on_a_socket, finish_door as finish, \
    play_one_question, roster_names  # noqa: E402

FIXTURE = os.path.join(dl.SRC, "tests", "fixtures", "dropfiles", "door32-seconds", "DOOR32.SYS")


def fixture_with_handle(handle):
    with open(FIXTURE, "rb") as f:
        lines = f.read().split(b"\r\n")
    lines[1] = str(handle).encode()
    return b"\r\n".join(lines).decode("cp437")


class SecondsHost(unittest.TestCase):
    def test_comm_type_zero_on_a_socket_is_the_remote_caller(self):
        with door32_on_a_socket(fixture_with_handle) as (ours, d, proc):
            c = ScreenCaller(ours, telnet=False)
            c.wait_for("<Hit Any Key>")
            play_one_question(c)
            code, _ = finish(proc)
            self.assertEqual(code, 0)
            self.assertEqual(roster_names(d), ["JANE QPUBLIC"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
