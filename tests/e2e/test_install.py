#!/usr/bin/python3
"""`cmake --install` into a fresh prefix: the door, its tools and the standalone
wrapper in bin, a ready door directory in share/trivia/door (without the lock
files the question tool leaves in the build's demo), the systemd units; the
installed tools work on the installed files, and the installed wrapper finds
the installed door by itself."""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_door32 import SocketCaller  # noqa: E402

BIN = os.path.abspath(os.environ.get("TRIVIA_BINARY_DIR", os.getcwd()))
DOOR_FILES = {"triv.ctl", "trivia.cfg", "QUOLLEX.HLP", "QUOLLEX.ASC", "QUOLLEX.ANS",
              "SCINAT.DAT", "HISTORY.DAT", "ENTERTAN.DAT", "GEOGRAPH.DAT", "BOOKLIT.DAT",
              "SPORTS.DAT", "POTLUCK.DAT"}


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
        for program in ("trivia", "trivia-questions", "trivia-roster", "trivia-standalone",
                        "trivia-socat", "trivia-logon"):
            self.assertTrue(os.access(os.path.join(bin_dir, program), os.X_OK), program)
        door = os.path.join(self.prefix, "share", "trivia", "door")
        self.assertEqual(set(os.listdir(door)), DOOR_FILES)
        self.assertEqual(set(os.listdir(os.path.join(self.prefix, "share", "trivia", "systemd"))),
                         {"trivia-door.socket", "trivia-door@.service"})
        checked = subprocess.run([os.path.join(bin_dir, "trivia-questions"), "check",
                                  os.path.join(door, "SCINAT.DAT")],
                                 capture_output=True, text=True)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        self.assertIn("OK", checked.stdout)

    def test_installed_wrapper_runs_the_installed_door(self):
        ours, theirs = socket.socketpair()
        env = dict(os.environ, TRIVIA_RUN_DIR=os.path.join(self.prefix, "run"))
        for name in ("TRIVIA_DOOR_DIR", "TRIVIA_PROGRAM"):
            env.pop(name, None)
        proc = subprocess.Popen([os.path.join(self.prefix, "bin", "trivia-standalone")],
                                stdin=theirs, stdout=theirs, stderr=subprocess.PIPE, env=env)
        theirs.close()
        try:
            c = SocketCaller(ours)
            c.wait_for("Your first and last name: ")
            c.send("Ida Installed\r\n")
            for prompt in ("Choose a PIN", "Type the PIN again: "):
                c.wait_for(prompt)
                c.send("1357\r\n")
            c.wait_for("<Hit Any Key>")
            c.wait_for("The Bilby Burrow BBS")  # the installed trivia.cfg
        finally:
            ours.close()
            proc.wait(30)
            proc.stderr.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
