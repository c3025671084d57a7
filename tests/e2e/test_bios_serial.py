#!/usr/bin/python3
"""The door on a PC without a FOSSIL driver (DOOR_FOSSIL=off): vector 14h is the
BIOS serial service, the door's FOSSIL init finds no signature, and after its
warning the door plays on through that service over a TCP line: a whole visit
(telnet and raw callers, right and wrong answers, the rankings) ends with exit
code 0 and the score the caller saw in the roster; a caller who hangs up in
the middle ends the door at once, and the door's own UART driver (INTERNAL)
is unaffected by the setting."""
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from doorlib import (PENALTY, START_POINTS, Caller, Visit, check_roster,  # noqa: E402
                     known_answers, make_door_dir, start_door, wait_exit, write_dorinfo)

NO_FOSSIL = {"DOOR_FOSSIL": "off"}


def whole_visits(internal):
    answers = known_answers()
    for options in ("", ",raw"):
        path = make_door_dir(questions_per_visit=3, internal=internal)
        try:
            write_dorinfo(path, 1, "Bios", "Caller")
            proc, port = start_door(path, 1, env=NO_FOSSIL, options=options)
            plan = [("play", "A", 0), ("play", "C", 2), ("rankings",), ("play", "F", 3)]
            v = Visit(Caller.connect(port, alive=lambda: proc.poll() is None), plan, answers,
                      closing="Y", questions=3)
            v.run()
            assert wait_exit(proc) == 0, "exit code %d" % proc.returncode
            want = START_POINTS + (START_POINTS - 2 * PENALTY)
            assert v.confirmed == want, (v.confirmed, want)
            players = check_roster(os.path.join(path, "players.dat"))
            assert players["BIOS CALLER"][0] == want, players
        finally:
            shutil.rmtree(path, ignore_errors=True)
        print("DOOR_FOSSIL=off, %s driver, %s line: whole visit: ok"
              % ("UART" if internal else "FOSSIL", options[1:] or "telnet"))


def test_whole_visits_through_fossil():
    whole_visits(internal=False)


def test_whole_visits_through_the_uart_driver():
    whole_visits(internal=True)


def test_hang_up_in_the_middle():
    path = make_door_dir()
    try:
        write_dorinfo(path, 1, "Bios", "Caller")
        proc, port = start_door(path, 1, env=NO_FOSSIL)
        c = Caller.connect(port, alive=lambda: proc.poll() is None)
        c.expect("<Hit Any Key>")
        c.send(" ")
        c.expect("Command :")
        c.hang_up()
        assert wait_exit(proc) == 0, "exit code %d" % proc.returncode
    finally:
        shutil.rmtree(path, ignore_errors=True)
    print("DOOR_FOSSIL=off: hang-up at the menu ends the door: ok")

