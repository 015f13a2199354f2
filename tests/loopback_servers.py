"""Loopback servers for the Python checks, started and stopped the same way everywhere.

A server listens on 127.0.0.1 only. It runs either as a program of its own (`Program`: a port
chosen here with `free_port()` and handed to it, or a port the program announces on its
standard output) or in a thread of the check (`Threaded`: a socketserver bound to port 0).
Starting waits until the server accepts connections, within a time-out; a server that does
not start raises `ServerDidNotStart` with the reason and the end of the server's standard
error, after the server has been stopped. Stopping terminates (then kills) a program and
reaps it, or shuts a threaded server down and joins its thread; it runs however the check
ends (both kinds are context managers) and may be called more than once.

    with Program("tinyproxy", [TINYPROXY, "-d", "-c", conf], port=port) as proxy: ...
    with Program("demo WMS", [PYTHON, "serve_demo.py", "0"], announce=r"listening on (\\d+)") as demo:
        demo.port
    srv = Threaded("fixture server", http.server.ThreadingHTTPServer((HOST, 0), Handler)).start()
    ...
    srv.stop()
"""
import re
import socket
import subprocess
import tempfile
import threading
import time

HOST = "127.0.0.1"


class ServerDidNotStart(RuntimeError):
    """A loopback server that did not accept connections; the message says why."""


def free_port():
    """A port of 127.0.0.1 that nothing listens on at the moment."""
    with socket.socket() as s:
        s.bind((HOST, 0))
        return s.getsockname()[1]


def accepts(port, seconds=0.2):
    """Whether something accepts TCP connections on 127.0.0.1:port."""
    try:
        socket.create_connection((HOST, port), seconds).close()
        return True
    except OSError:
        return False


def _tail(text, limit=4000):
    text = text.strip()
    return text if len(text) <= limit else "..." + text[-limit:]


class Program:
    """A server program on a loopback port: `port` when the caller chose it (free_port()),
    else the first group of the `announce` pattern in a line of the program's standard output.
    Its standard error goes to a private file, shown when it does not start."""

    def __init__(self, name, argv, *, port=None, announce=None, timeout=60, env=None, cwd=None, stop_timeout=10):
        if (port is None) == (announce is None):
            raise ValueError("a loopback program needs either a port or an announce pattern")
        self.name = name
        self.argv = [str(a) for a in argv]
        self.port = port
        self.announce = re.compile(announce) if announce is not None else None
        self.timeout = timeout
        self.env = env
        self.cwd = cwd
        self.stop_timeout = stop_timeout
        self.process = None
        self._stderr = None
        self._reader = None
        self._announced = threading.Event()
        self._output = []  # the program's first lines of standard output, for the failure message

    def url(self, path="/"):
        return "http://%s:%d%s" % (HOST, self.port, path)

    def _read_stdout(self):
        # Reads every line, so that a talkative program never blocks on a full pipe.
        for line in self.process.stdout:
            if not self._announced.is_set():
                if len(self._output) < 20:
                    self._output.append(line.rstrip("\n"))
                found = self.announce.search(line)
                if found:
                    self.port = int(found.group(1))
                    self._announced.set()
        self._announced.set()

    def start(self):
        self._stderr = tempfile.TemporaryFile()
        try:
            self.process = subprocess.Popen(
                self.argv, stdin=subprocess.DEVNULL,
                stdout=subprocess.PIPE if self.announce is not None else subprocess.DEVNULL,
                stderr=self._stderr, env=self.env, cwd=self.cwd, encoding="utf-8", errors="replace")
        except OSError as e:
            self._stderr.close()
            raise ServerDidNotStart("%s did not start: %s" % (self.name, e)) from None
        if self.announce is not None:
            self._reader = threading.Thread(target=self._read_stdout, daemon=True)
            self._reader.start()
        deadline = time.monotonic() + self.timeout
        while True:
            if self.process.poll() is not None:
                self._fail("it exited with status %d" % self.process.returncode)
            if self.port is not None and accepts(self.port):
                return self
            if time.monotonic() >= deadline:
                if self.port is None:
                    self._fail("it announced no port within %g s (output: %r)" % (self.timeout, self._output))
                self._fail("nothing accepted connections on %s:%d within %g s" % (HOST, self.port, self.timeout))
            if self.port is None:
                self._announced.wait(0.05)
            else:
                time.sleep(0.05)

    def stderr(self):
        """What the program wrote to its standard error so far."""
        if self._stderr is None or self._stderr.closed:
            return ""
        self._stderr.seek(0)
        return self._stderr.read().decode("utf-8", "replace")

    def _fail(self, reason):
        err = self.stderr()
        self.stop()
        raise ServerDidNotStart("%s did not start: %s%s" % (
            self.name, reason, "\n--- its standard error ---\n" + _tail(err) if err.strip() else " (no standard error)"))

    def stop(self):
        if self.process is not None:
            if self.process.poll() is None:
                self.process.terminate()
                try:
                    self.process.wait(self.stop_timeout)
                except subprocess.TimeoutExpired:
                    self.process.kill()
                    self.process.wait()
            if self._reader is not None:
                self._reader.join(5)
            if self.process.stdout is not None:
                self.process.stdout.close()
            self.process = None
        if self._stderr is not None and not self._stderr.closed:
            self._stderr.close()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


class Threaded:
    """A socketserver (bound to 127.0.0.1, port 0) served by a thread of the check. The server
    object keeps its own attributes; `server` is it and `port` its port."""

    def __init__(self, name, server, *, timeout=10, poll_interval=0.05):
        if server.server_address[0] != HOST:
            raise ValueError("%s: a loopback server listens on %s only" % (name, HOST))
        self.name = name
        self.server = server
        self.port = server.server_address[1]
        self.timeout = timeout
        self.poll_interval = poll_interval
        self.thread = None

    def url(self, path="/"):
        return "http://%s:%d%s" % (HOST, self.port, path)

    def start(self):
        self.thread = threading.Thread(target=self.server.serve_forever,
                                       kwargs={"poll_interval": self.poll_interval}, daemon=True)
        self.thread.start()
        deadline = time.monotonic() + self.timeout
        while not accepts(self.port):
            if not self.thread.is_alive() or time.monotonic() >= deadline:
                self.stop()
                raise ServerDidNotStart("%s did not start: nothing accepted connections on %s:%d within %g s"
                                        % (self.name, HOST, self.port, self.timeout))
            time.sleep(0.05)
        return self

    def stop(self):
        if self.thread is not None:
            if self.thread.is_alive():
                self.server.shutdown()
            self.thread.join(self.timeout)
            self.thread = None
        if self.server.socket.fileno() >= 0:
            self.server.server_close()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
