"""Runs a command on a private Xvfb display with the openbox window manager (as a user's desktop
has one: GTK lays windows out differently without one) and returns its exit code. The display
number comes from Xvfb itself (-displayfd), so parallel tests never race for one; the manager
and the server are stopped afterwards, also when the command fails or hangs.

usage: with_xvfb.py <command> [args...]
"""
import os
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from testlib import skip_or_fail  # noqa: E402


def start_xvfb(screen="1920x1200x24"):
    """Returns (server process, display name) of a screen of `screen` (WIDTHxHEIGHTxDEPTH); a
    missing Xvfb ends through skip_or_fail."""
    if shutil.which("Xvfb") is None:
        skip_or_fail("Xvfb is not installed")
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen, "-nolisten", "tcp"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + 20
    while not number.endswith(b"\n") and time.monotonic() < deadline:
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    if not number.strip():
        server.kill()
        raise SystemExit("FAIL: Xvfb did not report a display")
    return server, ":" + number.decode().strip()


def start_window_manager(name):
    """Starts openbox on the display and waits (at most 20 s) until it manages the screen."""
    if shutil.which("openbox") is None:
        skip_or_fail("openbox is not installed")
    manager = subprocess.Popen(["openbox", "--sm-disable"], env=dict(os.environ, DISPLAY=name),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        from Xlib import display as xdisplay  # python3-xlib
    except ImportError:
        manager.kill()
        skip_or_fail("python3-xlib is not installed")
    connection = xdisplay.Display(name)
    check = connection.intern_atom("_NET_SUPPORTING_WM_CHECK")
    deadline = time.monotonic() + 20
    try:
        while time.monotonic() < deadline:
            if manager.poll() is not None:
                raise SystemExit("FAIL: openbox ended at start (%d)" % manager.returncode)
            if connection.screen().root.get_full_property(check, 0) is not None:
                return manager
            time.sleep(0.05)
    finally:
        connection.close()
    manager.kill()
    raise SystemExit("FAIL: openbox did not take the screen within 20 s")


def stop_process(process):
    """Ends `process` with SIGTERM, or SIGKILL after ten seconds."""
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def stop_xvfb(server):
    stop_process(server)


def main():
    # The command gets the test's time limit less a margin for stopping the server here.
    limit = max(10, int(os.environ.get("ORVANTA_TEST_TIMEOUT", "120")) - 10)
    server, name = start_xvfb()
    manager = None
    try:
        manager = start_window_manager(name)
        command = subprocess.Popen(sys.argv[1:], env=dict(os.environ, DISPLAY=name))
        try:
            return command.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            command.kill()
            command.wait()
            print("FAIL: %s did not finish within %d s" % (sys.argv[1], limit))
            return 1
    finally:
        if manager is not None:
            stop_process(manager)
        stop_xvfb(server)


if __name__ == "__main__":
    sys.exit(main())
