#!/usr/bin/python3
"""A BBS hands build/trivia its caller's TCP socket (DOOR32.SYS, or DOOR_COM1=fd:N)
and takes it back when the door ends. The socket's open file description and its
options are the BBS's: after every way the door can end (the caller leaving,
hanging up, the time limit, a run-time error, SIGTERM, kill -9) the file-status
flags and every socket option read as the BBS left them, and the BBS can go on
talking to its caller on the same socket."""
import fcntl
import os
import shutil
import signal
import socket
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from doorlib import TRIVIA, Caller, make_door_dir, write_dorinfo, write_text  # noqa: E402

BOUND = 30.0
TCP_USER_TIMEOUT = getattr(socket, "TCP_USER_TIMEOUT", 18)
OPTIONS = [
    ("TCP_NODELAY", socket.IPPROTO_TCP, socket.TCP_NODELAY),
    ("SO_KEEPALIVE", socket.SOL_SOCKET, socket.SO_KEEPALIVE),
    ("TCP_KEEPIDLE", socket.IPPROTO_TCP, socket.TCP_KEEPIDLE),
    ("TCP_KEEPINTVL", socket.IPPROTO_TCP, socket.TCP_KEEPINTVL),
    ("TCP_KEEPCNT", socket.IPPROTO_TCP, socket.TCP_KEEPCNT),
    ("TCP_USER_TIMEOUT", socket.IPPROTO_TCP, TCP_USER_TIMEOUT),
    ("SO_SNDBUF", socket.SOL_SOCKET, socket.SO_SNDBUF),
    ("SO_RCVBUF", socket.SOL_SOCKET, socket.SO_RCVBUF),
    ("SO_LINGER", socket.SOL_SOCKET, socket.SO_LINGER),
]


def socket_state(sock):
    """The file-status flags of the open file description and the options."""
    state = {"flags": fcntl.fcntl(sock.fileno(), fcntl.F_GETFL)}
    for name, level, option in OPTIONS:
        size = 8 if option == socket.SO_LINGER else 0
        state[name] = (sock.getsockopt(level, option, size) if size
                       else sock.getsockopt(level, option))
    return state


def tcp_pair():
    """(the BBS's socket to its caller, the caller's end), over loopback TCP."""
    with socket.socket() as listener:
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        caller = socket.create_connection(listener.getsockname())
        host, _ = listener.accept()
    # A BBS's own settings, which the door must leave as they are.
    host.setsockopt(socket.SOL_SOCKET, socket.SO_KEEPALIVE, 0)
    host.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 0)
    return host, caller


def door32_sys(handle, minutes):
    return ("2\r\n%d\r\n38400\r\nHost BBS 1.0\r\n7\r\nJane Host\r\njh\r\n100\r\n%d\r\n1\r\n3\r\n"
            % (handle, minutes))


class HostSocket:
    """A door started on the BBS's socket, the BBS's way (kind "door32" or "fd")."""

    def __init__(self, kind, minutes=30, prepare=None):
        self.host, caller_sock = tcp_pair()
        caller_sock.setblocking(False)
        self.caller = Caller(caller_sock)
        self.caller.telnet = False
        self.before = socket_state(self.host)
        self.path = make_door_dir()
        fd = self.host.fileno()
        env = dict(os.environ, DOOR_CONSOLE="headless")
        env.pop("DOOR_COM1", None)
        env.pop("DOOR_DOOR32_TELNET", None)
        if kind == "door32":
            write_text(os.path.join(self.path, "triv.ctl"), "BBSTYPE DOOR32\r\nSTATUS ON\r\n")
            write_text(os.path.join(self.path, "DOOR32.SYS"), door32_sys(fd, minutes))
            command = [TRIVIA]
        else:
            write_dorinfo(self.path, 1, "JANE", "HOST", time_left=minutes)
            env["DOOR_COM1"] = "fd:%d" % fd
            command = [TRIVIA, "/N1"]
        if prepare:
            prepare(self.path)
        self.proc = subprocess.Popen(command, cwd=self.path, env=env, pass_fds=[fd],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE)

    def to_menu(self):
        self.caller.expect("<Hit Any Key>")
        self.caller.send(" ")
        self.caller.expect("Command :")

    def ended(self, code):
        try:
            got = self.proc.wait(BOUND)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise AssertionError("the door did not end")
        assert got == code, "exit code %d, expected %d: %s" % (got, code, self.proc.stderr.read())

    def check(self, what, options=True):
        after = socket_state(self.host)
        if not options:
            after = {"flags": after["flags"]}
            before = {"flags": self.before["flags"]}
        else:
            before = self.before
        assert after == before, "%s: the BBS's socket changed: %r -> %r" % (what, before, after)
        # The BBS still has its caller on the socket.
        if not self.caller.closed:
            self.host.sendall(b"BACK AT THE BBS")
            self.caller.expect("BACK AT THE BBS")

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.proc.stderr.close()
        self.host.close()
        if self.caller.sock is not None:
            self.caller.sock.close()
        shutil.rmtree(self.path, ignore_errors=True)


def leave(door):
    door.to_menu()
    door.caller.send("Q")
    door.caller.expect("Would You Like To See The Player Rankings? ")
    door.caller.send("N")
    door.ended(0)


def hang_up(door):
    door.to_menu()
    door.caller.hang_up()
    door.ended(0)


def time_limit(door):
    door.caller.expect("Time limit exceeded")
    door.ended(0)


def runtime_error(door):
    door.to_menu()
    door.caller.send("A")
    door.ended(2)


def sigterm(door):
    door.to_menu()
    door.proc.send_signal(signal.SIGTERM)
    door.ended(128 + signal.SIGTERM)


def sigkill(door):
    door.to_menu()
    door.proc.kill()
    door.ended(-signal.SIGKILL)


ENDS = [
    ("the caller leaves", leave, {}),
    ("the caller hangs up", hang_up, {}),
    ("the time limit", time_limit, {"minutes": 0}),
    ("a run-time error", runtime_error,
     {"prepare": lambda path: os.remove(os.path.join(path, "SCINAT.DAT"))}),
    ("SIGTERM", sigterm, {}),
]


class HostSocketAfterTheDoor(unittest.TestCase):
    def every_end_leaves_the_socket_as_the_bbs_had_it(self, kind):
        for what, end, options in ENDS:
            with self.subTest(kind=kind, end=what):
                door = HostSocket(kind, **options)
                try:
                    end(door)
                    door.check("%s, %s" % (kind, what))
                finally:
                    door.close()

    def test_every_end_leaves_the_door32_socket_as_the_bbs_had_it(self):
        self.every_end_leaves_the_socket_as_the_bbs_had_it("door32")

    def test_every_end_leaves_the_fd_socket_as_the_bbs_had_it(self):
        self.every_end_leaves_the_socket_as_the_bbs_had_it("fd")

    def test_kill_9_leaves_the_flags_as_they_were(self):
        # Nothing runs after SIGKILL: the door must never have touched the flags.
        for kind in ("door32", "fd"):
            with self.subTest(kind=kind):
                door = HostSocket(kind)
                try:
                    sigkill(door)
                    door.check("%s, kill -9" % kind, options=False)
                finally:
                    door.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
