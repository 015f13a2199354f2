"""Every kind of write to an indexed geometry column keeps its index right: INSERT, INSERT OR
REPLACE and REPLACE (of a new and of an existing rowid), UPSERT, an UPDATE of the rowid and
DELETE, each on an R*Tree column (read through SpatialIndex and the R*Tree itself) and on an
MBR-cache column. After each write the window around the old place and the window around the
new place must answer exactly the rows whose stored geometry lies there.

The same triggers stamp geometry_columns_time: after each kind of write, on a column without
index, with an R*Tree and with an MBR cache, under a mixed-case table name, the write's stamp
lies between the clock read before and after the statement (also when it held a later value
or the same statement wrote many rows), the other two stamps stay, and a statement that
touches no row stamps nothing.

Usage: /usr/bin/python3 check_index_writes.py <extension .so>
"""
from testlib import Failures, connect, one

F = Failures()
checked = 0
con = connect()

# Rows 1..4 at (10 i, 10 i); each write moves or adds a point at (500, 500) or removes one.
WRITES = [
    ("INSERT", "INSERT INTO {t} (id, g) VALUES (9, MakePoint(500, 500, 4326))"),
    ("INSERT OR REPLACE new", "INSERT OR REPLACE INTO {t} (id, g) VALUES (9, MakePoint(500, 500, 4326))"),
    ("INSERT OR REPLACE existing", "INSERT OR REPLACE INTO {t} (id, g) VALUES (2, MakePoint(500, 500, 4326))"),
    ("REPLACE existing", "REPLACE INTO {t} (id, g) VALUES (2, MakePoint(500, 500, 4326))"),
    ("REPLACE existing by NULL", "REPLACE INTO {t} (id, g) VALUES (2, NULL)"),
    ("UPSERT update", "INSERT INTO {t} (id, g) VALUES (2, MakePoint(500, 500, 4326)) "
                      "ON CONFLICT(id) DO UPDATE SET g = excluded.g"),
    ("UPSERT insert", "INSERT INTO {t} (id, g) VALUES (9, MakePoint(500, 500, 4326)) "
                      "ON CONFLICT(id) DO UPDATE SET g = excluded.g"),
    ("UPSERT nothing", "INSERT INTO {t} (id, g) VALUES (2, MakePoint(500, 500, 4326)) ON CONFLICT DO NOTHING"),
    ("rowid UPDATE", "UPDATE {t} SET id = 9 WHERE id = 2"),
    ("rowid and geometry UPDATE", "UPDATE {t} SET id = 9, g = MakePoint(500, 500, 4326) WHERE id = 2"),
    ("geometry UPDATE", "UPDATE {t} SET g = MakePoint(500, 500, 4326) WHERE id = 2"),
    ("DELETE", "DELETE FROM {t} WHERE id = 2"),
]

OLD_WINDOW = (15, 15, 25, 25)  # holds row 2 before the write
NEW_WINDOW = (495, 495, 505, 505)
ALL_WINDOW = (-1000, -1000, 1000, 1000)


def truth(t, w):
    return sorted(r[0] for r in con.execute(
        'SELECT id FROM "%s" WHERE ST_X(g) BETWEEN ? AND ? AND ST_Y(g) BETWEEN ? AND ?' % t, (w[0], w[2], w[1], w[3])))


def by_spatial_index(t, w):
    return sorted(r[0] for r in con.execute(
        "SELECT rowid FROM SpatialIndex WHERE f_table_name = ? AND search_frame = BuildMbr(?, ?, ?, ?, 4326)",
        (t,) + w))


def by_rtree(t, w):
    return sorted(r[0] for r in con.execute(
        'SELECT pkid FROM "idx_%s_g" WHERE xmin <= ? AND xmax >= ? AND ymin <= ? AND ymax >= ?' % t,
        (w[2], w[0], w[3], w[1])))


def by_in_subquery(t, w):
    return sorted(r[0] for r in con.execute(
        'SELECT id FROM "%s" WHERE rowid IN (SELECT rowid FROM SpatialIndex WHERE f_table_name = ? AND '
        'search_frame = BuildMbr(?, ?, ?, ?, 4326))' % t, (t,) + w))


def by_cache(t, w):
    return sorted(r[0] for r in con.execute(
        'SELECT rowid FROM "cache_%s_g" WHERE mbr = FilterMbrIntersects(?, ?, ?, ?)' % t, w))


KINDS = [
    ("R*Tree", "CreateSpatialIndex", [("SpatialIndex", by_spatial_index), ("R*Tree table", by_rtree),
                                       ("rowid IN SpatialIndex", by_in_subquery)]),
    ("MbrCache", "CreateMbrCache", [("cache", by_cache)]),
]

n = 0
for kind, create, readers in KINDS:
    for write_name, write_sql in WRITES:
        n += 1
        t = "w%d" % n
        con.execute('CREATE TABLE "%s" (id INTEGER PRIMARY KEY, label TEXT)' % t)
        assert one(con, "SELECT AddGeometryColumn(?, 'g', 4326, 'POINT')", (t,)) == 1
        assert one(con, "SELECT %s(?, 'g')" % create, (t,)) == 1
        for i in range(1, 5):
            con.execute('INSERT INTO "%s" (id, g) VALUES (?, MakePoint(?, ?, 4326))' % t, (i, 10 * i, 10 * i))
        # The cache is filled before the write, as a running application's would be.
        for _, read in readers:
            read(t, ALL_WINDOW)
        con.execute(write_sql.format(t='"%s"' % t))
        for window_name, w in (("old window", OLD_WINDOW), ("new window", NEW_WINDOW), ("all", ALL_WINDOW)):
            want = truth(t, w)
            for reader_name, read in readers:
                got = read(t, w)
                checked += 1
                F.check(got == want, "%s, %s, %s via %s: %r, expected %r" % (kind, write_name, window_name,
                                                                           reader_name, got, want))

NOW = "SELECT strftime('%Y-%m-%dT%H:%M:%fZ', 'now')"
STAMP_WRITES = [
    ("last_insert", "one-row INSERT", "INSERT INTO {t} (id, g) VALUES (9, MakePoint(500, 500, 4326))"),
    ("last_insert", "many-row INSERT", "WITH RECURSIVE n(i) AS (SELECT 10 UNION ALL SELECT i + 1 FROM n WHERE i < 2009) "
                                       "INSERT INTO {t} (id, g) SELECT i, MakePoint(i, i, 4326) FROM n"),
    ("last_insert", "REPLACE", "REPLACE INTO {t} (id, g) VALUES (2, NULL)"),
    ("last_update", "UPDATE", "UPDATE {t} SET g = MakePoint(500, 500, 4326)"),
    ("last_delete", "DELETE", "DELETE FROM {t} WHERE id > 1"),
]
STAMPS = ("last_insert", "last_update", "last_delete")


def stamps(t):
    return dict(zip(STAMPS, con.execute("SELECT %s FROM geometry_columns_time WHERE f_table_name = lower(?) AND "
                                        "f_geometry_column = 'g'" % ", ".join(STAMPS), (t,)).fetchone()))


def stamped_table(create, preset):
    global n
    n += 1
    t = "Stamp%d" % n
    con.execute('CREATE TABLE "%s" (id INTEGER PRIMARY KEY, label TEXT)' % t)
    assert one(con, "SELECT AddGeometryColumn(?, 'g', 4326, 'POINT')", (t,)) == 1
    if create:
        assert one(con, "SELECT %s(?, 'g')" % create, (t,)) == 1
    for i in range(1, 5):
        con.execute('INSERT INTO "%s" (id, g) VALUES (?, MakePoint(?, ?, 4326))' % t, (i, 10 * i, 10 * i))
    con.execute("UPDATE geometry_columns_time SET %s WHERE f_table_name = lower(?)" %
                ", ".join("%s = '%s'" % (s, preset) for s in STAMPS), (t,))
    return '"%s"' % t, t


for create in (None, "CreateSpatialIndex", "CreateMbrCache"):
    for preset in ("0000-01-01T00:00:00.000Z", "9999-12-31T23:59:59.999Z"):
        for which, write_name, write_sql in STAMP_WRITES:
            quoted, t = stamped_table(create, preset)
            what = "%s, %s, %s held %s" % (create or "no index", write_name, which, preset)
            before = one(con, NOW)
            con.execute(write_sql.format(t=quoted))
            after = one(con, NOW)
            got = stamps(t)
            checked += 1
            F.check(before <= got[which] <= after, "%s: stamp %s not between %s and %s" % (what, got[which], before,
                                                                                          after))
            checked += 1
            F.check(all(got[s] == preset for s in STAMPS if s != which), "%s: other stamps moved: %r" % (what, got))
        quoted, t = stamped_table(create, preset)
        for sql in ("UPDATE {t} SET g = g WHERE 0", "DELETE FROM {t} WHERE 0",
                    "INSERT INTO {t} (id, g) SELECT id, g FROM {t} WHERE 0"):
            con.execute(sql.format(t=quoted))
        checked += 1
        F.check(set(stamps(t).values()) == {preset}, "%s, held %s: writes of no row stamped %r" % (
            create or "no index", preset, stamps(t)))

F.finish(checked)
