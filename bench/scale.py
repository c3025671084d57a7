#!/usr/bin/python3
"""build/trivia on big files, made here in /tmp (names carry this process's id)
and removed afterwards, each visit a caller on loopback TCP:

- the time to the question screen (from the category key to the masked
  answer) and of a right answer (from the Enter to the menu again, the key at
  "<Hit Any Key>" sent at once: the header moved on, the caller saved) with
  100, 10,000 and 1,000,000 questions in the category;
- the peak memory (VmHWM) of a whole visit with 1,000,000-question category
  files and a roster of 10,000 or 100,000 players;
- 32 nodes playing at once on a 10,000-player roster: every save landed (each
  caller once in the roster, with the score the caller was shown, nobody else
  lost) and the slowest right answer.

Prints one JSON object of medians.

  bench/scale.py BUILD"""
import json
import os
import re
import shutil
import statistics
import struct
import subprocess
import sys
import threading
import time

import benchdoor

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
TRIVIA = os.path.join(BUILD, "trivia")
BOUND = 300.0
ANSWER = b"ANSWER"
MASKED = b"\xfe" * len(ANSWER) + b"\r\n"
CATEGORY_FILES = ["SCINAT.DAT", "HISTORY.DAT", "ENTERTAN.DAT", "GEOGRAPH.DAT", "BOOKLIT.DAT",
                  "SPORTS.DAT", "POTLUCK.DAT"]
QUESTIONS_PER_VISIT = 3


def counted(text, size=256):
    data = text.encode("ascii")
    return (bytes([len(data)]) + data).ljust(size, b"\0")


def question_file(path, count):
    """count questions, every answer ANSWER, written a megabyte at a time."""
    record = counted("What is the answer?") + counted("ANSWER")
    chunk = record * 2048
    with open(path, "wb") as f:
        f.write(counted("1") + counted(""))
        left = count
        while left > 0:
            take = min(left, 2048)
            f.write(chunk if take == 2048 else record * take)
            left -= take


def roster_file(path, players):
    """players records sorted by falling score, ties in runs of three."""
    out = bytearray(counted("empty") + struct.pack("<iH", 0, 0))
    for i in range(players):
        out += counted("PLAYER %07d" % i) + struct.pack("<iH", (players - i) // 3, 101)
    with open(path, "wb") as f:
        f.write(out)


def door_dir(tag, questions=None, players=0):
    """A door directory in /tmp; the question file is shared by every category
    (hard links) so that a million questions cost the disk once."""
    path = benchdoor.door_dir(BUILD, "trivia-bench-scale-%d-%s-" % (os.getpid(), tag))
    if questions is not None:
        first = os.path.join(path, CATEGORY_FILES[0])
        question_file(first, questions)
        for name in CATEGORY_FILES[1:]:
            other = os.path.join(path, name)
            if os.path.exists(other):
                os.remove(other)
            os.link(first, other)
    if players:
        roster_file(os.path.join(path, "players.dat"), players)
    return path


def dorinfo(path, node, last):
    with open(os.path.join(path, "DORINFO%d.DEF" % node), "wb") as f:
        f.write(b"BENCH BBS\r\nSYS\r\nOP\r\nCOM1\r\n38400 BAUD,N,8,1\r\n0\r\nBENCH\r\n%s\r\n"
                b"TOWN\r\n3\r\n100\r\n60\r\n" % last.encode("ascii"))


class Line:
    def __init__(self, port):
        self.sock = benchdoor.connect(port, BOUND)
        self.data = bytearray()
        self.mark = 0

    def until(self, *texts):
        """Reads until one of texts arrives after the mark; moves the mark past
        it and returns which one."""
        start = self.mark
        while True:
            found = [(self.data.find(t, start), t) for t in texts]
            found = [(at, t) for at, t in found if at >= 0]
            if found:
                at, text = min(found)
                self.mark = at + len(text)
                return text
            start = max(self.mark, len(self.data) - max(len(t) for t in texts) + 1)
            chunk = self.sock.recv(1 << 20)
            if not chunk:
                raise RuntimeError("line closed before %r" % (texts,))
            self.data += chunk

    def send(self, text):
        self.sock.sendall(text)






def visit(path, node, rankings=b"N"):
    """One visit on node: QUESTIONS_PER_VISIT right answers in category A, then Q.
    Returns (question screen times, right answer times, last score shown, peak bytes)."""
    port = benchdoor.free_port()
    env = dict(os.environ, DOOR_CONSOLE="headless", DOOR_COM1="tcp-listen:127.0.0.1:%d" % port)
    proc = subprocess.Popen([TRIVIA, "/N%d" % node], cwd=path, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    peak = [0]
    watcher = threading.Thread(target=benchdoor.watch_peak, args=(proc, peak, 0.005))
    watcher.start()
    screens, answers, score = [], [], None
    try:
        line = Line(port)
        line.until(b"<Hit Any Key>")
        line.send(b" ")
        line.until(b"Command :")
        for _ in range(QUESTIONS_PER_VISIT):
            started = time.perf_counter()
            line.send(b"A")
            line.until(b" Out Of ")
            line.until(MASKED)
            screens.append(time.perf_counter() - started)
            started = time.perf_counter()
            line.send(ANSWER + b"\r")
            line.until(b"<Hit Any Key>")
            line.send(b" ")
            line.until(b"Command :")
            answers.append(time.perf_counter() - started)
            shown = re.findall(rb"Your Score Is Now \x1b\[[0-9;]*m(-?\d+)", bytes(line.data))
            score = int(shown[-1]) if shown else None
        line.send(b"Q")
        line.until(b"Would You Like To See The Player Rankings? ")
        line.send(rankings)
        while rankings == b"Y":
            got = line.until(b"Continue,Stop,Non-stop", b"Press Any Key To Continue")
            line.send(b"N" if got.startswith(b"Continue") else b" ")
            if not got.startswith(b"Continue"):
                break
        code = proc.wait(BOUND)
        line.sock.close()
        if code != 0:
            raise RuntimeError("the door ended with %d" % code)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        watcher.join()
    return screens, answers, score, peak[0]


def roster_players(path):
    """{name: [scores]} of records 1..n."""
    with open(os.path.join(path, "players.dat"), "rb") as f:
        data = f.read()
    found = {}
    for at in range(262, len(data) - 261, 262):
        name = data[at + 1:at + 1 + data[at]].decode("latin-1")
        found.setdefault(name, []).append(struct.unpack_from("<i", data, at + 256)[0])
    return found


def timings():
    result = {}
    for count in (100, 10000, 1000000):
        path = door_dir("q%d" % count, questions=count)
        try:
            screens, answers = [], []
            for run in range(3):
                dorinfo(path, 1, "Q%dR%d" % (count, run))
                s, a, _, _ = visit(path, 1)
                screens += s
                answers += a
            result["question_screen_s_%d" % count] = statistics.median(screens)
            result["right_answer_s_%d" % count] = statistics.median(answers)
        finally:
            shutil.rmtree(path, ignore_errors=True)
    return result


def memory():
    result = {}
    for players in (10000, 100000):
        path = door_dir("m%d" % players, questions=1000000, players=players)
        try:
            peaks = []
            for run in range(3):
                dorinfo(path, 1, "M%dR%d" % (players, run))
                peaks.append(visit(path, 1, rankings=b"Y")[3])
            result["visit_peak_bytes_%d_players" % players] = statistics.median(peaks)
        finally:
            shutil.rmtree(path, ignore_errors=True)
    return result


def nodes(count=32, players=10000):
    path = door_dir("n", questions=1000, players=players)
    try:
        for node in range(1, count + 1):
            dorinfo(path, node, "NODE%02d" % node)
        results, errors = {}, []

        def run(node):
            try:
                results[node] = visit(path, node)
            except Exception as e:  # noqa: BLE001 - reported below
                errors.append("node %d: %s" % (node, e))

        threads = [threading.Thread(target=run, args=(n,)) for n in range(1, count + 1)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        found = roster_players(path)
        landed = not errors and len(found) == players + count
        for node, (_, _, score, _) in results.items():
            landed = landed and found.get("BENCH NODE%02d" % node) == [score]
        landed = landed and all(len(v) == 1 for v in found.values())
        slowest = max((max(a) for _, a, _, _ in results.values()), default=None)
        return {"nodes": count, "nodes_all_saves_landed": landed, "nodes_errors": errors,
                "nodes_slowest_right_answer_s": slowest}
    finally:
        shutil.rmtree(path, ignore_errors=True)


def main():
    result = {}
    result.update(timings())
    result.update(memory())
    result.update(nodes())
    print(json.dumps(result))


if __name__ == "__main__":
    main()
