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


def start_xvfb():
    """Returns (server process, display name); exits 77 when Xvfb is missing."""
    if shutil.which("Xvfb") is None:
        print("SKIP: Xvfb is not installed")
        sys.exit(77)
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
    server, name = start_xvfb()
    try:
        command = subprocess.Popen(sys.argv[1:], env=dict(os.environ, DISPLAY=name))
        try:
            return command.wait(timeout=240)
        except subprocess.TimeoutExpired:
            command.kill()
            command.wait()
            print("FAIL: %s did not finish within 240 s" % sys.argv[1])
            return 1
    finally:
        stop_xvfb(server)


if __name__ == "__main__":
    sys.exit(main())
