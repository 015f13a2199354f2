"""CreateTopologyTables through the loadable extension on a small hand-made topology: every
check and resolving view equals the same computation done here with networkx and shapely;
the objects, indexes and topology_master rows; refused arguments and existing objects.
    check_topology.py EXTENSION"""
import collections
import os
import sqlite3
import sys

import networkx as nx
from shapely import wkb, wkt
from shapely.geometry import MultiLineString
from shapely.ops import polygonize, unary_union

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "vtables"))
from vtab_checks import EXT, check, finish, stderr_of  # noqa: E402

con = sqlite3.connect(":memory:", isolation_level=None)
con.enable_load_extension(True)
con.load_extension(EXT)
con.execute("PRAGMA foreign_keys = 1")
con.execute("SELECT InitSpatialMetadata(1)")


def one(sql, args=()):
    return con.execute(sql, args).fetchone()[0]


check(one("SELECT CreateTopologyTables(4326, 'XY')") == 1, "CreateTopologyTables(4326, 'XY')")
NAMES = ["nodes", "edges", "faces", "faces_edges", "curves", "surfaces", "nodes_check_dupl_codes",
         "nodes_check_dupl_geoms", "edges_check_dupl_codes", "edges_check_intersections", "edges_check_nodes",
         "faces_check_dupl_codes", "faces_resolved", "curves_resolved", "surfaces_resolved", "dangling_nodes",
         "dangling_edges", "edges_check_from_to"]
master = con.execute("SELECT * FROM topology_master").fetchall()
check(master == [tuple("topo_" + n for n in NAMES) + ("XY", 4326)], "topology_master row %r" % master)
objects = dict(con.execute("SELECT name, type FROM sqlite_master WHERE name LIKE 'topo%' OR name LIKE 'idx_topo%'"))
check(all(objects.get("topo_" + n) == ("table" if i < 6 else "view") for i, n in enumerate(NAMES)), "objects")
for idx in ("idx_topo_nodes_code", "idx_topo_edges_code", "idx_topo_edges_from", "idx_topo_edges_to",
            "idx_topo_faces_code", "idx_topo_faces_edges_edge", "idx_topo_curves_edge", "idx_topo_surfaces_face"):
    check(objects.get(idx) == "index", "index " + idx)
check(one("SELECT count(*) FROM geometry_columns WHERE f_table_name IN ('topo_nodes', 'topo_edges') "
          "AND spatial_index_enabled = 1") == 2, "two indexed geometry columns")
check(one("SELECT count(*) FROM quorvex_history WHERE table_name = '*** TOPOLOGY ***'") == 1, "history event")

nodes = {"N1": "POINT(0 0)", "N2": "POINT(10 0)", "N3": "POINT(10 10)", "N4": "POINT(0 10)", "N5": "POINT(5 5)",
         "N6": "POINT(20 20)", "N7": "POINT(0 0)"}
node_rows = list(nodes.items()) + [("N2", "POINT(30 30)")]
edges = [("E1", "N1", "N2", "LINESTRING(0 0, 10 0)"), ("E2", "N2", "N3", "LINESTRING(10 0, 10 10)"),
         ("E3", "N3", "N4", "LINESTRING(10 10, 0 10)"), ("E4", "N4", "N1", "LINESTRING(0 10, 0 0)"),
         ("E5", "N1", "N3", "LINESTRING(0 0, 10 10)"), ("E6", "N2", "N4", "LINESTRING(10 0, 0 10)"),
         ("E7", "N9", "N1", "LINESTRING(-5 -5, 0 0)"), ("E8", "N2", "N3", "LINESTRING(11 0, 10 10)"),
         ("E9", "N6", "N6", "LINESTRING(20 20, 25 25, 20 20)"), ("E1", "N4", "N2", "LINESTRING(0 10, 10 0)")]
for code, g in node_rows:
    con.execute("INSERT INTO topo_nodes (node_code, Geometry) VALUES (?, GeomFromText(?, 4326))", (code, g))
for code, f, t, g in edges:
    con.execute("INSERT INTO topo_edges (edge_code, node_from_code, node_to_code, Geometry) "
                "VALUES (?, ?, ?, GeomFromText(?, 4326))", (code, f, t, g))
faces = [("F1", ["E2", "E3", "E4"]), ("F2", ["E4", "E6"]), ("F1", [])]
for fid, (code, fe) in enumerate(faces, start=1):
    con.execute("INSERT INTO topo_faces (face_id, face_code) VALUES (?, ?)", (fid, code))
    con.executemany("INSERT INTO topo_faces_edges VALUES (?, ?, 'F')", [(fid, e) for e in fe])
con.executemany("INSERT INTO topo_curves VALUES (?, ?, 'F')", [(1, "E5"), (1, "E6"), (2, "E7")])
con.executemany("INSERT INTO topo_surfaces VALUES (?, ?, 'F')", [(1, "F1"), (1, "F2"), (2, "F9")])

node_ids = {i + 1: (c, wkt.loads(g)) for i, (c, g) in enumerate(node_rows)}
edge_ids = {i + 1: (c, f, t, wkt.loads(g)) for i, (c, f, t, g) in enumerate(edges)}


def rows(view):
    return sorted(con.execute('SELECT * FROM "topo_%s"' % view).fetchall(), key=repr)


def counted(codes):
    return sorted([(c, n) for c, n in collections.Counter(codes).items() if n > 1], key=repr)


check(rows("nodes_check_dupl_codes") == counted(c for c, _ in node_rows), "duplicate node codes")
check(rows("edges_check_dupl_codes") == counted(e[0] for e in edges), "duplicate edge codes")
check(rows("faces_check_dupl_codes") == counted(f[0] for f in faces), "duplicate face codes")
want = sorted([(a, node_ids[a][0], b, node_ids[b][0]) for a in node_ids for b in node_ids
               if a != b and node_ids[a][1].equals(node_ids[b][1])], key=repr)
check(rows("nodes_check_dupl_geoms") == want, "duplicate node geometries %r" % rows("nodes_check_dupl_geoms"))
want = sorted([(a, edge_ids[a][0], b, edge_ids[b][0]) for a in edge_ids for b in edge_ids
               if a != b and not (edge_ids[a][1] == edge_ids[b][1] and edge_ids[a][2] == edge_ids[b][2])
               and edge_ids[a][3].crosses(edge_ids[b][3])], key=repr)
check(rows("edges_check_intersections") == want, "crossing edges %r, want %r" % (rows("edges_check_intersections"), want))
want = sorted([(e, n) for e, (_, _, _, eg) in edge_ids.items() for n, (_, ng) in node_ids.items()
               if eg.intersects(ng) and not eg.boundary.is_empty and
               not wkt.loads("POINT(%r %r)" % eg.coords[0]).equals(ng) and
               not wkt.loads("POINT(%r %r)" % eg.coords[-1]).equals(ng)], key=repr)
check(rows("edges_check_nodes") == want, "nodes inside edges %r, want %r" % (rows("edges_check_nodes"), want))
# Dangling nodes: no edge names them at either end (networkx degree 0 over the code graph).
g = nx.MultiDiGraph()
g.add_nodes_from(c for c, _ in node_rows)
g.add_edges_from((f, t) for _, f, t, _ in edges)
want = sorted(((i,) for i, (c, _) in node_ids.items() if g.degree(c) == 0), key=repr)
check(rows("dangling_nodes") == want, "dangling nodes %r, want %r" % (rows("dangling_nodes"), want))
used = {e for _, fe in faces for e in fe} | {"E5", "E6", "E7"}
want = sorted(((i,) for i, e in edge_ids.items() if e[0] not in used), key=repr)
check(rows("dangling_edges") == want, "dangling edges %r" % rows("dangling_edges"))
want = set()
for i, (c, f, t, eg) in edge_ids.items():
    for n, (nc, ng) in node_ids.items():
        if nc == f and not wkt.loads("POINT(%r %r)" % eg.coords[0]).equals(ng):
            want.add((i, n, nc, "Mismatching coords"))
        if nc == t and not wkt.loads("POINT(%r %r)" % eg.coords[-1]).equals(ng):
            want.add((i, n, nc, "Mismatching coords"))
    for end in (f, t):
        if end not in nodes:
            want.add((i, None, None, "Unresolved Node reference"))
check(rows("edges_check_from_to") == sorted(want, key=repr), "from/to %r" % rows("edges_check_from_to"))

# Resolved geometries.
by_code = collections.defaultdict(list)
for c, f, t, eg in edge_ids.values():
    by_code[c].append(eg)
for fid, code, blob in con.execute("SELECT face_id, face_code, AsBinary(Geometry) FROM topo_faces_resolved"):
    lines = [l for e in faces[fid - 1][1] for l in by_code[e]]
    polys = list(polygonize(lines))
    if not polys:
        check(blob is None, "face %d resolves to nothing" % fid)
        continue
    got = wkb.loads(blob)
    check(got.equals(unary_union(polys)) and abs(got.area - sum(p.area for p in polys)) < 1e-9,
          "face %d: %s, want %s" % (fid, got.wkt, [p.wkt for p in polys]))
for cid, blob in con.execute("SELECT curve_id, AsBinary(Geometry) FROM topo_curves_resolved"):
    want = MultiLineString([l for e in {1: ["E5", "E6"], 2: ["E7"]}[cid] for l in by_code[e]])
    got = wkb.loads(blob)
    check(got.geom_type == "MultiLineString" and got.equals(want), "curve %d: %s" % (cid, got.wkt))
face_polys = {}
for fid, code, blob in con.execute("SELECT face_id, face_code, AsBinary(Geometry) FROM topo_faces_resolved"):
    if blob is not None:
        face_polys.setdefault(code, []).append(wkb.loads(blob))
for sid, blob in con.execute("SELECT surface_id, AsBinary(Geometry) FROM topo_surfaces_resolved"):
    parts = [p for c in {1: ["F1", "F2"], 2: ["F9"]}[sid] for p in face_polys.get(c, [])]
    if not parts:
        check(blob is None, "surface %d without faces" % sid)
        continue
    got = wkb.loads(blob)
    check(got.geom_type == "MultiPolygon" and got.equals(unary_union(parts)), "surface %d: %s" % (sid, got.wkt))

# Second calls, other prefixes, arguments.
rc, err = stderr_of("con.execute(\"SELECT InitSpatialMetadata(1)\")\n"
                    "con.execute(\"SELECT CreateTopologyTables(4326, 2)\")\n"
                    "print(con.execute(\"SELECT CreateTopologyTables(4326, 2)\").fetchone()[0])")
check("CreateTopologyTables() error: table 'topo_curves' already exists\n" in err, "second call: %r" % err[-300:])
# geometry_columns refuses a table name with a single quote: the whole call is undone.
schema_before = con.execute("SELECT type, name, sql FROM sqlite_master ORDER BY name").fetchall()
check(one("SELECT CreateTopologyTables('o''dd\"p_', 4326, 'xyz')") == 0, "a prefix with quotes")
check(con.execute("SELECT type, name, sql FROM sqlite_master ORDER BY name").fetchall() == schema_before,
      "a refused prefix leaves no object behind")
check(one("SELECT count(*) FROM topology_master") == 1, "a refused prefix leaves no master row")
check(one("SELECT CreateTopologyTables('o dd_', 4326, 'xyz')") == 1, "a prefix with a blank")
check(con.execute("SELECT coord_dimension, nodes FROM topology_master ORDER BY ROWID").fetchall()[1] ==
      ("XYZ", "o dd_nodes"), "second master row")
con.execute("CREATE VIEW t2_dangling_nodes AS SELECT 1")
check(one("SELECT CreateTopologyTables('t2_', 4326, 2)") == 0, "an existing view blocks")
for args, msg in (("4326, 4", "[dimension] ILLEGAL VALUE"), ("0, 'XYM'", "[dimension] ILLEGAL VALUE"),
                  ("0, 2", "[SRID] ILLEGAL VALUE"), ("'a', 2", "argument 1 [SRID] is not of the Integer type"),
                  ("4326, 2.5", "argument 2 [dimension] is not of the Integer or Text type"),
                  ("1, 4326, 2", "argument 1 [table_prefix] is not of the String type")):
    rc, err = stderr_of("print(con.execute(\"SELECT CreateTopologyTables(%s)\").fetchone()[0])" % args)
    check("CreateTopologyTables() error: %s\n" % msg in err, "%s: %r" % (args, err))
    check(one("SELECT CreateTopologyTables(%s)" % args) == 0, args)
for v in NAMES[6:12] + NAMES[15:]:
    check(rows(v), "view %s has rows to compare" % v)
finish("topology tables")
