#!/usr/bin/python3
"""CPU time of build/trivia per byte of an 8 MiB ANSI help file shown non-stop to
a caller on loopback TCP (telnet on), with the sysop's screen drawn on a terminal
(a pty this script reads as fast as the door writes), against a reference build
run alternately with it in the same run. The door's CPU time is read from
/proc/PID/schedstat (nanoseconds) at the file's first byte and at its last, so
start-up and the rest of the visit are not counted; the machine's load average
is read at each measurement. Prints one JSON object: medians of ns per byte of
each build and the median of the per-pair ratios (this build / the reference).

  bench/cpu_per_byte.py BUILD REFERENCE_BUILD [PAIRS]"""
import fcntl
import json
import os
import pty
import shutil
import statistics
import struct
import subprocess
import sys
import termios
import threading

import benchdoor


BUILD = os.path.abspath(sys.argv[1])
REFERENCE = os.path.abspath(sys.argv[2])
PAIRS = int(sys.argv[3]) if len(sys.argv) > 3 else 5
BOUND = 120.0


def cpu_ns(pid):
    with open("/proc/%d/schedstat" % pid) as f:
        return int(f.read().split()[0])


def load_average():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def drain(fd):
    """Reads the sysop's terminal until the door closes it."""
    try:
        while os.read(fd, 1 << 16):
            pass
    except OSError:
        pass


def one_run(build, help_file):
    """ns of CPU per byte of the help file, and the load average meanwhile."""
    path = benchdoor.door_dir(build, "trivia-bench-cpu-", {"QUOLLEX.HLP": help_file})
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    proc = None
    try:
        port = benchdoor.free_port()
        env = dict(os.environ, DOOR_CONSOLE="terminal", DOOR_COM1="tcp-listen:127.0.0.1:%d" % port,
                   TERM="xterm", LANG="C.UTF-8", LC_ALL="C.UTF-8")
        proc = subprocess.Popen([os.path.join(build, "trivia"), "/N1"], cwd=path, env=env,
                                stdin=slave, stdout=slave, stderr=subprocess.DEVNULL,
                                start_new_session=True)
        os.close(slave)
        slave = -1
        reader = threading.Thread(target=drain, args=(master,), daemon=True)
        reader.start()
        line = benchdoor.Line(port, BOUND)
        line.until(b"<Hit Any Key>")
        line.send(b" ")
        line.until(b"Command :")
        line.send(b"I")
        line.until(b"Continue,Stop,Non-stop ? ")
        line.send(b"N")
        line.read_to(len(line.data) + 1)
        before = cpu_ns(proc.pid)
        first = len(line.data)
        line.until(benchdoor.END)
        after = cpu_ns(proc.pid)
        load = load_average()
        shown = line.data.find(benchdoor.END, first) + len(benchdoor.END) - first
        line.sock.close()
        return (after - before) / shown, load
    finally:
        if proc is not None:
            proc.kill()
            proc.wait(BOUND)
        if slave >= 0:
            os.close(slave)
        os.close(master)
        shutil.rmtree(path, ignore_errors=True)


def main():
    help_file = benchdoor.ansi_file()
    ours, theirs, ratios, loads = [], [], [], []
    for i in range(PAIRS):
        # Alternate which build goes first, so a change of load favours neither.
        order = (BUILD, REFERENCE) if i % 2 == 0 else (REFERENCE, BUILD)
        got = {}
        for build in order:
            got[build], load = one_run(build, help_file)
            loads.append(load)
        ours.append(got[BUILD])
        theirs.append(got[REFERENCE])
        ratios.append(got[BUILD] / got[REFERENCE])
    print(json.dumps({
        "pairs": PAIRS,
        "ns_per_byte": statistics.median(ours),
        "reference_ns_per_byte": statistics.median(theirs),
        "ratio": statistics.median(ratios),
        "ratios": ratios,
        "load_min": min(loads),
        "load_max": max(loads),
    }))


if __name__ == "__main__":
    main()
