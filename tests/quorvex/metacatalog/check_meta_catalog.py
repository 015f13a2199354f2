"""The meta catalogue through the loadable extension: its flags equal what PRAGMA table_info,
foreign_key_list, index_list and index_info report on a fixture with foreign keys and UNIQUE
constraints; value counts equal a GROUP BY done here; a caller's open transaction survives
failing calls; argument checks.
    check_meta_catalog.py EXTENSION"""
import os
import sqlite3
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "vtables"))
from vtab_checks import EXT, check, finish, stderr_of  # noqa: E402

FIXTURE = '''
CREATE TABLE towns (id INTEGER PRIMARY KEY, code TEXT UNIQUE, name TEXT NOT NULL, region TEXT,
                    country TEXT, UNIQUE (region, country));
CREATE TABLE "odd ""name""" ("key" TEXT PRIMARY KEY, "Weird Col" INTEGER DEFAULT 3, plain);
CREATE TABLE roads (rid INTEGER NOT NULL, part INTEGER NOT NULL, town_from INTEGER REFERENCES towns (id),
                    Town_To INTEGER, label VARCHAR(20), PRIMARY KEY (rid, part),
                    FOREIGN KEY (town_to) REFERENCES towns (id), FOREIGN KEY (label) REFERENCES "odd ""name""" ("key"));
CREATE UNIQUE INDEX roads_label ON roads (label);
CREATE INDEX roads_part ON roads (part);
CREATE VIRTUAL TABLE vt USING rtree (id, a, b);
'''


def connect():
    con = sqlite3.connect(":memory:", isolation_level=None)
    con.enable_load_extension(True)
    con.load_extension(EXT)
    return con


def one(con, sql, args=()):
    return con.execute(sql, args).fetchone()[0]


def q(name):
    return '"%s"' % name.replace('"', '""')


def expected(con):
    """The catalogue rows computed from the pragmas here."""
    rows = []
    for (table,) in con.execute("SELECT name FROM sqlite_master WHERE type = 'table' AND sql NOT LIKE "
                                "'CREATE VIRTUAL TABLE%'").fetchall():
        fks = {r[3].lower() for r in con.execute("PRAGMA foreign_key_list(%s)" % q(table))}
        uniq = set()
        for idx in con.execute("PRAGMA index_list(%s)" % q(table)).fetchall():
            if idx[2] == 1:
                cols = con.execute("PRAGMA index_info(%s)" % q(idx[1])).fetchall()
                if len(cols) == 1:
                    uniq.add(cols[0][2].lower())
        for c in con.execute("PRAGMA table_info(%s)" % q(table)).fetchall():
            rows.append((table, c[1], c[2], c[3], c[5], int(c[1].lower() in fks), int(c[1].lower() in uniq)))
    return sorted(rows)


con = connect()
con.executescript(FIXTURE)
con.executemany("INSERT INTO towns (code, name, region, country) VALUES (?, ?, ?, ?)",
                [("A", "Alpha", "r1", "x"), ("B", "Beta", "r1", "y"), ("C", "Gamma", "r2", "x")])
con.executemany("INSERT INTO roads VALUES (?, ?, ?, ?, ?)",
                [(1, 1, 1, 2, None), (1, 2, 2, 3, None), (2, 1, 3, 1, None), (3, 1, 1, 1, None),
                 (4, 1, 1 << 40, 1, None), (5, 1, 1 << 40, 2, None)])
check(one(con, "SELECT CreateMetaCatalogTables(1)") == 1, "CreateMetaCatalogTables(1)")
got = sorted(con.execute("SELECT * FROM qvx_metacatalog").fetchall())
# The history journal (and its sequence) are created by the event written after the filling.
want = [r for r in expected(con) if r[0] not in ("quorvex_history", "sqlite_sequence")]
check(got == want, "catalogue differs from the pragmas:\n%s\n%s" % (set(got) - set(want), set(want) - set(got)))
flags = {(r[0], r[1]): r[3:] for r in got}
check(flags[("towns", "code")][3] == 1 and flags[("towns", "region")][3] == 0, "UNIQUE column and UNIQUE pair")
check(flags[("towns", "id")] == (0, 1, 0, 0), "INTEGER PRIMARY KEY: pk 1, no unique index")
check(flags[('odd "name"', "key")][3] == 1, "a one-column TEXT PRIMARY KEY has a unique index")
check(flags[("roads", "Town_To")][2] == 1 and flags[("roads", "label")][2:] == (1, 1), "foreign keys and unique index")
check(flags[("roads", "part")] == (1, 2, 0, 0), "second column of a two-column key")
check(("qvx_metacatalog", "unique_value") in flags and not any(t == "vt" for t, _ in flags), "lists itself, no vtab")
check(one(con, "SELECT count(*) FROM quorvex_history WHERE table_name = '*** MetaCatalog ***'") == 1
      if one(con, "SELECT count(*) FROM sqlite_master WHERE name = 'quorvex_history'") else True, "history event")

# Statistics equal a GROUP BY; a second recount leaves the same rows; unknown columns change nothing.
for args in (("ROADS", "town_from"), ("roads", "TOWN_FROM"), ("towns", "region"), ("nothere", "x")):
    check(one(con, "SELECT UpdateMetaCatalogStatistics(0, ?, ?)", args) == 1, "UpdateMetaCatalogStatistics%r" % (args,))
stats = sorted(con.execute("SELECT table_name, column_name, value, count FROM qvx_metacatalog_statistics").fetchall(),
               key=repr)
want = sorted([("roads", "town_from", str(v), n) for v, n in
               con.execute("SELECT town_from, count(*) FROM roads GROUP BY town_from")] +
              [("towns", "region", v, n) for v, n in con.execute("SELECT region, count(*) FROM towns GROUP BY region")],
              key=repr)
check(stats == want, "statistics %r, want %r" % (stats, want))
check(("roads", "town_from", str(1 << 40), 2) in stats, "64-bit value kept whole")
con.execute("CREATE TABLE master (t TEXT, c TEXT)")
con.executemany("INSERT INTO master VALUES (?, ?)", [("roads", "rid"), ("towns", "nothere")])
check(one(con, "SELECT UpdateMetaCatalogStatistics(1, 'master', 't', 'c')") == 1, "from a master table")
check(one(con, "SELECT count(*) FROM qvx_metacatalog_statistics WHERE column_name = 'rid'") == 5, "master recount")
check(one(con, "SELECT UpdateMetaCatalogStatistics(1, 'master', 't', 'zz')") == 0, "master lacking a column")

# A caller's transaction survives a failing call with the transaction flag set or not.
con.execute("BEGIN")
con.execute("INSERT INTO towns (code, name) VALUES ('Z', 'Zeta')")
check(one(con, "SELECT CreateMetaCatalogTables(1)") == 0, "BEGIN inside the caller's transaction fails the call")
check(con.in_transaction, "the caller's transaction is still open")
check(one(con, "SELECT CreateMetaCatalogTables(0)") == 0, "the catalogue exists")
check(con.in_transaction, "still open after a call without transaction")
con.execute("COMMIT")
check(one(con, "SELECT count(*) FROM towns WHERE code = 'Z'") == 1, "the caller's row committed")

# A failing call with its own transaction leaves nothing behind.
con2 = connect()
con2.execute("CREATE TABLE qvx_metacatalog_statistics (x)")
check(one(con2, "SELECT CreateMetaCatalogTables(1)") == 0, "the second table exists")
check(one(con2, "SELECT count(*) FROM sqlite_master WHERE name = 'qvx_metacatalog'") == 0, "rolled back")
check(not con2.in_transaction, "no transaction left open")

for sql, msg in (("SELECT CreateMetaCatalogTables('1')",
                  "CreateMetaCatalogTables() error: argument 1 [TRANSACTION] is not of the Integer type\n"),
                 ("SELECT UpdateMetaCatalogStatistics(1, 2, 'c')",
                  "UpdateMetaCatalogStatistics() error: argument 2 [TABLE_NAME] is not of the Text type\n"),
                 ("SELECT UpdateMetaCatalogStatistics(1, 't', 3)",
                  "UpdateMetaCatalogStatistics() error: argument 3 [COLUMN_NAME] is not of the Text type\n"),
                 ("SELECT UpdateMetaCatalogStatistics(1, 'm', 't', 4.5)",
                  "UpdateMetaCatalogStatistics() error: argument 4 [COLUMN_NAME] is not of the Text type\n"),
                 ("SELECT UpdateMetaCatalogStatistics(1, 'm', NULL, 'c')",
                  "UpdateMetaCatalogStatistics() error: argument 3 [TABLE_NAME] is not of the Text type\n")):
    rc, err = stderr_of("print(con.execute(%r).fetchone()[0])" % sql)
    check(msg in err, "%s: %r" % (sql, err))
    check(con.execute(sql).fetchone()[0] is None, sql + " gives NULL")
finish("meta catalogue")
