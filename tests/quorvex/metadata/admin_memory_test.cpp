// Every administration call that creates several objects while SQLite's allocator fails: the
// n-th allocation inside the call fails (once), for n from the first to the last allocation
// the call makes, and every n-th allocation fails for a few n. Afterwards the connection is in
// autocommit, the call either failed and left the database exactly as before (schema and rows)
// or succeeded and left what a run without failures leaves, and the same call without failures
// then succeeds.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/quorvex/failing_allocator.h"
#include "tests/quorvex/metadata/creator_calls.h"
#include "tests/quorvex/metadata/metadata_test_util.h"

namespace {

using metadata_test::answer;
using metadata_test::Connection;
using metadata_test::Creator;
using metadata_test::failed;
using metadata_test::kSpatial;

using quorvex_test::FailingAllocator;

const std::vector<Creator> kCreators = {
    {"SELECT InitSpatialMetaData()", ""},
    {"SELECT InitSpatialMetaData(1)", ""},
    {"SELECT InitSpatialMetaData('WGS84')", ""},
    {"SELECT InitSpatialMetaData(0, 'NONE')", ""},
    {"SELECT InitFDOSpatialMetaData()", ""},
    {"SELECT gpkgCreateBaseTables()", ""},
    {"SELECT gpkgCreateTilesTable('tiles', 4326, 0, 0, 1, 1)", "SELECT gpkgCreateBaseTables()"},
    {"SELECT CreateRasterCoveragesTable()", kSpatial},
    {"SELECT CreateStylingTables()", kSpatial},
    {"SELECT CreateStylingTables(1)", kSpatial},
    {"SELECT CreateIsoMetadataTables()", kSpatial},
    {"SELECT CreateTopologyTables('topo', 4326, 'XY')", kSpatial},
    {"SELECT CreateTopologyTables(4326, 'XYZ')", kSpatial},
    {"SELECT CreateMetaCatalogTables(1)", kSpatial},
    {"SELECT AddGeometryColumn('t', 'geom', 4326, 'POINT', 'XY')",
     "SELECT InitSpatialMetaData(1, 'NONE');"
     "INSERT INTO spatial_ref_sys VALUES (4326, 'epsg', "
     "4326, 'WGS 84', '+proj=longlat', '');"
     "CREATE TABLE t (id INTEGER PRIMARY KEY)"},
};

// What the database holds: its schema and every table's row count. The journal of events is
// written best effort (an event that cannot be stored is dropped): with keepJournal false its
// rows are left out.
std::vector<std::string> stateOf(Connection &c, bool keepJournal) {
  std::vector<std::string> out = c.rows("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name, type");
  for (const std::string &table :
       c.rows("SELECT name FROM sqlite_master WHERE type = 'table' AND sql NOT LIKE 'CREATE VIRTUAL%' ORDER BY name")) {
    if (!keepJournal && table == "quorvex_history") continue;
    out.push_back(table + ": " + std::to_string(c.integer("SELECT count(*) FROM \"" + table + "\"")));
  }
  return out;
}

// What one state holds that the other does not, each entry cut short.
std::string difference(const std::vector<std::string> &got, const std::vector<std::string> &want) {
  std::string out;
  auto list = [&](const char *sign, const std::vector<std::string> &a, const std::vector<std::string> &b) {
    for (const std::string &entry : a)
      if (std::find(b.begin(), b.end(), entry) == b.end()) out += std::string(sign) + entry.substr(0, 90) + "\n";
  };
  list("+ ", got, want);
  list("- ", want, got);
  return out;
}

// The allocation numbers at which one run fails: every one of the first, then spread evenly
// to the last.
std::vector<long> failurePoints(long total) {
  std::vector<long> points;
  for (long n = 0; n < std::min(total, 24L); n++) points.push_back(n);
  for (long k = 1; k <= 24; k++) points.push_back(24 + (total - 24) * k / 25);
  points.push_back(total - 1);
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  while (!points.empty() && points.back() >= total) points.pop_back();
  return points;
}

class AdminUnderMemoryFailure : public testing::Test {
 protected:
  static void SetUpTestSuite() { FailingAllocator::install(); }
};

TEST_F(AdminUnderMemoryFailure, EveryCallIsAllOrNothing) {
  for (const Creator &k : kCreators) {
    SCOPED_TRACE(k.call);
    // The run without failures: how many allocations the call makes and what it leaves.
    long total = 0;
    std::vector<std::string> complete;
    {
      Connection c;
      c.exec(k.setup);
      testing::internal::CaptureStderr();
      FailingAllocator::count();
      const std::string a = answer(c, k.call);
      FailingAllocator::disarm();
      testing::internal::GetCapturedStderr();
      total = FailingAllocator::allocations();
      ASSERT_FALSE(failed(a)) << "fails on its own";
      complete = stateOf(c, false);
    }
    ASSERT_GT(total, 10);
    struct Run {
      long once = -1;  // the allocation that fails, or
      long every = 0;  // every period-th fails
    };
    std::vector<Run> runs;
    for (long n : failurePoints(total)) runs.push_back({n, 0});
    for (long period : {101L, 997L}) runs.push_back({-1, period});
    int failures = 0;
    for (const Run &r : runs) {
      const std::string what = r.once >= 0 ? "allocation " + std::to_string(r.once) + " of " + std::to_string(total)
                                           : "every " + std::to_string(r.every) + "th allocation";
      Connection c;
      c.exec(k.setup);
      const std::vector<std::string> before = stateOf(c, true);
      testing::internal::CaptureStderr();
      if (r.once >= 0)
        FailingAllocator::failOnce(r.once);
      else
        FailingAllocator::failEvery(r.every);
      const std::string a = answer(c, k.call);
      const bool hit = FailingAllocator::disarm();
      testing::internal::GetCapturedStderr();
      EXPECT_TRUE(sqlite3_get_autocommit(c.db)) << what << ": the connection is left inside a transaction";
      if (failed(a)) {
        failures++;
        EXPECT_TRUE(hit) << what << ": failed without a failing allocation";
        const std::vector<std::string> after = stateOf(c, true);
        EXPECT_TRUE(after == before) << what << ": a failed call left a change behind:\n" << difference(after, before);
        if (!sqlite3_get_autocommit(c.db)) c.exec("ROLLBACK");
        testing::internal::CaptureStderr();
        const std::string again = answer(c, k.call);
        testing::internal::GetCapturedStderr();
        EXPECT_FALSE(failed(again)) << what << ": the retry is refused";
      }
      const std::vector<std::string> last = stateOf(c, false);
      EXPECT_TRUE(last == complete) << what << " (answer " << a << "): not what a run without failures leaves:\n"
                                    << difference(last, complete);
    }
    EXPECT_GT(failures, 0) << "no failing allocation made the call fail";
  }
}

}  // namespace
