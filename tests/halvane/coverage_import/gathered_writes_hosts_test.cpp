// The import's gathered writes on hosts that meet them unusually.
// - A second connection reads the database file while a transaction's writes are gathered: a
//   connection of the same process (on the writer's own thread, so that it can only answer at
//   once or be told the file is busy: it never waits on the writer), one of the writer's shared
//   cache (whose file is then not gathered: the writer shares it) and python3's sqlite3 in another
//   process. Asked in the middle of each transaction and after it, each sees exactly the
//   committed rows (their count, their bytes, the ledger of committed batches, every blob's
//   CRC-32 and a clean quick_check) or is told the file is busy, never a torn page or a
//   rolled-back row.
// - A host's own VFS (a shim over the default one, registered as the default and named in the
//   URI): the file is byte-identical to the one the same work gives without gathering, the
//   shim's own write method saw every byte the file holds (its writes replayed give the file), and
//   it was handed SQLite's own writes, a page each (a host's VFS may checksum or encipher each
//   write as one page).
#include <gtest/gtest.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <new>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "halvane/coverage/store/coverage_internal.h"
#include "tests/halvane/coverage_import/gathered_files.h"

extern char **environ;

namespace {

using gathered_files::Bytes;
using gathered_files::file_bytes;
using gathered_files::Folder;

struct Db {
  sqlite3 *db = nullptr;
  explicit Db(const std::string &name, int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) {
    sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
  }
  ~Db() { sqlite3_close(db); }
  int run(const std::string &sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); }
  void exec(const std::string &sql) { ASSERT_EQ(run(sql), SQLITE_OK) << sql << ": " << sqlite3_errmsg(db); }
};

uint32_t crc_of(const unsigned char *p, size_t n) { return static_cast<uint32_t>(crc32(0L, p, static_cast<uInt>(n))); }

// What a reader saw: "busy", "error ...", or the rows and bytes of t, the ledger's sums, the count
// of blobs whose CRC-32 is not the one stored beside them, and quick_check's answer.
struct Seen {
  std::string state;  // "ok", "busy" or "error ..."
  long long rows = 0, bytes = 0, ledger_rows = 0, ledger_bytes = 0, bad = 0;
  std::string check;
};

Seen parse_seen(const std::string &line) {
  std::istringstream in(line);
  Seen s;
  in >> s.state;
  if (s.state == "ok") in >> s.rows >> s.bytes >> s.ledger_rows >> s.ledger_bytes >> s.bad >> s.check;
  if (s.state == "error") s.state = line;
  return s;
}

// One read by a second connection of this process, which never waits for a lock.
Seen read_here(sqlite3 *db) {
  Seen s;
  auto fail = [&](int rc) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    // A connection of the writer's shared cache meets the writer's table lock instead.
    s.state = rc == SQLITE_BUSY || rc == SQLITE_LOCKED ? "busy" : std::string("error ") + sqlite3_errmsg(db);
    return s;
  };
  int rc = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return fail(rc);
  sqlite3_stmt *st = nullptr;
  rc = sqlite3_prepare_v2(db, "SELECT data, digest FROM t", -1, &st, nullptr);
  if (rc != SQLITE_OK) return fail(rc);
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    const auto *p = static_cast<const unsigned char *>(sqlite3_column_blob(st, 0));
    const int n = sqlite3_column_bytes(st, 0);
    s.rows++;
    s.bytes += n;
    if (crc_of(p, static_cast<size_t>(n)) != static_cast<uint32_t>(sqlite3_column_int64(st, 1))) s.bad++;
  }
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) return fail(rc);
  rc = sqlite3_prepare_v2(db, "SELECT coalesce(sum(rows), 0), coalesce(sum(bytes), 0) FROM ledger", -1, &st, nullptr);
  if (rc != SQLITE_OK) return fail(rc);
  rc = sqlite3_step(st);
  s.ledger_rows = sqlite3_column_int64(st, 0);
  s.ledger_bytes = sqlite3_column_int64(st, 1);
  sqlite3_finalize(st);
  if (rc != SQLITE_ROW) return fail(rc);
  rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &st, nullptr);
  if (rc != SQLITE_OK) return fail(rc);
  rc = sqlite3_step(st);
  if (rc == SQLITE_ROW) s.check = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  if (rc != SQLITE_ROW) return fail(rc);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  s.state = "ok";
  return s;
}

// python3's sqlite3 in a process of its own, reading once for every line it is sent; it never
// waits for a lock either.
const char *const kPeerReader = R"(
import sqlite3, sys, zlib
con = sqlite3.connect(sys.argv[1], timeout=0, isolation_level=None)
for _ in sys.stdin:
    try:
        con.execute("BEGIN")
        rows = con.execute("SELECT data, digest FROM t").fetchall()
        ledger = con.execute("SELECT coalesce(sum(rows), 0), coalesce(sum(bytes), 0) FROM ledger").fetchone()
        check = con.execute("PRAGMA quick_check").fetchone()[0]
        con.execute("COMMIT")
        bad = sum(1 for data, digest in rows if zlib.crc32(data) != digest)
        print("ok", len(rows), sum(len(data) for data, _ in rows), ledger[0], ledger[1], bad, check, flush=True)
    except sqlite3.OperationalError as e:
        if con.in_transaction:
            con.execute("ROLLBACK")
        print("busy" if "locked" in str(e) else "error " + str(e), flush=True)
)";

class PeerReader {
 public:
  explicit PeerReader(const std::string &path) {
    int to[2], from[2];
    if (pipe(to) != 0 || pipe(from) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from[1], 1);
    posix_spawn_file_actions_addclose(&actions, to[1]);
    posix_spawn_file_actions_addclose(&actions, from[0]);
    const char *argv[] = {"/usr/bin/python3", "-c", kPeerReader, path.c_str(), nullptr};
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, const_cast<char **>(argv), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(to[0]);
    close(from[1]);
    to_ = fdopen(to[1], "w");
    from_ = fdopen(from[0], "r");
  }
  ~PeerReader() {
    if (to_ != nullptr) std::fclose(to_);
    if (from_ != nullptr) std::fclose(from_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  bool started() const { return pid_ > 0 && to_ != nullptr && from_ != nullptr; }
  Seen read() {
    std::fputs("read\n", to_);
    std::fflush(to_);
    char line[512];
    if (std::fgets(line, sizeof line, from_) == nullptr) return parse_seen("error: the reader ended");
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return parse_seen(text);
  }

 private:
  pid_t pid_ = -1;
  FILE *to_ = nullptr;
  FILE *from_ = nullptr;
};

// The committed state a reader must see.
struct Committed {
  long long rows = 0, bytes = 0;
};

void expect_committed(const Seen &s, const Committed &c, bool busy_allowed, const std::string &when) {
  SCOPED_TRACE(when);
  if (s.state == "busy") {
    EXPECT_TRUE(busy_allowed) << "told busy where the file can be read";
    return;
  }
  ASSERT_EQ(s.state, "ok");
  EXPECT_EQ(s.rows, c.rows);
  EXPECT_EQ(s.bytes, c.bytes);
  EXPECT_EQ(s.ledger_rows, c.rows);
  EXPECT_EQ(s.ledger_bytes, c.bytes);
  EXPECT_EQ(s.bad, 0);
  EXPECT_EQ(s.check, "ok");
}

enum class Reader { SameProcess, SharedCache, OtherProcess };

struct ReadCase {
  const char *journal;
  Reader reader;
};

TEST(GatheredWritesHosts, ReadersSeeOnlyCommittedData) {
  const ReadCase cases[] = {{"DELETE", Reader::SameProcess},   {"WAL", Reader::SameProcess},
                            {"DELETE", Reader::SharedCache},   {"WAL", Reader::SharedCache},
                            {"DELETE", Reader::OtherProcess},  {"WAL", Reader::OtherProcess},
                            {"TRUNCATE", Reader::OtherProcess}};
  for (const ReadCase &c : cases) {
    SCOPED_TRACE(std::string(c.journal) + (c.reader == Reader::SameProcess   ? ", same process"
                                           : c.reader == Reader::SharedCache ? ", shared cache"
                                                                             : ", other process"));
    Folder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string path = folder.path + "/read.db";
    // The two connections of a shared cache share one pager and one file: the writer's writes are
    // then not gathered (catalogue_test shows which connections are), and the reader still sees
    // committed data only.
    const bool shared = c.reader == Reader::SharedCache;
    const std::string name = shared ? "file:" + path + "?cache=shared" : path;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI;
    Db w(name, flags);
    w.exec(std::string("PRAGMA journal_mode = ") + c.journal);
    w.exec("PRAGMA cache_size = 20");  // small: pages spill in the middle of a transaction
    w.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, batch INTEGER, data BLOB, digest INTEGER)");
    w.exec("CREATE TABLE ledger (batch INTEGER PRIMARY KEY, rows INTEGER, bytes INTEGER)");
    std::optional<Db> here;
    std::optional<PeerReader> peer;
    if (c.reader != Reader::OtherProcess)
      here.emplace(name, flags);
    else
      peer.emplace(path);
    if (peer) {
      ASSERT_TRUE(peer->started());
    }
    auto read = [&] { return here ? read_here(here->db) : peer->read(); };
    // A reader in a rollback journal mode is told busy while the writer holds the file's lock;
    // one in WAL mode reads the last commit whatever the writer does.
    // Shared-cache readers meet the writer's table locks in every journal mode.
    const bool busy_allowed = std::string(c.journal) != "WAL" || shared;
    std::mt19937 rng(1234);
    Committed committed;
    int busy = 0, seen = 0;
    sqlite3_stmt *insert = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(w.db, "INSERT INTO t (batch, data, digest) VALUES (?, ?, ?)", -1, &insert, nullptr),
              SQLITE_OK);
    for (int batch = 1; batch <= 6; batch++) {
      const bool commit = batch % 3 != 0;
      w.exec("BEGIN");
      long long rows = 0, bytes = 0;
      {
        hv2cov::GatheredWrites gathered(w.db);
        for (int i = 0; i < 30; i++) {
          Bytes blob(1 + rng() % 30000);
          for (auto &b : blob) b = static_cast<unsigned char>(rng());
          sqlite3_bind_int(insert, 1, batch);
          sqlite3_bind_blob(insert, 2, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
          sqlite3_bind_int64(insert, 3, crc_of(blob.data(), blob.size()));
          ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE) << sqlite3_errmsg(w.db);
          sqlite3_reset(insert);
          rows++;
          bytes += static_cast<long long>(blob.size());
          if (i == 0 || i == 29) {
            const Seen s = read();
            busy += s.state == "busy";
            seen++;
            expect_committed(s, committed, busy_allowed,
                             "batch " + std::to_string(batch) + ", row " + std::to_string(i + 1));
          }
        }
        w.exec("INSERT INTO ledger (batch, rows, bytes) VALUES (" + std::to_string(batch) + ", " +
               std::to_string(rows) + ", " + std::to_string(bytes) + ")");
        EXPECT_EQ(gathered.finish(), SQLITE_OK);
      }
      w.exec(commit ? "COMMIT" : "ROLLBACK");
      if (commit) {
        committed.rows += rows;
        committed.bytes += bytes;
      }
      expect_committed(read(), committed, false, "after batch " + std::to_string(batch));
    }
    sqlite3_finalize(insert);
    EXPECT_EQ(seen, 12);
    if (!busy_allowed) {
      EXPECT_EQ(busy, 0);
    }
  }
}

// A shim VFS of the host's over the default one, which keeps, for every main database file it
// opens, the file as its own write and truncate methods have made it.
struct ShimFile {
  sqlite3_file base;
  sqlite3_file *real;
  bool main;
  std::string path;
};

struct Shim {
  sqlite3_vfs vfs{};
  sqlite3_vfs *real = nullptr;
  sqlite3_io_methods io{};
  std::map<std::string, Bytes> images;                // what the shim's writes made of each main file
  std::vector<std::pair<sqlite3_int64, int>> writes;  // the offset and size of each, in order
} shim;

ShimFile *shim_of(sqlite3_file *f) { return reinterpret_cast<ShimFile *>(f); }
sqlite3_file *real_of(sqlite3_file *f) { return shim_of(f)->real; }

int shim_close(sqlite3_file *f) {
  ShimFile *s = shim_of(f);
  const int rc = s->real->pMethods != nullptr ? s->real->pMethods->xClose(s->real) : SQLITE_OK;
  s->path.~basic_string();
  return rc;
}
int shim_read(sqlite3_file *f, void *p, int n, sqlite3_int64 at) {
  return real_of(f)->pMethods->xRead(real_of(f), p, n, at);
}
int shim_write(sqlite3_file *f, const void *p, int n, sqlite3_int64 at) {
  ShimFile *s = shim_of(f);
  if (s->main) {
    Bytes &image = shim.images[s->path];
    if (image.size() < static_cast<size_t>(at + n)) image.resize(static_cast<size_t>(at + n));
    std::memcpy(image.data() + at, p, static_cast<size_t>(n));
    shim.writes.emplace_back(at, n);
  }
  return s->real->pMethods->xWrite(s->real, p, n, at);
}
int shim_truncate(sqlite3_file *f, sqlite3_int64 size) {
  ShimFile *s = shim_of(f);
  if (s->main) {
    Bytes &image = shim.images[s->path];
    if (image.size() > static_cast<size_t>(size)) image.resize(static_cast<size_t>(size));
  }
  return s->real->pMethods->xTruncate(s->real, size);
}
int shim_sync(sqlite3_file *f, int flags) { return real_of(f)->pMethods->xSync(real_of(f), flags); }
int shim_file_size(sqlite3_file *f, sqlite3_int64 *size) { return real_of(f)->pMethods->xFileSize(real_of(f), size); }
int shim_lock(sqlite3_file *f, int level) { return real_of(f)->pMethods->xLock(real_of(f), level); }
int shim_unlock(sqlite3_file *f, int level) { return real_of(f)->pMethods->xUnlock(real_of(f), level); }
int shim_check_reserved_lock(sqlite3_file *f, int *out) {
  return real_of(f)->pMethods->xCheckReservedLock(real_of(f), out);
}
int shim_file_control(sqlite3_file *f, int op, void *arg) {
  return real_of(f)->pMethods->xFileControl(real_of(f), op, arg);
}
int shim_sector_size(sqlite3_file *f) { return real_of(f)->pMethods->xSectorSize(real_of(f)); }
int shim_device_characteristics(sqlite3_file *f) { return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f)); }
int shim_shm_map(sqlite3_file *f, int region, int size, int extend, void volatile **out) {
  return real_of(f)->pMethods->xShmMap(real_of(f), region, size, extend, out);
}
int shim_shm_lock(sqlite3_file *f, int offset, int n, int flags) {
  return real_of(f)->pMethods->xShmLock(real_of(f), offset, n, flags);
}
void shim_shm_barrier(sqlite3_file *f) { real_of(f)->pMethods->xShmBarrier(real_of(f)); }
int shim_shm_unmap(sqlite3_file *f, int remove) { return real_of(f)->pMethods->xShmUnmap(real_of(f), remove); }
int shim_fetch(sqlite3_file *f, sqlite3_int64 at, int n, void **out) {
  return real_of(f)->pMethods->xFetch(real_of(f), at, n, out);
}
int shim_unfetch(sqlite3_file *f, sqlite3_int64 at, void *page) {
  return real_of(f)->pMethods->xUnfetch(real_of(f), at, page);
}

int shim_open(sqlite3_vfs *, const char *name, sqlite3_file *f, int flags, int *out_flags) {
  ShimFile *s = shim_of(f);
  s->base.pMethods = nullptr;
  s->real = reinterpret_cast<sqlite3_file *>(s + 1);
  s->main = (flags & SQLITE_OPEN_MAIN_DB) != 0;
  new (&s->path) std::string(name != nullptr ? name : "");
  const int rc = shim.real->xOpen(shim.real, name, s->real, flags, out_flags);
  if (rc != SQLITE_OK) {
    s->path.~basic_string();
    return rc;
  }
  if (s->main && shim.images.count(s->path) == 0) shim.images[s->path] = file_bytes(s->path);
  s->base.pMethods = &shim.io;
  return SQLITE_OK;
}

void install_shim(bool as_default) {
  shim.real = sqlite3_vfs_find(nullptr);
  shim.vfs = *shim.real;
  shim.vfs.szOsFile = static_cast<int>(sizeof(ShimFile)) + shim.real->szOsFile;
  shim.vfs.zName = "hv2_host_shim";
  shim.vfs.pNext = nullptr;
  shim.vfs.xOpen = shim_open;
  shim.io = sqlite3_io_methods{3,
                               shim_close,
                               shim_read,
                               shim_write,
                               shim_truncate,
                               shim_sync,
                               shim_file_size,
                               shim_lock,
                               shim_unlock,
                               shim_check_reserved_lock,
                               shim_file_control,
                               shim_sector_size,
                               shim_device_characteristics,
                               shim_shm_map,
                               shim_shm_lock,
                               shim_shm_barrier,
                               shim_shm_unmap,
                               shim_fetch,
                               shim_unfetch};
  shim.images.clear();
  shim.writes.clear();
  sqlite3_vfs_register(&shim.vfs, as_default ? 1 : 0);
}

void remove_shim() {
  sqlite3_vfs_unregister(&shim.vfs);
  sqlite3_vfs_register(shim.real, 1);
}

// Seeded work like the import's: blobs inserted in one transaction, some updated, some deleted.
void work(Db &d, unsigned seed, bool gather) {
  std::mt19937 rng(seed);
  d.exec("BEGIN");
  {
    std::optional<hv2cov::GatheredWrites> gathered;
    if (gather) gathered.emplace(d.db);
    sqlite3_file *file = nullptr;
    ASSERT_EQ(sqlite3_file_control(d.db, "main", SQLITE_FCNTL_FILE_POINTER, &file), SQLITE_OK);
    for (int step = 0; step < 80; step++) {
      Bytes blob(rng() % 4 == 0 ? rng() % 200000 : rng() % 5000);
      for (auto &b : blob) b = static_cast<unsigned char>(rng());
      sqlite3_stmt *st = nullptr;
      const unsigned what = rng() % 10;
      const char *sql = what < 7   ? "INSERT INTO t (data) VALUES (?)"
                        : what < 9 ? "UPDATE t SET data = ? WHERE id % 7 = 3"
                                   : "DELETE FROM t WHERE id % 11 = 5 AND length(?) >= 0";
      ASSERT_EQ(sqlite3_prepare_v2(d.db, sql, -1, &st, nullptr), SQLITE_OK);
      sqlite3_bind_blob(st, 1, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
      EXPECT_EQ(sqlite3_step(st), SQLITE_DONE) << sqlite3_errmsg(d.db);
      sqlite3_finalize(st);
    }
    if (gathered) {
      EXPECT_EQ(gathered->finish(), SQLITE_OK);
      // The host's methods are the file's again.
      EXPECT_EQ(file->pMethods, &shim.io);
    }
  }
  d.exec("COMMIT");
}

struct VfsCase {
  const char *journal;
  bool as_default;  // else named in the URI
};

TEST(GatheredWritesHosts, AHostsVfsSeesEveryWrite) {
  const VfsCase cases[] = {{"DELETE", true}, {"WAL", true}, {"DELETE", false}, {"WAL", false}, {"PERSIST", false}};
  for (const VfsCase &c : cases) {
    SCOPED_TRACE(std::string(c.journal) + (c.as_default ? ", the default VFS" : ", a VFS named in the URI"));
    Folder folder;
    ASSERT_FALSE(folder.path.empty());
    install_shim(c.as_default);
    std::map<bool, std::vector<std::pair<sqlite3_int64, int>>> writes;
    for (const bool gather : {false, true}) {
      const std::string path = folder.path + (gather ? "/gathered.db" : "/plain.db");
      const std::string name = c.as_default ? path : "file:" + path + "?vfs=hv2_host_shim";
      shim.writes.clear();
      {
        Db d(name, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI);
        ASSERT_NE(d.db, nullptr);
        d.exec(std::string("PRAGMA journal_mode = ") + c.journal);
        d.exec("PRAGMA cache_size = 20");
        d.exec("CREATE TABLE IF NOT EXISTS t (id INTEGER PRIMARY KEY, data BLOB)");
        for (unsigned pass = 0; pass < 2; pass++) work(d, 77 + pass, gather);
        if (std::string(c.journal) == "WAL") d.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        EXPECT_EQ(d.run("PRAGMA integrity_check"), SQLITE_OK);
      }
      writes[gather] = shim.writes;
      const Bytes file = file_bytes(path);
      EXPECT_GT(file.size(), 100000u);
      EXPECT_TRUE(shim.images[path] == file)
          << (gather ? "gathered" : "plain") << ": the shim's writes do not make the file";
    }
    remove_shim();
    EXPECT_TRUE(file_bytes(folder.path + "/plain.db") == file_bytes(folder.path + "/gathered.db"))
        << "the files differ";
    // A host's VFS may take each write of the main database file for one page (a page checksum
    // or cipher does): it is handed SQLite's own writes, the same ones as without gathering,
    // each one page at a page boundary.
    EXPECT_FALSE(writes[false].empty());
    EXPECT_TRUE(writes[true] == writes[false])
        << writes[true].size() << " writes met the shim, " << writes[false].size() << " without gathering";
    long not_pages = 0;
    for (const auto &[at, n] : writes[true]) not_pages += n != 4096 || at % 4096 != 0;
    EXPECT_EQ(not_pages, 0) << "writes of the gathering that are not one page";
  }
}

// SQLite's own VFS is gathered: while the gathering lives the file has methods of its own, and
// after finish() the file's own methods again; a host's VFS keeps its methods throughout.
TEST(GatheredWritesHosts, OnlySqlitesOwnVfsIsGathered) {
  for (const bool host : {false, true}) {
    SCOPED_TRACE(host ? "a host's VFS" : "SQLite's own VFS");
    Folder folder;
    ASSERT_FALSE(folder.path.empty());
    if (host) install_shim(true);
    {
      Db d(folder.path + "/own.db");
      d.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, data BLOB)");
      d.exec("BEGIN");
      sqlite3_file *file = nullptr;
      ASSERT_EQ(sqlite3_file_control(d.db, "main", SQLITE_FCNTL_FILE_POINTER, &file), SQLITE_OK);
      const sqlite3_io_methods *own = file->pMethods;
      EXPECT_EQ(own == &shim.io, host);
      hv2cov::GatheredWrites gathered(d.db);
      EXPECT_EQ(file->pMethods != own, !host);
      d.exec("INSERT INTO t (data) SELECT zeroblob(100000) FROM (SELECT 1 UNION ALL SELECT 2)");
      EXPECT_EQ(gathered.finish(), SQLITE_OK);
      EXPECT_EQ(file->pMethods, own);
      d.exec("COMMIT");
    }
    if (host) remove_shim();
  }
}

}  // namespace
