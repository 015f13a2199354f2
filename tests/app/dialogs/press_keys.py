"""Plays a user at the keyboard on the X display: waits until the window titled <title> has the
input focus (unless <title> is "-"), then does each step in order and prints OK, or FAIL with
the step it did not get past and where the focus was. Each wait has a limit of <seconds>.

A step is an X key name (Escape, Return), keys held together joined by "+" (Alt_L+Down),
"type:<text>" (the text's characters one by one), or "close:<title>" (the window manager's
close of the window titled <title>, as its title bar's button sends it).

usage: press_keys.py <seconds> <title> <step>...
"""
import sys

from x_keyboard import X, XK, User, title_of, xtest

try:
    from Xlib import protocol
except ImportError:
    print("FAIL: python3-xlib is not installed")
    sys.exit(1)

# The characters of "type:" steps that have no key of their own name.
SHIFTED = {":": "colon", " ": "space", ",": "comma", ".": "period", "-": "minus"}


def key_code(conn, name):
    code = conn.keysym_to_keycode(XK.string_to_keysym(name))
    if code == 0:
        print("FAIL: no key for %r" % name)
        sys.exit(1)
    return code


def chord(conn, names):
    codes = [key_code(conn, name) for name in names]
    for code in codes:
        xtest.fake_input(conn, X.KeyPress, code)
    for code in reversed(codes):
        xtest.fake_input(conn, X.KeyRelease, code)
    conn.sync()


def type_text(conn, text):
    for char in text:
        name = SHIFTED.get(char, char)
        keysym = XK.string_to_keysym(name)
        code = conn.keysym_to_keycode(keysym)
        # A character on the shifted level of its key (":" on most layouts) is typed with Shift.
        shifted = conn.keycode_to_keysym(code, 0) != keysym
        chord(conn, (["Shift_L"] if shifted else []) + [name])


def find_window(conn, window, title):
    try:
        if window.get_attributes().map_state == X.IsViewable and window.get_wm_name() is not None:
            if title_of(conn, window) == title:
                return window
        for child in window.query_tree().children:
            found = find_window(conn, child, title)
            if found is not None:
                return found
    except Exception:
        return None
    return None


def close_window(user, title):
    conn = user.conn
    found = []
    user.wait("a window titled %r" % title,
              lambda: found.append(find_window(conn, conn.screen().root, title)) or found[-1] is not None)
    window = found[-1]
    protocols = conn.intern_atom("WM_PROTOCOLS")
    delete = conn.intern_atom("WM_DELETE_WINDOW")
    event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                         data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    window.send_event(event, event_mask=0)
    conn.sync()


def main():
    user = User(float(sys.argv[1]))
    title = sys.argv[2]
    if title != "-":
        user.wait_focus(title, "the window %r has the keyboard" % title)
    for step in sys.argv[3:]:
        if step.startswith("type:"):
            type_text(user.conn, step[len("type:"):])
        elif step.startswith("close:"):
            close_window(user, step[len("close:"):])
        else:
            chord(user.conn, step.split("+"))
    print("OK")
    return 0


if __name__ == "__main__":
    sys.exit(main())
