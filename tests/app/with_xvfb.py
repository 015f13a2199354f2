"""Runs a command on a private Xvfb display and returns its exit code. The display number comes
from Xvfb itself (-displayfd), so parallel tests never race for one; the server is stopped
afterwards, also when the command fails or hangs.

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


def start_xvfb():
    """Returns (server process, display name); a missing Xvfb ends through skip_or_fail."""
    if shutil.which("Xvfb") is None:
        skip_or_fail("Xvfb is not installed")
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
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


def stop_xvfb(server):
    server.send_signal(signal.SIGTERM)
    try:
        server.wait(timeout=10)
    except subprocess.TimeoutExpired:
        server.kill()
        server.wait()


def main():
    # The command gets the test's time limit less a margin for stopping the server here.
    limit = max(10, int(os.environ.get("ORVANTA_TEST_TIMEOUT", "120")) - 10)
    server, name = start_xvfb()
    try:
        command = subprocess.Popen(sys.argv[1:], env=dict(os.environ, DISPLAY=name))
        try:
            return command.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            command.kill()
            command.wait()
            print("FAIL: %s did not finish within %d s" % (sys.argv[1], limit))
            return 1
    finally:
        stop_xvfb(server)


if __name__ == "__main__":
    sys.exit(main())
