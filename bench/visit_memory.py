#!/usr/bin/python3
"""Whole scripted visits of build/trivia with a caller on loopback TCP (telnet,
as a BBS hands over a caller): the peak memory of the door (its VmHWM, the
kernel's high-water mark of resident memory, read until the door ends: the
rusage of a child forked from Python would count Python's own pages) and the bytes per second of an 8 MiB ANSI help file shown to
the caller non-stop, with the local screen mirrored (headless: the text memory only; in
tmux: drawn on a real terminal), over the whole file and over its first MiB, and
beside each headless run the same file sent by socat to the same reader. The
clock starts at the file's first byte, so the door's own 20 ms wait after a key
(for the rest of an escape sequence) is not counted. Prints one JSON object of medians.

  bench/visit_memory.py BUILD [RUNS]"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import benchdoor

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 3
TRIVIA = os.path.join(BUILD, "trivia")
FIRST_PART = 1 << 20
BOUND = 120.0
FILE_BYTES = benchdoor.FILE_BYTES
END = benchdoor.END


def door_dir():
    return benchdoor.door_dir(BUILD, "trivia-bench-visit-", {"QUOLLEX.HLP": benchdoor.ansi_file()})


def visit(line):
    """The visit; returns the bytes per second of the help file, from its
    first byte after the answer to its first page prompt (non-stop) to its last
    line, and of its first MiB."""
    line.until(b"<Hit Any Key>")
    line.send(b" ")
    line.until(b"Command :")
    line.send(b"I")
    line.until(b"Continue,Stop,Non-stop ? ")
    line.send(b"N")
    line.read_to(len(line.data) + 1)
    started = time.perf_counter()
    first = len(line.data)
    line.read_to(first + FIRST_PART)
    first_rate = (len(line.data) - first) / (time.perf_counter() - started)
    line.until(END)
    rate = (line.data.find(END, first) + len(END) - first) / (time.perf_counter() - started)
    line.to_menu()
    line.send(b"A")
    for _ in range(3):
        line.until(b" Out Of ")
        line.until(b"\r\n\r\n")
        line.send(b"NOT THIS\r")
    line.until(b"<Hit Any Key>")
    line.send(b" ")
    line.until(b"Command :")
    line.send(b"L")
    line.until(b"Press Any Key To Continue")
    line.send(b" ")
    line.until(b"Command :")
    line.send(b"Q")
    line.until(b"Would You Like To See The Player Rankings? ")
    line.send(b"Y")
    line.until(b"Press Any Key To Continue")
    line.send(b" ")
    return rate, first_rate


def headless_run():
    path = door_dir()
    try:
        port = benchdoor.free_port()
        env = dict(os.environ, DOOR_CONSOLE="headless", DOOR_COM1="tcp-listen:127.0.0.1:%d" % port)
        proc = subprocess.Popen([TRIVIA, "/N1"], cwd=path, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        peak = [0]
        watcher = threading.Thread(target=benchdoor.watch_peak, args=(proc, peak))
        watcher.start()
        line = benchdoor.Line(port, BOUND)
        rate = visit(line)
        code = proc.wait(BOUND)
        watcher.join()
        line.sock.close()
        if code != 0:
            raise RuntimeError("the door ended with %d" % code)
        return rate, peak[0]
    finally:
        shutil.rmtree(path, ignore_errors=True)


def socat_run(help_file):
    """The reference beside the door's rate: socat sending the same file to the
    same reader over loopback TCP (what the host gives a plain relay); the bytes
    per second over the whole file and over its first MiB."""
    with tempfile.NamedTemporaryFile(prefix="trivia-bench-socat-") as f:
        f.write(help_file)
        f.flush()
        port = benchdoor.free_port()
        proc = subprocess.Popen(["socat", "-u", "OPEN:%s,rdonly" % f.name,
                                 "TCP-LISTEN:%d,bind=127.0.0.1,reuseaddr" % port],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            line = benchdoor.Line(port, BOUND)
            line.read_to(1)
            started = time.perf_counter()
            line.read_to(FIRST_PART)
            first_rate = len(line.data) / (time.perf_counter() - started)
            line.until(END)
            rate = len(line.data) / (time.perf_counter() - started)
            line.sock.close()
            return rate, first_rate
        finally:
            proc.kill()
            proc.wait(BOUND)


def tmux_run():
    path = door_dir()
    server = "trivia-bench-%d" % os.getpid()
    try:
        port = benchdoor.free_port()
        command = ("cd '%s' && env DOOR_CONSOLE=terminal DOOR_COM1=tcp-listen:127.0.0.1:%d '%s' /N1"
                   % (path, port, TRIVIA))
        subprocess.run(["tmux", "-L", server, "-f", "/dev/null", "new-session", "-d", "-x", "80",
                        "-y", "25", command], check=True,
                       env=dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8"))
        line = benchdoor.Line(port, BOUND)
        rate = visit(line)
        line.sock.close()
        return rate
    finally:
        subprocess.run(["tmux", "-L", server, "kill-server"], capture_output=True)
        shutil.rmtree(path, ignore_errors=True)


def main():
    rates, firsts, peaks, tmux_rates, tmux_firsts = [], [], [], [], []
    socat_rates, socat_firsts = [], []
    help_file = benchdoor.ansi_file()
    for _ in range(RUNS):
        (rate, first), peak = headless_run()
        rates.append(rate)
        firsts.append(first)
        peaks.append(peak)
        if shutil.which("socat"):
            rate, first = socat_run(help_file)
            socat_rates.append(rate)
            socat_firsts.append(first)
    if shutil.which("tmux"):
        for _ in range(RUNS):
            rate, first = tmux_run()
            tmux_rates.append(rate)
            tmux_firsts.append(first)
    print(json.dumps({
        "runs": RUNS,
        "textfile_tcp_bytes_per_s": statistics.median(rates),
        "textfile_tcp_first_mib_bytes_per_s": statistics.median(firsts),
        "textfile_tcp_tmux_bytes_per_s": statistics.median(tmux_rates) if tmux_rates else None,
        "textfile_tcp_tmux_first_mib_bytes_per_s": statistics.median(tmux_firsts) if tmux_firsts else None,
        "visit_max_rss_bytes": statistics.median(peaks),
        "socat_tcp_bytes_per_s": statistics.median(socat_rates) if socat_rates else None,
        "socat_tcp_first_mib_bytes_per_s": statistics.median(socat_firsts) if socat_firsts else None,
    }))


if __name__ == "__main__":
    main()
