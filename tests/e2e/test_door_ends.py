#!/usr/bin/python3
"""Every way build/trivia ends a visit: the caller hanging up at the menu, in the
middle of a guess, in chat and in a text file display; the time limit; a set-up
error; a run-time error; SIGTERM. Each gives its exit code and leaves the sysop's
terminal as it was; the roster holds what the last finished question saved."""
import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from doorlib import TmuxDoor, choose_category, play_to_menu, right_answer, \
    wait_until  # noqa: E402


def ended(door, code=0):
    got = door.wait_exit()
    assert got == code, "exit code %d, expected %d" % (got, code)
    assert door.terminal_restored(), "the sysop's terminal was not restored"
    assert "TRIVIA ZANFEST" not in door.screen(), door.screen()


def test_carrier_loss_at_menu():
    with TmuxDoor() as door:
        play_to_menu(door)
        door.caller.hang_up()
        ended(door)
    print("carrier loss at the menu: ok")


def test_carrier_loss_in_guess():
    with TmuxDoor(questions_per_visit=5) as door:
        c = door.caller
        play_to_menu(door)
        choose_category(door, "A")
        right_answer(door, "FOUR")
        c.wait_for("Command :")
        choose_category(door, "B")
        c.send("FO")
        c.wait_for("FO")
        c.hang_up()
        ended(door)
        assert door.roster() == {"JANE TESTER": 100}, door.roster()
    print("carrier loss in a guess: ok")


def test_carrier_loss_in_chat():
    with TmuxDoor() as door:
        c = door.caller
        play_to_menu(door)
        door.keys("M-c")
        c.wait_for("Chat mode enabled. ESC exits.")
        c.send("bye now")
        c.wait_for("bye now")
        c.hang_up()
        ended(door)
    print("carrier loss in chat: ok")


def test_carrier_loss_in_text_file():
    door = TmuxDoor(graphics=0)  # plain text: the help file pauses every 23 lines
    with open(door.path("QUOLLEX.HLP"), "w", newline="") as f:
        f.write("".join("Help line %d\r\n" % n for n in range(1, 61)))
    with door:
        c = door.caller
        play_to_menu(door)
        c.send("I")
        c.wait_for("Continue,Stop,Non-stop ? ")
        door.wait_screen("Help line 23")
        c.hang_up()
        ended(door)
    print("carrier loss in a text file: ok")


def test_time_out():
    with TmuxDoor(time_left=0) as door:
        door.caller.wait_for("(*** Time limit exceeded ***)")
        ended(door)
    print("time-out: ok")


def test_setup_error():
    with TmuxDoor(drop=False) as door:
        door.wait_screen("ERROR: Can't open DORINFO1.DEF")
        ended(door)
    print("set-up error: ok")


def test_runtime_error():
    door = TmuxDoor()
    os.remove(door.path("SCINAT.DAT"))
    with door:
        play_to_menu(door)
        door.caller.send("A")
        ended(door, 2)
    print("run-time error: ok")


def test_sigterm():
    with TmuxDoor() as door:
        play_to_menu(door)
        pid = wait_until("the door's process", door.door_pid)
        os.kill(pid, signal.SIGTERM)
        ended(door, 128 + signal.SIGTERM)
        wait_until("the line to close", lambda: door.caller.text() is not None and
                   door.caller.closed)
    print("SIGTERM: ok")

