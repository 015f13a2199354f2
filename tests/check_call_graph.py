"""The link-level graph of the libraries, read from the object files of a build with nm: who calls
(references) a function defined where. It holds what the include graph holds, for calls:

- the libraries call one way: ledgra <- quorvex <- halvane <- app; what a library or the viewer
  calls of another library is declared in that library's installed headers (with its export
  marker), and no source includes another library's header that is not installed;
- inside Quorvex the folders call one way, in the order of the include graph: runtime <-
  geometry <- encodings <- parsers, formats, xml, srs <- metadata, vtables, sql (the module and
  the top-level files may call any); inside Halvane likewise: compression <- raster <- codecs,
  tiff, graphics <- wms, coverage, and inside coverage: store <- read <- pyramid <- io;
- a function is declared in a header of the folder that defines it: a function defined in one
  folder and declared only in another folder's header is reported, and so is a function that
  other files call but no header declares.

Usage: check_call_graph.py BUILD_DIR (ctest passes it; the sources are ORVANTA_SOURCE_DIR)."""
import collections
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "products"))
import public_names  # noqa: E402

ROOT = os.environ.get("ORVANTA_SOURCE_DIR") or os.path.join(HERE, "..")
LIBRARIES = ["ledgra", "quorvex", "halvane"]
# (tree, object folder of the build, rank); the viewer only calls.
COMPONENTS = [("ledgra", "ledgra/CMakeFiles/ledgra.dir", 0), ("quorvex", "quorvex/CMakeFiles/quorvex.dir", 1),
              ("halvane", "halvane/CMakeFiles/halvane.dir", 2), ("app", "app/CMakeFiles/orvanta_core.dir", 3),
              ("app", "app/CMakeFiles/orvanta_ui.dir", 3)]
QUORVEX_RANK = {"runtime": 0, "geometry": 1, "encodings": 2, "parsers": 3, "formats": 3, "xml": 3, "srs": 3,
                "metadata": 4, "vtables": 4, "sql": 4}
HALVANE_RANK = {"compression": 0, "raster": 1, "codecs": 2, "tiff": 2, "graphics": 2, "wms": 3, "coverage": 3}
COVERAGE_ROOM_RANK = {"store": 0, "read": 1, "pyramid": 2, "io": 3}
FOLDER_RANKS = {"quorvex": QUORVEX_RANK, "halvane": HALVANE_RANK, "halvane/coverage": COVERAGE_ROOM_RANK}

failures = []


def fail(what):
    failures.append(what)
    print("FAIL:", what)


GENERATED = set()  # sources the build generates (parsers, reference-system tables)


def source_of(obj, objdir, tree):
    """The source file of an object, relative to the tree ("quorvex/parsers/wkt_grammar.c" for a
    generated parser, "quorvex/srs/fill_srs_1.cpp" for generated reference-system tables)."""
    rel = os.path.relpath(obj, objdir)[:-len(".o")]
    plain = re.sub(r"^(\w+)_generated/", r"\1/", re.sub(r"^(__/)+generated/", "", rel))
    path = f"{tree}/{plain}"
    if plain != rel:
        GENERATED.add(path)
    return path


def is_current(obj, objdir, tree):
    """False for the object of a source that is no longer in the tree (generated sources count)."""
    path = source_of(obj, objdir, tree)
    return path in GENERATED or os.path.exists(os.path.join(ROOT, path))


def folder(path):
    """A library file's folder ("quorvex/geometry"); the tree itself for its top-level files."""
    parts = path.split("/")
    return "/".join(parts[:2]) if len(parts) > 2 else parts[0]


def folder_under(parent, path):
    """The subfolder of parent that holds path; None for a file outside parent or at its top."""
    parts = path.split("/")
    depth = parent.count("/") + 1
    if "/".join(parts[:depth]) != parent or len(parts) <= depth + 1:
        return None
    return parts[depth]


def read_objects(build):
    """defs: symbol -> [source] of strong definitions; uses: source -> set of undefined symbols;
    functions: the symbols defined as code."""
    defs, uses, functions = collections.defaultdict(list), collections.defaultdict(set), set()
    for tree, objdir, _ in COMPONENTS:
        top = os.path.join(build, objdir)
        objects = sorted(os.path.join(d, f) for d, _, fs in os.walk(top) for f in fs if f.endswith(".o"))
        # An incremental build keeps the objects of sources that were removed or moved since: they
        # are no part of the libraries any more and would show calls that are gone.
        stale = [o for o in objects if not is_current(o, top, tree)]
        for o in stale:
            print(f"skipped: {os.path.relpath(o, build)} (its source is gone)")
        objects = [o for o in objects if o not in stale]
        if not objects:
            fail(f"no object files under {top}: build the libraries and the viewer first")
            continue
        out = subprocess.run(["nm", "-A", "-P"] + objects, capture_output=True, text=True, timeout=300)
        if out.returncode != 0:
            fail(f"nm: {out.stderr.strip()[:300]}")
            continue
        for line in out.stdout.splitlines():
            # "path.o: name type [value size]"
            head, _, rest = line.partition(": ")
            fields = rest.split()
            if len(fields) < 2:
                continue
            name, kind = fields[0], fields[1]
            source = source_of(head, top, tree)
            if kind == "U":
                uses[source].add(name)
            elif kind in "TDBR" and tree != "app":
                defs[name].append(source)
                if kind == "T":
                    functions.add(name)
    return defs, uses, functions


def demangled(names):
    names = sorted(names)
    out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True, timeout=120)
    return dict(zip(names, out.stdout.splitlines()))


def base_name(text):
    """The unqualified function name of a demangled symbol ("quorvex::copyText(char const*)" ->
    "copyText"); None for data and the compiler's own symbols."""
    if text.startswith(("typeinfo", "vtable", "VTT", "guard variable", "construction vtable", "non-virtual thunk",
                        "virtual thunk", "TLS ")) or "(" not in text:
        return None
    head = text.split("(", 1)[0]
    while "<" in head:
        shorter = re.sub(r"<[^<>]*>", "", head)
        if shorter == head:
            break
        head = shorter
    parts = head.split("::")
    name = parts[-1].split()[-1] if head.strip() else ""
    if len(parts) > 1 and name.lstrip("~") == parts[-2].split()[-1]:
        return None  # a constructor or destructor: declared with its class
    return name if re.match(r"[A-Za-z_]\w*$", name) else None


DECLARATION = re.compile(r"(?<![\w.>:])(?:(?<=[\w*&>]\s)|(?<=[*&]))\s*([A-Za-z_]\w*)\s*\(([^;{}()]|\([^()]*\)|\{[^{}()]*\})*\)"
                         r"\s*(?:const\s*)?(?:noexcept\s*)?(?:__attribute__\s*\(\((?:[^;()]|\([^()]*\))*\)\)\s*)?;")
NOT_TYPES = {"return", "else", "delete", "new", "throw", "case", "goto", "sizeof", "co_return"}


def header_declarations():
    """name -> set of headers (of the libraries) that declare a function of that name."""
    found = collections.defaultdict(set)
    for tree in LIBRARIES:
        for d, _, files in os.walk(os.path.join(ROOT, tree)):
            for f in files:
                if not f.endswith((".h", ".hpp", ".inc")):
                    continue
                path = os.path.relpath(os.path.join(d, f), ROOT)
                with open(os.path.join(ROOT, path), errors="replace") as h:
                    text = public_names.without_comments(h.read())
                for match in DECLARATION.finditer(text):
                    before = text[:match.start(1)].split()
                    if before and before[-1].strip("*&") in NOT_TYPES:
                        continue
                    found[match.group(1)].add(path)
    return found


def installed_includes(build):
    """Each library's installed headers, as the build lists them."""
    return {lib: set(public_names.installed_headers(build, lib)) for lib in LIBRARIES}


def check_includes(installed):
    include = re.compile(r'^\s*#\s*include\s+"((ledgra|quorvex|halvane)/[^"]+)"', re.M)
    for tree in ["quorvex", "halvane", "app"]:
        for d, _, files in os.walk(os.path.join(ROOT, tree)):
            for f in sorted(files):
                if not re.search(r"\.(c|cpp|h|inc)$", f):
                    continue
                path = os.path.relpath(os.path.join(d, f), ROOT)
                with open(os.path.join(ROOT, path), errors="replace") as src:
                    for name, lib in include.findall(src.read()):
                        if lib != tree and name not in installed[lib]:
                            fail(f"{path} includes {name}, which {lib} does not install")


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.environ.get("ORVANTA_BINARY_DIR", "")
    installed = installed_includes(build)
    public = {lib: set(public_names.declared(ROOT, build, lib)) for lib in LIBRARIES}
    check_includes(installed)
    defs, uses, functions = read_objects(build)
    names = demangled(defs)
    declared_in = header_declarations()
    rank = {tree: r for tree, _, r in COMPONENTS}

    callers = collections.defaultdict(set)  # symbol -> sources (other than its own) that call it
    for source, symbols in sorted(uses.items()):
        for symbol in sorted(symbols):
            where = defs.get(symbol)
            if not where:
                continue  # a system library's
            target = where[0]
            callers[symbol].add(source)
            src_tree, dst_tree = source.split("/")[0], target.split("/")[0]
            shown = names.get(symbol, symbol)
            if rank[dst_tree] > rank[src_tree]:
                fail(f"{source} calls {shown} ({target}): {src_tree} may not call {dst_tree}")
            elif src_tree != dst_tree and symbol not in public[dst_tree]:
                fail(f"{source} calls {shown} ({target}), which no installed header of {dst_tree} declares")
            for parent, ranks in FOLDER_RANKS.items():
                a, b = folder_under(parent, source), folder_under(parent, target)
                if a in ranks and b in ranks and a != b and ranks[b] >= ranks[a]:
                    fail(f"{source} calls {shown} ({target}): {parent}/{a} may not call {parent}/{b}")

    for symbol, where in sorted(defs.items()):
        target = where[0]
        name = base_name(names.get(symbol, symbol)) if symbol.startswith("_Z") else symbol
        if name is None or symbol not in functions or target in GENERATED:
            continue
        outside = {c for c in callers.get(symbol, ()) if c != target}
        tree = target.split("/")[0]
        if not outside and symbol not in public[tree]:
            continue  # used in its own file only
        headers = {h for h in declared_in.get(name, ()) if h.split("/")[0] == tree}
        own = {h for h in headers if folder(h) == folder(target)}
        if headers and not own and folder(target) != tree:
            for header in sorted(headers):
                fail(f"{names.get(symbol, symbol)} is defined in {target} "
                     f"but declared in {header}, outside {folder(target)}/")
        elif not headers and outside:
            fail(f"{names.get(symbol, symbol)} ({target}) is called from "
                 f"{', '.join(sorted(outside)[:3])} but declared in no header")

    calls = sum(len(c) for c in callers.values())
    print(f"{len(defs)} defined symbols, {calls} calls across files; {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
