"""Shared pieces for the load and fault tests of build/trivia: a door directory
made from build/demo, the door as a headless process with COM1 on a TCP
listener, a scripted caller that plays whole visits from the known answers of
demo/questions/, and readers of the roster and rankings files as they lie on
disk (262-byte records: name as a counted string of 256 bytes, score int32 LE,
date uint16 LE; record 0 a placeholder)."""
import glob
import os
import re
import select
import shutil
import socket
import struct
import subprocess
import tempfile
import time

BIN = os.path.abspath(os.environ.get("TRIVIA_BINARY_DIR", os.getcwd()))
SRC = os.path.abspath(os.environ.get(
    "TRIVIA_SOURCE_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")))
TRIVIA = os.path.join(BIN, "trivia")
ROSTER_TOOL = os.path.join(BIN, "trivia-roster")
QUESTIONS_TOOL = os.path.join(BIN, "trivia-questions")
DEMO = os.path.join(BIN, "demo")
BOUND = 120.0  # seconds one step may take on a loaded machine; only stops a hung run

CATEGORY_KEYS = "ABCDEFG"
CATEGORY_FILES = ["SCINAT", "HISTORY", "ENTERTAN", "GEOGRAPH", "BOOKLIT", "SPORTS", "POTLUCK"]
RECORD = 262
START_POINTS, PENALTY, TRIES = 100, 25, 3


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(what, test, timeout=BOUND):
    end = time.monotonic() + timeout
    while True:
        result = test()
        if result:
            return result
        if time.monotonic() > end:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.05)


def known_answers():
    """{question text: answer} of every demo question source."""
    answers = {}
    for path in sorted(glob.glob(os.path.join(SRC, "demo", "questions", "*.txt"))):
        question = None
        with open(path, encoding="cp437") as f:
            for line in f:
                line = line.rstrip("\r\n")
                if line.startswith("Q:"):
                    question = line[2:].strip()
                elif line.startswith("A:") and question is not None:
                    answers[question] = line[2:].strip()
                    question = None
    return answers


# --- the door directory -------------------------------------------------------

def write_text(path, text):
    with open(path, "w", newline="", encoding="cp437") as f:
        f.write(text)


def make_door_dir(questions_per_visit=4, parent=None, demo_files=True, internal=False):
    """A copy of build/demo reading DORINFOn.DEF (node n from /Nn), with the
    demo's scoring (100 points, 25 off per wrong guess, 3 tries); internal
    selects the door's own UART driver instead of FOSSIL."""
    path = tempfile.mkdtemp(prefix="trivia-proof-", dir=parent)
    if demo_files:
        for name in os.listdir(DEMO):
            if not name.endswith(".lck"):
                shutil.copy(os.path.join(DEMO, name), path)
    write_text(os.path.join(path, "triv.ctl"),
               "BBSTYPE QUICK\r\nSTATUS ON\r\n" + ("INTERNAL\r\n" if internal else ""))
    write_text(os.path.join(path, "trivia.cfg"),
               "Proof Board\r\nunused\r\n%d\r\n%d\r\n%d\r\n%d\r\nRANKINGS.TXT\r\nRANKINGS.ANS\r\n"
               % (START_POINTS, PENALTY, TRIES, questions_per_visit))
    return path


def write_dorinfo(path, node, first, last, graphics=2, time_left=60):
    write_text(os.path.join(path, "DORINFO%d.DEF" % node),
               "PROOF BBS\r\nSYS\r\nOP\r\nCOM1\r\n38400 BAUD,N,8,1\r\n0\r\n%s\r\n%s\r\nTOWN\r\n"
               "%d\r\n100\r\n%d\r\n" % (first, last, graphics, time_left))


def start_door(path, node, com1=None, env=None, options="", **popen):
    """build/trivia headless in path as node n; COM1 on a fresh TCP listener
    (with options such as ",raw") unless com1 says otherwise. Returns (process,
    port or None)."""
    port = None
    if com1 is None:
        port = free_port()
        com1 = "tcp-listen:127.0.0.1:%d%s" % (port, options)
    full_env = dict(os.environ, DOOR_CONSOLE="headless", DOOR_COM1=com1, **(env or {}))
    popen.setdefault("stdin", subprocess.DEVNULL)
    popen.setdefault("stdout", subprocess.DEVNULL)
    popen.setdefault("stderr", subprocess.DEVNULL)
    proc = subprocess.Popen(popen.pop("command", [TRIVIA, "/N%d" % node]), cwd=path,
                            env=full_env, **popen)
    return proc, port


def wait_exit(proc, timeout=BOUND):
    try:
        return proc.wait(timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        raise AssertionError("the door did not end within %d s" % timeout)


# --- the caller -----------------------------------------------------------------

ANSI_SEQUENCE = re.compile(r"\x1b\[[0-9;?]*[A-Za-z]")
QUESTION_SCREEN = re.compile(r"Try #(\d+) Out Of (\d+)\r\n\r\n(.*)\r\n(.*)\r\n")
RIGHT_SCREEN = re.compile(r"Your Score Is Now (-?\d+) Points!")
OUT_OF_TRIES = re.compile(r"Your Score is (-?\d+) Points\.")


class LineClosed(Exception):
    """The door's side of the line went away."""


class Caller:
    """A caller on a byte stream: telnet commands and ANSI sequences removed,
    the text kept whole so each step looks for what came after the last one."""

    def __init__(self, sock=None, read_fd=None, write_fd=None):
        self.sock = sock
        self.read_fd = read_fd if read_fd is not None else sock.fileno()
        self.write_fd = write_fd if write_fd is not None else self.read_fd
        self.telnet = sock is not None
        self.text = ""
        self.mark = 0        # where the next step starts looking
        self.pending = b""
        self.closed = False
        self.hang_up_at = None   # monotonic time at which this caller hangs up by itself
        self.hang_up_how = "fin"

    @classmethod
    def connect(cls, port, host="127.0.0.1", alive=None):
        """Connects to the door's listener; LineClosed when alive() turns false first."""
        def attempt():
            if alive is not None and not alive():
                raise LineClosed("the door ended before the caller connected")
            try:
                return socket.create_connection((host, port), timeout=2)
            except OSError:
                return None
        sock = wait_until("the door's line on port %d" % port, attempt)
        sock.setblocking(False)
        return cls(sock)

    def _strip_telnet(self, data):
        data, self.pending = self.pending + data, b""
        out, i = bytearray(), 0
        while i < len(data):
            b = data[i]
            if b != 255:
                out.append(b)
                i += 1
            elif i + 1 >= len(data) or (data[i + 1] in (251, 252, 253, 254) and i + 2 >= len(data)):
                self.pending = data[i:]
                break
            elif data[i + 1] == 255:
                out.append(255)
                i += 2
            elif data[i + 1] in (251, 252, 253, 254):
                i += 3
            else:
                i += 2
        return bytes(out)

    def _hang_up_when_due(self):
        if self.hang_up_at is None or self.closed:
            return
        left = self.hang_up_at - time.monotonic()
        if left <= 0:
            self.hang_up(reset=self.hang_up_how == "rst")
            raise LineClosed("hung up")
        return left

    def pump(self, wait=0.0):
        """Takes what has arrived, waiting up to wait seconds for the first bytes."""
        left = self._hang_up_when_due()
        if self.closed:
            return
        if left is not None:
            wait = min(wait, left)
        ready, _, _ = select.select([self.read_fd], [], [], wait)
        while ready:
            try:
                data = os.read(self.read_fd, 65536)
            except BlockingIOError:
                return
            except OSError:
                data = b""
            if not data:
                self.closed = True
                return
            if self.telnet:
                data = self._strip_telnet(data)
            self.text += ANSI_SEQUENCE.sub("", data.decode("cp437"))
            ready, _, _ = select.select([self.read_fd], [], [], 0)

    def expect(self, pattern, timeout=BOUND):
        """The first match of pattern (text or compiled) after the mark; the mark
        moves past it. Raises LineClosed when the line ends first."""
        regex = pattern if hasattr(pattern, "search") else re.compile(re.escape(pattern))
        end = time.monotonic() + timeout
        while True:
            found = regex.search(self.text, self.mark)
            if found:
                self.mark = found.end()
                return found
            if self.closed:
                raise LineClosed("line closed before %r; last text:\n%s"
                                 % (regex.pattern, self.text[-600:]))
            if time.monotonic() > end:
                raise AssertionError("never saw %r; last text:\n%s"
                                     % (regex.pattern, self.text[-600:]))
            self.pump(0.2)

    def expect_any(self, patterns, timeout=BOUND):
        """(index, match) of whichever pattern comes first after the mark."""
        regexes = [re.compile(re.escape(p)) if isinstance(p, str) else p for p in patterns]
        end = time.monotonic() + timeout
        while True:
            hits = [(m.start(), i, m) for i, r in enumerate(regexes)
                    for m in [r.search(self.text, self.mark)] if m]
            if hits:
                _, i, m = min(hits, key=lambda h: (h[0], h[1]))
                self.mark = m.end()
                return i, m
            if self.closed:
                raise LineClosed("line closed; last text:\n%s" % self.text[-600:])
            if time.monotonic() > end:
                raise AssertionError("never saw any of %r; last text:\n%s"
                                     % ([r.pattern for r in regexes], self.text[-600:]))
            self.pump(0.2)

    def send(self, data):
        self._hang_up_when_due()
        if self.closed:
            raise LineClosed("the line is closed")
        if isinstance(data, str):
            data = data.encode("cp437")
        try:
            while data:
                _, ready, _ = select.select([], [self.write_fd], [], BOUND)
                if not ready:
                    raise AssertionError("the door stopped reading")
                n = os.write(self.write_fd, data)
                data = data[n:]
        except OSError as e:
            raise LineClosed(str(e))

    def hang_up(self, reset=False):
        """Ends the line: a socket closed (reset: with RST), a pty closed, or the
        end of the door's standard input (its output read to the end first)."""
        self.closed = True
        if self.sock is not None:
            if reset:
                self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.sock.close()
            return
        os.close(self.write_fd)
        if self.read_fd != self.write_fd:
            end = time.monotonic() + BOUND
            while time.monotonic() < end:
                ready, _, _ = select.select([self.read_fd], [], [], 1.0)
                if ready and not os.read(self.read_fd, 65536):
                    break
            os.close(self.read_fd)


class Visit:
    """One caller's scripted visit. plan: a list of steps:
    ("play", category key, wrong guesses before the right one; 3 or more runs
    out of tries), ("rankings",) and ("quit",). After the plan (or when the
    visit has no questions left) the closing screen is answered with closing.

    confirmed is the score of the last save the caller has seen finish (the
    screen after the question arrived); pending adds a question whose last key
    was sent but whose save the caller has not seen yet."""

    def __init__(self, caller, plan, answers, closing="N", start_score=0, questions=4,
                 board="Proof Board"):
        self.caller = caller
        self.board = board
        self.plan = plan
        self.answers = answers
        self.closing = closing
        self.confirmed = start_score
        self.pending = start_score
        self.questions_left = questions
        self.saves_seen = 0
        self.saves_started = 0
        self.finished = False

    def _after_save(self):
        self.confirmed = self.pending

    def _page(self, end_text):
        """Steps through a text file display until end_text."""
        while True:
            i, _ = self.caller.expect_any(["Continue,Stop,Non-stop ? ", end_text])
            if i == 1:
                return
            self.caller.send("N")

    def _menu(self):
        self.caller.expect("Command :")
        self._after_save()

    def _play(self, key, wrong):
        c = self.caller
        c.send(key)
        guesses = 0
        while True:
            m = c.expect(QUESTION_SCREEN)
            assert int(m.group(1)) == guesses + 1, m.group(0)
            question = m.group(3).strip()
            answer = self.answers.get(question)
            assert answer, "no known answer for %r" % question
            if guesses < wrong:
                c.send("ZQ" + answer[::-1] + "X\r")
                guesses += 1
                if guesses == TRIES:
                    m = c.expect(OUT_OF_TRIES)
                    assert int(m.group(1)) == self.confirmed, (m.group(0), self.confirmed)
                    c.expect("<Hit Any Key>")
                    break
                continue
            c.send(answer.lower() + "\r")
            m = c.expect(RIGHT_SCREEN)
            self.pending = self.confirmed + START_POINTS - PENALTY * guesses
            assert int(m.group(1)) == self.pending, (m.group(0), self.pending)
            c.expect("<Hit Any Key>")
            break
        self.saves_started += 1
        c.send(" ")
        self.questions_left -= 1

    def run(self):
        c = self.caller
        c.expect("<Hit Any Key>")
        c.send(" ")
        c.expect("Getting Player Information...")
        for step in self.plan:
            if self.questions_left == 0:
                break
            self._menu()
            if step[0] == "play":
                self._play(step[1], step[2])
            elif step[0] == "rankings":
                c.send("L")
                self._page("Press Any Key To Continue")
                c.send(" ")
            elif step[0] == "quit":
                c.send("Q")
                break
        c.expect("Would You Like To See The Player Rankings? ")
        self._after_save()
        c.send(self.closing)
        if self.closing in "Yy":
            self._page("Press Any Key To Continue")
            c.send(" ")
        c.expect("Returning You To %s..." % self.board)
        self.finished = True


# --- the files on disk ------------------------------------------------------------

def read_roster(path):
    """[(name, score, date)] of every whole record, record 0 included, and the
    number of bytes left over after the last whole record."""
    with open(path, "rb") as f:
        data = f.read()
    records = []
    for at in range(0, len(data) - RECORD + 1, RECORD):
        length = data[at]
        name = data[at + 1:at + 1 + length].decode("cp437")
        score, date = struct.unpack("<iH", data[at + 256:at + 262])
        records.append((name, score, date))
    return records, len(data) % RECORD


def check_roster(path):
    """Asserts the roster is whole, sorted and without a duplicate; passes the
    sysop tool's check too. Returns {name: (score, date)} of the players."""
    records, torn = read_roster(path)
    assert torn == 0, "%s: %d bytes of a torn record" % (path, torn)
    assert records and records[0] == ("empty", 0, 0), records[:1]
    players = records[1:]
    scores = [score for _, score, _ in players]
    assert scores == sorted(scores, reverse=True), "roster not sorted by score"
    names = [name for name, _, _ in players]
    assert len(names) == len(set(names)), "a player twice: %r" % sorted(
        n for n in set(names) if names.count(n) > 1)
    tool = subprocess.run([ROSTER_TOOL, "check", path], capture_output=True, text=True)
    assert tool.returncode == 0, "trivia-roster check: %s%s" % (tool.stdout, tool.stderr)
    return {name: (score, date) for name, score, date in players}


def check_question_files(path):
    for name in CATEGORY_FILES:
        file = os.path.join(path, name + ".DAT")
        tool = subprocess.run([QUESTIONS_TOOL, "check", file], capture_output=True, text=True)
        assert tool.returncode == 0, "trivia-questions check %s: %s%s" % (
            name, tool.stdout, tool.stderr)


def expected_rankings(path):
    """The plain and ANSI rankings texts the roster at path calls for."""
    records, _ = read_roster(path)
    heading = " NAME" + " " * 35 + "SCORE"
    plain = heading + "\r\n \r\n"
    ansi = "\x1b[0;1;33m" + heading + "\r\n \r\n"
    for name, score, _ in records[1:]:
        fill = "\xb7" * max(0, 40 - len(name)) + str(score)
        plain += name + fill + "\r\n"
        ansi += "\x1b[0;1;32m" + name + "\x1b[0;1;37m" + fill + "\r\n"
    return plain.encode("latin-1").replace(b"\xb7", b"\xfa"), \
        ansi.encode("latin-1").replace(b"\xb7", b"\xfa")


def check_rankings(path):
    plain, ansi = expected_rankings(os.path.join(path, "players.dat"))
    for name, want in (("RANKINGS.TXT", plain), ("RANKINGS.ANS", ansi)):
        with open(os.path.join(path, name), "rb") as f:
            got = f.read()
        assert got == want, "%s does not match the roster:\n%r\n%r" % (name, got[:300], want[:300])


def make_roster(path, players):
    """Writes players.dat: the placeholder, then (name, score, date) as given."""
    def record(name, score, date):
        raw = name.encode("cp437")
        return bytes([len(raw)]) + raw + bytes(255 - len(raw)) + struct.pack("<iH", score, date)
    with open(os.path.join(path, "players.dat"), "wb") as f:
        f.write(record("empty", 0, 0))
        for p in players:
            f.write(record(*p))


def date_code(t=None):
    lt = time.localtime(t)
    return 100 * lt.tm_mon + lt.tm_mday
