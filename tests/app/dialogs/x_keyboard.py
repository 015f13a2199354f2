"""What the keyboard scripts of these window tests share: the X display seen as a user at the
keyboard sees it (the title of the window that has the input focus, whether a window of a title
is on the screen), keys pressed through XTest, and waits with a limit that end the script with
the step it did not get past and where the focus was.

A missing python3-xlib ends the importing script with FAIL.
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
    """The title of the window that has the input focus (or None)."""
    focus = conn.get_input_focus().focus
    if isinstance(focus, int):
        return None
    return title_of(conn, focus)


def viewable(conn, window, title):
    """Whether a window titled `title` is on the screen at or below `window`."""
    try:
        if window.get_attributes().map_state == X.IsViewable and title_of(conn, window) == title:
            return True
        return any(viewable(conn, child, title) for child in window.query_tree().children)
    except Exception:
        return False


class User:
    """A user at the keyboard of $DISPLAY whose every wait has a limit of `seconds`: past it the
    script prints FAIL with the step and where the focus was, and ends (status 1)."""

    def __init__(self, seconds):
        self.conn = display.Display()
        self.seconds = seconds

    def wait(self, what, done):
        """Returns once done() holds, polled every 20 ms."""
        deadline = time.monotonic() + self.seconds
        while time.monotonic() < deadline:
            if done():
                return
            time.sleep(0.02)
        print("FAIL: %s not within %g s; the focus is on %r" % (what, self.seconds, focus_title(self.conn)))
        sys.stdout.flush()
        sys.exit(1)

    def wait_focus(self, title, what):
        """Waits until the window titled `title` has the keyboard."""
        self.wait(what, lambda: focus_title(self.conn) == title)

    def wait_gone(self, title, what):
        """Waits until no window titled `title` is on the screen."""
        root = self.conn.screen().root
        self.wait(what, lambda: not viewable(self.conn, root, title))

    def press(self, keysym_name):
        """Presses and releases the key of `keysym_name` (an X key name such as Return) through
        XTest."""
        code = self.conn.keysym_to_keycode(XK.string_to_keysym(keysym_name))
        xtest.fake_input(self.conn, X.KeyPress, code)
        xtest.fake_input(self.conn, X.KeyRelease, code)
        self.conn.sync()
