#!/usr/bin/python3
"""What a sysop reads when a set-up goes wrong: every set-up and run-time error
of build/trivia as one line on standard error (also headless, and after the
local console's alternate screen is gone), a local logon without a keyboard
refused at once, --help and --version of the door and its tools, a rankings
path that would destroy the roster refused, and trivia-check on a good door
directory and on one with each kind of fault."""
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from doorlib import BIN, BOUND, TRIVIA, Caller, Tmux, Visit, check_roster, known_answers, \
    make_door_dir, make_roster, start_door, wait_exit, write_dorinfo, \
    write_text  # noqa: E402

CHECK = os.path.join(BIN, "trivia-check")
TOOLS = ["trivia-check", "trivia-logon", "trivia-questions", "trivia-roster", "trivia-sysop"]


def run_door(path, args=(), env=None, stdin=subprocess.DEVNULL):
    """The door headless in path with no line unless env wires one; (exit code, stderr)."""
    full_env = dict(os.environ, DOOR_CONSOLE="headless")
    for n in "1234":
        full_env.pop("DOOR_COM" + n, None)
    full_env.update(env or {})
    done = subprocess.run([TRIVIA] + list(args), cwd=path, env=full_env, stdin=stdin,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=BOUND)
    return done.returncode, done.stderr.decode("latin-1")


def write_doorsys(path, com="COM1:", name="ANNA BELL"):
    lines = [com, "38400", "8", "1", "N", "Y", "Y", "Y", name, "TOWN", "", "", "", "", "100",
             "10", "3600", "60", "GR"]
    write_text(os.path.join(path, "DOOR.SYS"), "\r\n".join(lines) + "\r\n")


def set_ctl(path, text):
    write_text(os.path.join(path, "triv.ctl"), text)


def set_cfg_lines(path, **lines):
    """Replaces lines of trivia.cfg by number: set_cfg_lines(path, l7="PLAYERS.DAT")."""
    cfg = os.path.join(path, "trivia.cfg")
    with open(cfg, newline="", encoding="cp437") as f:
        rows = f.read().split("\r\n")
    for key, value in lines.items():
        rows[int(key[1:]) - 1] = value
    write_text(cfg, "\r\n".join(rows))


class DoorDir(unittest.TestCase):
    def setUp(self):
        self.dir = make_door_dir()

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def file(self, name):
        return os.path.join(self.dir, name)


class SetupErrorsOnStandardError(DoorDir):
    def test_each_setup_error_is_one_line_naming_file_and_remedy(self):
        # (control file, command line, drop file present, exit code, the line's words)
        cases = [
            (None, [], False, 2,
             ["trivia: %s: no such file" % self.file("triv.ctl"), "control file, triv.ctl"]),
            ("BBSTYPE DOORSYS\r\n", ["/P" + self.dir + "/NODE7"], False, 0,
             ["NODE7/DOOR.SYS: no such directory",
              "BBSTYPE DOORSYS reads DOOR.SYS from the /P directory"]),
            ("BBSTYPE DOORSYS\r\n", [], False, 0,
             ["trivia: %s: no such file" % self.file("DOOR.SYS"), "current directory",
              "/P"]),
            ("BBSNAME X\r\nBBSTYPE PCB15\r\n", [], False, 0,
             ["triv.ctl line 2: BBSTYPE PCB15 is not a valid value", "DOORSYS"]),
            ("STATUS\r\n", [], False, 0, ["triv.ctl line 1: STATUS without a value", "ON or OFF"]),
            ("BBSTYPE QUICK\r\n", ["/S"], False, 0,
             ["DORINFO1.DEF: no such file", "/S reads DORINFO1.DEF"]),
        ]
        for ctl, args, _, code, words in cases:
            with self.subTest(ctl=ctl, args=args):
                if ctl is None:
                    os.remove(self.file("triv.ctl"))
                else:
                    set_ctl(self.dir, ctl)
                got, err = run_door(self.dir, args)
                self.assertEqual(got, code, err)
                lines = [l for l in err.splitlines() if l]
                self.assertEqual(len(lines), 1, err)
                for w in words:
                    self.assertIn(w, lines[0])

    def test_unknown_keywords_and_bad_numbers_are_warned_and_still_ignored(self):
        set_ctl(self.dir, "; comment\r\nSTAUS OFF\r\nMAXTIME abc\r\nSTATFORE 4\r\n"
                          "BBSTYPE DOORSYS\r\nSTATBACK\r\n")
        code, err = run_door(self.dir)
        self.assertEqual(code, 0, err)  # DOOR.SYS is missing: the door goes on as before to it
        ctl = self.file("triv.ctl")
        self.assertIn("%s line 2: unknown keyword STAUS, line ignored" % ctl, err)
        self.assertIn("%s line 3: MAXTIME ABC is not a number, 0 is used: every visit ends at once" % ctl, err)
        self.assertIn("%s line 6: STATBACK has no number, 0 is used" % ctl, err)
        self.assertNotIn("line 4", err)
        self.assertIn("DOOR.SYS: no such file", err)

    def test_local_logon_without_keyboard_is_refused_at_once(self):
        write_doorsys(self.dir, com="COM0:")
        cases = [
            ("BBSTYPE LOCAL\r\n", [], {}),
            ("BBSTYPE SYSOP\r\n", [], {}),
            ("BBSTYPE DOORSYS\r\n", ["/L"], {}),
            ("BBSTYPE DOORSYS\r\n", [], {}),  # DOOR.SYS on COM0: a local caller
            # The caller's line on standard input and output: no local console at all.
            ("BBSTYPE LOCAL\r\n", [], {"DOOR_COM1": "stdio", "DOOR_CONSOLE": ""}),
        ]
        for ctl, args, env in cases:
            with self.subTest(ctl=ctl, args=args, env=env):
                set_ctl(self.dir, ctl)
                full_env = dict(env)
                if full_env.get("DOOR_CONSOLE") == "":
                    full_env.pop("DOOR_CONSOLE")
                    r, w = os.pipe()  # a line that stays open: only the refusal ends the door
                    try:
                        env_run = dict(os.environ, **full_env)
                        env_run.pop("DOOR_CONSOLE", None)
                        done = subprocess.run([TRIVIA] + args, cwd=self.dir, env=env_run, stdin=r,
                                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                              timeout=BOUND)
                        code, err = done.returncode, done.stderr.decode()
                    finally:
                        os.close(r)
                        os.close(w)
                else:
                    code, err = run_door(self.dir, args, full_env)
                self.assertEqual(code, 1, err)
                self.assertIn("no local keyboard", err)

    def test_impossible_wiring_is_refused(self):
        for value, words in [("tcp-listen:127.0.0.1:99999", "port 99999 is out of range"),
                             ("tcp:127.0.0.1:0", "port 0 is out of range"),
                             ("fd:notanumber", "descriptor must be a number"),
                             ("serial9", "unknown line")]:
            with self.subTest(value=value):
                code, err = run_door(self.dir, env={"DOOR_COM1": value})
                self.assertEqual(code, 2, err)
                self.assertEqual(err, "trivia: DOOR_COM1=%s: %s" % (value, err.split(": ", 2)[2]))
                self.assertIn(words, err)

    def test_unwired_com_port_is_named(self):
        set_ctl(self.dir, "BBSTYPE DOORSYS\r\n")
        write_doorsys(self.dir, com="COM2:")
        code, err = run_door(self.dir)
        self.assertIn("trivia: COM2 is not wired: set DOOR_COM2", err)
        self.assertNotIn("INTERNAL", err)  # no FOSSIL advice: the missing setting is the cause
        self.assertEqual(code, 0, err)

    def test_messages_name_the_file_the_cause_and_the_fix(self):
        door32 = "2\r\n77\r\n38400\r\nTest BBS\r\n1\r\nANNA BELL\r\nab\r\n100\r\n30\r\n1\r\n1\r\n"
        # (control file, drop files, command line, environment, exit code, words, words it must not say)
        cases = [
            ("BBSTYPE DOORSYS\r\n", {"DOOR.SYS": "COM0:"}, [], {"DOOR_COM1": "stdio"}, 1,
             ["{d}/DOOR.SYS names a local caller", "must write the caller's port (COM1)"],
             ["use the BBS's drop file", "BBSTYPE DOORSYS and the like"]),
            ("BBSTYPE DOOR32\r\n", {"DOOR32.SYS": door32}, [], {}, 0,
             ["{d}/DOOR32.SYS line 2: comm handle 77 is not open", "socket left open"], []),
            ("BBSTYPE DOORSYS\r\n", {"DOOR32.SYS": door32}, [], {}, 0,
             ["{d}/DOOR.SYS: no such file", "DOOR32.SYS is there: /D (or BBSTYPE DOOR32) reads it"], []),
            ("BBSTYPE QUICK\r\n", {}, ["/N2", "/PC:\\BBS\\NODE2"], {"DOOR_DRIVE_C": ""}, 0,
             ["DORINFO2.DEF: no such", "drive C:, which DOOR_DRIVE_C does not map",
              "set DOOR_DRIVE_C to the host directory that stands for C:\\"], []),
        ]
        for ctl, drops, args, env, code, words, unwanted in cases:
            with self.subTest(drops=sorted(drops), args=args):
                self.tearDown()
                self.setUp()
                d = self.dir
                set_ctl(d, ctl)
                for name, text in drops.items():
                    if name == "DOOR.SYS":
                        write_doorsys(d, com=text)
                    else:
                        write_text(self.file(name), text)
                if "DOOR_COM1" in env:
                    r, w = os.pipe()  # a stdio line that stays open
                    try:
                        got, err = run_door(d, args, env, stdin=r)
                    finally:
                        os.close(r)
                        os.close(w)
                else:
                    got, err = run_door(d, args, env)
                self.assertEqual(got, code, err)
                for word in words:
                    self.assertIn(word.replace("{d}", d), err)
                for word in unwanted:
                    self.assertNotIn(word, err)

    def test_an_unwritable_door_directory_names_owner_mode_and_fix(self):
        set_ctl(self.dir, "BBSTYPE QUICK\r\n")
        write_dorinfo(self.dir, 1, "ANNA", "BELL")
        os.chmod(self.dir, 0o555)
        for name in os.listdir(self.dir):
            os.chmod(self.file(name), 0o644)
        become = None
        if os.geteuid() == 0:  # root writes anywhere: the door runs as nobody
            os.chmod(self.dir, 0o755)
            become = lambda: (os.setgid(65534), os.setuid(65534))  # noqa: E731
        proc, port = start_door(self.dir, 1, stderr=subprocess.PIPE, preexec_fn=become)
        caller = None
        try:
            caller = Caller.connect(port, alive=lambda: proc.poll() is None)
            caller.expect("<Hit Any Key>")
            caller.send(" ")  # the roster is made next, in the directory
            wait_exit(proc)
            err = proc.stderr.read().decode()
        finally:
            if caller:
                caller.hang_up()
            if proc.poll() is None:
                proc.kill()
            proc.wait()
            proc.stderr.close()
            os.chmod(self.dir, 0o755)
        self.assertIn("access denied", err)
        self.assertIn("%s is owned by " % self.dir, err)
        self.assertRegex(err, r"mode 0[57]55, and the door runs as \S+: make it writable by \S+ "
                              r"\(as root: chown -R \S+ %s\)" % self.dir)

    def test_runtime_errors_name_operation_and_file(self):
        os.remove(self.file("trivia.cfg"))
        set_ctl(self.dir, "BBSTYPE DOORSYS\r\n")
        write_doorsys(self.dir)
        r, w = os.pipe()
        try:
            code, err = run_door(self.dir, env={"DOOR_COM1": "stdio"}, stdin=r)
        finally:
            os.close(r)
            os.close(w)
        self.assertEqual(code, 2, err)
        self.assertIn("trivia: Runtime error 2: open for reading %s (DOS name trivia.cfg): "
                      "no such file" % self.file("trivia.cfg"), err)

    def test_missing_category_file_names_it(self):
        os.remove(self.file("HISTORY.DAT"))
        write_dorinfo(self.dir, 1, "ANNA", "BELL")
        proc, port = start_door(self.dir, 1, stderr=subprocess.PIPE)
        caller = None
        try:
            caller = Caller.connect(port, alive=lambda: proc.poll() is None)
            caller.expect("<Hit Any Key>")
            caller.send(" ")
            caller.expect("Command :")
            caller.send("B")
            self.assertEqual(wait_exit(proc), 2)
            err = proc.stderr.read().decode()
        finally:
            if proc.poll() is None:
                proc.kill()
            proc.wait()
            proc.stderr.close()
            if caller:
                caller.hang_up()
        self.assertIn("Runtime error 2: open for reading %s (DOS name HISTORY.DAT): no such file"
                      % self.file("HISTORY.DAT"), err)


class WiringErrorOnATerminal(DoorDir):
    def test_wiring_error_is_readable_after_the_alternate_screen(self):
        if not shutil.which("tmux"):
            self.skipTest("tmux is not installed")
        t = Tmux().run("DOOR_COM1=tcp-listen:127.0.0.1:99999 %s; echo EXIT=$?; sleep 60" % TRIVIA,
                       cwd=self.dir, env={"DOOR_CONSOLE": "terminal"})
        try:
            screen = t.wait_for("EXIT=")
            self.assertIn("EXIT=2", screen)
            self.assertIn("trivia: DOOR_COM1=tcp-listen:127.0.0.1:99999: port 99999 is out of range",
                          screen)
        finally:
            t.close()


class HelpAndVersion(unittest.TestCase):
    def test_every_program_answers_help_and_version_and_refuses_a_wrong_line(self):
        for name in ["trivia"] + TOOLS:
            program = os.path.join(BIN, name)
            with self.subTest(program=name):
                done = subprocess.run([program, "--help"], capture_output=True, text=True,
                                      timeout=BOUND, stdin=subprocess.DEVNULL)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertIn("usage: " + name, done.stdout)
                self.assertIn("README", done.stdout)
                self.assertIn("man " + name + "\n", done.stdout)
                wide = [l for l in done.stdout.splitlines() if len(l) > 79]
                self.assertEqual(wide, [], "lines wider than 79 columns")
                self.assertEqual(done.stderr, "")
                done = subprocess.run([program, "--version"], capture_output=True, text=True,
                                      timeout=BOUND, stdin=subprocess.DEVNULL)
                self.assertEqual((done.returncode, done.stdout), (0, name + " 1.0\n"))
                done = subprocess.run([program, "--frobnicate"], capture_output=True, text=True,
                                      timeout=BOUND, stdin=subprocess.DEVNULL)
                self.assertEqual(done.returncode, 2)
                self.assertIn("usage: " + name, done.stderr)
                self.assertEqual(done.stdout, "")

    def test_help_request_without_a_local_keyboard_ends_at_once(self):
        d = make_door_dir()
        try:
            for ask in ("?", "/?"):
                with self.subTest(ask):
                    code, err = run_door(d, [ask])
                    self.assertEqual(code, 0, err)
                    self.assertIn("no local keyboard", err)
                    for key in ("UP-ARR time limit + 2", "ALT-C Forced Chat", "ALT-I System Info"):
                        self.assertIn(key, err)
        finally:
            shutil.rmtree(d, ignore_errors=True)

    def test_door_help_lists_switches_and_settings(self):
        out = subprocess.run([TRIVIA, "--help"], capture_output=True, text=True).stdout
        for word in ["/L", "/M", "/S", "/D", "/N", "/P", "DOOR_COM1", "DOOR_CONSOLE",
                     "DOOR_FOSSIL", "DOOR_DRIVE_C", "triv.ctl", "trivia.cfg"]:
            self.assertIn(word, out)


class RankingsNeverDestroyData(DoorDir):
    def test_roster_and_question_file_survive_as_rankings_paths(self):
        make_roster(self.dir, [("CARL DOW", 900, 101), ("ANNA BELL", 100, 101)])
        roster_before = read_bytes(self.file("players.dat"))
        sports_before = read_bytes(self.file("SPORTS.DAT"))
        # Another case and the question file through a symbolic link.
        os.symlink("SPORTS.DAT", self.file("scores.lnk"))
        set_cfg_lines(self.dir, l7="PLAYERS.DAT", l8="SCORES.LNK")
        write_dorinfo(self.dir, 1, "ANNA", "BELL")
        proc, port = start_door(self.dir, 1, stderr=subprocess.PIPE)
        caller = None
        try:
            caller = Caller.connect(port, alive=lambda: proc.poll() is None)
            Visit(caller, [("play", "A", 0), ("rankings",), ("quit",)], known_answers(),
                  start_score=100).run()
            self.assertEqual(wait_exit(proc), 0)
            err = proc.stderr.read().decode()
        finally:
            if proc.poll() is None:
                proc.kill()
            proc.wait()
            proc.stderr.close()
            if caller:
                caller.hang_up()
        players = check_roster(self.file("players.dat"))
        self.assertEqual(players["CARL DOW"][0], 900)
        self.assertEqual(players["ANNA BELL"][0], 200)
        self.assertNotEqual(roster_before, read_bytes(self.file("players.dat")))
        self.assertEqual(sports_before, read_bytes(self.file("SPORTS.DAT")))
        self.assertIn("trivia.cfg line 7: the rankings file PLAYERS.DAT (%s) is the player roster"
                      % self.file("players.dat"), err)
        self.assertIn("trivia.cfg line 8: the rankings file SCORES.LNK", err)
        self.assertIn("the question file SPORTS.DAT", err)


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def write_bytes(path, data):
    with open(path, "wb") as f:
        f.write(data)


def question_file(path, header, questions):
    def field(text):
        data = text.encode("cp437")
        return bytes([len(data)]) + data + bytes(255 - len(data))
    with open(path, "wb") as f:
        f.write(field(header) + field(""))
        for q, a in questions:
            f.write(field(q) + field(a))


class DoorDirectoryChecker(DoorDir):
    def check(self):
        done = subprocess.run([CHECK, self.dir], capture_output=True, text=True, timeout=BOUND)
        return done.returncode, done.stdout

    def test_good_directory_is_clean(self):
        code, out = self.check()
        self.assertEqual((code, out), (0, "%s/trivia.cfg: KEL VORST is exempt from the once-a-day rule, "
                                          "the built-in name (the file has no line 9; NOBODY on line 9 "
                                          "exempts nobody)\n%s: a visit can run clean\n" % (self.dir, self.dir)))

    def test_the_exempt_player_and_its_line(self):
        cases = [
            ("; a note\r\n", "KEL VORST is exempt from the once-a-day rule, the built-in name "
                               "(line 9 is a comment"),
            ("\x1a", "KEL VORST is exempt from the once-a-day rule, the built-in name "
                     "(line 9 is past the end-of-file mark ^Z"),
            ("\r\nnotes\r\n", "nobody is exempt from the once-a-day rule (line 9 is blank)"),
            ("NOBODY\r\n", "nobody is exempt from the once-a-day rule (line 9 says NOBODY)"),
            ("Sys Op\r\n", '"SYS OP" is exempt from the once-a-day rule (line 9)'),
        ]
        cfg = self.file("trivia.cfg")
        with open(cfg, "rb") as f:
            eight = f.read()
        for line9, said in cases:
            with self.subTest(line9=line9):
                with open(cfg, "wb") as f:
                    f.write(eight + line9.encode("cp437"))
                code, out = self.check()
                self.assertEqual(code, 0, out)
                self.assertIn("%s:9: %s" % (cfg, said), out)

    def test_each_fault_is_listed_with_file_and_line(self):
        f = self.file
        wide = "W" * 80

        def remove(name):
            return lambda: os.remove(f(name))

        # (what breaks the directory, the line trivia-check must print)
        faults = [
            (remove("GEOGRAPH.DAT"), "{d}/GEOGRAPH.DAT" + ": no such file"),
            (lambda: open(f("SPORTS.DAT"), "wb").close(), "{d}/SPORTS.DAT" + ": no questions"),
            (lambda: question_file(f("POTLUCK.DAT"), "9", [("Q?", "A")]),
             "{d}/POTLUCK.DAT" + ': header "9" is not a question number from 1 to 1'),
            (lambda: question_file(f("BOOKLIT.DAT"), "1", [("Fine?", "YES"), (wide, "NO")]),
             "{d}/BOOKLIT.DAT" + ":2: question 2: 80 characters, wider than the 79 of one 80-column screen line"),
            (lambda: question_file(f("BOOKLIT.DAT"), "1", [("Either?", "A;B")]),
             "{d}/BOOKLIT.DAT" + ":1: question 1: answer with a character a guess cannot hold (character 2"),
            (lambda: question_file(f("BOOKLIT.DAT"), "1", [("Case?", "Yes")]),
             "{d}/BOOKLIT.DAT" + ":1: question 1: answer with small letters"),
            (lambda: os.mkdir(f("players.dat")), "{d}/players.dat" + ": unreadable"),
            (lambda: write_bytes(f("players.dat"), bytes(262 + 5)),
             "{d}/players.dat" + ": 5 bytes of a torn record"),
            (lambda: set_cfg_lines(self.dir, l7="NOWHERE/RANK.TXT"),
             "{d}/NOWHERE/RANK.TXT" + ": rankings file NOWHERE/RANK.TXT (trivia.cfg line 7) "
             "cannot be written: no such directory"),
            (lambda: set_cfg_lines(self.dir, l8="players.DAT"),
             "{d}/trivia.cfg" + ":8: the rankings file players.DAT is the player roster"),
            (lambda: set_cfg_lines(self.dir, l8="RANKINGS.TXT"),
             "{d}/trivia.cfg" + ":8: the rankings file RANKINGS.TXT is the other rankings file"),
            (lambda: set_cfg_lines(self.dir, l7="triv.ctl"),
             "{d}/trivia.cfg" + ":7: the rankings file triv.ctl is the control file"),
            (lambda: set_cfg_lines(self.dir, l5="three"),
             "{d}/trivia.cfg" + ':5: "three" is not a number'),
            (lambda: set_ctl(self.dir, "BBSTYPE QUICK\r\nSTAUS OFF\r\n"),
             "{d}/triv.ctl" + ":2: unknown keyword STAUS, line ignored"),
            (lambda: set_ctl(self.dir, "BBSTYPE FIDO\r\n"),
             "{d}/triv.ctl" + ":1: BBSTYPE FIDO is not a valid value"),
            (lambda: set_ctl(self.dir, "BBSTYPE QUICK\r\nMAXTIME 0\r\n"),
             "{d}/triv.ctl" + ": MAXTIME is 0: every visit ends at once"),
            (lambda: set_ctl(self.dir, "BBSTYPE QUICK\r\nMAXTIME 3O\r\n"),
             "{d}/triv.ctl" + ":2: MAXTIME 3O is not a number, 0 is used: every visit ends at once"),
            (lambda: set_ctl(self.dir, "BBSTYPE QUICK\r\nSTATFORE 22\r\n"),
             "{d}/triv.ctl" + ": STATFORE 22 is not a colour (0-15)"),
            (remove("QUOLLEX.HLP"), "{d}/QUOLLEX.HLP" + ": missing"),
            (remove("trivia.cfg"), "{d}/trivia.cfg" + ": no such file"),
        ]
        for breaks, line in faults:
            with self.subTest(line=line):
                self.tearDown()
                self.setUp()
                line = line.replace("{d}", self.dir)
                breaks()
                code, out = self.check()
                self.assertEqual(code, 1, out)
                self.assertTrue(any(l.startswith(line) for l in out.splitlines()),
                                "%r not in:\n%s" % (line, out))
                self.assertTrue(out.endswith(" problem\n") or out.endswith(" problems\n"), out)

    def test_wrong_command_line(self):
        self.assertEqual(subprocess.run([CHECK], capture_output=True).returncode, 2)
        missing = os.path.join(self.dir, "none")
        done = subprocess.run([CHECK, missing], capture_output=True, text=True)
        self.assertEqual(done.returncode, 2)
        self.assertIn(missing, done.stderr)


if __name__ == "__main__":
    unittest.main()
