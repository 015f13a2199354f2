// The connection the Quorvex tests open: a database (in memory unless a path is given) with
// the extension loaded on a connection cache of its own, closed and then its cache released
// at the end of its scope. A test's own connection derives from it and adds what it asks.
#ifndef ORVANTA_TESTS_QUORVEX_QUORVEX_CONNECTION_H
#define ORVANTA_TESTS_QUORVEX_QUORVEX_CONNECTION_H

#include <sqlite3.h>

#include <string>

#include "quorvex/quorvex.h"

namespace quorvex_test {

struct QuorvexConnection {
  sqlite3 *db = nullptr;
  ConnectionCache *cache = nullptr;
  explicit QuorvexConnection(const std::string &path = ":memory:") {
    sqlite3_open(path.c_str(), &db);
    cache = quorvex_alloc_connection();
    quorvex_init_ex(db, cache, 0);
  }
  ~QuorvexConnection() {
    sqlite3_close_v2(db);
    quorvex_cleanup_ex(cache);
  }
  QuorvexConnection(const QuorvexConnection &) = delete;
  QuorvexConnection &operator=(const QuorvexConnection &) = delete;
};

}  // namespace quorvex_test

#endif
