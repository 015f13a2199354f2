// Every administration call that creates several objects is all-or-nothing: made to fail at
// a late step (a register that refuses its rows, or an object already in place under the
// name of the last trigger or index the call creates), it answers 0 (or an error) and leaves
// sqlite_master as it found it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "tests/quorvex/metadata/creator_calls.h"
#include "tests/quorvex/metadata/metadata_test_util.h"

namespace {

using metadata_test::answer;
using metadata_test::Connection;
using metadata_test::Creator;
using metadata_test::failed;
using metadata_test::kSpatial;

const std::vector<Creator> kCreators = {
    {"SELECT InitSpatialMetaData()", ""},
    {"SELECT InitSpatialMetaData(1)", ""},
    {"SELECT InitSpatialMetaData('WGS84')", ""},
    {"SELECT InitFDOSpatialMetaData()", ""},
    {"SELECT gpkgCreateBaseTables()", ""},
    {"SELECT gpkgCreateTilesTable('tiles', 4326, 0, 0, 1, 1)", "SELECT gpkgCreateBaseTables()"},
    {"SELECT CreateRasterCoveragesTable()", kSpatial},
    {"SELECT CreateStylingTables()", kSpatial},
    {"SELECT CreateStylingTables(1)", kSpatial},
    {"SELECT CreateIsoMetadataTables()", kSpatial},
    {"SELECT CreateIsoMetadataTables(1)", kSpatial},
    {"SELECT CreateTopologyTables('topo', 4326, 'XY')", kSpatial},
    {"SELECT CreateTopologyTables(4326, 'XYZ')", kSpatial},
    {"SELECT CreateMetaCatalogTables(0)", kSpatial},
    {"SELECT CreateMetaCatalogTables(1)", kSpatial},
};

std::vector<std::string> schemaOf(Connection &c) {
  return c.rows("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY rowid");
}

// Counts the statements that create an object or write a row of a table of the call's own
// (the history log aside), and refuses the one numbered deny.
struct StepCounter {
  int seen = 0;
  int deny = -1;
  static int callback(void *self, int action, const char *a, const char *, const char *, const char *) {
    auto *c = static_cast<StepCounter *>(self);
    const bool create = action == SQLITE_CREATE_INDEX || action == SQLITE_CREATE_TABLE ||
                        action == SQLITE_CREATE_TRIGGER || action == SQLITE_CREATE_VIEW ||
                        action == SQLITE_CREATE_VTABLE;
    const bool insert = action == SQLITE_INSERT && a != nullptr && std::string(a) != "sqlite_master" &&
                        std::string(a) != "sqlite_sequence" && std::string(a) != "quorvex_history";
    if (!create && !insert) return SQLITE_OK;
    return c->seen++ == c->deny ? SQLITE_DENY : SQLITE_OK;
  }
};

TEST(AtomicCreators, ALateFailureLeavesNothingBehind) {
  for (const Creator &k : kCreators) {
    int steps = 0;
    {
      Connection c;
      c.exec(k.setup);
      const size_t before = schemaOf(c).size();
      StepCounter counter;
      sqlite3_set_authorizer(c.db, StepCounter::callback, &counter);
      testing::internal::CaptureStderr();
      const std::string a = answer(c, k.call);
      testing::internal::GetCapturedStderr();
      sqlite3_set_authorizer(c.db, nullptr, nullptr);
      ASSERT_FALSE(failed(a)) << k.call << " fails on its own";
      ASSERT_GT(schemaOf(c).size(), before + 1) << k.call;
      steps = counter.seen;
    }
    // The same call refused at one of its last steps, and at its middle one.
    int refusedSteps = 0;
    for (int deny = steps - 1; deny >= 0 && deny >= steps - 16; deny--) {
      for (const int step : {deny, steps / 2}) {
        Connection c;
        c.exec(k.setup);
        const std::vector<std::string> before = schemaOf(c);
        StepCounter counter;
        counter.deny = step;
        sqlite3_set_authorizer(c.db, StepCounter::callback, &counter);
        testing::internal::CaptureStderr();
        const std::string a = answer(c, k.call);
        testing::internal::GetCapturedStderr();
        sqlite3_set_authorizer(c.db, nullptr, nullptr);
        if (!failed(a)) continue;
        refusedSteps++;
        EXPECT_EQ(schemaOf(c), before) << k.call << " refused at step " << step << " of " << steps;
        EXPECT_TRUE(sqlite3_get_autocommit(c.db)) << k.call;
      }
      if (refusedSteps > 0) break;
    }
    EXPECT_GT(refusedSteps, 0) << k.call << ": no refused step made it fail";
  }
}

TEST(AtomicCreators, ARefusingGeometryRegisterLeavesNothingBehind) {
  for (const char *call : {"SELECT CreateTopologyTables('topo', 4326, 'XY')", "SELECT CreateIsoMetadataTables()",
                           "SELECT CreateTopologyTables(4326, 'XYZ')"}) {
    Connection c;
    c.exec(kSpatial);
    c.exec("CREATE TRIGGER refuse BEFORE INSERT ON geometry_columns BEGIN SELECT RAISE(ABORT, 'refused'); END");
    const std::vector<std::string> before = schemaOf(c);
    testing::internal::CaptureStderr();
    const std::string a = answer(c, call);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(a, "0") << call;
    EXPECT_NE(printed.find("refused"), std::string::npos) << call << ": " << printed;
    EXPECT_EQ(schemaOf(c), before) << call;
    EXPECT_EQ(c.integer("SELECT count(*) FROM geometry_columns"), 0) << call;
  }
}

}  // namespace
