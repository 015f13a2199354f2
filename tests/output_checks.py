"""What the Python checks of written output share: skipping when a peer library is missing,
the path of a test's probe program and the tally of failed checks."""
import importlib
import os
import sys

failures = []


def import_or_skip(what, *modules):
    """The modules, in order; exits with the skip code 77 when one is not installed."""
    try:
        return [importlib.import_module(m) for m in modules]
    except ImportError:
        print(f"{what} is not installed; skipping")
        sys.exit(77)


def probe(suite, name):
    return os.path.join(os.environ["ORVANTA_BINARY_DIR"], "tests", suite, name)


checked = [0]  # how many checks ran


def check(cond, what):
    checked[0] += 1
    if not cond:
        failures.append(what)
        print("FAIL:", what)
