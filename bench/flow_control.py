#!/usr/bin/python3
"""A caller on loopback TCP who reads at a modem-like 40 KB/s stops a 1 MiB ANSI
help file: Ctrl-K after the first 20 KB of the file breaks it off, and the
figure is how many bytes still arrive after the key before what follows the file,
in all and from the door (less what already sat in the caller's own receive
buffer when the key went, which no door can take back);
Ctrl-S after 20 KB must hold the display (nothing more arrives once what was
on its way has drained) until the next key. Prints one JSON object of medians.

  bench/flow_control.py BUILD [RUNS]"""
import fcntl
import json
import os
import shutil
import socket
import struct
import statistics
import subprocess
import sys
import termios
import time

import benchdoor

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 3
TRIVIA = os.path.join(BUILD, "trivia")
FILE_BYTES = 1 << 20
READ_RATE = 40000     # bytes per second the caller takes
BEFORE_KEY = 20000    # bytes of the file the caller has read when it presses the key
HOLD_SECONDS = 1.5    # how long Ctrl-S is watched
PRESS_KEY = b"Press Any Key To Continue"
BOUND = 120.0


def ansi_file():
    colours = [b"\x1b[0;31m", b"\x1b[1;33m", b"\x1b[0;44m", b"\x1b[1;37m", b"\x1b[0m"]
    out = bytearray()
    line = 0
    while len(out) < FILE_BYTES:
        out += colours[line % 5] + b"\x1b[%d;1H" % (line % 22 + 1)
        out += b"Rankings \xc9\xcd\xcd\xbb The quick brown fox jumps over the lazy dog %d\x1b[K\r\n" % line
        line += 1
    return bytes(out[:FILE_BYTES])


class SlowCaller:
    def __init__(self, port):
        self.sock = benchdoor.connect(port, BOUND)
        self.data = bytearray()
        self.mark = 0

    def take(self, limit, timeout):
        """At most limit bytes, waiting up to timeout for the first."""
        self.sock.settimeout(timeout)
        try:
            chunk = self.sock.recv(limit)
        except socket.timeout:
            return 0
        if not chunk:
            raise RuntimeError("line closed")
        self.data += chunk
        return len(chunk)

    def until(self, text, paced=False):
        """Reads (at READ_RATE when paced) until text arrives after the mark, or
        the first of several when text is a tuple; the mark moves past it. Returns
        the text found and where it starts."""
        texts = text if isinstance(text, tuple) else (text,)
        longest = max(len(t) for t in texts)
        start = self.mark
        began, taken = time.monotonic(), 0
        end = began + BOUND
        while True:
            found = [(at, t) for t in texts for at in [self.data.find(t, start)] if at >= 0]
            if found:
                at, match = min(found)
                self.mark = at + len(match)
                return match, at
            start = max(self.mark, len(self.data) - longest + 1)
            if time.monotonic() > end:
                raise RuntimeError("never saw %r" % (text,))
            if paced:
                allowed = int((time.monotonic() - began) * READ_RATE) - taken
                if allowed <= 0:
                    time.sleep(0.005)
                    continue
                taken += self.take(min(allowed, 4096), 1.0)
            else:
                self.take(1 << 20, 1.0)

    def to_menu(self):
        """After a text file: past the key prompt that follows it where the door
        has one (later builds), to the menu's prompt."""
        if self.until((PRESS_KEY, b"Command :"))[0] == PRESS_KEY:
            self.send(b" ")
            self.until(b"Command :")

    def read_paced(self, count):
        began, taken = time.monotonic(), 0
        while taken < count:
            allowed = min(int((time.monotonic() - began) * READ_RATE) - taken, count - taken)
            if allowed <= 0:
                time.sleep(0.005)
                continue
            taken += self.take(min(allowed, 4096), 1.0)

    def send(self, data):
        self.sock.sendall(data)


def start_file(caller):
    caller.send(b"I")
    caller.until(b"Continue,Stop,Non-stop ? ")
    caller.send(b"N")


def one_run():
    path = benchdoor.door_dir(BUILD, "trivia-bench-flow-", {"QUOLLEX.HLP": ansi_file()})
    try:
        port = benchdoor.free_port()
        env = dict(os.environ, DOOR_CONSOLE="headless", DOOR_COM1="tcp-listen:127.0.0.1:%d" % port)
        proc = subprocess.Popen([TRIVIA, "/N1"], cwd=path, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        caller = SlowCaller(port)
        caller.until(b"<Hit Any Key>")
        caller.send(b" ")
        caller.until(b"Command :")

        # Ctrl-K: what still arrives after the key.
        start_file(caller)
        caller.read_paced(BEFORE_KEY)
        at_key = len(caller.data)
        # What the caller's own kernel already holds is the caller's: the door
        # cannot take it back. The rest was still the door's to hold.
        in_caller = struct.unpack("i", fcntl.ioctl(caller.sock.fileno(), termios.FIONREAD, b"\0" * 4))[0]
        caller.send(b"\x0b")
        # The file ends where what follows it begins: the key prompt after the
        # help file, or (in builds without it) the menu's form feed.
        match, after_file = caller.until((PRESS_KEY, b"\x0c"), paced=True)
        after_break = after_file - at_key
        if match == PRESS_KEY:
            caller.send(b" ")
        caller.until(b"Command :")

        # Ctrl-S: after what was on its way has drained, nothing more until a key.
        start_file(caller)
        caller.read_paced(BEFORE_KEY)
        caller.send(b"\x13")
        end = time.monotonic() + HOLD_SECONDS
        last_growth = time.monotonic()
        while time.monotonic() < end:
            if caller.take(1 << 20, 0.05):
                last_growth = time.monotonic()
        held = time.monotonic() - last_growth >= HOLD_SECONDS / 3
        caller.send(b" ")            # the next key goes on
        resumed = caller.take(1 << 20, 5.0) > 0
        caller.send(b"\x0b")
        caller.to_menu()
        caller.send(b"Q")
        caller.until(b"Would You Like To See The Player Rankings? ")
        caller.send(b"N")
        code = proc.wait(BOUND)
        caller.sock.close()
        if code != 0:
            raise RuntimeError("the door ended with %d" % code)
        return after_break, after_break - in_caller, held and resumed
    finally:
        if proc.poll() is None:
            proc.kill()
        shutil.rmtree(path, ignore_errors=True)


def main():
    after, doors, holds = [], [], []
    for _ in range(RUNS):
        a, d, h = one_run()
        after.append(a)
        doors.append(d)
        holds.append(h)
    print(json.dumps({"runs": RUNS, "bytes_after_ctrl_k": statistics.median(after),
                      "bytes_after_ctrl_k_from_door": statistics.median(doors),
                      "bytes_after_ctrl_k_from_door_max": max(doors), "ctrl_s_holds": all(holds)}))


if __name__ == "__main__":
    main()
