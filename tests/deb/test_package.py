#!/usr/bin/python3
"""The Debian package as a sysop meets it: `make deb` in a fresh clone of this
tree's last commit, the package unpacked into a throw-away root, its programs
run from there: the version, trivia-check on a door directory copied from the
installed template, and one whole visit over TCP through the installed
standalone mode (trivia-socat, trivia-standalone, trivia-logon, trivia). The
maintainer scripts run against logging stand-ins for every command they call,
so nothing on this machine changes. Removing the package is removing the root.

Run by `make test-deb` (not part of `make test`: it builds the package)."""
import glob
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import doorlib  # noqa: E402
from doorlib import Caller, Visit  # noqa: E402

SOURCE = subprocess.run(["git", "-C", HERE, "rev-parse", "--show-toplevel"],
                        capture_output=True, text=True, check=True).stdout.strip()
ARCH = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                      check=True).stdout.strip()
PACKAGE_TOOLS = {"trivia-standalone", "trivia-socat"}  # shell scripts from dist/


def run(command, **kw):
    return subprocess.run(command, capture_output=True, text=True, **kw)


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="trivia-deb-")
        clone = os.path.join(cls.work, "clone")
        subprocess.run(["git", "clone", "--quiet", SOURCE, clone], check=True)
        built = run(["make", "-C", clone, "deb"])
        if built.returncode != 0:
            raise AssertionError("make deb failed:\n" + built.stdout + built.stderr)
        cls.lintian = built.stdout + built.stderr
        debs = glob.glob(os.path.join(clone, "trivia-zanfest_*_%s.deb" % ARCH))
        assert len(debs) == 1, debs
        cls.deb = debs[0]
        cls.root = os.path.join(cls.work, "root")
        subprocess.run(["dpkg-deb", "-x", cls.deb, cls.root], check=True)
        cls.control = os.path.join(cls.work, "control")
        subprocess.run(["dpkg-deb", "-e", cls.deb, cls.control], check=True)
        cls.tools = sorted("trivia-" + os.path.basename(p)[:-4]
                           for p in glob.glob(os.path.join(clone, "tools", "*.cpp")))
        cls.units = sorted(os.path.basename(p) for p in glob.glob(os.path.join(clone, "dist", "*"))
                           if re.search(r"\.(socket|service|timer)$", p))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def field(self, name):
        return run(["dpkg-deb", "-f", self.deb, name], check=True).stdout.strip()

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def test_layout_and_metadata(self):
        """Every program and its compressed page, every unit, the template with
        its question files and their sources, the README and the licence; the
        libraries the binaries use as runtime dependencies; the version the
        programs print is the package's."""
        programs = ["trivia"] + self.tools + sorted(PACKAGE_TOOLS)
        for program in programs:
            self.assertTrue(os.access(self.path("usr", "bin", program), os.X_OK), program)
            page = self.path("usr", "share", "man", "man1", program + ".1.gz")
            self.assertTrue(os.path.isfile(page), program)
        self.assertEqual(sorted(os.listdir(self.path("lib", "systemd", "system"))), self.units)
        for unit in self.units:
            with open(self.path("lib", "systemd", "system", unit)) as f:
                text = f.read()
            self.assertNotIn("@", text.replace("@.service", ""), unit)  # every @name@ filled in
        with open(self.path("lib", "systemd", "system", "trivia-door@.service")) as f:
            self.assertIn("ExecStart=/usr/bin/trivia-standalone", f.read())
        share = self.path("usr", "share", "trivia-zanfest")
        door = set(os.listdir(os.path.join(share, "door")))
        self.assertLessEqual({"triv.ctl", "trivia.cfg", "QUOLLEX.HLP", "SCINAT.DAT"}, door)
        self.assertEqual({n[:-4].upper() for n in os.listdir(os.path.join(share, "questions"))},
                         {n[:-4] for n in door if n.endswith(".DAT")})
        doc = self.path("usr", "share", "doc", "trivia-zanfest")
        self.assertTrue(os.path.isfile(os.path.join(doc, "README.md.gz")))
        with open(os.path.join(doc, "copyright")) as f:
            copyright_text = f.read()
        self.assertIn("The Trivia Zanfest developers", copyright_text)
        self.assertIn("MIT", copyright_text)
        self.assertIn("Permission is hereby granted", copyright_text)
        depends = self.field("Depends")
        self.assertRegex(depends, r"\blibsodium\d+\b")
        self.assertNotIn("-dev", depends)
        self.assertEqual(self.field("Architecture"), ARCH)
        version = run([self.path("usr", "bin", "trivia"), "--version"])
        self.assertEqual(version.returncode, 0, version.stderr)
        self.assertEqual(version.stdout.split(), ["trivia", self.field("Version")])
        self.assertNotRegex(self.lintian, r"(?m)^E: ")

    def test_maintainer_scripts_make_the_user_and_open_nothing(self):
        """Install, remove and purge with every command the scripts call logged
        by a stand-in: the system user is made once, no unit is enabled or
        started, and no other command runs (nothing is deleted)."""
        stubs = os.path.join(self.work, "stubs")
        os.makedirs(stubs, exist_ok=True)
        log = os.path.join(self.work, "calls.log")
        # getent finds no user and no group; was-enabled and debian-installed say no.
        for command in ("adduser", "getent", "deb-systemd-helper", "deb-systemd-invoke",
                        "systemctl", "dpkg-maintscript-helper"):
            with open(os.path.join(stubs, command), "w") as f:
                f.write('#!/bin/sh\necho "%s $*" >> "%s"\ncase "%s $1" in\n'
                        '  "getent "*|*" was-enabled"|*" debian-installed") exit 2 ;;\nesac\n'
                        % (command, log, command))
            os.chmod(os.path.join(stubs, command), 0o755)
        # Only the stand-ins are on PATH: a script calling anything else fails here.
        env = {"PATH": stubs, "DPKG_ROOT": ""}
        for script, args in (("preinst", ["install"]), ("postinst", ["configure", ""]),
                             ("prerm", ["remove"]), ("postrm", ["remove"]),
                             ("postrm", ["purge"])):
            path = os.path.join(self.control, script)
            if os.path.exists(path):
                done = run(["/bin/sh", "-e", path] + args, env=env)
                self.assertEqual(done.returncode, 0, script + done.stdout + done.stderr)
        with open(log) as f:
            calls = f.read().splitlines()
        adduser = [c for c in calls if c.startswith("adduser ")]
        self.assertEqual(len(adduser), 1, calls)
        self.assertIn("--system", adduser[0].split())
        self.assertEqual(adduser[0].split()[-1], "trivia")
        for call in calls:
            self.assertNotRegex(call, r"^(deb-systemd-helper|systemctl)( --\S+)* enable\b", call)
        # Starting goes through deb-systemd-invoke, which starts only an enabled unit.
        for call in calls:
            if call.startswith("systemctl "):
                self.assertNotRegex(call, r"\b(start|restart)\b", call)

    def test_sysop_first_commands(self):
        """A door directory copied from the installed template checks clean,
        and a caller plays a whole visit through the installed standalone
        mode listening on a TCP port."""
        door = tempfile.mkdtemp(prefix="board-", dir=self.work)
        shutil.copytree(self.path("usr", "share", "trivia-zanfest", "door"), door,
                        dirs_exist_ok=True)
        checked = run([self.path("usr", "bin", "trivia-check"), door])
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)

        run_dir = os.path.join(self.work, "run")
        for _ in range(10):
            port = doorlib.free_port()
            env = dict(os.environ, TRIVIA_DOOR_DIR=door, TRIVIA_RUN_DIR=run_dir)
            for name in ("TRIVIA_PROGRAM", "TRIVIA_LOGON", "DOOR_CONSOLE", "DOOR_COM1"):
                env.pop(name, None)
            listener = subprocess.Popen([self.path("usr", "bin", "trivia-socat"), str(port),
                                         "127.0.0.1"], env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            try:
                caller = Caller.connect(port, alive=lambda: listener.poll() is None)
                break
            except doorlib.LineClosed:
                listener.stderr.close()
                continue  # the port was taken meanwhile
        else:
            raise AssertionError("trivia-socat found no free port in 10 tries")
        try:
            caller.expect("Your first and last name: ")
            caller.send("Ida Packaged\r\n")
            for prompt in ("Choose a PIN", "Type the PIN again: "):
                caller.expect(prompt)
                caller.send("2468\r\n")
            visit = Visit(caller, [("play", "A", 0), ("play", "B", 1), ("rankings",), ("quit",)],
                          doorlib.known_answers(), questions=10, board="Your Board Name")
            visit.run()
            self.assertTrue(visit.finished)
            caller.hang_up()
        finally:
            listener.terminate()
            listener.wait(30)
            listener.stderr.close()
        self.assertEqual(doorlib.roster_scores(door).get("IDA PACKAGED"), visit.confirmed)


if __name__ == "__main__":
    unittest.main(verbosity=2)
