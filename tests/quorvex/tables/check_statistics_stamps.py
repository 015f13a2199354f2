"""Layer statistics when a write and the last refresh carry the same millisecond stamp: every
refresh call (UpdateLayerStatistics with no, one and two names, GetLayerExtent optimistic and
pessimistic) after every write kind (insert, update, delete) must give the row count and
extent that the table holds, checked against sqlite3's own aggregates and shapely's bounds.
The equal stamps are made exact by copying the write's stamp into last_verified; a run of
insert-then-refresh steps without pauses checks the same on the real clock.

Usage: /usr/bin/python3 check_statistics_stamps.py <extension .so>
"""
from testlib import Failures, connect, one, require

shapely_wkb = require("shapely.wkb")

F = Failures()
checked = 0
con = connect()

STAMP_OF = {"insert": "last_insert", "update": "last_update", "delete": "last_delete"}

# A refresh call, and how its count and extent are read back afterwards.
REFRESHES = [
    ("UpdateLayerStatistics()", "SELECT UpdateLayerStatistics()", "stored"),
    ("UpdateLayerStatistics(t)", "SELECT UpdateLayerStatistics(:t)", "stored"),
    ("UpdateLayerStatistics(t, c)", "SELECT UpdateLayerStatistics(:t, :c)", "stored"),
    ("GetLayerExtent(t, c, 1)", "SELECT AsBinary(GetLayerExtent(:t, :c, 1))", "extent"),
]

# A write, applied to a table that holds the points (0 0), (10 5) and (-3 8).
WRITES = [
    ("insert", "INSERT INTO {t} (g) VALUES (MakePoint(40, -20, 4326))"),
    ("update", "UPDATE {t} SET g = MakePoint(25, 30, 4326) WHERE id = 1"),
    ("delete", "DELETE FROM {t} WHERE id = 3"),
]


def expected(t):
    row = con.execute('SELECT Count(*), Min(ST_X(g)), Min(ST_Y(g)), Max(ST_X(g)), Max(ST_Y(g)) FROM "%s"' % t)
    return tuple(row.fetchone())


def stored(t):
    return tuple(con.execute("SELECT row_count, extent_min_x, extent_min_y, extent_max_x, extent_max_y FROM "
                             "geometry_columns_statistics WHERE f_table_name = ? AND f_geometry_column = 'g'",
                             (t,)).fetchone())


def same_stamp(t, kind):
    """The statistics claim to have been verified in the millisecond of the write."""
    con.execute("UPDATE geometry_columns_statistics SET last_verified = (SELECT %s FROM geometry_columns_time "
                "WHERE f_table_name = ? AND f_geometry_column = 'g') WHERE f_table_name = ? AND "
                "f_geometry_column = 'g'" % STAMP_OF[kind], (t, t))
    verified = one(con, "SELECT last_verified FROM geometry_columns_statistics WHERE f_table_name = ?", (t,))
    stamp = one(con, "SELECT %s FROM geometry_columns_time WHERE f_table_name = ?" % STAMP_OF[kind], (t,))
    assert verified == stamp and stamp != "0000-01-01T00:00:00.000Z", (verified, stamp)


def new_table(t, points):
    con.execute('CREATE TABLE "%s" (id INTEGER PRIMARY KEY, name TEXT)' % t)
    assert one(con, "SELECT AddGeometryColumn(?, 'g', 4326, 'POINT')", (t,)) == 1
    for x, y in points:
        con.execute('INSERT INTO "%s" (g) VALUES (MakePoint(?, ?, 4326))' % t, (x, y))


n = 0
for refresh_name, refresh_sql, read_back in REFRESHES:
    for write_kind, write_sql in WRITES:
        n += 1
        t = "s%d" % n
        new_table(t, [(0, 0), (10, 5), (-3, 8)])
        assert one(con, "SELECT UpdateLayerStatistics(?)", (t,)) == 1
        before = stored(t)
        con.execute(write_sql.format(t='"%s"' % t))
        same_stamp(t, write_kind)
        want = expected(t)
        checked += 2
        F.check(want != before, "%s x %s: the write changed nothing" % (refresh_name, write_kind))
        got = one(con, refresh_sql, {"t": t, "c": "g"})
        if read_back == "stored":
            F.check(got == 1 and stored(t) == want, "%s after %s at the same stamp: %r %r, expected %r" %
                    (refresh_name, write_kind, got, stored(t), want))
        else:
            bounds = shapely_wkb.loads(bytes(got)).bounds if got is not None else None
            F.check(bounds == want[1:] and stored(t) == want, "%s after %s at the same stamp: %r %r, expected %r" %
                    (refresh_name, write_kind, bounds, stored(t), want))

# An empty layer: its extent is NULL, then two inserts and an update in the millisecond of
# the last refresh; both forms of GetLayerExtent give the rectangle of what is there now.
for flag in (0, 1):
    t = "empty%d" % flag
    new_table(t, [])
    checked += 2
    F.check(one(con, "SELECT GetLayerExtent(?, 'g', ?)", (t, flag)) is None, "extent of empty layer %s" % t)
    con.execute('INSERT INTO "%s" (g) VALUES (MakePoint(1, 2, 4326)), (MakePoint(3, -4, 4326))' % t)
    con.execute('UPDATE "%s" SET g = MakePoint(7, 9, 4326) WHERE id = 2' % t)
    same_stamp(t, "update")
    con.execute("UPDATE geometry_columns_time SET last_insert = last_update WHERE f_table_name = ?", (t,))
    got = one(con, "SELECT AsBinary(GetLayerExtent(?, 'g', ?))", (t, flag))
    bounds = shapely_wkb.loads(bytes(got)).bounds if got is not None else None
    F.check(bounds == (1.0, 2.0, 7.0, 9.0), "GetLayerExtent(%s, g, %d) after writes at the same stamp: %r" %
            (t, flag, bounds))

# The same on the real clock: many insert-then-refresh steps fall into one millisecond.
new_table("clock", [])
for i in range(200):
    con.execute("INSERT INTO clock (g) VALUES (MakePoint(?, ?, 4326))", (i, -i))
    assert one(con, "SELECT UpdateLayerStatistics()") == 1
    checked += 1
    F.check(stored("clock") == (i + 1, 0.0, -float(i), float(i), 0.0),
            "step %d of insert-then-refresh: %r" % (i, stored("clock")))

# An unnamed refresh of an unchanged layer, once the clock has moved on, keeps its stamp.
verified = one(con, "SELECT last_verified FROM geometry_columns_statistics WHERE f_table_name = 'clock'")
while one(con, "SELECT strftime('%Y-%m-%dT%H:%M:%fZ', 'now')") <= verified:
    pass
assert one(con, "SELECT UpdateLayerStatistics()") == 1
assert one(con, "SELECT UpdateLayerStatistics()") == 1
verified = one(con, "SELECT last_verified FROM geometry_columns_statistics WHERE f_table_name = 'clock'")
while one(con, "SELECT strftime('%Y-%m-%dT%H:%M:%fZ', 'now')") <= verified:
    pass
assert one(con, "SELECT UpdateLayerStatistics()") == 1
checked += 1
F.check(one(con, "SELECT last_verified FROM geometry_columns_statistics WHERE f_table_name = 'clock'") == verified,
        "an unchanged layer was recomputed by the unnamed refresh")

F.finish(checked)
