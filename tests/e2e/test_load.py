#!/usr/bin/python3
"""32 nodes at once on one door directory, once through each serial driver
(FOSSIL, the door's own UART driver): every door a build/trivia process with
its own caller over TCP (telnet or raw, plain or ANSI), playing a whole visit
(right answers, wrong ones, questions that run out of tries, the rankings,
quitting or playing to the last question). Every visit ends with exit code
0, the roster holds every player once with the score the caller saw, sorted,
and the rankings files list it. And one player on two nodes at once keeps the
points of both visits."""
import os
import shutil
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from doorlib import (PENALTY, QUESTION_SCREEN, RIGHT_SCREEN, START_POINTS, TRIES, Caller,  # noqa: E402
                     Visit, check_question_files, check_rankings, check_roster, date_code,
                     known_answers, make_door_dir, make_roster, start_door, wait_exit,
                     write_dorinfo)

NODES = 32
QUESTIONS = 4


def plan_for(node):
    """A different visit for each node: categories spread over all seven, wrong
    guesses 0-3 (3 runs out of tries), the rankings, Q or the last question."""
    wrongs = [(node * 7 + k * 3) % 5 for k in range(QUESTIONS)]
    wrongs = [min(w, TRIES) for w in wrongs]
    keys = ["ABCDEFG"[(node + k) % 7] for k in range(QUESTIONS)]
    plays = [("play", keys[k], wrongs[k]) for k in range(QUESTIONS)]
    shape = node % 4
    if shape == 0:
        plan = plays
    elif shape == 1:
        plan = plays[:2] + [("rankings",)] + plays[2:3] + [("quit",)]
    elif shape == 2:
        plan = plays[:3] + [("quit",)]
    else:
        plan = [("rankings",)] + plays
    played = [s for s in plan if s[0] == "play"]
    score = sum(START_POINTS - PENALTY * w for _, _, w in played if w < TRIES)
    return plan, score, ("Y" if node % 3 == 0 else "N")


def load(internal):
    answers = known_answers()
    path = make_door_dir(questions_per_visit=QUESTIONS, internal=internal)
    names, results, errors = {}, {}, []
    try:
        day_before = date_code()
        doors = []
        for node in range(1, NODES + 1):
            write_dorinfo(path, node, "Load", "Caller%02d" % node, graphics=2 + node % 2)
            names[node] = "LOAD CALLER%02d" % node
        for node in range(1, NODES + 1):
            doors.append((node,) + start_door(path, node, options=",raw" if node % 4 == 1 else ""))

        def visit(node, proc, port):
            v = None
            try:
                plan, score, closing = plan_for(node)
                v = Visit(Caller.connect(port, alive=lambda: proc.poll() is None), plan,
                          answers, closing=closing, questions=QUESTIONS)
                v.run()
                code = wait_exit(proc)
                assert code == 0, "node %d: exit code %d" % (node, code)
                assert v.confirmed == score, "node %d: caller saw %d, planned %d" % (
                    node, v.confirmed, score)
                results[node] = score
            except Exception as e:  # reported below, with the node, the step and the exit
                where = v.step if v else "connecting"
                errors.append("node %d (%s, door %s): %s: %s" % (
                    node, where, "running" if proc.poll() is None else
                    "ended with %d" % proc.returncode, type(e).__name__, e))
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()

        threads = [threading.Thread(target=visit, args=d) for d in doors]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        assert not errors, "\n".join(errors)

        players = check_roster(os.path.join(path, "players.dat"))
        days = {day_before, date_code()}
        assert sorted(players) == sorted(names.values()), sorted(players)
        for node, name in names.items():
            score, date = players[name]
            assert score == results[node], "%s: roster %d, caller %d" % (name, score, results[node])
            assert date in days, "%s: last played %d" % (name, date)
        check_rankings(path)
        check_question_files(path)
    finally:
        shutil.rmtree(path, ignore_errors=True)
    print("load: %d visits at once through the %s driver: ok" % (
        NODES, "UART" if internal else "FOSSIL"))


def test_load_through_fossil():
    load(internal=False)


def test_load_through_the_uart_driver():
    load(internal=True)


def test_one_player_on_two_nodes_keeps_both_visits_points():
    """The same caller on two nodes, both at the menu (each has read 1,000 points)
    before either answers; each then answers one question right. The roster ends
    with both visits' points, and each caller saw only its own node's score. The
    caller is the exempt player, who may play again on a day already played:
    anyone else is refused on the second node once the first has stored today's
    date, which leaves only a narrow race for two visits at once."""
    answers = known_answers()
    path = make_door_dir(questions_per_visit=1)
    doors = []
    try:
        make_roster(path, [("KEL VORST", 1000, 101)])
        for node in (1, 2):
            write_dorinfo(path, node, "Kel", "Vorst")
            doors.append(start_door(path, node))
        callers = [Caller.connect(port, alive=lambda p=proc: p.poll() is None) for proc, port in doors]
        for c in callers:
            c.expect("<Hit Any Key>")
            c.send(" ")
            c.expect("Command :")
        for c in callers:
            c.send("A")
            c.send(answers[c.expect(QUESTION_SCREEN).group(3).strip()] + "\r")
            assert c.expect(RIGHT_SCREEN).group(1) == str(1000 + START_POINTS)
            c.send(" ")
        for c in callers:
            c.expect("Would You Like To See The Player Rankings?")
            c.send("N")
        for proc, _ in doors:
            assert wait_exit(proc) == 0
        score, date = check_roster(os.path.join(path, "players.dat"))["KEL VORST"]
        assert (score, date) == (1000 + 2 * START_POINTS, date_code()), (score, date)
        check_rankings(path)
    finally:
        for proc, _ in doors:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        shutil.rmtree(path, ignore_errors=True)

