#!/usr/bin/python3
"""build/trivia and its tools on a board whose other users are hostile: files
that are devices, FIFOs or directories where the door's files should be;
rankings paths that name them, the PIN files or the drop file; another user's
symbolic link swapped in while a visit plays; a dangling roster link; sparse
and endless files for the tools; names with terminal commands and code page
437 letters in trivia-roster; and the standalone logon's PINs (the name that
holds one, and guessing against the count of wrong PINs).

Devices are nodes this test makes with mknod in its own folder (as root, as
CI runs it); every program under test runs with a 512 MiB address-space limit."""
import os
import resource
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
from doorlib import (BIN, BOUND, QUESTION_SCREEN, RIGHT_SCREEN, Caller, LineClosed,  # noqa: E402
                     check_roster, counted, known_answers, make_door_dir, make_roster, roster_names,
                     start_door, wait_exit, write_dorinfo, write_text)

CHECK = os.path.join(BIN, "trivia-check")
ROSTER = os.path.join(BIN, "trivia-roster")
QUESTIONS = os.path.join(BIN, "trivia-questions")
LOGON = os.path.join(BIN, "trivia-logon")
LIMIT = 512 << 20
TOOL_BOUND = 60
ANSWERS = known_answers()
NOBODY = 65534
AS_ROOT = unittest.skipUnless(os.geteuid() == 0, "needs root: device nodes, other users' files")


def limited():
    resource.setrlimit(resource.RLIMIT_AS, (LIMIT, LIMIT))


def run(args, **kw):
    """A tool under the address-space limit; its exit code and both outputs as text."""
    kw.setdefault("env", dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8"))
    done = subprocess.run(args, capture_output=True, timeout=TOOL_BOUND, preexec_fn=limited, **kw)
    return done.returncode, (done.stdout + done.stderr).decode("utf-8", "replace")


def null_device(path):
    """A character device node like the null device, made here."""
    os.mknod(path, 0o666 | stat.S_IFCHR, os.makedev(1, 3))


def zero_device(path):
    """A character device node that reads zeros without end."""
    os.mknod(path, 0o666 | stat.S_IFCHR, os.makedev(1, 5))


def contents(path):
    with open(path, "rb") as f:
        return f.read()


def kind_of(path):
    mode = os.lstat(path).st_mode
    return "char" if stat.S_ISCHR(mode) else "fifo" if stat.S_ISFIFO(mode) else \
        "dir" if stat.S_ISDIR(mode) else "link" if stat.S_ISLNK(mode) else "file"


class Board:
    """A copy of the demo for one caller, ANNA SMITH on node 1; the door runs
    with its standard error kept."""

    def __init__(self):
        self.dir = make_door_dir(questions_per_visit=1)
        write_dorinfo(self.dir, 1, "ANNA", "SMITH")
        self.proc = self.caller = None

    def path(self, *names):
        return os.path.join(self.dir, *names)

    def settings(self, line7, line8="RANKINGS.ANS"):
        write_text(self.path("trivia.cfg"), "Proof Board\r\nunused\r\n100\r\n25\r\n3\r\n1\r\n%s\r\n%s\r\n"
                   % (line7, line8))

    def start(self):
        self.errors = tempfile.TemporaryFile()
        self.proc, port = start_door(self.dir, 1, stderr=self.errors, preexec_fn=limited)
        self.caller = Caller.connect(port, alive=lambda: self.proc.poll() is None)
        self.caller.expect("<Hit Any Key>")
        self.caller.send(" ")

    def to_menu(self):
        self.caller.expect("Command :")

    def answer(self, key="A"):
        """Picks the category and answers its question right."""
        c = self.caller
        c.send(key)
        m = c.expect(QUESTION_SCREEN)
        c.send(ANSWERS[m.group(3).strip()] + "\r")
        c.expect(RIGHT_SCREEN)
        c.expect("<Hit Any Key>")
        c.send(" ")

    def finish(self):
        c = self.caller
        c.expect("Would You Like To See The Player Rankings? ")
        c.send("N")
        return self.ended()

    def ended(self):
        """The exit code and standard error once the door has ended."""
        code = wait_exit(self.proc)
        self.errors.seek(0)
        return code, self.errors.read().decode("utf-8", "replace")

    def play_until_it_ends(self, steps):
        """Runs steps (to_menu, answer...) until the line closes; then the door's end."""
        try:
            for step in steps:
                step()
        except LineClosed:
            pass
        return self.ended()

    def check(self):
        return run([CHECK, self.dir])

    def close(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if self.caller:
            self.caller.hang_up()
            self.errors.close()
        shutil.rmtree(self.dir, ignore_errors=True)


class Scratch(unittest.TestCase):
    def setUp(self):
        self.board = Board()
        self.addCleanup(self.board.close)
        self.other = tempfile.mkdtemp(prefix="trivia-elsewhere-")
        self.addCleanup(shutil.rmtree, self.other, True)

    def elsewhere(self, name):
        return os.path.join(self.other, name)


@AS_ROOT
class FilesThatAreNotFiles(Scratch):
    def test_the_door_ends_with_its_run_time_error_and_touches_nothing(self):
        b = self.board
        # (case, the door's file, what stands there, the steps a visit gets through)
        cases = [
            ("roster linked to a device", "players.dat", "char-link", [b.to_menu]),
            ("roster linked to a FIFO", "players.dat", "fifo-link", [b.to_menu]),
            ("roster a FIFO", "players.dat", "fifo", [b.to_menu]),
            ("question file a FIFO", "SCINAT.DAT", "fifo", [b.to_menu, b.answer]),
            ("question file's lock a directory", "SCINAT.DAT.lck", "dir", [b.to_menu, b.answer, b.to_menu]),
        ]
        for case, name, what, steps in cases:
            with self.subTest(case):
                b = self.board = Board()
                self.addCleanup(b.close)
                steps = [getattr(b, s.__name__) for s in steps]
                target = b.path(name)
                if os.path.exists(target):
                    os.remove(target)
                node = self.elsewhere(name + ".node")
                if what == "char-link":
                    null_device(node)
                    os.symlink(node, target)
                elif what == "fifo-link":
                    os.mkfifo(node)
                    os.symlink(node, target)
                elif what == "fifo":
                    os.mkfifo(target)
                else:
                    os.mkdir(target)
                b.start()
                code, errors = b.play_until_it_ends(steps)
                self.assertEqual(code, 5, errors)
                self.assertIn("Runtime error 5", errors)
                self.assertIn(name, errors)
                kind = {"char-link": "character device", "fifo-link": "FIFO", "fifo": "FIFO",
                        "dir": "directory"}[what]
                self.assertIn(kind, errors)
                if what.endswith("-link"):
                    self.assertEqual(kind_of(node), what[:4])
                    self.assertEqual(os.listdir(self.other), [os.path.basename(node)])
                else:
                    self.assertEqual(kind_of(target), what)
                code, report = b.check()
                self.assertEqual(code, 1, report)
                self.assertIn(name, report)
                self.assertIn(kind, report)
                os.remove(node) if os.path.lexists(node) else None

    def test_a_rankings_path_on_something_not_the_doors_is_not_written(self):
        b = self.board
        with open(b.path("players.pin"), "wb") as f:
            f.write(b"ANNA SMITH\t$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA\n")
        cases = [
            ("a device", lambda: (null_device(self.elsewhere("null")),
                                  os.symlink(self.elsewhere("null"), b.path("RANKINGS.TXT"))),
             "RANKINGS.TXT", "character device"),
            ("a FIFO", lambda: os.mkfifo(b.path("RANKINGS.TXT")), "RANKINGS.TXT", "FIFO"),
            ("the PIN file", None, "players.pin", "PIN file"),
            ("the PIN file's lock", lambda: write_text(b.path("players.pin.lck"), ""), "players.pin.lck",
             "PIN file"),
            ("the drop file", None, "DORINFO1.DEF", "drop file"),
        ]
        for case, make, line7, said in cases:
            with self.subTest(case):
                for name in ("RANKINGS.TXT", "RANKINGS.ANS"):
                    if os.path.lexists(b.path(name)):
                        os.remove(b.path(name))
                if make:
                    make()
                make_roster(b.dir, [("BOB BROWN", 300, 101)])
                b.settings(line7)
                before = {n: contents(b.path(n)) for n in ("players.pin", "DORINFO1.DEF")
                          + (("players.pin.lck",) if os.path.exists(b.path("players.pin.lck")) else ())}
                code, report = b.check()
                self.assertEqual(code, 1, report)
                self.assertIn("trivia.cfg:7", report)
                self.assertIn(said, report)
                b.start()
                b.to_menu()
                b.answer()
                code, errors = b.finish()
                self.assertEqual(code, 0, errors)
                for n, data in before.items():
                    self.assertEqual(contents(b.path(n)), data, n)
                if os.path.lexists(b.path("RANKINGS.TXT")) and line7 == "RANKINGS.TXT":
                    self.assertIn(kind_of(os.path.realpath(b.path("RANKINGS.TXT"))), ("char", "fifo"))
                self.assertIn(b"ANNA SMITH", contents(b.path("RANKINGS.ANS")))
                self.assertEqual(roster_names(b.dir), ["BOB BROWN", "ANNA SMITH"])
                if os.path.lexists(self.elsewhere("null")):
                    self.assertEqual(kind_of(self.elsewhere("null")), "char")
                    os.remove(self.elsewhere("null"))

    def test_roster_tools_leave_a_device_alone(self):
        null_device(self.elsewhere("null"))
        os.symlink(self.elsewhere("null"), self.board.path("players.dat"))
        for command in (["repair"], ["remove", None, "ANNA SMITH"], ["list"], ["check"]):
            with self.subTest(command[0]):
                args = [ROSTER, command[0], self.board.path("players.dat")] + command[2:]
                code, said = run(args)
                self.assertEqual(code, 1, said)
                self.assertIn("character device", said)
                self.assertEqual(kind_of(self.elsewhere("null")), "char")
                self.assertEqual(os.listdir(self.other), ["null"])


@AS_ROOT
class LinksOtherUsersPlant(Scratch):
    def test_a_rankings_file_swapped_for_a_link_during_a_visit(self):
        """Another user, in a rankings directory everyone can write, replaces the
        rankings file with a link to the roster, or to a root-only file, while a
        visit plays: the save writes neither."""
        secret_dir = self.elsewhere("root-only")
        os.mkdir(secret_dir, 0o700)
        secret = os.path.join(secret_dir, "secret")
        for sticky in (False, True):
            for aim in ("players.dat", secret):
                with self.subTest(sticky=sticky, aim=aim):
                    b = self.board = Board()
                    self.addCleanup(b.close)
                    make_roster(b.dir, [("P%02d" % i, 1000 - i, 101) for i in range(51)])
                    with open(secret, "wb") as f:
                        f.write(b"root's own")
                    os.chmod(secret, 0o600)
                    public = b.path("pub")
                    os.mkdir(public)
                    os.chmod(public, 0o1777 if sticky else 0o777)
                    b.settings("pub/RANKINGS.TXT", "pub/RANKINGS.ANS")
                    b.start()
                    b.to_menu()
                    if os.path.lexists(os.path.join(public, "RANKINGS.TXT")):
                        os.remove(os.path.join(public, "RANKINGS.TXT"))
                    os.symlink(os.path.abspath(b.path(aim)) if aim == "players.dat" else aim,
                               os.path.join(public, "RANKINGS.TXT"))
                    os.lchown(os.path.join(public, "RANKINGS.TXT"), NOBODY, NOBODY)
                    b.answer()
                    code, errors = b.finish()
                    self.assertEqual(code, 0, errors)
                    self.assertIn("RANKINGS.TXT not written", errors)
                    self.assertIn("symbolic link of user %d" % NOBODY, errors)
                    self.assertEqual(len(check_roster(b.path("players.dat"))), 52)
                    self.assertEqual(contents(secret), b"root's own")
                    self.assertIn(b"ANNA SMITH", contents(os.path.join(public, "RANKINGS.ANS")))

    def test_a_sysops_link_to_a_shared_roster_still_works(self):
        b = self.board
        shared = self.elsewhere("players.dat")
        make_roster(self.other, [("BOB BROWN", 300, 101)])
        os.symlink(shared, b.path("players.dat"))
        b.start()
        b.to_menu()
        b.answer()
        code, errors = b.finish()
        self.assertEqual(code, 0, errors)
        self.assertEqual(kind_of(b.path("players.dat")), "link")
        self.assertEqual(roster_names(self.other), ["BOB BROWN", "ANNA SMITH"])

    def test_a_dangling_roster_link(self):
        """Created where no one else can change the way to it; refused, with the
        message, where someone could."""
        cases = [("root's link, root's directory", 0o755, False, True),
                 ("a directory others can write", 0o777, False, False),
                 ("another user's link", 0o755, True, False)]
        for case, mode, foreign_link, plays in cases:
            with self.subTest(case):
                b = self.board = Board()
                self.addCleanup(b.close)
                shared = tempfile.mkdtemp(prefix="trivia-shared-")
                self.addCleanup(shutil.rmtree, shared, True)
                os.chmod(shared, mode)
                target = os.path.join(shared, "players.dat")
                os.symlink(target, b.path("players.dat"))
                if foreign_link:
                    os.lchown(b.path("players.dat"), NOBODY, NOBODY)
                code, report = b.check()
                b.start()
                if plays:
                    self.assertNotIn("players.dat", report)
                    b.to_menu()
                    b.answer()
                    code, errors = b.finish()
                    self.assertEqual(code, 0, errors)
                    self.assertEqual(roster_names(shared), ["ANNA SMITH"])
                else:
                    self.assertEqual(code, 1, report)
                    self.assertIn("players.dat", report)
                    code, errors = b.play_until_it_ends([b.to_menu])
                    self.assertEqual(code, 5, errors)
                    self.assertIn("players.dat", errors)
                    self.assertFalse(os.path.lexists(target))


class BoundedTools(Scratch):
    def fifo_or_device(self, name, how):
        target = self.board.path(name)
        if os.path.lexists(target):
            os.remove(target)
        if how == "fifo":
            os.mkfifo(target)
        else:
            zero_device(self.elsewhere(name))
            os.symlink(self.elsewhere(name), target)

    def test_check_names_what_cannot_be_read_and_never_hangs(self):
        cases = [("triv.ctl", "fifo"), ("trivia.cfg", "fifo"), ("SCINAT.DAT", "fifo"),
                 ("players.dat", "fifo")]
        if os.geteuid() == 0:
            cases += [("triv.ctl", "endless device"), ("trivia.cfg", "endless device")]
        for name, how in cases:
            with self.subTest(name=name, how=how):
                self.board = Board()
                self.addCleanup(self.board.close)
                self.fifo_or_device(name, how)
                code, report = self.board.check()
                self.assertEqual(code, 1, report)
                self.assertIn(name, report)
                self.assertIn("FIFO" if how == "fifo" else "character device", report)

    def test_tools_on_a_fifo_end_with_a_message(self):
        self.fifo_or_device("players.dat", "fifo")
        self.fifo_or_device("SCINAT.DAT", "fifo")
        for args in (["roster", "list", "players.dat"], ["roster", "check", "players.dat"],
                     ["roster", "repair", "players.dat"], ["questions", "list", "SCINAT.DAT"],
                     ["questions", "check", "SCINAT.DAT"]):
            with self.subTest(args=args):
                program = ROSTER if args[0] == "roster" else QUESTIONS
                code, said = run([program] + args[1:], cwd=self.board.dir)
                self.assertEqual(code, 1, said)
                self.assertIn("FIFO", said)

    def test_the_sysops_node_list_and_the_music_file_never_wait_on_a_fifo(self):
        run_dir = self.elsewhere("run")
        os.mkdir(run_dir)
        listener = socket.socket(socket.AF_UNIX)
        self.addCleanup(listener.close)
        listener.bind(os.path.join(run_dir, "node1.sock"))
        os.mkfifo(os.path.join(run_dir, "node1.lock"))
        code, said = run([os.path.join(BIN, "trivia-sysop"), "--list"],
                         env=dict(os.environ, TRIVIA_RUN_DIR=run_dir))
        self.assertEqual(code, 0, said)
        self.assertIn("no node has a caller", said)
        # The door's music file (DOOR_SPEAKER=wav:PATH) is written only to a regular file.
        b = self.board
        os.mkfifo(self.elsewhere("music.wav"))
        b.errors = tempfile.TemporaryFile()
        b.proc, port = start_door(b.dir, 1, stderr=b.errors, preexec_fn=limited,
                                  env={"DOOR_SPEAKER": "wav:" + self.elsewhere("music.wav")})
        b.caller = Caller.connect(port, alive=lambda: b.proc.poll() is None)
        b.caller.expect("<Hit Any Key>")
        b.caller.hang_up()
        self.assertEqual(b.ended()[0], 0)
        self.assertEqual(kind_of(self.elsewhere("music.wav")), "fifo")

    def test_huge_files_are_refused_not_read(self):
        b = self.board
        with open(b.path("players.dat"), "wb") as f:
            f.truncate(8 << 30)
        for command in ("list", "check", "repair"):
            with self.subTest(command=command):
                code, said = run([ROSTER, command, b.path("players.dat")])
                self.assertEqual(code, 1, said)
                self.assertIn("too large", said)
        with open(b.path("trivia.cfg"), "r+b") as f:
            f.truncate(1 << 30)
        code, report = b.check()
        self.assertEqual(code, 1, report)
        self.assertIn("trivia.cfg: too large", report)
        self.assertIn("players.dat: unreadable: too large", report)

    def test_the_importer_bounds_fields_and_questions(self):
        csv = self.elsewhere("in.csv")
        with open(csv, "w") as f:
            f.write('"What is %s?",LONG\n' % ("x" * (1 << 20)))
            f.write("".join("Question %d?,ANSWER\n" % i for i in range(100000)))
        out = self.elsewhere("OUT.DAT")
        code, said = run([QUESTIONS, "import", csv, out])
        self.assertEqual(code, 0, said)
        self.assertIn("in.csv:1: a field of more than 4096 bytes", said)
        self.assertIn("34466 entries after the first 65534 left out", said)
        self.assertEqual(os.path.getsize(out), 512 * 65535)
        with open(csv, "w") as f:
            f.truncate(200 << 20)
        code, said = run([QUESTIONS, "import", csv, out])
        self.assertEqual(code, 1, said)
        self.assertIn("more than 32 MiB", said)

    def test_list_and_check_read_a_header_as_the_door_does(self):
        dat = self.board.path("SCINAT.DAT")
        with open(dat, "r+b") as f:
            f.write(counted("70000"))
        code, listed = run([QUESTIONS, "list", dat])
        self.assertEqual(code, 0, listed)
        self.assertIn('next question: 1 (of ', listed)
        self.assertIn('the header holds "70000"', listed)
        code, checked = run([QUESTIONS, "check", dat])
        self.assertEqual(code, 1, checked)
        self.assertIn('header "70000" is not a question number', checked)


class RosterNames(Scratch):
    NAMES = ["ZO\u00eb \u00c5NGSTR\u00f6M", "EVIL\x1b]0;PWNED\x07 \u00a2[2J"]

    def setUp(self):
        super().setUp()
        self.roster = self.elsewhere("players.dat")
        make_roster(self.other, [(n, 100 - i, 101) for i, n in enumerate(self.NAMES)])

    def test_list_shows_letters_in_the_locale_and_no_byte_raw(self):
        for lang, shown in (("C.UTF-8", "ZO\u00eb \u00c5NGSTR\u00f6M"), ("C", "ZOe ANGSTRoM")):
            with self.subTest(lang=lang):
                done = subprocess.run([ROSTER, "list", self.roster], capture_output=True, timeout=TOOL_BOUND,
                                      preexec_fn=limited, env=dict(os.environ, LANG=lang, LC_ALL=lang))
                self.assertEqual(done.returncode, 0, done.stderr)
                text = done.stdout.decode("utf-8")
                self.assertIn(shown, text)
                self.assertIn("EVIL.]0;PWNED. ", text)
                self.assertFalse([c for c in text if ord(c) < 32 and c != "\n" or 127 <= ord(c) < 160], text)
                if lang == "C":
                    self.assertTrue(all(b < 128 for b in done.stdout), done.stdout)

    def test_remove_finds_a_name_typed_in_the_locale(self):
        code, said = run([ROSTER, "remove", self.roster, "Zo\u00eb \u00c5ngstr\u00f6m"])
        self.assertEqual(code, 0, said)
        self.assertEqual(roster_names(self.other), [self.NAMES[1]])


class StandalonePins(unittest.TestCase):
    """trivia-logon as the wrapper runs it, on a socket pair, plain (no telnet)."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="trivia-pins-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def logon(self, name, pins, offset=0):
        """One connection: the name, then each PIN in turn while asked; (exit code, text seen)."""
        ours, theirs = socket.socketpair()
        node = threading.get_ident() % 1000
        env = dict(os.environ, TRIVIA_TELNET="off", TRIVIA_NAME_WAIT="60",
                   TRIVIA_TEST_CLOCK_OFFSET=str(offset))
        proc = subprocess.Popen([LOGON, "1", self.dir, os.path.join(self.dir, "drop%d" % node),
                                 os.path.join(self.dir, "line%d" % node)], stdin=theirs, stdout=theirs,
                                stderr=subprocess.DEVNULL, env=env, preexec_fn=limited)
        theirs.close()
        seen = b""
        ours.settimeout(BOUND)

        def until(*texts):
            nonlocal seen
            while not any(t in seen for t in texts):
                data = ours.recv(4096)
                if not data:
                    return None
                seen += data
            return next(t for t in texts if t in seen)
        try:
            until(b"Your first and last name: ")
            ours.sendall(name.encode() + b"\r")
            for pin in pins:
                asked = until(b"Choose a PIN", b"Your PIN: ")
                if asked is None:
                    break
                ours.sendall(pin.encode() + b"\r")
                if asked == b"Choose a PIN":
                    until(b"Type the PIN again: ")
                    ours.sendall(pin.encode() + b"\r")
                seen = seen.replace(b"Your PIN: ", b"PIN? ", 1) if asked == b"Your PIN: " else seen
            ours.shutdown(socket.SHUT_WR)  # no more keys: a logon still asking sees the caller gone
            until(b"\x00never")
        finally:
            ours.close()
        return proc.wait(BOUND), seen.decode("ascii", "replace")

    def test_a_pin_guards_the_name_the_door_plays(self):
        code, seen = self.logon("Victim Person", ["4321"])
        self.assertEqual(code, 0, seen)
        self.assertIn("Your PIN is set", seen)
        # The door joins the last name's words: this is the same player.
        code, seen = self.logon("VICTIM PER SON", ["1111"])
        self.assertEqual(code, 3, seen)
        self.assertNotIn("Choose a PIN", seen)
        self.assertIn("Wrong PIN.", seen)
        code, seen = self.logon("victim  per son", ["4321"])
        self.assertEqual(code, 0, seen)

    def test_wrong_pins_wait_a_delay_that_doubles(self):
        self.assertEqual(self.logon("Owner Name", ["2468"])[0], 0)
        code, seen = self.logon("Owner Name", ["1", "2", "3", "4"])
        self.assertEqual(seen.count("Wrong PIN."), 3, seen)
        self.assertIn("try again in 1 minute", seen)
        # (clock offset in seconds, PIN, what the logon says, exit code)
        # The clock moves on by offsets of whole delays and half ones: a try
        # lands well inside a delay or well after it, whatever the machine's pace.
        steps = [(30, "2468", "try again in 1 minute", 3),    # within the delay: not even checked
                 (61, "1357", "try again in 2 minutes", 3),   # checked, wrong: the delay doubles
                 (121, "2468", "try again in", 3),
                 (242, "2468", None, 0),                      # the owner, after the delay
                 (242, "1357", "Wrong PIN.", 3)]              # and the count starts again
        for offset, pin, said, exit_code in steps:
            with self.subTest(offset=offset, pin=pin):
                code, seen = self.logon("Owner Name", [pin], offset=offset)
                self.assertEqual(code, exit_code, seen)
                if said:
                    self.assertIn(said, seen)
                if pin == "2468" and said:
                    self.assertNotIn("Wrong PIN.", seen)
                if offset == 242 and pin == "1357":
                    self.assertNotIn("try again", seen)

    def test_many_connections_guessing_get_no_more_tries_than_the_rule(self):
        self.assertEqual(self.logon("Owner Name", ["97531"])[0], 0)
        checked, refused, stop = [], [], time.monotonic() + 8

        def guess(k):
            while time.monotonic() < stop:
                _, seen = self.logon("OWNER NAME", ["%04d" % (k * 100 + n) for n in range(3)])
                checked.append(seen.count("Wrong PIN."))
                refused.append(seen.count("try again in"))
        threads = [threading.Thread(target=guess, args=(k,)) for k in range(16)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertLessEqual(sum(checked), 3, (checked, refused))
        self.assertGreater(sum(checked), 0, (checked, refused))
        self.assertGreater(sum(refused), 16)
        code, seen = self.logon("Owner Name", ["97531"], offset=61)
        self.assertEqual(code, 0, seen)


if __name__ == "__main__":
    unittest.main(verbosity=2)
