"""Seeded generators draw in one order on every compiler: in the C++ of tests/, bench/ and fuzz/
no function call has two arguments that each draw from a random engine (`f(u(rng), u(rng))`,
`g.add(coord(), coord())` with a coord() that draws). The arguments of a call are evaluated in
an unspecified order, and GCC and clang take them in opposite orders, so the same seed made
different cases on the two trees. A braced list (`Point{u(rng), u(rng)}`), the declarators of
one declaration, `&&`, `||` and `?:` are evaluated in order and pass.

A draw is a call whose only argument is an engine (`dist(rng)`, `dist(rng_)`), a call of an
engine (`rng()`), or a call of a lambda or function of the same file whose body draws.
The check first wants each planted case below judged as written.
"""
import os
import re

from testlib import check, finish, source_dir

ENGINES = r"(?:rng|rng_|random|gen|junk|engine|prng)"
NOT_CALLS = {"if", "for", "while", "switch", "return", "sizeof", "case", "catch", "decltype", "static_assert",
             "alignof", "noexcept", "defined"}
DIRECT = r"\b\w+\s*\(\s*" + ENGINES + r"\s*\)|\)\s*\(\s*" + ENGINES + r"\s*\)|\b" + ENGINES + r"\s*\(\s*\)"


def code_only(text):
    """The text without comments, string and character literals (lines kept). One scan from the
    left, so that "//" inside a string or a quote inside a comment is read as what it is."""
    token = re.compile(r"/\*.*?\*/|//[^\n]*|\"(?:\\.|[^\"\\\n])*\"|'(?:\\.|[^'\\\n])+'", re.S)

    def blank(m):
        t = m.group(0)
        if t.startswith("/*"):
            return "\n" * t.count("\n")
        if t.startswith("//"):
            return ""
        return '""' if t.startswith('"') else "' '"

    return token.sub(blank, text)


def closing(text, at, open_ch, close_ch):
    """The index after the bracket that closes the one opened just before `at`."""
    depth = 1
    while depth and at < len(text):
        if text[at] == open_ch:
            depth += 1
        elif text[at] == close_ch:
            depth -= 1
        at += 1
    return at


def drawing_names(text):
    """Lambdas and functions of the file whose bodies draw, directly or through one another."""
    bodies = []
    for m in re.finditer(r"\b(\w+)\s*=\s*\[[^\]]*\]\s*(?:\([^)]*\))?[^{;]*\{", text):
        bodies.append((m.group(1), text[m.end():closing(text, m.end(), "{", "}")]))
    for m in re.finditer(r"\b(\w+)\s*\(([^()]*)\)\s*(?:const\s*)?(?:noexcept\s*)?(?:->\s*[\w:<>]+\s*)?\{", text):
        if m.group(1) not in NOT_CALLS:
            bodies.append((m.group(1), text[m.end():closing(text, m.end(), "{", "}")]))
    names = set()
    while True:
        pattern = re.compile(DIRECT + "".join(r"|\b%s\s*\(" % re.escape(n) for n in sorted(names)))
        more = {n for n, body in bodies if n not in names and pattern.search(body)}
        if not more:
            return names
        names |= more


def without_lambda_bodies(arg):
    """An argument with the bodies of the lambdas it passes left out: they run later, in order."""
    out, at = "", 0
    for m in re.finditer(r"\[[^\]]*\]\s*(?:\([^)]*\))?[^{;()]*\{", arg):
        if m.start() < at:
            continue
        out += arg[at:m.start()]
        at = closing(arg, m.end(), "{", "}")
    return out + arg[at:]


def arguments(inner):
    parts, depth, cur = [], 0, ""
    for ch in inner:
        depth += (ch in "([{") - (ch in ")]}")
        if ch == "," and depth == 0:
            parts.append(cur)
            cur = ""
        else:
            cur += ch
    return parts + [cur]


def unordered_calls(text):
    """(line, call) of every call with two or more arguments that draw."""
    text = code_only(text)
    if not re.search(r"\b" + ENGINES + r"\b", text):
        return []
    names = drawing_names(text)
    draws = re.compile(DIRECT + "".join(r"|\b%s\s*\(" % re.escape(n) for n in sorted(names)))
    found = []
    for m in re.finditer(r"(\b\w+|>|\))\s*\(", text):
        if m.group(1) in NOT_CALLS:
            continue
        end = closing(text, m.end(), "(", ")")
        args = arguments(text[m.end():end - 1])
        if len(args) > 1 and sum(1 for a in args if draws.search(without_lambda_bodies(a))) > 1:
            found.append((text.count("\n", 0, m.start()) + 1, " ".join(text[m.start():end].split())[:120]))
    return found


PLANTED = [
    ("f(u(rng), u(rng));", 1),
    ("v.emplace_back(cx + 10 * unit(rng), cy + 10 * unit(rng));", 1),
    ("auto coord = [&] { return d(rng_); };\nadd(g, coord(),\n    coord());", 1),
    ("int pick(int n) { return std::uniform_int_distribution<int>(0, n)(rng); }\nsize(pick(3), pick(4));", 1),
    ("double two() { return rng() % 2; }\ndouble draw() { return two(); }\nmake(1, draw(), draw());", 1),
    ("Point p{u(rng), u(rng)};", 0),
    ("const double x = u(rng), y = u(rng);\nf(x, y);", 0),
    ("f(u(rng), 2); g(3, u(rng));", 0),
    ("f(rng() % 2 ? u(rng) : v(rng));", 0),
    ("run([&] { f(u(rng)); }, [&] { g(u(rng)); });", 0),
    ('f("u(rng)", u(rng)); // g(u(rng), u(rng))', 0),
]
for text, want in PLANTED:
    got = unordered_calls(text)
    check(len(got) == want, f"planted {text!r}: {len(got)} unordered call(s) found, not {want}: {got}")

root = source_dir()
for top in ("tests", "bench", "fuzz"):
    for folder, _dirs, files in os.walk(os.path.join(root, top)):
        for f in sorted(files):
            if not f.endswith((".cpp", ".cc", ".h", ".hpp")):
                continue
            path = os.path.join(folder, f)
            with open(path, encoding="utf-8", errors="replace") as source:
                for line, call in unordered_calls(source.read()):
                    check(False, f"{os.path.relpath(path, root)}:{line}: arguments drawn in no fixed order: {call}")
finish("draw order")
