"""Plays a user at the keyboard on the X display: waits until the window titled <dialog title>
has the input focus, presses Escape through XTest, then waits until that window is gone. Each
wait has a limit of <seconds>; prints OK, or FAIL with the step it did not get past and where
the focus was.

usage: escape_keys.py <dialog title> <seconds>
"""
import sys

from x_keyboard import User


def main():
    dialog = sys.argv[1]
    user = User(float(sys.argv[2]))
    user.wait_focus(dialog, "the dialog has the keyboard")
    user.press("Escape")
    user.wait_gone(dialog, "Escape closes the dialog")
    print("OK")
    return 0


if __name__ == "__main__":
    sys.exit(main())
