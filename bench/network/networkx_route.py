#!/usr/bin/python3
"""The peer's side of bench_network: the same grid network in networkx, built once, then per
run (bench/peer_loop.py) the Dijkstra paths for the same origin/destination pairs. Every run
must find the paths of the first. "paths" answers the paths of the last run, "COST NODE ...;"
per pair, which the benchmark compares with the routes it read from its VirtualNetwork table.
    networkx_route.py SIDE PAIRS"""
import os
import sys

import networkx as nx

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import peer_loop  # noqa: E402


def cost(a, b):
    """The same as cost() in bench_network.cpp: a hash of the arc's ends, so no two paths tie."""
    h = ((a * 2654435761) ^ (b * 2246822519)) & 0xFFFFFFFF
    h ^= h >> 15
    h = (h * 2654435769) & 0xFFFFFFFF
    h ^= h >> 13
    return 1.0 + h / 4294967296.0


def main():
    side, pairs = int(sys.argv[1]), int(sys.argv[2])
    g = nx.DiGraph()
    for i in range(side):
        for j in range(side):
            a = i * side + j
            for di, dj in ((0, 1), (1, 0), (0, -1), (-1, 0)):
                ni, nj = i + di, j + dj
                if 0 <= ni < side and 0 <= nj < side:
                    b = ni * side + nj
                    g.add_edge(a, b, weight=cost(a, b))
    n = side * side
    first, last = [], [None]

    def work():
        paths = []
        for k in range(pairs):
            o, t = (k * 1234567) % n, (k * 7654321 + n // 2) % n
            paths.append(nx.dijkstra_path(g, o, t, weight="weight"))
        return paths

    def same_as_first(paths):
        last[0] = paths
        if not first:
            first.append(paths)
        return paths == first[0] and all(paths)

    def text():
        out = []
        for p in last[0]:
            c = 0.0
            for u, v in zip(p, p[1:]):
                c += g[u][v]["weight"]
            out.append("%.17g %s" % (c, " ".join(map(str, p))))
        return ";".join(out)

    peer_loop.serve(work, {'paths': text, 'arcs': g.number_of_edges}, check=same_as_first)


main()
