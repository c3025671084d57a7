#!/usr/bin/python3
"""build/trivia under faults, with scripted callers playing whole visits:

- kill -9 of doors at random moments, and just as a save begins: the roster and
  the question files stay whole and valid, and no save the caller saw finish is
  lost;
- the line lost at random moments: the caller's socket closed or reset, the
  terminal program closing the pty, the end of standard input; and with the
  sysop's screen in tmux: exit code 0 every time, the roster as last saved,
  the sysop's terminal restored;
- a caller that vanishes without FIN or RST (its link cut in a network
  namespace): keepalive ends the door; keepalive timers are on its socket;
- a read-only or full door directory at save time: the DOS error number as the
  exit code, the roster and the question file as they were."""
import ctypes
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from doorlib import (BOUND, OUT_OF_TRIES, QUESTION_SCREEN, QUESTIONS,  # noqa: E402
                     TRIES, TRIVIA, WAIT, Caller, LineClosed, TmuxDoor, Visit,
                     check_question_files, check_roster, known_answers, make_door_dir,
                     make_roster, seeded_random, start_door, wait_exit, wait_until,
                     write_dorinfo)

ANSWERS = known_answers()


def long_plan(node):
    """Four questions in different categories, some right, some out of tries."""
    return [("play", "ABCDEFG"[(node + k) % 7], (node + k) % 4) for k in range(4)]


def run_threads(targets):
    errors = []

    def guarded(target, *args):
        try:
            target(*args)
        except Exception as e:  # reported with its trial below
            errors.append("%s%r: %s: %s" % (target.__name__, args, type(e).__name__, e))
    threads = [threading.Thread(target=guarded, args=t) for t in targets]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors, "\n".join(errors)


# --- kill -9 ----------------------------------------------------------------------

def test_kill_trials(rounds=5, doors=6):
    """Each round: doors at once on one directory whose roster holds 3,000 other
    players; each door is killed at a random moment, or a few milliseconds
    after its caller's key that starts a save."""
    path = make_door_dir(questions_per_visit=4)
    rng = seeded_random("kill")
    try:
        bystanders = [("OTHER PLAYER %04d" % i, rng.randrange(0, 5000), 1 + i % 1231)
                      for i in range(3000)]
        trial_players = {}
        node = 0
        for r in range(rounds):
            for d in range(doors):
                node += 1
                write_dorinfo(path, node, "Fault", "Trial%03d" % node, graphics=2 + node % 2)
                trial_players[node] = ("FAULT TRIAL%03d" % node, rng.randrange(0, 5000))
        everyone = bystanders + [(name, score, 0) for name, score in trial_players.values()]
        everyone.sort(key=lambda p: -p[1])
        make_roster(path, everyone)
        others = {name: score for name, score, _ in bystanders}

        visits = {}

        def trial(node):
            proc, port = start_door(path, node)
            name, start = trial_players[node]
            visit = Visit(None, long_plan(node), ANSWERS, start_score=start)
            visits[node] = visit
            at_save = node % 2 == 0
            done = threading.Event()
            own = seeded_random("kill", node)

            def killer():
                if at_save:
                    target = 1 + node % 3
                    while visit.saves_started < target and not done.wait(0.005):
                        pass
                    time.sleep(own.uniform(0, 0.03))
                else:
                    done.wait(own.uniform(0.2, 9.0))
                if proc.poll() is None:
                    proc.send_signal(signal.SIGKILL)
            k = threading.Thread(target=killer)
            k.start()
            try:
                visit.caller = Caller.connect(port, alive=lambda: proc.poll() is None)
                visit.run()
            except LineClosed:
                pass
            finally:
                done.set()
                k.join()
                code = proc.wait(BOUND)
            assert code in (0, -signal.SIGKILL), "node %d: exit code %d" % (node, code)

        first = 1
        for r in range(rounds):
            run_threads([(trial, n) for n in range(first, first + doors)])
            players = check_roster(os.path.join(path, "players.dat"))
            check_question_files(path)
            for n in range(first, first + doors):
                name, start = trial_players[n]
                v = visits[n]
                score = players[name][0]
                assert score in (v.confirmed, v.pending), \
                    "%s: roster %d; the caller saw %d saved, %d maybe" % (
                        name, score, v.confirmed, v.pending)
            lost = {n: s for n, s in others.items() if players.get(n, (None,))[0] != s}
            assert not lost, "other players changed: %r" % list(lost.items())[:5]
            first += doors
        print("kill -9: %d doors, %d of them as a save began: ok" % (
            rounds * doors, rounds * doors // 2))
    finally:
        shutil.rmtree(path, ignore_errors=True)


# --- carrier loss -------------------------------------------------------------------

def carrier_trial(path, node, how, visits, internal):
    """One visit whose line goes at a random moment; the door must end with 0."""
    if how == "stdio":
        in_r, in_w = os.pipe()
        out_r, out_w = os.pipe()
        proc, _ = start_door(path, node, com1="stdio", stdin=in_r, stdout=out_w)
        os.close(in_r)
        os.close(out_w)
        caller = Caller(read_fd=out_r, write_fd=in_w)
    elif how == "pty":
        link = os.path.join(path, "ttyNODE%d" % node)
        proc, _ = start_door(path, node, com1="pty:" + link)
        wait_until("the pty link", lambda: os.path.islink(link) or proc.poll() is not None)
        fd = os.open(link, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(fd, termios.TCSANOW)
        # The door waits for a terminal to open the pty; one that opens and
        # closes again before the door looks is a caller who never came, and
        # the door goes on waiting for the next. So the line goes only once
        # the door has seen this one (its first bytes have arrived).
        select.select([fd], [], [], 60)
        caller = Caller(read_fd=fd)
    else:
        proc, port = start_door(path, node)
        caller = Caller.connect(port)
        caller.hang_up_how = how
    rng = seeded_random("carrier", "uart" if internal else "fossil", node)
    caller.hang_up_at = time.monotonic() + rng.uniform(0.0, 9.0)
    visits[node] = visit = Visit(caller, long_plan(node), ANSWERS)
    try:
        visit.run()
    except LineClosed:
        pass
    if not caller.closed:  # the whole visit came first
        caller.hang_up(reset=how == "rst")
    code = wait_exit(proc)
    assert code == 0, "%s, node %d: exit code %d" % (how, node, code)


def carrier_trials(per_kind=4, internal=False):
    path = make_door_dir(questions_per_visit=4, internal=internal)
    try:
        kinds = ["fin", "rst", "pty", "stdio"]
        targets, visits = [], {}
        for i in range(per_kind * len(kinds)):
            node = i + 1
            write_dorinfo(path, node, "Line", "Loss%02d" % node, graphics=2 + node % 2)
            targets.append((carrier_trial, path, node, kinds[i % len(kinds)], visits, internal))
        run_threads(targets)
        # What the last finished question saved is kept; a new caller who left
        # before being added has no record.
        players = check_roster(os.path.join(path, "players.dat"))
        for node, v in visits.items():
            score = players.get("LINE LOSS%02d" % node, (0,))[0]
            assert score in (v.confirmed, v.pending), "node %d: roster %d; saw %d saved" % (
                node, score, v.confirmed)
        print("carrier loss through the %s driver: %d times each of socket closed, reset, "
              "pty closed, end of input: ok" % ("UART" if internal else "FOSSIL", per_kind))
    finally:
        shutil.rmtree(path, ignore_errors=True)


def test_carrier_loss_through_fossil():
    carrier_trials(internal=False)


def test_carrier_loss_through_the_uart_driver():
    carrier_trials(internal=True)


def tmux_trial(how, number):
    """The same with the sysop's screen in tmux."""
    with TmuxDoor(questions_per_visit=4) as door:
        caller = Caller(door.caller.sock)
        caller.hang_up_how = how
        rng = seeded_random("tmux", number)
        caller.hang_up_at = time.monotonic() + rng.uniform(0.0, 8.0)
        plan = [("play", key, wrong) for key, wrong in (("A", 0), ("B", 1), ("C", 3), ("D", 0))]
        try:
            Visit(caller, plan, dict(QUESTIONS), board="Test Board").run()
        except LineClosed:
            pass
        if not caller.closed:
            caller.hang_up(reset=how == "rst")
        door.caller.closed = True
        code = door.wait_exit(BOUND)
        assert code == 0, "tmux, %s: exit code %d" % (how, code)
        assert door.terminal_restored(), "tmux, %s: terminal modes not restored" % how
        def pane():
            return door.tmux("display", "-p", "-t", "door",
                             "#{alternate_on} #{cursor_flag} #{pane_current_command}").stdout.split()
        # exit.code appears just before the pane's shell execs its sleep.
        try:
            wait_until("the pane's shell to reach its sleep", lambda: pane()[2:] == ["sleep"], WAIT)
        except AssertionError:
            pass
        left = pane()
        assert left == ["0", "1", "sleep"], "tmux, %s: pane left as %r" % (how, left)
        assert "TRIVIA ZANFEST" not in door.screen(), door.screen()


def test_carrier_loss_with_the_sysop_screen_in_tmux(count=4):
    if not shutil.which("tmux"):
        pytest.skip("tmux is not installed")
    run_threads([(tmux_trial, ["fin", "rst"][i % 2], i) for i in range(count)])
    print("carrier loss with the sysop's screen in tmux: %d times: ok" % count)


# --- a vanished caller ------------------------------------------------------------

# The namespaces of the vanished-caller trial are named PREFIX<pid>-door and
# PREFIX<pid>-caller: a later run removes those whose process is gone.
NETNS_PREFIX = "trivia-vanished-"
PIDFD_GETFD = 438  # the system call that takes a copy of another process's descriptor


def remove_leftover_namespaces():
    """Deletes the namespaces (and with them their veth pair) of earlier trials
    whose process is gone, as a killed run leaves them."""
    listed = subprocess.run(["ip", "netns", "list"], capture_output=True, text=True).stdout
    for name in (line.split()[0] for line in listed.splitlines() if line.strip()):
        owner = name[len(NETNS_PREFIX):].split("-")[0]
        if name.startswith(NETNS_PREFIX) and owner.isdigit() and \
                not os.path.exists("/proc/%s" % owner):
            subprocess.run(["ip", "netns", "del", name], capture_output=True)


def door_socket(pid, port, ns_prefix=()):
    """A copy of process pid's descriptor of its connection on local port (found
    with ss), as a socket of this process; None where the host gives no copy."""
    out = subprocess.run(list(ns_prefix) + ["ss", "-tnpH", "state", "established",
                                            "( sport = :%d )" % port],
                         capture_output=True, text=True).stdout
    found = re.search(r"pid=%d,fd=(\d+)" % pid, out)
    if not found:
        return None
    libc = ctypes.CDLL(None, use_errno=True)
    try:
        pidfd = os.pidfd_open(pid)
    except OSError:
        return None
    try:
        fd = libc.syscall(PIDFD_GETFD, pidfd, int(found.group(1)), 0)
    finally:
        os.close(pidfd)
    return socket.socket(fileno=fd) if fd >= 0 else None


def check_keepalive(sock):
    """The door's connection gives up on a silent caller within minutes:
    keepalive on, its probes and the timeout for unacknowledged output bounded."""
    on = sock.getsockopt(socket.SOL_SOCKET, socket.SO_KEEPALIVE)
    idle = sock.getsockopt(socket.IPPROTO_TCP, socket.TCP_KEEPIDLE)
    interval = sock.getsockopt(socket.IPPROTO_TCP, socket.TCP_KEEPINTVL)
    count = sock.getsockopt(socket.IPPROTO_TCP, socket.TCP_KEEPCNT)
    user_timeout = sock.getsockopt(socket.IPPROTO_TCP, socket.TCP_USER_TIMEOUT)
    what = "keepalive %d, idle %d s, every %d s, %d probes, user timeout %d ms" % (
        on, idle, interval, count, user_timeout)
    assert on and 0 < idle + interval * count <= 600, what
    assert 0 < user_timeout <= 600000, what
    return what


def keepalive_timers(ss_prefix, port):
    """The timer column ss shows for the door's end of the connection."""
    out = subprocess.run(ss_prefix + ["ss", "-tnoH", "state", "established",
                                      "( sport = :%d )" % port],
                         capture_output=True, text=True).stdout
    return out


CUT_CALLER = r"""
import socket, sys, time
s = socket.create_connection((sys.argv[1], int(sys.argv[2])), timeout=60)
seen = b""
while b"<Hit Any Key>" not in seen:
    data = s.recv(4096)
    if not data:
        sys.exit(1)
    seen += data
print("ready", flush=True)
time.sleep(3600)
"""


def test_keepalive_on_the_door_socket():
    """On loopback: the keepalive timers on the door's socket, as ss shows them
    and as the socket holds them, then a plain hang-up."""
    if not shutil.which("ss"):
        pytest.skip("ss is not installed")
    path = make_door_dir()
    try:
        write_dorinfo(path, 1, "Keep", "Alive")
        proc, port = start_door(path, 1)
        caller = Caller.connect(port)
        caller.expect("<Hit Any Key>")
        timers = keepalive_timers([], port)
        assert "keepalive" in timers, "no keepalive timer on the door's socket: %r" % timers
        sock = door_socket(proc.pid, port)
        if sock is not None:
            with sock:
                print(check_keepalive(sock))
        caller.hang_up()
        assert wait_exit(proc) == 0
    finally:
        shutil.rmtree(path, ignore_errors=True)


def test_vanished_caller():
    """Door and caller in two network namespaces joined by a veth pair; the
    caller's end of the link goes down and the caller is killed, so neither FIN
    nor RST reaches the door. Keepalive (and the user timeout) must end it.
    Where this process may copy the door's socket, the socket's own settings are
    checked and then shortened, so the kernel gives up in seconds rather than
    the two minutes the door asks for."""
    if os.geteuid() != 0 or not shutil.which("ip") or not shutil.which("ss"):
        pytest.skip("needs root, ip and ss for network namespaces")
    remove_leftover_namespaces()
    tag = NETNS_PREFIX + str(os.getpid())
    door_ns, caller_ns = tag + "-door", tag + "-caller"
    door_if, caller_if = "tvd%d" % os.getpid(), "tvc%d" % os.getpid()
    door_ip, caller_ip = "10.213.0.1", "10.213.0.2"

    def ip(*args):
        subprocess.run(["ip"] + list(args), check=True, capture_output=True)
    path = make_door_dir()
    caller = proc = None
    try:
        try:
            ip("netns", "add", door_ns)
            ip("netns", "add", caller_ns)
            ip("link", "add", door_if, "netns", door_ns, "type", "veth", "peer", "name",
               caller_if, "netns", caller_ns)
            for ns, dev, addr in ((door_ns, door_if, door_ip), (caller_ns, caller_if, caller_ip)):
                ip("-n", ns, "addr", "add", addr + "/24", "dev", dev)
                ip("-n", ns, "link", "set", dev, "up")
                ip("-n", ns, "link", "set", "lo", "up")
        except subprocess.CalledProcessError as e:
            pytest.skip("no network namespaces here: %s" % e.stderr.decode().strip())
        write_dorinfo(path, 1, "Gone", "Away")
        port = 2323
        proc, _ = start_door(path, 1, com1="tcp-listen:%s:%d" % (door_ip, port),
                             command=["ip", "netns", "exec", door_ns, TRIVIA, "/N1"])
        caller = subprocess.Popen(["ip", "netns", "exec", caller_ns, "/usr/bin/python3", "-c",
                                   CUT_CALLER, door_ip, str(port)],
                                  stdout=subprocess.PIPE, text=True)
        assert caller.stdout.readline().strip() == "ready", "the caller never saw the title"
        in_door_ns = ["ip", "netns", "exec", door_ns]
        timers = keepalive_timers(in_door_ns, port)
        assert "keepalive" in timers, "no keepalive timer on the door's socket: %r" % timers
        sock = door_socket(proc.pid, port, in_door_ns)
        if sock is not None:
            with sock:
                print(check_keepalive(sock))
                sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_KEEPIDLE, 1)
                sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_KEEPINTVL, 1)
                sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_KEEPCNT, 3)
                sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_USER_TIMEOUT, 5000)
        else:
            print("the door's socket could not be copied: the door's own timers run out")
        ip("-n", caller_ns, "link", "set", caller_if, "down")
        caller.kill()
        caller.wait()
        code = wait_exit(proc, timeout=400)  # the door's own timers give up after about 125 s
        assert code == 0, "vanished caller: exit code %d" % code
    finally:
        if caller and caller.poll() is None:
            caller.kill()
            caller.wait()
        if proc and proc.poll() is None:
            proc.kill()
            proc.wait()
        for ns in (door_ns, caller_ns):
            subprocess.run(["ip", "netns", "del", ns], capture_output=True)
        shutil.rmtree(path, ignore_errors=True)


# --- a read-only or full door directory ---------------------------------------------

def to_the_save(caller, point):
    """Up to the keys that start the save at point, which it returns unsent: the
    title's key for the admission save (today's date, before the first question);
    a right answer to category A (saved before its screen); or the key after three
    wrong guesses, which has nothing left to save."""
    caller.expect("<Hit Any Key>")
    if point == "admission":
        return " "
    caller.send(" ")
    caller.expect("Command :")
    caller.send("A")
    for guess in range(TRIES):
        m = caller.expect(QUESTION_SCREEN)
        answer = ANSWERS[m.group(3).strip()]
        if point == "right answer":
            return answer + "\r"
        caller.send("NOT " + answer + "\r")
    caller.expect(OUT_OF_TRIES)
    caller.expect("<Hit Any Key>")
    return " "


def disk_trial(fault, point, code_wanted):
    """A fault of the door directory just before the save at point: the door ends
    with the run-time error and leaves the roster as it was, with no half-written
    copy; where nothing is left to save (code_wanted None) it plays on."""
    root = os.geteuid() == 0
    mount = tempfile.mkdtemp(prefix="trivia-disk-")
    mounted = False
    try:
        if root:
            subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", mount], check=True)
            mounted = True
        path = make_door_dir(parent=mount)
        write_dorinfo(path, 1, "Disk", "Fault")
        make_roster(path, [("SOMEONE ELSE", 500, 101), ("DISK FAULT", 10, 0)])
        with open(os.path.join(path, "SCINAT.DAT"), "rb") as f:
            questions_before = f.read()
        proc, port = start_door(path, 1)
        caller = Caller.connect(port)
        what = "%s directory, %s" % (fault, point)
        try:
            save_key = to_the_save(caller, point)
            with open(os.path.join(path, "players.dat"), "rb") as f:
                roster_before = f.read()
            if fault == "full":
                with open(os.path.join(path, "filler"), "wb") as f:
                    try:
                        while True:
                            f.write(b"\0" * 65536)
                            f.flush()
                    except OSError:
                        pass
            elif root:
                subprocess.run(["mount", "-o", "remount,ro", mount], check=True)
            else:
                os.chmod(path, 0o555)
            caller.send(save_key)
            if code_wanted is None:
                caller.expect("Command :")
                code_wanted = 0  # the hang-up below ends the visit
        finally:
            caller.hang_up()
        code = wait_exit(proc)
        assert code == code_wanted, "%s: exit code %d, expected %d" % (what, code, code_wanted)
        with open(os.path.join(path, "players.dat"), "rb") as f:
            assert f.read() == roster_before, what + ": the roster changed"
        # The header (record 0, written in place) may have moved on before the save failed.
        with open(os.path.join(path, "SCINAT.DAT"), "rb") as f:
            assert f.read()[512:] == questions_before[512:], what + ": the questions changed"
        left = [n for n in os.listdir(path) if n.startswith(".")]
        assert not left, "%s: half-written copies left: %r" % (what, left)
    finally:
        if mounted:
            subprocess.run(["umount", "-l", mount], capture_output=True)
        else:
            for dirpath, _, _ in os.walk(mount):
                os.chmod(dirpath, 0o755)
        shutil.rmtree(mount, ignore_errors=True)


def test_read_only_or_full_directory_at_save_time():
    # Out of tries nothing is left to save and the door plays on, unless it cannot
    # even take the roster's lock (a read-only file system, which needs root here).
    root = os.geteuid() == 0
    cases = [("read-only", "admission", 5), ("read-only", "right answer", 5),
             ("read-only", "out of tries", 5 if root else None)]
    if root:
        cases += [("full", "admission", 101), ("full", "right answer", 101), ("full", "out of tries", None)]
    run_threads([(disk_trial,) + c for c in cases])
    print("read-only%s directory at save time: ok" % (
        " and full" if os.geteuid() == 0 else " (a full disk needs root for its tmpfs)"))
