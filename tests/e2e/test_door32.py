#!/usr/bin/python3
"""build/trivia started the way current BBS packages start a door: a DOOR32.SYS
naming the caller's socket as an inherited handle (comm type 2), a handle that
is not open, and a local session (comm type 0) with the keys from the sysop's
terminal in tmux."""
import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from doorlib import QUESTIONS, ScreenCaller, TmuxDoor, door32_dir as door_dir, \
    door32_on_a_socket, finish_door as finish, play_one_question, roster_names, \
    run_door32 as run_door  # noqa: E402


def door32_sys(comm_type, handle, name="Jane Tester", node=3, baud=38400):
    return ("%d\r\n%d\r\n%d\r\nTest BBS 1.0\r\n7\r\n%s\r\njt\r\n100\r\n30\r\n1\r\n%d\r\n"
            % (comm_type, handle, baud, name, node))


class InheritedSocket(unittest.TestCase):
    def test_visit_over_the_handle(self):
        with door32_on_a_socket(lambda handle: door32_sys(2, handle)) as (ours, d, proc):
            c = ScreenCaller(ours, telnet=False)
            c.wait_for("<Hit Any Key>")
            self.assertIn("For Exclusive Use On : Test Board", c.text())
            self.assertNotIn(b"\xff\xfb", c.raw)  # no telnet offers: the BBS keeps telnet
            play_one_question(c)
            code, _ = finish(proc)
            self.assertEqual(code, 0)
            self.assertEqual(roster_names(d), ["JANE TESTER"])
            with open(os.path.join(d, "RANKINGS.TXT"), encoding="cp437") as f:
                self.assertIn("JANE TESTER", f.read())

    def test_telnet_on_the_handle_when_asked(self):
        with door32_on_a_socket(lambda handle: door32_sys(2, handle), telnet=True) as (ours, _, proc):
            c = ScreenCaller(ours, telnet=False)
            c.wait_for("<Hit Any Key>")
            self.assertTrue(c.raw.startswith(b"\xff\xfb\x01"), c.raw[:12])  # WILL ECHO first
            c.sock.sendall(b"\xff\xfd\x01\r\x00")  # DO ECHO, then Enter as telnet sends it
            c.wait_for("Science & Nature")
            ours.close()  # hanging up ends the door
            self.assertEqual(finish(proc)[0], 0)

    def test_handle_not_open(self):
        closed = os.open(os.devnull, os.O_RDONLY)
        os.close(closed)
        for handle in (-1, closed, 999):
            d = door_dir(door32_sys(2, handle))
            try:
                code, _ = finish(run_door(d))
                self.assertEqual(code, 0, handle)
                self.assertFalse(os.path.exists(os.path.join(d, "players.dat")), handle)
            finally:
                shutil.rmtree(d, ignore_errors=True)

    def test_handle_not_open_is_named_on_the_sysop_screen(self):
        door = TmuxDoor(control="BBSTYPE DOOR32\r\n", caller=False, drop=False)
        door.write("DOOR32.SYS", door32_sys(2, 987))
        with door:
            door.wait_screen("ERROR: Comm handle 987 from DOOR32.SYS is not open!")
            self.assertEqual(door.wait_exit(), 0)
            self.assertTrue(door.terminal_restored())


class LocalSession(unittest.TestCase):
    def test_comm_type_zero_plays_on_the_local_keyboard(self):
        door = TmuxDoor(control="BBSTYPE DOOR32\r\n", caller=False, drop=False,
                    questions_per_visit=1)
        door.write("DOOR32.SYS", door32_sys(0, 0, name="Ada Local", node=4))
        with door:
            door.wait_screen("<Hit Any Key>")
            self.assertNotIn("Local Logon", door.screen())  # the name came from the file
            door.keys("Space")
            door.wait_screen("Science & Nature")
            self.assertIn("ADA LOCAL", door.rows()[24])
            self.assertIn("Node 4", door.rows()[24])
            door.keys("A")
            door.wait_screen(QUESTIONS[0][0])
            door.keys(QUESTIONS[0][1], "Enter")
            door.wait_screen("Points!")
            door.wait_screen("<Hit Any Key>")
            door.keys("Space")
            door.wait_screen("Would You Like To See The Player Rankings?")
            door.keys("N")
            self.assertEqual(door.wait_exit(), 0)
            self.assertEqual(door.roster(), {"ADA LOCAL": 100})


if __name__ == "__main__":
    unittest.main(verbosity=2)
