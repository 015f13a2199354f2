"""The start-a-server helper of the Python checks (tests/loopback_servers.py) against real
programs on loopback: a server that starts is reachable and gone once stopped; one that exits,
never listens, announces nothing or cannot be run is a failure naming the reason and showing
its standard error, and is reaped; one that ignores SIGTERM is killed; a check that raises
inside the `with` still stops its server."""
import http.server
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from loopback_servers import HOST, Program, ServerDidNotStart, Threaded, accepts, free_port  # noqa: E402
from testlib import check, failures  # noqa: E402

PYTHON = "/usr/bin/python3"


def listener(port_expr, before="", after=""):
    """A Python program that listens on 127.0.0.1 (port from port_expr) and runs until stopped."""
    return [PYTHON, "-c",
            "import socket, sys, time, signal\n" + before +
            "s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
            "s.bind(('127.0.0.1', %s)); s.listen(4)\n" % port_expr + after +
            "while True:\n    c, _ = s.accept(); c.close()\n"]


def gone(pid):
    """Whether pid names no process any more (reaped, not a zombie)."""
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return True
    return False


def chosen(name):
    """A program listening on a port chosen just before it starts (chosen earlier, another test
    of the suite may have been given it meanwhile)."""
    port = free_port()
    return Program(name, listener(port), port=port)


ANNOUNCING = listener(0, after="print('ready on', s.getsockname()[1], flush=True)\n")

# (label, how the program is started, the words its failure must hold or None when it starts)
CASES = [
    ("chosen port", lambda: chosen("chosen"), None),
    ("announced port", lambda: Program("announced", ANNOUNCING, announce=r"ready on (\d+)"), None),
    ("exits at once", lambda: Program("quitter", [PYTHON, "-c", "import sys; sys.stderr.write('no config file\\n');"
                                                  " sys.exit(3)"], port=free_port()),
     ["quitter did not start", "exited with status 3", "no config file"]),
    ("never listens", lambda: Program("sleeper", [PYTHON, "-c", "import sys, time; print('starting', file=sys.stderr,"
                                                  " flush=True); time.sleep(60)"], port=free_port(), timeout=1),
     ["sleeper did not start", "nothing accepted connections", "within 1 s", "starting"]),
    ("announces nothing", lambda: Program("mute", listener(0, after="print('hello', flush=True)\n"),
                                          announce=r"ready on (\d+)", timeout=1),
     ["mute did not start", "announced no port", "hello", "no standard error"]),
    ("cannot be run", lambda: Program("absent", ["/nonexistent/server"], port=free_port()),
     ["absent did not start", "No such file"]),
]

for label, make, words in CASES:
    server = make()
    try:
        with server:
            pid = server.process.pid
            check(words is None, f"{label}: started, expected {words}")
            check(accepts(server.port), f"{label}: nothing on port {server.port}")
        check(server.process is None and gone(pid), f"{label}: the server was not reaped")
        check(not accepts(server.port), f"{label}: port {server.port} still answers after stop")
    except ServerDidNotStart as e:
        message = str(e)
        print(f"{label}: {message!r}")
        check(words is not None and all(w in message for w in words), f"{label}: {message!r} lacks {words}")
        check(server.process is None, f"{label}: the failed server was not reaped")

# SIGTERM ignored: stop kills it after the stop time-out.
stubborn = Program("stubborn", listener(0, before="signal.signal(signal.SIGTERM, signal.SIG_IGN)\n",
                                        after="print('ready on', s.getsockname()[1], flush=True)\n"),
                   announce=r"ready on (\d+)", stop_timeout=1)
stubborn.start()
pid = stubborn.process.pid
stubborn.stop()
check(gone(pid) and not accepts(stubborn.port), "a server that ignores SIGTERM was not killed")
stubborn.stop()  # a second stop does nothing

# An exception inside the `with` still stops a program and a threaded server.
for make in (lambda: Program("raiser", ANNOUNCING, announce=r"ready on (\d+)"),
             lambda: Threaded("threaded", http.server.ThreadingHTTPServer((HOST, 0),
                                                                          http.server.BaseHTTPRequestHandler))):
    server = make()
    try:
        with server:
            check(accepts(server.port), f"{server.name}: not serving")
            raise KeyError("check failed")
    except KeyError:
        pass
    check(not accepts(server.port), f"{server.name}: still serving after an exception")
    server.stop()

print(f"{len(failures)} failures")
sys.exit(1 if failures else 0)
