#!/usr/bin/python3
"""trivia-league with 100 boards of 10,000 players each (100 sent by each):
the wall time and peak memory (GNU time's maximum resident set, of the tool
alone) of one board's send, and of one receive that takes all 100 boards'
files, checks them, passes them on to one link and writes the league files.
Beside them, as the reference on the same machine, trivia-roster check on the
same 10,000-player roster (one read of the file, as send makes). Prints one
JSON object of medians.

  bench/league.py BUILD [RUNS]"""
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 3
LEAGUE = os.path.join(BUILD, "trivia-league")
ROSTER = os.path.join(BUILD, "trivia-roster")
GNU_TIME = "/usr/bin/time"
BOARDS, PLAYERS = 100, 10000
SEED = int(os.environ.get("TRIVIA_BENCH_SEED", "26"))


def measured(*command):
    """(seconds, peak resident bytes) of one run of the command."""
    start = time.perf_counter()
    r = subprocess.run([GNU_TIME, "-f", "%M"] + list(command), stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    seconds = time.perf_counter() - start
    if r.returncode != 0:
        raise SystemExit("%s: exit %d\n%s" % (" ".join(command), r.returncode, r.stderr.decode()))
    return seconds, int(r.stderr.decode().strip().splitlines()[-1]) * 1024


def roster(path):
    """PLAYERS players, highest score first, as the door leaves the roster."""
    rng = random.Random(SEED)
    scores = sorted((rng.randint(0, 5000000) for _ in range(PLAYERS)), reverse=True)

    def record(name, score):
        data = name.encode()
        return bytes([len(data)]) + data + bytes(255 - len(data)) + \
            score.to_bytes(4, "little", signed=True) + bytes(2)
    with open(path, "wb") as f:
        f.write(record("empty", 0))
        for i, score in enumerate(scores):
            f.write(record("PLAYER NUMBER %05d OF THE BOARD" % i, score))


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


def main():
    root = tempfile.mkdtemp(prefix="trivia-bench-league-")
    try:
        hub_out, inbound = os.path.join(root, "hub-out"), os.path.join(root, "inbound")
        os.makedirs(hub_out)
        os.makedirs(inbound)
        shared = os.path.join(root, "players.dat")
        roster(shared)
        receiver = os.path.join(root, "receiver")
        os.makedirs(receiver)
        receiver_key = subprocess.run([LEAGUE, "keygen", receiver], capture_output=True,
                                      check=True, text=True).stdout.strip()
        keys, send_times, send_peaks = [], [], []
        for i in range(BOARDS):
            door = os.path.join(root, "board%03d" % i)
            out = os.path.join(root, "out%03d" % i)
            os.makedirs(door)
            os.makedirs(out)
            os.link(shared, os.path.join(door, "players.dat"))
            keys.append(subprocess.run([LEAGUE, "keygen", door], capture_output=True, check=True,
                                       text=True).stdout.strip())
            write(os.path.join(door, "league.cfg"),
                  "BOARD Board %d\nADDRESS 1:2/%d\nOUTBOUND %s\nINBOUND %s\nLINK 1:1/1 %s\n"
                  % (i, i + 10, out, inbound, receiver_key))
            seconds, peak = measured(LEAGUE, "send", door)
            if i < RUNS * 3:
                send_times.append(seconds)
            send_peaks.append(peak)
            for name in os.listdir(out):
                if name.endswith(".lge"):
                    shutil.move(os.path.join(out, name), os.path.join(inbound, name))
        files = sorted(os.listdir(inbound))
        staged = os.path.join(root, "staged")
        shutil.copytree(inbound, staged)
        hub = "0" * 63 + "1"
        write(os.path.join(receiver, "league.cfg"),
              "BOARD Receiver\nADDRESS 1:1/1\nOUTBOUND %s\nINBOUND %s\nLINK 1:1/9 %s\n%s"
              % (hub_out, inbound, hub, "".join("MEMBER %s\n" % k for k in keys)))
        receive_times, receive_peaks = [], []
        for _ in range(RUNS):
            shutil.rmtree(os.path.join(receiver, "league"), ignore_errors=True)
            shutil.rmtree(hub_out)
            os.makedirs(hub_out)
            for name in files:
                shutil.copy(os.path.join(staged, name), inbound)
            seconds, peak = measured(LEAGUE, "receive", receiver)
            receive_times.append(seconds)
            receive_peaks.append(peak)
            assert not os.listdir(inbound), "every file taken"
        with open(os.path.join(receiver, "LEAGUE.TXT"), "rb") as f:
            lines = f.read().count(b"\r\n")
        reference = [measured(ROSTER, "check", shared)[0] for _ in range(RUNS * 3)]
        send = statistics.median(send_times)
        receive = statistics.median(receive_times)
        ref = statistics.median(reference)
        print(json.dumps({
            "boards": BOARDS, "players_per_board": PLAYERS, "seed": SEED,
            "send_s": send, "send_peak_bytes": max(send_peaks),
            "receive_s": receive, "receive_peak_bytes": max(receive_peaks),
            "league_file_lines": lines, "reference_roster_check_s": ref,
            "send_over_reference": send / ref, "receive_over_reference": receive / ref,
        }))
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
