#!/usr/bin/python3
"""The standalone logon behind trivia-socat: the terminal probe (a pyte terminal
that decodes UTF-8, one that decodes code page 437, one that never answers), the
PIN a name gets and must give, the one deadline of the whole exchange, the exempt
name, a console socket per node with trivia-sysop attaching by number, and the
listener's bind address. Most tests run a stand-in door that records what the
wrapper handed it; the exempt name and the consoles run the real door."""
import os
import select
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest


sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from doorlib import BIN, BOUND, SRC, ScreenCaller, connect, date_code, free_port, \
    make_door_dir, make_roster, wait_until  # noqa: E402

SOCAT = os.path.join(SRC, "dist", "trivia-socat")
NAME_PROMPT = "Your first and last name: "
STAND_IN = """#!/bin/sh
# Records what the wrapper hands the door, tells the caller, ends.
node=${2#/N}
dir=${3#/P}
cp "$dir/DOOR32.SYS" "$SEEN/node$node.drop"
env | grep -E '^(DOOR_|TRIVIA_STANDALONE)' > "$SEEN/node$node.env"
printf 'DOOR RAN\\r\\n' >&0
"""


class Terminal(ScreenCaller):
    """A caller's terminal drawn by pyte on the listener at host and port:
    encoding 'utf-8' or 'cp437' says how it shows bytes; answers cursor
    position requests unless mute."""

    def __init__(self, port, encoding="cp437", mute=False, host="127.0.0.1"):
        super().__init__(connect(port, host), encoding=encoding, answers=not mute)

    def wait_for(self, text, timeout=BOUND):
        return super().wait_for(text, timeout)

    def wait_closed(self):
        wait_until("the line to close", lambda: self.text() is not None and self.closed)

    def line(self, text):
        self.send(text + "\r\n")


class Listener(unittest.TestCase):
    """trivia-socat on 127.0.0.1 and a free port over a door directory; the
    stand-in door unless real_door."""
    name_wait = "120"
    real_door = False

    def setUp(self):
        self.top = tempfile.mkdtemp(prefix="trivia-logon-")
        self.seen = os.path.join(self.top, "seen")
        self.run_dir = os.path.join(self.top, "run")
        os.mkdir(self.seen)
        if self.real_door:
            self.door = make_door_dir(parent=self.top)
            program = os.path.join(BIN, "trivia")
        else:
            self.door = os.path.join(self.top, "door")
            os.mkdir(self.door)
            with open(os.path.join(self.door, "triv.ctl"), "w") as f:
                f.write("BBSTYPE LOCAL\r\n")
            program = os.path.join(self.top, "stand-in")
            with open(program, "w") as f:
                f.write(STAND_IN)
            os.chmod(program, 0o755)
        self.port = free_port()
        self.env = dict(os.environ, TRIVIA_DOOR_DIR=self.door, TRIVIA_PROGRAM=program,
                        TRIVIA_LOGON=os.path.join(BIN, "trivia-logon"), TRIVIA_RUN_DIR=self.run_dir,
                        TRIVIA_NAME_WAIT=self.name_wait, SEEN=self.seen)
        self.errors = open(os.path.join(self.top, "stderr"), "w+")
        self.socat = subprocess.Popen([SOCAT, str(self.port), "127.0.0.1"], env=self.env,
                                      stdin=subprocess.DEVNULL, stderr=self.errors)
        self.terminals = []

    def tearDown(self):
        for t in self.terminals:
            t.sock.close()
        self.socat.kill()
        self.socat.wait()
        self.errors.close()
        shutil.rmtree(self.top, ignore_errors=True)

    def call(self, **how):
        t = Terminal(self.port, **how)
        self.terminals.append(t)
        t.wait_for(NAME_PROMPT)
        return t

    def seen_file(self, node, kind):
        path = os.path.join(self.seen, "node%d.%s" % (node, kind))
        wait_until(path, lambda: os.path.exists(path) and os.path.getsize(path) > 0)
        with open(path, newline="") as f:
            return f.read()

    @staticmethod
    def choose_pin(t, pin="2468"):
        t.wait_for("Choose a PIN")
        t.line(pin)
        t.wait_for("Type the PIN again: ")
        t.line(pin)


class Logon(Listener):
    def test_probe_tells_utf8_cp437_and_no_ansi(self):
        # terminal, expected emulation line of DOOR32.SYS, expected line options
        cases = [({"encoding": "utf-8"}, "1", "telnet,utf8"),
                 ({"encoding": "cp437"}, "1", "telnet"),
                 ({"encoding": "cp437", "mute": True}, "0", "telnet")]
        for i, (how, emulation, options) in enumerate(cases):
            with self.subTest(**how):
                t = self.call(**how)
                # The probe leaves nothing on the screen.
                self.assertNotIn("\u00e9", t.text())
                self.assertNotIn("\u251c", t.text())
                self.assertNotIn("[6n", t.text())
                # An arrow key and a position report that came too late stay
                # out of the name.
                t.line("Player\x1b[A %s\x1b[5;3R" % "ABC"[i])
                self.choose_pin(t)
                t.wait_for("DOOR RAN")
                drop = self.seen_file(1, "drop").split("\r\n")
                self.assertEqual(drop[5], "Player %s" % "ABC"[i])
                self.assertEqual(drop[9], emulation)
                env = dict(line.split("=", 1) for line in self.seen_file(1, "env").splitlines())
                self.assertEqual(env["DOOR_DOOR32_LINE"], options)
                self.assertEqual(env["DOOR_DOOR32_TELNET"], "on")
                self.assertEqual(env["TRIVIA_STANDALONE"], "on")
                self.assertEqual(env["DOOR_CONSOLE"], "listen:%s/node1.sock" % self.run_dir)
                t.wait_closed()
                for kind in ("drop", "env"):
                    os.remove(os.path.join(self.seen, "node1." + kind))

    def test_pin_set_accepted_refused(self):
        pins = os.path.join(self.door, "players.pin")
        # A new name chooses a PIN; two that differ are asked again; echo is masked.
        t = self.call()
        t.line("Ann One")
        t.wait_for("Choose a PIN")
        t.line("97531")
        t.wait_for("Type the PIN again: ")
        self.assertIn("*****", t.text())
        self.assertNotIn("97531", t.text())
        t.line("97532")
        t.wait_for("The two PINs differ.")
        self.choose_pin(t, "97531")
        t.wait_for("DOOR RAN")
        t.wait_closed()
        self.assertEqual(stat.S_IMODE(os.stat(pins).st_mode), 0o600)
        with open(pins) as f:
            stored = f.read()
        self.assertTrue(stored.startswith("ANN ONE\t$argon2"), stored)
        self.assertNotIn("97531", stored)
        os.remove(os.path.join(self.seen, "node1.drop"))

        # The same name (as the door keeps it, in capitals) must give it.
        t = self.call()
        t.line("ann one")
        t.wait_for("Your PIN: ")
        t.line("97531")
        t.wait_for("DOOR RAN")
        t.wait_closed()

        # Three wrong PINs close the line; no door runs; no PIN is logged.
        os.remove(os.path.join(self.seen, "node1.drop"))
        t = self.call()
        t.line("Ann One")
        for guess in ("11111", "22222", "33333"):
            t.wait_for("Your PIN: ")
            t.line(guess)
        t.wait_for("Goodbye.")
        t.wait_closed()
        self.assertNotIn("DOOR RAN", t.text())
        self.assertFalse(os.path.exists(os.path.join(self.seen, "node1.drop")))
        self.errors.seek(0)
        log = self.errors.read()
        self.assertIn("wrong PIN", log)
        for pin in ("97531", "11111", "22222", "33333"):
            self.assertNotIn(pin, log)
        with open(pins) as f:
            self.assertEqual(f.read(), stored)

    def test_one_name_chosen_on_two_nodes_keeps_the_first_pin(self):
        first, second = self.call(), self.call()
        for t in (first, second):
            t.line("Zed Twice")
            t.wait_for("Choose a PIN")
        self.choose_pin(first, "1111")
        first.wait_for("DOOR RAN")
        self.choose_pin(second, "2222")
        second.wait_for("Another caller has just chosen a PIN for this name.")
        second.wait_closed()
        with open(os.path.join(self.door, "players.pin")) as f:
            self.assertEqual([line.split("\t")[0] for line in f], ["ZED TWICE"])
        t = self.call()
        t.line("Zed Twice")
        t.wait_for("Your PIN: ")
        t.line("1111")
        t.wait_for("DOOR RAN")

    def test_listener_takes_its_bind_address(self):
        port = free_port()
        other = subprocess.Popen([SOCAT, str(port), "127.0.0.2"], env=self.env,
                                 stdin=subprocess.DEVNULL, stderr=self.errors)
        try:
            t = Terminal(port, host="127.0.0.2")
            self.terminals.append(t)
            t.wait_for(NAME_PROMPT)
            with self.assertRaises(ConnectionRefusedError):
                socket.create_connection(("127.0.0.1", port), timeout=2).close()
        finally:
            other.kill()
            other.wait()
        # Anything but an address is refused before socat sees it.
        bad = subprocess.run([SOCAT, str(port), "127.0.0.1,fork"], capture_output=True, text=True)
        self.assertEqual(bad.returncode, 2)
        self.assertIn("usage", bad.stderr)


class Scripts(unittest.TestCase):
    def test_scripts_answer_help_and_version_and_refuse_a_wrong_line(self):
        for name in ("trivia-standalone", "trivia-socat"):
            script = os.path.join(SRC, "dist", name)
            with self.subTest(script=name):
                done = subprocess.run([script, "--help"], capture_output=True, text=True,
                                      stdin=subprocess.DEVNULL, timeout=BOUND)
                self.assertEqual((done.returncode, done.stderr), (0, ""))
                self.assertIn("usage: " + name, done.stdout)
                done = subprocess.run([script, "--version"], capture_output=True, text=True,
                                      stdin=subprocess.DEVNULL, timeout=BOUND)
                self.assertEqual((done.returncode, done.stdout), (0, name + " 1.0\n"))
                done = subprocess.run([script, "--frobnicate"], capture_output=True, text=True,
                                      stdin=subprocess.DEVNULL, timeout=BOUND)
                self.assertEqual((done.returncode, done.stdout), (2, ""))
                self.assertIn("usage: " + name, done.stderr)


class Deadline(Listener):
    name_wait = "3"

    def test_slow_caller_is_dropped_at_the_deadline(self):
        t = self.call()
        # A key every half second: each is quick enough for any per-key wait,
        # and the name never ends.
        stop = threading.Event()

        def drip():
            while not stop.is_set():
                try:
                    t.send(b"z")
                except OSError:
                    return
                time.sleep(0.5)
        dripper = threading.Thread(target=drip)
        dripper.start()
        try:
            t.wait_closed()
        finally:
            stop.set()
            dripper.join()
        self.assertNotIn("DOOR RAN", t.text())
        # The node is free again.
        self.assertIn("(node 1).", self.call().text())


class RealDoor(Listener):
    real_door = True

    def test_exempt_name_keeps_the_daily_rule(self):
        make_roster(self.door, [("KEL VORST", 500, date_code())])
        t = self.call()
        t.line("Kel Vorst")
        self.choose_pin(t)
        t.wait_for("<Hit Any Key>")
        t.send(" ")
        t.wait_for("You Have Already Played Today!")
        # Straight to the closing screen: the menu never comes.
        t.wait_for("Would You Like To See The Player Rankings?")
        t.send("N")
        t.wait_closed()
        self.assertNotIn("Science & Nature", t.text())

    def test_consoles_per_node_listed_and_attached_by_number(self):
        callers = []
        for name in ("Ann One", "Bob Two"):
            t = self.call()
            t.line(name)
            self.choose_pin(t)
            t.wait_for("<Hit Any Key>")
            callers.append(t)
        env = dict(self.env, TRIVIA_RUN_DIR=self.run_dir)
        sysop = os.path.join(BIN, "trivia-sysop")
        listed = subprocess.run([sysop, "--list"], env=env, capture_output=True, text=True,
                                timeout=BOUND)
        self.assertEqual(listed.returncode, 0, listed.stderr)
        self.assertEqual([line.split()[:2] for line in listed.stdout.splitlines()],
                         [["node", "1"], ["node", "2"]])
        # A run directory no standalone door has made yet has no node either.
        empty = subprocess.run([sysop, "--list"], capture_output=True, text=True, timeout=BOUND,
                               env=dict(env, TRIVIA_RUN_DIR=os.path.join(self.run_dir, "none")))
        self.assertEqual((empty.returncode, empty.stdout.split()[:3]), (0, ["no", "node", "has"]))
        attach = subprocess.Popen([sysop, "2"], env=env, stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        seen = b""
        end = time.monotonic() + BOUND
        while b"BOB TWO" not in seen.upper() and time.monotonic() < end:
            if not select.select([attach.stdout], [], [], 1.0)[0]:
                continue
            chunk = os.read(attach.stdout.fileno(), 65536)
            if not chunk:
                break
            seen += chunk
        attach.stdin.write(b"\x1d")
        attach.stdin.flush()
        _, err = attach.communicate(timeout=BOUND)
        self.assertIn(b"BOB TWO", seen.upper())
        self.assertEqual(attach.returncode, 0, err)
        self.assertIn(b"detached", err)
        for t in callers:
            t.sock.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
