// Every virtual-table module of this folder while SQLite's allocator fails: the n-th
// allocation of a CREATE VIRTUAL TABLE and a scan of the new table fails (once, and from then
// on), for every n up to a run in which nothing fails. Each run ends in SQLITE_NOMEM or gives
// exactly the rows of a run without failures: never another error, never other rows, and in
// the sanitizer build never a crash or a leak. In a UTF-16 database every text a module reads
// of SQLite is converted, so that handing it over can fail as well.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/quorvex/failing_allocator.h"
#include "tests/quorvex/quorvex_connection.h"

namespace {

using quorvex_test::FailingAllocator;

std::string fixture(const std::string &name) { return std::string(ORVANTA_SOURCE_DIR) + "/tests/fixtures/" + name; }

void exec(sqlite3 *db, const std::string &sql) {
  char *err = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
  const std::string why = err != nullptr ? err : "";
  sqlite3_free(err);
  ASSERT_EQ(rc, SQLITE_OK) << sql << ": " << why;
}

// Stores the network's two blobs in `net`, and in `arcs` the n - 1 arcs of the line of nodes
// first_node + 1 .. first_node + n, arc k from x = k + x_shift to the next whole x.
void storeNetwork(sqlite3 *db, const std::string &head, const std::string &block, int n, int first_node, int x_shift) {
  exec(db, "CREATE TABLE net (Id INTEGER PRIMARY KEY, NetworkData BLOB)");
  sqlite3_stmt *st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO net VALUES (?, ?)", -1, &st, nullptr), SQLITE_OK);
  const std::string *blobs[] = {&head, &block};
  for (int k = 0; k < 2; k++) {
    sqlite3_bind_int(st, 1, k + 1);
    sqlite3_bind_blob(st, 2, blobs[k]->data(), static_cast<int>(blobs[k]->size()), SQLITE_STATIC);
    ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  exec(db, "CREATE TABLE arcs (node_from INTEGER, node_to INTEGER, geometry BLOB)");
  for (int k = 1; k < n; k++)
    exec(db, "INSERT INTO arcs (rowid, node_from, node_to, geometry) VALUES (" + std::to_string(k) + ", " +
                 std::to_string(first_node + k) + ", " + std::to_string(first_node + 1 + k) +
                 ", GeomFromText('LINESTRING(" + std::to_string(k + x_shift) + " 0, " +
                 std::to_string(k + x_shift + 1) + " 0)', 4326))");
}

// A network-data table of a line of eight nodes with arcs both ways (ids 100..107), each
// arc the row of the arcs table.
void networkTable(sqlite3 *db) {
  auto i16 = [](std::string &b, int v) {
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>((v >> 8) & 0xFF);
  };
  auto i32 = [](std::string &b, std::int32_t v) {
    for (int k = 0; k < 4; k++) b += static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * k)) & 0xFF);
  };
  auto f64 = [](std::string &b, double v) {
    unsigned char raw[8];
    std::memcpy(raw, &v, 8);
    b.append(reinterpret_cast<const char *>(raw), 8);
  };
  auto name = [&](std::string &b, int tag, const std::string &text) {
    b += static_cast<char>(tag);
    i16(b, static_cast<int>(text.size()) + 1);
    b += text;
    b += '\0';
  };
  const int n = 8;
  std::string head = {'g', static_cast<char>(0xC0)};
  i32(head, n);
  head += static_cast<char>(0xB5);
  head += '\0';
  name(head, 0xA0, "arcs");
  name(head, 0xA1, "node_from");
  name(head, 0xA2, "node_to");
  name(head, 0xA3, "geometry");
  head += static_cast<char>(0x87);
  std::string block = {static_cast<char>(0xED)};
  i16(block, n);
  for (int i = 0; i < n; i++) {
    block += static_cast<char>(0xDE);
    i32(block, i);
    i32(block, 100 + i);
    std::vector<int> targets;
    if (i > 0) targets.push_back(i - 1);
    if (i + 1 < n) targets.push_back(i + 1);
    i16(block, static_cast<int>(targets.size()));
    for (int j : targets) {
      block += 'T';
      i32(block, (i < j ? i : j) + 1);
      i32(block, j);
      f64(block, 1.0 + j);
      block += static_cast<char>(0x87);
    }
    block += static_cast<char>(0x87);
  }
  storeNetwork(db, head, block, n, 99, 0);
}

std::string textFile() {
  const char *dir = std::getenv("TMPDIR");
  std::string path = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/vtables_memory_" +
                     std::to_string(static_cast<long>(::getpid())) + ".csv";
  std::ofstream out(path);
  out << "id,name,value\n";
  for (int i = 1; i <= 12; i++) out << i * 3 << ",n" << i % 5 << "," << (i % 4 ? std::to_string(i * 1.5) : "") << "\n";
  return path;
}

struct ModuleCase {
  const char *module;
  void (*setup)(sqlite3 *db);  // the tables the module reads, built without failures
  std::string create;          // CREATE VIRTUAL TABLE vt ...
  std::string query;           // the rows compared
  std::string writes = {};     // run between the two, in the transaction every run rolls back
};

std::vector<ModuleCase> cases() {
  static const std::string csv = textFile();
  return {
      {"VirtualBBox",
       [](sqlite3 *db) {
         exec(db,
              "CREATE TABLE boxes (id INTEGER PRIMARY KEY, minx REAL, miny REAL, maxx REAL, maxy REAL, label TEXT)");
         for (int i = 1; i <= 6; i++)
           exec(db, "INSERT INTO boxes VALUES (" + std::to_string(i * 7) + ", " + std::to_string(i) + ".0, " +
                        std::to_string(i) + ".5, " + std::to_string(i + 2) + ".0, " + std::to_string(i + 3) + ".0, 'b" +
                        std::to_string(i % 4) + "')");
       },
       "CREATE VIRTUAL TABLE vt USING VirtualBBox(boxes, minx, miny, maxx, maxy, 4326, 0, label)",
       "SELECT rowid, AsText(Geometry), label FROM vt"},
      {"VirtualFDO",
       [](sqlite3 *db) {
         exec(db,
              "CREATE TABLE geometry_columns (f_table_name TEXT, f_geometry_column TEXT, geometry_type INTEGER, "
              "coord_dimension INTEGER, srid INTEGER, geometry_format TEXT)");
         exec(db, "INSERT INTO geometry_columns VALUES ('ft', 'geom', 1, 2, 4326, 'WKT')");
         exec(db, "CREATE TABLE ft (id INTEGER PRIMARY KEY, label TEXT, geom TEXT)");
         for (int i = 1; i <= 6; i++)
           exec(db, "INSERT INTO ft VALUES (" + std::to_string(i * 5) + ", 'f" + std::to_string(i % 3) + "', 'POINT(" +
                        std::to_string(i) + " " + std::to_string(2 * i) + ")')");
       },
       "CREATE VIRTUAL TABLE vt USING VirtualFDO(ft)", "SELECT rowid, id, label, AsText(geom) FROM vt",
       "INSERT INTO vt (id, label, geom) VALUES (100, 'new', GeomFromText('POINT(9 8)', 4326)); "
       "UPDATE vt SET label = 'moved', geom = GeomFromText('POINT(7 7)', 4326) WHERE id = 10; "
       "DELETE FROM vt WHERE id = 15"},
      {"VirtualGPKG",
       [](sqlite3 *db) {
         exec(db,
              "CREATE TABLE gpkg_geometry_columns (table_name TEXT, column_name TEXT, geometry_type_name TEXT, "
              "srs_id INTEGER, z INTEGER, m INTEGER)");
         exec(db, "INSERT INTO gpkg_geometry_columns VALUES ('gt', 'geom', 'POINT', 4326, 0, 0)");
         exec(db, "CREATE TABLE gt (fid INTEGER PRIMARY KEY, label TEXT, geom BLOB)");
         for (int i = 1; i <= 6; i++)
           exec(db, "INSERT INTO gt VALUES (" + std::to_string(i * 4) + ", 'g" + std::to_string(i % 3) +
                        "', AsGPB(MakePoint(" + std::to_string(i) + ", " + std::to_string(i) + ", 4326)))");
       },
       "CREATE VIRTUAL TABLE vt USING VirtualGPKG(gt)", "SELECT rowid, fid, label, AsText(geom) FROM vt",
       "INSERT INTO vt (fid, label, geom) VALUES (100, 'new', MakePoint(9, 8, 4326)); "
       "UPDATE vt SET label = 'moved', geom = MakePoint(7, 7, 4326) WHERE fid = 8; DELETE FROM vt WHERE fid = 12"},
      {"VirtualNetwork", networkTable, "CREATE VIRTUAL TABLE vt USING VirtualNetwork(net)",
       "SELECT Algorithm, ArcRowid, NodeFrom, NodeTo, Cost, AsText(Geometry) FROM vt WHERE NodeFrom = 100 AND NodeTo "
       "= 105",
       "UPDATE vt SET Algorithm = 'Dijkstra'"},
      {"VirtualShape", [](sqlite3 *) {},
       "CREATE VIRTUAL TABLE vt USING VirtualShape('" + fixture("formats/points") + "', 'CP1252', 4326)",
       "SELECT * FROM vt"},
      {"VirtualDbf", [](sqlite3 *) {},
       "CREATE VIRTUAL TABLE vt USING VirtualDbf('" + fixture("formats/points.dbf") + "', 'CP1252')",
       "SELECT * FROM vt"},
      {"VirtualText", [](sqlite3 *) {},
       "CREATE VIRTUAL TABLE vt USING VirtualText('" + csv + "', 'UTF-8', 1, POINT, DOUBLEQUOTE, ',')",
       "SELECT * FROM vt WHERE id >= 6"},
      {"MbrCache",
       [](sqlite3 *db) {
         exec(db, "CREATE TABLE mb (id INTEGER PRIMARY KEY, g BLOB)");
         for (int i = 1; i <= 6; i++)
           exec(db, "INSERT INTO mb VALUES (" + std::to_string(i * 2) + ", BuildMbr(" + std::to_string(i) + ", 0, " +
                        std::to_string(i + 1) + ", 2, 4326))");
       },
       "CREATE VIRTUAL TABLE vt USING MbrCache(mb, g)",
       "SELECT rowid, mbr FROM vt WHERE mbr = 'POLYGON((3.00 0.00, 4.00 0.00, 4.00 2.00, 3.00 2.00, 3.00 0.00))' "
       "UNION ALL SELECT rowid, mbr FROM vt"},
      {"VirtualXL", [](sqlite3 *) {},
       "CREATE VIRTUAL TABLE vt USING VirtualXL('" + fixture("xls/hand_regular.xls") + "', 0, 1)", "SELECT * FROM vt"},
  };
}

std::string cell(sqlite3_stmt *st, int i) {
  switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER: return "i" + std::to_string(sqlite3_column_int64(st, i));
    case SQLITE_FLOAT: {
      char buf[64];
      std::snprintf(buf, sizeof buf, "d%.17g", sqlite3_column_double(st, i));
      return buf;
    }
    case SQLITE_TEXT: {
      const unsigned char *t = sqlite3_column_text(st, i);
      if (t == nullptr) return "<text lost>";
      return "t" + std::string(reinterpret_cast<const char *>(t), static_cast<size_t>(sqlite3_column_bytes(st, i)));
    }
    case SQLITE_BLOB: {
      const auto *b = static_cast<const unsigned char *>(sqlite3_column_blob(st, i));
      std::string out = "b";
      for (int k = 0; k < sqlite3_column_bytes(st, i); k++) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", b[k]);
        out += hex;
      }
      return out;
    }
    default: return "n";
  }
}

// The CREATE and the query: SQLITE_OK with the rows, or the first error (primary code).
int run(sqlite3 *db, const ModuleCase &c, std::vector<std::string> &rows, std::string &message) {
  rows.clear();
  char *err = nullptr;
  int rc = sqlite3_exec(db, c.create.c_str(), nullptr, nullptr, &err);
  message = err != nullptr ? err : "";
  sqlite3_free(err);
  if (rc != SQLITE_OK) return rc & 0xFF;
  if (!c.writes.empty()) {
    rc = sqlite3_exec(db, c.writes.c_str(), nullptr, nullptr, &err);
    message = err != nullptr ? err : "";
    sqlite3_free(err);
    if (rc != SQLITE_OK) return rc & 0xFF;
  }
  sqlite3_stmt *st = nullptr;
  rc = sqlite3_prepare_v2(db, c.query.c_str(), -1, &st, nullptr);
  if (rc != SQLITE_OK) {
    message = sqlite3_errmsg(db);
    sqlite3_finalize(st);
    return rc & 0xFF;
  }
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    std::string row;
    for (int i = 0; i < sqlite3_column_count(st); i++) row += cell(st, i) + "|";
    rows.push_back(row);
  }
  if (rc != SQLITE_DONE) message = sqlite3_errmsg(db);
  sqlite3_finalize(st);
  return rc == SQLITE_DONE ? SQLITE_OK : rc & 0xFF;
}

// The shared connection over a new database of the given text encoding.
struct Connection : quorvex_test::QuorvexConnection {
  explicit Connection(const char *encoding) {
    sqlite3_exec(db, (std::string("PRAGMA encoding = '") + encoding + "'").c_str(), nullptr, nullptr, nullptr);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA encoding", -1, &st, nullptr);
    const unsigned char *set = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_text(st, 0) : nullptr;
    EXPECT_STRCASEEQ(set != nullptr ? reinterpret_cast<const char *>(set) : "", encoding);
    sqlite3_finalize(st);
  }
  // Every statement a module prepared is finalized by then, whatever failed: the connection
  // closes at once (else the base closes what is left).
  ~Connection() {
    const int rc = sqlite3_close(db);
    EXPECT_EQ(rc, SQLITE_OK) << sqlite3_errmsg(db);
    if (rc == SQLITE_OK) db = nullptr;
  }
};

class ModuleMemory : public testing::TestWithParam<std::tuple<bool, const char *>> {
 protected:
  static void SetUpTestSuite() { FailingAllocator::install(); }
};

TEST_P(ModuleMemory, EveryFailedAllocationEndsInNoMemOrTheCleanRows) {
  const bool persistent = std::get<0>(GetParam());
  for (const ModuleCase &c : cases()) {
    SCOPED_TRACE(c.module);
    Connection con(std::get<1>(GetParam()));
    ASSERT_NE(con.db, nullptr);
    c.setup(con.db);
    if (HasFatalFailure()) return;
    std::vector<std::string> clean, rows;
    std::string message;
    // Each run, its writes included, is undone before the next (SQLite may have rolled back
    // a transaction that ran out of memory already).
    const auto undo = [&] {
      sqlite3_exec(con.db, "ROLLBACK", nullptr, nullptr, nullptr);
      sqlite3_exec(con.db, "DROP TABLE IF EXISTS vt", nullptr, nullptr, nullptr);
    };
    exec(con.db, "BEGIN");
    ASSERT_EQ(run(con.db, c, clean, message), SQLITE_OK) << message;
    ASSERT_FALSE(clean.empty()) << "the clean run gives rows";
    undo();
    int noMem = 0;
    for (long n = 0;; n++) {
      ASSERT_LT(n, 200000) << "no run without a failed allocation";
      exec(con.db, "BEGIN");
      FailingAllocator::arm(n, persistent);
      const int rc = run(con.db, c, rows, message);
      const bool failed = FailingAllocator::disarm();
      if (rc == SQLITE_NOMEM)
        noMem++;
      else
        EXPECT_TRUE(rc == SQLITE_OK && rows == clean) << "allocation " << n << " failed: rc " << rc << " (" << message
                                                      << "), " << rows.size() << " rows of " << clean.size();
      undo();
      if (!failed) {
        EXPECT_EQ(rc, SQLITE_OK) << message;
        break;
      }
    }
    EXPECT_GT(noMem, 0) << "some failed allocation ends the statement";
  }
}

// A network-data table of variant 'i' (64-bit ids and node coordinates, so A* may be chosen):
// four nodes on a line, ids 200..203, an arc each way between neighbours.
void coordinateNetworkTable(sqlite3 *db) {
  std::string head = {'i', static_cast<char>(0xC0)};
  const auto put = [](std::string &b, const void *p, size_t n) { b.append(static_cast<const char *>(p), n); };
  const auto name = [&](std::string &b, int tag, const std::string &text) {
    const std::uint16_t size = static_cast<std::uint16_t>(text.size() + 1);
    b += static_cast<char>(tag);
    put(b, &size, 2);
    b += text;
    b += '\0';
  };
  const std::int32_t n = 4;
  put(head, &n, 4);
  head += static_cast<char>(0xB5);
  head += '\0';
  name(head, 0xA0, "arcs");
  name(head, 0xA1, "node_from");
  name(head, 0xA2, "node_to");
  name(head, 0xA3, "geometry");
  name(head, 0xA4, "");
  head += static_cast<char>(0xA5);
  const double coefficient = 1.0;
  put(head, &coefficient, 8);
  head += static_cast<char>(0x87);
  std::string block = {static_cast<char>(0xED)};
  const std::uint16_t records = 4;
  put(block, &records, 2);
  for (std::int32_t i = 0; i < n; i++) {
    block += static_cast<char>(0xDE);
    put(block, &i, 4);
    const std::int64_t id = 200 + i;
    put(block, &id, 8);
    const double x = i, y = 0;
    put(block, &x, 8);
    put(block, &y, 8);
    std::vector<std::int32_t> targets;
    if (i > 0) targets.push_back(i - 1);
    if (i + 1 < n) targets.push_back(i + 1);
    const std::uint16_t arcs = static_cast<std::uint16_t>(targets.size());
    put(block, &arcs, 2);
    for (std::int32_t j : targets) {
      block += 'T';
      const std::int64_t rowid = (i < j ? i : j) + 1;
      const double cost = 1.0;
      put(block, &rowid, 8);
      put(block, &j, 4);
      put(block, &cost, 8);
      block += static_cast<char>(0x87);
    }
    block += static_cast<char>(0x87);
  }
  storeNetwork(db, head, block, n, 199, -1);
}

// The algorithm VirtualNetwork routes with: a change of it that runs out of memory changes
// nothing. In a UTF-16 database the new value's text is converted, which can fail too.
TEST(NetworkAlgorithm, AFailedChangeKeepsTheAlgorithm) {
  FailingAllocator::install();
  Connection con("UTF-16le");
  coordinateNetworkTable(con.db);
  if (HasFatalFailure()) return;
  exec(con.db, "CREATE VIRTUAL TABLE vt USING VirtualNetwork(net)");
  const auto algorithm = [&] {
    sqlite3_stmt *st = nullptr;
    std::string out = "<none>";
    if (sqlite3_prepare_v2(con.db, "SELECT Algorithm FROM vt WHERE NodeFrom = 200 AND NodeTo = 203", -1, &st,
                           nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
      out = cell(st, 0);
    sqlite3_finalize(st);
    return out;
  };
  exec(con.db, "UPDATE vt SET Algorithm = 'A*'");
  ASSERT_EQ(algorithm(), "tA*") << "A* is chosen on a network with coordinates";
  int noMem = 0;
  for (long n = 0;; n++) {
    ASSERT_LT(n, 100000) << "no run without a failed allocation";
    // Each run asks for what the table has: the change it makes, if any, is none.
    FailingAllocator::arm(n, false);
    const int rc = sqlite3_exec(con.db, "UPDATE vt SET Algorithm = 'A*'", nullptr, nullptr, nullptr);
    const bool failed = FailingAllocator::disarm();
    noMem += (rc & 0xFF) == SQLITE_NOMEM;
    EXPECT_EQ(algorithm(), "tA*") << "allocation " << n << " failed: rc " << rc;
    if (!failed) break;
  }
  EXPECT_GT(noMem, 0);
}

// An argument whose quotes do not pair up ("a" "b" is one argument of two quoted words) quotes
// nothing: it names no table, and every module refuses it as it refuses any unknown table,
// never as a failed allocation.
TEST(ModuleArguments, UnpairedQuotesNameAnUnknownTable) {
  const struct {
    const char *create;
    const char *message;
  } cases[] = {
      {"CREATE VIRTUAL TABLE vt USING MbrCache(\"a\" \"b\", g)",
       "[MbrCache module] CREATE VIRTUAL: there is no table \"\"a\" \"b\"\""},
      {"CREATE VIRTUAL TABLE vt USING MbrCache(mb, 'g'x'')",
       "[MbrCache module] CREATE VIRTUAL: table \"mb\" has no column \"'g'x''\""},
      {"CREATE VIRTUAL TABLE vt USING VirtualGPKG(\"a\" \"b\")",
       "[VirtualGPKG module] '\"a\" \"b\"' isn't a valid GPKG Geometry table\n"},
      {"CREATE VIRTUAL TABLE vt USING VirtualFDO('a' 'b')",
       "[VirtualFDO module] ''a' 'b'' isn't a valid FDO-OGR Geometry table\n"},
      {"CREATE VIRTUAL TABLE vt USING VirtualBBox(\"a\" \"b\", minx, miny, maxx, maxy, 4326, 0, label)",
       "[VirtualBBox module] '\"a\" \"b\"' isn't a valid BoundingBox table\n"},
      {"CREATE VIRTUAL TABLE vt USING VirtualNetwork(\"a\" \"b\")",
       "[VirtualNetwork module] cannot build a valid NETWORK\n"},
  };
  Connection con("UTF-8");
  exec(con.db, "CREATE TABLE mb (id INTEGER PRIMARY KEY, g BLOB)");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.create);
    char *err = nullptr;
    const int rc = sqlite3_exec(con.db, c.create, nullptr, nullptr, &err);
    const std::string message = err != nullptr ? err : "";
    sqlite3_free(err);
    EXPECT_EQ(rc, SQLITE_ERROR);
    EXPECT_EQ(message, c.message);
  }
}

INSTANTIATE_TEST_SUITE_P(OnceAndFromThenOn, ModuleMemory,
                         testing::Combine(testing::Bool(), testing::Values("UTF-8", "UTF-16le")),
                         [](const testing::TestParamInfo<std::tuple<bool, const char *>> &info) {
                           return std::string(std::get<0>(info.param) ? "Persistent" : "Once") +
                                  (std::string(std::get<1>(info.param)) == "UTF-8" ? "Utf8" : "Utf16");
                         });

}  // namespace
