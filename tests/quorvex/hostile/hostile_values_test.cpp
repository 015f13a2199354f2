// Every registered SQL function, in every registered arity, called with hostile values: NULL,
// the integer extremes, huge and non-finite numbers, empty, random and truncated BLOBs, a
// 1 MB text and texts full of format directives. The sanitizers watch; the test itself only
// asks that every call comes back (an answer or an SQL error, never a crash).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "quorvex/quorvex.h"
#include "quorvex/runtime/registry.h"

namespace {

struct Value {
  enum Kind { Null, Int, Real, Text, Blob } kind;
  sqlite3_int64 i = 0;
  double d = 0;
  std::string bytes;
};

Value null() { return {Value::Null, 0, 0, {}}; }
Value integer(sqlite3_int64 v) { return {Value::Int, v, 0, {}}; }
Value real(double v) { return {Value::Real, 0, v, {}}; }
Value text(std::string s) { return {Value::Text, 0, 0, std::move(s)}; }
Value blob(std::string s) { return {Value::Blob, 0, 0, std::move(s)}; }

void bind(sqlite3_stmt *st, int i, const Value &v) {
  switch (v.kind) {
    case Value::Null: sqlite3_bind_null(st, i); break;
    case Value::Int: sqlite3_bind_int64(st, i, v.i); break;
    case Value::Real: sqlite3_bind_double(st, i, v.d); break;
    case Value::Text: sqlite3_bind_text(st, i, v.bytes.data(), static_cast<int>(v.bytes.size()), SQLITE_STATIC); break;
    case Value::Blob:
      sqlite3_bind_blob(st, i, v.bytes.empty() ? "" : v.bytes.data(), static_cast<int>(v.bytes.size()), SQLITE_STATIC);
      break;
  }
}

class HostileValues : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    cache = quorvex_alloc_connection();
    quorvex_init_ex(db, cache, 0);
    // A small spatial database, so that the functions that look things up find something.
    exec("SELECT InitSpatialMetadata(1)");
    exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)");
    exec("SELECT AddGeometryColumn('t', 'geom', 4326, 'POINT', 'XY')");
    exec("INSERT INTO t (name, geom) VALUES ('a', MakePoint(1, 2, 4326))");
  }
  void TearDown() override {
    sqlite3_close(db);
    quorvex_cleanup_ex(cache);
  }
  void exec(const char *sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
  // The BLOB a query answers, its parameters bound to the doubles given.
  std::string blobOf(const char *sql, std::initializer_list<double> params = {}) {
    sqlite3_stmt *st = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) return out;
    int k = 1;
    for (double p : params) sqlite3_bind_double(st, k++, p);
    if (sqlite3_step(st) == SQLITE_ROW) {
      const void *p = sqlite3_column_blob(st, 0);
      if (p != nullptr) out.assign(static_cast<const char *>(p), static_cast<size_t>(sqlite3_column_bytes(st, 0)));
    }
    sqlite3_finalize(st);
    return out;
  }

  std::vector<Value> values() {
    std::vector<Value> v = {
        null(),
        integer(0),
        integer(1),
        integer(-1),
        integer(std::numeric_limits<sqlite3_int64>::min()),
        integer(std::numeric_limits<sqlite3_int64>::max()),
        integer(std::numeric_limits<int>::min()),
        integer(std::numeric_limits<int>::max()),
        integer(static_cast<sqlite3_int64>(std::numeric_limits<int>::max()) + 1),
        real(1e308),
        real(-1e308),
        real(std::numeric_limits<double>::infinity()),
        real(-std::numeric_limits<double>::infinity()),
        real(4.9e-324),
        real(-0.0),
        text("inf"),
        text("-inf"),
        text("nan"),
        text("1e999"),
        text("-1e999"),
        text("1.#QNAN"),
        text(""),
        text("%s%s%s%n%n%x%p%999999999d%.99999f%lld"),
        text("POINT(1e308 -1e308)"),
        text("GEOMETRYCOLLECTION(POINT(1 2),GEOMETRYCOLLECTION(POINT(3 4)),POINT(5 6))"),
        text(std::string(1 << 20, 'x')),
        blob(""),
        blob(std::string(1, '\0')),
    };
    std::mt19937 rng(20261228);
    for (size_t n : {4u, 45u, 200u}) {
      std::string r(n, '\0');
      for (auto &c : r) c = static_cast<char>(rng());
      v.push_back(blob(r));
    }
    const char *geometries[] = {
        "SELECT MakePoint(1, 2, 4326)",
        "SELECT GeomFromText('POLYGON((0 0,10 0,10 10,0 10,0 0),(2 2,3 2,3 3,2 2))', 4326)",
        "SELECT GeomFromText('GEOMETRYCOLLECTION(POINT(1 2),LINESTRING(0 0,1 1,2 0),POLYGON((0 0,1 0,1 1,0 0)))', 0)",
        "SELECT GeomFromText('LINESTRING ZM(0 0 1 2,1e308 -1e308 3 4)', 3003)",
    };
    for (const char *sql : geometries) {
      const std::string g = blobOf(sql);
      if (g.empty()) continue;
      v.push_back(blob(g));
      firsts.push_back(v.back());
      for (size_t cut : {g.size() / 2, g.size() - 1}) v.push_back(blob(g.substr(0, cut)));
    }
    // points and lines whose coordinates are not finite or at the end of the double range
    const double inf = std::numeric_limits<double>::infinity();
    for (double x : {-inf, inf, 1e308, -1e308}) {
      v.push_back(blob(blobOf("SELECT MakePoint(?1, 2, 4326)", {x})));
      if (std::isinf(x)) firsts.push_back(v.back());
      v.push_back(blob(blobOf("SELECT MakePoint(2, ?1, 0)", {x})));
    }
    v.push_back(blob(blobOf("SELECT MakeLine(MakePoint(0, 0, 4326), MakePoint(?1, ?2, 4326))", {inf, -inf})));
    firsts.push_back(v.back());
    std::string nanPoint = blobOf("SELECT MakePoint(1, 2, 4326)");
    if (nanPoint.size() >= 59) {
      const double nan = std::numeric_limits<double>::quiet_NaN();
      std::memcpy(&nanPoint[43], &nan, sizeof nan);  // X of the little-endian point body
      std::memcpy(&nanPoint[6], &nan, sizeof nan);   // and MinX of the header
      v.push_back(blob(nanPoint));
      firsts.push_back(v.back());
    }
    // A polygon whose ring count says more rings than its bytes hold (byte 43 of the polygon
    // above set to 253), and one whole by its counts with an interior ring of no vertex.
    std::string holed = blobOf("SELECT GeomFromText('POLYGON((0 0,10 0,10 10,0 10,0 0),(2 2,3 2,3 3,2 2))', 4326)");
    if (holed.size() > 44) {
      std::string raised = holed;
      raised[43] = static_cast<char>(253);
      v.push_back(blob(raised));
      firsts.push_back(v.back());
      std::string emptyHole = holed.substr(0, 43 + 4 + 4 + 5 * 16);
      emptyHole[43] = 2;
      emptyHole += std::string(4, '\0') + "\xFE";
      v.push_back(blob(emptyHole));
      firsts.push_back(v.back());
    }
    const std::string xml = blobOf("SELECT XB_Create(CAST('<a xmlns=\"urn:x\"><b id=\"1\">t</b></a>' AS BLOB), 1)");
    if (!xml.empty()) {
      v.push_back(blob(xml));
      v.push_back(blob(xml.substr(0, xml.size() - 3)));
    }
    return v;
  }

  // Calls the registrations of one group, only those whose index is `part` modulo `parts`.
  size_t drive(bool relaxedGroup, size_t part = 0, size_t parts = 1);

  std::vector<Value> firsts;  // whole geometries, some with coordinates that are not finite

  sqlite3 *db = nullptr;
  ConnectionCache *cache = nullptr;
};

// Administrative functions that rebuild the whole schema take a second each: once is enough.
bool heavy(const std::string &name) {
  for (const char *n : {"InitSpatialMetaData", "InitSpatialMetaDataFull", "InitFDOSpatialMetaData",
                        "CreateRasterCoveragesTable", "gpkgCreateBaseTables"})
    if (sqlite3_stricmp(name.c_str(), n) == 0) return true;
  return false;
}

// Calls every registration of the file-access group (relaxed) or of all the others, and
// answers the number of calls.
size_t HostileValues::drive(bool relaxedGroup, size_t part, size_t parts) {
  const std::vector<Value> vals = values();
  const std::vector<Value> fillers = {integer(2), real(2.5), text("3")};

  size_t calls = 0;
  const auto start = std::chrono::steady_clock::now();
  size_t r = 0;
  for (const quorvex::SqlRegistration &reg : quorvex::sqlRegistrations()) {
    if (reg.relaxedOnly != relaxedGroup || r++ % parts != part) continue;
    const std::string name = reg.name;
    // The DXF writer's folder and name argument are joined into a path: an empty folder
    // would put the file at the root of the file system.
    if (name == "ExportDXF") continue;
    const int argc = reg.argCount;
    std::string sql = "SELECT " + name + "(";
    for (int i = 0; i < argc; i++) sql += i ? ",?" : "?";
    sql += ")";
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
      continue;
    }
    auto run = [&](const std::vector<const Value *> &args) {
      sqlite3_reset(st);
      sqlite3_clear_bindings(st);
      for (int i = 0; i < argc; i++) bind(st, i + 1, *args[static_cast<size_t>(i)]);
      while (sqlite3_step(st) == SQLITE_ROW) {
      }
      calls++;
    };
    if (argc == 0 || heavy(name)) {
      std::vector<const Value *> args(static_cast<size_t>(argc), &vals[0]);
      run(args);
    } else {
      // every value in all positions, then in every position with the others NULL, a small
      // integer, a fraction or a numeric text
      for (const Value &v : vals) {
        std::vector<const Value *> same(static_cast<size_t>(argc), &v);
        run(same);
        if (argc == 1) continue;
        for (const Value *filler : {&vals[0], &fillers[0], &fillers[1], &fillers[2]})
          for (int pos = 0; pos < argc; pos++) {
            std::vector<const Value *> args(static_cast<size_t>(argc), filler);
            args[static_cast<size_t>(pos)] = &v;
            run(args);
          }
      }
      // a usable geometry in front of every hostile value, for the functions of one geometry
      // and a parameter
      for (const Value &firstValue : firsts) {
        const Value *first = &firstValue;
        for (const Value &v : vals) {
          std::vector<const Value *> args(static_cast<size_t>(argc), &v);
          args[0] = first;
          run(args);
        }
      }
    }
    sqlite3_finalize(st);
    // a statement that left the connection inside a transaction must not hide the next calls
    if (!sqlite3_get_autocommit(db)) exec("ROLLBACK");
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%zu calls in %.1f s\n", calls, seconds);
  return calls;
}

// In four parts (every fourth registration), which ctest runs side by side as shards.
constexpr size_t kParts = 4;

class HostileValuesPart : public HostileValues, public ::testing::WithParamInterface<size_t> {};

TEST_P(HostileValuesPart, EveryFunctionEveryArityComesBack) { EXPECT_GT(drive(false, GetParam(), kParts), 2500u); }

INSTANTIATE_TEST_SUITE_P(Registrations, HostileValuesPart, ::testing::Range<size_t>(0, kParts));

// The file-access group, registered on request, run inside a folder of its own: every path
// among the hostile values is relative, so whatever they create stays there.
class HostileFileValues : public HostileValues {
 protected:
  void SetUp() override {
    const char *tmp = std::getenv("TMPDIR");
    std::string base = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/hostile_files_XXXXXX";
    std::vector<char> buf(base.begin(), base.end());
    buf.push_back('\0');
    ASSERT_NE(mkdtemp(buf.data()), nullptr);
    dir = buf.data();
    previous = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    setenv("QUORVEX_SECURITY", "relaxed", 1);
    HostileValues::SetUp();
  }
  void TearDown() override {
    HostileValues::TearDown();
    unsetenv("QUORVEX_SECURITY");
    std::filesystem::current_path(previous);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string dir;
  std::filesystem::path previous;
};

TEST_F(HostileFileValues, FileAccessGroupComesBack) { EXPECT_GT(drive(true), 1000u); }

}  // namespace
