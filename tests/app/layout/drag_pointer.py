"""Plays a user with the mouse on the X display: presses the left button at (x1, y1), moves the
pointer in small steps to (x2, y2) and releases it there; with "alt", Alt is held throughout
(the window manager's drag of the window under the pointer). Prints OK.

usage: drag_pointer.py plain|alt <x1> <y1> <x2> <y2>
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dialogs"))

from x_keyboard import X, XK, User, xtest  # noqa: E402

STEPS = 40


def main():
    user = User(10)
    conn = user.conn
    alt = sys.argv[1] == "alt"
    x1, y1, x2, y2 = (int(v) for v in sys.argv[2:6])
    alt_code = conn.keysym_to_keycode(XK.string_to_keysym("Alt_L"))
    xtest.fake_input(conn, X.MotionNotify, x=x1, y=y1)
    conn.sync()
    if alt:
        xtest.fake_input(conn, X.KeyPress, alt_code)
    xtest.fake_input(conn, X.ButtonPress, 1)
    conn.sync()
    for i in range(1, STEPS + 1):
        xtest.fake_input(conn, X.MotionNotify, x=x1 + (x2 - x1) * i // STEPS, y=y1 + (y2 - y1) * i // STEPS)
        conn.sync()
        # The pointer moves as a hand does: the toolkit sees each step apart.
        time.sleep(0.02)
    xtest.fake_input(conn, X.ButtonRelease, 1)
    if alt:
        xtest.fake_input(conn, X.KeyRelease, alt_code)
    conn.sync()
    print("OK")
    return 0


if __name__ == "__main__":
    sys.exit(main())
