"""The local console on a real terminal: a program on the virtual PC runs in a
private tmux server; what the sysop sees is read back with capture-pane (with
colours), keys are typed with send-keys, and after every way out the terminal
must be back in its normal mode on its normal screen."""
import os
import shlex
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from doorlib import BIN, DEMO, TRIVIA, Tmux  # noqa: E402

PROBE = os.path.join(BIN, "console_probe")

# Run after the program: its exit status and the terminal modes that must be back.
AFTER = ('echo EXIT=$?; stty -a | tr " " "\\n" | '
         'grep -E "^-?(icanon|echo|isig|icrnl|opost)$" | tr "\\n" " " | sed "s/^/STTY /"; '
         'echo; sleep 60')


def on_terminal(command, cwd=BIN, env=None, width=80, height=25):
    """command in a private tmux server, then AFTER."""
    return Tmux().run("%s; %s" % (command, AFTER), cwd=cwd, env=env, width=width, height=height)


def stty_line(screen):
    return next(line for line in screen.splitlines() if line.startswith("STTY"))


class ConsoleOnTerminal(unittest.TestCase):
    def setUp(self):
        if not shutil.which("tmux"):
            self.skipTest("tmux is not installed")
        if not os.path.exists(PROBE):
            self.skipTest("console_probe not built")
        self.t = None

    def tearDown(self):
        if self.t:
            self.t.close()

    def start(self, **kw):
        self.t = on_terminal(shlex.quote(PROBE), **kw)
        return self.t

    def assert_restored(self, screen, code):
        self.assertIn("EXIT=%d" % code, screen)
        self.assertEqual(set(stty_line(screen).split()[1:]), {"icrnl", "opost", "isig", "icanon", "echo"})
        self.assertNotIn("PROBE", screen)  # the alternate screen is gone

    def test_screen_keys_and_restore(self):
        t = self.start()
        screen = t.wait_for("Keys: q quits")
        lines = screen.splitlines()
        self.assertEqual(lines[0], "╔═══════╗")
        self.assertEqual(lines[1], "║ PROBE ║")
        # A caller's ESC byte is drawn as its glyph and obeyed nowhere.
        self.assertEqual(lines[4], "caller typed: [←[2J] end")
        coloured = t.screen(colours=True).splitlines()
        self.assertIn("\x1b[93m\x1b[44m╔", coloured[0])  # yellow on blue
        self.assertIn("\x1b[91mKeys:", coloured[6])      # light red

        for keys, shown in [(["Up"], "KEY 0 72"), (["Left"], "KEY 0 75"),
                            (["PageDown"], "KEY 0 81"), (["Home"], "KEY 0 71"),
                            (["F1"], "KEY 0 59"), (["F10"], "KEY 0 68"),
                            (["M-c"], "KEY 0 46"), (["M-i"], "KEY 0 23"),
                            (["Escape"], "KEY 27 0"), (["BSpace"], "KEY 8 0"),
                            (["Enter"], "KEY 13 0"), (["-l", "é"], "KEY 130 0"),
                            (["C-c"], "KEY 3 0")]:
            t.keys(*keys)
            t.wait_for("\n" + shown + "\n")
        t.keys("q")
        self.assert_restored(t.wait_for("STTY"), 0)

    def test_every_way_out_restores_the_terminal(self):
        # halt through the exit chain, SIGTERM, and an exception nothing catches.
        for key, code in [("h", 3), ("t", 128 + 15), ("c", 128 + 6)]:
            with self.subTest(key=key):
                t = self.start()
                t.wait_for("Keys: q quits")
                t.keys(key)
                self.assert_restored(t.wait_for("STTY"), code)
                t.close()
                self.t = None

    def test_mode_taller_than_the_terminal(self):
        # 50 rows on 25: the last row stays on the last line, the cursor's row is shown.
        t = self.start()
        t.wait_for("Keys: q quits")
        t.keys("m")
        lines = t.wait_for("ROW 30").splitlines()
        self.assertEqual(lines[24].rstrip(), "BOTTOM ROW 50")
        self.assertIn("ROW 30", lines[23])
        t.keys("q")
        self.assert_restored(t.wait_for("STTY"), 0)

    def test_too_small_terminal_is_refused_before_start(self):
        t = self.start(width=70, height=20)
        screen = t.wait_for("STTY")
        self.assertIn("needs a terminal of at least 80x25", screen)
        self.assertIn("EXIT=1", screen)


class DoorOnTerminal(unittest.TestCase):
    """The door itself with a local logon, on a copy of the demo directory."""

    def setUp(self):
        if not shutil.which("tmux"):
            self.skipTest("tmux is not installed")
        if not (os.path.exists(TRIVIA) and os.path.isdir(DEMO)):
            self.skipTest("trivia or the demo directory not built")
        self.dir = tempfile.mkdtemp(prefix="trivia-console-")
        shutil.copytree(DEMO, os.path.join(self.dir, "demo"))
        self.t = on_terminal(shlex.quote(TRIVIA) + " /L", cwd=os.path.join(self.dir, "demo"),
                             env={"DOOR_CONSOLE": ""})

    def tearDown(self):
        self.t.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_local_logon_menu_and_quit(self):
        t = self.t
        screen = t.wait_for("Local Logon")
        self.assertIn("┌───────────────────────────────┐", screen)
        t.keys("-l", "Ada Lovelace")
        t.keys("Enter")
        t.wait_for("Hit Any Key")
        t.keys("x")
        t.wait_for("Command :")
        status = t.screen(colours=True).splitlines()[24]
        self.assertIn("\x1b[30m\x1b[47mADA LOVELACE", status)  # black on light grey
        if os.path.exists(os.path.join(DEMO, "SCINAT.DAT")):
            # The demo's first science question, its answer masked as small squares.
            t.keys("a")
            screen = t.wait_for("Which planet is closest to the Sun?")
            self.assertIn("\u25a0" * 7, screen)
            t.keys("-l", "mercury")
            t.keys("Enter")
            t.wait_for("Your Score Is Now 100 Points!")
            t.keys("x")
            t.wait_for("Command :")
        t.keys("q")
        t.wait_for("Rankings?")
        t.keys("n")
        screen = t.wait_for("STTY")
        self.assertIn("EXIT=0", screen)
        self.assertEqual(set(stty_line(screen).split()[1:]),
                         {"icrnl", "opost", "isig", "icanon", "echo"})
        self.assertNotIn("Command :", screen)


if __name__ == "__main__":
    unittest.main(verbosity=2)
