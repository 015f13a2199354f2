// Creating a file-backed virtual table and scanning every value of it, against peers reading
// the same file fully in the same run: a 1,000,000-row CSV through VirtualText against
// Python's csv module and the sqlite3 shell's .import, a 500,000-cell workbook through
// VirtualXL against xlrd, and a 100,000-record shapefile through VirtualShape against pyshp.
// make_bench_files.py writes the files into a temporary folder at start.
#include <sqlite3.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_compare.h"
#include "quorvex/runtime/runtime.h"

namespace {

int run(const std::string &command, std::string *out) {
  FILE *p = popen(command.c_str(), "r");
  if (!p) return -1;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) *out += buf;
  return pclose(p);
}

// Seconds and value count the peer script printed.
bool peer(const std::string &what, const std::string &path, double *seconds, long *values) {
  std::string out;
  const std::string cmd = std::string(VTABLES_PYTHON) + " " + VTABLES_BENCH_DIR + "/peers.py " + what + " '" + path +
                          "'";
  if (run(cmd, &out) != 0) return false;
  const char *end = out.data() + out.size();
  auto r = std::from_chars(out.data(), end, *seconds);
  if (r.ptr < end && *r.ptr == ' ') std::from_chars(r.ptr + 1, end, *values);
  return true;
}

// Creates the table and reads every column of every row; the values read.
long scan(sqlite3 *db, const std::string &create) {
  sqlite3_exec(db, "DROP TABLE IF EXISTS t", nullptr, nullptr, nullptr);
  if (sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "bench_vtables: %s\n", sqlite3_errmsg(db));
    std::exit(1);
  }
  sqlite3_stmt *stmt = nullptr;
  sqlite3_prepare_v2(db, "SELECT * FROM t", -1, &stmt, nullptr);
  long n = 0;
  double sink = 0;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    const int columns = sqlite3_column_count(stmt);
    for (int c = 0; c < columns; c++, n++) {
      switch (sqlite3_column_type(stmt, c)) {
        case SQLITE_INTEGER: sink += static_cast<double>(sqlite3_column_int64(stmt, c)); break;
        case SQLITE_FLOAT: sink += sqlite3_column_double(stmt, c); break;
        case SQLITE_TEXT: sink += sqlite3_column_bytes(stmt, c); break;
        case SQLITE_BLOB: sink += sqlite3_column_bytes(stmt, c); break;
        default: break;
      }
    }
  }
  sqlite3_finalize(stmt);
  if (sink == 0.125) std::printf("\n");
  return n;
}

double bestOfThree(sqlite3 *db, const std::string &create, long *values) {
  double best = 1e9;
  for (int i = 0; i < 3; i++) {
    const double s = benchcmp::seconds([&] { *values = scan(db, create); });
    best = s < best ? s : best;
  }
  return best;
}

void report(const char *what, double ours, long ours_values, const char *peer_name, double theirs, long peer_values) {
  std::printf("%s: ours %.1f ms (%ld values), %s %.1f ms (%ld values), ours/peer %.2f\n", what, ours * 1e3, ours_values,
              peer_name, theirs * 1e3, peer_values, theirs > 0 ? ours / theirs : 0.0);
}

}  // namespace

int main() {
  char dir[] = "/tmp/bench_vtables_XXXXXX";
  if (!mkdtemp(dir)) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string folder = dir;
  std::string ignored;
  if (run(std::string(VTABLES_PYTHON) + " " + VTABLES_BENCH_DIR + "/make_bench_files.py " + folder, &ignored) != 0) {
    std::fprintf(stderr, "bench_vtables: writing the files failed\n");
    return 1;
  }
  sqlite3 *db = nullptr;
  sqlite3_open(":memory:", &db);
  ConnectionCache *cache = quorvex_alloc_connection();
  quorvex_init_ex(db, cache, 0);

  const std::string csv = folder + "/rows.csv", xls = folder + "/cells.xls", shp = folder + "/shapes";
  long ours_values = 0, peer_values = 0;
  double peer_seconds = 0;

  const double text =
      bestOfThree(db, "CREATE VIRTUAL TABLE t USING VirtualText('" + csv + "', 'UTF-8', 1, POINT, DOUBLEQUOTE, ',')",
                  &ours_values);
  if (peer("csv", csv, &peer_seconds, &peer_values))
    report("CSV, 1,000,000 rows: VirtualText vs Python csv", text, ours_values, "csv", peer_seconds, peer_values);
  double shell = 1e9;
  const std::string import = "sqlite3 :memory: -cmd '.import --csv " + csv + " t' 'SELECT count(*) FROM t' > /dev/null";
  for (int i = 0; i < 3; i++) {
    const double s = benchcmp::seconds([&] {
      if (std::system(import.c_str()) != 0) std::exit(1);
    });
    shell = s < shell ? s : shell;
  }
  report("CSV, 1,000,000 rows: VirtualText vs sqlite3 .import", text, ours_values, ".import", shell, 4000000);

  const double xl = bestOfThree(db, "CREATE VIRTUAL TABLE t USING VirtualXL('" + xls + "')", &ours_values);
  if (peer("xlrd", xls, &peer_seconds, &peer_values))
    report("Workbook, 500,000 cells: VirtualXL vs xlrd", xl, ours_values, "xlrd", peer_seconds, peer_values);

  const double shape =
      bestOfThree(db, "CREATE VIRTUAL TABLE t USING VirtualShape('" + shp + "', 'UTF-8', 4326)", &ours_values);
  if (peer("pyshp", shp, &peer_seconds, &peer_values))
    report("Shapefile, 100,000 polylines: VirtualShape vs pyshp", shape, ours_values, "pyshp", peer_seconds,
           peer_values);

  sqlite3_close(db);
  quorvex_cleanup_ex(cache);
  for (const char *name : {"/rows.csv", "/cells.xls", "/shapes.shp", "/shapes.shx", "/shapes.dbf"})
    std::remove((folder + name).c_str());
  rmdir(dir);
  return 0;
}
