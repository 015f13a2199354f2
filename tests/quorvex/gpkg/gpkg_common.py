"""What the GeoPackage checks share: the extension loaded into Python's sqlite3, failure
bookkeeping, and an independent reader of GeoPackage binary geometries (struct for the
header, geomet for the WKB body)."""
import os
import sqlite3
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
import testlib  # noqa: E402
from testlib import check, failures, finish, skip_or_fail  # noqa: E402,F401 - the checks import these from here

try:
    from geomet import wkb as geomet_wkb
except ImportError as e:
    skip_or_fail("python3-geomet is not installed (%s)" % e)


def connect(path=":memory:"):
    return testlib.connect(path, init=False)


def error_of(con, sql, params=()):
    """The message of the SQL error that sql raises, or None when it succeeds."""
    try:
        con.execute(sql, params).fetchall()
    except sqlite3.Error as e:
        return str(e)
    return None


ENVELOPE_BYTES = {0: 0, 1: 32, 2: 48, 3: 48, 4: 64}


def read_gpb(blob):
    """(srs_id, flags, envelope tuple, geometry as geomet's GeoJSON-like dict)."""
    magic, version, flags, srid = struct.unpack_from("<2sBBi" if blob[3] & 1 else ">2sBBi", blob, 0)
    assert magic == b"GP" and version == 0, (magic, version)
    code = (flags >> 1) & 7
    n = ENVELOPE_BYTES[code]
    order = "<" if flags & 1 else ">"
    env = struct.unpack_from(order + "%dd" % (n // 8), blob, 8) if n else ()
    geom = geomet_wkb.loads(bytes(blob[8 + n:]))
    return srid, flags, env, geom


def flat_coords(geom):
    """Every vertex of a geomet geometry as tuples."""
    t = geom["type"]
    c = geom.get("coordinates")
    if t == "Point":
        return [tuple(c)]
    if t in ("LineString", "MultiPoint"):
        return [tuple(p) for p in c]
    if t in ("Polygon", "MultiLineString"):
        return [tuple(p) for r in c for p in r]
    if t == "MultiPolygon":
        return [tuple(p) for poly in c for r in poly for p in r]
    if t == "GeometryCollection":
        return [p for g in geom["geometries"] for p in flat_coords(g)]
    raise ValueError(t)


def xy_envelope(geom):
    pts = flat_coords(geom)
    xs = [p[0] for p in pts]
    ys = [p[1] for p in pts]
    return min(xs), max(xs), min(ys), max(ys)


def write_gpb(geom, srid, empty=False, big_endian_header=False):
    """A GeoPackage binary geometry made here: struct for the header and the XY envelope,
    geomet for the WKB body (so the readers under test see bytes they did not write)."""
    order = ">" if big_endian_header else "<"
    flags = (0 if big_endian_header else 1) | (0x10 if empty else 0)
    if empty:
        return struct.pack(order + "2sBBi", b"GP", 0, flags, srid) + geomet_wkb.dumps(geom, big_endian=False)
    flags |= 1 << 1
    env = xy_envelope(geom)
    return (struct.pack(order + "2sBBi", b"GP", 0, flags, srid) + struct.pack(order + "4d", *env) +
            geomet_wkb.dumps(geom, big_endian=False))


def base_gpkg(con):
    con.execute("SELECT gpkgCreateBaseTables()")


def feature_table(con, table, column, gtype, z, m, srid, extra_columns="name TEXT"):
    """A feature table listed in gpkg_contents with its geometry column (no triggers yet)."""
    q = '"%s"' % table.replace('"', '""')
    con.execute("INSERT INTO gpkg_contents (table_name, data_type, srs_id) VALUES (?, 'features', ?)", (table, srid))
    con.execute("CREATE TABLE %s (fid INTEGER PRIMARY KEY AUTOINCREMENT, %s)" % (q, extra_columns))
    con.execute("SELECT gpkgAddGeometryColumn(?, ?, ?, ?, ?, ?)", (table, column, gtype, z, m, srid))
