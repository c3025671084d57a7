"""The door directory the whole-program benchmarks run build/trivia in: the
demo's files, a QuickBBS control file and a DORINFO1.DEF for a caller on COM1."""
import os
import shutil
import socket
import tempfile
import time


def door_dir(build, prefix, files=None):
    """A new temporary door directory; files maps extra names to their bytes."""
    path = tempfile.mkdtemp(prefix=prefix)
    demo = os.path.join(build, "demo")
    for name in os.listdir(demo):
        if not name.endswith(".lck"):
            shutil.copy(os.path.join(demo, name), path)
    contents = {
        "triv.ctl": b"BBSTYPE QUICK\r\n",
        "DORINFO1.DEF": b"BENCH BBS\r\nSYS\r\nOP\r\nCOM1\r\n38400 BAUD,N,8,1\r\n0\r\nBENCH\r\nCALLER\r\n"
                        b"TOWN\r\n3\r\n100\r\n60\r\n",
    }
    contents.update(files or {})
    for name, data in contents.items():
        with open(os.path.join(path, name), "wb") as f:
            f.write(data)
    return path


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def connect(port, bound):
    """The caller's socket to a door listening on port, retried until bound seconds."""
    end = time.monotonic() + bound
    while True:
        try:
            return socket.create_connection(("127.0.0.1", port), timeout=bound)
        except OSError:
            if time.monotonic() > end:
                raise
            time.sleep(0.01)


def watch_peak(proc, peak, every=0.01):
    """peak[0] := the door's VmHWM in bytes, read every `every` seconds until it ends."""
    status = "/proc/%d/status" % proc.pid
    while proc.poll() is None:
        try:
            with open(status) as f:
                for entry in f:
                    if entry.startswith("VmHWM:"):
                        peak[0] = max(peak[0], int(entry.split()[1]) * 1024)
        except (OSError, ValueError):
            return
        time.sleep(every)


FILE_BYTES = 8 << 20
END = b"BENCH-END-OF-FILE"


def ansi_file():
    """An 8 MiB ANSI help file: colours, cursor moves, CP437 boxes, text and line
    ends, ending in END and a line end."""
    colours = [b"\x1b[0;31m", b"\x1b[1;33m", b"\x1b[0;44m", b"\x1b[1;37m", b"\x1b[0m"]
    out = bytearray()
    line = 0
    while len(out) < FILE_BYTES - 64:
        out += colours[line % 5] + b"\x1b[%d;1H" % (line % 22 + 1)
        out += b"Rankings \xc9\xcd\xcd\xbb The quick brown fox jumps over the lazy dog %d\x1b[K\r\n" % line
        line += 1
    out = out[:FILE_BYTES - len(END) - 2] + END + b"\r\n"
    return bytes(out)


class Line:
    """The caller's side of a TCP line: what the door sent, and a mark."""

    def __init__(self, port, bound=120.0):
        self.sock = connect(port, bound)
        self.data = bytearray()
        self.mark = 0

    def until(self, text):
        """Reads until text arrives after the mark; moves the mark past it."""
        start = self.mark
        while True:
            at = self.data.find(text, start)
            if at >= 0:
                self.mark = at + len(text)
                return
            # Only the new bytes (and a possible split of text) are searched again.
            start = max(self.mark, len(self.data) - len(text) + 1)
            chunk = self.sock.recv(1 << 20)
            if not chunk:
                raise RuntimeError("line closed before %r" % text)
            self.data += chunk

    def until_any(self, *texts):
        """Reads until one of texts arrives after the mark; moves the mark past
        the first to arrive and returns it."""
        start = self.mark
        longest = max(len(t) for t in texts)
        while True:
            found = [(at, t) for t in texts for at in [self.data.find(t, start)] if at >= 0]
            if found:
                at, text = min(found)
                self.mark = at + len(text)
                return text
            start = max(self.mark, len(self.data) - longest + 1)
            chunk = self.sock.recv(1 << 20)
            if not chunk:
                raise RuntimeError("line closed before any of %r" % (texts,))
            self.data += chunk

    def to_menu(self):
        """After a text file: past the key prompt that follows it where the
        door has one (later builds), to the menu's prompt."""
        if self.until_any(b"Press Any Key To Continue", b"Command :") != b"Command :":
            self.send(b" ")
            self.until(b"Command :")

    def read_to(self, size):
        """Reads until at least size bytes have arrived."""
        while len(self.data) < size:
            chunk = self.sock.recv(1 << 20)
            if not chunk:
                raise RuntimeError("line closed")
            self.data += chunk

    def send(self, text):
        self.sock.sendall(text)
