"""The door directory the whole-program benchmarks run build/trivia in: the
demo's files, a QuickBBS control file and a DORINFO1.DEF for a caller on COM1."""
import os
import shutil
import socket
import tempfile
import time


def door_dir(build, prefix, files=None):
    """A new temporary door directory; files maps extra names to their bytes."""
    path = tempfile.mkdtemp(prefix=prefix)
    demo = os.path.join(build, "demo")
    for name in os.listdir(demo):
        if not name.endswith(".lck"):
            shutil.copy(os.path.join(demo, name), path)
    contents = {
        "triv.ctl": b"BBSTYPE QUICK\r\n",
        "DORINFO1.DEF": b"BENCH BBS\r\nSYS\r\nOP\r\nCOM1\r\n38400 BAUD,N,8,1\r\n0\r\nBENCH\r\nCALLER\r\n"
                        b"TOWN\r\n3\r\n100\r\n60\r\n",
    }
    contents.update(files or {})
    for name, data in contents.items():
        with open(os.path.join(path, name), "wb") as f:
            f.write(data)
    return path


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def connect(port, bound):
    """The caller's socket to a door listening on port, retried until bound seconds."""
    end = time.monotonic() + bound
    while True:
        try:
            return socket.create_connection(("127.0.0.1", port), timeout=bound)
        except OSError:
            if time.monotonic() > end:
                raise
            time.sleep(0.01)


def watch_peak(proc, peak, every=0.01):
    """peak[0] := the door's VmHWM in bytes, read every `every` seconds until it ends."""
    status = "/proc/%d/status" % proc.pid
    while proc.poll() is None:
        try:
            with open(status) as f:
                for entry in f:
                    if entry.startswith("VmHWM:"):
                        peak[0] = max(peak[0], int(entry.split()[1]) * 1024)
        except (OSError, ValueError):
            return
        time.sleep(every)
