#!/usr/bin/python3
"""The sysop's console on a Unix socket (DOOR_CONSOLE=listen:PATH) with build/trivia
running headless: a caller over TCP plays while the sysop attaches (pyte draws what
the socket sends), reads the status line, chats with the caller, is the only sysop,
detaches, attaches again through trivia-sysop on a pseudo-terminal and sees the whole
screen; the door ends normally and removes its socket. With the caller's line on the
door's standard input and output, the sysop's shell runs on the sysop's connection
(or, with the console on a terminal, on that terminal), never on the caller's line.

Run: TRIVIA_BINARY_DIR=build /usr/bin/python3 -m pytest tests/e2e/test_sysop_console.py
"""
import os
import pty
import re
import select
import shutil
import socket
import stat
import subprocess
import sys

import pyte
import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from doorlib import BINARY_DIR, DOOR_NAME, SYSOP_TOOL, TRIVIA, ListeningDoor, \
    Sysop, TmuxDoor, right_answer, wait_until  # noqa: E402

ALT_ON, ALT_OFF = b"\x1b[?1049h", b"\x1b[?1049l"


def check_status_line(rows):
    row = rows[24]
    assert row.startswith("JANE TESTER"), row
    centre = "%s - Node 1" % DOOR_NAME
    assert row.find(centre) == 40 - len(centre) // 2 - 1, row
    assert re.match(r"\d+:\d\d", row[69:]), row


def status_shown(sysop):
    row = sysop.rows()[24]
    return row.startswith("JANE TESTER") and re.match(r"\d+:\d\d", row[69:])


def attach_with_the_tool(path):
    """trivia-sysop on a pseudo-terminal, as a sysop runs it; returns (pid, fd, screen)."""
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(SYSOP_TOOL, [SYSOP_TOOL, path])
    return pid, fd, pyte.Screen(80, 25)


def read_tool(fd, screen, stream, seen):
    while select.select([fd], [], [], 0)[0]:
        try:
            data = os.read(fd, 65536)
        except OSError:
            return seen
        if not data:
            return seen
        seen += data
        stream.feed(data)
    return seen


def test_visit_with_a_sysop_attaching_twice():
    door = ListeningDoor(questions_per_visit=1)
    with door:
        c = door.caller
        mode = os.lstat(door.socket_path).st_mode
        assert stat.S_ISSOCK(mode) and stat.S_IMODE(mode) == 0o600, oct(mode)

        sysop = Sysop(door.socket_path)
        wait_until("the status line", lambda: status_shown(sysop))
        check_status_line(sysop.rows())
        c.wait_for("<Hit Any Key>")
        c.send(" ")
        c.wait_for("Science & Nature")
        sysop.wait_for("Science & Nature")

        # A second sysop is turned away; the first stays.
        other = socket.socket(socket.AF_UNIX)
        other.connect(door.socket_path)
        other.settimeout(20)
        message = b""
        while not message.endswith(b"\n"):
            chunk = other.recv(1024)
            assert chunk, message
            message += chunk
        assert message == b"trivia: another sysop is attached to this console\r\n", message
        other.close()

        # Chat: ALT-C as ESC c; both sides see each other; a lone ESC ends it.
        sysop.send(b"\x1bc")
        c.wait_for("Chat mode enabled. ESC exits.")
        sysop.wait_for("Chat mode enabled. ESC exits.")
        sysop.send(b"hi ")
        c.wait_for("hi ")
        c.send("yo")
        c.wait_for("hi yo")
        sysop.wait_for("hi yo")
        sysop.send(b"\x1b")
        wait_until("the chat to end", lambda: c.text() and c.raw.endswith(b"\x1b\x1b[0;37m"))
        c.send("A")
        c.wait_for("Try #1 Out Of 3")
        sysop.wait_for("Try #1 Out Of 3")

        # Detached, the door goes on; attached again, everything is drawn anew.
        sysop.detach()
        c.send("FIVE\r")
        c.wait_for("Try #2 Out Of 3")
        pid, fd, screen = attach_with_the_tool(door.socket_path)
        stream = pyte.ByteStream(screen)
        seen = b""

        def shows(text):
            nonlocal seen
            seen = read_tool(fd, screen, stream, seen)
            return any(text in row for row in screen.display)

        wait_until("the redrawn question", lambda: shows("Try #2 Out Of 3"))
        wait_until("the redrawn status line", lambda: shows("JANE TESTER"))
        assert any("What is two plus two?" in row for row in screen.display), screen.display
        check_status_line(screen.display)
        assert seen.startswith(ALT_ON), seen[:20]
        # Ctrl-] detaches the tool and puts its terminal back.
        os.write(fd, b"\x1d")
        _, status = os.waitpid(pid, 0)
        seen = read_tool(fd, screen, stream, seen)
        os.close(fd)
        assert os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0, status
        assert seen.rfind(ALT_OFF) > seen.rfind(ALT_ON), seen[-80:]
        assert b"detached; the door goes on" in seen, seen[-200:]

        # The caller finishes; the door ends as usual and removes its socket.
        right_answer(door, "FOUR")
        c.wait_for("Would You Like To See The Player Rankings?")
        c.send("N")
        assert door.wait_exit() == 0
        assert not os.path.exists(door.socket_path), "socket left behind"
        assert door.roster() == {"JANE TESTER": 75}, door.roster()
    print("visit with a sysop attaching twice: ok")


def test_shell_never_on_a_stdio_line():
    door = ListeningDoor()
    script = door.path("shell.sh")
    with open(script, "w") as f:
        f.write("#!/bin/sh\necho SHELL-WAS-HERE\nread line\necho \"shell got:$line\"\n")
    os.chmod(script, 0o755)
    door.env["COMSPEC"] = script
    door.stdio = True
    with door:
        out = door.proc.stdout.fileno()
        caller = b""

        def caller_read():
            nonlocal caller
            while select.select([out], [], [], 0)[0]:
                data = os.read(out, 65536)
                if not data:
                    break
                caller += data
            return caller

        wait_until("the caller's prompt", lambda: b"<Hit Any Key>" in caller_read())
        sysop = Sysop(door.socket_path)
        wait_until("the status line", lambda: status_shown(sysop))
        sysop.send(b"\x1bd")
        wait_until("the shell's greeting", lambda: sysop.pump() or b"SHELL-WAS-HERE" in sysop.raw)
        sysop.send(b"from the sysop\r")
        wait_until("the shell's answer",
                   lambda: sysop.pump() or b"shell got:from the sysop" in sysop.raw)
        # Back at the door: the sysop's screen is redrawn, the caller's line works.
        wait_until("the redraw",
                   lambda: sysop.pump() or sysop.raw.rfind(ALT_ON) > sysop.raw.find(b"shell got"))
        wait_until("the status line again", lambda: status_shown(sysop))
        assert b"Sysop dropping to Dos, please stand-by...." in caller_read()
        door.proc.stdin.write(b" ")
        door.proc.stdin.flush()
        wait_until("the game to go on", lambda: b"Science & Nature" in caller_read())
        assert b"SHELL-WAS-HERE" not in caller and b"shell got" not in caller, caller[-300:]
        door.proc.stdin.close()  # the caller hangs up
        assert door.wait_exit() == 0
    print("shell never on a stdio line: ok")


class TerminalDoorOnAStdioLine(TmuxDoor):
    """The local console on the sysop's terminal (tmux), reached as /dev/tty, while
    the caller's line is the door's standard input (a FIFO) and output (a file)."""

    def start(self):
        os.mkfifo(self.path("caller.in"))
        env = {"DOOR_CONSOLE": "terminal", "DOOR_COM1": "stdio", **self.env}
        assignments = " ".join("%s='%s'" % item for item in env.items())
        command = ("cd '%s'; env %s '%s' < caller.in > caller.out; echo $? > exit.tmp; "
                   "mv exit.tmp exit.code; exec sleep 3600" % (self.dir, assignments, TRIVIA))
        self.run(command)
        self.caller_in = open(self.path("caller.in"), "wb", buffering=0)
        return self

    def caller_out(self):
        try:
            with open(self.path("caller.out"), "rb") as f:
                return f.read()
        except FileNotFoundError:  # the shell opens it just after caller.in
            return b""


def test_shell_on_the_terminal_not_the_stdio_line():
    if not shutil.which("tmux"):
        pytest.skip("tmux is not installed")
    door = TerminalDoorOnAStdioLine()
    script = door.path("shell.sh")
    with open(script, "w") as f:
        f.write("#!/bin/sh\necho SHELL-WAS-HERE\nread line\necho \"shell got:$line\"\nread more\n")
    os.chmod(script, 0o755)
    door.env["COMSPEC"] = script
    with door:
        wait_until("the caller's prompt", lambda: b"<Hit Any Key>" in door.caller_out())
        door.wait_screen("JANE TESTER")
        door.keys("M-d")
        door.wait_screen("SHELL-WAS-HERE")
        door.keys("-l", "typed by the sysop")
        door.keys("Enter")
        door.wait_screen("shell got:typed by the sysop")
        door.keys("Enter")
        door.wait_screen("JANE TESTER")  # back at the door's screen
        wait_until("the caller's notice",
                   lambda: b"Sysop dropping to Dos, please stand-by...." in door.caller_out())
        door.caller_in.write(b" ")
        wait_until("the game to go on", lambda: b"Science & Nature" in door.caller_out())
        out = door.caller_out()
        assert b"SHELL-WAS-HERE" not in out and b"shell got" not in out, out[-300:]
        door.caller_in.close()  # the caller hangs up
        assert door.wait_exit() == 0
    print("shell on the terminal, not the stdio line: ok")


def test_tool_errors():
    missing = os.path.join(BINARY_DIR, "no-such-console.sock")
    result = subprocess.run([SYSOP_TOOL, missing], capture_output=True, text=True, timeout=20)
    assert result.returncode == 1 and "no such console" in result.stderr, result
    # A socket nobody serves any more.
    stale = os.path.join(BINARY_DIR, "stale-console.sock")
    if os.path.lexists(stale):
        os.unlink(stale)
    s = socket.socket(socket.AF_UNIX)
    s.bind(stale)
    s.close()
    result = subprocess.run([SYSOP_TOOL, stale], capture_output=True, text=True, timeout=20)
    os.unlink(stale)
    assert result.returncode == 1 and "refused" in result.stderr, result
    print("tool errors: ok")

