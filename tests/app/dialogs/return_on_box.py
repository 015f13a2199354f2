"""Plays a user at the keyboard on the X display: waits until a window titled <box title> has
the input focus, presses Return through XTest and waits until no window of that title is on the
screen any more. Each wait has a limit of <seconds>; prints OK, or FAIL with the step it did not
get past and where the focus was.

usage: return_on_box.py <box title> <seconds>
"""
import sys

from x_keyboard import connect, focus_title, press, viewable, waiter


def main():
    box, seconds = sys.argv[1], float(sys.argv[2])
    conn = connect()
    root = conn.screen().root
    wait = waiter(conn, seconds)
    wait("the message box has the keyboard", lambda: focus_title(conn) == box)
    press(conn, "Return")
    wait("Return closes the message box", lambda: not viewable(conn, root, box))
    print("OK")
    return 0


if __name__ == "__main__":
    sys.exit(main())
