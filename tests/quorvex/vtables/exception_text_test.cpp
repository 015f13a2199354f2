// What an exception inside the surface's code becomes, for the modules built on the shared
// module table and for a sample of SQL functions: this program defines the fault point of
// the surface (quorvex::testFault), which throws at the n-th point of the chosen callbacks,
// for every n up to a run in which it throws nothing. A std::bad_alloc ends the statement
// with SQLITE_NOMEM; any other exception with SQLITE_ERROR and the exception's own text (a
// module's as it stands, a function's as "<Name>() error: <text>"), never "out of memory".
// The runs without a throw give exactly the rows of a run without the fault point; a stored
// table whose connecting threw connects at the next statement.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "quorvex/runtime/registry.h"
#include "tests/quorvex/quorvex_connection.h"
#include "tests/quorvex/vtables/statement_outcome.h"
#include "tests/thrown_faults.h"

namespace {

using thrown_faults::Throw;

const char *const kOutOfRange = "vector::_M_range_check: __n (which is 7) >= this->size() (which is 3)";
const char *const kRuntime = "the reader lost its place";

// The fault point's state: which points count, how many of them pass before one throws.
struct Seam {
  std::function<bool(const std::string &)> counts;
  long countdown = -1;
  Throw kind = Throw::Runtime;
  std::string fired;  // where it threw, "" when it did not
} seam;

void arm(std::function<bool(const std::string &)> counts, long n, Throw kind) {
  seam.counts = std::move(counts);
  seam.kind = kind;
  seam.fired.clear();
  seam.countdown = n;
}

std::string disarm() {
  seam.countdown = -1;
  return seam.fired;
}

}  // namespace

void quorvex::testFault(const char *where) {
  if (seam.countdown < 0 || !seam.counts(where)) return;
  if (seam.countdown-- > 0) return;
  seam.fired = where;
  seam.countdown = -1;
  thrown_faults::raise(seam.kind, kOutOfRange, kRuntime);
}

namespace {

std::string fixture(const std::string &name) { return std::string(ORVANTA_SOURCE_DIR) + "/tests/fixtures/" + name; }

// A file of this process in $TMPDIR (or /tmp).
std::string tempPath(const std::string &suffix) {
  const char *dir = std::getenv("TMPDIR");
  return std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/exception_text_" +
         std::to_string(static_cast<long>(::getpid())) + suffix;
}

// The text file of VirtualText's case, removed when the program ends.
struct CsvFile {
  std::string path = tempPath(".csv");
  CsvFile() { std::ofstream(path) << "id,name,value\n1,alpha,2.5\n2,beta,\n3,gamma,4\n"; }
  ~CsvFile() { std::remove(path.c_str()); }
};

// A network of three nodes (ids 1, 2, 3) on the arcs of the table roads, as a network builder
// writes it: the header row and one block of nodes.
const char *const kNetwork =
    "CREATE TABLE roads (id INTEGER PRIMARY KEY, node_from INTEGER, node_to INTEGER, geometry BLOB);"
    "INSERT INTO roads VALUES (1, 1, 2, GeomFromText('LINESTRING(0 0, 1 0)', 4326)),"
    " (2, 2, 3, GeomFromText('LINESTRING(1 0, 1 2)', 4326));"
    "CREATE TABLE roads_net (Id INTEGER PRIMARY KEY, NetworkData BLOB);"
    "INSERT INTO roads_net VALUES (0, "
    "X'67C003000000B500A00600726F61647300A10A006E6F64655F66726F6D00A208006E6F64655F746F00A3090067656F6D657472790087'),"
    " (1, X'ED0300DE00000000010000000100540100000001000000000000000000F03F8787DE01000000020000000200540100000000"
    "000000000000000000F03F8754020000000200000000000000000000408787DE020000000300000001005402000000010000"
    "0000000000000000408787')";

struct ModuleCase {
  const char *module;
  std::string setup;          // run without the fault point
  std::string create;         // CREATE VIRTUAL TABLE vt ...
  std::string query;          // the rows compared
  std::string writes;         // run between the two
  bool transactions = false;  // the module keeps transactions of its own (xBegin)
};

std::vector<ModuleCase> moduleCases() {
  static const CsvFile csvFile;
  const std::string &csv = csvFile.path;
  return {
      {"VirtualShape", "",
       "CREATE VIRTUAL TABLE vt USING VirtualShape('" + fixture("formats/points") + "', 'CP1252', 4326)",
       "SELECT rowid, PKUID, AsText(Geometry), name, value FROM vt WHERE PKUID >= 2", ""},
      {"VirtualDbf", "", "CREATE VIRTUAL TABLE vt USING VirtualDbf('" + fixture("formats/points.dbf") + "', 'CP1252')",
       "SELECT rowid, * FROM vt", ""},
      {"VirtualText", "",
       "CREATE VIRTUAL TABLE vt USING VirtualText('" + csv + "', 'UTF-8', 1, POINT, DOUBLEQUOTE, ',')",
       "SELECT rowid, * FROM vt WHERE id < 3", ""},
      {"VirtualXL", "", "CREATE VIRTUAL TABLE vt USING VirtualXL('" + fixture("xls/xlwt_basic.xls") + "')",
       "SELECT rowid, * FROM vt WHERE row_no > 1", ""},
      {"VirtualNetwork", kNetwork, "CREATE VIRTUAL TABLE vt USING VirtualNetwork(roads_net)",
       "SELECT Algorithm, ArcRowid, NodeFrom, NodeTo, Cost, AsText(Geometry) FROM vt WHERE NodeFrom = 1 AND NodeTo = 3",
       "UPDATE vt SET Algorithm = 'Dijkstra'"},
      {"VirtualFDO",
       "CREATE TABLE geometry_columns (f_table_name TEXT, f_geometry_column TEXT, geometry_type INTEGER, "
       "coord_dimension INTEGER, srid INTEGER, geometry_format TEXT);"
       "INSERT INTO geometry_columns VALUES ('ft', 'geom', 1, 2, 4326, 'WKT');"
       "CREATE TABLE ft (id INTEGER PRIMARY KEY, label TEXT, geom TEXT);"
       "INSERT INTO ft VALUES (1, 'a', 'POINT(1 2)'), (2, 'b', 'POINT(3 4)'), (3, 'c', 'POINT(5 6)')",
       "CREATE VIRTUAL TABLE vt USING VirtualFDO(ft)", "SELECT rowid, id, label, AsText(geom) FROM vt",
       "INSERT INTO vt (id, label, geom) VALUES (9, 'new', GeomFromText('POINT(9 8)', 4326));"
       "UPDATE vt SET label = 'moved' WHERE id = 2; DELETE FROM vt WHERE id = 3"},
      {"VirtualBBox",
       "CREATE TABLE boxes (id INTEGER PRIMARY KEY, minx REAL, miny REAL, maxx REAL, maxy REAL, label TEXT);"
       "INSERT INTO boxes VALUES (1, 0, 0, 1, 1, 'a'), (2, 1, 1, 3, 4, 'b')",
       "CREATE VIRTUAL TABLE vt USING VirtualBBox(boxes, minx, miny, maxx, maxy, 4326, 0, label)",
       "SELECT rowid, AsText(Geometry), label FROM vt", ""},
      {"VirtualGPKG",
       "CREATE TABLE gpkg_geometry_columns (table_name TEXT, column_name TEXT, geometry_type_name TEXT, "
       "srs_id INTEGER, z INTEGER, m INTEGER);"
       "INSERT INTO gpkg_geometry_columns VALUES ('gt', 'geom', 'POINT', 4326, 0, 0);"
       "CREATE TABLE gt (fid INTEGER PRIMARY KEY, label TEXT, geom BLOB);"
       "INSERT INTO gt VALUES (1, 'a', AsGPB(MakePoint(1, 2, 4326))), (2, 'b', AsGPB(MakePoint(3, 4, 4326)))",
       "CREATE VIRTUAL TABLE vt USING VirtualGPKG(gt)", "SELECT rowid, fid, label, AsText(geom) FROM vt",
       "INSERT INTO vt (fid, label, geom) VALUES (7, 'new', MakePoint(9, 8, 4326));"
       "UPDATE vt SET label = 'moved' WHERE fid = 1; DELETE FROM vt WHERE fid = 2"},
      {"MbrCache",
       "CREATE TABLE pts (id INTEGER PRIMARY KEY, geom BLOB);"
       "INSERT INTO pts VALUES (1, MakePoint(1, 1, 4326)), (2, MakePoint(5, 5, 4326)), (3, MakePoint(2, 3, 4326))",
       "CREATE VIRTUAL TABLE vt USING MbrCache(pts, geom)",
       "SELECT rowid, mbr FROM vt WHERE mbr = FilterMbrIntersects(0, 0, 10, 10)",
       "INSERT INTO vt (rowid, mbr) VALUES (9, BuildMbrFilter(0, 0, 1, 1));"
       "UPDATE vt SET mbr = BuildMbrFilter(3, 3, 4, 4) WHERE rowid = 2; DELETE FROM vt WHERE rowid = 3",
       true},
      {"VirtualSpatialIndex",
       "CREATE TABLE geometry_columns (f_table_name TEXT, f_geometry_column TEXT, geometry_type INTEGER, "
       "coord_dimension INTEGER, srid INTEGER, spatial_index_enabled INTEGER);"
       "INSERT INTO geometry_columns VALUES ('roads', 'geom', 2, 2, 4326, 1);"
       "CREATE TABLE roads (id INTEGER PRIMARY KEY, geom BLOB);"
       "CREATE VIRTUAL TABLE idx_roads_geom USING rtree(pkid, xmin, xmax, ymin, ymax);"
       "INSERT INTO idx_roads_geom VALUES (1, 0, 1, 0, 1), (2, 10, 11, 10, 11), (3, 0.5, 20, 0.5, 0.6)",
       "CREATE VIRTUAL TABLE vt USING VirtualSpatialIndex()",
       "SELECT rowid, f_table_name FROM vt WHERE f_table_name = 'roads' AND search_frame = BuildMbr(0, 0, 2, 2)", ""},
      {"VirtualXPath",
       "CREATE TABLE docs (id INTEGER PRIMARY KEY, x BLOB);"
       "INSERT INTO docs VALUES (1, XB_Create(CAST('<r><a id=\"1\">t</a><a id=\"2\"/></r>' AS BLOB))),"
       " (2, XB_Create(CAST('<r><a id=\"3\"/></r>' AS BLOB)))",
       "CREATE VIRTUAL TABLE vt USING VirtualXPath(docs, x)",
       "SELECT rowid, pkid, sub, node, attribute, value FROM vt WHERE xpath_expr = '//a/@id'", ""},
  };
}

using vtables_test::Outcome;

// Runs each statement of sqls in turn; the last one's rows are kept.
Outcome run(sqlite3 *db, const std::vector<std::string> &sqls) {
  Outcome out;
  for (size_t k = 0; k < sqls.size() && out.rc == SQLITE_OK; k++) {
    if (sqls[k].empty()) continue;
    if (k + 1 < sqls.size()) {
      char *err = nullptr;
      out.rc = sqlite3_exec(db, sqls[k].c_str(), nullptr, nullptr, &err) & 0xFF;
      out.message = err != nullptr ? err : "";
      sqlite3_free(err);
      continue;
    }
    out = vtables_test::runStatement(db, sqls[k]);
  }
  return out;
}

void exec(sqlite3 *db, const std::string &sql) {
  if (sql.empty()) return;
  char *err = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
  const std::string why = err != nullptr ? err : "";
  sqlite3_free(err);
  ASSERT_EQ(rc, SQLITE_OK) << sql << ": " << why;
}

// The text a failure thrown at where gives (a module's callbacks and code give the text as it
// stands, a registered function its error line).
std::string expectedText(Throw kind, const std::string &where, bool function) {
  const std::string what = kind == Throw::OutOfRange ? kOutOfRange
                           : kind == Throw::Runtime  ? kRuntime
                                                     : "unknown error";
  return function ? where + "() error: " + what : what;
}

// Throws at the n-th counted point for every n until a run passes none; returns the points
// that threw. Each run is rolled back before the next.
std::set<std::string> throwEverywhere(sqlite3 *db, const std::vector<std::string> &sqls,
                                      const std::function<bool(const std::string &)> &counts, Throw kind,
                                      bool function) {
  exec(db, "BEGIN");
  const Outcome clean = run(db, sqls);
  exec(db, "ROLLBACK");
  EXPECT_EQ(clean.rc, SQLITE_OK) << clean.message;
  EXPECT_FALSE(clean.rows.empty());
  std::set<std::string> fired;
  for (long n = 0;; n++) {
    if (n >= 10000) {
      ADD_FAILURE() << "no run without a throw";
      break;
    }
    exec(db, "BEGIN");
    arm(counts, n, kind);
    const Outcome got = run(db, sqls);
    const std::string where = disarm();
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    if (where.empty()) {
      EXPECT_EQ(got.rc, SQLITE_OK) << got.message;
      EXPECT_EQ(got.rows, clean.rows);
      break;
    }
    fired.insert(where);
    if (kind == Throw::BadAlloc) {
      EXPECT_EQ(got.rc, SQLITE_NOMEM) << "thrown at " << where << " (point " << n << "): " << got.message;
      EXPECT_EQ(got.message, "out of memory") << "thrown at " << where;
    } else {
      EXPECT_EQ(got.rc, SQLITE_ERROR) << "thrown at " << where << " (point " << n << "): " << got.message;
      EXPECT_EQ(got.message, expectedText(kind, where, function)) << "thrown at " << where << " (point " << n << ")";
    }
  }
  return fired;
}

std::string kindName(const testing::TestParamInfo<Throw> &info) { return thrown_faults::nameOf(info.param); }

// The callbacks whose error message SQLite reads (it reads none of xSavepoint's).
const std::set<std::string> kModulePoints = {"xCreate", "xConnect", "xBestIndex", "xOpen",  "xFilter", "xNext",
                                             "xColumn", "xRowid",   "xUpdate",    "xBegin", "module"};

class ModuleThrows : public testing::TestWithParam<Throw> {};

TEST_P(ModuleThrows, EveryCallbackAnswersWithTheExceptionsText) {
  for (const ModuleCase &c : moduleCases()) {
    SCOPED_TRACE(c.module);
    quorvex_test::QuorvexConnection con;
    ASSERT_NE(con.db, nullptr);
    exec(con.db, c.setup);
    if (HasFatalFailure()) return;
    const std::set<std::string> fired = throwEverywhere(
        con.db, {c.create, c.writes, c.query}, [](const std::string &where) { return kModulePoints.count(where) != 0; },
        GetParam(), false);
    // Each callback that answers a code is reached, and so is the module's own code inside.
    std::set<std::string> expected = {"xCreate", "xBestIndex", "xOpen", "xFilter", "xNext", "xColumn", "module"};
    if (!c.writes.empty()) expected.insert("xUpdate");
    if (c.query.find("rowid") != std::string::npos) expected.insert("xRowid");
    for (const std::string &point : expected) EXPECT_EQ(fired.count(point), 1u) << point << " never threw";
  }
}

// A table stored in a database is connected (xConnect) at its first use by a new connection;
// a connection whose xConnect failed connects again at the next statement.
TEST_P(ModuleThrows, AStoredTableConnectsWithTheExceptionsText) {
  for (const ModuleCase &c : moduleCases()) {
    SCOPED_TRACE(c.module);
    const std::string path = tempPath(".sqlite");
    std::remove(path.c_str());
    {
      const quorvex_test::QuorvexConnection first(path);
      exec(first.db, c.setup);
      exec(first.db, c.create);
    }
    std::vector<std::string> clean;
    {
      const quorvex_test::QuorvexConnection plain(path);
      clean = run(plain.db, {c.query}).rows;
    }
    {
      const quorvex_test::QuorvexConnection con(path);
      arm([](const std::string &where) { return where == "xConnect"; }, 0, GetParam());
      const Outcome failed = run(con.db, {c.query});
      EXPECT_EQ(disarm(), "xConnect");
      if (GetParam() == Throw::BadAlloc) {
        EXPECT_EQ(failed.rc, SQLITE_NOMEM) << failed.message;
      } else {
        EXPECT_EQ(failed.rc, SQLITE_ERROR);
        EXPECT_EQ(failed.message, expectedText(GetParam(), "xConnect", false));
      }
      const Outcome again = run(con.db, {c.query});
      EXPECT_EQ(again.rc, SQLITE_OK) << again.message;
      EXPECT_FALSE(again.rows.empty());
      EXPECT_EQ(again.rows, clean);
    }
    std::remove(path.c_str());
  }
}

// A module with transactions of its own is told of each one at its first write (xBegin), unless
// the table was made in it; a write whose xBegin threw fails with the text, the next one works.
TEST_P(ModuleThrows, ATransactionBeginsWithTheExceptionsText) {
  for (const ModuleCase &c : moduleCases()) {
    if (!c.transactions) continue;
    SCOPED_TRACE(c.module);
    const quorvex_test::QuorvexConnection con;
    exec(con.db, c.setup);
    exec(con.db, c.create);
    arm([](const std::string &where) { return where == "xBegin"; }, 0, GetParam());
    const Outcome failed = run(con.db, {c.writes, ""});
    EXPECT_EQ(disarm(), "xBegin");
    if (GetParam() == Throw::BadAlloc) {
      EXPECT_EQ(failed.rc, SQLITE_NOMEM) << failed.message;
    } else {
      EXPECT_EQ(failed.rc, SQLITE_ERROR);
      EXPECT_EQ(failed.message, expectedText(GetParam(), "xBegin", false));
    }
    const Outcome again = run(con.db, {c.writes, c.query});
    EXPECT_EQ(again.rc, SQLITE_OK) << again.message;
    EXPECT_FALSE(again.rows.empty());
  }
}

// SQLite reads no message of xSavepoint: a throw there fails the write with SQLite's own text
// (never "out of memory" unless memory ran out), and the kept text is let go, not leaked.
TEST_P(ModuleThrows, ASavepointThatThrowsFailsTheWrite) {
  for (const ModuleCase &c : moduleCases()) {
    if (!c.transactions) continue;
    SCOPED_TRACE(c.module);
    const quorvex_test::QuorvexConnection con;
    exec(con.db, c.setup);
    exec(con.db, "BEGIN");
    exec(con.db, c.create);
    arm([](const std::string &where) { return where == "xSavepoint"; }, 0, GetParam());
    const Outcome failed = run(con.db, {c.writes, ""});
    EXPECT_EQ(disarm(), "xSavepoint");
    EXPECT_EQ(failed.rc, GetParam() == Throw::BadAlloc ? SQLITE_NOMEM : SQLITE_ERROR) << failed.message;
    if (GetParam() != Throw::BadAlloc) {
      EXPECT_NE(failed.message, "out of memory");
    }
    exec(con.db, "ROLLBACK");
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ModuleThrows,
                         testing::Values(Throw::OutOfRange, Throw::Runtime, Throw::NotStd, Throw::BadAlloc), kindName);

struct FunctionCase {
  const char *name;  // the registration whose calls throw
  std::string setup;
  std::string query;
};

// Scalars of several topics (one carrying the connection cache, one direct-only), an
// aggregate through its step and its final call, and a function a module's query calls.
const FunctionCase kFunctionCases[] = {
    {"AsText", "", "SELECT AsText(MakePoint(x, 2)) FROM (SELECT 1 AS x UNION ALL SELECT 2)"},
    {"MakePoint", "", "SELECT AsText(MakePoint(1, 2, 4326))"},
    {"GeomFromText", "", "SELECT AsText(GeomFromText('LINESTRING(0 0, 1 1)'))"},
    {"Distance", "", "SELECT Distance(MakePoint(0, 0), MakePoint(3, 4))"},
    {"CheckSpatialMetaData", "", "SELECT CheckSpatialMetaData()"},
    {"Extent", "CREATE TABLE g (geom BLOB); INSERT INTO g VALUES (MakePoint(0, 0)), (MakePoint(2, 3)), (NULL)",
     "SELECT AsText(Extent(geom)) FROM g"},
    {"BuildMbr",
     "CREATE TABLE boxes (id INTEGER PRIMARY KEY, minx, miny, maxx, maxy);"
     "INSERT INTO boxes VALUES (1, 0, 0, 1, 1), (2, 1, 1, 2, 2);"
     "CREATE VIRTUAL TABLE vt USING VirtualBBox(boxes, minx, miny, maxx, maxy, 4326, 0)",
     "SELECT rowid, AsText(BuildMbr(MbrMinX(Geometry), 0, 5, 5)) FROM vt"},
};

class FunctionThrows : public testing::TestWithParam<Throw> {};

TEST_P(FunctionThrows, EveryCallGivesTheFunctionsErrorLine) {
  for (const FunctionCase &c : kFunctionCases) {
    SCOPED_TRACE(c.name);
    quorvex_test::QuorvexConnection con;
    ASSERT_NE(con.db, nullptr);
    exec(con.db, c.setup);
    if (HasFatalFailure()) return;
    const std::string name = c.name;
    const std::set<std::string> fired = throwEverywhere(
        con.db, {c.query}, [&](const std::string &where) { return where == name; }, GetParam(), true);
    EXPECT_EQ(fired, std::set<std::string>{name});
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, FunctionThrows,
                         testing::Values(Throw::OutOfRange, Throw::Runtime, Throw::NotStd, Throw::BadAlloc), kindName);

// The fault point is a weak reference the libraries never define: this program's definition
// is the one the library calls (else every run above would pass without a throw).
TEST(FaultPoint, ThisProgramsDefinitionIsCalled) {
  quorvex_test::QuorvexConnection con;
  arm([](const std::string &where) { return where == "AsText"; }, 0, Throw::Runtime);
  const Outcome got = run(con.db, {"SELECT AsText(MakePoint(1, 2))"});
  EXPECT_EQ(disarm(), "AsText");
  EXPECT_EQ(got.message, "AsText() error: the reader lost its place");
}

}  // namespace
