// The host's data-change hooks stay the host's: a pre-update hook (SQLite's session extension
// uses that slot), an update hook and a commit hook set before or after the extension starts on
// the connection keep firing for every row change of a spatially indexed table, the extension
// never takes the slot, and the R*Tree stays exact through REPLACE meanwhile.
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "quorvex/quorvex.h"
#include "tests/quorvex/metadata/metadata_test_util.h"

namespace {

struct Seen {
  std::vector<std::string> preupdates;  // "D p 3", "I p 9", "U p 4"
  int updates = 0;
  int commits = 0;
};

void onPreupdate(void *arg, sqlite3 *, int op, const char *, const char *table, sqlite3_int64 oldRowid,
                 sqlite3_int64 newRowid) {
  auto *seen = static_cast<Seen *>(arg);
  if (std::string(table) != "p") return;
  const char *kind = op == SQLITE_DELETE ? "D" : op == SQLITE_INSERT ? "I" : "U";
  seen->preupdates.push_back(std::string(kind) + " p " + std::to_string(op == SQLITE_INSERT ? newRowid : oldRowid));
}

void onUpdate(void *arg, int, const char *, const char *table, sqlite3_int64) {
  if (std::string(table) == "p") static_cast<Seen *>(arg)->updates++;
}

int onCommit(void *arg) {
  static_cast<Seen *>(arg)->commits++;
  return 0;
}

struct Db {
  sqlite3 *db = nullptr;
  ConnectionCache *cache = nullptr;
  Db() { sqlite3_open(":memory:", &db); }
  ~Db() {
    sqlite3_close(db);
    if (cache != nullptr) quorvex_cleanup_ex(cache);
  }
  void init() {
    cache = quorvex_alloc_connection();
    quorvex_init_ex(db, cache, 0);
  }
  std::string exec(const std::string &sql) { return metadata_test::execError(db, sql); }
  long long integer(const std::string &sql) { return metadata_test::firstInteger(db, sql); }
};

void setHooks(Db &d, Seen &seen) {
  sqlite3_preupdate_hook(d.db, onPreupdate, &seen);
  sqlite3_update_hook(d.db, onUpdate, &seen);
  sqlite3_commit_hook(d.db, onCommit, &seen);
}

// Writes through every kind of row change and checks that the host heard each one and that the
// index holds exactly the rows with a geometry.
void writeAndCheck(Db &d, Seen &seen) {
  ASSERT_EQ(d.exec("SELECT InitSpatialMetadata(1)"), "");
  ASSERT_EQ(d.exec("CREATE TABLE p (id INTEGER PRIMARY KEY, k TEXT UNIQUE)"), "");
  ASSERT_EQ(d.integer("SELECT AddGeometryColumn('p', 'g', 4326, 'POINT', 'XY')"), 1);
  ASSERT_EQ(d.integer("SELECT CreateSpatialIndex('p', 'g')"), 1);
  seen.preupdates.clear();
  seen.updates = 0;
  const int commitsBefore = seen.commits;
  ASSERT_EQ(d.exec("INSERT INTO p (id, k, g) VALUES (1, 'a', MakePoint(1, 1, 4326)), (2, 'b', MakePoint(2, 2, 4326))"),
            "");
  ASSERT_EQ(d.exec("REPLACE INTO p (id, k, g) VALUES (3, 'a', MakePoint(3, 3, 4326))"), "");  // removes row 1
  ASSERT_EQ(d.exec("UPDATE p SET g = MakePoint(4, 4, 4326) WHERE id = 2"), "");
  ASSERT_EQ(d.exec("DELETE FROM p WHERE id = 2"), "");
  const std::vector<std::string> want = {"I p 1", "I p 2", "D p 1", "I p 3", "U p 2", "D p 2"};
  EXPECT_EQ(seen.preupdates, want);
  EXPECT_EQ(seen.updates, 5);  // REPLACE's own deletion is not reported to an update hook
  EXPECT_EQ(seen.commits - commitsBefore, 4);
  EXPECT_EQ(d.integer("SELECT count(*) FROM idx_p_g"), 1);
  EXPECT_EQ(d.integer("SELECT pkid FROM idx_p_g"), 3);
  EXPECT_EQ(d.integer("SELECT CheckSpatialIndex('p', 'g')"), 1);
}

TEST(HostHooks, SetBeforeTheExtensionStartsKeepFiring) {
  Db d;
  Seen seen;
  setHooks(d, seen);
  d.init();
  writeAndCheck(d, seen);
  // The slot still holds the host's hook: setting another gives back the host's argument.
  EXPECT_EQ(sqlite3_preupdate_hook(d.db, nullptr, nullptr), &seen);
}

TEST(HostHooks, SetAfterTheExtensionStartsKeepFiring) {
  Db d;
  d.init();
  Seen seen;
  // Nothing of the extension sits in the slot.
  EXPECT_EQ(sqlite3_preupdate_hook(d.db, onPreupdate, &seen), nullptr);
  sqlite3_update_hook(d.db, onUpdate, &seen);
  sqlite3_commit_hook(d.db, onCommit, &seen);
  writeAndCheck(d, seen);
  EXPECT_EQ(sqlite3_preupdate_hook(d.db, nullptr, nullptr), &seen);
}

TEST(HostHooks, TheExtensionSetsNoHookOfItsOwn) {
  Db d;
  d.init();
  ASSERT_EQ(d.exec("SELECT InitSpatialMetadata(1)"), "");
  ASSERT_EQ(d.exec("CREATE TABLE p (id INTEGER PRIMARY KEY, k TEXT UNIQUE)"), "");
  ASSERT_EQ(d.integer("SELECT AddGeometryColumn('p', 'g', 4326, 'POINT', 'XY')"), 1);
  ASSERT_EQ(d.integer("SELECT CreateSpatialIndex('p', 'g')"), 1);
  ASSERT_EQ(d.exec("REPLACE INTO p (id, k, g) VALUES (3, 'a', MakePoint(3, 3, 4326))"), "");
  EXPECT_EQ(sqlite3_preupdate_hook(d.db, nullptr, nullptr), nullptr);
  EXPECT_EQ(sqlite3_update_hook(d.db, nullptr, nullptr), nullptr);
  EXPECT_EQ(sqlite3_commit_hook(d.db, nullptr, nullptr), nullptr);
  EXPECT_EQ(sqlite3_rollback_hook(d.db, nullptr, nullptr), nullptr);
}

}  // namespace
