// The viewer's database start-up as the main window runs it (open ":memory:", allocate the
// connection cache, initialise the extension, foreign keys on, "SELECT InitSpatialMetadata(1)",
// create and fill wms_list) and its shut-down, against plain SQLite opening a fresh
// connection, executing the sqlite3 shell's dump of the database that start-up makes, and
// closing it. Both sides run in this process, in turn.
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/core/database.h"
#include "bench/bench_compare.h"
#include "bench/sqlite_dump_peer.h"

namespace {

// Any message start-up shows is a failure of the work timed.
void failed(orvanta::MessageKind, const std::string &text) { benchcmp::check(false, "start-up failed: " + text); }

void startUpAndShutDown() {
  orvanta::ViewerDatabase db(failed);
  db.CreateDatabase();
  benchcmp::check(db.GetSqlite() != nullptr, "start-up gave no database");
  db.CloseDatabase();
}

}  // namespace

int main() {
  std::string dump;
  {
    orvanta::ViewerDatabase db(failed);
    db.CreateDatabase();
    if (db.GetSqlite() == nullptr) return 1;
    dump = dumppeer::dumpOf(db.GetSqlite(), "bench_startup");
    db.CloseDatabase();
  }
  if (dump.empty()) {
    std::fprintf(stderr, "bench_startup: the sqlite3 shell could not dump the database\n");
    return 1;
  }
  const benchcmp::Pair p = benchcmp::interleaveWork(startUpAndShutDown, [&] { dumppeer::execDump(dump); });
  benchcmp::report("viewer database start-up and shut-down, wms_list included", "SQLite executing its dump", p);
  return benchcmp::exitStatus();
}
