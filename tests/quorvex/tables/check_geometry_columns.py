"""AddGeometryColumn over every geometry type x dimension form x SRID, in the current and the
legacy layout: the geometry_columns row, the declared column type, the trigger set of each
index kind compared with the expected sqlite_master texts, and the exact messages of refused
arguments and refused inserts. Also Recover/Discard, atomic calls inside a caller's
transaction, odd names, and trusted_schema = OFF.

Usage: /usr/bin/python3 check_geometry_columns.py <extension .so>
"""
import sqlite3

from testlib import Failures, call, connect, lit, one, q

F = Failures()
checked = 0

BASES = ["GEOMETRY", "POINT", "LINESTRING", "POLYGON", "MULTIPOINT", "MULTILINESTRING", "MULTIPOLYGON",
         "GEOMETRYCOLLECTION"]
MODELS = ["XY", "XYZ", "XYM", "XYZM"]
SUFFIX = ["", "Z", "M", "ZM"]
COORD_DIM = [2, 3, 3, 4]
SRIDS = [4326, 0, -7, 3003]

# Sample WKT of each base class (GEOMETRY gets a point), and how to add Z/M.
SAMPLE = {
    1: "POINT%s(1 2%s)",
    2: "LINESTRING%s(1 2%s, 3 4%s)",
    3: "POLYGON%s((0 0%s, 4 0%s, 4 4%s, 0 0%s))",
    4: "MULTIPOINT%s(1 2%s, 3 4%s)",
    5: "MULTILINESTRING%s((1 2%s, 3 4%s))",
    6: "MULTIPOLYGON%s(((0 0%s, 4 0%s, 4 4%s, 0 0%s)))",
    7: "GEOMETRYCOLLECTION%s(POINT%s(1 2%s))",
}


def wkt(base, model):
    tag = ["", " Z", " M", " ZM"][model]
    extra = ["", " 5", " 7", " 5 7"][model]
    form = SAMPLE[base if base else 1]
    if base == 7:
        return form % (tag, tag, extra)
    return form % ((tag,) + (extra,) * (form.count("%s") - 1))


def ascii_lower(name):
    """SQLite's own lower(): ASCII letters only."""
    return "".join(ch.lower() if "A" <= ch <= "Z" else ch for ch in name)


def stamp(which, t, c):
    now = "strftime('%Y-%m-%dT%H:%M:%fZ', 'now')"
    return ("UPDATE geometry_columns_time SET %s = %s\nWHERE f_table_name = %s AND f_geometry_column = %s\n"
            "AND %s IS NOT %s;\n" % (which, now, lit(ascii_lower(t)), lit(ascii_lower(c)), which, now))


def unique_terms(con, t):
    """The table's UNIQUE keys on columns as the indexed column's BEFORE triggers look for
    conflicts by them (insert form, update form), the columns whose values they hand over, and
    the test of an UPDATE that changes a key's column."""
    handed = [r[1] for r in con.execute("PRAGMA table_info(%s)" % q(t))][:60]
    # A key may read any column a trigger's NEW names, generated ones too.
    cols = [r[1] for r in con.execute("PRAGMA table_xinfo(%s)" % q(t)) if r[6] != 1]
    terms, updates, read = [], [], []
    for _, name, unique, _, _ in con.execute("PRAGMA index_list(%s)" % q(t)).fetchall():
        if not unique:
            continue
        key = [(r[2], r[4]) for r in con.execute("PRAGMA index_xinfo(%s)" % q(name)) if r[5]]
        assert key and all(n is not None for n, _ in key), "a key this check cannot write: %r" % name
        term = " AND ".join("%s.%s = NEW.%s COLLATE %s" % (q(t), q(n), q(n), q(coll)) for n, coll in key)
        if len(key) == 1:
            term += " AND %s.%s IS NOT NULL" % (q(t), q(key[0][0]))
        used = []
        for n, _ in key:
            at = [x.lower() for x in cols].index(n.lower())
            if at not in used:
                used.append(at)
            if at not in read:
                read.append(at)
        changed = " OR ".join("NEW.%s IS NOT OLD.%s" % (q(cols[i]), q(cols[i])) for i in used)
        terms.append("(" + term + ")")
        updates.append("((" + changed + ") AND " + term + ")")
    changed = " OR ".join("NEW.%s IS NOT OLD.%s" % (q(cols[i]), q(cols[i])) for i in read)
    return " OR ".join(terms), " OR ".join(updates), handed, changed


def note_lines(t, c, kind, keys, update):
    if kind not in (1, 2):
        return ""
    terms, updates, cols, changed = keys
    check = ("SpatialIndexCheckKeys(%s, %s,\n(SELECT rowid FROM sqlite_master ORDER BY rowid DESC LIMIT 1),\n"
             "(SELECT sql FROM sqlite_master ORDER BY rowid DESC LIMIT 1),\n%s, %s" % (
                 lit(t), lit(c), lit(terms), "OLD.ROWID" if update else "NULL"))
    check += ", %d" % len(cols)
    check += "".join(", NEW." + q(n) for n in cols)
    if update:
        check += "".join(", OLD." + q(n) for n in cols)
    check += ", NULL" * (127 - 7 - len(cols) * (2 if update else 1))
    check += (")\nWHERE SpatialIndexKeysStale(%s, %s,\n(SELECT rowid FROM sqlite_master ORDER BY rowid DESC LIMIT 1),\n"
              "(SELECT sql FROM sqlite_master ORDER BY rowid DESC LIMIT 1),\n%s, %d)" % (lit(t), lit(c), lit(terms),
                                                                                         len(cols)))
    mine = updates if update else terms
    if not mine:
        return "SELECT " + check + ";\n"
    out = "SELECT " + check + ";\n"
    check = "SpatialIndexKeysHeld(%s, %s)" % (lit(t), lit(c))
    return out + ("SELECT SpatialIndexNote(%s, %s, %s.ROWID) FROM (SELECT 1 WHERE " % (lit(t), lit(c), q(t)) + check +
            " LIMIT 1)\nCROSS JOIN " + q(t) + "\nWHERE " + ("(%s) AND " % changed if update and changed else "") + ("%s.ROWID IS NOT OLD.ROWID AND " % q(t) if update else "%s.ROWID IS NOT NEW.ROWID AND " % q(t)) +
            "(" + mine + ");\n")


def gone_line(t, c, kind, insert=False, update=False):
    if update:
        return "SELECT SpatialIndexRemoveGone(%s, %s);\n" % (lit(t), lit(c))
    index = q(("idx_" if kind == 1 else "cache_") + t + "_" + c)
    key = "pkid" if kind == 1 else "rowid"
    out = ("DELETE FROM %s WHERE %s = (SELECT n.r FROM (SELECT SpatialIndexTakeNote(%s, %s) AS r LIMIT 1) AS n\n"
           "WHERE NOT EXISTS (SELECT 1 FROM %s WHERE %s.ROWID = n.r AND MbrMinX(%s.%s) IS NOT NULL));\n"
           "SELECT SpatialIndexRemoveGone(%s, %s);\n" % (index, key, lit(t), lit(c), q(t), q(t), q(t), q(c), lit(t),
                                                         lit(c)))
    if kind == 1 and insert:
        out += "DELETE FROM %s WHERE pkid = (SELECT NEW.ROWID WHERE MbrMinX(NEW.%s) IS NULL);\n" % (index, q(c))
    return out


def expected_triggers(t, c, kind, current=True, model="XY", keys=("", "", [], "")):
    """The sqlite_master texts of one column's triggers, by name."""
    notes = {p: note_lines(t, c, kind, keys, p == "ggu_") for p in ("ggi_", "ggu_")}
    head = lambda p, ev: 'CREATE TRIGGER %s %s ON %s\nFOR EACH ROW BEGIN\n' % (q(p + t + "_" + c), ev, q(t))
    raise_line = "SELECT RAISE(ROLLBACK, '%s.%s violates Geometry constraint [geom-type or SRID not allowed]')\n" % (
        t.replace("'", "''"), c.replace("'", "''"))
    out = {}
    for p, ev in (("ggi_", "BEFORE INSERT"), ("ggu_", "BEFORE UPDATE")):
        if current:
            body = ("WHERE (SELECT geometry_type FROM geometry_columns\n"
                    "WHERE f_table_name = %s AND f_geometry_column = %s\n"
                    "AND GeometryConstraints(NEW.%s, geometry_type, srid) = 1) IS NULL;\n%sEND" % (
                        lit(ascii_lower(t)), lit(ascii_lower(c)), q(c), notes[p]))
        else:
            body = ("WHERE (SELECT type FROM geometry_columns\n"
                    "WHERE f_table_name = %s AND f_geometry_column = %s\n"
                    "AND GeometryConstraints(NEW.%s, type, srid, %s) = 1) IS NULL;\n%sEND" % (lit(t), lit(c), q(c),
                                                                                            lit(model), notes[p]))
        out[p + t + "_" + c] = head(p, ev) + raise_line + body
    st = (lambda w: stamp(w, t, c)) if current else (lambda w: "")
    if kind == 0 and current:
        for p, ev, w in (("tmu_", "AFTER UPDATE", "last_update"), ("tmi_", "AFTER INSERT", "last_insert"),
                         ("tmd_", "AFTER DELETE", "last_delete")):
            out[p + t + "_" + c] = head(p, ev) + st(w) + "END"
    if kind == 1:
        idx = q("idx_" + t + "_" + c)
        n = "NEW." + q(c)
        align = ("INSERT INTO %s (pkid, xmin, xmax, ymin, ymax) SELECT NEW.ROWID, MbrMinX(%s), MbrMaxX(%s), "
                 "MbrMinY(%s), MbrMaxY(%s)\nWHERE MbrMinX(%s) IS NOT NULL;\nEND" % (idx, n, n, n, n, n))
        # The new row's rectangle first, then the entries of the rows REPLACE removed.
        out["gii_" + t + "_" + c] = (head("gii_", "AFTER INSERT") + st("last_insert") +
                                     align.replace("INSERT INTO", "INSERT OR REPLACE INTO")[:-len("END")] +
                                     gone_line(t, c, 1, True) + "END")
        moved = "(NEW.%s IS NOT OLD.%s OR NEW.ROWID IS NOT OLD.ROWID)" % (q(c), q(c))
        out["giu_" + t + "_" + c] = (head("giu_", "AFTER UPDATE") + st("last_update") +
                                     gone_line(t, c, 1, update=True) +
                                     "DELETE FROM %s WHERE pkid IN (OLD.ROWID, NEW.ROWID) AND %s;\n" % (idx, moved) +
                                     align.replace("\nWHERE ", "\nWHERE %s AND " % moved))
        out["gid_" + t + "_" + c] = (head("gid_", "AFTER DELETE") + st("last_delete") +
                                     "DELETE FROM %s WHERE pkid=OLD.ROWID;\nEND" % idx)
    if kind == 2:
        cache = q("cache_" + t + "_" + c)
        n = "NEW." + q(c)
        flt = "BuildMbrFilter(MbrMinX(%s), MbrMinY(%s), MbrMaxX(%s), MbrMaxY(%s))" % (n, n, n, n)
        ins = "INSERT INTO %s (rowid, mbr) SELECT NEW.ROWID,\n%s\nWHERE MbrMinX(%s) IS NOT NULL;\nEND" % (cache, flt, n)
        out["gci_" + t + "_" + c] = (head("gci_", "AFTER INSERT") + st("last_insert") + gone_line(t, c, 2) +
                                     "DELETE FROM %s WHERE rowid = NEW.ROWID;\n" % cache + ins)
        moved = "(NEW.%s IS NOT OLD.%s OR NEW.ROWID IS NOT OLD.ROWID)" % (q(c), q(c))
        out["gcu_" + t + "_" + c] = (head("gcu_", "AFTER UPDATE") + st("last_update") +
                                     gone_line(t, c, 2, update=True) +
                                     "DELETE FROM %s WHERE rowid IN (OLD.ROWID, NEW.ROWID) AND %s;\n" % (cache, moved) +
                                     ins.replace("\nWHERE ", "\nWHERE %s AND " % moved))
        out["gcd_" + t + "_" + c] = (head("gcd_", "AFTER DELETE") + st("last_delete") +
                                     "DELETE FROM %s WHERE rowid = OLD.ROWID;\nEND" % cache)
    return out


def triggers_of(con, t):
    return dict(con.execute("SELECT name, sql FROM sqlite_master WHERE type = 'trigger' AND tbl_name = ?", (t,)))


def compare_triggers(con, t, c, kind, what, current=True, model="XY"):
    global checked
    got = {n: s for n, s in triggers_of(con, t).items() if n.endswith("_" + t + "_" + c)}
    exp = expected_triggers(t, c, kind, current, model, unique_terms(con, t))
    checked += 1
    F.check(sorted(got) == sorted(exp), "%s: trigger names %s, expected %s" % (what, sorted(got), sorted(exp)))
    for name in exp:
        if name in got:
            checked += 1
            F.check(got[name] == exp[name], "%s: text of %s:\n%s\n--- expected ---\n%s" % (what, name, got[name],
                                                                                          exp[name]))


def geometry_blob(con, text, srid):
    return one(con, "SELECT GeomFromText(?, ?)", (text, srid))


# ---- the layout table, current layout ----
con = connect()
for b, base in enumerate(BASES):
    t = "t_" + base.lower()
    con.execute("CREATE TABLE %s (id INTEGER PRIMARY KEY, label TEXT)" % t)
    for m, model in enumerate(MODELS):
        forms = [(base + SUFFIX[m], None)] if m else [(base, None)]
        forms.append((base.lower(), model.lower()))
        if m != 2:
            forms.append((base.capitalize(), {0: 2, 1: 3, 3: 4}[m]))
        for f, (name, dim) in enumerate(forms):
            for s, srid in enumerate(SRIDS):
                c = "g%d_%d_%d" % (m, f, s)
                args = (t, c, srid, name) + (() if dim is None else (dim,))
                marks = ", ".join("?" * len(args))
                res, err = call(con, "SELECT AddGeometryColumn(%s)" % marks, args)
                checked += 1
                F.check(res == 1 and err == "", "AddGeometryColumn%r = %r, stderr %r" % (args, res, err))
                row = con.execute("SELECT geometry_type, coord_dimension, srid, spatial_index_enabled FROM "
                                  "geometry_columns WHERE f_table_name = ? AND f_geometry_column = ?", (t, c)).fetchone()
                exp = (b + 1000 * m, COORD_DIM[m], -1 if srid < 0 else srid, 0)
                checked += 1
                F.check(row == exp, "%r registered %r, expected %r" % (args, row, exp))
                decl = [r[2] for r in con.execute("PRAGMA table_info(%s)" % t) if r[1] == c]
                checked += 1
                F.check(decl == [base], "%r declared %r" % (args, decl))
                hist = one(con, "SELECT event FROM quorvex_history WHERE table_name = ? AND geometry_column = ?", (t, c))
                checked += 1
                F.check(hist == "Geometry [%s,%s,SRID=%d] successfully created" % (base, model, srid if srid > 0 else -1),
                        "%r history %r" % (args, hist))
                for tbl in ("geometry_columns_auth", "geometry_columns_statistics", "geometry_columns_time"):
                    checked += 1
                    F.check(one(con, "SELECT Count(*) FROM %s WHERE f_table_name = ? AND f_geometry_column = ?" % tbl,
                                (t, c)) == 1, "%r: no row in %s" % (args, tbl))
                if f == 0 and s == 0:
                    compare_triggers(con, t, c, 0, "%r" % (args,))
                # Inserts: the sample of the registered class passes, other classes, models and
                # SRIDs are refused with the exact message; NULL passes.
                stored_srid = -1 if srid < 0 else srid
                if f == 0 and s in (0, 1):
                    message = "%s.%s violates Geometry constraint [geom-type or SRID not allowed]" % (t, c)
                    for ob in range(1, 8):
                        for om in range(4):
                            for osrid in (stored_srid, 32632):
                                g = geometry_blob(con, wkt(ob, om), osrid)
                                # GEOMETRY (0, 1000, 2000, 3000) admits every class and model of its SRID.
                                fits = (b == 0 or (ob == b and om == m)) and osrid == stored_srid
                                try:
                                    con.execute("INSERT INTO %s (%s) VALUES (?)" % (t, c), (g,))
                                    outcome = "ok"
                                except sqlite3.Error as e:
                                    outcome = str(e)
                                checked += 1
                                F.check(outcome == ("ok" if fits else message),
                                        "insert %s SRID %d into %s.%s: %r" % (wkt(ob, om), osrid, t, c, outcome))
                    con.execute("INSERT INTO %s (%s) VALUES (NULL)" % (t, c))
                    con.execute("DELETE FROM %s" % t)

# ---- refused arguments: exact messages, nothing added ----
con.execute("CREATE TABLE r (id INTEGER PRIMARY KEY)")
con.execute("CREATE TABLE wr (id INTEGER PRIMARY KEY, v) WITHOUT ROWID")
REFUSED = [
    ("AddGeometryColumn(1, 'g', 4326, 'POINT')", "AddGeometryColumn() error: argument 1 [table_name] is not of the String type\n"),
    ("AddGeometryColumn('r', NULL, 4326, 'POINT')", "AddGeometryColumn() error: argument 2 [column_name] is not of the String type\n"),
    ("AddGeometryColumn('r', 'g', 4326.0, 'POINT')", "AddGeometryColumn() error: argument 3 [SRID] is not of the Integer type\n"),
    ("AddGeometryColumn('r', 'g', 4326, x'00')", "AddGeometryColumn() error: argument 4 [geometry_type] is not of the String type\n"),
    ("AddGeometryColumn('r', 'g', 4326, 'POINT', 2.0)", "AddGeometryColumn() error: argument 5 [dimension] is not of the Integer or Text type\n"),
    ("AddGeometryColumn('r', 'g', 4326, 'POINT', 2, 'x')", "AddGeometryColumn() error: argument 6 [not null] is not of the Integer type\n"),
    ("AddGeometryColumn('r', 'g', 4326, 'POINTQ')", "AddGeometryColumn() error: argument 4 [geometry_type] has an illegal value\n"),
    ("AddGeometryColumn('r', 'g', 4326, 'POINT Z')", "AddGeometryColumn() error: argument 4 [geometry_type] has an illegal value\n"),
    ("AddGeometryColumn('r', 'g', 4326, 'POINTZ', 'XY')", "AddGeometryColumn() error: argument 5 [dimension] ILLEGAL VALUE\n"),
    ("AddGeometryColumn('r', 'g', 4326, 'POINTZ', 2)", "AddGeometryColumn() error: argument 5 [dimension] ILLEGAL VALUE\n"),
    ("AddGeometryColumn('nowhere', 'g', 4326, 'POINT')", "AddGeometryColumn() error: table 'nowhere' does not exist\n"),
    ("AddGeometryColumn('WR', 'g', 4326, 'POINT')", "AddGeometryColumn() error: table 'WR' is WITHOUT ROWID\n"),
    ("AddGeometryColumn('r', 'id', 4326, 'POINT')", 'AddGeometryColumn: "duplicate column name: id"\n'),
    ("AddGeometryColumn('r', 'g', 999999, 'POINT')", 'AddGeometryColumn() error: "FOREIGN KEY constraint failed"\n'),
    ("RecoverGeometryColumn('r', 'g', 4326, 'POINTZM', 'XYZ')", "RecoverGeometryColumn() error: argument 5 [dimension] ILLEGAL VALUE\n"),
    ("RecoverGeometryColumn('r', 'nothing', 4326, 'POINT')", 'recoverGeomColumn: "no such column: nothing"\nRecoverGeometryColumn(): validation failed\n'),
    ("DiscardGeometryColumn('r', 7)", "DiscardGeometryColumn() error: argument 2 [column_name] is not of the String type\n"),
    ("DiscardGeometryColumn('nowhere', 'g')", "DiscardGeometryColumn() error: not existing Table or Column\n"),
]
before = one(con, "SELECT group_concat(name) FROM pragma_table_info('r')")
for expr, message in REFUSED:
    res, err = call(con, "SELECT " + expr)
    checked += 1
    F.check(res == 0 and err == message, "%s = %r, stderr %r, expected %r" % (expr, res, err, message))
checked += 1
F.check(one(con, "SELECT group_concat(name) FROM pragma_table_info('r')") == before, "a refused call changed table r")
checked += 1
F.check(one(con, "SELECT Count(*) FROM geometry_columns WHERE f_table_name = 'r'") == 0, "a refused call registered")

# Dimension arguments that give no model count as absent; POINT with 'XYM' is 2001.
for dim, code in ((5, 1), ("XYQ", 1), ("xym", 2001), (3, 1001), (4, 3001)):
    c = "d_%s" % str(dim).lower()
    assert one(con, "SELECT AddGeometryColumn('r', ?, 4326, 'POINT', ?)", (c, dim)) == 1
    checked += 1
    F.check(one(con, "SELECT geometry_type FROM geometry_columns WHERE f_geometry_column = ?", (c,)) == code,
            "dimension %r" % (dim,))

# NOT NULL: accepted on an empty table, refused (nothing added) on a table with rows.
con.execute("CREATE TABLE nn (id INTEGER PRIMARY KEY)")
checked += 1
F.check(one(con, "SELECT AddGeometryColumn('nn', 'g', 4326, 'POINT', 'XY', 1)") == 1, "NOT NULL on an empty table")
con.execute("INSERT INTO nn (g) VALUES (MakePoint(1, 2, 4326))")
res, err = call(con, "SELECT AddGeometryColumn('nn', 'h', 4326, 'POINT', 'XY', 1)")
checked += 1
F.check(res == 0 and err == "AddGeometryColumn() error: table 'nn' is not empty: a NOT NULL geometry column cannot "
        "be added\n" and one(con, "SELECT Count(*) FROM pragma_table_info('nn') WHERE name = 'h'") == 0,
        "NOT NULL on a filled table: %r %r" % (res, err))

# ---- index kinds: trigger sets and texts; Disable brings the first set back ----
con.execute("CREATE TABLE k (id INTEGER PRIMARY KEY)")
assert one(con, "SELECT AddGeometryColumn('k', 'geom', 4326, 'POLYGON')") == 1
for step, kind in (("CreateSpatialIndex", 1), ("DisableSpatialIndex", 0), ("CreateMbrCache", 2),
                   ("DisableSpatialIndex", 0), ("CreateSpatialIndex", 1)):
    res, err = call(con, "SELECT %s('K', 'GEOM')" % step)
    checked += 1
    F.check(res == 1 and err == "", "%s: %r %r" % (step, res, err))
    compare_triggers(con, "k", "geom", kind, step)
res, err = call(con, "SELECT CreateMbrCache('k', 'geom')")
checked += 1
F.check(res == 0 and err == 'CreateMbrCache() error: either "k"."geom" isn\'t a Geometry column or a SpatialIndex is '
        'already defined\n', "CreateMbrCache over an R*Tree: %r %r" % (res, err))
# A user table named like the index is never emptied or replaced.
con.execute("CREATE TABLE k2 (id INTEGER PRIMARY KEY)")
assert one(con, "SELECT AddGeometryColumn('k2', 'geom', 4326, 'POINT')") == 1
con.execute("CREATE TABLE idx_k2_geom (precious TEXT)")
con.execute("INSERT INTO idx_k2_geom VALUES ('keep')")
res, err = call(con, "SELECT CreateSpatialIndex('k2', 'geom')")
checked += 1
F.check(res == 0 and one(con, "SELECT precious FROM idx_k2_geom") == "keep" and
        one(con, "SELECT spatial_index_enabled FROM geometry_columns WHERE f_table_name = 'k2'") == 0 and
        "gii_k2_geom" not in triggers_of(con, "k2"), "CreateSpatialIndex over a user table: %r %r" % (res, err))

# ---- ROWID probes and refusals of the index functions ----
con.execute("CREATE TABLE sh (id INTEGER PRIMARY KEY, RowId INTEGER)")
assert one(con, "SELECT AddGeometryColumn('sh', 'g', 4326, 'POINT')") == 1
con.execute("CREATE TABLE uq (id INTEGER PRIMARY KEY, code TEXT UNIQUE)")
PROBES = [
    ("CheckSpatialIndex()", 1, ""),  # every R*Tree column (k) consistent
    ("CheckShadowedRowid('SH')", 1, ""), ("CheckShadowedRowid('r')", 0, ""), ("CheckShadowedRowid('nothing')", None, ""),
    ("CheckShadowedRowid(x'00')", None, "CheckShadowedRowid() error: argument 1 [table_name] is not of the String type\n"),
    ("CheckWithoutRowid('wr')", 1, ""), ("CheckWithoutRowid('uq')", 0, ""), ("CheckWithoutRowid('geometry_columns_auth')", 0, ""),
    ("CreateSpatialIndex('sh', 'g')", -1, "CreateSpatialIndex() error: a physical column named ROWID shadows the real ROWID\n"),
    ("CreateSpatialIndex('wr', 'v')", -1, "CreateSpatialIndex() error: table 'wr' is WITHOUT ROWID\n"),
    ("CheckSpatialIndex('sh', 'g')", None, ""),
    ("CheckSpatialIndex('wr', 'v')", -1, 'check_spatial_index: table "wr" is WITHOUT ROWID\n'),
    ("CheckSpatialIndex('r', 3)", None, "CheckSpatialIndex() error: argument 2 [column_name] is not of the String type\n"),
    ("RecoverSpatialIndex(1.0)", None, "RecoverSpatialIndex() error: argument 1 [no_check] is not of the Integer type\n"),
    ("RecoverSpatialIndex(NULL)", None, "RecoverSpatialIndex() error: argument 1 [no_check] is not of the Integer type\n"),
    ("RecoverSpatialIndex('sh', 'g')", None, ""),
    ("RebuildGeometryTriggers('r', 'none')", 0, 'RebuildGeometryTriggers() error: "r"."none" isn\'t a Geometry column\n'),
    ("DisableSpatialIndex('sh', 'g')", 0, 'DisableSpatialIndex() error: either "sh"."g" isn\'t a Geometry column or no '
                                        'SpatialIndex is defined\n'),
    ("CreateSpatialIndex('r', 'none')", 0, 'CreateSpatialIndex() error: either "r"."none" isn\'t a Geometry column or a '
                                         'SpatialIndex is already defined\n'),
]
for expr, expected, message in PROBES:
    res, err = call(con, "SELECT " + expr)
    checked += 1
    F.check(res == expected and err == message, "%s = %r %r, expected %r %r" % (expr, res, err, expected, message))

# ---- Recover and Discard ----
con.execute("CREATE TABLE rc (id INTEGER PRIMARY KEY, geom BLOB)")
con.execute("INSERT INTO rc (geom) VALUES (GeomFromText('POINT(1 2)', 4326)), (NULL)")
for args, ok in ((("POINT",), 1), (("LINESTRING",), 0), (("GEOMETRY",), 1), (("POINT", "XYZ"), 0),
                 (("POINT", 2), 1)):
    res, err = call(con, "SELECT RecoverGeometryColumn('RC', 'geom', 4326, %s)" % ", ".join(lit(a) if isinstance(a, str)
                                                                                          else str(a) for a in args))
    checked += 1
    F.check(res == ok and (ok or err == "RecoverGeometryColumn(): validation failed\n"),
            "Recover %r = %r %r" % (args, res, err))
checked += 1
F.check(con.execute("SELECT f_table_name, geometry_type FROM geometry_columns WHERE f_table_name = 'rc'").fetchall()
        == [("rc", 1)], "Recover left %r" % con.execute("SELECT * FROM geometry_columns WHERE f_table_name = 'rc'").fetchall())
compare_triggers(con, "rc", "geom", 0, "recovered")
checked += 1
F.check(one(con, "SELECT DiscardGeometryColumn('rc', 'GEOM')") == 1 and triggers_of(con, "rc") == {} and
        one(con, "SELECT Count(*) FROM geometry_columns_auth WHERE f_table_name = 'rc'") == 0, "Discard")

# ---- atomic inside a caller's transaction; a failing call leaves the transaction usable ----
con.execute("CREATE TABLE tx (id INTEGER PRIMARY KEY)")
con.execute("BEGIN")
con.execute("INSERT INTO tx DEFAULT VALUES")
assert one(con, "SELECT AddGeometryColumn('tx', 'a', 4326, 'POINT')") == 1
res, err = call(con, "SELECT AddGeometryColumn('tx', 'b', 999999, 'POINT')")  # registration refused
checked += 1
F.check(res == 0 and one(con, "SELECT Count(*) FROM pragma_table_info('tx') WHERE name = 'b'") == 0,
        "failed AddGeometryColumn left its column: %r %r" % (res, err))
checked += 1
F.check(not con.in_transaction is False and one(con, "SELECT Count(*) FROM tx") == 1, "caller's transaction lost")
con.execute("COMMIT")
checked += 1
F.check(con.execute("SELECT f_geometry_column FROM geometry_columns WHERE f_table_name = 'tx'").fetchall() == [("a",)],
        "after COMMIT")
con.execute("BEGIN")
assert one(con, "SELECT AddGeometryColumn('tx', 'c', 4326, 'POINT')") == 1
con.execute("ROLLBACK")
checked += 1
F.check(one(con, "SELECT Count(*) FROM pragma_table_info('tx') WHERE name = 'c'") == 0 and
        one(con, "SELECT Count(*) FROM geometry_columns WHERE f_geometry_column = 'c'") == 0,
        "caller's ROLLBACK did not undo AddGeometryColumn")

# ---- odd names: blanks, _ and %; quotes are refused by the name rules of the registry ----
con.execute('CREATE TABLE "we""ird" (id INTEGER PRIMARY KEY)')
res, err = call(con, "SELECT AddGeometryColumn('we\"ird', 'geom', 4326, 'POINT')")
checked += 1
F.check(res == 0 and err == 'AddGeometryColumn() error: "insert on geometry_columns violates constraint: f_table_name '
        'value must not contain a double quote"\n' and
        one(con, "SELECT Count(*) FROM pragma_table_info('we\"ird') WHERE name = 'geom'") == 0,
        "quoted name: %r %r" % (res, err))
for t, c in (("my table", "the geom"), ("a_b%c", "g_%"), ("A_B", "G")):
    con.execute("CREATE TABLE %s (id INTEGER PRIMARY KEY)" % q(t))
    for step in ("AddGeometryColumn(?, ?, 4326, 'POINT')", "CreateSpatialIndex(?, ?)", "CheckSpatialIndex(?, ?)",
                 "DisableSpatialIndex(?, ?)", "CreateMbrCache(?, ?)", "RebuildGeometryTriggers(?, ?)",
                 "DisableSpatialIndex(?, ?)", "CreateSpatialIndex(?, ?)", "UpdateLayerStatistics(?, ?)"):
        res, err = call(con, "SELECT " + step, (t, c))
        checked += 1
        F.check(res == 1 and err == "", "%s on %r.%r: %r %r" % (step, t, c, res, err))
    con.execute("INSERT INTO %s (%s) VALUES (MakePoint(1, 2, 4326))" % (q(t), q(c)))
    checked += 1
    F.check(one(con, "SELECT Count(*) FROM %s" % q("idx_%s_%s" % (t, c))) == 1, "R*Tree of %r" % t)
    compare_triggers(con, t, c, 1, "odd name %r" % t)

# ---- trusted_schema = OFF: the check, time-stamp and MBR-cache triggers still work (SQLite's
# own rtree module of this SQLite release is not marked innocuous, so the R*Tree set is left
# out here) ----
con.execute("PRAGMA trusted_schema = OFF")
con.execute("CREATE TABLE ts (id INTEGER PRIMARY KEY)")
assert one(con, "SELECT AddGeometryColumn('ts', 'g', 4326, 'POINT')") == 1
for kind in ("RebuildGeometryTriggers", "CreateMbrCache"):
    assert one(con, "SELECT %s('ts', 'g')" % kind) == 1
    try:
        con.execute("INSERT INTO ts (g) VALUES (MakePoint(3, 4, 4326))")
        con.execute("UPDATE ts SET g = MakePoint(5, 6, 4326)")
        con.execute("DELETE FROM ts")
        outcome = "ok"
    except sqlite3.Error as e:
        outcome = str(e)
    checked += 1
    F.check(outcome == "ok", "under trusted_schema = OFF after %s: %s" % (kind, outcome))
con.execute("PRAGMA trusted_schema = ON")

# ---- legacy layout ----
leg = connect(init=False)
leg.executescript("""
CREATE TABLE spatial_ref_sys (srid INTEGER PRIMARY KEY, auth_name TEXT, auth_srid INTEGER, ref_sys_name TEXT,
  proj4text TEXT);
INSERT INTO spatial_ref_sys VALUES (4326, 'epsg', 4326, 'WGS 84', '+proj=longlat +datum=WGS84 +no_defs');
CREATE TABLE geometry_columns (f_table_name TEXT, f_geometry_column TEXT, type TEXT, coord_dimension TEXT,
  srid INTEGER, spatial_index_enabled INTEGER);
CREATE TABLE Roads (id INTEGER PRIMARY KEY);
""")
for b, base in enumerate(BASES):
    for m, model in enumerate(MODELS):
        c = "g_%d_%d" % (b, m)
        res, err = call(leg, "SELECT AddGeometryColumn('roads', ?, 4326, ?)", (c, base + SUFFIX[m]))
        checked += 1
        F.check(res == 1 and err == "", "legacy AddGeometryColumn %s%s: %r %r" % (base, SUFFIX[m], res, err))
        row = leg.execute("SELECT f_table_name, type, coord_dimension, srid FROM geometry_columns WHERE "
                          "f_geometry_column = ?", (c,)).fetchone()
        checked += 1
        F.check(row == ("Roads", base, model, 4326), "legacy row %r" % (row,))
        if b in (1, 3):
            compare_triggers(leg, "Roads", c, 0, "legacy %s %s" % (base, model), current=False, model=model)
            g = geometry_blob(leg, wkt(b, m), 4326)
            leg.execute("INSERT INTO Roads (%s) VALUES (?)" % c, (g,))
            try:
                leg.execute("INSERT INTO Roads (%s) VALUES (?)" % c, (geometry_blob(leg, wkt(b, (m + 1) % 4), 4326),))
                outcome = "ok"
            except sqlite3.Error as e:
                outcome = str(e)
            checked += 1
            F.check(outcome == "Roads.%s violates Geometry constraint [geom-type or SRID not allowed]" % c,
                    "legacy wrong model: %s" % outcome)
assert one(leg, "SELECT CreateSpatialIndex('roads', 'g_1_0')") == 1
compare_triggers(leg, "Roads", "g_1_0", 1, "legacy R*Tree", current=False)
checked += 1
F.check(one(leg, "SELECT Count(*) FROM idx_Roads_g_1_0") == 1, "legacy R*Tree filled")
# Quotes in names reach every statement in the legacy layout, which has no name rules.
leg.execute('CREATE TABLE "we""ird" (id INTEGER PRIMARY KEY)')
for step in ("AddGeometryColumn(?, ?, 4326, 'POINT')", "CreateSpatialIndex(?, ?)", "CheckSpatialIndex(?, ?)",
             "RecoverSpatialIndex(?, ?, 1)", "DisableSpatialIndex(?, ?)", "CreateMbrCache(?, ?)"):
    res, err = call(leg, "SELECT " + step, ('we"ird', "ge'om"))
    checked += 1
    F.check(res == 1 and err == "", "legacy %s on quoted names: %r %r" % (step, res, err))
leg.execute('INSERT INTO "we""ird" ("ge\'om") VALUES (MakePoint(1, 2, 4326))')
checked += 1
F.check(one(leg, 'SELECT Count(*) FROM "cache_we""ird_ge\'om"') == 1, "legacy MBR cache of quoted names")
res, err = call(connect(init=False), "SELECT AddGeometryColumn('x', 'g', 4326, 'POINT')")
checked += 1
F.check(res == 0 and err == "AddGeometryColumn() error: table 'x' does not exist\n", "no metadata: %r %r" % (res, err))

F.finish(checked)
