#!/usr/bin/python3
"""Start-up of build/trivia: from just before exec to the title screen's
"<Hit Any Key>" on the caller's line (an inherited socket, as a BBS hands one
over), less the door's own pause on the way (the 250 ms of the system
information box); the median of several runs. Then the CPU the door uses
while it waits at that prompt for a key (its run time from /proc/PID/schedstat
over a few seconds, as percent of one core). Prints one JSON
object.

  bench/startup.py BUILD [RUNS] [IDLE_SECONDS]"""
import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import time

import benchdoor

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 9
IDLE_SECONDS = float(sys.argv[3]) if len(sys.argv) > 3 else 5.0
TRIVIA = os.path.join(BUILD, "trivia")
OWN_PAUSES_S = 0.250  # the system information box
PROMPT = b"<Hit Any Key>"


def door_dir():
    return benchdoor.door_dir(BUILD, "trivia-bench-start-")


def cpu_seconds(pid):
    """CPU time of the process: from schedstat in nanoseconds where the kernel
    has it (stat counts whole clock ticks, 10 ms, too coarse for a door that
    sleeps), else user + system time from stat."""
    try:
        with open("/proc/%d/schedstat" % pid) as f:
            return int(f.read().split()[0]) / 1e9
    except (OSError, ValueError, IndexError):
        pass
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def one_start(path, idle=0.0):
    ours, theirs = socket.socketpair()
    env = dict(os.environ, DOOR_CONSOLE="headless", DOOR_COM1="fd:%d" % theirs.fileno())
    started = time.perf_counter()
    proc = subprocess.Popen([TRIVIA, "/N1"], cwd=path, env=env, pass_fds=[theirs.fileno()],
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    theirs.close()
    seen = b""
    while PROMPT not in seen:
        chunk = ours.recv(65536)
        if not chunk:
            raise RuntimeError("the door closed the line before the title screen")
        seen += chunk
    seconds = time.perf_counter() - started - OWN_PAUSES_S
    share = None
    if idle > 0:
        time.sleep(0.5)  # the last of the title screen leaves
        cpu, wall = cpu_seconds(proc.pid), time.perf_counter()
        time.sleep(idle)
        share = 100.0 * (cpu_seconds(proc.pid) - cpu) / (time.perf_counter() - wall)
    ours.close()
    proc.wait(60)
    return seconds, share


def main():
    path = door_dir()
    try:
        one_start(path)  # warms the page cache
        times = [one_start(path)[0] for _ in range(RUNS)]
        _, idle = one_start(path, IDLE_SECONDS)
    finally:
        shutil.rmtree(path, ignore_errors=True)
    print(json.dumps({"runs": RUNS, "startup_s": statistics.median(times),
                      "title_wait_cpu_percent": idle, "idle_seconds": IDLE_SECONDS}))


if __name__ == "__main__":
    main()
