// The peer of the benchmarks that build a database: plain SQLite executing a dump of the same
// database on a fresh in-memory connection, in this process (sqlite3_exec of the whole text,
// as the sqlite3 shell would run it, without the shell's process around it).
#ifndef ORVANTA_BENCH_SQLITE_DUMP_PEER_H
#define ORVANTA_BENCH_SQLITE_DUMP_PEER_H

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "bench/bench_compare.h"
#include "bench/scratch_dir.h"

namespace dumppeer {

// The sqlite3 shell's .dump of the database that `db` holds, as text; empty on failure. The
// shell writes it once, before any timing, in a folder of its own.
inline std::string dumpOf(sqlite3 *db, const char *scratch_name) {
  const benchcmp::ScratchDir scratch(scratch_name);
  if (!scratch.ok()) return "";
  const std::string file = scratch.file("copy.sqlite");
  const std::string dump = file + ".sql";
  char *sql = sqlite3_mprintf("VACUUM INTO %Q", file.c_str());
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  sqlite3_free(sql);
  const std::string command = "sqlite3 '" + file + "' .dump > '" + dump + "'";
  std::string text;
  if (rc == SQLITE_OK && std::system(command.c_str()) == 0) {
    std::ifstream in(dump, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
  }
  return text;
}

// One run of the peer: open ":memory:", execute the dump, close. A dump that does not load
// fails the comparison (benchcmp::check).
inline void execDump(const std::string &dump) {
  sqlite3 *db = nullptr;
  char *error = nullptr;
  if (sqlite3_open(":memory:", &db) != SQLITE_OK) {
    benchcmp::check(false, "the peer cannot open a database");
  } else if (sqlite3_exec(db, dump.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    benchcmp::check(false, std::string("the dump does not load: ") + (error ? error : "?"));
  }
  sqlite3_free(error);
  sqlite3_close(db);
}

}  // namespace dumppeer

#endif
