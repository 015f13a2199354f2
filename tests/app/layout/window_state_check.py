"""Starts the viewer again and again on private Xvfb screens (1920 and 1000 pixels wide) with
openbox, and checks through the window manager what a user sees of the window's saved state:

- a saved size and position come back as they were (the window's frame, read from the X server),
  and a window moved by the user opens there next time;
- a window maximised through the window manager opens maximised at the next start, filling the
  work area, and its normal size and position stay in the settings (also after a first run that
  ended maximised);
- a saved window larger than the screen or past its edge opens inside the screen, and what it
  saves at exit lies inside the screen too.

Moving, maximising and closing go through the window manager's protocols, as its buttons
do. Every wait has a limit; every process started here is stopped, also on failure.

usage: window_state_check.py <orvanta>
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from testlib import skip_or_fail  # noqa: E402
from with_xvfb import start_window_manager, start_xvfb, stop_process, stop_xvfb  # noqa: E402
from x_windows import TITLE, find_window, frame_extents, frame_rect, request_close, viewer_env  # noqa: E402

try:
    from Xlib import X, display, protocol
except ImportError:
    skip_or_fail("python3-xlib is not installed")

LIMIT = 30  # seconds for each wait


class Failure(Exception):
    pass


def wait(what, done, seconds=LIMIT):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = done()
        if value:
            return value
        time.sleep(0.05)
    raise Failure("%s: not within %d s" % (what, seconds))


class Screen:
    def __init__(self, conn):
        self.conn = conn
        self.root = conn.screen().root

    def atom(self, name):
        return self.conn.intern_atom(name)

    def find(self):
        return find_window(self.conn, self.root, TITLE)

    def work_area(self):
        area = self.root.get_full_property(self.atom("_NET_WORKAREA"), X.AnyPropertyType)
        if area is not None and len(area.value) >= 4:
            return tuple(int(v) for v in area.value[:4])
        geometry = self.root.get_geometry()
        return 0, 0, geometry.width, geometry.height

    def frame_rect(self, window):
        return frame_rect(self.conn, window)

    def maximised(self, window):
        state = window.get_full_property(self.atom("_NET_WM_STATE"), X.AnyPropertyType)
        names = set(state.value) if state is not None else set()
        return {self.atom("_NET_WM_STATE_MAXIMIZED_VERT"), self.atom("_NET_WM_STATE_MAXIMIZED_HORZ")} <= names

    def set_maximised(self, window, on):
        message = protocol.event.ClientMessage(
            window=window, client_type=self.atom("_NET_WM_STATE"),
            data=(32, [1 if on else 0, self.atom("_NET_WM_STATE_MAXIMIZED_VERT"),
                       self.atom("_NET_WM_STATE_MAXIMIZED_HORZ"), 1, 0]))
        self.root.send_event(message, event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
        self.conn.flush()

    def move_resize(self, window, rect):
        """Moves and sizes the window's frame to `rect` as a user's drag does (the manager's
        protocol takes the client's size)."""
        left, right, top, bottom = frame_extents(self.conn, window)
        flags = X.NorthWestGravity | (0xF << 8) | (2 << 12)
        message = protocol.event.ClientMessage(
            window=window, client_type=self.atom("_NET_MOVERESIZE_WINDOW"),
            data=(32, [flags, rect[0], rect[1], rect[2] - left - right, rect[3] - top - bottom]))
        self.root.send_event(message, event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
        self.conn.flush()

    def close(self, window):
        request_close(self.conn, window)


def read_settings(home):
    values = {}
    path = os.path.join(home, ".Orvanta")
    if os.path.exists(path):
        for line in open(path, encoding="utf-8"):
            key, _, value = line.strip().partition("=")
            values[key] = value
    return values


def write_settings(home, **values):
    with open(os.path.join(home, ".Orvanta"), "w", encoding="utf-8") as out:
        for key, value in values.items():
            out.write("%s=%s\n" % (key, value))


def saved_rect(settings):
    return tuple(int(settings.get(key, "-1")) for key in ("PaneX", "PaneY", "PaneWidth", "PaneHeight"))


class Viewer:
    """One run of the viewer on the display; `stop` closes it through the window manager."""

    def __init__(self, path, name, home, screen):
        self.screen = screen
        self.process = subprocess.Popen([path], env=viewer_env(name, home), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.window = wait("a viewable window titled %r" % TITLE, self.found)

    def found(self):
        if self.process.poll() is not None:
            raise Failure("the viewer ended at start (%d): %s" %
                          (self.process.returncode, self.process.stderr.read().decode(errors="replace")))
        return self.screen.find()

    def stop(self):
        self.screen.close(self.window)
        try:
            _, err = self.process.communicate(timeout=LIMIT)
        except subprocess.TimeoutExpired:
            self.kill()
            raise Failure("the viewer did not exit within %d s of the close request" % LIMIT)
        if self.process.returncode != 0:
            raise Failure("exit code %d: %s" % (self.process.returncode, err.decode(errors="replace")))

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def inside(rect, area):
    x, y, w, h = rect
    ax, ay, aw, ah = area
    return x >= ax and y >= ay and x + w <= ax + aw and y + h <= ay + ah


def check_screen(viewer_path, size):
    """The checks on one screen; returns the lines of what was seen."""
    server, name = start_xvfb(size)
    manager = None
    viewer = None
    home = tempfile.mkdtemp(prefix="orvanta-window-state-")
    seen = []
    try:
        manager = start_window_manager(name)
        screen = Screen(display.Display(name))
        area = screen.work_area()
        normal = (30, 40, 700, 500)

        # 1. The saved size and position come back; moved by the user, it saves that. (Only
        # moved: a size the manager gives is known to the toolkit a moment later than to the
        # X server, and a close request at once would race with it.)
        write_settings(home, PaneX=normal[0], PaneY=normal[1], PaneWidth=normal[2], PaneHeight=normal[3])
        viewer = Viewer(viewer_path, name, home, screen)
        wait("the window at its saved place %r (it is at %r)" % (normal, screen.frame_rect(viewer.window)),
             lambda: screen.frame_rect(viewer.window) == normal)
        moved = (60, 80) + normal[2:]
        screen.move_resize(viewer.window, moved)
        wait("the window moved to %r (it is at %r)" % (moved, screen.frame_rect(viewer.window)),
             lambda: screen.frame_rect(viewer.window) == moved)
        viewer.stop()
        settings = read_settings(home)
        if settings.get("Maximized") != "0" or saved_rect(settings) != moved:
            raise Failure("a window moved to %r saved %r" % (moved, settings))
        seen.append("saved place %r kept, moved to %r and saved" % (normal, moved))

        # 2. It opens there; maximised through the manager, it saves so with its normal place.
        viewer = Viewer(viewer_path, name, home, screen)
        wait("the window reopened at %r (it is at %r)" % (moved, screen.frame_rect(viewer.window)),
             lambda: not screen.maximised(viewer.window) and screen.frame_rect(viewer.window) == moved)
        screen.set_maximised(viewer.window, True)
        wait("the window maximised over the work area %r (it is at %r)" % (area, screen.frame_rect(viewer.window)),
             lambda: screen.maximised(viewer.window) and screen.frame_rect(viewer.window) == area)
        viewer.stop()
        settings = read_settings(home)
        if settings.get("Maximized") != "1" or saved_rect(settings) != moved:
            raise Failure("a maximised window saved %r" % settings)
        seen.append("reopened at %r, maximised and saved" % (moved,))

        # 3. It opens maximised, and keeps its normal place in the settings.
        viewer = Viewer(viewer_path, name, home, screen)
        wait("the window reopened maximised over %r (it is at %r, maximised: %s)" %
             (area, screen.frame_rect(viewer.window), screen.maximised(viewer.window)),
             lambda: screen.maximised(viewer.window) and screen.frame_rect(viewer.window) == area)
        viewer.stop()
        settings = read_settings(home)
        if settings.get("Maximized") != "1" or saved_rect(settings) != moved:
            raise Failure("a window reopened maximised saved %r" % settings)
        seen.append("reopened maximised over %r" % (area,))

        # 4. A first run (no settings) maximised through the manager saves the normal place it
        # had before, not the unknown geometry it started with.
        shutil.rmtree(home, ignore_errors=True)
        os.makedirs(home)
        viewer = Viewer(viewer_path, name, home, screen)
        first = {}

        def settled():
            rect = screen.frame_rect(viewer.window)
            if screen.maximised(viewer.window) or rect != first.get("rect"):
                first["rect"] = rect
                first["since"] = time.monotonic()
                return False
            return rect[2] == 800 and time.monotonic() - first["since"] > 0.5

        wait("the first window at 800x600 (it is at %r)" % (screen.frame_rect(viewer.window),), settled)
        normal_first = first["rect"]
        screen.set_maximised(viewer.window, True)
        wait("the first window maximised over the work area %r (it is at %r)" %
             (area, screen.frame_rect(viewer.window)),
             lambda: screen.maximised(viewer.window) and screen.frame_rect(viewer.window) == area)
        viewer.stop()
        settings = read_settings(home)
        if settings.get("Maximized") != "1" or saved_rect(settings) != normal_first:
            raise Failure("a first window maximised from %r saved %r" % (normal_first, settings))
        seen.append("first run maximised from %r saved it" % (normal_first,))

        # 5. Saved wider than the screen and past its right edge: inside the screen, then and at exit.
        too_wide = (area[2] - 300, 50, area[2] + 400, 500)
        write_settings(home, PaneX=too_wide[0], PaneY=too_wide[1], PaneWidth=too_wide[2], PaneHeight=too_wide[3])
        viewer = Viewer(viewer_path, name, home, screen)
        wait("the window saved at %r inside the work area %r (it is at %r)" %
             (too_wide, area, screen.frame_rect(viewer.window)),
             lambda: inside(screen.frame_rect(viewer.window), area))
        opened = screen.frame_rect(viewer.window)
        viewer.stop()
        settings = read_settings(home)
        if not inside(saved_rect(settings), area):
            raise Failure("the window saved %r, outside the work area %r" % (saved_rect(settings), area))
        seen.append("saved at %r, opened at %r, saved %r" % (too_wide, opened, saved_rect(settings)))
        return seen
    finally:
        if viewer is not None:
            viewer.kill()
        if manager is not None:
            stop_process(manager)
        stop_xvfb(server)
        shutil.rmtree(home, ignore_errors=True)


def main():
    viewer = os.path.abspath(sys.argv[1])
    failures = []
    for size in ("1920x1200x24", "1000x700x24"):
        try:
            for line in check_screen(viewer, size):
                print("%s: %s" % (size, line))
        except Failure as failure:
            failures.append("%s: %s" % (size, failure))
    if failures:
        print("FAIL:\n" + "\n".join(failures))
        return 1
    print("OK: the window's saved state comes back on both screens")
    return 0


if __name__ == "__main__":
    sys.exit(main())
