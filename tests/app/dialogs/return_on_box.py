"""Plays a user at the keyboard on the X display: waits until a window titled <box title> has
the input focus, presses Return through XTest and waits until no window of that title is on the
screen any more. Each wait has a limit of <seconds>; prints OK, or FAIL with the step it did not
get past and where the focus was.

usage: return_on_box.py <box title> <seconds>
"""
import sys

from x_keyboard import User


def main():
    box = sys.argv[1]
    user = User(float(sys.argv[2]))
    user.wait_focus(box, "the message box has the keyboard")
    user.press("Return")
    user.wait_gone(box, "Return closes the message box")
    print("OK")
    return 0


if __name__ == "__main__":
    sys.exit(main())
