"""The door directory the whole-program benchmarks run build/trivia in: the
demo's files, a QuickBBS control file and a DORINFO1.DEF for a caller on COM1."""
import os
import shutil
import tempfile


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
