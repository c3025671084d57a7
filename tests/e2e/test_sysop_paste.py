#!/usr/bin/python3
"""A sysop pastes into the door: on the local keyboard (the door on a real
terminal in tmux, pasted with tmux's paste-buffer) and on the sysop console's
Unix socket (one write of the whole paste). Pastes of 33, 255 and 4096 bytes,
far more than the keyboard buffer holds, arrive whole and in order: in chat
the caller receives every character, and at the Local Logon prompt the name is
the pasted one (cut only at the prompt's own 255-character field).

Run: TRIVIA_BINARY_DIR=build /usr/bin/python3 -m pytest tests/e2e/test_sysop_paste.py
"""
import os
import re
import shutil
import sys
import threading
import time
import traceback

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from doorlib import WAIT, ListeningDoor, Sysop, TmuxDoor, play_to_menu, wait_until  # noqa: E402

SIZES = (33, 255, 4096)
CHAT_ON = "Chat mode enabled. ESC exits."
ANSI = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]")
NAME_FIELD = 255


def paste_text(size):
    """Letters only: no space (so chat breaks lines without re-typing a word),
    nothing the door takes as a command."""
    return "".join("abcdefghijklmnopqrstuvwxyz"[(i * 7) % 26] for i in range(size))


def tmux_paste(door, text):
    door.tmux("set-buffer", "-b", "paste", "--", text)
    door.tmux("paste-buffer", "-b", "paste", "-d", "-t", "door")


def chat_text(raw):
    """What the caller received in chat, without colours and line breaks."""
    after = raw[raw.rindex(CHAT_ON.encode()) + len(CHAT_ON):]
    return ANSI.sub(b"", after).replace(b"\r", b"").replace(b"\n", b"").decode("cp437")


def chat_paste(door, size, start_chat, paste, end_chat):
    """Chat: the sysop pastes; the caller must receive the whole paste."""
    c = door.caller
    play_to_menu(door)
    start_chat()
    c.wait_for(CHAT_ON)
    text = paste_text(size)
    paste(text)

    # The door takes a key every 20 ms or so: wait as long as the paste moves on.
    got, moved = "", time.monotonic()
    while not got.startswith(text):
        c.pump()
        now_got = chat_text(c.raw)
        if len(now_got) > len(got):
            got, moved = now_got, time.monotonic()
        elif time.monotonic() - moved > WAIT:
            raise AssertionError("%d-byte paste in chat: the caller got %d characters, "
                                 "then nothing for %d s: %r...%r"
                                 % (size, len(got), WAIT, got[:40], got[-40:]))
        time.sleep(0.05)
    assert chat_text(c.raw) == text, (size, len(chat_text(c.raw)))
    end_chat()
    wait_until("the chat to end", lambda: c.text() and c.raw.endswith(b"\x1b\x1b[0;37m"))
    c.send("A")
    c.wait_for("Try #1 Out Of 3")


def chat_on_the_local_keyboard(size):
    with TmuxDoor() as door:
        chat_paste(door, size, lambda: door.keys("M-c"), lambda t: tmux_paste(door, t),
                   lambda: door.keys("Escape"))
    print("local keyboard: %d-byte paste in chat: ok" % size)


def chat_on_the_sysop_socket(size):
    with ListeningDoor() as door:
        sysop = Sysop(door.socket_path)
        sysop.wait_for("JANE TESTER")
        chat_paste(door, size, lambda: sysop.send(b"\x1bc"),
                   lambda t: sysop.send(t.encode()), lambda: sysop.send(b"\x1b"))
        sysop.detach()
    print("sysop socket: %d-byte paste in chat: ok" % size)


def prompt_echo(door):
    """The text echoed after the prompt's ">", over as many rows as it takes."""
    rows = door.rows()
    for i, row in enumerate(rows):
        if row.startswith(">"):
            return row[1:].rstrip() + "".join(r.rstrip() for r in rows[i + 1:24])
    return ""


def local_logon_name(size):
    """Local Logon: a pasted first and last name, then Enter. The prompt echoes
    the first 255 characters; the door keeps 30 of each name."""
    text = "Pat " + paste_text(size - 4)
    with TmuxDoor(drop=False, caller=False, args=["/L"]) as door:
        door.wait_screen("Local Logon")
        tmux_paste(door, text)
        try:
            wait_until("the pasted name", lambda: prompt_echo(door) == text[:NAME_FIELD])
        except AssertionError:
            shown = prompt_echo(door)
            raise AssertionError("%d-byte name pasted: the prompt shows %d characters, %r...%r"
                                 % (size, len(shown), shown[:30], shown[-30:]))
        door.keys("Enter")
        door.wait_screen("Hit Any Key")
        door.keys("x")
        door.wait_screen("Command :")
        door.keys("q")
        door.wait_screen("Rankings?")
        door.keys("n")
        assert door.wait_exit() == 0
        names = list(door.roster())
        first, last = text[:NAME_FIELD].upper().split(" ")
        want = first[:30] + " " + last[:30]
        assert names == [want], "%d-byte name pasted; the roster holds %r" % (
            size, [(len(n), n[:40]) for n in names])
    print("local keyboard: %d-byte name at Local Logon: ok" % size)


def test_pastes_arrive_whole():
    if not shutil.which("tmux"):
        pytest.skip("tmux is not installed")
    # Every case is a door of its own; they run side by side, since a long paste
    # in chat takes the door's own time per key.
    errors = []

    def run(case, size):
        try:
            case(size)
        except Exception:  # reported below, with the case
            errors.append("%s(%d):\n%s" % (case.__name__, size, traceback.format_exc()))

    threads = [threading.Thread(target=run, args=(case, size)) for size in SIZES
               for case in (chat_on_the_local_keyboard, chat_on_the_sysop_socket,
                            local_logon_name)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors, "\n".join(errors)

