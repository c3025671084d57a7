#!/usr/bin/python3
"""The Debian package as a sysop meets it: `make deb` in a fresh clone of this
tree's last commit, then

- the package unpacked with dpkg-deb -x: its files, its control fields, its
  maintainer scripts run against logging stand-ins for every command they call;
- the package installed with dpkg into a throw-away Debian root (debootstrap's
  minimal system, in a temporary folder): the system user it makes, no unit
  enabled, the README's first commands (a door directory from the template,
  trivia-check, one whole visit over TCP through the installed standalone
  mode), then remove and purge, which leave the door directory and its roster.

Run by `make test-deb` (not part of `make test`: it builds the package and
fetches the minimal system's packages)."""
import glob
import os
import re
import shutil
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


WORK = None
DEB = None
LINTIAN = ""
CLONE = None


def setUpModule():
    global WORK, DEB, LINTIAN, CLONE
    WORK = tempfile.mkdtemp(prefix="trivia-deb-")
    CLONE = os.path.join(WORK, "clone")
    subprocess.run(["git", "clone", "--quiet", SOURCE, CLONE], check=True)
    built = run(["make", "-C", CLONE, "deb"])
    if built.returncode != 0:
        raise AssertionError("make deb failed:\n" + built.stdout + built.stderr)
    LINTIAN = built.stdout + built.stderr
    debs = glob.glob(os.path.join(CLONE, "trivia-zanfest_*_%s.deb" % ARCH))
    assert len(debs) == 1, debs
    DEB = debs[0]


def tearDownModule():
    shutil.rmtree(WORK, ignore_errors=True)


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def play_visit(port, alive, name):
    """A caller on the standalone mode's TCP port: a name, a new PIN, then a
    whole visit (two categories, the rankings, quit). Returns the visit."""
    caller = Caller.connect(port, alive=alive)
    try:
        caller.expect("Your first and last name: ")
        caller.send(name + "\r\n")
        for prompt in ("Choose a PIN", "Type the PIN again: "):
            caller.expect(prompt)
            caller.send("2468\r\n")
        visit = Visit(caller, [("play", "A", 0), ("play", "B", 1), ("rankings",), ("quit",)],
                      doorlib.known_answers(), questions=10, board="Your Board Name")
        visit.run()
    finally:
        caller.hang_up()
    return visit


def start_listener(command_for_port):
    """command_for_port(port) started on a free port; (process, port) once it
    takes connections, another port when the one chosen was taken meanwhile."""
    for _ in range(10):
        port = doorlib.free_port()
        listener = subprocess.Popen(command_for_port(port), stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            doorlib.wait_until("the listener on port %d" % port, lambda: listener.poll() is not None
                               or doorlib._listens(listener.pid, port))
        except AssertionError:
            listener.kill()
            raise
        if listener.poll() is None:
            return listener, port
    raise AssertionError("no free port in 10 tries")


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="unpacked-", dir=WORK)
        cls.deb, cls.lintian = DEB, LINTIAN
        cls.root = os.path.join(cls.work, "root")
        subprocess.run(["dpkg-deb", "-x", cls.deb, cls.root], check=True)
        cls.control = os.path.join(cls.work, "control")
        subprocess.run(["dpkg-deb", "-e", cls.deb, cls.control], check=True)
        cls.tools = sorted("trivia-" + os.path.basename(p)[:-4]
                           for p in glob.glob(os.path.join(CLONE, "tools", "*.cpp")))
        cls.units = sorted(os.path.basename(p) for p in glob.glob(os.path.join(CLONE, "dist", "*"))
                           if re.search(r"\.(socket|service|timer)$", p))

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


class Installed(unittest.TestCase):
    """dpkg -i into a minimal Debian system of its own (chroot), as on a board."""

    @classmethod
    def setUpClass(cls):
        cls.root = os.path.join(WORK, "system")
        codename = run(["sh", "-c", ". /etc/os-release && echo $VERSION_CODENAME"]).stdout.strip()
        made = run(["debootstrap", "--variant=minbase", "--include=libsodium23,socat",
                    codename, cls.root])
        if made.returncode != 0:
            raise AssertionError("debootstrap failed:\n" + made.stdout[-3000:] + made.stderr)
        shutil.copy(DEB, os.path.join(cls.root, "tmp", "trivia-zanfest.deb"))

    def chroot(self, *command, user=None, check=True):
        done = run(["chroot"] + (["--userspec=%s:%s" % (user, user)] if user else [])
                   + [self.root, "/usr/bin/env", "-i", "PATH=/usr/sbin:/usr/bin:/sbin:/bin"]
                   + list(command))
        if check:
            self.assertEqual(done.returncode, 0,
                             " ".join(command) + "\n" + done.stdout + done.stderr)
        return done

    def in_root(self, path):
        return os.path.join(self.root, path.lstrip("/"))

    def test_install_first_commands_remove_purge(self):
        self.chroot("dpkg", "-i", "/tmp/trivia-zanfest.deb")
        # The standalone mode's system user, with no login shell.
        user = self.chroot("getent", "passwd", "trivia").stdout.strip().split(":")
        self.assertLess(int(user[2]), 1000)
        self.assertEqual(user[5], "/var/lib/trivia-door")
        self.assertIn("nologin", user[6])
        # Nothing enabled: no unit of the package is linked from /etc.
        for where, _, files in os.walk(self.in_root("/etc/systemd")):
            for name in files:
                self.assertNotIn("trivia", name, where)
        self.assertFalse(os.path.exists(self.in_root("/var/lib/trivia-door")))

        # The README's first commands: the service's door directory from the
        # template, a board's copy for its BBS, both checked.
        self.chroot("install", "-d", "-o", "trivia", "-g", "trivia", "-m", "750",
                    "/var/lib/trivia-door")
        self.chroot("cp", "-r", "/usr/share/trivia-zanfest/door/.", "/var/lib/trivia-door/",
                    user="trivia")
        self.chroot("mkdir", "-p", "/srv/trivia")
        self.chroot("cp", "-r", "/usr/share/trivia-zanfest/door/.", "/srv/trivia/")
        for door in ("/var/lib/trivia-door", "/srv/trivia"):
            self.chroot("trivia-check", door)
        version = self.chroot("trivia", "--version").stdout.split()
        self.assertEqual(version[0], "trivia")

        # One whole visit over TCP: the installed trivia-socat, as the service's
        # user, runs trivia-standalone, trivia-logon and trivia for the caller.
        def command(port):
            return ["chroot", "--userspec=trivia:trivia", self.root, "/usr/bin/env", "-i",
                    "PATH=/usr/bin:/bin", "TRIVIA_DOOR_DIR=/var/lib/trivia-door",
                    "TRIVIA_RUN_DIR=/tmp/trivia-door", "trivia-socat", str(port), "127.0.0.1"]
        listener, port = start_listener(command)
        try:
            visit = play_visit(port, lambda: listener.poll() is None, "Ida Installed")
        finally:
            listener.terminate()
            listener.wait(30)
        self.assertTrue(visit.finished)
        roster = self.in_root("/var/lib/trivia-door")
        self.assertEqual(doorlib.roster_scores(roster).get("IDA INSTALLED"), visit.confirmed)
        kept = [self.in_root("/srv/trivia/triv.ctl")] + glob.glob(os.path.join(roster, "*"))
        kept = {path: read_bytes(path) for path in kept}
        self.assertIn(os.path.join(roster, "players.dat"), kept)

        # Remove, then purge: the programs go; the user, the door directories
        # and the roster stay as they were.
        for action in ("--remove", "--purge"):
            self.chroot("dpkg", action, "trivia-zanfest")
            self.assertFalse(os.path.exists(self.in_root("/usr/bin/trivia")), action)
            self.assertTrue(self.chroot("getent", "passwd", "trivia").stdout, action)
            for path, data in kept.items():
                self.assertEqual(read_bytes(path), data, (action, path))


if __name__ == "__main__":
    unittest.main(verbosity=2)
