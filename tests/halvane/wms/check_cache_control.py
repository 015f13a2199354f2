"""How long the capabilities cache keeps a document, for Cache-Control lists no one chose: a
seeded generator of well-formed lists (known directives, extensions whose names or quoted
arguments hold the words of known ones, quoted strings with commas and escapes, blanks and
empty elements, any case, one to three header lines) judged by Python's own splitter of HTTP
lists (urllib.request.parse_http_list, which keeps commas inside quoted strings) and the rules
a private cache follows: no-store or no-cache forbid reuse, the first max-age counts (stale when
it is no number, at most a day), s-maxage and unknown directives are ignored, else an hour.

usage: check_cache_control.py <wms_tool>
"""
import random
import re
import subprocess
import sys
from urllib.request import parse_http_list

from testlib import check, finish

tool = sys.argv[1]
NOW = 1767052800
DEFAULT, LONGEST = 3600, 86400
SEED, COUNT = 20251230, 4000

KNOWN = ["max-age", "s-maxage", "no-cache", "no-store", "public", "private", "must-revalidate", "immutable",
         "proxy-revalidate", "no-transform", "stale-while-revalidate"]
CONFUSERS = ["x-max-age", "max-agex", "max_age", "no-cache-hint", "no-store-x", "ext", "xno-cache", "s-max-age",
             "maxage", "no-caches"]


def cased(rng, name):
    return "".join(c.upper() if rng.random() < 0.3 else c for c in name)


def quoted(rng):
    pieces = [",", " ", "max-age=5", "no-cache", "no-store", "=", ";", "a", "\\\"", "\\\\", "\\x", "7", "\t"]
    return '"' + "".join(rng.choice(pieces) for _ in range(rng.randint(0, 6))) + '"'


def argument(rng, name):
    r = rng.random()
    if r < 0.35:
        return ""
    if r < 0.7 and name.lower() in ("max-age", "s-maxage"):
        digits = rng.choice(["0", "5", "60", "0042", "3600", "86400", "86401", "99999999999999999999999"])
        return "=" + (f'"{digits}"' if rng.random() < 0.25 else digits)
    if r < 0.8:
        return "=" + rng.choice(["soon", "1h", "abc", "60s", "x1"])
    return "=" + quoted(rng)


def header_line(rng):
    elements = []
    for _ in range(rng.randint(0, 5)):
        r = rng.random()
        # max-age often, the two that forbid reuse seldom: every outcome comes often enough.
        name = "max-age" if r < 0.3 else rng.choice(KNOWN if r < 0.6 else CONFUSERS)
        if name in ("no-cache", "no-store") and rng.random() < 0.7:
            name = rng.choice(CONFUSERS)
        elements.append(cased(rng, name) + argument(rng, name))
    out = ""
    for i, e in enumerate(elements):
        if i > 0:
            out += rng.choice(["", " ", "\t"]) + "," + rng.choice(["", " ", "  ", "\t"])
        if rng.random() < 0.1:
            out += "," + rng.choice(["", " "])  # an empty element
        out += e
    return out


def expected(lines):
    elements = [e for line in lines for e in parse_http_list(line)]
    has_max_age, max_age = False, 0
    for element in elements:
        if not element:
            continue
        name, _, arg = element.partition("=")
        name = name.lower()
        if name in ("no-store", "no-cache"):
            return 0
        if name == "max-age" and not has_max_age:
            has_max_age = True
            # parse_http_list drops the escapes of a quoted string and keeps its quotes.
            if len(arg) >= 2 and arg[0] == arg[-1] == '"':
                arg = arg[1:-1]
            max_age = min(int(arg), LONGEST) if re.fullmatch(r"[0-9]+", arg) else 0
    return max_age if has_max_age else DEFAULT


rng = random.Random(SEED)
cases = []
for _ in range(COUNT):
    cases.append([header_line(rng) for _ in range(rng.randint(1, 3))])
# The chosen confusers and ordinary forms ride along with the generated ones.
cases += [["x-max-age=7"], ['ext="no-cache"'], ["no-cache-hint"], ['ext="a, max-age=5"'], ["max-age=60"],
          ["public, max-age=60"], ["s-maxage=60"], ["no-store"], ["no-cache"], ["private", "max-age=30"]]
stdin = "".join("\x1f".join(lines) + "\n" for lines in cases)
p = subprocess.run([tool, "lifetime", str(NOW)], input=stdin.encode(), capture_output=True, timeout=120)
check(p.returncode == 0, f"wms_tool lifetime exited {p.returncode}: {p.stderr.decode(errors='replace')}")
got = p.stdout.decode().split()
check(len(got) == len(cases), f"{len(got)} lifetimes for {len(cases)} answers")
kinds = {"0": 0, "default": 0, "max-age": 0}
for lines, value in zip(cases, got):
    want = expected(lines)
    kinds["0" if want == 0 else "default" if want == DEFAULT else "max-age"] += 1
    check(int(value) == want, f"Cache-Control {lines!r}: {value}, the peer says {want}")
# The generator reaches every outcome often enough to mean something.
for kind, n in kinds.items():
    check(n >= COUNT // 20, f"only {n} generated answers gave {kind}")
print(f"{len(cases)} answers: {kinds}")
finish("cache control")
