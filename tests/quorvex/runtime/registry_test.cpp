// The SQL surface after start-up: which registrations exist, under which security setting,
// and that every one of them survives NULL and wrongly typed arguments.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "quorvex/runtime/connection_cache.h"
#include "quorvex/runtime/registry.h"

namespace {

using quorvex::kSqlRegistrationCount;
using quorvex::SqlRegistration;

struct Connection {
  sqlite3 *db = nullptr;
  ConnectionCache *cache = nullptr;
  explicit Connection(bool init = true) {
    sqlite3_open(":memory:", &db);
    if (init) {
      cache = quorvex_alloc_connection();
      quorvex_init_ex(db, cache, 0);
    }
  }
  ~Connection() {
    sqlite3_close(db);
    if (cache != nullptr) quorvex_cleanup_ex(cache);
  }
  // The error text of a statement, or "" when it ran.
  std::string error(const std::string &sql) const {
    char *err = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    std::string out = rc == SQLITE_OK ? "" : (err != nullptr ? err : "error");
    sqlite3_free(err);
    return out;
  }
};

class SecurityEnv {
 public:
  explicit SecurityEnv(const char *value) {
    if (value == nullptr)
      unsetenv("QUORVEX_SECURITY");
    else
      setenv("QUORVEX_SECURITY", value, 1);
  }
  ~SecurityEnv() { unsetenv("QUORVEX_SECURITY"); }
};

using Signature = std::pair<std::string, int>;

std::set<Signature> userFunctions(sqlite3 *db) {
  std::set<Signature> out;
  sqlite3_stmt *stmt = nullptr;
  sqlite3_prepare_v2(db, "SELECT lower(name), narg FROM pragma_function_list WHERE builtin = 0", -1, &stmt, nullptr);
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    out.emplace(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)), sqlite3_column_int(stmt, 1));
  }
  sqlite3_finalize(stmt);
  return out;
}

size_t addedRegistrations() {
  Connection c(false);
  std::set<Signature> before = userFunctions(c.db);
  c.cache = quorvex_alloc_connection();
  quorvex_init_ex(c.db, c.cache, 0);
  std::set<Signature> after = userFunctions(c.db);
  size_t added = 0;
  for (const auto &s : after) added += before.count(s) == 0;
  return added;
}

TEST(Registry, TableMatchesThePublishedFigures) {
  const SqlRegistration *t = quorvex::sqlRegistrations();
  std::set<std::string> names, withCacheNames;
  std::set<const void *> scalars, steps, finals, cacheCallbacks;
  std::map<int, int> byArgc;
  int scalarRegs = 0, aggregateRegs = 0, cacheRegs = 0;
  std::vector<size_t> relaxed;
  for (size_t i = 0; i < kSqlRegistrationCount; i++) {
    const SqlRegistration &r = t[i];
    names.insert(r.name);
    byArgc[r.argCount]++;
    ASSERT_TRUE((r.scalar != nullptr) != (r.step != nullptr && r.final != nullptr)) << r.name;
    if (r.scalar != nullptr) {
      scalarRegs++;
      scalars.insert(reinterpret_cast<const void *>(r.scalar));
    } else {
      aggregateRegs++;
      steps.insert(reinterpret_cast<const void *>(r.step));
      finals.insert(reinterpret_cast<const void *>(r.final));
    }
    if (r.withCache) {
      cacheRegs++;
      withCacheNames.insert(r.name);
      for (const void *f : {reinterpret_cast<const void *>(r.scalar), reinterpret_cast<const void *>(r.step),
                            reinterpret_cast<const void *>(r.final)}) {
        if (f != nullptr) cacheCallbacks.insert(f);
      }
    }
    if (r.relaxedOnly) relaxed.push_back(i + 1);
  }
  EXPECT_EQ(names.size(), 601u);
  EXPECT_EQ(scalarRegs, 795);
  EXPECT_EQ(aggregateRegs, 13);
  EXPECT_EQ(scalars.size(), 462u);
  EXPECT_EQ(steps.size(), 7u);
  EXPECT_EQ(finals.size(), 10u);
  EXPECT_EQ(cacheRegs, 190);
  EXPECT_EQ(withCacheNames.size(), 137u);
  EXPECT_EQ(cacheCallbacks.size(), 87u);
  std::map<int, int> expected{{0, 47}, {1, 366}, {2, 247}, {3, 72}, {4, 37}, {5, 14},
                              {6, 15}, {7, 5},   {8, 3},   {9, 1},  {10, 1}};
  EXPECT_EQ(byArgc, expected);
  EXPECT_EQ(relaxed, (std::vector<size_t>{439, 440, 441, 442, 443, 444, 445}));
  // An ST_ name whose remainder is registered is its exact alias.
  std::map<std::string, std::set<std::tuple<int, const void *, const void *, bool>>> forms;
  for (size_t i = 0; i < kSqlRegistrationCount; i++) {
    const SqlRegistration &r = t[i];
    forms[r.name].emplace(r.argCount, reinterpret_cast<const void *>(r.scalar), reinterpret_cast<const void *>(r.step),
                          r.withCache);
  }
  int aliases = 0;
  for (const auto &[name, f] : forms) {
    if (name.rfind("ST_", 0) == 0 && forms.count(name.substr(3))) {
      aliases++;
      EXPECT_EQ(f, forms[name.substr(3)]) << name;
    }
  }
  EXPECT_EQ(aliases, 130);
}

TEST(Registry, SecuritySettingDecidesTheFileAccessGroup) {
  const struct {
    const char *value;
    size_t registrations;
  } cases[] = {{nullptr, 801},  {"", 801},        {"relaxed ", 801}, {" relaxed", 801},
               {"strict", 801}, {"relaxed", 808}, {"RELAXED", 808},  {"ReLaXeD", 808}};
  for (const auto &c : cases) {
    SecurityEnv env(c.value);
    EXPECT_EQ(addedRegistrations(), c.registrations) << (c.value ? c.value : "(unset)");
    Connection conn;
    std::string err = conn.error("SELECT BlobFromFile('/dev/null')");
    if (c.registrations == 801)
      EXPECT_EQ(err, "no such function: BlobFromFile");
    else
      EXPECT_NE(err, "no such function: BlobFromFile");
  }
}

TEST(Registry, FileAccessIsNeverReachableFromStoredSql) {
  SecurityEnv env("relaxed");
  Connection c;
  ASSERT_EQ(c.error("CREATE TABLE t(x); INSERT INTO t VALUES (1)"), "");
  ASSERT_EQ(c.error("CREATE VIEW v AS SELECT BlobFromFile('/etc/passwd') AS b"), "");
  EXPECT_NE(c.error("SELECT * FROM v").find("unsafe use of BlobFromFile()"), std::string::npos);
  ASSERT_EQ(c.error("CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT BlobToFile(x'00', '/tmp/x'); END"), "");
  EXPECT_NE(c.error("INSERT INTO t VALUES (2)").find("unsafe use of BlobToFile()"), std::string::npos);
}

TEST(Registry, CaseOfNamesAndArgumentCounts) {
  Connection c;
  EXPECT_EQ(c.error("SELECT quorvex_version(), QUORVEX_VERSION(), Quorvex_Version()"), "");
  EXPECT_EQ(c.error("SELECT quorvex_version(1)"), "wrong number of arguments to function quorvex_version()");
  EXPECT_EQ(c.error("SELECT AsSvg(1, 2, 3, 4)"), "wrong number of arguments to function AsSvg()");
  EXPECT_EQ(c.error("SELECT VoronoiDiagram(NULL)"), "no such function: VoronoiDiagram");
}

TEST(Registry, CacheGoesOnlyToGeometryAndXmlCallbacks) {
  const SqlRegistration *t = quorvex::sqlRegistrations();
  for (size_t i = 0; i < kSqlRegistrationCount; i++) {
    const SqlRegistration &r = t[i];
    if (r.provider == quorvex::SqlProvider::Runtime || r.provider == quorvex::SqlProvider::GeoPackageBinary ||
        r.provider == quorvex::SqlProvider::Metadata) {
      EXPECT_FALSE(r.withCache) << r.name;
    }
    if (std::string(r.name) == "Area" || std::string(r.name) == "ST_Area") {
      EXPECT_EQ(r.withCache, r.argCount == 1) << r.name << "/" << r.argCount;
    }
  }
}

// Every registration, called with NULLs and with each wrong type at its arity, returns
// or fails cleanly; the sanitizers watch for the rest.
TEST(Registry, EveryRegistrationSurvivesNullAndWrongTypes) {
  SecurityEnv env("relaxed");
  Connection c;
  ASSERT_EQ(c.error("CREATE TABLE rows(v)"), "");
  const char *kinds[] = {
      "NULL", "0", "-1", "1.5", "'abc'", "''", "x'00'", "zeroblob(64)", "x'0001FFFFFFFF'", "9223372036854775807"};
  const SqlRegistration *t = quorvex::sqlRegistrations();
  size_t statements = 0;
  for (size_t i = 0; i < kSqlRegistrationCount; i++) {
    const SqlRegistration &r = t[i];
    // File output must not touch the file system: those names get NULL targets only.
    bool writes = std::string(r.name) == "BlobToFile" || std::string(r.name) == "XB_StoreXML" ||
                  std::string(r.name) == "ExportDXF";
    for (const char *kind : kinds) {
      if (writes && std::string(kind) != "NULL") continue;
      std::string sql = std::string("SELECT ") + r.name + "(";
      for (int a = 0; a < r.argCount; a++) sql += (a ? ", " : "") + std::string(kind);
      sql += ")";
      if (r.step != nullptr) sql += " FROM (SELECT 1 UNION ALL SELECT 2)";
      c.error(sql);
      statements++;
    }
  }
  EXPECT_GT(statements, 8 * kSqlRegistrationCount / 2);
}

// Every registered function is built: none answers that its operation is missing.
TEST(Registry, EveryFunctionIsBuilt) {
  SecurityEnv env("relaxed");
  Connection c;
  const SqlRegistration *t = quorvex::sqlRegistrations();
  for (size_t i = 0; i < kSqlRegistrationCount; i++) {
    const SqlRegistration &r = t[i];
    std::string sql = std::string("SELECT ") + r.name + "(";
    for (int a = 0; a < r.argCount; a++) sql += a ? ", NULL" : "NULL";
    sql += ")";
    EXPECT_EQ(c.error(sql).find("not available"), std::string::npos) << sql;
  }
}

TEST(Registry, ElevenModulesAreRegistered) {
  Connection c;
  const char *modules[] = {"VirtualShape",        "VirtualDbf",  "VirtualText", "VirtualXL",
                           "VirtualNetwork",      "MbrCache",    "VirtualFDO",  "VirtualBBox",
                           "VirtualSpatialIndex", "VirtualGPKG", "VirtualXPath"};
  // Each module judges the argument by its own rules.
  for (const char *m : modules) {
    std::string err = c.error(std::string("CREATE VIRTUAL TABLE vt_") + m + " USING " + m + "(a)");
    EXPECT_EQ(err.find("no such module"), std::string::npos) << m << ": " << err;
    EXPECT_EQ(err.find("not available"), std::string::npos) << m << ": " << err;
  }
  EXPECT_EQ(c.error("CREATE VIRTUAL TABLE r USING rtree(id, x0, x1)"), "");
}

TEST(Registry, NullCacheRegistersNothing) {
  sqlite3 *db = nullptr;
  sqlite3_open(":memory:", &db);
  testing::internal::CaptureStderr();
  quorvex_init_ex(db, nullptr, 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "ERROR unable to initialize the Quorvex extension: NULL cache !!!\n");
  sqlite3_stmt *stmt = nullptr;
  EXPECT_NE(sqlite3_prepare_v2(db, "SELECT quorvex_version()", -1, &stmt, nullptr), SQLITE_OK);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

}  // namespace
