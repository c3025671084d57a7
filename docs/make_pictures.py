#!/usr/bin/python3
"""Makes the README's pictures of the door from its real output.

Run after `make build`, from anywhere:

    /usr/bin/python3 docs/make_pictures.py [BUILD_DIR]     (BUILD_DIR defaults to build/)

It needs tmux, pyte (Debian's python3-pyte, for /usr/bin/python3) and ansilove;
when one is missing it prints the apt-get command that brings it.

What it does: copies BUILD_DIR/demo to a scratch door directory with a fresh
roster and a control file that reads DORINFO1.DEF, lets a few callers play
there (headless door, caller over TCP) so that the rankings hold several names,
then runs one more visit with the sysop's screen in a private tmux server.
The caller's bytes of that visit, from one clear screen (form feed) to the
moment a picture shows, are written as .ANS files; the sysop's screen is read
with `tmux capture-pane -e` and turned back into CP437 ANSI. ansilove renders
each .ANS with its CP437 font into docs/images/.
"""
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

DOCS = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(DOCS)
IMAGES = os.path.join(DOCS, "images")
WAIT = 30.0    # seconds a screen may take to show what a step expects
QUIET = 0.5    # seconds without a byte after which a screen counts as complete

CATEGORY_FILES = {"A": "SCINAT", "B": "HISTORY", "C": "ENTERTAN", "D": "GEOGRAPH",
                  "E": "BOOKLIT", "F": "SPORTS", "G": "POTLUCK"}
BOARD = "The Bilby Burrow BBS"

# Callers who play before the pictured visit: name, then (category, wrong guesses
# before the right one) for each question. Their scores order the rankings.
SEED_VISITS = [
    (("Nell", "Farthing"), [("B", 0), ("C", 0), ("D", 1)]),
    (("Oskar", "Bramble"), [("E", 1), ("F", 0)]),
    (("Imogen", "Salt"), [("G", 0), ("B", 0), ("C", 0), ("D", 0)]),
    (("Tobias", "Wren"), [("E", 2)]),
]
PICTURED_CALLER = ("Rufus", "Penrose")
PICTURED_CATEGORY = "A"

FORM_FEED = b"\x0c"
SGR = re.compile(rb"\x1b\[[0-9;]*m")


def require_tools():
    missing = []
    if not shutil.which("tmux"):
        missing.append("tmux")
    try:
        import pyte  # noqa: F401
    except ImportError:
        missing.append("python3-pyte")
    if not shutil.which("ansilove"):
        missing.append("ansilove")
    if missing:
        sys.exit("Missing packages. Run:  sudo apt-get install -y " + " ".join(missing))


def wait_until(what, test, timeout=WAIT):
    end = time.time() + timeout
    while True:
        result = test()
        if result:
            return result
        if time.time() > end:
            raise SystemExit("timed out waiting for " + what)
        time.sleep(0.05)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def counted_text(record, at):
    return record[at + 1:at + 1 + record[at]].decode("cp437")


def question_in_line(door_dir, category):
    """(question, answer, every answer of the file) the category asks next."""
    with open(os.path.join(door_dir, CATEGORY_FILES[category] + ".DAT"), "rb") as f:
        data = f.read()
    records = [data[i:i + 512] for i in range(0, len(data) - 511, 512)]
    count = len(records) - 1
    number = int(counted_text(records[0], 0) or "1")
    if number > count:
        number = 1
    answers = [counted_text(r, 256) for r in records[1:]]
    return counted_text(records[number], 0), answers[number - 1], answers


def wrong_guess(answer, answers):
    """Another answer of the same file, the one with most letters in the right place."""
    def hits(other):
        return sum(1 for a, b in zip(answer, other) if a == b)
    others = [a for a in answers if a != answer] or [answer + "X"]
    return max(others, key=hits)


class Caller:
    """The caller's terminal: a TCP connection (telnet stripped) drawn by pyte."""

    def __init__(self, port):
        import pyte
        self.sock = wait_until("the door's line", lambda: self._connect(port))
        self.sock.setblocking(False)
        self.screen = pyte.Screen(80, 25)
        self.stream = pyte.Stream(self.screen)
        self.raw = b""
        self.pending = b""
        self.last_byte = time.time()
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
            if data[i] != 255:
                out.append(data[i])
                i += 1
                continue
            if i + 1 >= len(data):
                self.pending = data[i:]
                break
            command = data[i + 1]
            if command == 255:
                out.append(255)
                i += 2
            elif command in (251, 252, 253, 254):   # WILL, WONT, DO, DONT and an option
                if i + 2 >= len(data):
                    self.pending = data[i:]
                    break
                i += 3
            elif command == 250:                      # subnegotiation up to IAC SE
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
                data = b""
            if not data:
                self.closed = True
                return
            data = self._strip_telnet(data)
            self.raw += data
            self.last_byte = time.time()
            # A BBS terminal clears the screen on a form feed; pyte takes it as a line feed.
            self.stream.feed(data.decode("cp437").replace("\x0c", "\x1b[2J\x1b[H"))

    def text(self):
        self.pump()
        return "\n".join(self.screen.display)

    def wait_for(self, text):
        wait_until(repr(text) + " at the caller", lambda: text in self.text())

    def settle(self, text):
        """Waits for text, then for the line to fall quiet: the screen is complete."""
        self.wait_for(text)
        wait_until("the screen to settle", self.quiet)

    def quiet(self):
        self.pump()
        return time.time() - self.last_byte > QUIET

    def send(self, text):
        self.sock.sendall(text.encode("cp437"))

    def capture(self):
        """The bytes since the last clear screen, as an ANSI file of their own.

        The colour in force at the clear screen is carried in front of them as the
        SGR sequences that came before it. A blank space on the last row, when
        it is empty, makes the picture a whole 80x25 screen."""
        cut = self.raw.rfind(FORM_FEED)
        before, screen = self.raw[:cut + 1], self.raw[cut + 1:]
        ans = b"\x1b[0m" + b"".join(SGR.findall(before)) + screen
        if not self.text().split("\n")[24].strip():
            ans += b"\x1b[25;1H\x1b[0m "
        return ans

    def close(self):
        self.sock.close()
        self.closed = True


def make_door_dir(build):
    demo = os.path.join(build, "demo")
    if not os.path.exists(os.path.join(demo, "triv.ctl")):
        sys.exit("no door directory at %s: run `make build` first" % demo)
    door_dir = os.path.join(tempfile.mkdtemp(prefix="trivia-pictures-"), "door")
    shutil.copytree(demo, door_dir)
    for name in os.listdir(door_dir):
        if name.upper() in ("PLAYERS.DAT", "RANKINGS.TXT", "RANKINGS.ANS"):
            os.remove(os.path.join(door_dir, name))
    # The demo logs on locally; these visits come from a BBS with a DORINFO1.DEF.
    path = os.path.join(door_dir, "triv.ctl")
    with open(path, newline="") as f:
        control = f.read()
    control = re.sub(r"(?m)^BBSTYPE .*$", "BBSTYPE QUICK", control)
    with open(path, "w", newline="") as f:
        f.write(control)
    return door_dir


def write_drop_file(door_dir, first, last):
    """A remote ANSI caller on COM1 (graphics 2 reads as ANSI colour), 45 minutes left."""
    lines = [BOARD, "Maren", "Tollick", "COM1", "38400 BAUD,N,8,1", "0",
             first, last, "Wombat Flat", "2", "100", "45"]
    with open(os.path.join(door_dir, "DORINFO1.DEF"), "w", newline="") as f:
        f.write("".join(line + "\r\n" for line in lines))


def to_menu(caller):
    caller.wait_for("<Hit Any Key>")
    caller.send(" ")
    caller.wait_for("Command :")


def play(caller, door_dir, category, wrong, before_right=None):
    """One question: `wrong` wrong guesses, then the right answer; back at the menu.

    before_right(caller), when given, runs while the last wrong guess is on screen."""
    _, answer, answers = question_in_line(door_dir, category)
    caller.send(category)
    caller.wait_for("Try #1 Out Of")
    for n in range(wrong):
        caller.send(wrong_guess(answer, answers) + "\r")
        caller.wait_for("Try #%d Out Of" % (n + 2))
    if before_right:
        before_right(caller)
    caller.send(answer + "\r")
    caller.wait_for("Points!")
    caller.wait_for("<Hit Any Key>")
    caller.send(" ")
    caller.wait_for("Command :")


def leave(caller):
    caller.send("Q")
    caller.wait_for("Would You Like To See The Player Rankings?")
    caller.send("N")
    wait_until("the door to hang up", lambda: caller.quiet() and caller.closed)


def seed_visit(build, door_dir, name, questions):
    write_drop_file(door_dir, *name)
    port = free_port()
    env = dict(os.environ, DOOR_CONSOLE="headless", DOOR_COM1="tcp-listen:127.0.0.1:%d" % port)
    door = subprocess.Popen([os.path.join(build, "trivia")], cwd=door_dir, env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        caller = Caller(port)
        to_menu(caller)
        for category, wrong in questions:
            play(caller, door_dir, category, wrong)
        leave(caller)
        door.wait(timeout=WAIT)
    finally:
        if door.poll() is None:
            door.kill()
            door.wait()


class SysopScreen:
    """The door on the sysop's terminal: a private tmux server of 80x25."""

    def __init__(self, build, door_dir, port):
        self.name = "trivia-pictures-%d" % os.getpid()
        command = "cd '%s' && DOOR_CONSOLE=terminal DOOR_COM1=tcp-listen:127.0.0.1:%d '%s'; " \
                  "exec sleep 3600" % (door_dir, port, os.path.join(build, "trivia"))
        self.tmux("-f", "/dev/null", "new-session", "-d", "-s", "door", "-x", "80", "-y", "25",
                  command)

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.name] + list(args), check=True,
                              capture_output=True,
                              env=dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")).stdout

    def text(self):
        return self.tmux("capture-pane", "-p", "-t", "door").decode("utf-8")

    def wait_for(self, text):
        wait_until(repr(text) + " on the sysop's screen", lambda: text in self.text())

    def capture(self):
        return self.tmux("capture-pane", "-e", "-N", "-p", "-t", "door").decode("utf-8")

    def close(self):
        subprocess.run(["tmux", "-L", self.name, "kill-server"], capture_output=True)


# Glyphs the 'cp437' codec gives as control characters: the screen shows them as pictures.
SCREEN_GLYPHS = {"\u263a": 1, "\u263b": 2, "\u2665": 3, "\u2666": 4, "\u2663": 5, "\u2660": 6,
                 "\u2022": 7, "\u25d8": 8, "\u25cb": 9, "\u25d9": 10, "\u2642": 11,
                 "\u2640": 12, "\u266a": 13, "\u266b": 14, "\u263c": 15, "\u25ba": 16,
                 "\u25c4": 17, "\u2195": 18, "\u203c": 19, "\u00b6": 20, "\u00a7": 21,
                 "\u25ac": 22, "\u21a8": 23, "\u2191": 24, "\u2193": 25, "\u2192": 26,
                 "\u2190": 27, "\u221f": 28, "\u2194": 29, "\u25b2": 30, "\u25bc": 31,
                 "\u2302": 127}
# Bytes an ANSI file cannot hold as glyphs: line ends, ESC, and SUB, which ends the file.
ANSI_CONTROLS = {8, 9, 10, 13, 26, 27}


def glyph_byte(ch):
    if ch in SCREEN_GLYPHS:
        code = SCREEN_GLYPHS[ch]
        return b"?" if code in ANSI_CONTROLS else bytes([code])
    try:
        return ch.encode("cp437")
    except UnicodeEncodeError:
        return b"?"


def terminal_to_ans(capture, rows=25, columns=80):
    """tmux's capture (SGR and UTF-8) as CP437 ANSI, one cursor move per row.

    tmux carries the attributes of one row into the next, and so does this.

    Each cell's colours are rewritten in the PC form ansilove draws: 30-37 and
    40-47, bold for a bright foreground, blink for a bright background (iCE)."""
    out = bytearray(b"\x1b[0m\x1b[2J")
    fg, bg, bright_fg, bright_bg, reverse = 7, 0, False, False, False
    last = None
    for row, line in enumerate(capture.split("\n")[:rows]):
        out += b"\x1b[%d;1H" % (row + 1)
        column = 0
        for token in re.split(r"(\x1b\[[0-9;]*m)", line):
            if token.startswith("\x1b["):
                codes = [int(c) if c else 0 for c in token[2:-1].split(";")]
                i = 0
                while i < len(codes):
                    c = codes[i]
                    if c == 0:
                        fg, bg, bright_fg, bright_bg, reverse = 7, 0, False, False, False
                    elif c == 1:
                        bright_fg = True
                    elif c == 22:
                        bright_fg = False
                    elif c == 5:
                        bright_bg = True
                    elif c == 25:
                        bright_bg = False
                    elif c == 7:
                        reverse = True
                    elif c == 27:
                        reverse = False
                    elif 30 <= c <= 37:
                        fg = c - 30
                    elif c == 39:
                        fg = 7
                    elif 40 <= c <= 47:
                        bg = c - 40
                    elif c == 49:
                        bg = 0
                    elif 90 <= c <= 97:
                        fg, bright_fg = c - 90, True
                    elif 100 <= c <= 107:
                        bg, bright_bg = c - 100, True
                    elif c in (38, 48):   # 256-colour or RGB forms: not drawn by the door
                        i += 2 if i + 1 < len(codes) and codes[i + 1] == 5 else 4
                    i += 1
                continue
            for ch in token:
                if column >= columns:
                    break
                f, b, bf, bb = (bg, fg, bright_bg, bright_fg) if reverse else \
                               (fg, bg, bright_fg, bright_bg)
                attr = (f, b, bf, bb)
                if attr != last:
                    out += b"\x1b[0%s%s;3%d;4%dm" % (b";1" if bf else b"", b";5" if bb else b"",
                                                     f, b)
                    last = attr
                out += glyph_byte(ch)
                column += 1
    return bytes(out + b"\x1b[0m")


def render(ans, name):
    """Writes name.ANS beside the images' scratch copy and renders it as IMAGES/name.png."""
    scratch = tempfile.mkdtemp(prefix="trivia-ans-")
    path = os.path.join(scratch, name.upper() + ".ANS")
    with open(path, "wb") as f:
        f.write(ans)
    png = os.path.join(IMAGES, name + ".png")
    subprocess.run(["ansilove", "-q", "-i", "-f", "80x25", "-c", "80", "-o", png, path],
                   check=True)
    shutil.rmtree(scratch, ignore_errors=True)
    print("wrote", os.path.relpath(png, ROOT))


def pictured_visit(build, door_dir):
    write_drop_file(door_dir, *PICTURED_CALLER)
    port = free_port()
    sysop = SysopScreen(build, door_dir, port)
    try:
        caller = Caller(port)
        caller.settle("<Hit Any Key>")
        render(caller.capture(), "title")
        caller.send(" ")
        caller.settle("Command :")
        sysop.wait_for("Command :")
        wait_until("the status line", lambda: re.match(r"\d+:\d\d", sysop.text().split("\n")[24][69:]))
        render(terminal_to_ans(sysop.capture()), "sysop")

        def picture_question(c):
            c.settle("Try #2 Out Of")
            render(c.capture(), "question")
        play(caller, door_dir, PICTURED_CATEGORY, 1, picture_question)

        caller.send("L")
        caller.settle("Press Any Key To Continue")
        render(caller.capture(), "rankings")
        caller.send(" ")
        caller.wait_for("Command :")
        leave(caller)
    finally:
        sysop.close()


def main():
    require_tools()
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
    if not os.access(os.path.join(build, "trivia"), os.X_OK):
        sys.exit("no door at %s/trivia: run `make build` first" % build)
    os.makedirs(IMAGES, exist_ok=True)
    door_dir = make_door_dir(build)
    try:
        for name, questions in SEED_VISITS:
            seed_visit(build, door_dir, name, questions)
        pictured_visit(build, door_dir)
    finally:
        shutil.rmtree(os.path.dirname(door_dir), ignore_errors=True)


if __name__ == "__main__":
    main()
