"""The rules every registered test keeps, read from ctest's own list of the build's tests
(ctest --show-only=json-v1): each has a time limit, within the CI backstop unless it is a
known long one; each that can skip uses the skip code 77; and no test reads the sources of
the repository's neighbours (a clone must stand alone). Also the one place of the skip rule:
no test program outside tests/testlib and tests/ci_skip.h exits with 77 on its own, and no
Python check gets past a missing module by itself (a note and a pass would pass under CI too).

usage: check_test_registry.py <ctest>
"""
import json
import os
import re
import subprocess
import sys

from testlib import binary_dir, check, finish, source_dir

BACKSTOP = 1800  # seconds: the longest limit a scaled test limit may reach (cmake/OrvantaTargets.cmake)
LONG = {"gpkg_npm_reader_check"}  # installs its peer from the npm registry on a first run

ctest = sys.argv[1]
listing = subprocess.run([ctest, "--show-only=json-v1"], cwd=binary_dir(), capture_output=True, text=True,
                         timeout=60, check=True)
tests = json.loads(listing.stdout)["tests"]
check(len(tests) > 100, f"ctest lists {len(tests)} tests")
source = os.path.realpath(source_dir())
build = os.path.realpath(binary_dir())
outside = os.path.dirname(source) + os.sep
for test in tests:
    name = test["name"]
    props = {p["name"]: p["value"] for p in test.get("properties", [])}
    timeout = props.get("TIMEOUT")
    check(timeout is not None, f"{name}: no TIMEOUT")
    if timeout is not None and name not in LONG:
        check(0 < float(timeout) <= BACKSTOP, f"{name}: TIMEOUT {timeout} s beyond {BACKSTOP} s")
    labels = props.get("LABELS", [])
    if "fuzz" not in labels:
        check(props.get("SKIP_RETURN_CODE") == 77, f"{name}: SKIP_RETURN_CODE {props.get('SKIP_RETURN_CODE')}")
    words = test.get("command", []) + props.get("ENVIRONMENT", [])
    for word in words:
        for path in re.findall(r"/[^\s:;=]+", word):
            real = os.path.realpath(path)
            inside = any(real == top or real.startswith(top + os.sep) for top in (source, build))
            check(inside or not real.startswith(outside), f"{name}: reads {path}, beside the repository")

# Skips decided in one place: a bare 77 exit anywhere else would skip under CI too.
bare = re.compile(r"(sys\.exit|_Exit|exit)\(\s*77\s*\)|return 77\b|else 77\b")
for top in ("tests", "tools", "app", "fuzz", "bench"):
    for folder, _dirs, files in os.walk(os.path.join(source, top)):
        if os.path.join(source, "tests", "testlib") in folder:
            continue
        for f in files:
            if not f.endswith((".py", ".cpp", ".h", ".hpp")) or f in ("ci_skip.h", "check_test_registry.py"):
                continue
            path = os.path.join(folder, f)
            with open(path, encoding="utf-8", errors="replace") as text:
                for number, line in enumerate(text, 1):
                    check(not bare.search(line), f"{os.path.relpath(path, source)}:{number}: exits 77 by itself")
# A Python check without a module ends through skip_or_fail (or a helper that calls it), fails,
# or imports another spelling of the same module; testlib's peers_for_part() does the rest.
handler = re.compile(r"^(\s*)except\s*\(?\s*(ImportError|ModuleNotFoundError)\b")
settles = re.compile(r"skip_or_fail\(|give_up\(|sys\.exit\(1\)|^\s*(from\s+\S+\s+)?import\s")


def unsettled_handlers(lines):
    """The line numbers (from 1) of the handlers of a missing module whose body settles nothing."""
    found = []
    for number, line in enumerate(lines):
        m = handler.match(line)
        if not m:
            continue
        body = []
        for later in lines[number + 1:]:
            if later.strip() and len(later) - len(later.lstrip()) <= len(m.group(1)):
                break
            body.append(later)
        if not any(settles.search(b) for b in body):
            found.append(number + 1)
    return found


# The check first wants each planted handler judged as written.
PLANTED = [
    ("try:\n    import peer\nexcept ImportError:\n    peer = None\n", 1),
    ("try:\n    import peer\nexcept ModuleNotFoundError as e:\n    print('no peer', e)\n    pass\n", 1),
    ("try:\n    import peer\nexcept ImportError:\n    pass\nskip_or_fail('no peer')\n", 1),
    ("def f():\n    try:\n        import peer\n    except (ImportError, OSError):\n        return None\n", 1),
    ("try:\n    import peer\nexcept ImportError as e:\n    skip_or_fail(f'no peer: {e}')\n", 0),
    ("try:\n    import peer\nexcept ImportError:\n\n    sys.exit(1)\n", 0),
    ("try:\n    import peer\nexcept (ImportError, OSError):\n    import other_peer as peer\n", 0),
    ("try:\n    import peer\nexcept ImportError:\n    from somewhere import peer\n", 0),
    ("try:\n    import peer\nexcept KeyError:\n    peer = None\n", 0),
]
for text, want in PLANTED:
    got = unsettled_handlers(text.splitlines())
    check(len(got) == want, f"planted {text!r}: {len(got)} unsettled handler(s) found, not {want}: {got}")

for folder, _dirs, files in os.walk(os.path.join(source, "tests")):
    if os.path.join(source, "tests", "testlib") in folder:
        continue
    for f in files:
        if not f.endswith(".py") or f == "check_test_registry.py":
            continue
        path = os.path.join(folder, f)
        with open(path, encoding="utf-8", errors="replace") as text:
            lines = text.read().splitlines()
        for number in unsettled_handlers(lines):
            check(False, f"{os.path.relpath(path, source)}:{number}: a missing module neither skips through "
                  "skip_or_fail nor fails")
finish("test registry")
