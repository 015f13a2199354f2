"""Shared helpers of the format checks: the probe, the fixture folder, a failure report."""
import json
import os
import subprocess
import sys


def probe_path():
    binary = os.environ.get("ORVANTA_BINARY_DIR")
    if not binary:
        print("ORVANTA_BINARY_DIR is not set; run through ctest")
        sys.exit(77)
    return os.path.join(binary, "tests", "quorvex", "formats", "formats_probe")


def fixtures():
    source = os.environ.get("ORVANTA_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", "..", ".."))
    return os.path.join(source, "tests", "fixtures", "formats")


def run(*args):
    out = subprocess.run([probe_path()] + [str(a) for a in args], check=True, capture_output=True)
    return out.stdout.decode("utf-8"), out.stderr.decode("utf-8")


def read_lines(*args):
    text, _ = run(*args)
    return [json.loads(line) for line in text.splitlines() if line.strip()]


class Report:
    def __init__(self):
        self.failures = 0
        self.checks = 0

    def check(self, ok, what):
        self.checks += 1
        if not ok:
            self.failures += 1
            print("FAIL:", what)

    def finish(self):
        print("%d checks, %d failures" % (self.checks, self.failures))
        sys.exit(1 if self.failures else 0)
