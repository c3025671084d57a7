#!/usr/bin/python3
"""The sysop tools as a sysop runs them on what they find: trivia-questions
import of CSV and open-trivia JSON (tests/fixtures/import: quotes, commas,
entities, accents, text that does not fit), the one-line width rule of build,
list's output on a UTF-8 terminal, and trivia-roster remove and repair
rewriting the rankings files named in trivia.cfg."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import doorlib  # noqa: E402

SAMPLES = os.path.join(doorlib.SRC, "tests", "fixtures", "import")
RECORD = 512


def read_questions(path):
    """(header, [(question, answer)]) of a question file, texts as code page 437."""
    with open(path, "rb") as f:
        data = f.read()
    assert len(data) % RECORD == 0, "%s: not whole records" % path

    def text(at):
        return data[at + 1:at + 1 + data[at]].decode("cp437")
    records = [(text(at), text(at + 256)) for at in range(0, len(data), RECORD)]
    return records[0][0], records[1:]


def tool(*args, env=None, cwd=None):
    program = doorlib.ROSTER_TOOL if args[0] == "roster" else doorlib.QUESTIONS_TOOL
    return subprocess.run([program] + list(args[1:]), capture_output=True, env=env, cwd=cwd)


class Scratch(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="trivia-tools-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)


class Import(Scratch):
    def run_import(self, sample):
        out = self.path("OUT.DAT")
        done = tool("questions", "import", sample, out, cwd=SAMPLES)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        checked = tool("questions", "check", out)
        self.assertEqual(checked.returncode, 0, checked.stderr.decode())
        return read_questions(out), done.stdout.decode(), done.stderr.decode()

    def test_csv(self):
        (header, entries), out, err = self.run_import("sample.csv")
        self.assertEqual(header, "1")
        self.assertEqual(entries, [
            ('Who wrote "Hamlet"?', "SHAKESPEARE"),
            ("Paris, Rome or Madrid: which is the capital of Italy?", "ROME"),
            ("What does a caf\u00e9 serve?", "COFFEE"),
            ("A question over two lines?", "YES"),
            ("Which Polish city is L\u00f3dz?", "LODZ"),
            ('What are "scare quotes" ... called?', "SCARE QUOTES"),
        ])
        for line, why in ((10, 'U+4E2D "\u4e2d" cannot be shown in code page 437'),
                          (11, "question of 113 characters does not fit on one 80-column line"),
                          (12, "3 fields, where question,answer are 2"),
                          (13, '";" in the answer'),
                          (14, "a quote inside an unquoted field")):
            found = [l for l in err.splitlines() if l.startswith("sample.csv:%d: " % line)]
            self.assertEqual(len(found), 1, err)
            self.assertIn(why, found[0])
        self.assertEqual(len(err.splitlines()), 5, err)
        self.assertIn("6 questions from", out)
        self.assertIn("5 entries skipped", out)

    def test_json(self):
        (header, entries), out, err = self.run_import("sample.json")
        self.assertEqual(entries, [
            ('What does "HTML" stand for?', "HYPERTEXT MARKUP LANGUAGE"),
            ("Which composer wrote 'F\u00fcr Elise'?", "BEETHOVEN"),
            ("Cr\u00e8me br\u00fbl\u00e9e & cr\u00eapes come from which country?", "FRANCE"),
            ('Who wrote "Les Mis\u00e9rables"?', "VICTOR HUGO"),
            ("\u00c9mile Zola was born in which city?", "PARIS"),
            ("What is \u03c0 to two decimal places?", "3.14"),
            ("Name the city of L\u00f3dz.", "LODZ"),
        ])
        lines = err.splitlines()
        for index, why in ((5, 'U+03A8 "\u03a8" cannot be shown'),
                           (8, 'U+03A9 "\u03a9" cannot be typed by a caller'),
                           (9, "does not fit on one 80-column line"),
                           (10, 'no "question" and "correct_answer"'),
                           (11, "U+1F600"),
                           (12, '";" in the answer')):
            found = [l for l in lines if l.startswith("sample.json: results[%d]: " % index)]
            self.assertEqual(len(found), 1, err)
            self.assertIn(why, found[0])
        self.assertEqual(len(lines), 6, err)

    def test_wide_lets_long_text_in(self):
        out = self.path("OUT.DAT")
        done = tool("questions", "import", "--wide", os.path.join(SAMPLES, "sample.csv"), out)
        self.assertEqual(done.returncode, 0)
        _, entries = read_questions(out)
        self.assertTrue(any(len(q) > 79 for q, _ in entries))

    def test_nothing_playable_writes_no_file(self):
        cases = {
            "broken.csv": b'question,answer\r\n"An open quote,X\r\n',
            "none.csv": b"What is \xe4\xb8\xad?,X\r\n",
            "broken.json": b'{"results": [{"question": "Q?", "correct_answer": "A"}',
            "other.json": b'{"questions": []}',
            "deep.json": b"[" * 100000,
        }
        for name, data in cases.items():
            with self.subTest(name):
                source, out = self.path(name), self.path("OUT.DAT")
                with open(source, "wb") as f:
                    f.write(data)
                done = tool("questions", "import", source, out)
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertTrue(done.stderr.startswith(source.encode() + b":"), done.stderr)
                self.assertFalse(os.path.exists(out))


class Build(Scratch):
    def test_question_and_answer_width(self):
        def source(question, answer):
            return "Q: %s\nA: %s\n" % (question, answer)
        fits_q, wide_q = "Q" * 79, "W" * 80
        cases = [  # source, builds without --wide, message
            (source(fits_q, "ONE"), True, None),
            (source(wide_q, "ONE"), False,
             "src.txt:1: question of 80 characters does not fit on one 80-column line"),
            (source("Fits?", "A" * 79), True, None),
            (source("Fits?", "A" * 80), False,
             "src.txt:2: answer of 80 characters does not fit on one 80-column line"),
            (source("Which one?", "\u4e2d"), False,
             "src.txt:2: character U+4E2D"),
        ]
        for text, fits, message in cases:
            with self.subTest(text[:20]):
                with open(self.path("src.txt"), "w", encoding="utf-8") as f:
                    f.write(text)
                done = tool("questions", "build", "src.txt", "OUT.DAT", cwd=self.dir)
                self.assertEqual(done.returncode, 0 if fits else 1, done.stderr)
                if message:
                    self.assertIn(message, done.stderr.decode())
                self.assertEqual(os.path.exists(self.path("OUT.DAT")), fits)
                if fits:
                    self.assertEqual(done.stdout.decode(), "OUT.DAT: 1 question\n")
                    os.remove(self.path("OUT.DAT"))
        # Answers are made as import makes them: in capitals, spelled in ASCII.
        with open(self.path("src.txt"), "w", encoding="utf-8") as f:
            f.write(source("Drink?", "caf\u00e9 au lait"))
        done = tool("questions", "build", "src.txt", "OUT.DAT", cwd=self.dir)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(read_questions(self.path("OUT.DAT"))[1], [("Drink?", "CAFE AU LAIT")])
        with open(self.path("drink.csv"), "w", encoding="utf-8") as f:
            f.write("Drink?,caf\u00e9 au lait\r\n")
        done = tool("questions", "import", "drink.csv", "IMPORTED.DAT", cwd=self.dir)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(read_questions(self.path("IMPORTED.DAT")), read_questions(self.path("OUT.DAT")))
        os.remove(self.path("OUT.DAT"))
        # --wide lets the wide question in; the typing rule stays.
        with open(self.path("src.txt"), "w") as f:
            f.write(source(wide_q, "ONE"))
        done = tool("questions", "build", "--wide", "src.txt", "OUT.DAT", cwd=self.dir)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(read_questions(self.path("OUT.DAT"))[1], [(wide_q, "ONE")])


class ListAndMessages(Scratch):
    def test_list_on_utf8_and_other_terminals(self):
        with open(self.path("src.txt"), "w", encoding="utf-8") as f:
            f.write("Q: Caf\u00e9 \u2592 or \u03c0?\nA: PI\n")
        self.assertEqual(tool("questions", "build", "src.txt", "OUT.DAT", cwd=self.dir).returncode, 0)
        cases = [  # environment, the question's line as written
            ({"LC_ALL": "C.UTF-8"}, "1. Caf\u00e9 \u2592 or \u03c0?\n".encode("utf-8")),
            ({"LC_ALL": "", "LC_CTYPE": "", "LANG": "en_GB.utf8"}, "1. Caf\u00e9 \u2592 or \u03c0?\n".encode("utf-8")),
            ({"LC_ALL": "C"}, b"1. Caf\x82 \xb1 or \xe3?\n"),
        ]
        for extra, line in cases:
            with self.subTest(extra):
                env = dict(os.environ, **extra)
                done = tool("questions", "list", "OUT.DAT", env=env, cwd=self.dir)
                self.assertEqual(done.returncode, 0)
                self.assertEqual(done.stdout, b"next question: 1 (of 1)\n" + line + b"   PI\n")

    def test_dos_errors_in_words(self):
        done = tool("questions", "list", "MISSING.DAT", cwd=self.dir)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr, b"MISSING.DAT: cannot read: no such file (DOS error 2)\n")
        done = tool("roster", "list", "nodir/players.dat", cwd=self.dir)
        self.assertIn(b"no such directory (DOS error 3)", done.stderr)

    def test_files_of_the_wrong_kind_are_refused(self):
        # A mistyped roster path: told, and no lock file left beside it.
        for command in (["list"], ["check"], ["repair"], ["remove", "X"]):
            with self.subTest(command):
                done = tool("roster", command[0], "playres.dat", *command[1:], cwd=self.dir)
                self.assertEqual(done.returncode, 1)
                self.assertIn(b"playres.dat: cannot read: no such file", done.stderr)
                self.assertEqual(os.listdir(self.dir), [])
        # Text that is no question file, whole records or not, is not listed.
        for size in (700, 1024):
            with self.subTest(size=size):
                with open(self.path("accounts"), "w") as f:
                    f.write(("root:x:0:0:root:/root:/bin/sh\n" * 40)[:size])
                done = tool("questions", "list", "accounts", cwd=self.dir)
                self.assertEqual((done.returncode, done.stdout), (1, b""))
                self.assertIn(b"accounts: not a question file", done.stderr)
        # import reads CSV and JSON only; a text source is pointed at build.
        with open(self.path("scinat.txt"), "w") as f:
            f.write("Q: Two and two?\nA: FOUR\n")
        done = tool("questions", "import", "scinat.txt", "SCINAT.DAT", cwd=self.dir)
        self.assertEqual(done.returncode, 2)
        self.assertIn(b"only .csv or .json", done.stderr)
        self.assertIn(b"trivia-questions build scinat.txt SCINAT.DAT", done.stderr)
        self.assertFalse(os.path.exists(self.path("SCINAT.DAT")))


class RosterRankings(Scratch):
    def setUp(self):
        super().setUp()
        self.door = self.path("door")
        os.makedirs(os.path.join(self.door, "ranks"))
        doorlib.write_text(os.path.join(self.door, "trivia.cfg"),
                           "Board\r\nunused\r\n100\r\n25\r\n3\r\n10\r\nranks\\PLAIN.TXT\r\nRANKINGS.ANS\r\n")
        doorlib.make_roster(self.door, [("ADA ONE", 300, 101), ("IDA TWO", 200, 101),
                                        ("UDO THREE", 100, 101)])

    def rankings(self):
        with open(os.path.join(self.door, "ranks", "PLAIN.TXT"), "rb") as f:
            plain = f.read()
        with open(os.path.join(self.door, "RANKINGS.ANS"), "rb") as f:
            ansi = f.read()
        return plain, ansi

    def test_remove_and_repair_rewrite_the_rankings(self):
        # Run from another directory: the paths in trivia.cfg are the door's.
        done = tool("roster", "remove", "door/players.dat", "ida two", cwd=self.dir)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn(b'removed 1 record of "IDA TWO"', done.stdout)
        self.assertEqual(self.rankings(), doorlib.expected_rankings(os.path.join(self.door, "players.dat")))
        self.assertNotIn(b"IDA TWO", self.rankings()[0])
        self.assertIn(b"UDO THREE", self.rankings()[0])

        os.remove(os.path.join(self.door, "RANKINGS.ANS"))
        done = tool("roster", "repair", "players.dat", cwd=self.door)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn(b"2 players, sorted", done.stdout)
        self.assertEqual(self.rankings(), doorlib.expected_rankings(os.path.join(self.door, "players.dat")))

    def test_without_settings_the_roster_still_changes(self):
        os.remove(os.path.join(self.door, "trivia.cfg"))
        done = tool("roster", "remove", os.path.join(self.door, "players.dat"), "ADA ONE")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn(b"trivia.cfg: no such file", done.stderr)
        self.assertIn(b"next save", done.stderr)
        names = [n for n, _, _ in doorlib.read_roster(os.path.join(self.door, "players.dat"))[0]]
        self.assertEqual(names, ["empty", "IDA TWO", "UDO THREE"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
