#!/usr/bin/python3
"""`cmake --install` into a fresh prefix: the door, its tools and the standalone
wrapper in bin, a door directory to configure in share/trivia-zanfest/door (commented
templates of triv.ctl and trivia.cfg, not the demo's board; the help file the
door shows and the question files, without the lock files the question tool
leaves in the build's demo) with the question sources beside it, the systemd
units in lib/systemd/system and the manual pages naming that prefix; the
installed tools work on the installed files, and the installed wrapper finds
the installed door by itself."""
import glob
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import doorlib  # noqa: E402
from doorlib import BIN, SRC, ScreenCaller  # noqa: E402

DOOR_FILES = {"triv.ctl", "trivia.cfg", "QUOLLEX.HLP",
              "SCINAT.DAT", "HISTORY.DAT", "ENTERTAN.DAT", "GEOGRAPH.DAT", "BOOKLIT.DAT",
              "SPORTS.DAT", "POTLUCK.DAT"}


# The door, a trivia-NAME for every tools/NAME.cpp, the standalone mode's scripts.
PROGRAMS = ["trivia", "trivia-standalone", "trivia-socat"] + [
    "trivia-" + os.path.basename(p)[:-4] for p in glob.glob(os.path.join(SRC, "tools", "*.cpp"))]
UNITS = {os.path.basename(p) for p in glob.glob(os.path.join(SRC, "dist", "*"))
         if re.search(r"\.(socket|service|timer)$", p)}
DATA = ("share", "trivia-zanfest")
DOC = ("share", "doc", "trivia-zanfest")
UNIT_DIR = ("lib", "systemd", "system")
DEMO_NAMES = ("Bilby", "Maren", "Tollick", "demo")


class Install(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix = tempfile.mkdtemp(prefix="trivia-install-")
        # What a question tool run beside the build's question files leaves there.
        lock = os.path.join(BIN, "demo", "SCINAT.DAT.lck")
        open(lock, "a").close()
        subprocess.run(["cmake", "--install", BIN, "--prefix", cls.prefix], check=True,
                       stdout=subprocess.DEVNULL)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.prefix, ignore_errors=True)

    def test_files(self):
        bin_dir = os.path.join(self.prefix, "bin")
        for program in PROGRAMS:
            self.assertTrue(os.access(os.path.join(bin_dir, program), os.X_OK), program)
        door = os.path.join(self.prefix, *DATA, "door")
        self.assertEqual(set(os.listdir(door)), DOOR_FILES)
        sources = os.listdir(os.path.join(self.prefix, *DATA, "questions"))
        self.assertEqual({n[:-4].upper() for n in sources},
                         {n[:-4] for n in DOOR_FILES if n.endswith(".DAT")})
        self.assertEqual(set(os.listdir(os.path.join(self.prefix, *UNIT_DIR))), UNITS)
        self.assertTrue(os.path.isfile(os.path.join(self.prefix, *DOC, "LICENSE")))
        checked = subprocess.run([os.path.join(bin_dir, "trivia-questions"), "check",
                                  os.path.join(door, "SCINAT.DAT")],
                                 capture_output=True, text=True)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        self.assertIn("OK", checked.stdout)

    def read(self, *parts):
        with open(os.path.join(self.prefix, *parts), encoding="cp437") as f:
            return f.read()

    def test_door_directory_is_a_template(self):
        ctl = self.read(*DATA, "door", "triv.ctl")
        cfg = self.read(*DATA, "door", "trivia.cfg")
        for name in DEMO_NAMES:
            self.assertNotIn(name, ctl + cfg)
        # Every setting is explained by the comment lines just above it (settings
        # that follow each other share one comment).
        settings = {}
        comment, in_comment = "", False
        for line in ctl.splitlines():
            if ";" in line[:2]:
                comment = (comment if in_comment else "") + line + "\n"
                in_comment = True
            elif line.strip():
                keyword = line.split(" ")[0].upper()
                self.assertIn(keyword, comment.upper(), "%s has no comment of its own" % line)
                settings[keyword] = line.split(" ", 1)[1] if " " in line else ""
                in_comment = False
        self.assertEqual(settings["BBSTYPE"], "DOORSYS")
        self.assertEqual(settings["MAXTIME"], "999")  # the BBS's time is not cut short
        # The settings by line number; lines 2 and 10 on are notes the door does not read.
        lines = cfg.splitlines()
        self.assertEqual(lines[2:6], ["100", "25", "3", "10"])
        self.assertEqual(lines[6:8], ["RANKINGS.TXT", "RANKINGS.ANS"])
        self.assertEqual(lines[8], "NOBODY")  # nobody is let in twice a day
        self.assertTrue(lines[1].startswith(";"))
        for number in range(1, 10):
            self.assertRegex("\n".join(lines[9:]), r"(?m)^ %d  " % number)

    def test_units_and_pages_name_the_prefix(self):
        service = self.read(*UNIT_DIR, "trivia-door@.service")
        self.assertIn("ExecStart=%s/bin/trivia-standalone" % self.prefix, service)
        self.assertNotIn("/usr/local", service)
        self.assertNotIn("@prefix@", service)
        man = os.path.join(self.prefix, "share", "man", "man1")
        self.assertEqual(set(os.listdir(man)),
                         {p + ".1" for p in PROGRAMS})
        for page in sorted(os.listdir(man)):
            text = self.read("share", "man", "man1", page)
            self.assertNotIn("@prefix@", text)
            self.assertIn(".TH %s 1" % page[:-2].upper(), text)
            shown = subprocess.run(["groff", "-man", "-Tutf8", "-ww", os.path.join(man, page)],
                                   capture_output=True, text=True)
            self.assertEqual(shown.stderr, "", page)
            self.assertIn("NAME", re.sub(".\b", "", shown.stdout))
        self.assertIn("%s/share/trivia-zanfest/door" % self.prefix,
                      self.read("share", "man", "man1", "trivia.1"))
        self.assertIn("%s/lib/systemd/system/trivia-door.socket" % self.prefix,
                      self.read("share", "man", "man1", "trivia-standalone.1"))
        # The README that --help points to, with what it links to.
        doc = os.path.join(self.prefix, *DOC)
        readme = self.read(*DOC, "README.md")
        for link in re.findall(r"\]\((docs/[^)]+)\)", readme):
            self.assertTrue(os.path.exists(os.path.join(doc, link)), link)

    def test_template_plays_a_door_sys_visit(self):
        """A copy of the installed directory, as a sysop makes one, read by the
        installed door with the DOOR.SYS a BBS writes for a caller on COM1."""
        door = tempfile.mkdtemp(prefix="trivia-board-", dir=self.prefix)
        shutil.copytree(os.path.join(self.prefix, *DATA, "door"), door, dirs_exist_ok=True)
        node = os.path.join(door, "node1")
        os.mkdir(node)
        doorlib.write_text(os.path.join(node, "DOOR.SYS"),
                           "COM1:\r\n38400\r\n8\r\n1\r\n38400\r\nY\r\nY\r\nY\r\nY\r\n"
                           "Ida Template\r\nTOWN\r\n\r\n\r\n\r\n100\r\n3\r\n01/01/26\r\n"
                           "3600\r\n60\r\nGR\r\n23\r\n")
        proc, port = doorlib.start_door(
            door, 1, command=[os.path.join(self.prefix, "bin", "trivia"), "/N1", "/P" + node],
            stderr=subprocess.PIPE)
        try:
            caller = doorlib.Caller.connect(port, alive=lambda: proc.poll() is None)
            caller.expect("For Exclusive Use On : Your Board Name")
            caller.hang_up()
            self.assertEqual(doorlib.wait_exit(proc), 0)  # a lost carrier
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            errors = proc.stderr.read()
            proc.stderr.close()
        self.assertEqual(errors, b"")

    def test_installed_wrapper_runs_the_installed_door(self):
        ours, theirs = socket.socketpair()
        env = dict(os.environ, TRIVIA_RUN_DIR=os.path.join(self.prefix, "run"))
        for name in ("TRIVIA_DOOR_DIR", "TRIVIA_PROGRAM"):
            env.pop(name, None)
        proc = subprocess.Popen([os.path.join(self.prefix, "bin", "trivia-standalone")],
                                stdin=theirs, stdout=theirs, stderr=subprocess.PIPE, env=env)
        theirs.close()
        try:
            c = ScreenCaller(ours, telnet=False)
            c.wait_for("Your first and last name: ")
            c.send("Ida Installed\r\n")
            for prompt in ("Choose a PIN", "Type the PIN again: "):
                c.wait_for(prompt)
                c.send("1357\r\n")
            c.wait_for("For Exclusive Use On : Your Board Name")  # the installed trivia.cfg
        finally:
            ours.close()
            proc.wait(30)
            errors = proc.stderr.read()
            proc.stderr.close()
        # The templates read clean: no warning about a line of theirs.
        self.assertEqual(errors, b"")


class WithoutLibsodium(unittest.TestCase):
    def test_standalone_mode_is_left_out_loudly(self):
        """A machine without libsodium: the configure warns, naming the package,
        and the install holds neither the tools that need it nor the standalone
        mode (its wrapper would turn every caller away without the logon), but
        all the rest."""
        build = tempfile.mkdtemp(prefix="trivia-nosodium-")
        try:
            # Every find_* looks past the system's prefixes: libsodium is not found.
            done = subprocess.run(["cmake", "-S", SRC, "-B", build, "-G", "Ninja",
                                   "-DTRIVIA_TESTS=OFF", "-DTRIVIA_BENCH=OFF",
                                   "-DCMAKE_IGNORE_PREFIX_PATH=/usr;/usr/local;/"],
                                  capture_output=True, text=True)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertIn("CMake Warning", done.stderr)
            self.assertIn("libsodium-dev", done.stderr)
            with open(os.path.join(build, "cmake_install.cmake")) as f:
                script = f.read()
        finally:
            shutil.rmtree(build, ignore_errors=True)
        for left_out in ("trivia-logon", "trivia-league", "trivia-standalone", "trivia-socat",
                         "trivia-door"):
            self.assertNotIn(left_out, script)
        for kept in ("trivia-check", "trivia-questions", "triv.ctl", "trivia.1"):
            self.assertIn(kept, script)


class Readme(unittest.TestCase):
    def test_lists_every_package_the_makefile_installs(self):
        with open(os.path.join(SRC, "README.md"), encoding="utf-8") as f:
            readme = f.read()
        for variable in ("DEMO_PACKAGES", "PACKAGES", "DEB_PACKAGES", "DEB_TEST_PACKAGES",
                         "ARM64_PACKAGES"):
            printed = subprocess.run(["make", "-s", "-C", SRC, "--eval", "print-%: ; @echo $($*)",
                                      "print-" + variable], capture_output=True, text=True)
            self.assertEqual(printed.returncode, 0, printed.stderr)
            self.assertTrue(printed.stdout.split(), variable)
            for package in printed.stdout.split():
                self.assertIn("`%s`" % package, readme, variable)


if __name__ == "__main__":
    unittest.main(verbosity=2)
