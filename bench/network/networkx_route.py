#!/usr/bin/python3
"""The peer's side of bench_network: the same grid network in networkx, built once, then per
run (bench/peer_loop.py) the Dijkstra path lengths for the same origin/destination pairs.
"total" answers the sum of the lengths of the last run, which the benchmark compares with its
own.
    networkx_route.py SIDE PAIRS"""
import os
import sys

import networkx as nx

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import peer_loop  # noqa: E402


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
    last = [0.0]

    def work():
        total = 0.0
        for k in range(pairs):
            o, t = (k * 1234567) % n, (k * 7654321 + n // 2) % n
            total += nx.dijkstra_path_length(g, o, t, weight="weight")
        last[0] = total
        return total

    peer_loop.serve(work, {'total': lambda: '%.17g' % last[0], 'arcs': g.number_of_edges},
                    check=lambda total: total > 0)


main()
