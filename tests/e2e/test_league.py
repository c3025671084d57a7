#!/usr/bin/python3
"""The league across boards: trivia-league on real door directories, real
binkd mailers on loopback carrying the standings (two or three instances, each
with its own port, outbound and inbounds), and a real caller over TCP pressing
N at the receiving board's door. Then what a board must refuse or ignore, what
it must never touch, and two receives at once."""
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import doorlib  # noqa: E402
from doorlib import BIN, BOUND, QUESTIONS, ScreenCaller, play_one_question  # noqa: E402

LEAGUE = os.path.join(BIN, "trivia-league")
BINKD = shutil.which("binkd") or "/usr/sbin/binkd"


def league(*args, check=True):
    """trivia-league's (exit code, stdout, stderr)."""
    r = subprocess.run([LEAGUE] + list(args), stdin=subprocess.DEVNULL, capture_output=True,
                       timeout=BOUND)
    out, err = r.stdout.decode("cp437"), r.stderr.decode("cp437")
    if check and r.returncode != 0:
        raise AssertionError("trivia-league %s: %d\n%s%s" % (" ".join(args), r.returncode, out, err))
    return r.returncode, out, err


def read(path):
    with open(path, "rb") as f:
        return f.read()


class Board:
    """One board: a door directory with small question files, the mailer's
    outbound and inbounds, a binkd configuration, and the board's key."""

    def __init__(self, root, name, node):
        self.name, self.node = name, node
        self.address = "1:1/%d" % node
        self.home = os.path.join(root, name.replace(" ", "-").lower())
        self.door = os.path.join(self.home, "door")
        self.outbound = os.path.join(self.home, "outb")
        self.inbound = os.path.join(self.home, "inb")
        for d in (self.door, self.outbound, self.inbound, self.path("insecure"), self.path("temp")):
            os.makedirs(d)
        doorlib.write_text(os.path.join(self.door, "triv.ctl"), "BBSTYPE QUICK\r\n")
        doorlib.write_settings(self.door, name, 1)
        doorlib.write_question_files(self.door)
        self.key = league("keygen", self.door)[1].strip()
        self.port = doorlib.free_port()
        self.links, self.members, self.server = [], [], None

    def path(self, *names):
        return os.path.join(self.home, *names)

    def configure(self, links=(), members=(), extra=""):
        """league.cfg and binkd.cfg for these LINK boards and MEMBER keys."""
        self.links, self.members = list(links), list(members)
        lines = ["; %s" % self.name, "BOARD " + self.name, "ADDRESS " + self.address,
                 "OUTBOUND " + self.outbound, "INBOUND " + self.inbound]
        lines += ["LINK %s %s" % (b.address, b.key) for b in self.links]
        lines += ["MEMBER " + k for k in self.members]
        doorlib.write_text(os.path.join(self.door, "league.cfg"), "\n".join(lines) + "\n" + extra)
        cfg = ["domain fidonet %s 1" % self.outbound, "address %s@fidonet" % self.address,
               'sysname "%s"' % self.name, 'sysop "Sysop"', 'location "Loopback"',
               "nodeinfo 115200,TCP,BINKP", "iport %d" % self.port,
               "inbound " + self.inbound, "inbound-nonsecure " + self.path("insecure"),
               "temp-inbound " + self.path("temp"), "log " + self.path("binkd.log"),
               "loglevel 4", "conlog 0", "pid-file " + self.path("binkd.pid")]
        cfg += ["node %s@fidonet 127.0.0.1:%d pw%d%d" % (b.address, b.port, *sorted((b.node, self.node)))
                for b in self.links]
        doorlib.write_text(self.path("binkd.cfg"), "\n".join(cfg) + "\n")

    def serve(self):
        """binkd answering calls on the board's port."""
        self.server = subprocess.Popen([BINKD, self.path("binkd.cfg")], stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        doorlib.wait_until("binkd of %s to listen" % self.name,
                           lambda: self.server.poll() is not None or
                           doorlib._listens(self.server.pid, self.port))
        assert self.server.poll() is None, "binkd of %s ended" % self.name

    def poll(self, other):
        """One binkd session calling the other board; returns once it is over."""
        r = subprocess.run([BINKD, "-p", "-P", other.address + "@fidonet", self.path("binkd.cfg")],
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=BOUND)
        if r.returncode != 0:
            with open(self.path("binkd.log"), errors="replace") as f:
                raise AssertionError("binkd poll %s -> %s: %d\n%s" % (self.name, other.name,
                                                                      r.returncode, f.read()))

    def stop(self):
        if self.server and self.server.poll() is None:
            self.server.terminate()
            try:
                self.server.wait(BOUND)
            except subprocess.TimeoutExpired:
                self.server.kill()
                self.server.wait()

    def visit(self, first, last):
        """A caller over TCP plays one question right (100 points)."""
        doorlib.write_dorinfo(self.door, 1, first, last, graphics=3)
        proc, port = doorlib.start_door(self.door, 1)
        try:
            c = ScreenCaller.connect(port)
            c.wait_for("<Hit Any Key>")
            play_one_question(c, board=self.name)
            c.hang_up()
            self.assertExit(proc)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()

    @staticmethod
    def assertExit(proc):
        assert doorlib.wait_exit(proc) == 0

    def send(self):
        return league("send", self.door)

    def receive(self, check=True):
        return league("receive", self.door, check=check)

    def league_text(self):
        return read(os.path.join(self.door, "LEAGUE.TXT")).decode("cp437")

    def league_files(self):
        """Everything receive may change: the league files and the stored standings."""
        store = os.path.join(self.door, "league")
        names = ["LEAGUE.TXT", "LEAGUE.ANS"] + [os.path.join("league", n) for n in os.listdir(store)]
        return {n: read(os.path.join(self.door, n)) for n in names}

    def outbound_league_files(self):
        return sorted(n for n in os.listdir(self.outbound) if n.endswith(".lge"))


def player_line(text, name):
    """The league file's line for a player (dots and board between), or None."""
    for line in text.split("\r\n"):
        if line.startswith(name):
            return line
    return None


@unittest.skipUnless(os.path.exists(LEAGUE), "trivia-league is built only where libsodium is")
class LeagueTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="trivia-league-")
        self.boards = []

    def tearDown(self):
        for b in self.boards:
            b.stop()
        shutil.rmtree(self.root, ignore_errors=True)

    def board(self, name, node):
        b = Board(self.root, name, node)
        self.boards.append(b)
        return b


@unittest.skipUnless(os.path.exists(BINKD), "binkd is not installed (make deps installs it)")
class OverTheMailer(LeagueTest):
    def test_a_visit_on_one_board_shows_at_the_other(self):
        a, b = self.board("Alpha Board", 1), self.board("Beta Board", 2)
        a.configure(links=[b])
        b.configure(links=[a])
        b.serve()
        a.visit("Jane", "Tester")
        _, out, _ = a.send()
        self.assertIn("attached Alpha Board's standings", out)
        # The attachment as a mailer expects it: one .flo line per file, "^" to
        # delete once sent, the file beside it.
        flo = read(os.path.join(a.outbound, "00010002.flo")).decode()
        self.assertRegex(flo, r"^\^%s/lg-[0-9a-f]{16}-\d+-00010002\.lge\n$" % a.outbound)
        a.poll(b)
        self.assertEqual(a.outbound_league_files(), [], "sent and removed by the mailer")
        _, out, _ = b.receive()
        self.assertIn("received Alpha Board (1:1/1)", out)
        line = player_line(b.league_text(), "JANE TESTER")
        self.assertIsNotNone(line, b.league_text())
        self.assertRegex(line, "^JANE TESTER\xb7+Alpha Board\xb7+100$")
        self.assertIn(" LEAGUE STANDINGS: 1 BOARD\r\n   Alpha Board (1:1/1), last heard ", b.league_text())
        self.assertEqual(os.listdir(b.inbound), [], "taken from the inbound")

        # A caller at B's door: N at the menu shows A's player with A's board.
        doorlib.write_dorinfo(b.door, 1, "Carl", "Caller", graphics=3)
        proc, port = doorlib.start_door(b.door, 1)
        try:
            c = ScreenCaller.connect(port)
            c.wait_for("<Hit Any Key>")
            c.send(" ")
            c.wait_for("[N] League Standings")
            self.assertIn("[Q] Quit Back to BBS", c.text())
            c.send("N")
            c.wait_for("Press Any Key To Continue")
            screen = c.text()
            self.assertRegex(screen, r"JANE TESTER\xb7+Alpha Board\xb7+100")
            self.assertIn("LEAGUE STANDINGS: 1 BOARD", screen)
            c.send(" ")
            c.wait_for("[L] List Players")
            c.hang_up()
            self.assertEqual(doorlib.wait_exit(proc), 0)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()

    def test_standings_travel_along_a_chain(self):
        a, b, c = self.board("Alpha Board", 1), self.board("Beta Board", 2), self.board("Gamma Board", 3)
        a.configure(links=[b], members=[c.key])
        b.configure(links=[a, c])
        c.configure(links=[b], members=[a.key])
        b.serve()
        c.serve()
        a.visit("Jane", "Tester")
        a.send()
        a.poll(b)
        _, out, _ = b.receive()
        self.assertIn("attached Alpha Board's standings", out, "passed on to C")
        self.assertEqual(len(b.outbound_league_files()), 1, "for C only, not back to A")
        b.poll(c)
        c.receive()
        self.assertRegex(player_line(c.league_text(), "JANE TESTER") or "",
                         "^JANE TESTER\xb7+Alpha Board\xb7+100$")
        # C's own standings go back along the chain to A.
        c.visit("Gus", "Gamma")
        c.send()
        c.poll(b)
        b.receive()
        a.serve()
        b.poll(a)
        a.receive()
        text = a.league_text()
        self.assertIn("LEAGUE STANDINGS: 2 BOARDS", text)
        self.assertRegex(player_line(text, "GUS GAMMA") or "", "^GUS GAMMA\xb7+Gamma Board\xb7+100$")
        self.assertRegex(player_line(text, "JANE TESTER") or "", "Alpha Board")


class Refusals(LeagueTest):
    """Files put straight into the secure inbound, as the mailer leaves them."""

    def setUp(self):
        super().setUp()
        self.a, self.b = self.board("Alpha Board", 1), self.board("Beta Board", 2)
        self.a.configure(links=[self.b])
        self.b.configure(links=[self.a])
        self.write_roster(self.a, [("JANE TESTER", 300), ("JOHN DOE", 120)])

    @staticmethod
    def write_roster(board, players):
        with open(os.path.join(board.door, "players.dat"), "wb") as f:
            f.write(doorlib.counted("empty") + bytes(6))
            for name, score in players:
                f.write(doorlib.counted(name) + score.to_bytes(4, "little", signed=True) + bytes(2))

    def sent_file(self, board):
        """The file board's last send attached (removed from its outbound)."""
        names = board.outbound_league_files()
        data = read(os.path.join(board.outbound, names[-1]))
        for n in names:
            os.unlink(os.path.join(board.outbound, n))
        os.unlink(os.path.join(board.outbound, "00010002.flo"))
        return names[-1], data

    def deliver(self, name, data, age=3600):
        """A file in B's inbound, last written age seconds ago (an hour: long
        done, not one a mailer is still writing)."""
        path = os.path.join(self.b.inbound, name)
        with open(path, "wb") as f:
            f.write(data)
        when = time.time() - age
        os.utime(path, (when, when))

    def test_bad_files_change_nothing(self):
        a, b = self.a, self.b
        a.send()
        older = self.sent_file(a)
        self.write_roster(a, [("JANE TESTER", 400), ("JOHN DOE", 120), ("EVIL\x1b[2J\x07NAME", 5)])
        a.send()
        good = self.sent_file(a)
        self.deliver(*good)
        b.receive()
        before = b.league_files()
        self.assertIn("400", b.league_text())
        # Control characters in a name reach nobody's screen: shown as '.', as the door does.
        self.assertIn("EVIL.[2J.NAME", b.league_text())
        self.assertNotIn(b"\x1b[2J", before["LEAGUE.ANS"])

        stranger = self.board("Stranger Board", 9)  # a key B does not know
        stranger.configure(links=[b])
        self.write_roster(stranger, [("EVE FORGER", 99999)])
        stranger.send()
        unknown = self.sent_file(stranger)
        impostor = self.board("Impostor Board", 7)  # a member claiming A's address
        impostor.address = a.address
        impostor.configure(links=[b])
        self.write_roster(impostor, [("EVE FORGER", 99999)])
        impostor.send()
        claimed = self.sent_file(impostor)
        b.configure(links=[a], members=[impostor.key])

        name, data = good
        cases = [
            ("unknown key", unknown[0], unknown[1], "signed by a key not in league.cfg", True),
            ("changed after signing", "lg-changed.lge", data.replace(b"400 JANE", b"900 JANE"),
             "signature does not verify", True),
            ("replayed older", older[0], older[1], "is not newer", False),
            ("replayed same", name, data, "is not newer", False),
            ("truncated", "lg-torn.lge", data[:len(data) // 2], "truncated", True),
            ("cut in the signature", "lg-torn2.lge", data[:-10], "truncated", True),
            ("oversized", "lg-big.lge", data + b"x" * (400 * 1024), "bigger than", True),
            ("address of another key", claimed[0], claimed[1], "belongs to another key", True),
        ]
        for what, file, content, message, aside in cases:
            with self.subTest(what):
                self.deliver(file, content)
                code, out, err = b.receive(check=False)
                self.assertIn(message, err)
                self.assertEqual(code, 1 if aside else 0)
                self.assertEqual(b.league_files(), before)
                left = os.listdir(b.inbound)
                self.assertEqual(left, [file + ".bad"] if aside else [])
                for n in left:
                    os.unlink(os.path.join(b.inbound, n))
        self.assertNotIn("EVE FORGER", b.league_text())

        # A file that does not parse yet, written a moment ago, may still be
        # arriving: it stays where it is until it is old.
        self.deliver("lg-arriving.lge", data[: len(data) // 2], age=0)
        code, _, err = b.receive()
        self.assertIn("lg-arriving.lge: truncated", err)
        self.assertIn("left for a later run", err)
        self.assertEqual(os.listdir(b.inbound), ["lg-arriving.lge"])
        self.assertEqual(b.league_files(), before)
        self.deliver("lg-arriving.lge", data)
        _, _, err = b.receive()
        self.assertIn("is not newer", err)
        self.assertEqual(os.listdir(b.inbound), [])

    def test_other_files_in_the_inbound_are_never_touched(self):
        b = self.b
        others = {"0000ffff.pkt": b"netmail", "a1b2c3d4.su0": b"echomail bundle",
                  "file.tic": b"ticket", "lg-notours.lge": b"something else"}
        for name, data in others.items():
            self.deliver(name, data)
        os.chmod(os.path.join(b.inbound, "file.tic"), 0o600)
        code, _, err = b.receive()
        self.assertIn("lg-notours.lge: not a league file; left alone", err)
        self.assertEqual({n: read(os.path.join(b.inbound, n)) for n in os.listdir(b.inbound)}, others)

    def test_links_are_not_followed(self):
        a, b = self.a, self.b
        a.send()
        name, data = self.sent_file(a)
        outside = os.path.join(self.root, "outside")
        with open(outside, "wb") as f:
            f.write(data)
        os.symlink(outside, os.path.join(b.inbound, name))
        victim = os.path.join(self.root, "victim")
        with open(victim, "wb") as f:
            f.write(b"keep me")
        os.symlink(victim, os.path.join(b.door, "LEAGUE.TXT"))
        code, _, err = b.receive(check=False)
        self.assertIn("is a symbolic link", err)
        self.assertEqual(code, 1)
        self.assertEqual(read(outside), data)
        self.assertTrue(os.path.islink(os.path.join(b.inbound, name + ".bad")))
        if os.geteuid() == 0:
            # Another user's file under a second name is not read for them.
            os.chown(outside, 65534, 65534)
            os.link(outside, os.path.join(b.inbound, "lg-linked.lge"))
            _, _, err = b.receive(check=False)
            self.assertIn("lg-linked.lge: refused, has other names", err)
            self.assertEqual(read(outside), data)
        # The league file's name is replaced by a file of its own; the target stays.
        self.deliver(name, data)
        b.receive()
        self.assertFalse(os.path.islink(os.path.join(b.door, "LEAGUE.TXT")))
        self.assertIn("JANE TESTER", b.league_text())
        self.assertEqual(read(victim), b"keep me")

    def test_two_receives_at_once_lose_nothing(self):
        b = self.b
        boards = [self.a]
        for i in range(3, 9):
            other = self.board("Board %d" % i, i)
            other.configure(links=[b])
            self.write_roster(other, [("PLAYER %d" % i, i * 10)])
            boards.append(other)
        b.configure(links=[self.a], members=[o.key for o in boards[1:]])
        for other in boards:
            other.send()
            self.deliver(*self.sent_file(other))
        results = []
        runs = [threading.Thread(target=lambda: results.append(b.receive(check=False))) for _ in range(2)]
        for t in runs:
            t.start()
        for t in runs:
            t.join()
        self.assertEqual([r[0] for r in results], [0, 0], results)
        self.assertEqual(sum(r[1].count("received ") for r in results), len(boards))
        text = b.league_text()
        self.assertIn("LEAGUE STANDINGS: %d BOARDS" % len(boards), text)
        for i in range(3, 9):
            self.assertRegex(player_line(text, "PLAYER %d" % i) or "", "Board %d\xb7+%d$" % (i, i * 10))


class OneBoard(LeagueTest):
    def test_keygen_keeps_the_identity(self):
        a = self.board("Alpha Board", 1)
        key_file = os.path.join(a.door, "league.key")
        self.assertEqual(stat.S_IMODE(os.stat(key_file).st_mode), 0o600)
        self.assertRegex(a.key, "^[0-9a-f]{64}$")
        before = read(key_file)
        code, _, err = league("keygen", a.door, check=False)
        self.assertEqual(code, 1)
        self.assertIn("a key is there already", err)
        self.assertEqual(read(key_file), before)
        self.assertEqual(league("keygen", "--show", a.door)[1].strip(), a.key)
        os.chmod(key_file, 0o640)
        a.configure()
        code, _, err = league("send", a.door, check=False)
        self.assertEqual(code, 1)
        self.assertIn("others may read the board's secret key", err)

    def test_outbound_places_and_owner(self):
        """A .flo where a binkley-style mailer looks for each link's mail; run as
        root, every file and folder made there belongs to the outbound's owner."""
        a = self.board("Alpha Board", 1)
        links = [self.board("Beta Board", 2), self.board("Far Board", 6), self.board("Point Board", 3)]
        links[1].address, links[2].address = "2:5/6", "1:1/3.4"
        a.configure(links=links)
        Refusals.write_roster(a, [("JANE TESTER", 300)])
        mailer = 65534 if os.geteuid() == 0 else os.geteuid()
        if os.geteuid() == 0:
            os.chown(a.outbound, mailer, mailer)
        a.send()
        made = []
        for flo in ("outb/00010002.flo", "outb.002/00050006.flo", "outb/00010003.pnt/00000004.flo"):
            with self.subTest(flo):
                path = a.path(flo)
                sent = read(path).decode().strip()
                self.assertTrue(sent.startswith("^" + os.path.dirname(path) + "/lg-"), sent)
                made += [path, sent[1:], os.path.dirname(path)]
        for path in made:
            self.assertEqual(os.stat(path).st_uid, mailer, path)
        self.assertEqual([n for n in os.listdir(a.outbound) if n.endswith(".bsy")], [])

    def test_sequence_never_goes_back_and_busy_links_wait(self):
        a, b = self.board("Alpha Board", 1), self.board("Beta Board", 2)
        a.configure(links=[b], extra="TOP 1\n")
        Refusals.write_roster(a, [("LOW", 1), ("HIGH", 50), ("MID", 20)])
        doorlib.write_text(os.path.join(a.door, "league.seq"), "9000000000\n")
        _, out, _ = a.send()
        self.assertIn("sequence 9000000001, 1 players", out)
        name = a.outbound_league_files()[0]
        body = read(os.path.join(a.outbound, name))
        self.assertIn(b"\nplayers 1\n50 HIGH\nsignature ", body)
        # The mailer is in a session with B: the .flo is left alone until the
        # next run after it ends.
        flo, busy = os.path.join(a.outbound, "00010002.flo"), os.path.join(a.outbound, "00010002.bsy")
        os.unlink(flo)
        doorlib.write_text(busy, "binkd\n")
        _, out, err = a.send()
        self.assertIn("is busy; the standings are attached on the next run", err)
        self.assertFalse(os.path.exists(flo))
        self.assertEqual(read(busy), b"binkd\n")
        os.unlink(busy)
        _, out, _ = league("status", a.door)
        self.assertRegex(out, r"Alpha Board +1:1/1 +1 +9000000002")
        self.assertIn("never heard", out)
        b.configure(links=[a])
        a.receive()
        self.assertIn("lg-", read(flo).decode())
        self.assertIn("sequence 9000000002", read(os.path.join(a.outbound, a.outbound_league_files()[-1]))
                      .decode())


if __name__ == "__main__":
    unittest.main()
