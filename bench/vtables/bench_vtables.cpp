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
// The same rows are also read with the same host language on both sides: from Python
// (python_reads.py), every row through sqlite3's fetchall() of VirtualText against the csv
// module and against fetchall() of a native table of the same rows; in C, VirtualText against
// that native table, inside SQL (a count and sums) and reading every value.
//   bench_vtables [text|python|native|xl|shape|import ...]   only these comparisons (default: all)
#include <sqlite3.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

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
  sqlite3_exec(db, "DROP TABLE IF EXISTS main.t", nullptr, nullptr, nullptr);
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

// Every value of the four columns of `from` (a VirtualText table or the native table of the same
// rows), read in C.
Summary readColumns(sqlite3 *db, const std::string &from) {
  sqlite3_stmt *stmt = nullptr;
  const std::string sql = "SELECT id, name, value, note FROM " + from;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) fail(sqlite3_errmsg(db));
  Summary s;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    s.rows++;
    for (int c = 0; c < 4; c++) {
      switch (sqlite3_column_type(stmt, c)) {
        case SQLITE_INTEGER:
          s.intSum += sqlite3_column_int64(stmt, c);
          s.integers++;
          break;
        case SQLITE_FLOAT: s.realSum += sqlite3_column_double(stmt, c); break;
        case SQLITE_TEXT: s.textBytes += sqlite3_column_bytes(stmt, c); break;
        default: continue;
      }
      s.values++;
    }
  }
  if (rc != SQLITE_DONE) fail(sql + ": " + sqlite3_errmsg(db));
  sqlite3_finalize(stmt);
  return s;
}

// The one row of an aggregate query, its values as SQLite's texts joined by "|".
std::string answer(sqlite3 *db, const std::string &sql) {
  sqlite3_stmt *stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) fail(sql + ": " + sqlite3_errmsg(db));
  std::string out;
  if (sqlite3_step(stmt) != SQLITE_ROW) fail(sql + ": " + sqlite3_errmsg(db));
  for (int c = 0; c < sqlite3_column_count(stmt); c++) {
    const unsigned char *text = sqlite3_column_text(stmt, c);
    out += (c ? "|" : "") + std::string(text ? reinterpret_cast<const char *>(text) : "NULL");
  }
  sqlite3_finalize(stmt);
  return out;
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
    // A C loop over the columns against Python building objects: other work, for reference (the
    // same reads from Python and the scans against a native table follow below).
    benchcmp::reportReference("CSV 1,000,000 rows, 4 columns: VirtualText create + full read (C)",
                              "Python csv + int()/float()", p);
    // The read alone, the table created before the clock (the peer has no such step).
    create(db, textTable(csv));
    const benchcmp::Pair read = benchcmp::interleave([&] { return benchcmp::seconds([&] { last = readAll(db); }); },
                                                     peerRound(peer, last, checkCsv));
    benchcmp::reportReference("CSV 1,000,000 rows, 4 columns: VirtualText full read of a created table (C)",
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

  // The native table of the same rows, filled by Python's csv module and sqlite3 (the reader
  // "native" of python_reads.py does it before it gets ready): the peer of the reads below.
  const std::string reads = std::string(VTABLES_BENCH_DIR) + "/python_reads.py", native = folder + "/native.sqlite";
  std::unique_ptr<benchcmp::PeerProcess> nativeReader;
  if (wanted("python") || wanted("native")) {
    nativeReader =
        std::make_unique<benchcmp::PeerProcess>(std::vector<std::string>{python, reads, "native", native, csv});
    if (!nativeReader->ok()) fail("Python's sqlite3 could not fill the native table");
  }

  if (wanted("python")) {
    // The same host language on both sides: every row as Python objects, through sqlite3's
    // fetchall() of a VirtualText table, against the csv module with int()/float() and against
    // fetchall() of the native table. The rows of each side's last run must be the same.
    benchcmp::PeerProcess text({python, reads, "virtualtext", VTABLES_EXTENSION, csv});
    benchcmp::PeerProcess plain({python, reads, "csv", csv});
    if (!text.ok() || !plain.ok()) fail("a Python reader could not be started");
    const auto same = [&text](benchcmp::PeerProcess &peer, const char *name) {
      const std::string ours = text.askLine("check"), theirs = peer.askLine("check");
      benchcmp::check(!ours.empty() && ours != "-1" && ours == theirs,
                      std::string("VirtualText from Python read ") + ours + ", " + name + " " + theirs);
    };
    const benchcmp::Pair p = benchcmp::interleave([&] { return text.run(); }, [&] { return plain.run(); });
    same(plain, "the csv module");
    benchcmp::report("Python: 1,000,000 CSV rows as objects, sqlite3 fetchall() of VirtualText",
                     "Python csv + int()/float()", p);
    const benchcmp::Pair q = benchcmp::interleave([&] { return text.run(); }, [&] { return nativeReader->run(); });
    same(*nativeReader, "the native table");
    benchcmp::report("Python: 1,000,000 CSV rows as objects, sqlite3 fetchall() of VirtualText",
                     "sqlite3 fetchall() of a native table", q);
  }

  if (wanted("native")) {
    // In C, one connection: VirtualText against the native table of the same rows, created
    // before the clock, first inside SQL (a count and sums), then reading every value.
    const std::string attach = "ATTACH '" + native + "' AS native";
    if (sqlite3_exec(db, attach.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) fail(sqlite3_errmsg(db));
    create(db, textTable(csv));
    const std::string sums = "SELECT count(*), sum(id), sum(value), sum(length(name)), sum(length(note)) FROM ";
    std::string ours, theirs;
    const benchcmp::Pair p = benchcmp::interleaveWork(
        [&] { ours = answer(db, sums + "t"); }, [&] { theirs = answer(db, sums + "native.t"); },
        [&] { benchcmp::check(ours == theirs, "VirtualText summed " + ours + ", the native table " + theirs); });
    benchcmp::report("SQL: count and sums over 1,000,000 CSV rows of VirtualText", "the same over a native table", p);
    Summary a, b;
    const benchcmp::Pair q =
        benchcmp::interleaveWork([&] { a = readColumns(db, "t"); }, [&] { b = readColumns(db, "native.t"); },
                                 [&] {
                                   benchcmp::check(a.rows == b.rows && a.intSum == b.intSum && a.realSum == b.realSum &&
                                                       a.textBytes == b.textBytes && a.values == b.values &&
                                                       a.integers == b.integers,
                                                   "VirtualText read " + std::to_string(a.rows) + " rows (id sum " +
                                                       std::to_string(a.intSum) + "), the native table " +
                                                       std::to_string(b.rows) + " (id sum " + std::to_string(b.intSum) +
                                                       ")");
                                 });
    benchcmp::report("C: every value of 1,000,000 CSV rows of VirtualText", "the same of a native table", q);
    sqlite3_exec(db, "DROP TABLE IF EXISTS main.t", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "DETACH native", nullptr, nullptr, nullptr);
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

  sqlite3_exec(db, "DROP TABLE IF EXISTS main.t", nullptr, nullptr, nullptr);
  return 0;
}
