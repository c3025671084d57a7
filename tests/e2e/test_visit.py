#!/usr/bin/python3
"""A whole visit of build/trivia as a sysop and a caller meet it.

The door runs in a private tmux server (the sysop's terminal, 80x25); the caller
connects over TCP (tcp-listen with telnet, as a BBS hands over a modem caller)
and reads the door through pyte, a real terminal emulator.

Run: TRIVIA_BINARY_DIR=build /usr/bin/python3 -m pytest tests/e2e/test_visit.py
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from doorlib import TmuxDoor, check_status_line, choose_category, play_to_menu, \
    right_answer  # noqa: E402


def test_visit():
    with TmuxDoor() as door:
        c = door.caller
        # The status line: the caller's name, the door and node centred, the time.
        row = check_status_line(door, "JANE TESTER")
        minutes, seconds = map(int, re.match(r"(\d+):(\d+)", row[69:]).groups())
        assert minutes == 29 and 1 <= seconds <= 60, row

        play_to_menu(door)
        door.wait_screen("Science & Nature")  # the sysop sees what the caller sees

        # First question: a wrong guess (25 points off), then the right one.
        choose_category(door, "A")
        c.wait_for("What is two plus two?")
        c.send("FIVE\r")
        c.wait_for("Try #2 Out Of 3")
        right_answer(door, "FOUR")
        c.wait_for("Command :")
        assert door.roster() == {"JANE TESTER": 75}, door.roster()

        # The second and last question of the visit, then the closing screen.
        choose_category(door, "B")
        c.wait_for("Historical")
        right_answer(door, "FOUR")
        c.wait_for("Would You Like To See The Player Rankings?")
        door.wait_screen("Would You Like To See The Player Rankings?")
        c.send("N")
        c.wait_for("Returning You To Test Board...")
        code = door.wait_exit()
        assert code == 0, code
        assert door.terminal_restored(), "sysop's terminal not restored"
        assert door.roster() == {"JANE TESTER": 175}, door.roster()
        # The door's screen is gone from the sysop's terminal.
        assert "TRIVIA ZANFEST" not in door.screen(), door.screen()
    print("visit: ok")

