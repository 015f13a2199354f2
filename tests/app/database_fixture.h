// A started viewer database for the tests of the core, and the reference-system questions
// answered from it.
#ifndef ORVANTA_TESTS_APP_DATABASE_FIXTURE_H
#define ORVANTA_TESTS_APP_DATABASE_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include "app/core/crs.h"
#include "app/core/database.h"
#include "app/core/map_model.h"

namespace database_fixture {

// One database for a whole test suite, started before its first test (a message of the
// database fails the test) and closed after its last.
class SuiteDatabase : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    database_ =
        new orvanta::ViewerDatabase([](orvanta::MessageKind, const std::string &text) { ADD_FAILURE() << text; });
    database_->CreateDatabase();
  }
  static void TearDownTestSuite() {
    delete database_;
    database_ = nullptr;
  }
  static sqlite3 *db() { return database_->GetSqlite(); }
  inline static orvanta::ViewerDatabase *database_ = nullptr;
};

// The reference-system questions of the map model, answered from the database `db`.
class DatabaseSystems : public orvanta::ReferenceSystems {
 public:
  explicit DatabaseSystems(sqlite3 *db) : db_(db) {}
  bool IsLongLatEpsg(const char *crs) override { return orvanta::IsLongLatEpsg(db_, crs); }
  int BBoxFromLongLat(const char *crs, double *minx, double *maxx, double *miny, double *maxy) override {
    return orvanta::BBoxFromLongLat(db_, crs, minx, maxx, miny, maxy);
  }

 private:
  sqlite3 *db_;
};

}  // namespace database_fixture

#endif
