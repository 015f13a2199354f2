"""Starts the viewer on a private Xvfb display with the openbox window manager, finds its main
window, checks its size with the manager's frame (800x600, as the settings keep it), closes it
through the window manager protocol (WM_DELETE_WINDOW, as a close button does) and checks a
clean exit and the settings file it leaves behind. Every process started here is stopped, also
on failure.

usage: gui_window_check.py <orvanta> [screenshot.png]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from testlib import skip_or_fail

try:
    from Xlib import display
except ImportError:
    skip_or_fail("python3-xlib is not installed")

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from with_xvfb import start_window_manager, start_xvfb, stop_process, stop_xvfb  # noqa: E402
from x_windows import TITLE, find_window, frame_rect, request_close, viewer_env  # noqa: E402


def main():
    viewer = os.path.abspath(sys.argv[1])
    screenshot = sys.argv[2] if len(sys.argv) > 2 else None
    home = tempfile.mkdtemp(prefix="orvanta-gui-")
    server, name = start_xvfb()
    manager = None
    app = None
    failures = []
    try:
        manager = start_window_manager(name)
        app = subprocess.Popen([viewer], env=viewer_env(name, home), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        conn = display.Display(name)
        root = conn.screen().root
        window = None
        deadline = time.monotonic() + 60
        while window is None and time.monotonic() < deadline and app.poll() is None:
            window = find_window(conn, root, TITLE)
            if window is None:
                time.sleep(0.2)
        if window is None:
            failures.append("no viewable window titled %r" % TITLE)
        else:
            # The panes have settled once the window, with the manager's frame around it, has
            # its size from the settings.
            size = frame_rect(conn, window)[2:]
            settle = time.monotonic() + 20
            while size != (800, 600) and time.monotonic() < settle:
                time.sleep(0.05)
                size = frame_rect(conn, window)[2:]
            if size != (800, 600):
                failures.append("window with its frame is %dx%d, not 800x600" % size)
            if screenshot:
                subprocess.run(["import", "-display", name, "-window", "root", screenshot], check=False)
            request_close(conn, window)
        try:
            out, err = app.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            app.kill()
            out, err = app.communicate()
            failures.append("the viewer did not exit within 30 s of the close request")
        if app.returncode != 0:
            failures.append("exit code %d; stderr:\n%s" % (app.returncode, err.decode(errors="replace")))
        config = os.path.join(home, ".Orvanta")
        if not failures:
            if not os.path.exists(config):
                failures.append("no settings file at %s" % config)
            else:
                text = open(config, encoding="utf-8").read()
                for key in ("Layout=", "PaneX=", "PaneY=", "PaneWidth=800", "PaneHeight=600",
                            "HttpProxy=", "LastDirectory="):
                    if key not in text:
                        failures.append("settings file lacks %r:\n%s" % (key, text))
                if os.stat(config).st_mode & 0o077:
                    failures.append("settings file is readable by others")
    finally:
        if app is not None and app.poll() is None:
            app.kill()
            app.wait()
        if manager is not None:
            stop_process(manager)
        stop_xvfb(server)
        shutil.rmtree(home, ignore_errors=True)
    if failures:
        print("FAIL:\n" + "\n".join(failures))
        return 1
    print("OK: window found at 800x600 with its frame and closed cleanly")
    return 0


if __name__ == "__main__":
    sys.exit(main())
