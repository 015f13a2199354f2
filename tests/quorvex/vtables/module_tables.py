"""One small table of each of our virtual-table modules, built in a connection's main database
(a file written so serves as a main database or as an ATTACHed one), for the checks that go
over every module: query plans, attached schemas and tables that lead back to themselves.

Each builder returns a Table: the virtual table's name, the WHERE condition a query needs to
get rows at all (the search arguments; empty for a plain scan), a column that is no search
argument (for a constraint the module must leave to SQLite), and the name of the ordinary
table it reads, where it reads one."""
import os
import struct

import shapefile  # pyshp

HERE = os.path.dirname(os.path.abspath(__file__))
XLS = os.path.join(os.environ.get("ORVANTA_SOURCE_DIR", os.path.join(HERE, "..", "..", "..")),
                   "tests", "fixtures", "xls", "hand_regular.xls")


class Table:
    def __init__(self, module, name, where="", column=None, source=None):
        self.module, self.name, self.where, self.column, self.source = module, name, where, column, source


def q(name):
    return '"%s"' % name.replace('"', '""')


# ------------------------------------------------------------------ modules over a table

def spatial_index(con, shift=0.0):
    """Twenty points of pts.geom with an R*Tree; SpatialIndex is the one the metadata holds."""
    s = "main"
    con.execute("CREATE TABLE %s.pts (id INTEGER PRIMARY KEY, label TEXT)" % s)
    con.execute("SELECT AddGeometryColumn('pts', 'geom', 4326, 'POINT', 'XY')")
    for i in range(1, 21):
        con.execute("INSERT INTO %s.pts (id, label, geom) VALUES (?, ?, MakePoint(?, ?, 4326))" % s,
                    (i * 3, "p%d" % (i % 4), i + shift, i + shift))
    con.execute("SELECT CreateSpatialIndex('pts', 'geom')")
    return Table("VirtualSpatialIndex", "SpatialIndex",
                 "f_table_name = 'pts' AND search_frame = BuildMbr(3, 3, 16, 16)", "f_geometry_column", "pts")


def mbr_cache(con, shift=0.0):
    s = "main"
    con.execute("CREATE TABLE %s.mb (id INTEGER PRIMARY KEY, label TEXT, g BLOB)" % s)
    for i in range(1, 21):
        con.execute("INSERT INTO %s.mb VALUES (?, ?, BuildMbr(?, ?, ?, ?, 4326))" % s,
                    (i * 2, "m%d" % i, i + shift, i, i + 1 + shift, i + 2))
    con.execute("CREATE VIRTUAL TABLE %s.mc USING MbrCache(mb, g)" % s)
    return Table("MbrCache", "mc", "", "mbr", "mb")


def fdo(con, shift=0.0):
    s = "main"
    con.execute("CREATE TABLE IF NOT EXISTS %s.geometry_columns (f_table_name TEXT, f_geometry_column TEXT, "
                "geometry_type INTEGER, coord_dimension INTEGER, srid INTEGER, geometry_format TEXT)" % s)
    con.execute("INSERT INTO %s.geometry_columns VALUES ('ft', 'geom', 1, 2, 4326, 'WKT')" % s)
    con.execute("CREATE TABLE %s.ft (id INTEGER PRIMARY KEY, label TEXT, geom TEXT)" % s)
    for i in range(1, 16):
        con.execute("INSERT INTO %s.ft VALUES (?, ?, ?)" % s, (i * 5, "f%d" % (i % 3), "POINT(%g %d)" % (i + shift, i)))
    con.execute("CREATE VIRTUAL TABLE %s.fdo_ft USING VirtualFDO(ft)" % s)
    return Table("VirtualFDO", "fdo_ft", "", "label", "ft")


def gpkg(con, shift=0.0):
    s = "main"
    con.execute("CREATE TABLE IF NOT EXISTS %s.gpkg_geometry_columns (table_name TEXT, column_name TEXT, "
                "geometry_type_name TEXT, srs_id INTEGER, z INTEGER, m INTEGER)" % s)
    con.execute("INSERT INTO %s.gpkg_geometry_columns VALUES ('gt', 'geom', 'POINT', 4326, 0, 0)" % s)
    con.execute("CREATE TABLE %s.gt (fid INTEGER PRIMARY KEY, label TEXT, geom BLOB)" % s)
    for i in range(1, 16):
        con.execute("INSERT INTO %s.gt VALUES (?, ?, AsGPB(MakePoint(?, ?, 4326)))" % s,
                    (i * 4, "g%d" % (i % 3), i + shift, i))
    con.execute("CREATE VIRTUAL TABLE %s.vgpkg_gt USING VirtualGPKG(gt)" % s)
    return Table("VirtualGPKG", "vgpkg_gt", "", "label", "gt")


def bbox(con, shift=0.0):
    s = "main"
    con.execute("CREATE TABLE %s.boxes (id INTEGER PRIMARY KEY, minx REAL, miny REAL, maxx REAL, maxy REAL, "
                "label TEXT)" % s)
    for i in range(1, 16):
        con.execute("INSERT INTO %s.boxes VALUES (?, ?, ?, ?, ?, ?)" % s,
                    (i * 7, float(i) + shift, float(i), i + 2.0 + shift, i + 3.0, "b%d" % (i % 4)))
    con.execute("CREATE VIRTUAL TABLE %s.bb USING VirtualBBox(boxes, minx, miny, maxx, maxy, 4326, 0, label)" % s)
    return Table("VirtualBBox", "bb", "", "label", "boxes")


def xpath(con, shift=0.0):
    s = "main"
    con.execute("CREATE TABLE %s.docs (id INTEGER PRIMARY KEY, x BLOB)" % s)
    for i in range(1, 9):
        xml = "<a n='%d'>%s</a>" % (i, "".join("<b>%d</b>" % (k + int(shift)) for k in range(i % 4 + 1)))
        con.execute("INSERT INTO %s.docs VALUES (?, XB_Create(?))" % s, (i * 2, xml.encode()))
    con.execute("CREATE VIRTUAL TABLE %s.xp USING VirtualXPath(docs, x)" % s)
    return Table("VirtualXPath", "xp", "xpath_expr = '//b'", "sub", "docs")


def network_blobs(n, shift=0):
    """A 'g' network-data table (integer node ids) of a line of n nodes, arcs both ways, each arc
    the row of its arcs table; the costs grow with shift."""
    def name(tag, text):
        raw = text.encode() + b"\0"
        return bytes([tag]) + struct.pack("<h", len(raw)) + raw
    head = bytes([ord("g"), 0xC0]) + struct.pack("<i", n) + bytes([0xB5, 0])
    head += name(0xA0, "arcs") + name(0xA1, "node_from") + name(0xA2, "node_to") + name(0xA3, "geometry")
    head += bytes([0x87])
    recs = []
    for i in range(n):
        arcs = [(j, 1.0 + shift + j) for j in (i - 1, i + 1) if 0 <= j < n]
        b = bytes([0xDE]) + struct.pack("<i", i) + struct.pack("<i", 100 + i) + struct.pack("<h", len(arcs))
        for j, cost in arcs:
            b += b"T" + struct.pack("<i", min(i, j) + 1) + struct.pack("<id", j, cost) + bytes([0x87])
        recs.append(b + bytes([0x87]))
    return [head, bytes([0xED]) + struct.pack("<h", len(recs)) + b"".join(recs)]


def network(con, shift=0.0):
    s = "main"
    n = 8
    con.execute("CREATE TABLE %s.net (Id INTEGER PRIMARY KEY, NetworkData BLOB)" % s)
    con.executemany("INSERT INTO %s.net VALUES (?, ?)" % s, list(enumerate(network_blobs(n, int(shift)), start=1)))
    con.execute("CREATE TABLE %s.arcs (node_from INTEGER, node_to INTEGER, geometry BLOB)" % s)
    for k in range(1, n):
        con.execute("INSERT INTO %s.arcs (rowid, node_from, node_to, geometry) VALUES "
                    "(?, ?, ?, GeomFromText(?, 4326))" % s,
                    (k, 99 + k, 100 + k, "LINESTRING(%d 0, %d 0)" % (k, k + 1)))
    con.execute("CREATE VIRTUAL TABLE %s.route USING VirtualNetwork(net)" % s)
    return Table("VirtualNetwork", "route", "NodeFrom = 100 AND NodeTo = 107", "ArcRowid", "net")


TABLE_MODULES = [spatial_index, mbr_cache, fdo, gpkg, bbox, xpath, network]


# ------------------------------------------------------------------ file modules

def file_tables(con, folder):
    """A table of each file module over files written into folder."""
    out = []
    csv = os.path.join(folder, "plan.csv")
    with open(csv, "w") as f:
        f.write("id,name,value\n")
        for i in range(1, 21):
            f.write("%d,n%d,%s\n" % (i * 3, i % 5, ("%g" % (i * 1.5)) if i % 6 else ""))
    con.execute("CREATE VIRTUAL TABLE vt USING VirtualText('%s', 'UTF-8', 1, POINT, DOUBLEQUOTE, ',')" % csv)
    out.append(Table("VirtualText", "vt", "", "name"))
    base = os.path.join(folder, "plan")
    w = shapefile.Writer(base, shapeType=shapefile.POINT)
    w.field("NAME", "C", 10)
    w.field("VAL", "N", 8, 0)
    w.field("W", "N", 12, 3)
    for i in range(1, 21):
        w.point(i, i * 2)
        w.record("s%d" % (i % 4), i * 10, i / 8.0)
    w.close()
    con.execute("CREATE VIRTUAL TABLE vs USING VirtualShape('%s', 'UTF-8', 4326)" % base)
    out.append(Table("VirtualShape", "vs", "", "NAME"))
    con.execute("CREATE VIRTUAL TABLE vd USING VirtualDbf('%s.dbf', 'UTF-8')" % base)
    out.append(Table("VirtualDbf", "vd", "", "VAL"))
    if os.path.exists(XLS):
        con.execute("CREATE VIRTUAL TABLE vx USING VirtualXL('%s', 0, 0)" % XLS)
        out.append(Table("VirtualXL", "vx", "", None))
    return out
