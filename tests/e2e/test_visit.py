#!/usr/bin/python3
"""A whole visit of build/trivia as a sysop and a caller meet it.

The door runs in a private tmux server (the sysop's terminal, 80x25); the caller
connects over TCP (tcp-listen with telnet, as a BBS hands over a modem caller)
and reads the door through pyte, a real terminal emulator. The harness here is
shared by the other tests/e2e/test_door_*.py scripts.

Run: TRIVIA_BINARY_DIR=build /usr/bin/python3 tests/e2e/test_visit.py
"""
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time

import pyte

BINARY_DIR = os.path.abspath(os.environ.get("TRIVIA_BINARY_DIR", "build"))
TRIVIA = os.path.join(BINARY_DIR, "trivia")
WAIT = 20.0  # seconds a screen may take to show what a step expects

CATEGORIES = ["SCINAT", "HISTORY", "ENTERTAN", "GEOGRAPH", "BOOKLIT", "SPORTS", "POTLUCK"]
QUESTIONS = [("What is two plus two?", "FOUR"), ("Colour of a clear sky?", "BLUE"),
             ("Opposite of up?", "DOWN")]
DOOR_NAME = "TRIVIA ZANFEST v1.0"


def counted(text, size=256):
    data = text.encode("cp437")
    return bytes([len(data)]) + data + bytes(size - 1 - len(data))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(what, test, timeout=WAIT):
    end = time.time() + timeout
    while True:
        result = test()
        if result:
            return result
        if time.time() > end:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.05)


class Caller:
    """The caller's terminal: a TCP connection drawn by pyte (telnet stripped)."""

    def __init__(self, port):
        self.sock = wait_until("the door's line", lambda: self._connect(port))
        self.sock.setblocking(False)
        self.screen = pyte.Screen(80, 25)
        self.stream = pyte.Stream(self.screen)
        self.raw = b""       # everything received, telnet removed
        self.pending = b""   # an incomplete telnet command
        self.closed = False

    @staticmethod
    def _connect(port):
        try:
            return socket.create_connection(("127.0.0.1", port), timeout=1)
        except OSError:
            return None

    def _strip_telnet(self, data):
        data = self.pending + data
        self.pending = b""
        out = bytearray()
        i = 0
        while i < len(data):
            b = data[i]
            if b != 255:
                out.append(b)
                i += 1
                continue
            if i + 1 >= len(data):
                self.pending = data[i:]
                break
            cmd = data[i + 1]
            if cmd == 255:
                out.append(255)
                i += 2
            elif cmd in (251, 252, 253, 254):
                if i + 2 >= len(data):
                    self.pending = data[i:]
                    break
                i += 3
            elif cmd == 250:
                end = data.find(b"\xff\xf0", i)
                if end < 0:
                    self.pending = data[i:]
                    break
                i = end + 2
            else:
                i += 2
        return bytes(out)

    def pump(self):
        while not self.closed:
            try:
                data = self.sock.recv(65536)
            except BlockingIOError:
                return
            except OSError:
                self.closed = True
                return
            if not data:
                self.closed = True
                return
            data = self._strip_telnet(data)
            self.raw += data
            # A BBS terminal clears the screen on a form feed (pyte takes it as a line feed).
            self.stream.feed(data.decode("cp437").replace("\x0c", "\x1b[2J\x1b[H"))

    def text(self):
        self.pump()
        return "\n".join(self.screen.display)

    def wait_for(self, text, timeout=WAIT):
        try:
            return wait_until(repr(text) + " at the caller",
                              lambda: text in self.text(), timeout)
        except AssertionError:
            raise AssertionError("caller never saw %r; screen:\n%s" % (text, self.text()))

    def send(self, data):
        if isinstance(data, str):
            data = data.encode("cp437")
        self.sock.sendall(data)

    def hang_up(self):
        self.sock.close()
        self.closed = True

    def colour_at(self, row, text):
        """Foreground colour pyte gives the first character of text on a row (0-based)."""
        line = self.screen.display[row]
        col = line.find(text)
        return self.screen.buffer[row][col].fg if col >= 0 else None


class Door:
    """build/trivia in a door directory of its own, on a private tmux server."""

    def __init__(self, control="BBSTYPE QUICK\r\nINTERNAL\r\n", time_left=30, caller=True,
                 questions_per_visit=2, args=(), env=None, drop=True, graphics=2):
        self.dir = tempfile.mkdtemp(prefix="trivia-e2e-")
        self.socket_name = "trivia-e2e-%d-%s" % (os.getpid(), os.path.basename(self.dir))
        self.port = free_port()
        self.caller = None
        self.args = list(args)
        self.env = dict(env or {})
        self._write("triv.ctl", control)
        self._write("trivia.cfg", "Test Board\r\nunused\r\n100\r\n25\r\n3\r\n%d\r\n"
                                  "RANKINGS.TXT\r\nRANKINGS.ANS\r\n" % questions_per_visit)
        for name in CATEGORIES:
            with open(os.path.join(self.dir, name + ".DAT"), "wb") as f:
                f.write(counted("1") + bytes(256))
                for question, answer in QUESTIONS:
                    f.write(counted(question) + counted(answer))
        for name in ("QUOLLEX.HLP",):
            source = os.path.join(BINARY_DIR, "demo", name)
            if os.path.exists(source):
                shutil.copy(source, self.dir)
        if drop:
            self._write("DORINFO1.DEF",
                        "TEST BBS\r\nSYS\r\nOP\r\n%s\r\n38400 BAUD,N,8,1\r\n0\r\njane\r\ntester\r\n"
                        "TOWN\r\n%d\r\n100\r\n%d\r\n"
                        % ("COM1" if caller else "COM0", graphics, time_left))
        self.with_caller = caller

    def _write(self, name, text):
        with open(os.path.join(self.dir, name), "w", newline="") as f:
            f.write(text)

    def path(self, name):
        return os.path.join(self.dir, name)

    def tmux(self, *args, check=True):
        return subprocess.run(["tmux", "-L", self.socket_name] + list(args), check=check,
                              capture_output=True, text=True,
                              env=dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8"))

    def start(self):
        env = {"DOOR_CONSOLE": "terminal", **self.env}
        if self.with_caller:
            env.setdefault("DOOR_COM1", "tcp-listen:127.0.0.1:%d" % self.port)
        assignments = " ".join("%s='%s'" % item for item in env.items())
        # exit.code appears last and whole: the terminal's state is saved by then.
        command = ("cd '%s'; stty -g > stty.before; env %s '%s' %s; code=$?; "
                   "stty -g > stty.after; echo $code > exit.tmp; mv exit.tmp exit.code; "
                   "exec sleep 3600"
                   % (self.dir, assignments, TRIVIA, " ".join("'%s'" % a for a in self.args)))
        self.tmux("-f", "/dev/null", "new-session", "-d", "-s", "door", "-x", "80", "-y", "25",
                  command)
        if self.with_caller:
            self.caller = Caller(self.port)
        return self

    # The sysop's side.
    def screen(self):
        return self.tmux("capture-pane", "-p", "-t", "door").stdout

    def rows(self):
        rows = self.screen().split("\n")
        return (rows + [""] * 25)[:25]

    def wait_screen(self, text, timeout=WAIT):
        try:
            return wait_until(repr(text) + " on the sysop's screen",
                              lambda: text in self.screen(), timeout)
        except AssertionError:
            raise AssertionError("sysop never saw %r; screen:\n%s" % (text, self.screen()))

    def keys(self, *keys):
        self.tmux("send-keys", "-t", "door", *keys)

    def door_pid(self):
        shell = self.tmux("list-panes", "-t", "door", "-F", "#{pane_pid}").stdout.strip()
        with open("/proc/%s/task/%s/children" % (shell, shell)) as f:
            children = f.read().split()
        for pid in children:
            try:
                if os.path.basename(os.readlink("/proc/%s/exe" % pid)) == "trivia":
                    return int(pid)
            except OSError:
                pass
        return None

    def wait_exit(self, timeout=WAIT):
        code_file = self.path("exit.code")
        wait_until("the door to end", lambda: os.path.exists(code_file), timeout)
        with open(code_file) as f:
            return int(f.read())

    def terminal_restored(self):
        with open(self.path("stty.before")) as a, open(self.path("stty.after")) as b:
            return a.read() == b.read()

    def roster(self):
        """{name: score} of players.dat: 262-byte records (name 256, score 4, date 2)."""
        players = {}
        try:
            with open(self.path("players.dat"), "rb") as f:
                data = f.read()
        except FileNotFoundError:
            return players
        for i in range(262, len(data) - 261, 262):
            name = data[i + 1:i + 1 + data[i]].decode("cp437")
            players[name] = struct.unpack("<i", data[i + 256:i + 260])[0]
        return players

    def close(self):
        self.tmux("kill-server", check=False)
        if self.caller and not self.caller.closed:
            self.caller.hang_up()
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.close()


def status_row(door):
    return door.rows()[24]


def check_status_line(door, name, node=1):
    row = wait_until("the status line", lambda: status_row(door).startswith(name) and
                     re.match(r"\d+:\d+", status_row(door)[69:]) and status_row(door))
    centre = "%s - Node %d" % (DOOR_NAME, node)
    assert row.find(centre) == 40 - len(centre) // 2 - 1, row
    return row


def play_to_menu(door):
    c = door.caller
    c.wait_for("<Hit Any Key>")
    c.send(" ")
    c.wait_for("Science & Nature")


def choose_category(door, key="A"):
    door.caller.send(key)
    door.caller.wait_for("Try #1 Out Of 3")


def right_answer(door, answer):
    """Answers the question on screen and steps past the right-answer screen."""
    c = door.caller
    c.send(answer + "\r")
    c.wait_for("Points!")
    c.wait_for("<Hit Any Key>")
    c.send(" ")


def main():
    with Door() as door:
        c = door.caller
        # The status line: the caller's name, the door and node centred, the time.
        row = check_status_line(door, "JANE TESTER")
        minutes, seconds = map(int, re.match(r"(\d+):(\d+)", row[69:]).groups())
        assert minutes == 29 and 1 <= seconds <= 60, row

        play_to_menu(door)
        door.wait_screen("Science & Nature")  # the sysop sees what the caller sees

        # First question: a wrong guess (25 points off), then the right one.
        choose_category(door, "A")
        c.wait_for("What is two plus two?")
        c.send("FIVE\r")
        c.wait_for("Try #2 Out Of 3")
        right_answer(door, "FOUR")
        c.wait_for("Command :")
        assert door.roster() == {"JANE TESTER": 75}, door.roster()

        # The second and last question of the visit, then the closing screen.
        choose_category(door, "B")
        c.wait_for("Historical")
        right_answer(door, "FOUR")
        c.wait_for("Would You Like To See The Player Rankings?")
        door.wait_screen("Would You Like To See The Player Rankings?")
        c.send("N")
        c.wait_for("Returning You To Test Board...")
        code = door.wait_exit()
        assert code == 0, code
        assert door.terminal_restored(), "sysop's terminal not restored"
        assert door.roster() == {"JANE TESTER": 175}, door.roster()
        # The door's screen is gone from the sysop's terminal.
        assert "TRIVIA ZANFEST" not in door.screen(), door.screen()
    print("visit: ok")


if __name__ == "__main__":
    main()
