"""The extension loaded into Debian's sqlite3 module and shell: registration counts under
each security setting, and version texts against the libraries' own bindings."""
import os
import sqlite3
import subprocess
import sys
import sysconfig
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from testlib import check, failures  # noqa: E402

EXT = sys.argv[1]


def connect():
    con = sqlite3.connect(":memory:")
    con.enable_load_extension(True)
    return con


def user_functions(con):
    return set(con.execute("SELECT lower(name), narg FROM pragma_function_list WHERE builtin = 0"))


def added_registrations(security):
    if security is None:
        os.environ.pop("QUORVEX_SECURITY", None)
    else:
        os.environ["QUORVEX_SECURITY"] = security
    con = connect()
    before = user_functions(con)
    con.load_extension(EXT)
    added = user_functions(con) - before
    try:
        con.execute("SELECT BlobFromFile('/dev/null')")
        blob_from_file = "registered"
    except sqlite3.OperationalError as e:
        blob_from_file = str(e)
    con.close()
    os.environ.pop("QUORVEX_SECURITY", None)
    return len(added), blob_from_file


# The published surface, as the registry test pins it: every row under relaxed, all but the
# relaxed group's (marked *) otherwise.
PINNED = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pinned_registrations.txt")
with open(PINNED) as f:
    rows = [line.split() for line in f if line.strip() and not line.startswith("#")]
ALL = len({(r[0].lower(), int(r[1])) for r in rows})
DEFAULT = len({(r[0].lower(), int(r[1])) for r in rows if "*" not in r[2:]})
check(DEFAULT < ALL, "pinned surface read: %d rows, %d outside the relaxed group" % (ALL, DEFAULT))

for value, relaxed in ((None, False), ("", False), ("relaxed ", False), ("Relaxed", True), ("relaxed", True),
                       ("RELAXED", True), ("no", False)):
    expected = ALL if relaxed else DEFAULT
    n, bff = added_registrations(value)
    check(n == expected, "QUORVEX_SECURITY=%r gives %d registrations, expected %d" % (value, n, expected))
    if not relaxed:
        check(bff == "no such function: BlobFromFile", "BlobFromFile with %r: %s" % (value, bff))

con = connect()
con.load_extension(EXT)
row = con.execute("SELECT quorvex_version(), geos_version(), proj4_version(), libxml2_version(), "
                  "lwgeom_version(), quorvex_target_cpu()").fetchone()
quorvex, geos, proj, libxml2, lwgeom, target = row
check(quorvex == "4.2.0", "quorvex_version() = %r" % quorvex)

try:
    from shapely import geos_version_string
except ImportError:
    from shapely.geos import geos_version_string
import pyproj
from lxml import etree
check(geos == geos_version_string, "geos_version() %r vs shapely %r" % (geos, geos_version_string))
check(("Rel. %s," % pyproj.proj_version_str) in proj, "proj4_version() %r vs pyproj %r"
      % (proj, pyproj.proj_version_str))
check(libxml2 == "%d.%d.%d" % etree.LIBXML_VERSION, "libxml2_version() %r vs lxml %r"
      % (libxml2, etree.LIBXML_VERSION))
# The liblwgeom interface version is a constant, not the linked library's release.
check(lwgeom == "2.1.3", "lwgeom_version() = %r" % lwgeom)
multiarch = sysconfig.get_config_var("MULTIARCH")
check(bool(multiarch), "Python reports no multiarch triple to compare quorvex_target_cpu() with")
if multiarch:
    check(target == multiarch, "quorvex_target_cpu() %r vs %r" % (target, multiarch))

# A real function answers.
check(con.execute("SELECT CastAutomagic(NULL)").fetchone() == (None,), "CastAutomagic(NULL) is not NULL")
con.close()

# The sqlite3 shell loads it too.
shell = subprocess.run(["sqlite3", ":memory:", ".load %s" % EXT, "SELECT quorvex_version(), HasProj();"],
                       capture_output=True, text=True)
check(shell.returncode == 0 and shell.stdout.strip() == "4.2.0|1", "sqlite3 shell: %r %r" % (shell.stdout, shell.stderr))

# The connection's list of modules holds the documented ones only: nothing a stored view
# could open by name. A received file (written by plain sqlite3) whose view names the
# module the cache used to hang on gets an error, whatever the schema trust.
MODULES = {"MbrCache", "VirtualBBox", "VirtualDbf", "VirtualFDO", "VirtualGPKG", "VirtualNetwork", "VirtualShape",
           "VirtualSpatialIndex", "VirtualText", "VirtualXL", "VirtualXPath"}
plain = sqlite3.connect(":memory:")
builtin_modules = {r[0] for r in plain.execute("SELECT name FROM pragma_module_list")}
plain.close()
con = connect()
con.load_extension(EXT)
added = {r[0] for r in con.execute("SELECT name FROM pragma_module_list")} - builtin_modules
check(added == MODULES, "modules added: %s" % sorted(added ^ MODULES))
con.close()
with tempfile.TemporaryDirectory() as tmp:
    received = os.path.join(tmp, "received.sqlite")
    writer = sqlite3.connect(received)
    writer.execute("PRAGMA writable_schema = ON")
    writer.execute("CREATE TABLE t (x)")
    writer.execute("INSERT INTO sqlite_master (type, name, tbl_name, rootpage, sql) VALUES ('view', 'v', 'v', 0, "
                   "'CREATE VIEW v AS SELECT * FROM QuorvexConnectionCache')")
    writer.commit()
    writer.close()
    for trusted in (1, 0):
        for query in ("SELECT * FROM v", "SELECT * FROM QuorvexConnectionCache"):
            con = connect()
            con.load_extension(EXT)
            con.execute("PRAGMA trusted_schema = %d" % trusted)
            con.execute("ATTACH ? AS h", (received,))
            try:
                rows = con.execute(query.replace("FROM v", "FROM h.v")).fetchall()
                check(False, "%s (trusted_schema %d) gave %r" % (query, trusted, rows))
            except sqlite3.OperationalError as e:
                check("no such table" in str(e), "%s (trusted_schema %d): %s" % (query, trusted, e))
            con.close()

# Each connection's cache is released when it closes: more connections than the pool holds,
# one after the other, all load.
for i in range(80):
    con = connect()
    try:
        con.load_extension(EXT)
        check(con.execute("SELECT AsText(MakePoint(1, 2))").fetchone() == ("POINT(1 2)",), "connection %d" % i)
    except sqlite3.OperationalError as e:
        check(False, "connection %d in turn: %s" % (i, e))
        break
    finally:
        con.close()

if failures:
    print("%d checks failed" % len(failures))
    sys.exit(1)
print("SQL surface agrees with the linked libraries")
