"""Plays a user at the keyboard on the X display: waits until a window titled <box title> has
the input focus, presses Return through XTest and waits until no window of that title is on the
screen any more. Each wait has a limit of <seconds>; prints OK, or FAIL with the step it did not
get past and where the focus was.

usage: return_on_box.py <box title> <seconds>
"""
import sys
import time

try:
    from Xlib import X, XK, display
    from Xlib.ext import xtest
except ImportError:
    print("FAIL: python3-xlib is not installed")
    sys.exit(1)


def title_of(conn, window):
    """The title of the top-level window holding `window` (or None)."""
    name_atom = conn.intern_atom("_NET_WM_NAME")
    while window and window != conn.screen().root:
        try:
            name = window.get_full_property(name_atom, 0)
            if name is not None:
                return name.value.decode("utf-8", "replace")
            text = window.get_wm_name()
            if text:
                return text
            window = window.query_tree().parent
        except Exception:
            return None
    return None


def focus_title(conn):
    focus = conn.get_input_focus().focus
    if isinstance(focus, int):
        return None
    return title_of(conn, focus)


def viewable(conn, window, title):
    try:
        if window.get_attributes().map_state == X.IsViewable and title_of(conn, window) == title:
            return True
        return any(viewable(conn, child, title) for child in window.query_tree().children)
    except Exception:
        return False


def main():
    box, seconds = sys.argv[1], float(sys.argv[2])
    conn = display.Display()
    root = conn.screen().root

    def wait(what, done):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if done():
                return
            time.sleep(0.02)
        print("FAIL: %s not within %g s; the focus is on %r" % (what, seconds, focus_title(conn)))
        sys.stdout.flush()
        sys.exit(1)

    wait("the message box has the keyboard", lambda: focus_title(conn) == box)
    code = conn.keysym_to_keycode(XK.string_to_keysym("Return"))
    xtest.fake_input(conn, X.KeyPress, code)
    xtest.fake_input(conn, X.KeyRelease, code)
    conn.sync()
    wait("Return closes the message box", lambda: not viewable(conn, root, box))
    print("OK")
    return 0


if __name__ == "__main__":
    sys.exit(main())
