"""GeoPackage tile tables: gpkgCreateTilesTable and its rows (extents kept exactly),
gpkgCreateTilesZoomLevel (matrix sizes, pixel sizes as exact quotients, zoom limits), the six
tile triggers with their messages, the inverted zoom and row translations, and
gpkgGetImageType on images that PIL writes. Names with quotes included.

Usage: /usr/bin/python3 check_gpkg_tiles.py <extension .so>
"""
import io

from gpkg_common import base_gpkg, check, connect, error_of, finish, skip_or_fail

try:
    from PIL import Image, features
except ImportError as e:
    skip_or_fail("PIL missing: %s" % e)

con = connect()
base_gpkg(con)

E = "gpkgCreateTilesTable() error: "
Z = "gpkgCreateTilesZoomLevel() error: "
ARG_CASES = [
    ("gpkgCreateTilesTable(1, 4326, 0, 0, 1, 1)", E + "argument 1 [table] is not of the String type"),
    ("gpkgCreateTilesTable('x', 4326.0, 0, 0, 1, 1)", E + "argument 2 [srid] is not of the integer type"),
    ("gpkgCreateTilesTable('x', 4326, '0', 0, 1, 1)", E + "argument 3 [min_x] is not a numeric type"),
    ("gpkgCreateTilesTable('x', 4326, 0, NULL, 1, 1)", E + "argument 4 [min_y] is not a numeric type"),
    ("gpkgCreateTilesTable('x', 4326, 0, 0, x'01', 1)", E + "argument 5 [max_x] is not a numeric type"),
    ("gpkgCreateTilesTable('x', 4326, 0, 0, 1, '1')", E + "argument 6 [max_y] is not a numeric type"),
    ("gpkgCreateTilesZoomLevel(1, 0, 360, 180)", Z + "argument 1 [table] is not of the String type"),
    ("gpkgCreateTilesZoomLevel('t', 0.0, 360, 180)", Z + "argument 2 [zoom level] is not of the integer type"),
    ("gpkgCreateTilesZoomLevel('t', -1, 360, 180)", Z + "argument 2 [zoom level] must be >= 0"),
    ("gpkgCreateTilesZoomLevel('t', 31, 360, 180)", Z + "argument 2 [zoom level] must be <= 30"),
    ("gpkgCreateTilesZoomLevel('t', 4294967296, 360, 180)", Z + "argument 2 [zoom level] must be <= 30"),
    ("gpkgCreateTilesZoomLevel('t', 0, '360', 180)", Z + "argument 3 [extent_width] is not of a numerical type"),
    ("gpkgCreateTilesZoomLevel('t', 0, 360, NULL)", Z + "argument 4 [extent_height] is not of a numerical type"),
    ("gpkgAddTileTriggers(NULL)", "gpkgAddTileTriggers() error: argument 1 [table] is not of the String type"),
    ("gpkgGetNormalZoom(1, 0)", "gpkgGetNormalZoom() error: argument 1 [tile_table_name] is not of the String type"),
    ("gpkgGetNormalZoom('t', '0')",
     "gpkgGetNormalZoom() error: argument 2 [inverted zoom level] is not of the integer type"),
    ("gpkgGetNormalRow(1, 0, 0)", "gpkgGetNormalRow() error: argument 1 [tile_table_name] is not of the String type"),
    ("gpkgGetNormalRow('t', 0.5, 0)",
     "gpkgGetNormalRow() error: argument 2 [normal zoom level] is not of the integer type"),
    ("gpkgGetNormalRow('t', 0, NULL)",
     "gpkgGetNormalRow() error: argument 3 [inverted_row_number] is not of the integer type"),
    ("gpkgGetImageType('png')", "gpkgGetImageType() error: argument 1 [image blob] is not of the BLOB type"),
]
for expr, want in ARG_CASES:
    got = error_of(con, "SELECT " + expr)
    check(got == want, "%s -> %r, wanted %r" % (expr, got, want))
check(con.execute("SELECT count(*) FROM gpkg_contents").fetchone()[0] == 0, "refused calls wrote nothing")

EXTENT = (12.3456789, -45.000000123456, 1234567.890123456, 1e-9 + 7)
for table in ("tiles", 'ti"l\'es x'):
    tq = '"%s"' % table.replace('"', '""')
    check(error_of(con, "SELECT gpkgCreateTilesTable(?, 4326, ?, ?, ?, ?)", (table,) + EXTENT) is None,
          "%s: created" % table)
    row = con.execute("SELECT data_type, srs_id, min_x, min_y, max_x, max_y FROM gpkg_contents WHERE table_name = ?",
                      (table,)).fetchone()
    check(row == ("tiles", 4326) + EXTENT, "%s: gpkg_contents %r" % (table, row))
    row = con.execute("SELECT srs_id, min_x, min_y, max_x, max_y FROM gpkg_tile_matrix_set WHERE table_name = ?",
                      (table,)).fetchone()
    check(row == (4326,) + EXTENT, "%s: gpkg_tile_matrix_set %r" % (table, row))
    cols = [tuple(r[1:6]) for r in con.execute("PRAGMA table_info(%s)" % tq)]
    check(cols == [("id", "INTEGER", 0, None, 1), ("zoom_level", "INTEGER", 1, "0", 0),
                   ("tile_column", "INTEGER", 1, "0", 0), ("tile_row", "INTEGER", 1, "0", 0),
                   ("tile_data", "BLOB", 1, None, 0)], "%s: columns %r" % (table, cols))
    # Zoom levels: matrix sizes and pixel sizes as exact quotients (no six-digit rounding).
    for zoom, w, h in ((0, 360, 180), (3, 360.123456789, 180), (30, 1.0 / 3.0, 7)):
        check(error_of(con, "SELECT gpkgCreateTilesZoomLevel(?, ?, ?, ?)", (table, zoom, w, h)) is None,
              "%s: zoom %d" % (table, zoom))
        row = con.execute("SELECT matrix_width, matrix_height, tile_width, tile_height, pixel_x_size, pixel_y_size "
                          "FROM gpkg_tile_matrix WHERE table_name = ? AND zoom_level = ?", (table, zoom)).fetchone()
        n = 2 ** zoom
        check(row == (n, n, 256, 256, w / (256.0 * n), h / (256.0 * n)), "%s: zoom %d row %r" % (table, zoom, row))
    check(con.execute("SELECT pixel_x_size, pixel_y_size FROM gpkg_tile_matrix WHERE table_name = ? AND "
                      "zoom_level = 0", (table,)).fetchone() == (1.40625, 0.703125), "%s: zoom 0 sizes" % table)
    check((error_of(con, "SELECT gpkgCreateTilesZoomLevel(?, 0, 1, 1)", (table,)) or "").startswith("UNIQUE"),
          "%s: zoom level twice" % table)

    # The tile triggers.
    ins = "INSERT INTO %s (zoom_level, tile_column, tile_row, tile_data) VALUES (?, ?, ?, x'00')" % tq
    shown = "'%s'" % table

    def msg(ev, rule):
        return "%s on table %s violates constraint: %s" % (ev, shown, rule)

    ZOOM = "zoom_level not specified for table in gpkg_tile_matrix"
    COL_LT = "tile_column must be < matrix_width specified for table and zoom level in gpkg_tile_matrix"
    ROW_LT = "tile_row must be < matrix_height specified for table and zoom level in gpkg_tile_matrix"
    CASES = [
        ((0, 0, 0), None), ((3, 7, 7), None), ((3, 0, 5), None),
        ((1, 0, 0), msg("insert", ZOOM)),
        ((0, -1, 0), msg("insert", "tile_column cannot be < 0")),
        ((0, 1, 0), msg("insert", COL_LT)),
        ((3, 8, 0), msg("insert", COL_LT)),
        ((0, 0, -1), msg("insert", "tile_row cannot be < 0")),
        ((3, 0, 8), msg("insert", ROW_LT)),
    ]
    for vals, want in CASES:
        got = error_of(con, ins, vals)
        check(got == want, "%s: insert %r -> %r, wanted %r" % (table, vals, got, want))
    UPD = [
        ("zoom_level = 2", msg("update", ZOOM)),
        ("tile_column = -4", msg("update", "tile_column cannot be < 0")),
        ("tile_column = 8", msg("update", COL_LT)),
        ("tile_row = -1", msg("update", "tile_row cannot be < 0")),
        ("tile_row = 8", msg("update", ROW_LT)),
        ("tile_row = 6", None),
    ]
    for setting, want in UPD:
        got = error_of(con, "UPDATE %s SET %s WHERE zoom_level = 3 AND tile_column = 7" % (tq, setting))
        check(got == want, "%s: update %s -> %r, wanted %r" % (table, setting, got, want))
    names = [r[0] for r in con.execute("SELECT name FROM sqlite_master WHERE type = 'trigger' AND tbl_name = ? "
                                       "ORDER BY rowid", (table,))]
    check(names == [table + s for s in ("_zoom_insert", "_zoom_update", "_tile_column_insert", "_tile_column_update",
                                        "_tile_row_insert", "_tile_row_update")], "%s: triggers %r" % (table, names))

    # Inverted zoom and row.
    NORMAL = [
        ("gpkgGetNormalZoom(?, 0)", 30), ("gpkgGetNormalZoom(?, 30)", 0), ("gpkgGetNormalZoom(?, 27)", 3),
        ("gpkgGetNormalZoom(?, 31)", "gpkgGetNormalZoom: input zoom level number outside of valid zoom levels"),
        ("gpkgGetNormalZoom(?, -1)", "gpkgGetNormalZoom: input zoom level number outside of valid zoom levels"),
        ("gpkgGetNormalRow(?, 3, 0)", 7), ("gpkgGetNormalRow(?, 3, 7)", 0), ("gpkgGetNormalRow(?, 3, 2)", 5),
        ("gpkgGetNormalRow(?, 30, 0)", 2 ** 30 - 1),
        ("gpkgGetNormalRow(?, 3, 8)", "gpkgGetNormalRow: row number outside of matrix height range"),
        ("gpkgGetNormalRow(?, 3, -1)", "gpkgGetNormalRow: row number outside of matrix height range"),
        ("gpkgGetNormalRow(?, 5, 0)", "gpkgGetNormalRow: tile table or zoom level not found"),
    ]
    for expr, want in NORMAL:
        try:
            got = con.execute("SELECT " + expr, (table,)).fetchone()[0]
        except Exception as e:
            got = str(e)
        check(got == want, "%s: %s -> %r, wanted %r" % (table, expr, got, want))

for expr, want in (("gpkgGetNormalZoom('nowhere', 0)", "gpkgGetNormalZoom: tile table not found in gpkg_tile_matrix"),
                   ("gpkgGetNormalRow('nowhere', 0, 0)", "gpkgGetNormalRow: tile table or zoom level not found")):
    check(error_of(con, "SELECT " + expr) == want, "%s" % expr)
# A stored value that is not a number is reported as corrupt, not read as 0.
con.execute("INSERT INTO gpkg_contents (table_name, data_type) VALUES ('bad', 'tiles')")
con.execute("INSERT INTO gpkg_tile_matrix VALUES ('bad', 0, 1, 1, 256, 256, 1, 1)")
con.execute("DROP TRIGGER gpkg_tile_matrix_matrix_height_update")
con.execute("UPDATE gpkg_tile_matrix SET matrix_height = 'many' WHERE table_name = 'bad'")
check(error_of(con, "SELECT gpkgGetNormalRow('bad', 0, 0)") ==
      "gpkgGetNormalRow: could not parse result (corrupt GeoPackage?)", "corrupt matrix height")
# A table without gpkg_tile_matrix fails with SQLite's message.
check(error_of(connect(), "SELECT gpkgGetNormalZoom('t', 0)") == "no such table: gpkg_tile_matrix", "no base tables")

# Image types of tiles that PIL writes.
img = Image.new("RGB", (16, 16), (200, 30, 60))


def encoded(fmt, **kw):
    out = io.BytesIO()
    img.save(out, fmt, **kw)
    return out.getvalue()


exif = Image.Exif()
exif[0x010F] = "maker"
IMAGES = [("PNG", {}, "png"), ("JPEG", {}, "jpeg"), ("TIFF", {}, "tiff"), ("GIF", {}, "unknown"),
          ("JPEG", {"exif": exif.tobytes()}, "unknown")]
if features.check("webp"):
    IMAGES.append(("WEBP", {}, "x-webp"))
else:
    check(False, "PIL cannot write WebP here")
for fmt, kw, want in IMAGES:
    got = con.execute("SELECT gpkgGetImageType(?)", (encoded(fmt, **kw),)).fetchone()[0]
    check(got == want, "gpkgGetImageType(%s %r) -> %r, wanted %r" % (fmt, kw, got, want))
check(con.execute("SELECT gpkgGetImageType(x'')").fetchone()[0] == "unknown", "empty BLOB")
# Tiles stored through the triggers read back their type.
con.execute('INSERT INTO tiles (zoom_level, tile_column, tile_row, tile_data) VALUES (3, 1, 1, ?)', (encoded("PNG"),))
check(con.execute("SELECT gpkgGetImageType(tile_data) FROM tiles WHERE zoom_level = 3 AND tile_column = 1").fetchone()
      == ("png",), "stored tile")
check(con.execute("PRAGMA foreign_key_check").fetchall() == [], "foreign_key_check")
finish("gpkg_tiles_check")
