// Start-up of the viewer's in-memory database on a real connection: spatial metadata with the
// whole reference-system catalogue, the service list, and the messages of each failing step
// (made to fail by an authorizer that refuses one statement).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/core/database.h"
#include "app/core/service_list.h"

namespace {

using orvanta::MessageKind;
using orvanta::ViewerDatabase;

// Keeps each message in arrival order. The sink captures this object's address, so a Recorded must
// stay in place and outlive the database that reports to it; the tests declare it before the
// database, which is therefore destroyed first.
struct Recorded {
  std::vector<std::pair<MessageKind, std::string>> messages;
  orvanta::MessageSink Sink() {
    return [this](MessageKind kind, const std::string &text) { messages.emplace_back(kind, text); };
  }
};

// First column of the first row as an integer. -1 means that the statement did not prepare or gave
// no row, so a missing table (-1) differs from an empty one (0).
long long Count(sqlite3 *db, const char *sql) {
  sqlite3_stmt *stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) return -1;
  long long n = -1;
  if (sqlite3_step(stmt) == SQLITE_ROW) n = sqlite3_column_int64(stmt, 0);
  sqlite3_finalize(stmt);
  return n;
}

std::string Text(sqlite3 *db, const char *sql) {
  sqlite3_stmt *stmt = nullptr;
  std::string out = "<none>";
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) return "<error>";
  if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0) != nullptr)
    out = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
  sqlite3_finalize(stmt);
  return out;
}

TEST(ViewerDatabase, StartUpBuildsMetadataAndServiceList) {
  Recorded log;
  ViewerDatabase database(log.Sink());
  database.CreateDatabase();
  sqlite3 *db = database.GetSqlite();
  ASSERT_NE(db, nullptr);
  EXPECT_NE(database.GetConnectionCache(), nullptr);
  // The streamed part is evaluated only when the expectation fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(log.messages.empty()) << log.messages.front().second;

  EXPECT_EQ(Count(db, "SELECT Count(*) FROM spatial_ref_sys"), 4759);
  EXPECT_EQ(Count(db, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(Count(db, "SELECT Count(*) FROM wms_list"), 83);
  // SQLite keeps the text of the CREATE statement in sqlite_master, so this compares the whole
  // table definition.
  EXPECT_EQ(Text(db, "SELECT sql FROM sqlite_master WHERE name = 'wms_list'"), orvanta::kCreateWmsListSql);
  // Insertion order is rowid order: the local server first, with an empty country.
  EXPECT_EQ(Text(db, "SELECT country || '|' || state_province || '|' || category FROM wms_list WHERE rowid = 1"),
            "|Pallisto|localhost WMS server");
  EXPECT_EQ(Text(db, "SELECT url FROM wms_list WHERE rowid = 1"),
            "http://127.0.0.1:8080/pallisto?service=WMS&request=GetCapabilities");
  EXPECT_EQ(Text(db, "SELECT state_province FROM wms_list WHERE rowid = 83"), "NASA/JPL OnMars");
  EXPECT_EQ(Count(db, "SELECT Count(*) FROM wms_list WHERE url LIKE '%127.0.0.1:8080/pallisto?%'"), 1);

  // No key: a repeated row is accepted; quotes in a value are stored as they are.
  const auto &first = orvanta::BuiltinWmsServices()[0];
  database.InsertWmsService(first.country, first.state_province, first.category, first.url);
  // The third value would end a quoted literal and drop the table if it were pasted into the SQL.
  // The count of 85 (83 built-in rows and these two) shows that the table survived, and row 85
  // gives the text back unchanged.
  database.InsertWmsService("Cote d'Ivoire", "it's \"quoted\"", "x');DROP TABLE wms_list;--", "http://h/?a='b'");
  EXPECT_TRUE(log.messages.empty());
  EXPECT_EQ(Count(db, "SELECT Count(*) FROM wms_list"), 85);
  EXPECT_EQ(Text(db,
                 "SELECT country || '|' || state_province || '|' || category || '|' || url FROM wms_list "
                 "WHERE rowid = 85"),
            "Cote d'Ivoire|it's \"quoted\"|x');DROP TABLE wms_list;--|http://h/?a='b'");

  database.CloseDatabase();
  EXPECT_EQ(database.GetSqlite(), nullptr);
  EXPECT_EQ(database.GetConnectionCache(), nullptr);
  database.CloseDatabase();                       // a second close is harmless
  database.InsertWmsService("a", "b", "c", "d");  // and so is an insert without database
  EXPECT_TRUE(log.messages.empty());
}

// Refuses exactly one action on one object name (a table, a pragma or a function).
struct Refusal {
  int action;
  const char *name;
};

// SQLite calls this while it prepares a statement, and SQLITE_DENY makes that preparation fail.
// For a function the name comes in the second argument; for the other actions used here it is in
// the first. Creating wms_list also inserts into the schema table, but under another name, so
// refusing inserts into wms_list still lets the table be created.
int Refuse(void *data, int action, const char *a1, const char *a2, const char *, const char *) {
  const auto *refusal = static_cast<const Refusal *>(data);
  if (action != refusal->action) return SQLITE_OK;
  const char *name = action == SQLITE_FUNCTION ? a2 : a1;
  return name != nullptr && sqlite3_stricmp(name, refusal->name) == 0 ? SQLITE_DENY : SQLITE_OK;
}

TEST(ViewerDatabase, FailingStepsReportTheirMessages) {
  struct Case {
    Refusal refusal;
    std::size_t messages;
    MessageKind kind;
    const char *text;
    bool database_kept;
    long long wms_rows;  // -1: no table
  };
  // The counts show how far start-up goes: a refused insert is reported for each of the 83
  // services and leaves an empty table, while a refused CREATE TABLE or BEGIN gives a single
  // message, with no insert errors after it.
  const Case cases[] = {
      {{SQLITE_PRAGMA, "foreign_keys"},
       1,
       MessageKind::Information,
       "Unable to activate FOREIGN_KEY constraints",
       false,
       -1},
      {{SQLITE_FUNCTION, "InitSpatialMetadata"},
       1,
       MessageKind::Error,
       "Unable to initialite SpatialMetadata: not authorized to use function: InitSpatialMetadata",
       true,
       83},
      {{SQLITE_CREATE_TABLE, "wms_list"},
       1,
       MessageKind::Error,
       "Unable to CREATE TABLE wms_list: not authorized",
       true,
       -1},
      {{SQLITE_INSERT, "wms_list"}, 83, MessageKind::Error, "Unable to INSERT INTO wms_list: not authorized", true, 0},
      {{SQLITE_TRANSACTION, "BEGIN"}, 1, MessageKind::Error, "BEGIN error: not authorized", true, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    Recorded log;
    ViewerDatabase database(log.Sink());
    Refusal refusal = c.refusal;
    database.SetAfterOpenHook([&refusal](sqlite3 *db) { sqlite3_set_authorizer(db, Refuse, &refusal); });
    database.CreateDatabase();
    ASSERT_EQ(log.messages.size(), c.messages);
    for (const auto &[kind, text] : log.messages) {
      EXPECT_EQ(kind, c.kind);
      EXPECT_EQ(text, c.text);
    }
    sqlite3 *db = database.GetSqlite();
    EXPECT_EQ(db != nullptr, c.database_kept);
    EXPECT_EQ(database.GetConnectionCache() != nullptr, c.database_kept);
    // Without a connection there is no table to count, so wms_rows is not checked for this case.
    if (db == nullptr) continue;
    // The authorizer points to refusal, which is declared after database and so destroyed before
    // it; removing it here leaves the connection no dangling pointer.
    sqlite3_set_authorizer(db, nullptr, nullptr);
    EXPECT_EQ(Count(db, "SELECT Count(*) FROM wms_list"), c.wms_rows);
    // Autocommit is off between BEGIN and its COMMIT or ROLLBACK, so a failed step must still have
    // ended its transaction.
    EXPECT_TRUE(sqlite3_get_autocommit(db)) << "a transaction was left open";
  }
}

}  // namespace
