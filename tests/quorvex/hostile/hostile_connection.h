// What the received-database checks share: a connection with the extension whose statements
// answer their values (or their error) as one text, the SQL literal of a text, a file test, a
// watch for opens of one file, and relaxed security for the life of a scope.
#ifndef ORVANTA_TESTS_QUORVEX_HOSTILE_CONNECTION_H
#define ORVANTA_TESTS_QUORVEX_HOSTILE_CONNECTION_H

#include <sqlite3.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "quorvex/quorvex.h"
#include "tests/quorvex/quorvex_connection.h"

namespace hostile {

inline std::string sqlText(const std::string &s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

inline bool exists(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

struct Connection : quorvex_test::QuorvexConnection {
  explicit Connection(const std::string &path) : QuorvexConnection(path) {}

  // Every value of every row (its bytes, "<null>" for NULL), each followed by "|", or
  // "<error: ...>" with SQLite's message; a statement's single parameter, when it has one, is
  // bound to `bound`.
  std::string run(const std::string &sql, const char *bound = nullptr) const {
    std::string out;
    const char *tail = sql.c_str();
    while (tail != nullptr && *tail != '\0') {
      sqlite3_stmt *st = nullptr;
      if (sqlite3_prepare_v2(db, tail, -1, &st, &tail) != SQLITE_OK) return out + "<error: " + sqlite3_errmsg(db) + ">";
      if (st == nullptr) break;
      if (bound != nullptr) sqlite3_bind_text(st, 1, bound, -1, SQLITE_TRANSIENT);
      int rc;
      while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        for (int c = 0; c < sqlite3_column_count(st); c++) {
          const auto *b = static_cast<const char *>(sqlite3_column_blob(st, c));
          out.append(b != nullptr ? b : "<null>", b != nullptr ? static_cast<size_t>(sqlite3_column_bytes(st, c)) : 6);
          out += '|';
        }
      }
      if (rc != SQLITE_DONE) out += std::string("<error: ") + sqlite3_errmsg(db) + ">";
      sqlite3_finalize(st);
      if (rc != SQLITE_DONE) break;
    }
    return out;
  }

  // The stored schema of one database of the connection, as one text.
  std::string schema(const std::string &name) const {
    return run("SELECT type, name, sql FROM \"" + name + "\".sqlite_master ORDER BY type, name");
  }
};

// Watches one file for any open or read (or only the events given) while it lives.
class OpenWatch {
 public:
  explicit OpenWatch(const std::string &path, uint32_t events = IN_OPEN | IN_ACCESS) {
    fd_ = inotify_init1(IN_NONBLOCK);
    if (fd_ >= 0) inotify_add_watch(fd_, path.c_str(), events);
  }
  ~OpenWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenWatch(const OpenWatch &) = delete;
  OpenWatch &operator=(const OpenWatch &) = delete;
  bool watching() const { return fd_ >= 0; }
  // True when the file was opened or read since the last call.
  bool touched() {
    char buf[4096];
    bool any = false;
    while (::read(fd_, buf, sizeof buf) > 0) any = true;
    return any;
  }

 private:
  int fd_ = -1;
};

// QUORVEX_SECURITY=relaxed for the life of the object.
class SecurityEnv {
 public:
  SecurityEnv() { setenv("QUORVEX_SECURITY", "relaxed", 1); }
  ~SecurityEnv() { unsetenv("QUORVEX_SECURITY"); }
};

}  // namespace hostile

#endif
