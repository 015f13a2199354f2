// Filling spatial_ref_sys: modes, layouts, messages, single insertions, failures.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <string>

#include "quorvex/srs/srs_registrations.h"
#include "quorvex/srs/srs_internal.h"

namespace {

// Fills spatial_ref_sys in an in-memory SQLite database and checks the return values, the stored
// rows and the exact text on standard error. Tests open their own Db, whose destructor closes it,
// and wrap calls whose messages matter in stderrOf. The schemas range from kTable to missing,
// short, already filled and constrained tables. The last tests cover failing allocations and the
// SQL function InsertEpsgSrid.
constexpr const char *kTable =
    "CREATE TABLE spatial_ref_sys (\nsrid INTEGER NOT NULL PRIMARY KEY,\nauth_name TEXT NOT "
    "NULL,\nauth_srid INTEGER NOT NULL,\nref_sys_name TEXT NOT NULL DEFAULT 'Unknown',\n"
    "proj4text TEXT NOT NULL,\nsrtext TEXT NOT NULL DEFAULT 'Undefined');"
    "CREATE UNIQUE INDEX idx_spatial_ref_sys \nON spatial_ref_sys (auth_srid, auth_name);";

struct Db {
  sqlite3 *db = nullptr;
  // A null schema leaves the database without tables, for the cases where spatial_ref_sys is
  // missing.
  explicit Db(const char *schema = kTable) {
    sqlite3_open(":memory:", &db);
    if (schema) exec(schema);
  }
  ~Db() { sqlite3_close(db); }
  // A fatal assertion needs a function returning void, so it sits here and not in the constructor.
  // When it fails it leaves this function, and the test goes on.
  void exec(const char *sql) {
    char *error = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << error;
  }
  long long scalar(const std::string &sql) {
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
    // Gives -1 when there is no row or the statement did not compile, since stepping a null
    // statement is an error too. A stored -1 looks the same, so queries here should not expect
    // that value.
    long long v = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
    sqlite3_finalize(stmt);
    return v;
  }
  std::string text(const std::string &sql) {
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
    // The text is copied before the statement is finalized, because SQLite's pointer dies with it.
    // The column must not be NULL: a std::string cannot be built from a null pointer.
    std::string v = sqlite3_step(stmt) == SQLITE_ROW ? reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0))
                                                     : "<none>";
    sqlite3_finalize(stmt);
    return v;
  }
  long long rows() { return scalar("SELECT Count(*) FROM spatial_ref_sys"); }
};

// Runs f with standard error captured.
template <typename F>
std::string stderrOf(F f) {
  // Captures of standard error cannot be nested, so f must not call stderrOf itself.
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

TEST(SpatialRefSys, ModesFillAnEmptyTable) {
  // The mode is not a single-SRID filter: 4326 selects one definition in the catalogue, but here
  // it fills all 4,759 rows, as 12345 does. The mode for none succeeds with no rows and no
  // message, even when verbose.
  struct Case {
    int mode;
    int verbose;
    long long rows;
    const char *message;
  } cases[] = {
      {SRS_FILTER_ANY, 1, 4759, "OK: the SPATIAL_REF_SYS table was successfully populated\n"},
      {SRS_FILTER_WGS84_ONLY, 1, 131, "OK: the SPATIAL_REF_SYS table was successfully populated\n"},
      {SRS_FILTER_NONE, 1, 0, ""},
      {12345, 0, 4759, ""},
      {4326, 0, 4759, ""},
  };
  for (const Case &c : cases) {
    Db db;
    int result = 0;
    // The fill runs inside the caller's transaction. Had it ended that transaction itself, the
    // COMMIT below would fail.
    db.exec("BEGIN");
    std::string err = stderrOf([&] { result = quorvex::spatial_ref_sys_init2(db.db, c.mode, c.verbose); });
    db.exec("COMMIT");
    EXPECT_EQ(result, 1) << c.mode;
    EXPECT_EQ(db.rows(), c.rows) << c.mode;
    EXPECT_EQ(err, c.message) << c.mode;
  }
}

TEST(SpatialRefSys, RowsHoldTheCatalogueValues) {
  Db db;
  ASSERT_EQ(quorvex::spatial_ref_sys_init2(db.db, SRS_FILTER_WGS84_ONLY, 0), 1);
  // The catalogue's empty WKT is stored as 'Undefined', while its empty PROJ.4 text stays empty.
  // In SQL, || yields NULL if one operand is NULL, so the joined text also shows that none of the
  // three columns is.
  EXPECT_EQ(db.text("SELECT proj4text || '|' || srtext || '|' || auth_name FROM spatial_ref_sys "
                    "WHERE srid = -1"),
            "|Undefined|NONE");
  EXPECT_EQ(db.text("SELECT ref_sys_name FROM spatial_ref_sys WHERE srid = 0"), "Undefined - Geographic Long/Lat");
  EXPECT_EQ(db.text("SELECT proj4text FROM spatial_ref_sys WHERE srid = 4326"), "+proj=longlat +datum=WGS84 +no_defs");
  Db all;
  ASSERT_EQ(quorvex::spatial_ref_sys_init(all.db, 0), 1);
  // SRIDs -1 and 0 and the four from 40000 to 40003.
  EXPECT_EQ(all.scalar("SELECT Count(*) FROM spatial_ref_sys WHERE srtext = 'Undefined'"), 6);
  // The codes of these rows count from 1: 40000 has 1 and 40003 has 4.
  EXPECT_EQ(all.scalar("SELECT Count(*) FROM spatial_ref_sys WHERE srid BETWEEN 40000 AND 40003 "
                       "AND srtext = 'Undefined' AND auth_srid = srid - 39999"),
            4);
  EXPECT_EQ(all.scalar("SELECT Count(*) FROM spatial_ref_sys WHERE auth_name = 'epsg'"), 4708);
}

TEST(SpatialRefSys, LayoutsAndRefusals) {
  // The third schema shows that table and column names match whatever their case and that an extra
  // column is accepted. The fourth lacks srtext and is refused.
  struct Case {
    const char *schema;
    int result;
    const char *verboseMessage;
  } cases[] = {
      {nullptr, 0, "the SPATIAL_REF_SYS table doesn't exists\n"},
      // "_" must not act as a wildcard when the table is looked for.
      {"CREATE TABLE spatialXrefXsys (srid, auth_name, auth_srid, ref_sys_name, proj4text, srtext)", 0,
       "the SPATIAL_REF_SYS table doesn't exists\n"},
      {"CREATE TABLE Spatial_Ref_Sys (SRID INTEGER PRIMARY KEY, AUTH_NAME, AUTH_SRID, "
       "REF_SYS_NAME, PROJ4TEXT, SRTEXT, extra TEXT)",
       1, "OK: the SPATIAL_REF_SYS table was successfully populated\n"},
      {"CREATE TABLE spatial_ref_sys (srid, auth_name, auth_srid, ref_sys_name, proj4text)", 0,
       "the SPATIAL_REF_SYS table has an unsupported layout\n"},
      {"CREATE TABLE spatial_ref_sys (srid, auth_name, auth_srid, ref_sys_name, proj4text, srtext);"
       "INSERT INTO spatial_ref_sys VALUES (1, 'x', 1, 'x', 'x', 'x')",
       0, "the SPATIAL_REF_SYS table already contains some row(s)\n"},
  };
  for (const Case &c : cases) {
    // Refusals and success alike are silent without verbose, and the result is the same in both
    // runs.
    for (int verbose : {0, 1}) {
      Db db(c.schema);
      int result = -1;
      std::string err =
          stderrOf([&] { result = quorvex::spatial_ref_sys_init2(db.db, SRS_FILTER_WGS84_ONLY, verbose); });
      EXPECT_EQ(result, c.result) << (c.schema ? c.schema : "none");
      EXPECT_EQ(err, verbose ? c.verboseMessage : "") << (c.schema ? c.schema : "none");
    }
  }
}

TEST(SpatialRefSys, AFailedInsertionStopsWithTheDatabaseMessage) {
  // The CHECK rejects the text stored for an empty WKT. The list starts with SRID -1, which has
  // one, so the fill meets a refused row.
  Db db(
      "CREATE TABLE spatial_ref_sys (srid INTEGER PRIMARY KEY, auth_name, auth_srid, "
      "ref_sys_name, proj4text, srtext CHECK (srtext <> 'Undefined'))");
  int result = -1;
  std::string err = stderrOf([&] { result = quorvex::spatial_ref_sys_init2(db.db, SRS_FILTER_WGS84_ONLY, 1); });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(err, "CHECK constraint failed: srtext <> 'Undefined'\n");
}

TEST(SpatialRefSys, InsertEpsgSrid) {
  // The cases share one database, so their order matters: the second 4326 fails because the first
  // one is already stored.
  struct Case {
    int srid;
    int result;
    const char *message;
  } cases[] = {
      {4326, 1, ""},
      // The database's reason, with the call and the SRID it was about.
      {4326, 0, "InsertEpsgSrid() error: SRID=4326: UNIQUE constraint failed: spatial_ref_sys.srid\n"},
      {2000, 1, ""},
      {187998, 1, ""},
      {4064, 0, "SRID=4064 isn't defined in the EPSG inlined dataset\n"},
      {32663, 0, "SRID=32663 isn't defined in the EPSG inlined dataset\n"},
      // The filter values name no definition (they used to insert SRID -1).
      {SRS_FILTER_ANY, 0, "SRID=-9999 isn't defined in the EPSG inlined dataset\n"},
      {SRS_FILTER_WGS84_ONLY, 0, "SRID=-9998 isn't defined in the EPSG inlined dataset\n"},
      {SRS_FILTER_NONE, 0, "SRID=-9997 isn't defined in the EPSG inlined dataset\n"},
      {-1, 1, ""},
  };
  Db db;
  for (const Case &c : cases) {
    int result = -1;
    std::string err = stderrOf([&] { result = quorvex::insert_epsg_srid(db.db, c.srid); });
    EXPECT_EQ(result, c.result) << c.srid;
    EXPECT_EQ(err, c.message) << c.srid;
  }
  // The four insertions that succeeded: 4326, 2000, 187998 and -1.
  EXPECT_EQ(db.rows(), 4);
  EXPECT_EQ(db.text("SELECT auth_name FROM spatial_ref_sys WHERE srid = 187998"), SRS_PRIVATE_AUTHORITY);

  Db missing(nullptr);
  EXPECT_EQ(stderrOf([&] { EXPECT_EQ(quorvex::insert_epsg_srid(missing.db, 4326), 0); }),
            "the SPATIAL_REF_SYS table doesn't exists\n");
  Db odd("CREATE TABLE spatial_ref_sys (srid)");
  EXPECT_EQ(stderrOf([&] { EXPECT_EQ(quorvex::insert_epsg_srid(odd.db, 4326), 0); }),
            "the SPATIAL_REF_SYS table has an unsupported layout\n");
}

TEST(SpatialRefSys, QueryErrorsAreReportedWhateverVerbose) {
  Db db;
  sqlite3_close(db.db);
  db.db = nullptr;
  sqlite3_open(":memory:", &db.db);
  // SQLite does not look up a view's tables when the view is created, so this statement succeeds
  // and the error comes when the view is read.
  db.exec("CREATE VIEW spatial_ref_sys AS SELECT 1 AS x FROM nowhere_at_all");
  // A view is no table; counting through a broken one is an error line.
  EXPECT_EQ(quorvex::exists_spatial_ref_sys(db.db), 0);
  std::string err = stderrOf([&] { EXPECT_EQ(quorvex::count_spatial_ref_sys(db.db), 0); });
  // Looks for SQLite's reason inside the line and leaves the wording around it open.
  EXPECT_NE(err.find("no such table: main.nowhere_at_all"), std::string::npos) << err;
}

int failAt = 0;
// Fails one allocation and then lets the rest through: with failAt at 3, the third call returns
// null and the fourth succeeds.
void *failingAllocator(size_t size) {
  if (failAt > 0 && --failAt == 0) return nullptr;
  return std::malloc(size);
}

TEST(SpatialRefSys, OutOfMemoryWhileTheListIsBuiltWritesNothing) {
  quorvex::srs::setAllocator(failingAllocator);
  for (int n : {1, 3, 700, 20000}) {
    Db db;
    failAt = n;
    int result = -1;
    std::string err = stderrOf([&] { result = quorvex::spatial_ref_sys_init2(db.db, SRS_FILTER_ANY, 1); });
    EXPECT_EQ(result, 0) << n;
    EXPECT_EQ(db.rows(), 0) << n;
    EXPECT_EQ(err, "spatial_ref_sys: Insufficient Memory !!!\n") << n;
    // The single insertion builds a list as well, so a failure of its first allocation must also
    // leave the table empty.
    failAt = 1;
    err = stderrOf([&] { result = quorvex::insert_epsg_srid(db.db, 4326); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(db.rows(), 0);
  }
  // No fixture restores the allocator here, so the function has to reach these lines; the checks
  // in the loop are non-fatal for that to hold.
  failAt = 0;
  quorvex::srs::setAllocator(nullptr);
}

}  // namespace

namespace {

TEST(SpatialRefSys, SqlInsertEpsgSrid) {
  Db db;
  // Registers the block's first function by hand with one argument, so the SQL path runs without
  // the rest of the extension.
  ASSERT_EQ(sqlite3_create_function(db.db, "InsertEpsgSrid", 1, SQLITE_UTF8, nullptr,
                                    quorvex::srs::kInsertEpsgSridBlock.rows[0].scalar, nullptr, nullptr),
            SQLITE_OK);
  // Text, real and NULL arguments return 0 without a message, even where the value would name an
  // SRID. The last case shows that '2000' and 2000.0 stored nothing, since 2000 can still be
  // inserted. An integer too large for an SRID is reported as -9997, the filter value that admits
  // no definition.
  struct Case {
    const char *sql;
    long long result;
    const char *message;
  } cases[] = {
      {"SELECT InsertEpsgSrid(4326)", 1, ""},
      {"SELECT InsertEpsgSrid(4326)", 0,
       "InsertEpsgSrid() error: SRID=4326: UNIQUE constraint failed: spatial_ref_sys.srid\n"},
      {"SELECT InsertEpsgSrid('2000')", 0, ""},
      {"SELECT InsertEpsgSrid(2000.0)", 0, ""},
      {"SELECT InsertEpsgSrid(NULL)", 0, ""},
      {"SELECT InsertEpsgSrid(4294971622)", 0,  // 4326 + 2^32 must not wrap onto 4326
       "SRID=-9997 isn't defined in the EPSG inlined dataset\n"},
      {"SELECT InsertEpsgSrid(4064)", 0, "SRID=4064 isn't defined in the EPSG inlined dataset\n"},
      {"SELECT InsertEpsgSrid(2000)", 1, ""},
  };
  for (const Case &c : cases) {
    long long result = -1;
    std::string err = stderrOf([&] { result = db.scalar(c.sql); });
    EXPECT_EQ(result, c.result) << c.sql;
    EXPECT_EQ(err, c.message) << c.sql;
  }
  EXPECT_EQ(db.rows(), 2);
}

}  // namespace
