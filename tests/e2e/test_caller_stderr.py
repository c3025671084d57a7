#!/usr/bin/python3
"""build/trivia run as a BBS that starts a door on a pseudo-terminal runs it:
the caller's terminal on standard input, output and error at once. The door's
reports (a misspelt control-file keyword) must reach a log file, never the
caller's screen; and a DOOR32.SYS that names no open handle (such a BBS writes
-1) plays on the line DOOR_COM1 wires, while an open handle still wins."""
import contextlib
import fcntl
import os
import pty
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from doorlib import QUESTIONS, TRIVIA, ScreenCaller, play_one_question, \
    roster_names, wait_exit, write_question_files, write_settings, write_text  # noqa: E402

MISSPELT = "triv.ctl line 2: unknown keyword MAXTIMEE, line ignored"


class PtyEnd:
    """The caller's side of a pseudo-terminal, as ScreenCaller reads a socket."""

    def __init__(self, fd):
        self.fd = fd

    def setblocking(self, blocking):
        flags = fcntl.fcntl(self.fd, fcntl.F_GETFL)
        fcntl.fcntl(self.fd, fcntl.F_SETFL, flags & ~os.O_NONBLOCK if blocking else flags | os.O_NONBLOCK)

    def recv(self, size):
        return os.read(self.fd, size)

    def sendall(self, data):
        os.write(self.fd, data)

    def close(self):
        if self.fd >= 0:
            os.close(self.fd)
            self.fd = -1


def door_dir(control, drop_name="DORINFO1.DEF", drop=None):
    d = tempfile.mkdtemp(prefix="trivia-stderr-")
    write_text(os.path.join(d, "triv.ctl"), control)
    write_text(os.path.join(d, drop_name), drop if drop is not None else
               "TEST BBS\r\nSYS\r\nOP\r\nCOM1\r\n38400 BAUD,N,8,1\r\n0\r\nJANE\r\nTESTER\r\nTOWN\r\n"
               "2\r\n100\r\n30\r\n")
    write_settings(d, "Test Board", 1)
    write_question_files(d)
    return d


def door32_sys(handle):
    return "2\r\n%d\r\n38400\r\nHost BBS 1.0\r\n7\r\nJane Tester\r\njt\r\n100\r\n30\r\n1\r\n1\r\n" % handle


@contextlib.contextmanager
def door_on_a_pty(d, stderr_on_pty=True, pass_fds=(), env=None):
    """build/trivia in d with DOOR_COM1=stdio on a fresh pseudo-terminal, its
    standard error on the same terminal (or a pipe). Yields (caller, process)."""
    master, slave = pty.openpty()
    full = dict(os.environ, DOOR_CONSOLE="headless", DOOR_COM1="stdio", **(env or {}))
    full.pop("DOOR_DOOR32_LINE", None)
    proc = subprocess.Popen([TRIVIA], cwd=d, env=full, stdin=slave, stdout=slave,
                            stderr=slave if stderr_on_pty else subprocess.PIPE,
                            pass_fds=pass_fds, start_new_session=True)
    os.close(slave)
    caller = ScreenCaller(PtyEnd(master), telnet=False)
    try:
        yield caller, proc
    finally:
        caller.sock.close()
        if proc.poll() is None:
            proc.kill()
        proc.communicate()
        shutil.rmtree(d, ignore_errors=True)


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


class ReportsAwayFromTheCaller(unittest.TestCase):
    def test_a_misspelt_keyword_goes_to_the_log(self):
        # (extra control lines, the log the report must land in); LOGFILE after
        # the misspelt line still names the log of that line's report.
        for extra, log in (("", "trivia.log"), ("LOGFILE logs/node1.log\r\n", "logs/node1.log")):
            d = door_dir("BBSTYPE QUICK\r\nMAXTIMEE 30\r\n" + extra)
            os.mkdir(os.path.join(d, "logs"))
            with door_on_a_pty(d) as (c, proc):
                c.wait_for("<Hit Any Key>")
                play_one_question(c)
                self.assertEqual(wait_exit(proc), 0)
                c.pump()
                self.assertNotIn(b"MAXTIMEE", c.raw, extra)
                self.assertNotIn(b"trivia:", c.raw, extra)
                self.assertIn(MISSPELT, read(os.path.join(d, log)), extra)
                others = {"trivia.log", "logs/node1.log"} - {log}
                self.assertFalse([o for o in others if os.path.exists(os.path.join(d, o))], extra)
                self.assertEqual(roster_names(d), ["JANE TESTER"])

    def test_standard_error_of_its_own_keeps_the_report(self):
        d = door_dir("BBSTYPE QUICK\r\nMAXTIMEE 30\r\n")
        with door_on_a_pty(d, stderr_on_pty=False) as (c, proc):
            c.wait_for("<Hit Any Key>")
            play_one_question(c)
            self.assertEqual(wait_exit(proc), 0)
            self.assertIn(MISSPELT, proc.stderr.read().decode())
            self.assertFalse(os.path.exists(os.path.join(d, "trivia.log")))

    def test_the_log_is_never_a_planted_file(self):
        # What a local user may leave where the log goes: the door writes
        # through none of them, and the caller still sees no report.
        victim_dir = tempfile.mkdtemp(prefix="trivia-victim-")
        victim = os.path.join(victim_dir, "victim")
        write_text(victim, "untouched\n")
        os.chmod(victim_dir, 0o755)

        def others_link(path):
            os.symlink(victim, path)
            os.lchown(path, 65534, 65534)

        plants = [("a fifo", os.mkfifo),
                  ("a second name of another file", lambda path: os.link(victim, path)),
                  ("a directory", os.mkdir)]
        if os.geteuid() == 0:
            plants.append(("another user's symbolic link", others_link))
        try:
            for what, plant in plants:
                d = door_dir("BBSTYPE QUICK\r\nMAXTIMEE 30\r\n")
                plant(os.path.join(d, "trivia.log"))
                with door_on_a_pty(d) as (c, proc):
                    c.wait_for("<Hit Any Key>")
                    play_one_question(c)
                    self.assertEqual(wait_exit(proc), 0, what)
                    c.pump()
                    self.assertNotIn(b"MAXTIMEE", c.raw, what)
                self.assertEqual(read(victim), "untouched\n", what)
        finally:
            shutil.rmtree(victim_dir, ignore_errors=True)

    def test_a_new_log_is_not_for_everyone(self):
        d = door_dir("BBSTYPE QUICK\r\nMAXTIMEE 30\r\n")
        with door_on_a_pty(d) as (c, proc):
            c.wait_for("<Hit Any Key>")
            c.hang_up()
            wait_exit(proc)
            self.assertEqual(os.stat(os.path.join(d, "trivia.log")).st_mode & 0o777 & ~0o640, 0)


class Door32WithoutAHandle(unittest.TestCase):
    def test_no_open_handle_plays_on_door_com1(self):
        closed = os.open(os.devnull, os.O_RDONLY)
        os.close(closed)
        for handle in (-1, closed):
            d = door_dir("BBSTYPE DOOR32\r\n", "DOOR32.SYS", door32_sys(handle))
            with door_on_a_pty(d) as (c, proc):
                c.wait_for("<Hit Any Key>")
                self.assertIn("For Exclusive Use On : Test Board", c.text())
                play_one_question(c)
                self.assertEqual(wait_exit(proc), 0, handle)
                self.assertEqual(roster_names(d), ["JANE TESTER"], handle)

    def test_an_open_handle_wins_over_door_com1(self):
        ours, theirs = socket.socketpair()
        d = door_dir("BBSTYPE DOOR32\r\n", "DOOR32.SYS", door32_sys(theirs.fileno()))
        with door_on_a_pty(d, pass_fds=[theirs.fileno()]) as (stray, proc):
            theirs.close()
            c = ScreenCaller(ours, telnet=False)
            c.wait_for("<Hit Any Key>")
            play_one_question(c)
            self.assertEqual(wait_exit(proc), 0)
            stray.pump()
            self.assertNotIn(QUESTIONS[0][0].encode(), stray.raw)
            self.assertNotIn(b"Test Board", stray.raw)
        ours.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
