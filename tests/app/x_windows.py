"""The viewer's main window seen from outside, through the X server and the window manager, for
the window checks: the viewer's environment on a private display, finding its window, the
window's frame on the screen and a close request as the frame's close button sends it.
"""
import os

from testlib import skip_or_fail

try:
    from Xlib import X, protocol
except ImportError:
    skip_or_fail("python3-xlib is not installed")

TITLE = "Orvanta      [free WMS viewer]"


def viewer_env(display_name, home):
    """The environment of a viewer on `display_name` with a private HOME."""
    env = dict(os.environ, DISPLAY=display_name, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               NO_AT_BRIDGE="1", GTK_A11Y="none")
    # The toolkit's own process-lifetime allocations are not ours to report.
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    return env


def find_window(conn, window, title=TITLE):
    """The viewable window titled `title` below `window`, or None."""
    for child in window.query_tree().children:
        try:
            name = child.get_full_property(conn.intern_atom("_NET_WM_NAME"), 0)
            text = name.value.decode("utf-8") if name is not None else child.get_wm_name()
            if text == title and child.get_attributes().map_state == X.IsViewable:
                return child
        except Exception:
            continue
        found = find_window(conn, child, title)
        if found is not None:
            return found
    return None


def frame_extents(conn, window):
    """left, right, top, bottom of the manager's frame around `window` (none: zeros)."""
    extents = window.get_full_property(conn.intern_atom("_NET_FRAME_EXTENTS"), X.AnyPropertyType)
    return tuple(extents.value) if extents is not None else (0, 0, 0, 0)


def frame_rect(conn, window):
    """The window with the manager's frame around it: x, y, width, height on the screen."""
    root = conn.screen().root
    geometry = window.get_geometry()
    origin = window.translate_coords(root, 0, 0)
    left, right, top, bottom = frame_extents(conn, window)
    return (-origin.x - left, -origin.y - top, geometry.width + left + right, geometry.height + top + bottom)


def request_close(conn, window):
    """Asks the window to close (WM_DELETE_WINDOW), as the frame's close button does."""
    message = protocol.event.ClientMessage(
        window=window, client_type=conn.intern_atom("WM_PROTOCOLS"),
        data=(32, [conn.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
    window.send_event(message, event_mask=X.NoEventMask)
    conn.flush()
