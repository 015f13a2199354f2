// The import's gathered writes against SQLite's own: the same seeded work (blobs inserted,
// overwritten, deleted and read back, in a page cache small enough to spill), once on a plain
// connection and once with the writes of its database file gathered, must give byte-identical
// database files and the same answers on the way, in every journal mode; a transaction rolled
// back after the gathering leaves the file as it was; a database in memory gathers nothing.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "halvane/coverage/store/coverage_internal.h"
#include "tests/halvane/coverage_import/gathered_files.h"

namespace {

using gathered_files::Bytes;
using gathered_files::file_bytes;
using gathered_files::Folder;

struct Db {
  sqlite3 *db = nullptr;
  explicit Db(const std::string &path) { sqlite3_open(path.c_str(), &db); }
  ~Db() { sqlite3_close(db); }
  void exec(const std::string &sql) {
    char *err = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << sql << ": " << (err ? err : "");
  }
  // The digest of a query's rows (every value as bytes), to compare two connections' answers.
  std::string answer(const std::string &sql) {
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return "error";
    std::string out;
    while (sqlite3_step(st) == SQLITE_ROW)
      for (int c = 0; c < sqlite3_column_count(st); c++) {
        const auto *p = static_cast<const char *>(sqlite3_column_blob(st, c));
        out += std::to_string(sqlite3_column_bytes(st, c)) + ":" +
               std::string(p ? p : "", p ? sqlite3_column_bytes(st, c) : 0) + ";";
      }
    sqlite3_finalize(st);
    return out;
  }
};

// One seeded run of work on `d`; with `gather` its file's writes are gathered for the length of
// the transaction; the answers of its reads are appended to `answers`.
void work(Db &d, unsigned seed, bool gather, bool commit, std::vector<std::string> *answers) {
  std::mt19937 rng(seed);
  d.exec("BEGIN");
  {
    std::optional<hv2cov::GatheredWrites> gathered;
    if (gather) gathered.emplace(d.db);
    sqlite3_stmt *insert = nullptr, *update = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(d.db, "INSERT INTO t (id, data) VALUES (?, ?)", -1, &insert, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_prepare_v2(d.db, "UPDATE t SET data = ? WHERE id = ?", -1, &update, nullptr), SQLITE_OK);
    int next = 1000 * static_cast<int>(seed % 7);
    for (int step = 0; step < 120; step++) {
      const unsigned what = rng() % 10;
      Bytes blob(rng() % 4 == 0 ? rng() % 300000 : rng() % 5000);
      for (auto &b : blob) b = static_cast<unsigned char>(rng());
      if (what < 6) {
        sqlite3_bind_int(insert, 1, next++);
        sqlite3_bind_blob(insert, 2, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
        ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE)
            << sqlite3_errmsg(d.db) << " (" << sqlite3_extended_errcode(d.db) << (gather ? ", gathered)" : ", plain)");
        sqlite3_reset(insert);
      } else if (what < 8) {
        sqlite3_bind_blob(update, 1, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(update, 2, static_cast<int>(rng() % (next + 1)));
        ASSERT_EQ(sqlite3_step(update), SQLITE_DONE)
            << sqlite3_errmsg(d.db) << " (" << sqlite3_extended_errcode(d.db) << (gather ? ", gathered)" : ", plain)");
        sqlite3_reset(update);
      } else if (what == 8) {
        d.exec("DELETE FROM t WHERE id % 13 = " + std::to_string(rng() % 13));
      } else {
        // Reads of pages written (and perhaps spilled) a moment ago.
        answers->push_back(
            d.answer("SELECT id, length(data), substr(data, 1 + length(data) / 3, 64) FROM t "
                     "WHERE id % 5 = " +
                     std::to_string(rng() % 5) + " ORDER BY id"));
      }
    }
    sqlite3_finalize(insert);
    sqlite3_finalize(update);
    if (gathered) {
      EXPECT_EQ(gathered->finish(), SQLITE_OK);
    }
  }
  d.exec(commit ? "COMMIT" : "ROLLBACK");
  answers->push_back(d.answer("SELECT count(*), sum(length(data)) FROM t"));
  answers->push_back(d.answer("PRAGMA integrity_check"));
}

// Journal modes, and whether the work's transaction is committed (the first pass always is).
struct Case {
  const char *journal;
  bool commit;
};

TEST(GatheredWrites, GiveTheFileSqliteWrites) {
  const Case cases[] = {{"DELETE", true},  {"TRUNCATE", true}, {"PERSIST", true}, {"WAL", true},
                        {"DELETE", false}, {"WAL", false},     {"OFF", true},     {"MEMORY", true}};
  unsigned seed = 4242;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.journal) + (c.commit ? " commit" : " rollback"));
    Folder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string plain_path = folder.path + "/plain.db", gathered_path = folder.path + "/gathered.db";
    std::vector<std::string> plain_answers, gathered_answers;
    for (int pass = 0; pass < 3; pass++, seed++) {
      for (const bool gather : {false, true}) {
        Db d(gather ? gathered_path : plain_path);
        d.exec(std::string("PRAGMA journal_mode = ") + c.journal);
        d.exec("PRAGMA cache_size = 20");  // small: pages spill in the middle of the transaction
        d.exec("CREATE TABLE IF NOT EXISTS t (id INTEGER PRIMARY KEY, data BLOB)");
        work(d, seed, gather, c.commit || pass == 0, gather ? &gathered_answers : &plain_answers);
        if (std::string(c.journal) == "WAL") d.exec("PRAGMA wal_checkpoint(TRUNCATE)");
      }
      EXPECT_TRUE(plain_answers == gathered_answers) << "pass " << pass << ": the answers differ";
      const Bytes plain = file_bytes(plain_path), gathered = file_bytes(gathered_path);
      EXPECT_GT(plain.size(), 100000u);
      EXPECT_TRUE(plain == gathered) << "pass " << pass << ": the files differ (" << plain.size() << " and "
                                     << gathered.size() << " bytes)";
    }
  }
}

// A database in memory has no file: nothing is gathered, and the work is SQLite's own.
TEST(GatheredWrites, NothingToGatherInMemory) {
  Db d(":memory:");
  d.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, data BLOB)");
  std::vector<std::string> answers;
  work(d, 7, true, true, &answers);
  ASSERT_GE(answers.size(), 2u);
  EXPECT_EQ(answers.back(), "2:ok;");
}

// A gathering inside another on the same file leaves the outer one in charge; both finish.
TEST(GatheredWrites, NestedGatheringLeavesTheOuterOne) {
  Folder folder;
  Db d(folder.path + "/nested.db");
  d.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, data BLOB)");
  d.exec("BEGIN");
  hv2cov::GatheredWrites outer(d.db);
  {
    hv2cov::GatheredWrites inner(d.db);
    d.exec("INSERT INTO t (data) SELECT zeroblob(100000) FROM (SELECT 1 UNION ALL SELECT 2)");
    EXPECT_EQ(inner.finish(), SQLITE_OK);
  }
  d.exec("INSERT INTO t (data) VALUES (randomblob(50000))");
  EXPECT_EQ(outer.finish(), SQLITE_OK);
  d.exec("COMMIT");
  EXPECT_EQ(d.answer("SELECT count(*), sum(length(data)) FROM t"), "1:3;6:250000;");
  EXPECT_EQ(d.answer("PRAGMA integrity_check"), "2:ok;");
}

}  // namespace
