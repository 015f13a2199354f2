"""Starts the viewer on a private Xvfb display, finds its main window, closes it through the
window manager protocol (WM_DELETE_WINDOW, as a close button does) and checks a clean exit
and the settings file it leaves behind. Every process started here is stopped, also on failure.

usage: gui_window_check.py <orvanta> [screenshot.png]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from testlib import skip_or_fail

TITLE = "Orvanta      [free WMS viewer]"


try:
    from Xlib import X, display, protocol
except ImportError:
    skip_or_fail("python3-xlib is not installed")

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from with_xvfb import start_xvfb, stop_xvfb  # noqa: E402


def find_window(conn, root, title):
    for child in root.query_tree().children:
        try:
            name = child.get_full_property(conn.intern_atom("_NET_WM_NAME"), 0)
            text = name.value.decode("utf-8") if name is not None else child.get_wm_name()
        except Exception:
            continue
        if text == title:
            attrs = child.get_attributes()
            if attrs.map_state == X.IsViewable:
                return child
        found = find_window(conn, child, title)
        if found is not None:
            return found
    return None


def main():
    viewer = os.path.abspath(sys.argv[1])
    screenshot = sys.argv[2] if len(sys.argv) > 2 else None
    home = tempfile.mkdtemp(prefix="orvanta-gui-")
    server, name = start_xvfb()
    app = None
    failures = []
    try:
        env = dict(os.environ, DISPLAY=name, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   NO_AT_BRIDGE="1", GTK_A11Y="none")
        # The toolkit's own process-lifetime allocations are not ours to report.
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
        app = subprocess.Popen([viewer], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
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
            # The panes have settled once the window has its size from the settings.
            geometry = window.get_geometry()
            settle = time.monotonic() + 20
            while (geometry.width, geometry.height) != (800, 600) and time.monotonic() < settle:
                time.sleep(0.05)
                geometry = window.get_geometry()
            if (geometry.width, geometry.height) != (800, 600):
                failures.append("window is %dx%d, not 800x600" % (geometry.width, geometry.height))
            if screenshot:
                subprocess.run(["import", "-display", name, "-window", "root", screenshot], check=False)
            protocols = conn.intern_atom("WM_PROTOCOLS")
            delete = conn.intern_atom("WM_DELETE_WINDOW")
            message = protocol.event.ClientMessage(window=window, client_type=protocols,
                                                   data=(32, [delete, X.CurrentTime, 0, 0, 0]))
            window.send_event(message, event_mask=X.NoEventMask)
            conn.flush()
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
        stop_xvfb(server)
        shutil.rmtree(home, ignore_errors=True)
    if failures:
        print("FAIL:\n" + "\n".join(failures))
        return 1
    print("OK: window found at 800x600 and closed cleanly")
    return 0


if __name__ == "__main__":
    sys.exit(main())
