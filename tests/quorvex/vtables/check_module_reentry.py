"""Received databases whose stored schema leads one of our virtual tables back to itself: the
index table of SpatialIndex a view over SpatialIndex (the query Halvane's coverage reader
issues), geometry_columns a view over SpatialIndex, and for every module that reads another
table (VirtualFDO, VirtualGPKG, VirtualBBox, VirtualXPath, VirtualNetwork, MbrCache) that
table a view over the module's own table, or a trigger on it writing through the module again.
Each case runs in a fresh interpreter (a crash there is a failure of its own) with
trusted_schema ON and OFF, and must end in an SQL error: never a crash, never a hang.
    check_module_reentry.py EXTENSION"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vtab_checks import EXT, check, connect, finish  # noqa: E402
import module_tables as mt  # noqa: E402

tmp = tempfile.TemporaryDirectory()

HALVANE_QUERY = ("SELECT id FROM pts WHERE ROWID IN (SELECT rowid FROM SpatialIndex WHERE f_table_name = 'pts' "
                 "AND search_frame = BuildMbr(3, 3, 16, 16))")


def view_over(table, module_table):
    """The SQL that turns table into a view reading module_table."""
    return ["DROP TABLE %s" % table, "CREATE VIEW %s AS SELECT * FROM %s" % (table, module_table)]


# (label, builder, sabotage statements, the statement the application runs)
CASES = [
    ("idx_ a view over SpatialIndex", mt.spatial_index,
     ["DROP TABLE idx_pts_geom",
      "CREATE VIEW idx_pts_geom AS SELECT rowid AS pkid, 0.0 AS xmin, 99.0 AS xmax, 0.0 AS ymin, 99.0 AS ymax "
      "FROM SpatialIndex WHERE f_table_name = 'pts' AND search_frame = BuildMbr(3, 3, 16, 16)"], HALVANE_QUERY),
    ("idx_ an R*Tree of another shape", mt.spatial_index,
     ["DROP TABLE idx_pts_geom", "CREATE VIRTUAL TABLE idx_pts_geom USING rtree(pkid, xmin, xmax, ymin, ymax, z0, z1)",
      "INSERT INTO idx_pts_geom VALUES (3, 0, 99, 0, 99, 0, 0)"], HALVANE_QUERY),
    ("an R*Tree root claiming more cells than it holds", mt.spatial_index,
     ["UPDATE idx_pts_geom_node SET data = substr(data, 1, 2) || x'7fff' || substr(data, 5, 40) WHERE nodeno = 1"],
     HALVANE_QUERY),
    ("an R*Tree whose nodes loop", mt.spatial_index,
     # A root of depth 30 whose two cells both point back at the root.
     ["UPDATE idx_pts_geom_node SET data = x'001e0002' || x'0000000000000001' || x'c2c80000' || x'42c80000' || "
      "x'c2c80000' || x'42c80000' || x'0000000000000001' || x'c2c80000' || x'42c80000' || x'c2c80000' || "
      "x'42c80000' WHERE nodeno = 1"], HALVANE_QUERY),
    ("geometry_columns a view over SpatialIndex", mt.spatial_index,
     ["PRAGMA foreign_keys = 0", "PRAGMA legacy_alter_table = 1",
      "ALTER TABLE geometry_columns RENAME TO gc_kept",
      "CREATE VIEW geometry_columns AS SELECT 'pts' AS f_table_name, 'geom' AS f_geometry_column, "
      "1 AS spatial_index_enabled FROM SpatialIndex WHERE f_table_name = 'pts' AND "
      "search_frame = BuildMbr(3, 3, 16, 16)"], HALVANE_QUERY),
    ("VirtualFDO over a view of itself", mt.fdo, view_over("ft", "fdo_ft"), "SELECT count(*) FROM fdo_ft"),
    ("VirtualFDO, a trigger writing through it", mt.fdo,
     ["CREATE TRIGGER again AFTER INSERT ON ft BEGIN INSERT INTO fdo_ft (label) VALUES (NEW.label); END"],
     "INSERT INTO fdo_ft (label) VALUES ('x')"),
    ("VirtualGPKG over a view of itself", mt.gpkg, view_over("gt", "vgpkg_gt"), "SELECT count(*) FROM vgpkg_gt"),
    ("VirtualGPKG, a trigger writing through it", mt.gpkg,
     ["CREATE TRIGGER again AFTER INSERT ON gt BEGIN INSERT INTO vgpkg_gt (label) VALUES (NEW.label); END"],
     "INSERT INTO vgpkg_gt (label) VALUES ('x')"),
    ("VirtualBBox over a view of itself", mt.bbox,
     ["DROP TABLE boxes", "CREATE VIEW boxes AS SELECT rowid AS id, 1.0 AS minx, 1.0 AS miny, 2.0 AS maxx, "
      "2.0 AS maxy, label FROM bb"], "SELECT count(*) FROM bb"),
    ("VirtualXPath over a view of itself", mt.xpath,
     ["DROP TABLE docs", "CREATE VIEW docs AS SELECT pkid AS id, CAST(value AS BLOB) AS x FROM xp "
      "WHERE xpath_expr = '//b'"], "SELECT count(*) FROM xp WHERE xpath_expr = '//b'"),
    ("VirtualNetwork over a view of itself", mt.network,
     ["DROP TABLE net", "CREATE VIEW net AS SELECT ArcRowid AS Id, Geometry AS NetworkData FROM route "
      "WHERE NodeFrom = 100 AND NodeTo = 107"], "SELECT count(*) FROM route WHERE NodeFrom = 100 AND NodeTo = 107"),
    ("MbrCache over a view of itself", mt.mbr_cache,
     ["DROP TABLE mb", "CREATE VIEW mb AS SELECT rowid AS id, 'x' AS label, BuildMbr(0, 0, 1, 1) AS g FROM mc"],
     "SELECT count(*) FROM mc"),
]

RUN = """
import sqlite3, sys
con = sqlite3.connect(sys.argv[1])
con.isolation_level = None
con.enable_load_extension(True)
con.load_extension(sys.argv[2])
con.execute("PRAGMA trusted_schema = " + sys.argv[3])
try:
    print("rows", con.execute(sys.argv[4]).fetchall())
except sqlite3.Error as e:
    print("error", e)
"""

REASONS = {0: "is not an R*Tree spatial index", 1: "is not an R*Tree spatial index", 2: "is damaged", 3: "is damaged"}
for n, (label, builder, sabotage, query) in enumerate(CASES):
    reason = REASONS.get(n)
    path = os.path.join(tmp.name, "received%d.sqlite" % n)
    con = connect(path)
    con.isolation_level = None
    if builder is mt.spatial_index:
        con.execute("SELECT InitSpatialMetadata(1)")
    builder(con)
    try:
        intact = con.execute(query).fetchall()
    except Exception as e:  # noqa: BLE001 - reported as the failure it is
        intact = e
    check(isinstance(intact, list) and (intact != [] or query.startswith("INSERT")),
          "%s: the query on the intact database gives %r" % (label, intact))
    for sql in sabotage:
        con.execute(sql)
    con.close()
    for trusted in ("ON", "OFF"):
        try:
            out = subprocess.run([sys.executable, "-c", RUN, path, EXT, trusted, query], capture_output=True,
                                 text=True, timeout=120, env=dict(os.environ))
        except subprocess.TimeoutExpired:
            check(False, "%s, trusted_schema %s: no answer within 120 s" % (label, trusted))
            continue
        answer = out.stdout.strip()
        check(out.returncode == 0 and answer.startswith("error"),
              "%s, trusted_schema %s: exit %d, %r %s" % (label, trusted, out.returncode, answer,
                                                         out.stderr.strip()[-400:]))
        if trusted == "ON" and reason is not None:
            check(reason in answer, "%s: the reason: %r" % (label, answer))

finish("check_module_reentry")
