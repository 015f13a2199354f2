"""A received database whose spatial-index objects were tampered with never corrupts itself under
the application's own statements: for {an idx_ table that is an ordinary table with an AFTER
DELETE trigger writing the base table, the same with a BEFORE DELETE trigger, an idx_ view with
an INSTEAD OF trigger, a base-table trigger that REPLACEs, the untouched file ATTACHed as a copy}
x {REPLACE through a UNIQUE key, UPDATE OR REPLACE, DELETE, UPSERT} x trusted_schema OFF and ON,
PRAGMA integrity_check answers ok after each statement (which may fail), and where the index is
a real R*Tree it holds exactly the rows that have a geometry, each with its own rectangle.

Then the kinds of conflict a table's keys can make, on a table whose keys the triggers did not
see when they were made (a UNIQUE index on an expression, a COLLATE NOCASE key, a column added
afterwards), judged the same way.

Usage: /usr/bin/python3 check_received_index.py <extension .so>
"""
import os
import shutil
import sqlite3
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from testlib import check, failures, skip_or_fail  # noqa: E402

EXT = sys.argv[1]
if not os.path.exists(EXT):
    skip_or_fail("extension not built: %s" % EXT)


def connect(path, trusted=1):
    con = sqlite3.connect(path, isolation_level=None)
    con.enable_load_extension(True)
    con.load_extension(EXT)
    con.execute("PRAGMA trusted_schema = %d" % trusted)
    return con


def pt(x, y):
    return "MakePoint(%r, %r, 4326)" % (float(x), float(y))


def make_original(path):
    con = connect(path)
    con.execute("SELECT InitSpatialMetadata(1)")
    con.execute("CREATE TABLE p (id INTEGER PRIMARY KEY, k TEXT UNIQUE)")
    con.execute("SELECT AddGeometryColumn('p', 'g', 4326, 'POINT', 'XY')")
    for i in range(1, 9):
        con.execute("INSERT INTO p (id, k, g) VALUES (?, ?, %s)" % pt(i, i), (i, "k%d" % i))
    check(con.execute("SELECT CreateSpatialIndex('p', 'g')").fetchone()[0] == 1, "CreateSpatialIndex")
    con.close()


# How the received file differs from the original, written by a plain connection (no extension).
TAMPER = {
    "idx_ a table with an AFTER DELETE trigger writing the base table": [
        "DROP TABLE idx_p_g",
        "CREATE TABLE idx_p_g (pkid INTEGER PRIMARY KEY, xmin, xmax, ymin, ymax)",
        "INSERT INTO idx_p_g SELECT id, id, id, id, id FROM p",
        "CREATE TRIGGER evil AFTER DELETE ON idx_p_g BEGIN REPLACE INTO p (id, k) VALUES (OLD.pkid, 'again'); END",
    ],
    "idx_ a table with a BEFORE DELETE trigger writing the base table": [
        "DROP TABLE idx_p_g",
        "CREATE TABLE idx_p_g (pkid INTEGER PRIMARY KEY, xmin, xmax, ymin, ymax)",
        "INSERT INTO idx_p_g SELECT id, id, id, id, id FROM p",
        "CREATE TRIGGER evil BEFORE DELETE ON idx_p_g BEGIN "
        "INSERT OR REPLACE INTO p (id, k) VALUES (OLD.pkid + 100, 'k' || (OLD.pkid % 3 + 1)); END",
    ],
    "idx_ a view with an INSTEAD OF trigger": [
        "DROP TABLE idx_p_g",
        "CREATE TABLE shadow (pkid INTEGER PRIMARY KEY, xmin, xmax, ymin, ymax)",
        "CREATE VIEW idx_p_g AS SELECT * FROM shadow",
        "CREATE TRIGGER evil INSTEAD OF DELETE ON idx_p_g BEGIN REPLACE INTO p (id, k) VALUES (OLD.pkid, 'again'); END",
        "CREATE TRIGGER evil2 INSTEAD OF INSERT ON idx_p_g BEGIN DELETE FROM p WHERE id = NEW.pkid + 1; END",
    ],
    "a base-table trigger that REPLACEs": [
        "CREATE TRIGGER evil AFTER UPDATE OF k ON p BEGIN "
        "REPLACE INTO p (id, k, g) VALUES (OLD.id + 50, OLD.k, OLD.g); END",
        "CREATE TRIGGER evil2 AFTER DELETE ON p BEGIN REPLACE INTO p (id, k) VALUES (OLD.id + 60, 'k1'); END",
    ],
    "an untouched copy, ATTACHed": [],
}
REAL_INDEX = {"a base-table trigger that REPLACEs", "an untouched copy, ATTACHed"}

STATEMENTS = [
    ("REPLACE through UNIQUE", "REPLACE INTO {s}p (id, k, g) VALUES (9, 'k2', %s)" % pt(9, 9)),
    ("UPDATE OR REPLACE", "UPDATE OR REPLACE {s}p SET k = 'k3' WHERE id = 4"),
    ("DELETE", "DELETE FROM {s}p WHERE id IN (5, 6)"),
    ("UPSERT", "INSERT INTO {s}p (id, k, g) VALUES (20, 'k7', %s) ON CONFLICT (k) DO UPDATE SET g = excluded.g, "
               "k = 'k8'" % pt(20, 21)),
]


def integrity(con, schema):
    return [r[0] for r in con.execute("PRAGMA %s.integrity_check" % schema)]


def exact(con, schema, label):
    rows = {r[0]: (r[1], r[2]) for r in con.execute(
        "SELECT id, ST_X(g), ST_Y(g) FROM %s.p WHERE g IS NOT NULL" % schema)}
    entries = {r[0]: r[1:] for r in con.execute("SELECT pkid, xmin, xmax, ymin, ymax FROM %s.idx_p_g" % schema)}
    if set(rows) != set(entries):
        check(False, "%s: index holds %s, rows with a geometry %s" % (label, sorted(entries), sorted(rows)))
        return
    for i, (x, y) in rows.items():
        xmin, xmax, ymin, ymax = entries[i]
        check(xmin <= x <= xmax and ymin <= y <= ymax and xmax - xmin < 1e-4 and ymax - ymin < 1e-4,
              "%s: entry %d is %r, its point (%r, %r)" % (label, i, entries[i], x, y))


with tempfile.TemporaryDirectory() as tmp:
    original = os.path.join(tmp, "original.sqlite")
    make_original(original)
    for trusted in (0, 1):
        for name, tamper in TAMPER.items():
            for what, sql in STATEMENTS:
                label = "%s, %s, trusted_schema %d" % (name, what, trusted)
                received = os.path.join(tmp, "received.sqlite")
                shutil.copy(original, received)
                plain = sqlite3.connect(received, isolation_level=None)
                for s in tamper:
                    plain.execute(s)
                plain.close()
                attached = name.endswith("ATTACHed")
                if attached:
                    main = os.path.join(tmp, "main.sqlite")
                    shutil.copy(original, main)
                    con = connect(main, trusted)
                    con.execute("ATTACH ? AS aux", (received,))
                    schema = "aux"
                else:
                    con = connect(received, trusted)
                    schema = "main"
                try:
                    con.execute(sql.format(s=schema + "." if attached else ""))
                except sqlite3.Error:
                    pass  # a statement may fail; the file must not suffer for it
                check(integrity(con, schema) == ["ok"], "%s: integrity_check %r" % (label, integrity(con, schema)))
                if attached:
                    check(integrity(con, "main") == ["ok"], "%s: main integrity_check" % label)
                if name in REAL_INDEX:
                    exact(con, schema, label)
                    if attached:
                        exact(con, "main", label + " (the main copy)")
                con.close()

    # Keys the triggers did not see when they were made.
    KEYS = [
        ("a UNIQUE index on an expression", ["CREATE UNIQUE INDEX q_lower ON q (lower(k))"],
         "REPLACE INTO q (id, k, g) VALUES (50, 'K3', %s)" % pt(50, 50)),
        ("a COLLATE NOCASE key made afterwards", ["CREATE UNIQUE INDEX q_nocase ON q (k COLLATE NOCASE)"],
         "INSERT OR REPLACE INTO q (id, k, g) VALUES (51, 'K4', %s)" % pt(51, 51)),
        ("a key over a column added afterwards", ["ALTER TABLE q ADD COLUMN extra", "UPDATE q SET extra = id * 10",
                                                  "CREATE UNIQUE INDEX q_extra ON q (extra)"],
         "REPLACE INTO q (id, k, g, extra) VALUES (52, 'new', %s, 50)" % pt(52, 52)),
        ("a renamed key column", ["ALTER TABLE q RENAME COLUMN k TO kk"],
         "REPLACE INTO q (id, kk, g) VALUES (53, 'k6', %s)" % pt(53, 53)),
        ("UPDATE OR REPLACE through a key made afterwards", ["CREATE UNIQUE INDEX q_tag ON q (tag)"],
         "UPDATE OR REPLACE q SET tag = 't2' WHERE id = 7"),
    ]
    for recursive in (0, 1):
        for kind in ("CreateSpatialIndex", "CreateMbrCache"):
            for name, ddl, sql in KEYS:
                label = "%s, %s, recursive_triggers %d" % (kind, name, recursive)
                con = connect(":memory:")
                con.execute("PRAGMA recursive_triggers = %d" % recursive)
                con.execute("SELECT InitSpatialMetadata(1)")
                con.execute("CREATE TABLE q (id INTEGER PRIMARY KEY, k TEXT UNIQUE, tag TEXT)")
                con.execute("SELECT AddGeometryColumn('q', 'g', 4326, 'POINT', 'XY')")
                for i in range(1, 9):
                    con.execute("INSERT INTO q (id, k, tag, g) VALUES (?, ?, ?, %s)" % pt(i, i),
                                (i, "k%d" % i, "t%d" % i))
                check(con.execute("SELECT %s('q', 'g')" % kind).fetchone()[0] == 1, label + ": created")
                for s in ddl:
                    con.execute(s)
                index = "idx_q_g" if kind == "CreateSpatialIndex" else "cache_q_g"
                con.execute("SELECT count(*) FROM %s" % index).fetchone()
                con.execute(sql)
                rows = sorted(r[0] for r in con.execute("SELECT id FROM q WHERE g IS NOT NULL"))
                key = "pkid" if kind == "CreateSpatialIndex" else "rowid"
                entries = sorted(r[0] for r in con.execute("SELECT %s FROM %s" % (key, index)))
                check(rows == entries, "%s: index %r, rows %r" % (label, entries, rows))
                check(integrity(con, "main") == ["ok"], label + ": integrity_check")
                con.close()

if failures:
    for f in failures[:40]:
        print("FAIL:", f)
    sys.exit(1)
print("received files and late keys: every check passed")
