#!/usr/bin/python3
"""The sysop's hot keys on build/trivia: ALT-C chat with both sides typing (colours
per side, the word wrap), ALT-H help box and a key putting the screen back, ALT-D
running COMSPEC with the door and the line going on afterwards, the time keys,
the sysop's lone ESC kept out of the caller's guess, and "/?" showing the help
box without reading the drop file."""
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from doorlib import QUESTIONS, TmuxDoor, check_status_line, choose_category, play_to_menu, \
    status_row, wait_until  # noqa: E402


def test_chat():
    with TmuxDoor() as door:
        c = door.caller
        play_to_menu(door)
        door.keys("M-c")
        c.wait_for("Chat mode enabled. ESC exits.")
        door.keys("-l", "hi ")
        c.wait_for("hi ")
        c.send("yo")
        c.wait_for("hi yo")
        row = next(i for i, line in enumerate(c.screen.display) if "hi yo" in line)
        col = c.screen.display[row].find("hi yo")
        sysop_char, caller_char = c.screen.buffer[row][col], c.screen.buffer[row][col + 3]
        assert (sysop_char.fg, sysop_char.bold) == ("blue", True), sysop_char    # light blue
        assert (caller_char.fg, caller_char.bold) == ("brown", True), caller_char  # yellow
        door.wait_screen("hi yo")

        # Word wrap: a word running past column 75 moves to the next line.
        c.send("\r")
        c.send("start " + "w" * 72)
        c.wait_for("w" * 72)
        lines = c.text().split("\n")
        assert any(line.rstrip() == "start" for line in lines), c.text()
        assert any(line.rstrip() == "w" * 72 for line in lines), c.text()

        # ESC from the caller ends the chat; the menu's wait goes on.
        c.send("\x1b")
        wait_until("the chat to end", lambda: c.text() and c.raw.endswith(b"\x1b\x1b[0;37m"))
        c.send("A")
        c.wait_for("Try #1 Out Of 3")
    print("chat: ok")


def test_help_box_and_time_keys():
    with TmuxDoor() as door:
        c = door.caller
        play_to_menu(door)
        check_status_line(door, "JANE TESTER")
        before = door.rows()

        door.keys("M-h")
        door.wait_screen("PortWarden Hot-Key Help Info")
        screen = door.screen()
        for line in ("UP-ARR: Time limit + 2", "DN-ARR: Time limit - 2", "ALT-C:  Forced Chat",
                     "ALT-D:  Drop To Dos", "ALT-H:  Help", "ALT-I:  System Info",
                     "- Any key to continue -"):
            assert line in screen, screen
        c.wait_for("Sysop using system, please stand-by....")
        door.keys("x")
        wait_until("the box to go", lambda: "PortWarden" not in door.screen())
        after = door.rows()
        # The screen as it was, with the two announcement lines scrolled in.
        assert "Science & Nature" in "\n".join(after), after
        assert after[24][:11] == before[24][:11] == "JANE TESTER", (before[24], after[24])

        # Cursor up three times: six minutes more on the status line.
        shown = int(re.match(r"(\d+):", status_row(door)[69:]).group(1))
        door.keys("Up", "Up", "Up")
        wait_until("the added minutes",
                   lambda: int(re.match(r"(\d+):", status_row(door)[69:]).group(1)) >= shown + 6,
                   timeout=60)
    print("help box and time keys: ok")


def test_the_sysops_escape_is_no_caller_input():
    """ALT-I's box waits for no key, so the sysop's hand goes to ESC: that ESC
    must not land in the caller's guess."""
    with TmuxDoor() as door:
        c = door.caller
        play_to_menu(door)
        choose_category(door, "A")
        door.keys("M-i")
        door.wait_for("Current System Information")
        door.keys("Escape")
        time.sleep(0.5)  # a lone ESC, not the start of the ALT key that follows
        # The help box waits for a key of its own; once it shows, the ESC before it was read.
        door.keys("M-h")
        door.wait_for("PortWarden Hot-Key Help Info")
        door.keys("x")
        wait_until("the box to go", lambda: "PortWarden" not in door.screen())
        c.send(QUESTIONS[0][1] + "\r")
        c.wait_for("Points!")
    print("the sysop's escape: ok")


def test_dos_shell():
    door = TmuxDoor()
    marker = door.path("shell.ran")
    script = door.path("shell.sh")
    with open(script, "w") as f:
        f.write("#!/bin/sh\necho shell running > '%s'\n" % marker)
    os.chmod(script, 0o755)
    door.env["COMSPEC"] = script
    with door:
        c = door.caller
        play_to_menu(door)
        door.keys("M-d")
        c.wait_for("Sysop dropping to Dos, please stand-by....")
        wait_until("the shell to run", lambda: os.path.exists(marker))
        # The door goes on, and the line works both ways.
        door.wait_screen("JANE TESTER")
        choose_category(door, "A")
        door.wait_screen("Try #1 Out Of 3")
    print("dos shell: ok")


def test_help_request():
    for request in ("?", "/?"):
        with TmuxDoor(args=[request], caller=False, drop=False) as door:
            door.wait_screen("PortWarden Hot-Key Help Info")
            assert "ERROR" not in door.screen(), door.screen()
            door.keys("x")
            assert door.wait_exit() == 0
            assert door.terminal_restored()
    print("help request: ok")

