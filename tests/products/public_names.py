"""The public interface as the installed headers declare it: each library's installed headers
(the list the build writes to <build>/installed_headers/<library>.txt) and the names of the
declarations that carry its export marker."""
import os
import re

MARKERS = {"ledgra": "LEDGRA_API", "quorvex": "QUORVEX_API", "halvane": "HV2_API"}
LIBRARIES = {"ledgra": "ledgra/libledgra.so", "quorvex": "quorvex/libquorvex.so", "halvane": "halvane/libhalvane.so"}


def installed_headers(build, library):
    with open(os.path.join(build, "installed_headers", f"{library}.txt")) as f:
        return [line.strip() for line in f if line.strip()]


def without_comments(text):
    return re.sub(r"/\*.*?\*/|//[^\n]*", " ", text, flags=re.S)


def declarations(text, marker):
    """(name, declaration) of every marked declaration in a header's text."""
    found = []
    for match in re.finditer(re.escape(marker) + r"\s+([^;{}]*?);", without_comments(text), flags=re.S):
        body = " ".join(match.group(1).split())
        function = re.match(r"[^(]*?\b(\w+)\s*\(", body)
        name = function.group(1) if function else re.search(r"\b(\w+)\s*(\[[^\]]*\])?$", body).group(1)
        found.append((name, body))
    return found


def unmarked_functions(text, marker):
    """Names of top-level function declarations of a header that lack the marker: lines that start
    a declaration at column 0 (not a typedef, macro, static or inline definition)."""
    names = []
    for line in without_comments(text).splitlines():
        if not line or line[0] in " \t#}{" or line.startswith(marker):
            continue
        if re.match(r"(typedef|static|struct\s+\w+\s*\{|enum|union|extern\s+\"C\")\b", line):
            continue
        function = re.match(r"[\w\s\*]*?\b(\w+)\s*\(", line)
        if function and not re.match(r"\s*(struct|enum)\s+\w+\s*$", line):
            names.append(function.group(1))
    return names


def declared(source, build, library):
    """name -> (header, declaration) of the library's public declarations."""
    names = {}
    for header in installed_headers(build, library):
        with open(os.path.join(source, header)) as f:
            for name, body in declarations(f.read(), MARKERS[library]):
                names.setdefault(name, (header, body))
    return names
