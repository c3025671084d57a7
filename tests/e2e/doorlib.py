"""The end-to-end tests' one helper module, for build/trivia as callers and
sysops meet it:

- paths and waits: the program, its tools and build/demo; wait_until with a
  bound that only stops a hung run;
- randomness: every random choice of a test comes from SEED (printed at the
  top of every run, taken from TRIVIA_TEST_SEED to replay one), each trial
  from a generator of its own (seeded_random), so threads do not share one;
- door directories: a copy of build/demo (make_door_dir) or small question
  files of three known questions (write_question_files), the settings, the
  drop files;
- the door as a headless process (start_door, wait_exit);
- callers: Caller reads the line as text (telnet commands and ANSI sequences
  removed) and plays scripted visits (Visit) from the known answers of
  demo/questions/; ScreenCaller draws the line with pyte, a real terminal
  emulator; both strip telnet with TelnetStripper;
- the sysop's screen: Tmux runs a program in a private tmux server, TmuxDoor
  is the door in a directory of its own with its screen there;
- the files on disk: the roster (262-byte records: name as a counted string of
  256 bytes, score int32 LE, date uint16 LE; record 0 a placeholder), the
  rankings and the question files, checked as they lie there and by the
  sysop's tools."""
import codecs
import contextlib
import glob
import itertools
import os
import random
import re
import select
import shlex
import shutil
import socket
import struct
import subprocess
import tempfile
import time

import pyte

BIN = os.path.abspath(os.environ.get("TRIVIA_BINARY_DIR", os.getcwd()))
SRC = os.path.abspath(os.environ.get(
    "TRIVIA_SOURCE_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")))
BINARY_DIR = BIN
TRIVIA = os.path.join(BIN, "trivia")
ROSTER_TOOL = os.path.join(BIN, "trivia-roster")
QUESTIONS_TOOL = os.path.join(BIN, "trivia-questions")
SYSOP_TOOL = os.path.join(BIN, "trivia-sysop")
DEMO = os.path.join(BIN, "demo")
BOUND = 120.0  # seconds one step may take on a loaded machine; only stops a hung run
WAIT = 30.0    # seconds a screen may take to show what a step expects

DOOR_NAME = "TRIVIA ZANFEST v1.0"
CATEGORY_KEYS = "ABCDEFG"
CATEGORY_FILES = ["SCINAT", "HISTORY", "ENTERTAN", "GEOGRAPH", "BOOKLIT", "SPORTS", "POTLUCK"]
CATEGORIES = CATEGORY_FILES
# The three questions of every category in write_question_files, with their answers.
QUESTIONS = [("What is two plus two?", "FOUR"), ("Colour of a clear sky?", "BLUE"),
             ("Opposite of up?", "DOWN")]
RECORD = 262
START_POINTS, PENALTY, TRIES = 100, 25, 3


# The seed of every random choice in the tests: TRIVIA_TEST_SEED replays a run.
SEED = os.environ.get("TRIVIA_TEST_SEED") or str(time.time_ns())


def seeded_random(*what):
    """A generator for one trial, from SEED and what names the trial (the same
    in every run, so one seed replays each trial's choices whatever the order
    in which threads draw them)."""
    return random.Random("/".join([SEED] + [str(w) for w in what]))


# --- waiting and connecting ---------------------------------------------------------
def _ephemeral_range():
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            low, high = map(int, f.read().split())
            return low, high
    except (OSError, ValueError):
        return 32768, 60999


def free_port():
    """A loopback port free now, taken from below the kernel's ephemeral range,
    where no outgoing connection is given a local port. Nothing holds it: start_door
    waits for its door to listen before the next port is chosen, and starts a
    door again when another program took the port meanwhile."""
    low, high = _ephemeral_range()
    first, last = (10000, low - 1) if low > 11000 else (high + 1, 65535)
    while True:
        port = random.randint(first, last)
        with socket.socket() as s:
            try:
                s.bind(("127.0.0.1", port))
            except OSError:
                continue
            return port


def _listens(pid, port):
    """Whether process pid has a socket listening on port (from /proc)."""
    inodes = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                rows = f.readlines()[1:]
        except OSError:
            continue
        for row in rows:
            fields = row.split()
            if fields[3] == "0A" and int(fields[1].rsplit(":", 1)[1], 16) == port:
                inodes.add("socket:[%s]" % fields[9])
    try:
        for fd in os.listdir("/proc/%d/fd" % pid):
            try:
                if os.readlink("/proc/%d/fd/%s" % (pid, fd)) in inodes:
                    return True
            except OSError:
                pass
    except OSError:
        pass
    return False


def wait_until(what, test, timeout=BOUND):
    """test()'s first true result, tried every 50 ms; AssertionError after timeout."""
    end = time.monotonic() + timeout
    while True:
        result = test()
        if result:
            return result
        if time.monotonic() > end:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.05)


class LineClosed(Exception):
    """The door's side of the line went away."""


def connect(port, host="127.0.0.1", alive=None):
    """A blocking socket to the door's listener, tried until it answers;
    LineClosed when alive() turns false first."""
    def attempt():
        if alive is not None and not alive():
            raise LineClosed("the door ended before the caller connected")
        try:
            return socket.create_connection((host, port), timeout=2)
        except OSError:
            return None
    sock = wait_until("the door's line on port %d" % port, attempt)
    sock.settimeout(None)
    return sock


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


def counted(text, size=256):
    """text as a counted string of size bytes: length byte, text, zeros."""
    data = text.encode("cp437")
    return bytes([len(data)]) + data + bytes(size - 1 - len(data))


def write_settings(path, board, questions_per_visit):
    """trivia.cfg with the demo's scoring: 100 points, 25 off per wrong guess, 3 tries."""
    write_text(os.path.join(path, "trivia.cfg"),
               "%s\r\nunused\r\n%d\r\n%d\r\n%d\r\n%d\r\nRANKINGS.TXT\r\nRANKINGS.ANS\r\n"
               % (board, START_POINTS, PENALTY, TRIES, questions_per_visit))


def write_question_files(path):
    """Every category's question file with QUESTIONS, the next question to ask the first."""
    for name in CATEGORY_FILES:
        with open(os.path.join(path, name + ".DAT"), "wb") as f:
            f.write(counted("1") + bytes(256))
            for question, answer in QUESTIONS:
                f.write(counted(question) + counted(answer))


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
    write_settings(path, "Proof Board", questions_per_visit)
    return path


def write_dorinfo(path, node, first, last, graphics=2, time_left=60, board="PROOF BBS",
                  port="COM1"):
    write_text(os.path.join(path, "DORINFO%d.DEF" % node),
               "%s\r\nSYS\r\nOP\r\n%s\r\n38400 BAUD,N,8,1\r\n0\r\n%s\r\n%s\r\nTOWN\r\n"
               "%d\r\n100\r\n%d\r\n" % (board, port, first, last, graphics, time_left))


# --- the door as a headless process -------------------------------------------------

def start_door(path, node, com1=None, env=None, options="", **popen):
    """build/trivia headless in path as node n; COM1 on a fresh TCP listener
    (with options such as ",raw") unless com1 says otherwise. Returns (process,
    port or None). On a fresh listener it returns once the door listens (or has
    ended); a door that found its port taken meanwhile by another program is
    started again on another port."""
    command = popen.pop("command", [TRIVIA, "/N%d" % node])
    popen.setdefault("stdin", subprocess.DEVNULL)
    popen.setdefault("stdout", subprocess.DEVNULL)
    if com1 is not None:
        popen.setdefault("stderr", subprocess.DEVNULL)
        full_env = dict(os.environ, DOOR_CONSOLE="headless", DOOR_COM1=com1, **(env or {}))
        return subprocess.Popen(command, cwd=path, env=full_env, **popen), None
    own_stderr = "stderr" not in popen
    for _ in range(10):
        port = free_port()
        full_env = dict(os.environ, DOOR_CONSOLE="headless",
                        DOOR_COM1="tcp-listen:127.0.0.1:%d%s" % (port, options), **(env or {}))
        errors = tempfile.TemporaryFile() if own_stderr else None
        if own_stderr:
            popen["stderr"] = errors
        proc = subprocess.Popen(command, cwd=path, env=full_env, **popen)
        wait_until("node %d's door to listen on port %d" % (node, port),
                   lambda: proc.poll() is not None or _listens(proc.pid, port))
        said = b""
        if errors is not None:
            errors.seek(0)
            said = errors.read()
            errors.close()
        if proc.poll() == 2 and b"cannot listen: Address already in use" in said:
            continue
        return proc, port
    raise AssertionError("node %d: no free port to listen on in 10 tries" % node)


def wait_exit(proc, timeout=BOUND):
    try:
        return proc.wait(timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        raise AssertionError("the door did not end within %d s" % timeout)


# --- DOOR32.SYS doors ------------------------------------------------------------

def door32_dir(drop):
    """A door directory for DOOR32.SYS: the control file, the drop file, small
    question files (QUESTIONS) and settings for "Test Board"."""
    d = tempfile.mkdtemp(prefix="trivia-door32-")
    write_text(os.path.join(d, "triv.ctl"), "BBSTYPE DOOR32\r\n")
    write_text(os.path.join(d, "DOOR32.SYS"), drop)
    write_settings(d, "Test Board", 1)
    write_question_files(d)
    return d


def run_door32(d, telnet=False, **popen):
    """build/trivia headless in d, its output kept; telnet on the handle when asked."""
    env = dict(os.environ, DOOR_CONSOLE="headless", DOOR_DOOR32_TELNET="on" if telnet else "off")
    env.pop("DOOR_COM1", None)
    return subprocess.Popen([TRIVIA], cwd=d, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, **popen)


@contextlib.contextmanager
def door32_on_a_socket(drop_for_handle, **run):
    """build/trivia in a door32_dir whose DOOR32.SYS (drop_for_handle(handle))
    names one end of a socket pair as the inherited handle, run as run_door32
    (run: its options). Yields (our end of the pair, directory, process); the
    door is killed if still running and the directory removed afterwards."""
    ours, theirs = socket.socketpair()
    d = door32_dir(drop_for_handle(theirs.fileno()))
    proc = run_door32(d, pass_fds=[theirs.fileno()], **run)
    theirs.close()
    try:
        yield ours, d, proc
    finally:
        ours.close()
        if proc.poll() is None:
            proc.kill()
        proc.communicate()
        shutil.rmtree(d, ignore_errors=True)


def finish_door(proc):
    """(exit code, standard output and error) once the door has ended."""
    try:
        out, err = proc.communicate(timeout=BOUND)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.communicate()
        raise AssertionError("the door did not end")
    return proc.returncode, out + err


def play_one_question(c, board="Test Board"):
    """A ScreenCaller's visit from the title: the first category, its first
    question answered right, no rankings, back to the board."""
    c.send(" ")
    c.wait_for("Science & Nature")
    c.send("A")
    c.wait_for(QUESTIONS[0][0])
    c.send(QUESTIONS[0][1] + "\r")
    c.wait_for("Points!")
    c.wait_for("<Hit Any Key>")
    c.send(" ")
    c.wait_for("Would You Like To See The Player Rankings?")
    c.send("N")
    c.wait_for("Returning You To %s..." % board)


# --- the caller -----------------------------------------------------------------

IAC, SE, SB, WILL, WONT, DO, DONT = 255, 240, 250, 251, 252, 253, 254


class TelnetStripper:
    """Telnet commands out of a byte stream as it arrives in pieces: IAC IAC is
    a data byte 255, an option command three bytes, a subnegotiation runs to
    IAC SE, any other command two bytes. A command cut at a piece's end waits
    for the next piece."""

    def __init__(self):
        self.pending = b""

    def feed(self, data):
        data, self.pending = self.pending + data, b""
        out, i = bytearray(), 0
        while i < len(data):
            b = data[i]
            if b != IAC:
                out.append(b)
                i += 1
                continue
            if i + 1 >= len(data):
                self.pending = data[i:]
                break
            cmd = data[i + 1]
            if cmd == IAC:
                out.append(IAC)
                i += 2
            elif cmd in (WILL, WONT, DO, DONT):
                if i + 2 >= len(data):
                    self.pending = data[i:]
                    break
                i += 3
            elif cmd == SB:
                end = data.find(bytes([IAC, SE]), i)
                if end < 0:
                    self.pending = data[i:]
                    break
                i = end + 2
            else:
                i += 2
        return bytes(out)


ANSI_SEQUENCE = re.compile(r"\x1b\[[0-9;?]*[A-Za-z]")
QUESTION_SCREEN = re.compile(r"Try #(\d+) Out Of (\d+)\r\n\r\n(.*)\r\n(.*)\r\n")
RIGHT_SCREEN = re.compile(r"Your Score Is Now (-?\d+) Points!")
OUT_OF_TRIES = re.compile(r"Your Score is (-?\d+) Points\.")


class Caller:
    """A caller on a byte stream: telnet commands and ANSI sequences removed,
    the text kept whole so each step looks for what came after the last one."""

    def __init__(self, sock=None, read_fd=None, write_fd=None):
        self.sock = sock
        self.read_fd = read_fd if read_fd is not None else sock.fileno()
        self.write_fd = write_fd if write_fd is not None else self.read_fd
        self.telnet = TelnetStripper() if sock is not None else None
        self.text = ""
        self.mark = 0        # where the next step starts looking
        self.closed = False
        self.hang_up_at = None   # monotonic time at which this caller hangs up by itself
        self.hang_up_how = "fin"

    @classmethod
    def connect(cls, port, host="127.0.0.1", alive=None):
        """Connects to the door's listener; LineClosed when alive() turns false first."""
        sock = connect(port, host, alive)
        sock.setblocking(False)
        return cls(sock)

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
                data = self.telnet.feed(data)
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


class ScreenCaller:
    """The caller's 80x25 terminal on a socket, drawn by pyte. With telnet the
    commands are removed before pyte and raw sees them; without, raw holds
    every byte as it came. encoding ("cp437" or "utf-8") says how the terminal
    shows bytes; with answers it answers the door's cursor position requests."""

    def __init__(self, sock, telnet=True, encoding="cp437", answers=False):
        self.sock = sock
        self.sock.setblocking(False)
        self.screen = pyte.Screen(80, 25)
        if answers:
            self.screen.write_process_input = lambda text: self.sock.sendall(text.encode("ascii"))
        self.stream = pyte.Stream(self.screen)
        self.telnet = TelnetStripper() if telnet else None
        self.encoding = encoding
        # Incremental, so a character split between two reads still shows whole.
        self.decoder = codecs.getincrementaldecoder(encoding)(errors="replace")
        self.raw = b""
        self.closed = False

    @classmethod
    def connect(cls, port, telnet=True):
        return cls(connect(port), telnet)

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
            if self.telnet:
                data = self.telnet.feed(data)
            self.raw += data
            # A BBS terminal clears the screen on a form feed (pyte takes it as a line feed).
            text = self.decoder.decode(data)
            self.stream.feed(text.replace("\x0c", "\x1b[2J\x1b[H"))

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


class Visit:
    """One caller's scripted visit. plan: a list of steps:
    ("play", category key, wrong guesses before the right one; 3 or more runs
    out of tries), ("rankings",) and ("quit",). After the plan (or when the
    visit has no questions left) the closing screen is answered with closing.

    confirmed is the score of the last save the caller has seen finish (the
    screen after the question arrived); pending adds a question whose right answer
    was sent but whose save the caller has not seen confirmed yet."""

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
        self.step = "the welcome screen"  # what the visit is doing, for failure messages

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
                    self.saves_started += 1  # the save follows this key
                    break
                continue
            # A right answer is saved before its screen is shown.
            self.pending = self.confirmed + START_POINTS - PENALTY * guesses
            self.saves_started += 1
            c.send(answer.lower() + "\r")
            m = c.expect(RIGHT_SCREEN)
            assert int(m.group(1)) == self.pending, (m.group(0), self.pending)
            c.expect("<Hit Any Key>")
            break
        c.send(" ")
        self.questions_left -= 1

    def run(self):
        c = self.caller
        c.expect("<Hit Any Key>")
        c.send(" ")
        c.expect("Getting Player Information...")
        for number, step in enumerate(self.plan, 1):
            if self.questions_left == 0:
                break
            self.step = "step %d of the plan, %r" % (number, step)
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
        self.step = "the closing screen"
        c.expect("Would You Like To See The Player Rankings? ")
        self._after_save()
        c.send(self.closing)
        if self.closing in "Yy":
            self._page("Press Any Key To Continue")
            c.send(" ")
        c.expect("Returning You To %s..." % self.board)
        self.finished = True


# --- the sysop's screen in tmux -------------------------------------------------------

class Tmux:
    """A private tmux server (its own socket) with one 80x25 session "door";
    tmux runs with a UTF-8 locale so capture-pane gives the box characters."""

    servers = itertools.count()

    def __init__(self):
        self.socket_name = "trivia-e2e-%d-%d" % (os.getpid(), next(Tmux.servers))

    def tmux(self, *args, check=True, env=None):
        full_env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8", **(env or {}))
        full_env.pop("TMUX", None)
        return subprocess.run(["tmux", "-L", self.socket_name] + list(args), check=check,
                              capture_output=True, text=True, env=full_env)

    def run(self, command, cwd=None, env=None, width=80, height=25):
        """Starts the session with sh running command (in cwd, with env added to
        this environment)."""
        if cwd is not None:
            command = "cd %s && %s" % (shlex.quote(cwd), command)
        self.tmux("-f", "/dev/null", "new-session", "-d", "-s", "door", "-x", str(width),
                  "-y", str(height), "sh", "-c", command, env=env)
        return self

    def screen(self, colours=False):
        """The pane's text, with its colours as SGR sequences when colours."""
        return self.tmux("capture-pane", "-p", "-t", "door", *(["-e"] if colours else [])).stdout

    def rows(self):
        rows = self.screen().split("\n")
        return (rows + [""] * 25)[:25]

    def wait_for(self, text, colours=False, timeout=WAIT):
        """The screen once text shows on it."""
        shown = []

        def showing():
            shown[:] = [self.screen(colours)]
            return text in shown[0] and shown[0]
        try:
            return wait_until(repr(text) + " on the sysop's screen", showing, timeout)
        except AssertionError:
            raise AssertionError("sysop never saw %r; screen:\n%s" % (text, shown[0]))

    def keys(self, *keys):
        self.tmux("send-keys", "-t", "door", *keys)

    def close(self):
        self.tmux("kill-server", check=False)


class TmuxDoor(Tmux):
    """build/trivia in a door directory of its own (three known questions per
    category, DORINFO1.DEF for JANE TESTER on COM1 unless caller is false),
    the sysop's screen on a private tmux server, the caller a ScreenCaller on
    a TCP listener (telnet on)."""

    def __init__(self, control="BBSTYPE QUICK\r\nINTERNAL\r\n", time_left=30, caller=True,
                 questions_per_visit=2, args=(), env=None, drop=True, graphics=2):
        super().__init__()
        self.dir = tempfile.mkdtemp(prefix="trivia-e2e-")
        self.port = free_port()
        self.caller = None
        self.args = list(args)
        self.env = dict(env or {})
        self.write("triv.ctl", control)
        write_settings(self.dir, "Test Board", questions_per_visit)
        write_question_files(self.dir)
        source = os.path.join(DEMO, "QUOLLEX.HLP")
        if os.path.exists(source):
            shutil.copy(source, self.dir)
        if drop:
            write_dorinfo(self.dir, 1, "jane", "tester", graphics, time_left, board="TEST BBS",
                          port="COM1" if caller else "COM0")
        self.with_caller = caller

    def write(self, name, text):
        write_text(self.path(name), text)

    def path(self, name):
        return os.path.join(self.dir, name)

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
        self.run(command)
        if self.with_caller:
            self.caller = ScreenCaller.connect(self.port)
        return self

    def wait_screen(self, text, timeout=WAIT):
        return self.wait_for(text, timeout=timeout)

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
        """{name: score} of the players in players.dat ({} when there is none)."""
        return roster_scores(self.dir)

    def close(self):
        super().close()
        if self.caller and not self.caller.closed:
            self.caller.hang_up()
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.close()


class ListeningDoor(TmuxDoor):
    """The door as a BBS without a local screen runs it, serving its console."""

    stdio = False  # the caller on the door's standard input and output instead of TCP

    def start(self):
        stdio = self.stdio
        self.socket_path = self.path("console.sock")
        env = dict(os.environ, DOOR_CONSOLE="listen:" + self.socket_path, **self.env)
        if stdio:
            env["DOOR_COM1"] = "stdio"
        else:
            env["DOOR_COM1"] = "tcp-listen:127.0.0.1:%d" % self.port
        self.stderr = open(self.path("stderr.txt"), "wb")
        self.proc = subprocess.Popen(
            [TRIVIA] + self.args, cwd=self.dir, env=env, stderr=self.stderr,
            stdin=subprocess.PIPE if stdio else subprocess.DEVNULL,
            stdout=subprocess.PIPE if stdio else subprocess.DEVNULL)
        if not stdio:
            self.caller = ScreenCaller.connect(self.port)
        wait_until("the console socket", lambda: os.path.exists(self.socket_path))
        return self

    def wait_exit(self, timeout=20.0):
        return self.proc.wait(timeout)

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.stderr.close()
        if self.caller and not self.caller.closed:
            self.caller.hang_up()
        shutil.rmtree(self.dir, ignore_errors=True)


class Sysop:
    """A sysop's 80x25 terminal attached straight to the console socket."""

    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX)
        self.sock.connect(path)
        self.sock.setblocking(False)
        self.screen = pyte.Screen(80, 25)
        self.stream = pyte.ByteStream(self.screen)
        self.raw = b""
        self.closed = False

    def pump(self):
        while not self.closed:
            try:
                data = self.sock.recv(65536)
            except BlockingIOError:
                return
            if not data:
                self.closed = True
                return
            self.raw += data
            self.stream.feed(data)

    def rows(self):
        self.pump()
        return self.screen.display

    def wait_for(self, text):
        try:
            return wait_until(repr(text) + " on the sysop's screen",
                              lambda: any(text in row for row in self.rows()))
        except AssertionError:
            raise AssertionError("sysop never saw %r:\n%s" % (text, "\n".join(self.rows())))

    def send(self, data):
        self.sock.sendall(data)

    def detach(self):
        self.sock.close()
        self.closed = True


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


def roster_names(door_dir):
    """The players' names in the order of the door directory's roster, the
    placeholder left out ([] when there is no roster)."""
    try:
        records, _ = read_roster(os.path.join(door_dir, "players.dat"))
    except FileNotFoundError:
        return []
    return [name for name, _, _ in records[1:]]


def roster_scores(door_dir):
    """{name: score} of the door directory's roster ({} when there is none)."""
    try:
        records, _ = read_roster(os.path.join(door_dir, "players.dat"))
    except FileNotFoundError:
        return {}
    return {name: score for name, score, _ in records[1:]}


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
        name = re.sub("[\x00-\x1f\x7f]", ".", name)  # control characters are shown as "."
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
