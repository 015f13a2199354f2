"""The include graph of the tree, from the #include lines of every source:

- the libraries depend one way: ledgra <- quorvex <- halvane <- app, and app/core includes no
  wxWidgets header;
- inside Quorvex the folders depend one way, in the order the README states: runtime <-
  geometry <- encodings <- parsers, formats, xml, srs <- metadata, vtables, sql (a folder
  uses only folders before its own rank; the module and the top-level files may use any);
- inside Halvane likewise: compression <- raster <- codecs, tiff, graphics <- wms, coverage,
  and inside coverage its rooms: store <- read <- pyramid <- io (the coverage headers at the top of
  coverage/ are the folder's own);
- a folder's *_private.h headers are included from that folder only (a header another folder
  needs is that folder's *_internal.h);
- no two files include each other through any chain (a circle), anywhere in the tree;
- in the viewer's windows (app/ui) no circle between components either, a component being a
  header with its source (a.cpp including b.h while b.cpp includes a.h is a circle)."""
import os
import re
import sys

ROOT = os.environ.get("ORVANTA_SOURCE_DIR") or os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
TREES = ["ledgra", "quorvex", "halvane", "app"]
LIBRARY_RANK = {name: i for i, name in enumerate(TREES)}
QUORVEX_RANK = {"runtime": 0, "geometry": 1, "encodings": 2, "parsers": 3, "formats": 3, "xml": 3, "srs": 3,
                "metadata": 4, "vtables": 4, "sql": 4}
HALVANE_RANK = {"compression": 0, "raster": 1, "codecs": 2, "tiff": 2, "graphics": 2, "wms": 3, "coverage": 3}
COVERAGE_ROOM_RANK = {"store": 0, "read": 1, "pyramid": 2, "io": 3}
# The folders ranked one way, by the folder that holds them: folder -> {subfolder: rank}.
FOLDER_RANKS = {"quorvex": QUORVEX_RANK, "halvane": HALVANE_RANK, "halvane/coverage": COVERAGE_ROOM_RANK}
INCLUDE = re.compile(r'^\s*#\s*include\s+([<"])([^">]+)[">]', re.M)
SOURCE = re.compile(r"\.(c|cc|cpp|h|hpp|inc)$")

failures = []


def fail(what):
    failures.append(what)
    print("FAIL:", what)


def sources():
    for tree in TREES:
        for folder, _, files in os.walk(os.path.join(ROOT, tree)):
            for name in sorted(files):
                if SOURCE.search(name):
                    yield os.path.relpath(os.path.join(folder, name), ROOT)


def folder_under(parent, path):
    """The subfolder of parent that holds path ("raster" for halvane/raster/raster.h under
    halvane); None for a file outside parent or at its top."""
    parts = path.split("/")
    depth = parent.count("/") + 1
    if "/".join(parts[:depth]) != parent or len(parts) <= depth + 1:
        return None
    return parts[depth]


def strongly_connected(graph):
    """The groups of more than one node that reach each other (Tarjan's algorithm, iterative)."""
    index, low, on_stack, stack, groups = {}, {}, set(), [], []
    counter = 0
    for root in graph:
        if root in index:
            continue
        work = [(root, iter(sorted(graph.get(root, ()))))]
        index[root] = low[root] = counter
        counter += 1
        stack.append(root)
        on_stack.add(root)
        while work:
            node, children = work[-1]
            child = next(children, None)
            if child is not None:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(graph.get(child, ())))))
                elif child in on_stack:
                    low[node] = min(low[node], index[child])
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                group = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    group.append(member)
                    if member == node:
                        break
                if len(group) > 1:
                    groups.append(group)
    return groups


def main():
    graph = {}
    for path in sources():
        with open(os.path.join(ROOT, path), errors="replace") as f:
            text = f.read()
        targets = []
        for kind, name in INCLUDE.findall(text):
            if kind == "<":
                if path.startswith("app/core/") and name.startswith("wx/"):
                    fail(f"{path} includes <{name}>: app/core stays without wxWidgets")
                continue
            local = os.path.normpath(os.path.join(os.path.dirname(path), name))
            target = name if os.path.exists(os.path.join(ROOT, name)) else local
            if not os.path.exists(os.path.join(ROOT, target)):
                continue  # a generated header of the build folder
            targets.append(target)
            src_tree, dst_tree = path.split("/")[0], target.split("/")[0]
            if dst_tree in LIBRARY_RANK and LIBRARY_RANK[dst_tree] > LIBRARY_RANK[src_tree]:
                fail(f"{path} includes {target}: {src_tree} may not depend on {dst_tree}")
            for parent, rank in FOLDER_RANKS.items():
                a, b = folder_under(parent, path), folder_under(parent, target)
                if a in rank and b in rank and a != b and rank[b] >= rank[a]:
                    fail(f"{path} includes {target}: {parent}/{a} may not depend on {parent}/{b}")
            if target.endswith("_private.h") and os.path.dirname(target) != os.path.dirname(path):
                fail(f"{path} includes {target}, a private header of another folder")
        graph[path] = targets

    for circle in strongly_connected(graph):
        fail("include circle between files: " + ", ".join(sorted(circle)))
    components = {}
    for path, targets in graph.items():
        if path.startswith("app/ui/"):
            unit = os.path.splitext(path)[0]
            components.setdefault(unit, set()).update(
                os.path.splitext(t)[0] for t in targets if t.startswith("app/ui/") and os.path.splitext(t)[0] != unit)
    for circle in strongly_connected(components):
        fail("app/ui components in a circle: " + ", ".join(sorted(circle)))
    print(f"{len(graph)} files, {sum(len(t) for t in graph.values())} includes; {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
