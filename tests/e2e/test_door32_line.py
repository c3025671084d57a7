#!/usr/bin/python3
"""DOOR_DOOR32_LINE: the options of the line on the socket a DOOR32.SYS hands
over (telnet, raw, utf8, as on DOOR_COMn), and the exit code 2 with one line on
standard error for an option outside that set."""
import os
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import doorlib  # noqa: E402

HIT_ANY_KEY = b"<Hit Any Key>"
BOARD = "Caf\u00e9 \u2554\u2550\u2557"  # shown on the title screen; CP437 82, C9 CD BB


def door32_dir(handle):
    path = doorlib.make_door_dir()
    cfg = os.path.join(path, "trivia.cfg")
    with open(cfg, encoding="cp437", newline="") as f:
        settings = f.read().split("\r\n", 1)[1]
    doorlib.write_text(cfg, BOARD + "\r\n" + settings)
    doorlib.write_text(os.path.join(path, "triv.ctl"), "BBSTYPE DOOR32\r\n")
    doorlib.write_text(os.path.join(path, "DOOR32.SYS"),
                       "2\r\n%d\r\n38400\r\nTest BBS 1.0\r\n7\r\nJane Tester\r\njt\r\n100\r\n30\r\n1\r\n3\r\n"
                       % handle)
    return path


def start(line, handle, path, **popen):
    env = {"DOOR_DOOR32_LINE": line, "DOOR_DOOR32_TELNET": "off"}
    return doorlib.start_door(path, 3, com1="", env=env, pass_fds=[handle], **popen)[0]


def first_screen(sock):
    """What the caller receives up to the first key prompt."""
    sock.settimeout(0.2)
    data = b""
    end = time.monotonic() + doorlib.BOUND
    while HIT_ANY_KEY not in data:
        if time.monotonic() > end:
            raise AssertionError("no key prompt; received %r" % data[-200:])
        try:
            chunk = sock.recv(65536)
        except socket.timeout:
            continue
        if not chunk:
            raise AssertionError("line closed; received %r" % data[-200:])
        data += chunk
    return data


class Door32Line(unittest.TestCase):
    def run_first_screen(self, line):
        ours, theirs = socket.socketpair()
        path = door32_dir(theirs.fileno())
        proc = start(line, theirs.fileno(), path)
        theirs.close()
        try:
            return first_screen(ours)
        finally:
            ours.close()
            doorlib.wait_exit(proc)

    def test_options_reach_the_line(self):
        raw = self.run_first_screen("")
        self.assertFalse(raw.startswith(b"\xff\xfb"), "raw by default: no telnet offers")
        self.assertIn(BOARD.encode("cp437"), raw)

        utf8 = self.run_first_screen("utf8")
        self.assertFalse(utf8.startswith(b"\xff\xfb"))
        self.assertIn(BOARD.encode("utf-8"), utf8)

        telnet = self.run_first_screen("telnet,utf8")
        self.assertTrue(telnet.startswith(b"\xff\xfb\x01"), "telnet offers first")
        self.assertIn(BOARD.encode("utf-8"), telnet)

    def test_bad_option_stops_with_one_line(self):
        ours, theirs = socket.socketpair()
        path = door32_dir(theirs.fileno())
        proc = start("telnet,fast", theirs.fileno(), path, stderr=subprocess.PIPE)
        theirs.close()
        try:
            _, err = proc.communicate(timeout=doorlib.BOUND)
        finally:
            ours.close()
        self.assertEqual(proc.returncode, 2)
        self.assertEqual(err.decode(),
                         "trivia: DOOR_DOOR32_LINE=telnet,fast: unknown option 'fast' (telnet, raw, utf8, auto, baud, cps=N)\n")


if __name__ == "__main__":
    unittest.main()
