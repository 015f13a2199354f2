"""Plays a user at the keyboard on the X display: waits until a message box titled <box title>
has the input focus, presses <answer> (Return, KP_Enter or space) through XTest, waits until the
window titled <dialog title> has the focus again and presses Escape, then waits until that
window is gone. Each wait has a limit of <seconds>; prints OK, or FAIL with the step it did not
get past and where the focus was.

usage: answer_box_keys.py <box title> <dialog title> <answer> <seconds>
"""
import sys

from x_keyboard import User


def main():
    box, dialog, answer = sys.argv[1], sys.argv[2], sys.argv[3]
    user = User(float(sys.argv[4]))
    user.wait_focus(box, "the message box has the keyboard")
    user.press(answer)
    user.wait_focus(dialog, "the dialog has the keyboard again")
    user.press("Escape")
    user.wait_gone(dialog, "Escape closes the dialog")
    print("OK")
    return 0


if __name__ == "__main__":
    sys.exit(main())
