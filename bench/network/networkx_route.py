#!/usr/bin/python3
"""The peer's side of bench_network: the same grid network in networkx, Dijkstra path
lengths for the same origin/destination pairs; prints the routing seconds and the sum of
the lengths.
    networkx_route.py SIDE PAIRS"""
import sys
import time

import networkx as nx


def cost(a, b):
    return 1.0 + ((a * 7919 + b * 104729) % 97) / 97.0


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
    total = 0.0
    t0 = time.perf_counter()
    for k in range(pairs):
        o, t = (k * 1234567) % n, (k * 7654321 + n // 2) % n
        total += nx.dijkstra_path_length(g, o, t, weight="weight")
    print("%.6f %.17g %d" % (time.perf_counter() - t0, total, g.number_of_edges()))


main()
