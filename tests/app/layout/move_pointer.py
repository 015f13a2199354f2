"""Moves the pointer on the X display from (x1, y1) to (x2, y2) in small steps, no button held,
as a hand does (the toolkit sees each step apart). Prints OK.

usage: move_pointer.py <x1> <y1> <x2> <y2>
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dialogs"))

from x_keyboard import X, User, xtest  # noqa: E402

STEPS = 12


def main():
    conn = User(10).conn
    x1, y1, x2, y2 = (int(v) for v in sys.argv[1:5])
    for i in range(STEPS + 1):
        xtest.fake_input(conn, X.MotionNotify, x=x1 + (x2 - x1) * i // STEPS, y=y1 + (y2 - y1) * i // STEPS)
        conn.sync()
        time.sleep(0.01)
    print("OK")
    return 0


if __name__ == "__main__":
    sys.exit(main())
