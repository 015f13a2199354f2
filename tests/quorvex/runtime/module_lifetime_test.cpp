// The loadable module over many connections in turn, as a host that opens and closes them
// runs it: each connection loads the module (SQLite unloads it again on close), uses the
// geometry libraries and closes. Every load finds a free connection cache, and in the
// sanitizer build LeakSanitizer finds nothing left behind.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MODULE_TEST_LSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define MODULE_TEST_LSAN 1
#endif
#ifdef MODULE_TEST_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace {

std::string modulePath() {
  const std::vector<std::string> argv = testing::internal::GetArgvs();
  return argv.size() > 1 ? argv.back() : std::string();
}

std::string first(sqlite3 *db, const char *sql) {
  sqlite3_stmt *st = nullptr;
  std::string out = "<error>";
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
    const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
    out = t != nullptr ? t : "<null>";
  }
  sqlite3_finalize(st);
  return out;
}

TEST(ModuleLifetime, TwoHundredConnectionsInTurnLeaveNothing) {
  const std::string path = modulePath();
  ASSERT_FALSE(path.empty()) << "the module's path is the last argument";
  for (int i = 0; i < 200; i++) {
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    sqlite3_enable_load_extension(db, 1);
    char *error = nullptr;
    const int rc = sqlite3_load_extension(db, path.c_str(), nullptr, &error);
    const std::string why = error != nullptr ? error : "";
    sqlite3_free(error);
    ASSERT_EQ(rc, SQLITE_OK) << "connection " << i << ": " << why;
    // GEOS, the liblwgeom-style library, PROJ's context and libxml2 each used once
    EXPECT_EQ(first(db,
                    "SELECT NumGeometries(MakeValid(GeomFromText('POLYGON((0 0, 1 1, 1 0, 0 1, 0 0))'))) || ' ' || "
                    "Area(MakeValid(GeomFromText('POLYGON((0 0, 1 1, 1 0, 0 1, 0 0))')))"),
              "2 0.5")
        << i;
    EXPECT_EQ(first(db, "SELECT ST_3DDistance(MakePointZ(0, 0, 0), MakePointZ(2, 3, 6))"), "7.0") << i;
    EXPECT_EQ(first(db, "SELECT Area(Buffer(BuildMbr(0, 0, 1, 1), 0))"), "1.0") << i;
    EXPECT_EQ(first(db, "SELECT XB_IsValid(XB_Create(CAST('<a>x</a>' AS BLOB), 1))"), "1") << i;
    ASSERT_EQ(sqlite3_close(db), SQLITE_OK) << i;
  }
#ifdef MODULE_TEST_LSAN
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "LeakSanitizer found memory left by the connections";
#endif
}

}  // namespace
