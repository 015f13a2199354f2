// What an exception inside the metadata functions becomes: this program defines the fault point
// of the surface (quorvex::testFault), which throws at a chosen point. For each call of the
// table and each kind of exception: a std::bad_alloc still reads as memory exhaustion (SQLite's
// NOMEM, or "out of memory" in the message of a call that answers 0), any other exception
// brings its own text (the function's "<Name>() error: <text>", or the message handler's line
// for a call that answers 0), a non-std one says "unknown", and none of them leaves a change
// behind: the same call without the fault then succeeds.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <new>
#include <stdexcept>
#include <string>

#include "quorvex/metadata/spatial_tables.h"
#include "quorvex/runtime/registry.h"
#include "tests/quorvex/metadata/creator_calls.h"
#include "tests/quorvex/metadata/metadata_test_util.h"

namespace {

enum class Throw { OutOfRange, BadAlloc, NotStd };

const char *const kOutOfRange = "vector::_M_range_check: __n (which is 7) >= this->size() (which is 3)";

struct Seam {
  std::string point;  // "" while disarmed
  Throw kind = Throw::OutOfRange;
  bool fired = false;
} seam;

}  // namespace

void quorvex::testFault(const char *where) {
  if (seam.point.empty() || seam.point != where) return;
  seam.point.clear();
  seam.fired = true;
  switch (seam.kind) {
    case Throw::OutOfRange: throw std::out_of_range(kOutOfRange);
    case Throw::BadAlloc: throw std::bad_alloc();
    case Throw::NotStd: throw 42;
  }
}

namespace {

using metadata_test::Connection;

const std::string kLayer = std::string(metadata_test::kSpatial) +
                           ";CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT UNIQUE);"
                           "SELECT AddGeometryColumn('t', 'geom', 4326, 'POINT', 'XY');"
                           "INSERT INTO t VALUES (1, 'a', MakePoint(1, 2, 4326));"
                           "SELECT CreateSpatialIndex('t', 'geom')";

// How a call answers a failure: an SQL error (the statement fails), or 0 with the reason through
// the message handler.
enum class Answer { SqlError, ZeroAndMessage };

struct Row {
  const char *call;   // SQL, or "veskDropTable" for the C function
  const char *point;  // the fault point it passes
  const char *name;   // the name its messages carry
  Answer answer;
};

const Row kRows[] = {
    {"SELECT SpatialIndexNote('t', 'geom', 1)", "index notes", "SpatialIndexNote", Answer::SqlError},
    {"REPLACE INTO t (id, name, geom) VALUES (2, 'a', MakePoint(5, 5, 4326))", "index notes", "SpatialIndexNote",
     Answer::SqlError},
    {"SELECT SpatialIndexRemoveGone('t', 'geom')", "SpatialIndexRemoveGone", "SpatialIndexRemoveGone",
     Answer::SqlError},
    {"SELECT RecoverGeometryColumn('t', 'geom', 4326, 'POINT', 'XY')", "RecoverGeometryColumn", "RecoverGeometryColumn",
     Answer::SqlError},
    {"SELECT DiscardGeometryColumn('t', 'geom')", "DiscardGeometryColumn", "DiscardGeometryColumn", Answer::SqlError},
    {"SELECT CreateTopologyTables('topo', 4326, 'XY')", "CreateTopologyTables", "CreateTopologyTables",
     Answer::SqlError},
    {"SELECT RebuildGeometryTriggers('t', 'geom')", "rebuildColumnTriggers", "RebuildGeometryTriggers",
     Answer::ZeroAndMessage},
    {"SELECT DisableSpatialIndex('t', 'geom')", "rebuildColumnTriggers", "DisableSpatialIndex", Answer::ZeroAndMessage},
    {"veskDropTable", "veskDropTable", "DropTable", Answer::ZeroAndMessage},
};

struct Outcome {
  int rc = SQLITE_OK;
  std::string error, answer, messages;
};

Outcome run(Connection &c, const Row &r) {
  Outcome out;
  testing::internal::CaptureStderr();
  if (std::string(r.call) == "veskDropTable") {
    out.answer = std::to_string(veskDropTable(c.db, "t"));
  } else {
    sqlite3_stmt *stmt = nullptr;
    out.rc = sqlite3_prepare_v2(c.db, r.call, -1, &stmt, nullptr);
    if (out.rc == SQLITE_OK) {
      out.rc = sqlite3_step(stmt);
      if (out.rc == SQLITE_ROW) {
        const unsigned char *t = sqlite3_column_text(stmt, 0);
        out.answer = t != nullptr ? reinterpret_cast<const char *>(t) : "NULL";
        out.rc = SQLITE_OK;
      } else if (out.rc == SQLITE_DONE) {
        out.rc = SQLITE_OK;
      }
    }
    if (out.rc != SQLITE_OK) out.error = sqlite3_errmsg(c.db);
    sqlite3_finalize(stmt);
  }
  out.messages = testing::internal::GetCapturedStderr();
  return out;
}

std::vector<std::string> schemaOf(Connection &c) {
  return c.rows("SELECT type, name, sql FROM sqlite_master ORDER BY name");
}

TEST(MetadataExceptionText, EachKindArrivesAsItself) {
  const struct {
    Throw kind;
    const char *label;
  } kKinds[] = {{Throw::OutOfRange, "out_of_range"}, {Throw::BadAlloc, "bad_alloc"}, {Throw::NotStd, "int"}};
  for (const Row &r : kRows) {
    for (const auto &k : kKinds) {
      SCOPED_TRACE(std::string(r.call) + " / " + k.label);
      Connection c;
      c.exec(kLayer);
      const std::vector<std::string> before = schemaOf(c);
      seam = Seam{r.point, k.kind, false};
      const Outcome got = run(c, r);
      ASSERT_TRUE(seam.fired) << "the call never passed its fault point";
      seam.point.clear();
      const std::string name = std::string(r.name) + "() error: ";
      if (r.answer == Answer::SqlError) {
        if (k.kind == Throw::BadAlloc) {
          EXPECT_EQ(got.rc & 0xFF, SQLITE_NOMEM) << got.error;
        } else {
          EXPECT_EQ(got.rc, SQLITE_ERROR);
          EXPECT_EQ(got.error.find("out of memory"), std::string::npos) << got.error;
          if (k.kind == Throw::OutOfRange) {
            EXPECT_EQ(got.error, name + kOutOfRange);
          } else {
            EXPECT_NE(got.error.find("unknown"), std::string::npos) << got.error;
          }
        }
      } else {
        EXPECT_EQ(got.rc, SQLITE_OK) << got.error;
        EXPECT_EQ(got.answer, "0");
        const std::string reason = k.kind == Throw::BadAlloc     ? "out of memory"
                                   : k.kind == Throw::OutOfRange ? kOutOfRange
                                                                 : "unknown error";
        EXPECT_NE(got.messages.find(name + reason), std::string::npos) << got.messages;
        if (k.kind != Throw::BadAlloc) {
          EXPECT_EQ(got.messages.find("out of memory"), std::string::npos);
        }
      }
      EXPECT_TRUE(sqlite3_get_autocommit(c.db));
      EXPECT_EQ(schemaOf(c), before) << "a failed call left a change behind";
      EXPECT_EQ(c.error("PRAGMA integrity_check"), "");
      // Without the fault the call goes through.
      const Outcome again = run(c, r);
      EXPECT_EQ(again.rc, SQLITE_OK) << again.error;
      EXPECT_NE(again.answer, "0");
    }
  }
}

}  // namespace
