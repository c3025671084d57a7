"""The caller's line, end to end: the real door runs with COM1 wired to a TCP
listener (telnet and raw, both drivers), an inherited socket, standard
input/output and a pseudo-terminal; a peer process of the test plays the
caller, reads what the door sends, types a key, and hangs up. Hanging up must
drop carrier so the door ends by itself."""
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import termios
import time
import tty
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from doorlib import BOUND, DEMO, DO, DONT, IAC, TRIVIA, WILL, TelnetStripper, connect, \
    free_port  # noqa: E402

OFFERS = bytes([IAC, WILL, 1, IAC, WILL, 3, IAC, DO, 3, IAC, WILL, 0, IAC, DO, 0])
PROMPT = b"<Hit Any Key>"
AFTER_KEY = b"Getting Player Information"
DORINFO = ("TEST BBS\r\nSYS\r\nOP\r\nCOM1\r\n38400 BAUD,N,8,1\r\n0\r\njohn\r\ndoe\r\n"
           "TOWN\r\n2\r\n100\r\n30\r\n")


class Door:
    """The door in a directory of its own: the demo files, a DORINFO1.DEF for
    a caller on COM1 and a control file (INTERNAL selects the UART driver)."""

    def __init__(self, com1, internal=False, **popen):
        self.dir = tempfile.mkdtemp(prefix="trivia-lines-")
        for name in os.listdir(DEMO):
            shutil.copy(os.path.join(DEMO, name), self.dir)
        with open(os.path.join(self.dir, "triv.ctl"), "w", newline="") as f:
            f.write("BBSTYPE QUICK\r\n" + ("INTERNAL\r\n" if internal else ""))
        with open(os.path.join(self.dir, "DORINFO1.DEF"), "w", newline="") as f:
            f.write(DORINFO)
        env = dict(os.environ, DOOR_CONSOLE="headless", DOOR_COM1=com1)
        popen.setdefault("stdin", subprocess.DEVNULL)
        popen.setdefault("stdout", subprocess.DEVNULL)
        self.proc = subprocess.Popen([TRIVIA], cwd=self.dir, env=env,
                                     stderr=subprocess.PIPE, **popen)

    def wait(self):
        try:
            code = self.proc.wait(BOUND)
        finally:
            if self.proc.poll() is None:
                self.proc.kill()
                self.proc.wait()
            self.proc.stderr.close()
            shutil.rmtree(self.dir, ignore_errors=True)
        return code


def read_until(read, wanted, seen=b""):
    """Reads with read() until wanted is in the bytes; returns them all."""
    end = time.monotonic() + BOUND
    while wanted not in seen:
        if time.monotonic() > end:
            raise AssertionError("%r never came; got %r" % (wanted, seen[-300:]))
        chunk = read()
        if chunk == b"":
            raise AssertionError("line closed before %r; got %r" % (wanted, seen[-300:]))
        seen += chunk or b""
    return seen


class TelnetCaller:
    """A small telnet client: answers the door's offers as a client that
    agrees, strips commands from what it reads, and sends CR NUL for Enter."""

    def __init__(self, sock):
        self.sock = sock
        self.raw = b""
        self.telnet = TelnetStripper()

    def read(self):
        chunk = self.sock.recv(65536)
        self.raw += chunk
        if not chunk:
            return b""
        return self.telnet.feed(chunk) or None  # None: only commands so far


class TcpListenTelnet(unittest.TestCase):
    def run_caller(self, internal):
        port = free_port()
        door = Door("tcp-listen:127.0.0.1:%d" % port, internal=internal)
        sock = connect(port)
        caller = TelnetCaller(sock)
        seen = read_until(caller.read, PROMPT)
        self.assertTrue(caller.raw.startswith(OFFERS), caller.raw[:20])
        # Agreeing to what was offered changes nothing, so the door says nothing more;
        # an option it does not want is refused.
        sock.sendall(bytes([IAC, DO, 1, IAC, DO, 3, IAC, WILL, 3, IAC, WILL, 24]))
        sock.sendall(b"\r\x00")
        read_until(caller.read, AFTER_KEY, seen)
        self.assertIn(bytes([IAC, DONT, 24]), caller.raw)
        self.assertEqual(caller.raw.count(bytes([IAC])), 6, caller.raw[:40])
        sock.close()
        self.assertEqual(door.wait(), 0)

    def test_fossil(self):
        self.run_caller(internal=False)

    def test_internal_uart(self):
        self.run_caller(internal=True)


class TcpListenRaw(unittest.TestCase):
    def test_raw_line_has_no_telnet_and_hangup_ends_the_door(self):
        port = free_port()
        door = Door("tcp-listen:127.0.0.1:%d,raw" % port, internal=True)
        sock = connect(port)
        seen = read_until(lambda: sock.recv(65536), PROMPT)
        self.assertNotIn(b"\xff", seen)
        sock.sendall(b"x")
        read_until(lambda: sock.recv(65536), AFTER_KEY, seen)
        sock.close()
        self.assertEqual(door.wait(), 0)


class InheritedSocket(unittest.TestCase):
    def test_fd_line(self):
        ours, theirs = socket.socketpair()
        door = Door("fd:%d" % theirs.fileno(), pass_fds=[theirs.fileno()])
        theirs.close()
        seen = read_until(lambda: ours.recv(65536), PROMPT)
        self.assertNotIn(b"\xff\xfb", seen)
        ours.sendall(b"\r")
        read_until(lambda: ours.recv(65536), AFTER_KEY, seen)
        ours.close()
        self.assertEqual(door.wait(), 0)


class Stdio(unittest.TestCase):
    def test_stdio_line_ends_with_end_of_input(self):
        door = Door("stdio", stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        out = door.proc.stdout
        seen = read_until(lambda: os.read(out.fileno(), 65536), PROMPT)
        door.proc.stdin.write(b"\r")
        door.proc.stdin.flush()
        read_until(lambda: os.read(out.fileno(), 65536), AFTER_KEY, seen)
        door.proc.stdin.close()
        self.assertEqual(door.wait(), 0)
        out.close()


class HangUpSignal(unittest.TestCase):
    """A BBS hangs up its stdio or pty door with SIGHUP: the carrier drops and
    the door ends through its carrier loss, with exit code 0. SIGTERM keeps the
    signal's own ending."""

    def stdio_door(self):
        door = Door("stdio", stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        read_until(lambda: os.read(door.proc.stdout.fileno(), 65536), PROMPT)
        return door, None

    def pty_door(self):
        link = os.path.join(tempfile.mkdtemp(prefix="trivia-pty-"), "ttyDOOR")
        door = Door("pty:%s" % link)
        end = time.monotonic() + BOUND
        while not os.path.islink(link):
            self.assertLess(time.monotonic(), end, "the pty link never appeared")
            time.sleep(0.05)
        fd = os.open(link, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(fd, termios.TCSANOW)
        read_until(lambda: os.read(fd, 65536), PROMPT)
        return door, fd

    def test_sighup_drops_carrier_sigterm_halts(self):
        for start, sig, code in [(self.stdio_door, signal.SIGHUP, 0),
                                 (self.pty_door, signal.SIGHUP, 0),
                                 (self.stdio_door, signal.SIGTERM, 128 + signal.SIGTERM)]:
            door, fd = start()
            door.proc.send_signal(sig)
            self.assertEqual(door.wait(), code, (start.__name__, sig))
            if fd is not None:
                os.close(fd)
            for pipe in (door.proc.stdin, door.proc.stdout):
                if pipe:
                    pipe.close()


class Pty(unittest.TestCase):
    def test_terminal_program_on_the_pty(self):
        link = os.path.join(tempfile.mkdtemp(prefix="trivia-pty-"), "ttyDOOR")
        door = Door("pty:%s" % link, internal=True)
        end = time.monotonic() + BOUND
        while not os.path.islink(link):
            self.assertLess(time.monotonic(), end, "the pty link never appeared")
            time.sleep(0.05)
        # The terminal program: opens the port, raw, as a serial terminal does.
        fd = os.open(link, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(fd, termios.TCSANOW)
        seen = read_until(lambda: os.read(fd, 65536), PROMPT)
        os.write(fd, b"\r")
        read_until(lambda: os.read(fd, 65536), AFTER_KEY, seen)
        os.close(fd)  # hangs up
        self.assertEqual(door.wait(), 0)
        self.assertFalse(os.path.lexists(link), "the link is removed at close")


class BadWiring(unittest.TestCase):
    def test_one_clear_line_and_exit_code(self):
        for value, reason in [("modem:1", "unknown line"),
                              ("/dev/no-such-serial", "No such file or directory"),
                              ("tcp-listen:127.0.0.1:%d,fast" % free_port(), "unknown option")]:
            door = Door(value)
            err = door.proc.stderr.read().decode()
            self.assertEqual(door.wait(), 2, value)
            lines = err.strip().splitlines()
            self.assertEqual(len(lines), 1, err)
            self.assertIn("DOOR_COM1=" + value, lines[0])
            self.assertIn(reason, lines[0])


if __name__ == "__main__":
    unittest.main(verbosity=2)
