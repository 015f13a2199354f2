// Name quoting, reserved words, the PROJ.4 lookup, the statement log and the version,
// capability and constraint SQL functions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "quorvex/encodings/encodings.h"
#include "quorvex/runtime/connection_cache.h"
#include "quorvex/runtime/runtime_internal.h"

namespace {

// Takes over a malloc'd result: the text is copied and the original freed, so an expectation can
// compare std::string contents without leaking. The caller's pointer is dangling afterwards. Null
// comes back as "<null>", which lets a table of cases spell a refused input as an ordinary string.
std::string take(char *text) {
  if (text == nullptr) return "<null>";
  std::string out(text);
  std::free(text);
  return out;
}

// A legal name starts with an ASCII letter and goes on with letters, digits or underscores. An
// accented letter fails because its UTF-8 bytes lie outside ASCII, and both the empty name and
// null count as illegal.
TEST(Quoting, IllegalNames) {
  const struct {
    const char *name;
    int illegal;
  } cases[] = {{"geom", 0},        {"Geom_2", 0}, {"2geom", 1}, {"_geom", 1}, {"ge om", 1},
               {"g\xC3\xA9om", 1}, {"", 1},       {nullptr, 1}, {"a-b", 1}};
  for (const auto &c : cases) EXPECT_EQ(veskIllegalSqlName(c.name), c.illegal) << (c.name ? c.name : "NULL");
}

TEST(Quoting, ReservedWords) {
  EXPECT_EQ(veskIsReservedSqliteName("select"), 1);
  EXPECT_EQ(veskIsReservedSqliteName("Select"), 1);
  EXPECT_EQ(veskIsReservedSqliteName("geometry"), 0);
  EXPECT_EQ(veskIsReservedSqliteName("pragma"), 1);
  EXPECT_EQ(veskIsReservedSqlName("zone"), 1);
  EXPECT_EQ(veskIsReservedSqlName("pragma"), 0);
  EXPECT_EQ(veskIsReservedSqlName("CURRENT_TRANSFORM_GROUP_FOR_TYPE"), 1);
  EXPECT_EQ(veskIsReservedSqliteName("WHERE"), 1);
  EXPECT_EQ(veskIsReservedSqliteName("WHER"), 0);
}

// Only the doubled form of the enclosing quote collapses: 'it''s' gives it's, while the same pair
// inside double quotes stays as it is. An undoubled enclosing quote inside the name makes the
// result null, and text that opens with a quote but lacks the closing one is returned unchanged.
TEST(Quoting, Dequote) {
  const struct {
    const char *in;
    const char *out;
  } cases[] = {
      {"\"it''s\"", "it''s"},
      {"'it''s'", "it's"},
      {"\"a\"b\"", "<null>"},
      {"plain", "plain"},
      {"\"\"", ""},
      {"\"a\"\"b\"", "a\"b"},
      {"\"", ""},
      {"'x", "'x"},
      {"\"Mixed Case\"", "Mixed Case"},
  };
  for (const auto &c : cases) EXPECT_EQ(take(veskDequotedSql(c.in)), c.out) << c.in;
  EXPECT_EQ(veskDequotedSql(nullptr), nullptr);
}

// The result carries no enclosing quotes, only the doubling inside, so a caller building SQL has
// to add the outer pair. The other kind of quote is left alone: double quotes survive single
// quoting untouched.
TEST(Quoting, Quote) {
  EXPECT_EQ(take(veskDoubleQuotedSql("a\"b")), "a\"\"b");
  // Quoted exactly as given, trailing blanks included.
  EXPECT_EQ(take(veskDoubleQuotedSql("  name  ")), "  name  ");
  EXPECT_EQ(take(veskDoubleQuotedSql("   ")), "   ");
  EXPECT_EQ(take(veskSingleQuotedSql("roads ")), "roads ");
  EXPECT_EQ(take(veskDoubleQuotedSql("tab\t")), "tab\t");
  EXPECT_EQ(take(veskSingleQuotedSql("O'Brien")), "O''Brien");
  EXPECT_EQ(take(veskSingleQuotedSql("say \"hi\"")), "say \"hi\"");
  EXPECT_EQ(veskQuotedSql("x", 1003), nullptr);
  EXPECT_EQ(veskQuotedSql(nullptr, VESK_SINGLE_QUOTE), nullptr);
}

// The function rewrites its argument in place, so the caller's buffer must have room for the
// doubled quotes. It also drops trailing blanks, as the first case shows.
TEST(Quoting, CleanSqlStringHasNoLengthLimit) {
  char small[32] = "it's here   ";
  veskCleanSqlString(small);
  EXPECT_STREQ(small, "it''s here");
  // Far beyond any fixed working buffer: every quote doubled, nothing lost.
  std::string big;
  for (int i = 0; i < 3000; i++) big += "a'";
  // The input is 6000 characters and grows to 9000, as each of the 3000 quotes is doubled. The
  // zeros appended here both end the input and bring the buffer to 12000 bytes, enough even if
  // every character were doubled.
  std::string buffer = big + std::string(big.size(), '\0');
  veskCleanSqlString(buffer.data());
  std::string expected;
  for (int i = 0; i < 3000; i++) expected += "a''";
  // Going through c_str() stops at the first zero byte, which leaves the unused padding out of the
  // comparison.
  EXPECT_EQ(std::string(buffer.c_str()), expected);
}

// An in-memory database with the extension set up on it, fresh for each instance. The destructor
// closes the connection before cleaning up the cache, so the cache exists for as long as the
// connection can run anything.
struct Db {
  sqlite3 *db = nullptr;
  ConnectionCache *cache = nullptr;
  Db() {
    sqlite3_open(":memory:", &db);
    cache = quorvex_alloc_connection();
    quorvex_init_ex(db, cache, 0);
  }
  ~Db() {
    sqlite3_close(db);
    quorvex_cleanup_ex(cache);
  }
  // A failed ASSERT leaves only this method; the calling test carries on and later expectations
  // may fail as a consequence.
  void exec(const std::string &sql) const {
    char *err = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "") << sql;
  }
  // The first column of the first row as text ("NULL" for SQL NULL), or "error: ...".
  std::string value(const std::string &sql) const {
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
      return "error: " + std::string(sqlite3_errmsg(db));
    // Stays empty when the statement finishes without a row, which keeps "no row" apart from
    // "NULL". Column text and error message are both copied before the statement is finalized,
    // since SQLite's pointers need not outlive it.
    std::string out;
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
      const unsigned char *t = sqlite3_column_text(stmt, 0);
      out = t ? reinterpret_cast<const char *>(t) : "NULL";
    } else if (rc != SQLITE_DONE) {
      out = "error: " + std::string(sqlite3_errmsg(db));
    }
    sqlite3_finalize(stmt);
    return out;
  }
};

TEST(Proj4Lookup, RowsNullsAndMissingTable) {
  Db d;
  // A non-null start value, never dereferenced, so that the null check proves the lookup wrote to
  // the output.
  char *text = reinterpret_cast<char *>(1);
  testing::internal::CaptureStderr();
  quorvex::lookupProj4Text(d.db, -1, &text);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "unknown SRID: -1\t<no such table: spatial_ref_sys>\n");
  d.exec("CREATE TABLE spatial_ref_sys (srid INTEGER, proj4text TEXT)");
  d.exec(
      "INSERT INTO spatial_ref_sys VALUES (4326, '+proj=longlat +datum=WGS84 +no_defs'), (7, 'first'), (7, NULL), "
      "(7, 'last'), (8, NULL)");
  quorvex::lookupProj4Text(d.db, 4326, &text);
  EXPECT_EQ(take(text), "+proj=longlat +datum=WGS84 +no_defs");
  // Of the three rows for this SRID the last one supplies the text, and the NULL between them does
  // not end the search.
  quorvex::lookupProj4Text(d.db, 7, &text);
  EXPECT_EQ(take(text), "last");
  // An absent row and a row whose text is NULL are reported alike. On entry the pointer still
  // holds the address that take() freed, so the lookup must reset it to null.
  for (int srid : {999999, 8, -1}) {
    testing::internal::CaptureStderr();
    quorvex::lookupProj4Text(d.db, srid, &text);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "unknown SRID: " + std::to_string(srid) + "\n");
  }
}

// Creates the table layout under which statements are logged. The log's integer primary key is the
// id that the insert hands back and the update later uses to find the row.
void createCurrentLayout(const Db &d) {
  d.exec(
      "CREATE TABLE spatial_ref_sys (srid INTEGER PRIMARY KEY, auth_name TEXT, auth_srid INTEGER, "
      "ref_sys_name TEXT, proj4text TEXT, srtext TEXT)");
  d.exec(
      "CREATE TABLE geometry_columns (F_TABLE_NAME TEXT, f_geometry_column TEXT, geometry_type INTEGER, "
      "coord_dimension INTEGER, srid INTEGER, spatial_index_enabled INTEGER)");
  d.exec(
      "CREATE TABLE sql_statements_log (id INTEGER PRIMARY KEY AUTOINCREMENT, time_start TEXT, time_end TEXT, "
      "user_agent TEXT, sql_statement TEXT, success INTEGER, error_cause TEXT)");
}

// An id of -1 tells the caller that nothing was logged; a positive id names the new row. Each id
// starts at 0, a value that neither outcome yields, so an output left unwritten would show.
TEST(StatementLog, OnlyTheCurrentLayoutIsLogged) {
  {
    Db d;
    sqlite3_int64 id = 0;
    veskInsertIntoSqlLog(d.db, "agent", "SELECT 1", &id);
    EXPECT_EQ(id, -1);
  }
  {
    // A legacy geometry_columns (with "type") wins over the current columns.
    Db d;
    createCurrentLayout(d);
    d.exec("ALTER TABLE geometry_columns ADD COLUMN type TEXT");
    sqlite3_int64 id = 0;
    veskInsertIntoSqlLog(d.db, "agent", "SELECT 1", &id);
    EXPECT_EQ(id, -1);
    EXPECT_EQ(d.value("SELECT count(*) FROM sql_statements_log"), "0");
  }
  Db d;
  createCurrentLayout(d);
  sqlite3_int64 id = 0;
  veskInsertIntoSqlLog(d.db, "it's me", "SELECT 'x'", &id);
  ASSERT_GT(id, 0);
  EXPECT_EQ(d.value("SELECT user_agent || '|' || sql_statement FROM sql_statements_log"), "it's me|SELECT 'x'");
  // The clock value varies, so GLOB checks only the shape: date, T, time with three decimals, and
  // a final Z.
  EXPECT_EQ(d.value("SELECT time_start GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:"
                    "[0-9][0-9].[0-9][0-9][0-9]Z' FROM sql_statements_log"),
            "1");
  veskUpdateSqlLog(d.db, id, 0, nullptr);
  EXPECT_EQ(d.value("SELECT success || '|' || error_cause FROM sql_statements_log"), "0|UNKNOWN");
  veskUpdateSqlLog(d.db, id, 0, "it's broken");
  EXPECT_EQ(d.value("SELECT error_cause FROM sql_statements_log"), "it's broken");
  // On success the stored cause is "success" whatever text is passed; a failure without a cause is
  // stored as "UNKNOWN".
  veskUpdateSqlLog(d.db, id, 1, "ignored");
  EXPECT_EQ(d.value("SELECT success || '|' || error_cause || '|' || (time_end IS NOT NULL) FROM sql_statements_log"),
            "1|success|1");
}

// Encodes the geometry as an SQL blob literal that can be pasted into a statement, two hex digits
// per byte, high half first: 0x7C becomes 7C. The encoder's buffer is freed here, while the
// geometry stays the caller's to free.
std::string blobLiteral(veskGeomColl *g, bool compressed = false) {
  unsigned char *blob = nullptr;
  int size = 0;
  if (compressed)
    veskToCompressedBlobWkb(g, &blob, &size);
  else
    veskToQuorvexBlobWkb(g, &blob, &size);
  static const char hex[] = "0123456789ABCDEF";
  std::string out = "x'";
  for (int i = 0; i < size; i++) {
    out += hex[blob[i] >> 4];
    out += hex[blob[i] & 15];
  }
  std::free(blob);
  return out + "'";
}

TEST(Capabilities, VersionsAndConstants) {
  Db d;
  EXPECT_EQ(d.value("SELECT quorvex_version()"), "4.2.0");
  EXPECT_EQ(d.value("SELECT geos_version()"), GEOSversion());
  EXPECT_EQ(d.value("SELECT quorvex_target_cpu()"), quorvex_target_cpu());
  // The answers are joined into one digit string in call order. The zeros, fourth and seventh,
  // belong to HasGeosTrunk and HasGeoCallbacks.
  EXPECT_EQ(d.value("SELECT HasProj() || HasGeos() || HasGeosAdvanced() || HasGeosTrunk() || HasLwGeom() || "
                    "HasMathSql() || HasGeoCallbacks() || HasIconv() || HasLedgra() || HasEpsg() || HasLibXML2() || "
                    "HasGeoPackage()"),
            "111011011111");
}

// The answers are 1 for a match, 0 for a geometry that breaks a constraint and -1 for unusable
// arguments. A NULL or zero-length geometry passes, but only if the type, SRID and dimension
// arguments are themselves valid. Without a dimension argument XY is expected, which is why the
// XYZ point fails as a plain 'POINT'. 'GEOMETRY' admits any type yet still checks the SRID.
TEST(Capabilities, GeometryConstraints) {
  Db d;
  veskGeomColl *pz = veskAllocGeomCollXYZ();
  veskAddPointToGeomCollXYZ(pz, 1, 2, 3);
  pz->Srid = 4326;
  std::string pointZ = blobLiteral(pz);
  veskFreeGeomColl(pz);
  veskGeomColl *ln = veskAllocGeomColl();
  veskLinestring *l = veskAddLinestringToGeomColl(ln, 3);
  for (int i = 0; i < 3; i++) veskLineSetPoint(l, i, i, i * 2.0, 0, 0);
  ln->Srid = 32632;
  std::string line = blobLiteral(ln, true);
  veskFreeGeomColl(ln);
  // The header takes 43 bytes, so this cut ends one byte into the coordinates and has lost the end
  // mark.
  std::string cut = "substr(" + pointZ + ", 1, 44)";
  const struct {
    std::string args;
    const char *result;
  } cases[] = {
      {"NULL, 'POINT', 4326", "1"},
      {"NULL, 'CIRCLE', 4326", "-1"},
      {pointZ + ", 'POINT', 4326", "0"},
      {pointZ + ", 'POINT', 4326, 'XYZ'", "1"},
      {pointZ + ", 'point', 4326, 'xyz'", "1"},
      {pointZ + ", 1001, 4326", "1"},
      {pointZ + ", 1001, 3003", "0"},
      {pointZ + ", 'POINT', 4326, 'XYM'", "0"},
      {line + ", 'LINESTRING', 32632", "1"},
      {line + ", 'GEOMETRY', 4326", "0"},
      {line + ", 'geometry', 32632", "1"},
      {"NULL, 8, 0", "-1"},
      {"NULL, 4000, 0", "-1"},
      {"NULL, -1, 0", "-1"},
      {cut + ", 'POINT', 4326", "-1"},
      {"zeroblob(60), 'POINT', 4326", "-1"},
      {"zeroblob(0), 'POINT', 4326", "1"},
      {"1, 'POINT', 4326", "-1"},
      {"NULL, 1.5, 4326", "-1"},
      {"NULL, 'POINT', '4326'", "-1"},
      {"NULL, 'POINT', 4326, NULL", "-1"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(d.value("SELECT GeometryConstraints(" + c.args + ")"), c.result) << c.args;
  }
  // Byte 38 is the rectangle's end mark.
  std::string broken = "substr(" + pointZ + ", 1, 38) || x'00' || substr(" + pointZ + ", 40)";
  EXPECT_EQ(d.value("SELECT GeometryConstraints(" + broken + ", 'POINT', 4326, 'XYZ')"), "-1");
}

TEST(Capabilities, RTreeAlignOnARealRtree) {
  Db d;
  d.exec("CREATE VIRTUAL TABLE \"idx my\"\"tab\" USING rtree(pkid, xmin, xmax, ymin, ymax)");
  veskGeomColl *g = veskAllocGeomColl();
  veskLinestring *l = veskAddLinestringToGeomColl(g, 2);
  // R*Tree columns hold 32-bit floats. These coordinates are exact in that format, so the bounds
  // read back below can be compared as text without rounding.
  veskLineSetPoint(l, 0, -10.5, 3, 0, 0);
  veskLineSetPoint(l, 1, 20.25, 44, 0, 0);
  std::string blob = blobLiteral(g);
  veskFreeGeomColl(g);
  // The index name is accepted raw or in double-quoted form, and both calls reach the same table.
  // A quoted name that cannot be dequoted gives -1.
  EXPECT_EQ(d.value("SELECT RTreeAlign('idx my\"tab', 7, " + blob + ")"), "1");
  EXPECT_EQ(d.value("SELECT RTreeAlign('\"idx my\"\"tab\"', 8, " + blob + ")"), "1");
  EXPECT_EQ(d.value("SELECT xmin || ' ' || ymin || ' ' || xmax || ' ' || ymax FROM \"idx my\"\"tab\" WHERE pkid = 8"),
            "-10.5 3.0 20.25 44.0");
  EXPECT_EQ(d.value("SELECT RTreeAlign('idx my\"tab', 7, " + blob + ")"), "0") << "duplicate row id";
  EXPECT_EQ(d.value("SELECT RTreeAlign('missing', 9, " + blob + ")"), "0");
  // With no usable geometry there is nothing to index: the call reports success and adds no row.
  // That is why the final count is 2, for rows 7 and 8 alone.
  EXPECT_EQ(d.value("SELECT RTreeAlign('idx my\"tab', 10, NULL)"), "1");
  EXPECT_EQ(d.value("SELECT RTreeAlign('idx my\"tab', 11, x'0102')"), "1");
  EXPECT_EQ(d.value("SELECT RTreeAlign('\"a\"b\"', 12, " + blob + ")"), "-1");
  EXPECT_EQ(d.value("SELECT RTreeAlign(1, 12, NULL)"), "-1");
  EXPECT_EQ(d.value("SELECT RTreeAlign('t', '12', NULL)"), "-1");
  EXPECT_EQ(d.value("SELECT count(*) FROM \"idx my\"\"tab\""), "2");
}

// Argument types are still checked: a well-typed call answers 0 and a mistyped one -1. A tile id
// of 1.0 is refused because it is a real, not an integer.
TEST(Capabilities, RasterAnswersWithoutRasterSupport) {
  Db d;
  const struct {
    const char *call;
    const char *result;
  } cases[] = {
      {"IsValidRasterTile('c', 1, x'00', NULL)", "0"},
      {"IsValidRasterTile('c', 1, x'00', x'01')", "0"},
      {"IsValidRasterTile('c', 1.0, x'00', NULL)", "-1"},
      {"IsValidNoDataPixel(x'00', 'c', 1)", "0"},
      {"IsValidNoDataPixel(x'00', 'c', 'x')", "-1"},
      {"IsValidRasterPalette(x'00', 'c')", "0"},
      {"IsValidRasterPalette('c', x'00')", "-1"},
      {"IsValidRasterStatistics('c', x'00')", "0"},
      {"IsValidRasterStatistics(x'00', 'c', 1)", "0"},
      {"IsValidRasterStatistics(x'00', 'c')", "-1"},
      {"IsPopulatedCoverage(1)", "-1"},
      {"IsPopulatedCoverage('nothing')", "0"},
  };
  for (const auto &c : cases) EXPECT_EQ(d.value(std::string("SELECT ") + c.call), c.result) << c.call;
  // The coverage name plus "_tile_data" names the table that is looked up, with the embedded quote
  // doubled in SQL. An existing but empty table counts as unpopulated; one row is enough to turn
  // the answer to 1.
  d.exec("CREATE TABLE \"dem\"\"x_tile_data\" (id INTEGER)");
  EXPECT_EQ(d.value("SELECT IsPopulatedCoverage('dem\"x')"), "0");
  d.exec("INSERT INTO \"dem\"\"x_tile_data\" VALUES (1)");
  EXPECT_EQ(d.value("SELECT IsPopulatedCoverage('dem\"x')"), "1");
}

}  // namespace
