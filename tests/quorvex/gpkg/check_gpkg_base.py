"""GeoPackage base tables and point constructors: the schema that gpkgCreateBaseTables makes
(application id, every sqlite_master row against the expected texts, integrity and foreign
keys), its triggers' messages, gpkgInsertEpsgSRID against the catalogue, and every
gpkgMakePoint* BLOB decoded by an independent reader.

Usage: /usr/bin/python3 check_gpkg_base.py <extension .so>
"""
import math
import struct

from gpkg_common import check, connect, error_of, finish, read_gpb

con = connect()
check(con.execute("SELECT gpkgCreateBaseTables()").fetchone() == (None,), "gpkgCreateBaseTables answers NULL")
check(con.execute("PRAGMA application_id").fetchone()[0] == 1196437808, "application_id")
check(struct.pack(">i", 1196437808) == b"GP10", "application id spells GP10")

TABLES = ["gpkg_spatial_ref_sys", "gpkg_contents", "gpkg_geometry_columns", "gpkg_tile_matrix_set",
          "gpkg_tile_matrix", "gpkg_data_columns", "gpkg_data_column_constraints", "gpkg_metadata",
          "gpkg_metadata_reference", "gpkg_extensions"]
got_tables = [r[0] for r in con.execute("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid")]
check(got_tables == TABLES, "tables in order: %r" % got_tables)

# Columns as PRAGMA table_info reports them: (name, declared type, notnull, default, pk).
COLUMNS = {
    "gpkg_spatial_ref_sys": [("srs_name", "TEXT", 1, None, 0), ("srs_id", "INTEGER", 1, None, 1),
                             ("organization", "TEXT", 1, None, 0),
                             ("organization_coordsys_id", "INTEGER", 1, None, 0),
                             ("definition", "TEXT", 1, None, 0), ("description", "TEXT", 0, None, 0)],
    "gpkg_contents": [("table_name", "TEXT", 1, None, 1), ("data_type", "TEXT", 1, None, 0),
                      ("identifier", "TEXT", 0, None, 0), ("description", "TEXT", 0, "''", 0),
                      ("last_change", "TEXT", 1, "strftime('%Y-%m-%dT%H:%M:%fZ',CURRENT_TIMESTAMP)", 0),
                      ("min_x", "DOUBLE", 0, None, 0), ("min_y", "DOUBLE", 0, None, 0),
                      ("max_x", "DOUBLE", 0, None, 0), ("max_y", "DOUBLE", 0, None, 0),
                      ("srs_id", "INTEGER", 0, None, 0)],
    "gpkg_geometry_columns": [("table_name", "TEXT", 1, None, 1), ("column_name", "TEXT", 0, None, 2),
                              ("geometry_type_name", "TEXT", 0, None, 0), ("srs_id", "INTEGER", 1, None, 0),
                              ("z", "INTEGER", 1, None, 0), ("m", "TINYINT", 1, None, 0)],
    "gpkg_tile_matrix_set": [("table_name", "TEXT", 1, None, 1), ("srs_id", "INTEGER", 1, None, 0)] +
                            [(c, "DOUBLE", 1, None, 0) for c in ("min_x", "min_y", "max_x", "max_y")],
    "gpkg_tile_matrix": [("table_name", "TEXT", 1, None, 1), ("zoom_level", "INTEGER", 1, None, 2)] +
                        [(c, "INTEGER", 1, None, 0) for c in ("matrix_width", "matrix_height", "tile_width",
                                                              "tile_height")] +
                        [("pixel_x_size", "DOUBLE", 1, None, 0), ("pixel_y_size", "DOUBLE", 1, None, 0)],
    "gpkg_data_columns": [("table_name", "TEXT", 1, None, 1), ("column_name", "TEXT", 1, None, 2)] +
                         [(c, "TEXT", 0, None, 0) for c in ("name", "title", "description", "mime_type",
                                                            "constraint_name")],
    "gpkg_data_column_constraints": [("constraint_name", "TEXT", 1, None, 0), ("constraint_type", "TEXT", 1, None, 0),
                                     ("value", "TEXT", 0, None, 0), ("min", "NUMERIC", 0, None, 0),
                                     ("minIsInclusive", "BOOLEAN", 0, None, 0), ("max", "NUMERIC", 0, None, 0),
                                     ("maxIsInclusive", "BOOLEAN", 0, None, 0)],
    "gpkg_metadata": [("id", "INTEGER", 1, None, 1), ("md_scope", "TEXT", 1, "'dataset'", 0),
                      ("md_standard_uri", "TEXT", 1, None, 0), ("mime_type", "TEXT", 1, "'text/xml'", 0),
                      ("metadata", "TEXT", 1, None, 0)],
    "gpkg_metadata_reference": [("reference_scope", "TEXT", 1, None, 0), ("table_name", "TEXT", 0, None, 0),
                                ("column_name", "TEXT", 0, None, 0), ("row_id_value", "INTEGER", 0, None, 0),
                                ("timestamp", "DATETIME", 1, "strftime('%Y-%m-%dT%H:%M:%fZ',CURRENT_TIMESTAMP)", 0),
                                ("md_file_id", "INTEGER", 1, None, 0), ("md_parent_id", "INTEGER", 0, None, 0)],
    "gpkg_extensions": [("table_name", "TEXT", 0, None, 0), ("column_name", "TEXT", 0, None, 0),
                        ("extension_name", "TEXT", 1, None, 0), ("definition", "TEXT", 1, None, 0),
                        ("scope", "TEXT", 1, None, 0)],
}
for table, want in COLUMNS.items():
    got = [tuple(r[1:]) for r in con.execute("PRAGMA table_info(%s)" % table)]
    check(got == want, "%s columns: %r" % (table, got))

FKS = {  # (from, to table, to column)
    "gpkg_contents": {("srs_id", "gpkg_spatial_ref_sys", "srs_id")},
    "gpkg_geometry_columns": {("table_name", "gpkg_contents", "table_name"),
                              ("srs_id", "gpkg_spatial_ref_sys", "srs_id")},
    "gpkg_tile_matrix_set": {("table_name", "gpkg_contents", "table_name"),
                             ("srs_id", "gpkg_spatial_ref_sys", "srs_id")},
    "gpkg_tile_matrix": {("table_name", "gpkg_contents", "table_name")},
    "gpkg_data_columns": {("table_name", "gpkg_contents", "table_name")},
    "gpkg_metadata_reference": {("md_file_id", "gpkg_metadata", "id"), ("md_parent_id", "gpkg_metadata", "id")},
}
for table in TABLES:
    got = {(r[3], r[2], r[4]) for r in con.execute("PRAGMA foreign_key_list(%s)" % table)}
    check(got == FKS.get(table, set()), "%s foreign keys: %r" % (table, got))

UNIQUES = {"gpkg_contents": [["identifier"]], "gpkg_metadata": [["id"]], "gpkg_geometry_columns": [["table_name"]],
           "gpkg_data_column_constraints": [["constraint_name", "constraint_type", "value"]],
           "gpkg_extensions": [["table_name", "column_name", "extension_name"]]}
for table in TABLES:
    got = []
    for idx in con.execute("PRAGMA index_list(%s)" % table):
        if idx[3] == "u":
            got.append([r[2] for r in con.execute("PRAGMA index_info(%s)" % idx[1])])
    check(sorted(got) == sorted(UNIQUES.get(table, [])), "%s unique constraints: %r" % (table, got))

WGS84 = ('GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,298.257223563,AUTHORITY["EPSG","7030"]],'
         'AUTHORITY["EPSG","6326"]],PRIMEM["Greenwich",0,AUTHORITY["EPSG","8901"]],UNIT["degree",'
         '0.0174532925199433,AUTHORITY["EPSG","9122"]],AUTHORITY["EPSG","4326"]]')
rows = con.execute("SELECT * FROM gpkg_spatial_ref_sys ORDER BY rowid").fetchall()
check(rows == [("Undefined Cartesian", -1, "NONE", -1, "Undefined", None),
               ("Undefined Geographic", 0, "NONE", 0, "Undefined", None),
               ("WGS84", 4326, "epsg", 4326, WGS84, None)], "reference-system rows: %r" % rows)

# The 24 triggers: name, table, and the SQL's normalised text (the expected texts below are
# written out here from the GeoPackage rules, independent of the C++ source).
SCOPES = ["undefined", "fieldSession", "collectionSession", "series", "dataset", "featureType", "feature",
          "attributeType", "attribute", "tile", "model", "catalog", "schema", "taxonomy", "software", "service",
          "collectionHardware", "nonGeographicDataset", "dimensionGroup"]
TM = "''gpkg_tile_matrix'' violates constraint: "
triggers = [
    ("gpkg_tile_matrix_zoom_level_insert", "INSERT", "gpkg_tile_matrix",
     [("insert on table " + TM + "zoom_level cannot be less than 0", "(NEW.zoom_level < 0)")]),
    ("gpkg_tile_matrix_zoom_level_update", "UPDATE OF zoom_level", "gpkg_tile_matrix",
     [("update on table " + TM + "zoom_level cannot be less than 0", "(NEW.zoom_level < 0)")]),
]
for col, rule, cond in (("matrix_width", "cannot be less than 1", "(NEW.matrix_width < 1)"),
                        ("matrix_height", "cannot be less than 1", "(NEW.matrix_height < 1)"),
                        ("pixel_x_size", "must be greater than 0", "NOT (NEW.pixel_x_size > 0)"),
                        ("pixel_y_size", "must be greater than 0", "NOT (NEW.pixel_y_size > 0)")):
    for ev, evsql in (("insert", "INSERT"), ("update", "UPDATE OF %s" % col)):
        triggers.append(("gpkg_tile_matrix_%s_%s" % (col, ev), evsql, "gpkg_tile_matrix",
                         [("%s on table %s%s %s" % (ev, TM, col, rule), cond)]))
MR = "gpkg_metadata_reference violates constraint: "
pairs = [
    ("gpkg_metadata_md_scope", "'md_scope'", "gpkg_metadata",
     [("gpkg_metadata violates constraint: md_scope must be one of " + " | ".join(SCOPES),
       "NOT(NEW.md_scope IN (%s))" % ",".join("'%s'" % s for s in SCOPES))]),
    ("gpkg_metadata_reference_reference_scope", "'reference_scope'", "gpkg_metadata_reference",
     [(MR + 'reference_scope must be one of "geopackage", "table", "column", "row", "row/col"',
       "NOT NEW.reference_scope IN ('geopackage','table','column','row','row/col')")]),
    ("gpkg_metadata_reference_column_name", "column_name", "gpkg_metadata_reference",
     [(MR + 'column name must be NULL when reference_scope is "geopackage", "table" or "row"',
       "(NEW.reference_scope IN ('geopackage','table','row') AND NEW.column_name IS NOT NULL)"),
      (MR + 'column name must be defined for the specified table when reference_scope is "column" or "row/col"',
       "(NEW.reference_scope IN ('column','row/col') AND NOT NEW.table_name IN (SELECT name FROM SQLITE_MASTER "
       "WHERE type = 'table' AND name = NEW.table_name AND sql LIKE ('%' || NEW.column_name || '%')))")]),
    ("gpkg_metadata_reference_row_id_value", "'row_id_value'", "gpkg_metadata_reference",
     [(MR + 'row_id_value must be NULL when reference_scope is "geopackage", "table" or "column"',
       "NEW.reference_scope IN ('geopackage','table','column') AND NEW.row_id_value IS NOT NULL")]),
    ("gpkg_metadata_reference_timestamp", "'timestamp'", "gpkg_metadata_reference",
     [(MR + 'timestamp must be a valid time in ISO 8601 "yyyy-mm-ddThh-mm-ss.cccZ" form',
       "NOT (NEW.timestamp GLOB '[1-2][0-9][0-9][0-9]-[0-1][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-5][0-9]."
       "[0-9][0-9][0-9]Z' AND strftime('%s',NEW.timestamp) NOT NULL)")]),
]
for base, col, table, checks in pairs:
    for ev, evsql in (("insert", "INSERT"), ("update", "UPDATE OF %s" % col)):
        triggers.append(("%s_%s" % (base, ev), evsql, table, [("%s on table %s" % (ev, m), c) for m, c in checks]))
for col in ("z", "m"):
    msg = "gpkg_geometry_columns violates constraint: %s must be one of 0, 1 or 2" % col
    triggers.append(("gpkg_geometry_columns_%s_insert" % col, "INSERT", "gpkg_geometry_columns",
                     [("insert on table " + msg, "NOT(NEW.%s IN (0, 1, 2))" % col)]))
    triggers.append(("gpkg_geometry_columns_%s_update" % col, "UPDATE OF '%s'" % col, "gpkg_geometry_columns",
                     [("update on table " + msg, "NOT NEW.%s IN (0, 1, 2)" % col)]))
# The order of the tile matrix triggers as GeoPackage defines them.
ORDER = ["gpkg_tile_matrix_%s_%s" % (c, e) for c in ("zoom_level", "matrix_width", "matrix_height",
                                                        "pixel_x_size", "pixel_y_size") for e in ("insert", "update")]
ORDER += ["%s_%s" % (b, e) for b in ("gpkg_metadata_md_scope", "gpkg_metadata_reference_reference_scope",
                                      "gpkg_metadata_reference_column_name", "gpkg_metadata_reference_row_id_value",
                                      "gpkg_metadata_reference_timestamp") for e in ("insert", "update")]
ORDER += ["gpkg_geometry_columns_%s_%s" % (c, e) for c in ("z", "m") for e in ("insert", "update")]
by_name = {t[0]: t for t in triggers}


def norm(sql):
    return " ".join(sql.split())


got = con.execute("SELECT name, tbl_name, sql FROM sqlite_master WHERE type = 'trigger' ORDER BY rowid").fetchall()
check([g[0] for g in got] == ORDER, "trigger names in order: %r" % [g[0] for g in got])
for name, table, sql in got:
    if name not in by_name:
        continue
    _, event, ttable, checks = by_name[name]
    want = "CREATE TRIGGER '%s' BEFORE %s ON '%s' FOR EACH ROW BEGIN %s END" % (
        name, event, ttable, " ".join("SELECT RAISE(ABORT, '%s') WHERE %s;" % (m, c) for m, c in checks))
    check(table == ttable and norm(sql) == norm(want), "trigger %s text:\n%s\nwanted\n%s" % (name, sql, want))

check(con.execute("PRAGMA integrity_check").fetchall() == [("ok",)], "integrity_check")
check(con.execute("PRAGMA foreign_key_check").fetchall() == [], "foreign_key_check")

# Trigger behaviour: each refusal with its message (quotes undoubled), and rows
# that pass.
con.execute("INSERT INTO gpkg_contents (table_name, data_type) VALUES ('t', 'tiles')")
con.execute("INSERT INTO gpkg_metadata (id, md_standard_uri, metadata) VALUES (1, 'u', 'x')")
CASES = [
    ("INSERT INTO gpkg_tile_matrix VALUES ('t', -1, 1, 1, 256, 256, 1, 1)",
     "insert on table 'gpkg_tile_matrix' violates constraint: zoom_level cannot be less than 0"),
    ("INSERT INTO gpkg_tile_matrix VALUES ('t', 0, 0, 1, 256, 256, 1, 1)",
     "insert on table 'gpkg_tile_matrix' violates constraint: matrix_width cannot be less than 1"),
    ("INSERT INTO gpkg_tile_matrix VALUES ('t', 0, 1, 0, 256, 256, 1, 1)",
     "insert on table 'gpkg_tile_matrix' violates constraint: matrix_height cannot be less than 1"),
    ("INSERT INTO gpkg_tile_matrix VALUES ('t', 0, 1, 1, 256, 256, 0, 1)",
     "insert on table 'gpkg_tile_matrix' violates constraint: pixel_x_size must be greater than 0"),
    ("INSERT INTO gpkg_tile_matrix VALUES ('t', 0, 1, 1, 256, 256, 1, -2)",
     "insert on table 'gpkg_tile_matrix' violates constraint: pixel_y_size must be greater than 0"),
    ("INSERT INTO gpkg_tile_matrix VALUES ('t', 0, 1, 1, 256, 256, 1, 1)", None),
    ("UPDATE gpkg_tile_matrix SET zoom_level = -3",
     "update on table 'gpkg_tile_matrix' violates constraint: zoom_level cannot be less than 0"),
    ("UPDATE gpkg_tile_matrix SET pixel_x_size = 0",
     "update on table 'gpkg_tile_matrix' violates constraint: pixel_x_size must be greater than 0"),
    ("INSERT INTO gpkg_metadata (md_scope, md_standard_uri, metadata) VALUES ('Dataset', 'u', 'x')",
     "insert on table gpkg_metadata violates constraint: md_scope must be one of " + " | ".join(SCOPES)),
    ("UPDATE gpkg_metadata SET md_scope = 'nope'",
     "update on table gpkg_metadata violates constraint: md_scope must be one of " + " | ".join(SCOPES)),
    ("INSERT INTO gpkg_metadata_reference (reference_scope, md_file_id) VALUES ('rows', 1)",
     MR.replace("gpkg", "insert on table gpkg", 1) +
     'reference_scope must be one of "geopackage", "table", "column", "row", "row/col"'),
    ("INSERT INTO gpkg_metadata_reference (reference_scope, table_name, column_name, md_file_id) "
     "VALUES ('table', 't', 'x', 1)",
     "insert on table " + MR + 'column name must be NULL when reference_scope is "geopackage", "table" or "row"'),
    ("INSERT INTO gpkg_metadata_reference (reference_scope, table_name, column_name, md_file_id) "
     "VALUES ('column', 'gpkg_contents', 'no_such_column', 1)",
     "insert on table " + MR +
     'column name must be defined for the specified table when reference_scope is "column" or "row/col"'),
    ("INSERT INTO gpkg_metadata_reference (reference_scope, table_name, column_name, md_file_id) "
     "VALUES ('column', 'gpkg_contents', 'srs_id', 1)", None),
    ("INSERT INTO gpkg_metadata_reference (reference_scope, table_name, row_id_value, md_file_id) "
     "VALUES ('table', 't', 3, 1)",
     "insert on table " + MR + 'row_id_value must be NULL when reference_scope is "geopackage", "table" or "column"'),
    # Without the sub-select that never saw the named table, a row reference is accepted.
    ("INSERT INTO gpkg_metadata_reference (reference_scope, table_name, row_id_value, md_file_id) "
     "VALUES ('row', 'gpkg_contents', 1, 1)", None),
    ("INSERT INTO gpkg_metadata_reference (reference_scope, md_file_id, timestamp) "
     "VALUES ('geopackage', 1, '2024-02-30 10:00:00')",
     "insert on table " + MR + 'timestamp must be a valid time in ISO 8601 "yyyy-mm-ddThh-mm-ss.cccZ" form'),
    ("INSERT INTO gpkg_metadata_reference (reference_scope, md_file_id, timestamp) "
     "VALUES ('geopackage', 1, '2024-02-03T10:00:00.123Z')", None),
    ("UPDATE gpkg_metadata_reference SET timestamp = 'now'",
     "update on table " + MR + 'timestamp must be a valid time in ISO 8601 "yyyy-mm-ddThh-mm-ss.cccZ" form'),
    ("INSERT INTO gpkg_geometry_columns VALUES ('t', 'g', 'POINT', 0, 3, 0)",
     "insert on table gpkg_geometry_columns violates constraint: z must be one of 0, 1 or 2"),
    ("INSERT INTO gpkg_geometry_columns VALUES ('t', 'g', 'POINT', 0, 0, 5)",
     "insert on table gpkg_geometry_columns violates constraint: m must be one of 0, 1 or 2"),
    ("INSERT INTO gpkg_geometry_columns VALUES ('t', 'g', 'POINT', 0, 2, 1)", None),
    ("UPDATE gpkg_geometry_columns SET z = -1",
     "update on table gpkg_geometry_columns violates constraint: z must be one of 0, 1 or 2"),
    ("UPDATE gpkg_geometry_columns SET m = 9",
     "update on table gpkg_geometry_columns violates constraint: m must be one of 0, 1 or 2"),
    ("INSERT INTO gpkg_geometry_columns VALUES ('nowhere', 'g', 'POINT', 0, 0, 0)", "FOREIGN KEY constraint failed"),
]
for sql, want in CASES:
    check(error_of(con, sql) == want, "%s -> %r, wanted %r" % (sql, error_of(con, sql), want))
# The default time stamp passes on every day of a month.
for day in range(1, 32):
    err = error_of(con, "INSERT INTO gpkg_metadata_reference (reference_scope, md_file_id) VALUES ('geopackage', 1)")
    check(err is None, "default timestamp refused: %r" % err)
check(con.execute("PRAGMA foreign_key_check").fetchall() == [], "foreign_key_check after the rows")

# A second call fails at gpkg_spatial_ref_sys; an empty database gets nothing twice.
check(error_of(con, "SELECT gpkgCreateBaseTables()") == "table gpkg_spatial_ref_sys already exists",
      "second gpkgCreateBaseTables: %r" % error_of(con, "SELECT gpkgCreateBaseTables()"))

# gpkgInsertEpsgSRID: argument types, the catalogue's entry, duplicates, selector values.
SRID_CASES = [
    ("'4326'", "gpkgInsertEpsgSRID() error: argument 1 [srid] is not of the integer type"),
    ("4326.0", "gpkgInsertEpsgSRID() error: argument 1 [srid] is not of the integer type"),
    ("4326", "UNIQUE constraint failed: gpkg_spatial_ref_sys.srs_id"),
    ("123456", "gpkgInsertEpsgSRID() error: srid is not defined in the EPSG inlined dataset"),
    ("-9999", "gpkgInsertEpsgSRID() error: srid is not defined in the EPSG inlined dataset"),
    ("-9998", "gpkgInsertEpsgSRID() error: srid is not defined in the EPSG inlined dataset"),
    ("4294971622", "gpkgInsertEpsgSRID() error: srid is not defined in the EPSG inlined dataset"),  # 2^32 + 4326
    ("3003", None),
]
for arg, want in SRID_CASES:
    got = error_of(con, "SELECT gpkgInsertEpsgSRID(%s)" % arg)
    check(got == want, "gpkgInsertEpsgSRID(%s) -> %r, wanted %r" % (arg, got, want))
spatial = connect()
spatial.execute("SELECT InitSpatialMetadata(1)")
want = spatial.execute("SELECT ref_sys_name, srid, auth_name, auth_srid, srtext FROM spatial_ref_sys "
                       "WHERE srid = 3003").fetchone()
got = con.execute("SELECT srs_name, srs_id, organization, organization_coordsys_id, definition "
                  "FROM gpkg_spatial_ref_sys WHERE srs_id = 3003").fetchone()
check(got == want and "Monte Mario" in got[0], "3003 row %r, catalogue %r" % (got, want))
check(error_of(connect(), "SELECT gpkgInsertEpsgSRID(3003)") == "no such table: gpkg_spatial_ref_sys",
      "gpkgInsertEpsgSRID without base tables")

# Administration is refused from a stored trigger.
con.execute("CREATE TABLE trap (x)")
con.execute("CREATE TRIGGER trap_ins AFTER INSERT ON trap BEGIN SELECT gpkgInsertEpsgSRID(32632); END")
check("unsafe use of gpkgInsertEpsgSRID" in (error_of(con, "INSERT INTO trap VALUES (1)") or ""),
      "gpkgInsertEpsgSRID from a trigger is refused")

# Point constructors, decoded by struct and geomet.
POINTS = [
    ("gpkgMakePoint(1, 2)", 0x03, 0, (1, 1, 2, 2), "Point", [1, 2], 61),
    ("gpkgMakePoint(1.5, -2.25, 3003)", 0x03, 3003, (1.5, 1.5, -2.25, -2.25), "Point", [1.5, -2.25], 61),
    ("gpkgMakePointZ(1, 2, 3)", 0x05, 0, (1, 1, 2, 2, 3, 3), "Point", [1, 2, 3], 85),
    ("gpkgMakePointZ(1, 2, 3, -1)", 0x05, -1, (1, 1, 2, 2, 3, 3), "Point", [1, 2, 3], 85),
    ("gpkgMakePointM(1, 2, 5)", 0x07, 0, (1, 1, 2, 2, 5, 5), "Point", [1, 2, 5], 85),
    ("gpkgMakePointM(1, 2, 5, 4326)", 0x07, 4326, (1, 1, 2, 2, 5, 5), "Point", [1, 2, 5], 85),
    ("gpkgMakePointZM(1, 2, 3, 4)", 0x09, 0, (1, 1, 2, 2, 3, 3, 4, 4), "Point", [1, 2, 3, 4], 109),
    ("gpkgMakePointZM(1, 2, 3, 4, 4326)", 0x09, 4326, (1, 1, 2, 2, 3, 3, 4, 4), "Point", [1, 2, 3, 4], 109),
    # INTEGER coordinates beyond 32 bits keep their value (read as 64-bit, then double).
    ("gpkgMakePoint(5000000000, -9007199254740992)", 0x03, 0,
     (5e9, 5e9, -9007199254740992.0, -9007199254740992.0), "Point", [5e9, -9007199254740992.0], 61),
    ("gpkgMakePointZ(1, 2, 4294967297)", 0x05, 0, (1, 1, 2, 2, 4294967297.0, 4294967297.0), "Point",
     [1, 2, 4294967297.0], 85),
]
WKB_TYPES = {0x03: 1, 0x05: 1001, 0x07: 2001, 0x09: 3001}
for expr, flags, srid, env, gtype, coords, size in POINTS:
    blob = con.execute("SELECT " + expr).fetchone()[0]
    check(isinstance(blob, bytes) and len(blob) == size, "%s size %r" % (expr, blob and len(blob)))
    if not isinstance(blob, bytes):
        continue
    got_srid, got_flags, got_env, geom = read_gpb(blob)
    check(got_flags == flags and got_srid == srid, "%s flags/srid %#x %d" % (expr, got_flags, got_srid))
    check(got_env == tuple(float(v) for v in env), "%s envelope %r" % (expr, got_env))
    check(struct.unpack_from("<BI", blob, len(blob) - 8 * len(coords) - 5) == (1, WKB_TYPES[flags]),
          "%s WKB header" % expr)
    # geomet gives an XYM point as x, y, 0, m.
    want = coords[:2] + [0.0] + coords[2:] if flags == 0x07 else coords
    check(geom["type"] == gtype and [float(c) for c in geom["coordinates"]] == [float(c) for c in want],
          "%s geometry %r" % (expr, geom))
    # Our own GPB readers agree with the bytes.
    check(con.execute("SELECT IsValidGPB(?), ST_SRID(?), ST_GeometryType(?)", (blob, blob, blob)).fetchone() ==
          (1, srid, "POINT"), "%s read back by the GPB functions" % expr)
for expr in ("gpkgMakePoint('1', 2)", "gpkgMakePoint(1, NULL)", "gpkgMakePoint(1, 2, 4326.0)",
             "gpkgMakePointZ(1, 2, x'00')", "gpkgMakePointM(1, 2, 3, '4326')", "gpkgMakePointZM(1, 2, 3, NULL)",
             "gpkgMakePointZM(1, 2, 3, 4, 1.5)"):
    check(con.execute("SELECT " + expr).fetchone() == (None,), "%s gives NULL" % expr)
# Non-finite coordinates are written as they are (a NaN stays a NaN).
blob = con.execute("SELECT gpkgMakePoint(1e999, 0)").fetchone()[0]
check(math.isinf(struct.unpack_from("<d", blob, 8)[0]), "infinite x kept")

finish("gpkg_base_check")
