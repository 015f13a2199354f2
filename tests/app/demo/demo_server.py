"""Starts the demo WMS of `make run` (app/demo/serve_demo.py) on a free loopback port in this
process, and announces it the way the window tests' harness reads it: "listening on PORT PID".
A SIGTERM to PID ends it (serve_demo.py removes its private folder then).

usage: /usr/bin/python3 demo_server.py <app/demo/serve_demo.py>
"""
import os
import runpy
import sys


class Announce:
    def __init__(self, stream):
        self.stream = stream

    def write(self, text):
        if text.startswith("listening on "):
            text = "%s %d\n" % (text.rstrip("\n"), os.getpid())
        return self.stream.write(text)

    def flush(self):
        self.stream.flush()


def main():
    script = os.path.abspath(sys.argv[1])
    sys.argv = [script, "0"]
    sys.stdout = Announce(sys.stdout)
    runpy.run_path(script, run_name="__main__")


if __name__ == "__main__":
    main()
