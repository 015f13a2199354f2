// The message handler: the diagnostic lines of the administration functions reach an installed
// handler whole and in order, standard error stays silent meanwhile, and the default (standard
// error, the text as it stands) comes back when the handler is removed.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <thread>
#include <vector>

#include "quorvex/quorvex.h"

namespace {

struct Collected {
  std::vector<std::string> lines;
};

void collect(void *context, const char *message) { static_cast<Collected *>(context)->lines.push_back(message); }

struct Db {
  sqlite3 *db = nullptr;
  ConnectionCache *cache = nullptr;
  Db() {
    sqlite3_open(":memory:", &db);
    cache = quorvex_alloc_connection();
    quorvex_init_ex(db, cache, 0);
  }
  ~Db() {
    quorvex_cleanup_ex(cache);
    sqlite3_close(db);
  }
  void exec(const char *sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
};

TEST(MessageLog, HandlerReceivesTheDocumentedLinesAndStderrStaysSilent) {
  Db d;
  d.exec("SELECT InitSpatialMetadata(1)");
  Collected got;
  quorvex_set_message_handler(collect, &got);
  testing::internal::CaptureStderr();
  d.exec("SELECT AddGeometryColumn(1, 'geom', 4326, 'POINT', 'XY')");
  d.exec("SELECT AddGeometryColumn('missing', 'geom', 4326, 'POINT', 'XY')");
  const std::string silent = testing::internal::GetCapturedStderr();
  quorvex_set_message_handler(nullptr, nullptr);
  EXPECT_EQ(silent, "");
  ASSERT_GE(got.lines.size(), 2u);
  EXPECT_EQ(got.lines[0], "AddGeometryColumn() error: argument 1 [table_name] is not of the String type\n");
  for (const std::string &line : got.lines) EXPECT_EQ(line.back(), '\n') << line;

  // Default again: the same line on standard error.
  testing::internal::CaptureStderr();
  d.exec("SELECT AddGeometryColumn(1, 'geom', 4326, 'POINT', 'XY')");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "AddGeometryColumn() error: argument 1 [table_name] is not of the String type\n");
}

// Connections on several threads write while the handler is swapped: every message reaches
// the handler that was installed when it was written, none is lost or torn.
TEST(MessageLog, ConcurrentWritersAndSwaps) {
  Collected first, second;
  quorvex_set_message_handler(collect, &first);
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; t++) {
    writers.emplace_back([] {
      Db d;
      for (int i = 0; i < 50; i++) d.exec("SELECT AddGeometryColumn(1, 'geom', 4326, 'POINT', 'XY')");
    });
  }
  for (std::thread &w : writers) w.join();
  quorvex_set_message_handler(collect, &second);
  {
    Db d;
    d.exec("SELECT AddGeometryColumn(1, 'geom', 4326, 'POINT', 'XY')");
  }
  quorvex_set_message_handler(nullptr, nullptr);
  EXPECT_EQ(first.lines.size(), 200u);
  EXPECT_EQ(second.lines.size(), 1u);
  for (const std::string &line : first.lines)
    EXPECT_EQ(line, "AddGeometryColumn() error: argument 1 [table_name] is not of the String type\n");
}

}  // namespace
