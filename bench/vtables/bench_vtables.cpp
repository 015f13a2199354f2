// Creating a file-backed virtual table and reading every value of it, against peers reading
// the same file fully with every value converted, in interleaved rounds: a 1,000,000-row CSV
// through VirtualText against Python's csv module (int() and float() on the number columns),
// with and without the CREATE (the first pass) on our side,
// and against the sqlite3 shell's .import; the per-row cost of VirtualText at 1,000,000 rows
// against that at 62,500; a 500,000-cell workbook through VirtualXL against xlrd; a
// 100,000-record shapefile through VirtualShape against pyshp. make_bench_files.py writes the
// files into a temporary folder at start. Every timed result is checked (rows, sums of the
// numbers, bytes of the texts and geometries, against what the peer read); a wrong result
// ends the benchmark with exit status 1.
//   bench_vtables [text|xl|shape|import ...]   only these comparisons (default: all)
#include <sqlite3.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>

#include "bench/bench_compare.h"
#include "bench/peer_process.h"
#include "bench/scratch_dir.h"
#include "bench/sqlite_calls.h"
#include "quorvex/runtime/runtime.h"

namespace {

[[noreturn]] void fail(const std::string &why) {
  std::fprintf(stderr, "bench_vtables: %s\n", why.c_str());
  std::exit(1);
}

int run(const std::string &command, std::string *out) {
  FILE *p = popen(command.c_str(), "r");
  if (!p) return -1;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) *out += buf;
  return pclose(p);
}

// What one full read gave, over every column but the key (column 0).
struct Summary {
  long rows = 0, values = 0, integers = 0, blobs = 0;
  long long intSum = 0;
  double realSum = 0;
  long long textBytes = 0, blobBytes = 0;
};

Summary readAll(sqlite3 *db);

// Creates the table t.
void create(sqlite3 *db, const std::string &sql) {
  sqlite3_exec(db, "DROP TABLE IF EXISTS t", nullptr, nullptr, nullptr);
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) fail(sql + ": " + sqlite3_errmsg(db));
}

// Creates the table and reads every column of every row.
Summary scan(sqlite3 *db, const std::string &sql) {
  create(db, sql);
  return readAll(db);
}

// Reads every column of every row of t.
Summary readAll(sqlite3 *db) {
  sqlite3_stmt *stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT * FROM t", -1, &stmt, nullptr) != SQLITE_OK) fail(sqlite3_errmsg(db));
  Summary s;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    s.rows++;
    const int columns = sqlite3_column_count(stmt);
    for (int c = 1; c < columns; c++) {
      switch (sqlite3_column_type(stmt, c)) {
        case SQLITE_INTEGER:
          s.intSum += sqlite3_column_int64(stmt, c);
          s.integers++;
          break;
        case SQLITE_FLOAT: s.realSum += sqlite3_column_double(stmt, c); break;
        case SQLITE_TEXT: s.textBytes += sqlite3_column_bytes(stmt, c); break;
        case SQLITE_BLOB:
          s.blobBytes += sqlite3_column_bytes(stmt, c);
          s.blobs++;
          break;
        default: continue;
      }
      s.values++;
    }
  }
  if (rc != SQLITE_DONE) fail(std::string("scan: ") + sqlite3_errmsg(db));
  sqlite3_finalize(stmt);
  return s;
}

bool close(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::fmax(1.0, std::fabs(b)); }

// The peer's "check" line as numbers.
std::istringstream peerCheck(benchcmp::PeerProcess &peer) {
  const std::string line = peer.askLine("check");
  if (line.empty() || line == "-1") fail("the peer reported no result");
  return std::istringstream(line);
}

void checkCsv(const Summary &s, benchcmp::PeerProcess &peer) {
  std::istringstream in = peerCheck(peer);
  long rows = 0;
  long long ids = 0, texts = 0;
  double values = 0;
  in >> rows >> ids >> values >> texts;
  // id and value are numbers in every row, name and note texts.
  if (s.rows != rows || s.intSum != ids || !close(s.realSum, values) || s.textBytes != texts || s.values != 4 * rows ||
      s.integers != rows)
    fail("VirtualText read " + std::to_string(s.rows) + " rows (id sum " + std::to_string(s.intSum) +
         "), Python's csv " + std::to_string(rows) + " (id sum " + std::to_string(ids) + ")");
}

void checkShape(const Summary &s, benchcmp::PeerProcess &peer) {
  std::istringstream in = peerCheck(peer);
  long records = 0, points = 0;
  long long ns = 0;
  double ws = 0;
  in >> records >> points >> ns >> ws;
  // Every record a 4-vertex XY LINESTRING, a BLOB of 39 header bytes, class and vertex count,
  // 4 x 16 coordinate bytes and the end mark (112 bytes); NAME, N and W in every record.
  const long long blobSize = records > 0 && points == 4 * records ? 112 : -1;
  if (s.rows != records || s.blobs != records || s.blobBytes != blobSize * records || s.intSum != ns ||
      !close(s.realSum, ws) || s.values != 4 * records)
    fail("VirtualShape read " + std::to_string(s.rows) + " records (" + std::to_string(s.blobBytes) +
         " geometry bytes, N sum " + std::to_string(s.intSum) + "), pyshp " + std::to_string(records) + " (" +
         std::to_string(points) + " points, N sum " + std::to_string(ns) + ")");
}

void checkXl(const Summary &s, benchcmp::PeerProcess &peer) {
  std::istringstream in = peerCheck(peer);
  long cells = 0;
  long long texts = 0;
  double numbers = 0;
  in >> cells >> numbers >> texts;
  if (s.values != cells || !close(static_cast<double>(s.intSum) + s.realSum, numbers) || s.textBytes != texts)
    fail("VirtualXL read " + std::to_string(s.values) + " cells, xlrd " + std::to_string(cells));
}

// The peer's side of a round: its seconds, once what it read checks against what we read last
// (`check(last, peer)`).
template <typename Check>
auto peerRound(benchcmp::PeerProcess &peer, const Summary &last, Check check) {
  return [&peer, &last, check] {
    const double s = peer.run();
    if (s < 0) fail("the peer failed");
    check(last, peer);
    return s;
  };
}

}  // namespace

int main(int argc, char **argv) {
  std::set<std::string> only(argv + 1, argv + argc);
  auto wanted = [&](const char *what) { return only.empty() || only.count(what) != 0; };
  const benchcmp::ScratchDir scratch("bench_vtables");
  if (!scratch.ok()) return 1;
  const std::string folder = scratch.path();
  const std::string python = VTABLES_PYTHON, peers = std::string(VTABLES_BENCH_DIR) + "/peers.py";
  std::string ignored;
  if (run(python + " " + VTABLES_BENCH_DIR + "/make_bench_files.py " + folder, &ignored) != 0)
    fail("writing the files failed");
  benchsql::QuorvexDb connection;
  sqlite3 *db = connection.db;

  const std::string csv = folder + "/rows.csv", small = folder + "/rows_small.csv", xls = folder + "/cells.xls",
                    shp = folder + "/shapes";
  auto textTable = [](const std::string &path) {
    return "CREATE VIRTUAL TABLE t USING VirtualText('" + path + "', 'UTF-8', 1, POINT, DOUBLEQUOTE, ',')";
  };

  if (wanted("text")) {
    benchcmp::PeerProcess peer({python, peers, "csv", csv});
    if (!peer.ok()) fail("Python's csv module could not be started");
    Summary last;
    const benchcmp::Pair p =
        benchcmp::interleave([&] { return benchcmp::seconds([&] { last = scan(db, textTable(csv)); }); },
                             peerRound(peer, last, checkCsv));
    benchcmp::report("CSV 1,000,000 rows, 4 columns: VirtualText create + full read", "Python csv + int()/float()", p);
    // The read alone, the table created before the clock (the peer has no such step).
    create(db, textTable(csv));
    const benchcmp::Pair read = benchcmp::interleave([&] { return benchcmp::seconds([&] { last = readAll(db); }); },
                                                     peerRound(peer, last, checkCsv));
    benchcmp::report("CSV 1,000,000 rows, 4 columns: VirtualText full read of a created table",
                     "Python csv + int()/float()", read);

    long smallRows = 0, bigRows = 0;
    const benchcmp::Pair flat = benchcmp::interleave(
        [&] {
          Summary s;
          const double t = benchcmp::seconds([&] { s = scan(db, textTable(csv)); });
          bigRows = s.rows;
          if (s.rows != last.rows || s.intSum != last.intSum) fail("VirtualText: a second read differs");
          return t / static_cast<double>(s.rows);
        },
        [&] {
          Summary s;
          const double t = benchcmp::seconds([&] { s = scan(db, textTable(small)); });
          smallRows = s.rows;
          if (s.rows != 62500 || s.intSum != 62500LL * 62499 / 2) fail("VirtualText: the 62,500-row file read wrong");
          return t / static_cast<double>(s.rows);
        });
    benchcmp::reportGrowth("VirtualText cost per row, " + std::to_string(bigRows) + " rows over " +
                               std::to_string(smallRows) + " rows",
                           "62,500 rows", flat);
  }

  if (wanted("import")) {
    Summary last = scan(db, textTable(csv));
    const std::string import = "sqlite3 :memory: -cmd '.import --csv " + csv +
                               " t' 'SELECT count(*), sum(id) FROM t' 2>&1";
    const std::string want = std::to_string(last.rows) + "|" + std::to_string(last.intSum) + "\n";
    const benchcmp::Pair p = benchcmp::interleave(
        [&] {
          Summary s;
          const double t = benchcmp::seconds([&] { s = scan(db, textTable(csv)); });
          if (s.rows != last.rows || s.intSum != last.intSum) fail("VirtualText: a second read differs");
          return t;
        },
        [&] {
          std::string out;
          int rc = 0;
          const double t = benchcmp::seconds([&] { rc = run(import, &out); });
          if (rc != 0 || out != want) fail("sqlite3 .import gave " + out + ", expected " + want);
          return t;
        });
    // The shell copies every row into a table of its own and answers one aggregate, in a
    // process of its own: other work than reading every value, shown for reference.
    benchcmp::reportReference("CSV 1,000,000 rows: VirtualText create + full read",
                              "sqlite3 shell .import into a table + count (process)", p);
  }

  if (wanted("xl")) {
    benchcmp::PeerProcess peer({python, peers, "xlrd", xls});
    if (!peer.ok()) fail("xlrd could not be started");
    Summary last;
    const benchcmp::Pair p = benchcmp::interleave(
        [&] {
          return benchcmp::seconds([&] { last = scan(db, "CREATE VIRTUAL TABLE t USING VirtualXL('" + xls + "')"); });
        },
        peerRound(peer, last, checkXl));
    benchcmp::report("Workbook 500,000 cells: VirtualXL create + full read", "xlrd", p);
  }

  if (wanted("shape")) {
    benchcmp::PeerProcess peer({python, peers, "pyshp", shp});
    if (!peer.ok()) fail("pyshp could not be started");
    Summary last;
    const benchcmp::Pair p = benchcmp::interleave(
        [&] {
          return benchcmp::seconds(
              [&] { last = scan(db, "CREATE VIRTUAL TABLE t USING VirtualShape('" + shp + "', 'UTF-8', 4326)"); });
        },
        peerRound(peer, last, checkShape));
    benchcmp::report("Shapefile 100,000 polylines: VirtualShape create + full read", "pyshp", p);
  }

  sqlite3_exec(db, "DROP TABLE IF EXISTS t", nullptr, nullptr, nullptr);
  return 0;
}
