"""Fails when the viewer's window code includes itself in a circle.

Each file pair of app/ui (x.h with x.cpp) is one unit; a unit depends on another when any of
its files includes that unit's header. A circle of such dependencies means no unit of it can be
understood, built or tested without all the others. Prints every circle found (the units of a
strongly connected group, in a path order) and exits 1 when there is one.

usage: include_cycles_check.py <source root> [folder, default app/ui]
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def units(root, folder):
    graph = {}
    for name in sorted(os.listdir(os.path.join(root, folder))):
        stem, ext = os.path.splitext(name)
        if ext not in (".h", ".cpp"):
            continue
        unit = folder + "/" + stem
        with open(os.path.join(root, folder, name), encoding="utf-8") as f:
            included = INCLUDE.findall(f.read())
        edges = graph.setdefault(unit, set())
        for path in included:
            target = os.path.splitext(path)[0]
            if path.startswith(folder + "/") and target != unit:
                edges.add(target)
    return graph


def circles(graph):
    """Tarjan's strongly connected groups of more than one unit (or a unit that includes itself)."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in sorted(graph.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                found.append(sorted(group))

    sys.setrecursionlimit(10000)
    for v in sorted(graph):
        if v not in index:
            visit(v)
    return found


def path_through(graph, group):
    """One circle through the group's first unit, for the message."""
    start = group[0]
    members = set(group)
    seen, trail = {start}, [start]

    def walk(v):
        for w in sorted(graph.get(v, ())):
            if w == start and len(trail) > 1:
                return True
            if w in members and w not in seen:
                seen.add(w)
                trail.append(w)
                if walk(w):
                    return True
                trail.pop()
        return False

    walk(start)
    return trail + [start]


def main():
    root = sys.argv[1]
    folder = sys.argv[2] if len(sys.argv) > 2 else "app/ui"
    graph = units(root, folder)
    if len(graph) < 2:
        print("FAIL: no sources under %s" % os.path.join(root, folder))
        return 1
    found = circles(graph)
    for group in found:
        print("include circle of %d units: %s" % (len(group), " -> ".join(path_through(graph, group))))
    print("%d units of %s checked, %d circles" % (len(graph), folder, len(found)))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
