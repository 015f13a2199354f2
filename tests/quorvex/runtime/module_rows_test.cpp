// The virtual-table modules of the surface as its row table registers them: the rows in the
// documented order, each row registering exactly the module it names, and the connection's
// module list (PRAGMA module_list, whose order follows the order of registration) the one the
// extension gave before its modules were rows.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <set>
#include <string>
#include <vector>

#include "quorvex/quorvex.h"
#include "quorvex/runtime/registry.h"
#include "tests/quorvex/quorvex_connection.h"

namespace {

std::vector<std::string> moduleList(sqlite3 *db) {
  std::vector<std::string> names;
  sqlite3_stmt *st = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT name FROM pragma_module_list", -1, &st, nullptr), SQLITE_OK);
  while (sqlite3_step(st) == SQLITE_ROW) names.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  return names;
}

// The list without SQLite's own modules (those of a connection without the extension).
std::vector<std::string> addedModules(sqlite3 *db) {
  sqlite3 *plain = nullptr;
  sqlite3_open(":memory:", &plain);
  const std::vector<std::string> builtin = moduleList(plain);
  sqlite3_close(plain);
  const std::set<std::string> skip(builtin.begin(), builtin.end());
  std::vector<std::string> added;
  for (const std::string &name : moduleList(db))
    if (skip.count(name) == 0) added.push_back(name);
  return added;
}

// A bare connection with the given rows registered by hand, in the given order.
struct RowsOnly {
  sqlite3 *db = nullptr;
  ConnectionCache *cache = quorvex_alloc_connection();
  explicit RowsOnly(const std::vector<quorvex::VirtualModuleRow> &rows) {
    sqlite3_open(":memory:", &db);
    for (const quorvex::VirtualModuleRow &row : rows)
      EXPECT_EQ(row.initWithCache != nullptr ? row.initWithCache(db, cache) : row.init(db), SQLITE_OK) << row.name;
  }
  ~RowsOnly() {
    sqlite3_close(db);
    quorvex_cleanup_ex(cache);
  }
  RowsOnly(const RowsOnly &) = delete;
  RowsOnly &operator=(const RowsOnly &) = delete;
};

TEST(ModuleRows, TheModulesInRegistrationOrderWithTheCacheWhereTheyKeepIt) {
  const struct {
    const char *name;
    bool withCache;
  } expected[] = {{"VirtualShape", false},        {"VirtualDbf", false},  {"VirtualText", false}, {"VirtualXL", false},
                  {"VirtualNetwork", false},      {"MbrCache", false},    {"VirtualFDO", false},  {"VirtualBBox", true},
                  {"VirtualSpatialIndex", false}, {"VirtualGPKG", false}, {"VirtualXPath", true}};
  const auto rows = quorvex::virtualModuleRows();
  ASSERT_EQ(rows.size(), std::size(expected));
  for (size_t i = 0; i < rows.size(); i++) {
    EXPECT_STREQ(rows[i].name, expected[i].name) << "row " << i;
    EXPECT_EQ(rows[i].initWithCache != nullptr, expected[i].withCache) << rows[i].name;
    EXPECT_EQ(rows[i].init != nullptr, !expected[i].withCache) << rows[i].name;
  }
}

TEST(ModuleRows, EachRowRegistersTheModuleItNames) {
  for (const quorvex::VirtualModuleRow &row : quorvex::virtualModuleRows()) {
    const RowsOnly one({row});
    EXPECT_EQ(addedModules(one.db), std::vector<std::string>{row.name});
  }
}

TEST(ModuleRows, TheConnectionListsTheModulesAsBefore) {
  // PRAGMA module_list of a connection whose first pragma runs after the extension is
  // attached, SQLite's own modules left out, as the hand-written list of calls that registered
  // the modules gave it (the list's order is that of SQLite's hash of names, which follows the
  // order of registration).
  const std::vector<std::string> before = {"VirtualGPKG",         "VirtualDbf",     "VirtualFDO",  "VirtualText",
                                           "VirtualShape",        "MbrCache",       "VirtualBBox", "VirtualXPath",
                                           "VirtualSpatialIndex", "VirtualNetwork", "VirtualXL"};
  const quorvex_test::QuorvexConnection con;
  EXPECT_EQ(addedModules(con.db), before);
  // The same list as the rows registered in their order give: the surface registers them so.
  const auto rows = quorvex::virtualModuleRows();
  const RowsOnly byHand({rows.begin(), rows.end()});
  EXPECT_EQ(addedModules(byHand.db), before);
}

}  // namespace
