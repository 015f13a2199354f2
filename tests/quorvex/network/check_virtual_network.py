"""VirtualNetwork through the loadable extension. Networks are written by this check's own
writer of the 'g', 'h' and 'i' network-data layouts from networkx graphs (grids and random
digraphs); routes are compared with networkx's dijkstra_path_length and astar_path_length,
arc rows with the path they must chain into, the path line with the arc geometries read by
shapely; a 300-arc route; corrupt and out-of-order network data.
    check_virtual_network.py EXTENSION"""
import math
import os
import random
import sqlite3
import struct
import sys

import networkx as nx
from shapely import wkb

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "vtables"))
from vtab_checks import check, connect, finish  # noqa: E402

CANNOT = "[VirtualNetwork module] cannot build a valid NETWORK\n"


def name_field(tag, text):
    raw = text.encode() + b"\0"
    return bytes([tag]) + struct.pack("<h", len(raw)) + raw


def header(variant, nodes, text_width=None, name_col="name", coef=1.0,
           arc_table="arcs", from_col="node_from", to_col="node_to", geom_col="geometry"):
    b = bytes([ord(variant), 0xC0]) + struct.pack("<i", nodes)
    b += bytes([0xA6, text_width]) if text_width is not None else bytes([0xB5, 0])
    b += name_field(0xA0, arc_table) + name_field(0xA1, from_col) + name_field(0xA2, to_col)
    b += name_field(0xA3, geom_col)
    if variant in "hi":
        b += name_field(0xA4, name_col)
    if variant == "i":
        b += bytes([0xA5]) + struct.pack("<d", coef)
    return b + bytes([0x87])


def node_record(variant, index, ident, width, xy, arcs):
    b = bytes([0xDE]) + struct.pack("<i", index)
    if width is not None:
        b += ident.encode().ljust(width, b"\0")[:width]
    else:
        b += struct.pack("<q" if variant in "hi" else "<i", ident)
    if variant == "i":
        b += struct.pack("<dd", *xy)
    b += struct.pack("<h", len(arcs))
    for rowid, target, cost in arcs:
        b += b"T" + struct.pack("<q" if variant in "hi" else "<i", rowid) + struct.pack("<id", target, cost)
        b += bytes([0x87])
    return b + bytes([0x87])


class Net:
    """A directed networkx graph with 'cost' on every edge and 'rowid' naming its arc-table row
    (the two directions of an undirected edge share one row); node keys are the ids or codes."""

    def __init__(self, graph, variant, text_width=None, coords=None, coef=1.0):
        self.g, self.variant, self.width, self.coords, self.coef = graph, variant, text_width, coords, coef
        key = (lambda n: n.encode()) if text_width is not None else (lambda n: n)
        self.order = sorted(graph.nodes, key=key)
        self.index = {n: i for i, n in enumerate(self.order)}

    def blobs(self, per_block=7):
        out = [header(self.variant, len(self.order), self.width, coef=self.coef)]
        recs = []
        for n in self.order:
            arcs = [(d["rowid"], self.index[m], d["cost"]) for _, m, d in self.g.out_edges(n, data=True)]
            recs.append(node_record(self.variant, self.index[n], n, self.width,
                                    self.coords[n] if self.coords else None, arcs))
        for i in range(0, len(recs), per_block):
            chunk = recs[i:i + per_block]
            out.append(bytes([0xED]) + struct.pack("<h", len(chunk)) + b"".join(chunk))
        return out


def store(con, net, table, rows, srid=4326, geom_sql="GeomFromText(?, %d)"):
    con.execute('DROP TABLE IF EXISTS "%s"' % table)
    con.execute('CREATE TABLE "%s" (Id INTEGER PRIMARY KEY, NetworkData BLOB)' % table)
    con.executemany('INSERT INTO "%s" (Id, NetworkData) VALUES (?, ?)' % table,
                    list(enumerate(net.blobs(), start=10)))
    con.execute("DROP TABLE IF EXISTS arcs")
    con.execute("CREATE TABLE arcs (node_from, node_to, name TEXT, geometry BLOB)")
    con.executemany("INSERT INTO arcs (ROWID, node_from, node_to, name, geometry) VALUES (?, ?, ?, ?, %s)"
                    % (geom_sql % srid), rows)


def undirected(graph, cost, coords):
    """Both directions of every edge, one arc-table row per edge digitised from u to v."""
    g = nx.DiGraph()
    g.add_nodes_from(graph.nodes)
    rows = []
    for k, (u, v) in enumerate(graph.edges, start=1):
        c = cost(u, v)
        g.add_edge(u, v, cost=c, rowid=k)
        g.add_edge(v, u, cost=c, rowid=k)
        (x1, y1), (x2, y2) = coords[u], coords[v]
        mid = ((x1 + x2) / 2 + 0.25, (y1 + y2) / 2 - 0.125)
        rows.append((k, u, v, "arc %d" % k, "LINESTRING(%r %r, %r %r, %r %r)" % (x1, y1, *mid, x2, y2)))
    return g, rows


def route(con, table, a, b, algorithm=None):
    if algorithm is not None:
        con.execute('UPDATE "%s" SET Algorithm = ?' % table, (algorithm,))
    return con.execute('SELECT Algorithm, ArcRowid, NodeFrom, NodeTo, Cost, AsBinary(Geometry) FROM "%s" '
                       'WHERE NodeFrom = ? AND NodeTo = ?' % table, (a, b)).fetchall()


def chained_line(net, rows_by_id, arcs):
    pts = []
    for i, (rowid, a, _b) in enumerate(arcs):
        frm, to, line = rows_by_id[rowid]
        seq = list(line) if frm == a else list(reversed(line))
        pts.extend(seq[1:] if i else seq)
    return pts


def check_routes(con, net, rows, table, pairs, label, astar=False):
    rows_by_id = {r[0]: (r[1], r[2], [tuple(map(float, p.split())) for p in
                                      r[4][len("LINESTRING("):-1].split(", ")]) for r in rows}
    h = (lambda u, v: net.coef * math.dist(net.coords[u], net.coords[v])) if astar else None
    for a, b in pairs:
        got = route(con, table, a, b)
        summary, arcs = got[0], got[1:]
        check(summary[0] == ("A*" if astar else "Dijkstra"), "%s: algorithm %r" % (label, summary[0]))
        check(summary[2] == a and summary[3] == b and summary[1] is None, "%s: summary ends %r" % (label, summary))
        try:
            want = nx.astar_path_length(net.g, a, b, heuristic=h, weight="cost") if astar else \
                nx.dijkstra_path_length(net.g, a, b, weight="cost")
        except nx.NetworkXNoPath:
            want = None
        if want is None:
            check(summary[4] == 0 and not arcs, "%s %r->%r: unreachable gave %r" % (label, a, b, got))
            line = wkb.loads(summary[5])
            check(line.geom_type == "LineString" and line.is_empty, "%s: unreachable line %r" % (label, line))
            continue
        check(math.isclose(summary[4], want, rel_tol=1e-12, abs_tol=1e-12),
              "%s %r->%r: cost %r, networkx %r" % (label, a, b, summary[4], want))
        check(math.isclose(sum(r[4] for r in arcs), summary[4], rel_tol=1e-12, abs_tol=1e-12),
              "%s: arc costs do not add up" % label)
        ends = [a] + [r[3] for r in arcs]
        check(all(r[2] == ends[i] for i, r in enumerate(arcs)) and ends[-1] == b,
              "%s %r->%r: arc rows do not chain: %r" % (label, a, b, arcs))
        check(all(net.g.has_edge(r[2], r[3]) and net.g[r[2]][r[3]]["rowid"] == r[1] and
                  net.g[r[2]][r[3]]["cost"] == r[4] for r in arcs), "%s: arc rows not arcs of the graph" % label)
        line = wkb.loads(summary[5])
        if a == b:
            check(line.is_empty, "%s: line of a path to itself %r" % (label, line))
            continue
        want_pts = chained_line(net, rows_by_id, [(r[1], r[2], r[3]) for r in arcs])
        check(list(line.coords) == want_pts, "%s %r->%r: line %r, want %r" % (label, a, b, list(line.coords)[:6],
                                                                          want_pts[:6]))


rng = random.Random(20261228)
con = connect()

# 'g': a 9 x 9 grid with integer ids, random costs; Dijkstra on 80 pairs.
grid = nx.grid_2d_graph(9, 9)
ids = {n: 1000 + 17 * (n[0] * 9 + n[1]) for n in grid.nodes}
grid = nx.relabel_nodes(grid, ids)
coords = {ids[(i, j)]: (float(i), float(j)) for i in range(9) for j in range(9)}
g, rows = undirected(grid, lambda u, v: rng.choice([1.0, 1.5, 2.0, 2.25]), coords)
net_g = Net(g, "g", coords=coords)
store(con, net_g, "net_g", rows)
con.execute("CREATE VIRTUAL TABLE route_g USING VirtualNetwork(net_g)")
nodes = sorted(g.nodes)
pairs = [(rng.choice(nodes), rng.choice(nodes)) for _ in range(78)] + [(nodes[0], nodes[0]), (nodes[3], nodes[3])]
check_routes(con, net_g, rows, "route_g", pairs, "grid 'g'")
check([c[1] for c in con.execute("PRAGMA table_info(route_g)")] ==
      ["Algorithm", "ArcRowid", "NodeFrom", "NodeTo", "Cost", "Geometry"], "'g' declares no Name column")
route(con, "route_g", nodes[0], nodes[1], "A*")
check(route(con, "route_g", nodes[0], nodes[1])[0][0] == "Dijkstra", "A* chosen on a 'g' network")

# 'h': a random digraph with text codes (some nodes unreachable), one-way arcs of their own rows.
rg = nx.gnp_random_graph(70, 0.05, seed=7, directed=True)
codes = {n: "N%03d" % (n * 7 % 101) for n in rg.nodes}
rg = nx.relabel_nodes(rg, codes)
coords_h = {n: (rng.uniform(0, 50), rng.uniform(0, 50)) for n in rg.nodes}
h = nx.DiGraph()
h.add_nodes_from(rg.nodes)
rows_h = []
for k, (u, v) in enumerate(rg.edges, start=1):
    h.add_edge(u, v, cost=float(rng.randint(1, 4)), rowid=k)
    (x1, y1), (x2, y2) = coords_h[u], coords_h[v]
    rows_h.append((k, u, v, "road %d" % k, "LINESTRING(%r %r, %r %r)" % (x1, y1, x2, y2)))
net_h = Net(h, "h", text_width=6, coords=coords_h)
store(con, net_h, "net_h", rows_h)
con.execute("CREATE VIRTUAL TABLE route_h USING VirtualNetwork('net_h')")
hn = sorted(h.nodes)
check_routes(con, net_h, rows_h, "route_h", [(rng.choice(hn), rng.choice(hn)) for _ in range(60)], "random 'h'")
names = con.execute("SELECT ArcRowid, Name FROM route_h WHERE NodeTo = ? AND NodeFrom = ?",
                    (hn[-1], hn[0])).fetchall()
check(all(n is None if r is None else n == "road %d" % r for r, n in names), "'h' arc names %r" % names[:3])
check(route(con, "route_h", "12", "N000")[0][2:5] == (None, None, None), "unknown code gives NULLs")
check(con.execute("SELECT count(*) FROM route_h").fetchone()[0] == 1, "a scan without constraints gives one row")

# 'i': a grid with coordinates and ids above 32 bits; Dijkstra and A* on 60 pairs.
grid_i = nx.relabel_nodes(nx.grid_2d_graph(8, 8), {(i, j): (1 << 33) + i * 8 + j for i in range(8) for j in range(8)})
coords_i = {(1 << 33) + i * 8 + j: (i * 10.0, j * 10.0) for i in range(8) for j in range(8)}
gi, rows_i = undirected(grid_i, lambda u, v: math.dist(coords_i[u], coords_i[v]) * rng.choice([1.0, 1.2, 1.7]),
                        coords_i)
net_i = Net(gi, "i", coords=coords_i, coef=1.0)
store(con, net_i, "net_i", rows_i)
con.execute("CREATE VIRTUAL TABLE route_i USING VirtualNetwork(net_i)")
inodes = sorted(gi.nodes)
ipairs = [(rng.choice(inodes), rng.choice(inodes)) for _ in range(30)]
check_routes(con, net_i, rows_i, "route_i", ipairs, "grid 'i' Dijkstra")
route(con, "route_i", inodes[0], inodes[0], "A*")
check_routes(con, net_i, rows_i, "route_i", ipairs, "grid 'i' A*", astar=True)
for text, want in (("a*", "A*"), ("astar", "Dijkstra"), (None, "Dijkstra")):
    check(route(con, "route_i", inodes[0], inodes[1], text)[0][0] == want, "Algorithm %r" % text)
for sql in ("INSERT INTO route_i (Algorithm) VALUES ('A*')", "DELETE FROM route_i"):
    try:
        con.execute(sql)
        check(False, sql + " succeeded")
    except sqlite3.Error as e:
        check(e.sqlite_errorcode == sqlite3.SQLITE_READONLY, "%s: %r" % (sql, e))
whole = con.execute("SELECT * FROM route_i WHERE NodeFrom = ? AND NodeTo = ?", (inodes[0], inodes[9])).fetchall()
check(con.execute("SELECT * FROM route_i WHERE NodeFrom = ? AND NodeTo = ? AND Cost > 0",
                  (inodes[0], inodes[9])).fetchall() == [r for r in whole if r[4] > 0],
      "a third constraint is left to SQLite on the route's rows")

# A 300-arc route on a line of 301 nodes, with arcs digitised in alternating directions and
# arc-table geometries of two SRIDs in the second table.
line = nx.path_graph(301)
coords_l = {n: (float(n), float(n % 3)) for n in line.nodes}
gl = nx.DiGraph()
rows_l = []
for n in range(300):
    u, v = (n, n + 1) if n % 2 else (n + 1, n)
    gl.add_edge(n, n + 1, cost=1.0 + (n % 5), rowid=n + 1)
    (x1, y1), (x2, y2) = coords_l[u], coords_l[v]
    rows_l.append((n + 1, u, v, None, "LINESTRING(%r %r, %r %r)" % (x1, y1, x2, y2)))
net_l = Net(gl, "h", coords=coords_l)
store(con, net_l, "net_l", rows_l)
con.execute("CREATE VIRTUAL TABLE route_l USING VirtualNetwork(net_l)")
got = route(con, "route_l", 0, 300)
check(len(got) == 301 and got[0][4] == sum(1.0 + (n % 5) for n in range(300)), "300-arc route: %d rows" % len(got))
pts = list(wkb.loads(got[0][5]).coords)
check(pts == [coords_l[n] for n in range(301)], "300-arc line runs through every node once")
check(con.execute("SELECT SRID(Geometry) FROM route_l WHERE NodeFrom = 0 AND NodeTo = 300").fetchone()[0] == 4326,
      "path SRID")
con.execute("UPDATE arcs SET geometry = SetSRID(geometry, 3003) WHERE ROWID = 150")
check(con.execute("SELECT SRID(Geometry) FROM route_l WHERE NodeFrom = 0 AND NodeTo = 300").fetchone()[0] == -1,
      "mixed SRIDs give -1")
con.execute("UPDATE arcs SET geometry = GeomFromText('MULTILINESTRING((0 0, 1 1), (2 2, 3 3))', 4326) WHERE ROWID = 3")
got = route(con, "route_l", 0, 300)
check(got[0][5] is None and len(got) == 301, "a multilinestring arc leaves the path line NULL, rows listed")

# Corrupt and out-of-order network data: the table is refused with the module's message.
good = net_g.blobs()
hdr = good[0]
corrupt = {
    "header of 8 bytes": [hdr[:8]] + good[1:],
    "variant 'j'": [b"j" + hdr[1:]] + good[1:],
    "byte 1 not 0xC0": [hdr[:1] + b"\xC1" + hdr[2:]] + good[1:],
    "0 nodes": [hdr[:2] + struct.pack("<i", 0) + hdr[6:]] + good[1:],
    "header cut short": [hdr[:-1]] + good[1:],
    "'h' header without 0xA4": [b"h" + hdr[1:]] + good[1:],
    "'g' header with 0xA4": [hdr[:-1] + name_field(0xA4, "name") + b"\x87"] + good[1:],
    "block tag": [hdr, b"\xEE" + good[1][1:]] + good[2:],
    "block cut short": [hdr, good[1][:-3]] + good[2:],
    "a node block missing": [hdr] + good[2:],
    "a node block twice": [hdr, good[1]] + good[1:],
    "blocks out of id order": [header("g", 2), bytes([0xED, 2, 0]) + node_record("g", 0, 9, None, None, []) +
                               node_record("g", 1, 3, None, None, [])],
    "target index N": [header("g", 1), bytes([0xED, 1, 0]) + node_record("g", 0, 9, None, None, [(1, 1, 1.0)])],
    "a NULL row": [hdr, None],
    "no rows": [],
}
for label, blobs in corrupt.items():
    con.execute("DROP TABLE IF EXISTS bad")
    con.execute("CREATE TABLE bad (Id INTEGER PRIMARY KEY, NetworkData BLOB)")
    con.executemany("INSERT INTO bad (NetworkData) VALUES (?)", [(b,) for b in blobs])
    try:
        con.execute("CREATE VIRTUAL TABLE bad_route USING VirtualNetwork(bad)")
        con.execute("DROP TABLE bad_route")
        check(False, "corrupt network accepted: " + label)
    except sqlite3.Error as e:
        check(str(e) == CANNOT, "%s: %r" % (label, str(e)))
# Every byte of a valid header flipped in turn: refused or a table that routes without fault.
for i in range(len(hdr)):
    for flip in (0x01, 0x80):
        con.execute("DELETE FROM bad")
        con.executemany("INSERT INTO bad (NetworkData) VALUES (?)",
                        [(hdr[:i] + bytes([hdr[i] ^ flip]) + hdr[i + 1:],)] + [(b,) for b in good[1:]])
        try:
            con.execute("CREATE VIRTUAL TABLE bad_route USING VirtualNetwork(bad)")
            con.execute("SELECT * FROM bad_route WHERE NodeFrom = ? AND NodeTo = ?", (nodes[0], nodes[-1])).fetchall()
            con.execute("DROP TABLE bad_route")
        except sqlite3.Error as e:
            check(str(e) == CANNOT or "no such" in str(e), "flip %d: %r" % (i, str(e)))
for args in ("", "net_g, net_h"):
    try:
        con.execute("CREATE VIRTUAL TABLE bad_args USING VirtualNetwork(%s)" % args)
        check(False, "argument list %r accepted" % args)
    except sqlite3.Error as e:
        check(str(e) == "[VirtualNetwork module] CREATE VIRTUAL: illegal arg list {NETWORK-DATAtable}\n", repr(e))
con.execute("CREATE TABLE not_net (Id INTEGER, other BLOB)")
try:
    con.execute("CREATE VIRTUAL TABLE bad_cols USING VirtualNetwork(not_net)")
    check(False, "a table without NetworkData accepted")
except sqlite3.Error as e:
    check(str(e) == CANNOT, repr(e))

finish("VirtualNetwork")
