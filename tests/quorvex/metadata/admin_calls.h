// The administration calls that the allocation-failure tests run, each with the setup it needs,
// and what those tests compare: a database's state (schema and row counts) and its bytes.
#ifndef ORVANTA_TESTS_QUORVEX_METADATA_ADMIN_CALLS_H
#define ORVANTA_TESTS_QUORVEX_METADATA_ADMIN_CALLS_H

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "quorvex/metadata/spatial_tables.h"
#include "tests/quorvex/metadata/creator_calls.h"
#include "tests/quorvex/metadata/metadata_test_util.h"

namespace metadata_test {

// A layer t(geom) of two points, registered, without and with its R*Tree.
const std::string kLayer = std::string(kSpatial) +
                           ";CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT UNIQUE);"
                           "SELECT AddGeometryColumn('t', 'geom', 4326, 'POINT', 'XY');"
                           "INSERT INTO t VALUES (1, 'a', MakePoint(1, 2, 4326)), (2, 'b', MakePoint(3, 4, 4326))";
const std::string kIndexed = kLayer + ";SELECT CreateSpatialIndex('t', 'geom')";
// The same points in a column nothing registered yet.
const std::string kUnregistered = std::string(kSpatial) +
                                  ";CREATE TABLE t (id INTEGER PRIMARY KEY, geom BLOB);"
                                  "INSERT INTO t VALUES (1, MakePoint(1, 2, 4326)), (2, MakePoint(3, 4, 4326))";
const std::string kFdo = "SELECT InitFDOSpatialMetaData(); CREATE TABLE f (id INTEGER PRIMARY KEY)";
const std::string kFdoColumn = kFdo + ";SELECT AddFDOGeometryColumn('f', 'geom', 4326, 1, 2, 'WKB')";
const std::string kGpkg =
    "SELECT gpkgCreateBaseTables(); CREATE TABLE g (id INTEGER PRIMARY KEY);"
    "INSERT INTO gpkg_contents (table_name, data_type, srs_id) VALUES ('g', 'features', 4326)";
const std::string kGpkgColumn = kGpkg + ";SELECT gpkgAddGeometryColumn('g', 'geom', 'POINT', 0, 0, 4326)";
const std::string kTiles = "SELECT gpkgCreateBaseTables(); SELECT gpkgCreateTilesTable('tiles', 4326, 0, 0, 1, 1)";
// A tiles table made by hand, without its triggers.
const std::string kBareTiles =
    "SELECT gpkgCreateBaseTables(); CREATE TABLE tiles (id INTEGER PRIMARY KEY AUTOINCREMENT, zoom_level INTEGER NOT "
    "NULL, tile_column INTEGER NOT NULL, tile_row INTEGER NOT NULL, tile_data BLOB NOT NULL, UNIQUE (zoom_level, "
    "tile_column, tile_row))";

struct AdminCall {
  std::string call;   // the SQL call, or the name of the C function
  std::string setup;  // run first, on a fresh database
  int (*api)(sqlite3 *) = nullptr;
  // In the dense sweep too: false for a form whose steps another row's sweep already fails
  // one by one (the same creation with another reference-system filter or flag).
  bool dense = true;
};

inline int dropTableT(sqlite3 *db) { return veskDropTable(db, "t"); }

const std::vector<AdminCall> kCalls = {
    {"SELECT InitSpatialMetaData()", "", nullptr, false},
    {"SELECT InitSpatialMetaData(1)", ""},
    {"SELECT InitSpatialMetaData('WGS84')", "", nullptr, false},
    {"SELECT InitSpatialMetaData(0, 'NONE')", ""},
    {"SELECT InitFDOSpatialMetaData()", ""},
    {"SELECT gpkgCreateBaseTables()", ""},
    {"SELECT gpkgCreateTilesTable('tiles', 4326, 0, 0, 1, 1)", "SELECT gpkgCreateBaseTables()"},
    {"SELECT CreateRasterCoveragesTable()", kSpatial},
    {"SELECT CreateStylingTables()", kSpatial},
    {"SELECT CreateStylingTables(1)", kSpatial, nullptr, false},
    {"SELECT CreateIsoMetadataTables()", kSpatial},
    {"SELECT CreateIsoMetadataTables(1)", kSpatial, nullptr, false},
    {"SELECT CreateTopologyTables('topo', 4326, 'XY')", kSpatial},
    {"SELECT CreateTopologyTables(4326, 'XYZ')", kSpatial, nullptr, false},
    {"SELECT CreateMetaCatalogTables(0)", kLayer},
    {"SELECT CreateMetaCatalogTables(1)", kLayer},
    {"SELECT AddGeometryColumn('t', 'geom', 4326, 'POINT', 'XY')",
     std::string(kSpatial) + ";CREATE TABLE t (id INTEGER PRIMARY KEY)"},
    {"SELECT RecoverGeometryColumn('t', 'geom', 4326, 'POINT', 'XY')", kUnregistered},
    {"SELECT DiscardGeometryColumn('t', 'geom')", kIndexed},
    {"SELECT CreateSpatialIndex('t', 'geom')", kLayer},
    {"SELECT CreateMbrCache('t', 'geom')", kLayer},
    {"SELECT DisableSpatialIndex('t', 'geom')", kIndexed},
    {"SELECT RecoverSpatialIndex('t', 'geom')", kIndexed},
    {"SELECT RebuildGeometryTriggers('t', 'geom')", kIndexed},
    {"SELECT RecoverSpatialIndex()", kIndexed},
    {"SELECT InvalidateLayerStatistics('t', 'geom')", kIndexed},
    {"SELECT UpdateMetaCatalogStatistics(0, 't', 'geom')", kLayer + ";SELECT CreateMetaCatalogTables(0)"},
    {"SELECT UpdateLayerStatistics()", kIndexed},
    {"SELECT UpdateLayerStatistics('t', 'geom')", kIndexed},
    {"veskDropTable(t)", kIndexed, dropTableT},
    {"SELECT AddFDOGeometryColumn('f', 'geom', 4326, 1, 2, 'WKB')", kFdo},
    {"SELECT DiscardFDOGeometryColumn('f', 'geom')", kFdoColumn},
    {"SELECT AutoFDOStart()", kFdoColumn},
    {"SELECT gpkgAddGeometryColumn('g', 'geom', 'POINT', 0, 0, 4326)", kGpkg},
    {"SELECT gpkgAddGeometryTriggers('g', 'geom')", kGpkgColumn},
    {"SELECT gpkgAddSpatialIndex('g', 'geom')", kGpkgColumn},
    {"SELECT gpkgAddTileTriggers('tiles')", kBareTiles},
    {"SELECT gpkgCreateTilesZoomLevel('tiles', 1, 1, 1)", kTiles},
};

// What the database holds: its schema and every table's row count. The journal of events is
// written best effort (an event that cannot be stored is dropped): with keepJournal false its
// rows are left out.
inline std::vector<std::string> stateOf(Connection &c, bool keepJournal) {
  std::vector<std::string> out = c.rows("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name, type");
  for (const std::string &table :
       c.rows("SELECT name FROM sqlite_master WHERE type = 'table' AND sql NOT LIKE 'CREATE VIRTUAL%' ORDER BY name")) {
    if (!keepJournal && table == "quorvex_history") continue;
    out.push_back(table + ": " + std::to_string(c.integer("SELECT count(*) FROM \"" + table + "\"")));
  }
  return out;
}

// What one state holds that the other does not, each entry cut short.
inline std::string difference(const std::vector<std::string> &got, const std::vector<std::string> &want) {
  std::string out;
  auto list = [&](const char *sign, const std::vector<std::string> &a, const std::vector<std::string> &b) {
    for (const std::string &entry : a)
      if (std::find(b.begin(), b.end(), entry) == b.end()) out += std::string(sign) + entry.substr(0, 90) + "\n";
  };
  list("+ ", got, want);
  list("- ", want, got);
  return out;
}

// A refusal: 0, -1 (CreateSpatialIndex's other failure) or an error.
inline bool refused(const std::string &a) { return failed(a) || a == "-1"; }

inline std::string answerOf(Connection &c, const AdminCall &k) {
  if (k.api != nullptr) return std::to_string(k.api(c.db));
  return answer(c, k.call.c_str());
}

// The main database's bytes as they stand.
inline std::vector<unsigned char> bytesOf(sqlite3 *db) {
  sqlite3_int64 size = 0;
  unsigned char *bytes = sqlite3_serialize(db, "main", &size, 0);
  std::vector<unsigned char> out;
  if (bytes != nullptr) out.assign(bytes, bytes + size);
  sqlite3_free(bytes);
  return out;
}

// The setup's database, made once and copied into each run's connection.
class SetUpDatabase {
 public:
  explicit SetUpDatabase(const std::string &setup) {
    Connection c;
    c.exec(setup);
    image_ = bytesOf(c.db);
  }
  const std::vector<unsigned char> &image() const { return image_; }
  void into(Connection &c) const {
    if (image_.empty()) return;  // an empty database
    auto *copy = static_cast<unsigned char *>(sqlite3_malloc64(image_.size()));
    ASSERT_NE(copy, nullptr);
    std::copy(image_.begin(), image_.end(), copy);
    ASSERT_EQ(sqlite3_deserialize(c.db, "main", copy, static_cast<sqlite3_int64>(image_.size()),
                                  static_cast<sqlite3_int64>(image_.size()),
                                  SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE),
              SQLITE_OK);
  }

 private:
  std::vector<unsigned char> image_;
};

// A call's run without failures: the state before it and after it, its answer and the
// allocations it makes, counted on a connection that has not read the schema yet (as each run
// with failures is). Allocator is the failing allocator of the test, counting only here.
struct CleanRun {
  std::vector<std::string> before, complete;
  std::string answer;
  long allocations = 0;
};
template <typename Allocator>
CleanRun cleanRun(const AdminCall &k, const SetUpDatabase &setup) {
  CleanRun run;
  {
    Connection c;
    setup.into(c);
    run.before = stateOf(c, true);
  }
  Connection c;
  setup.into(c);
  testing::internal::CaptureStderr();
  Allocator::count();
  run.answer = answerOf(c, k);
  Allocator::disarm();
  testing::internal::GetCapturedStderr();
  run.allocations = Allocator::allocations();
  run.complete = stateOf(c, false);
  return run;
}

inline std::string callName(const AdminCall &k) {
  std::string name;
  for (char ch : k.call)
    if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) name += ch;
  return name.substr(0, 40);
}

}  // namespace metadata_test

#endif
