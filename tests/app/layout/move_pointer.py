"""Moves the pointer on the X display from (x1, y1) to (x2, y2), no button held. "steps": in
small steps, as a slow hand does (the toolkit sees each step apart). "jump": a few steps to
(x1, y1), then one move to (x2, y2), where it stops: a fast hand whose motion the toolkit sees
as one move (the entry into the window at (x2, y2) is all it reports there). Prints OK.

usage: move_pointer.py steps|jump <x1> <y1> <x2> <y2>
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dialogs"))

from x_keyboard import X, User, xtest  # noqa: E402

STEPS = 12


def move(conn, x, y):
    xtest.fake_input(conn, X.MotionNotify, x=x, y=y)
    conn.sync()
    time.sleep(0.01)


def main():
    conn = User(10).conn
    mode = sys.argv[1]
    x1, y1, x2, y2 = (int(v) for v in sys.argv[2:6])
    if mode == "jump":
        for i in range(4):
            move(conn, x1 + 2 * (3 - i), y1)
        move(conn, x2, y2)
    else:
        for i in range(STEPS + 1):
            move(conn, x1 + (x2 - x1) * i // STEPS, y1 + (y2 - y1) * i // STEPS)
    print("OK")
    return 0


if __name__ == "__main__":
    sys.exit(main())
