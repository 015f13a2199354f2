// Writes of the main database file gathered into larger ones while an import stores its tiles.
// SQLite writes a page at a time; the tiles of a section fill new pages one after the other, so
// that nearly every write continues the one before it. The file's own methods stay in charge:
// each wrapper below hands the gathered bytes to the file's own write before anything else of the
// file is asked for (a read, its size, a lock, a sync, a truncation, a file control), so the file
// never shows anything but what SQLite wrote, in the order it wrote it. Only the files of SQLite's
// own VFSes are gathered: a host's VFS may take each write of the main database file for one page
// (a page checksum or cipher does), and its files are handed SQLite's own writes. Nor is the file of
// a connection whose cache may be shared: another connection of that cache reads and writes the
// same file from its own thread, under the cache's mutex, which the gathering state has no share
// of.
#include <sqlite3.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "halvane/coverage/store/coverage_internal.h"

namespace hv2cov {
namespace {

// A write continuing the gathered bytes joins them until they reach this size. SQLite's own
// file writes take fewer than 128 KiB at a time (the unix one cuts a count to its low 17 bits).
constexpr size_t kGatherBytes = size_t{1} << 16;

struct Gathered {
  sqlite3_file *file = nullptr;
  const sqlite3_io_methods *own = nullptr;
  sqlite3_io_methods wrapped{};
  std::vector<unsigned char> bytes;
  sqlite3_int64 at = 0;   // the file offset of bytes[0]
  int error = SQLITE_OK;  // the first failed write of gathered bytes
  bool closed = false;    // SQLite closed the file: it has its own methods back
};

// The files whose writes are being gathered, each found again from the file SQLite calls with.
std::mutex registry_lock;
std::vector<Gathered *> registry;

Gathered *gathered_of(sqlite3_file *file) {
  std::lock_guard<std::mutex> guard(registry_lock);
  for (Gathered *g : registry)
    if (g->file == file) return g;
  return nullptr;
}

// Hands the gathered bytes to the file's own write.
int flush(Gathered *g) {
  if (g->bytes.empty()) return g->error;
  const int rc = g->own->xWrite(g->file, g->bytes.data(), static_cast<int>(g->bytes.size()), g->at);
  g->bytes.clear();
  if (rc != SQLITE_OK && g->error == SQLITE_OK) g->error = rc;
  return rc;
}

int gathered_write(sqlite3_file *file, const void *data, int amount, sqlite3_int64 offset) {
  Gathered *g = gathered_of(file);
  if (g->error != SQLITE_OK) return g->error;
  const auto *p = static_cast<const unsigned char *>(data);
  const size_t n = static_cast<size_t>(amount);
  if (!g->bytes.empty() && offset == g->at + static_cast<sqlite3_int64>(g->bytes.size()) &&
      g->bytes.size() + n <= kGatherBytes) {
    g->bytes.insert(g->bytes.end(), p, p + n);
    return SQLITE_OK;
  }
  const int rc = flush(g);
  if (rc != SQLITE_OK) return rc;
  if (n >= kGatherBytes) return g->own->xWrite(file, data, amount, offset);
  g->at = offset;
  g->bytes.assign(p, p + n);
  return SQLITE_OK;
}

// Every other method: the gathered bytes go first (a failure to write them is the answer), then
// the file's own method.
int gathered_close(sqlite3_file *file) {
  Gathered *g = gathered_of(file);
  flush(g);
  file->pMethods = g->own;
  g->closed = true;
  return g->own->xClose(file);
}
int gathered_read(sqlite3_file *file, void *data, int amount, sqlite3_int64 offset) {
  Gathered *g = gathered_of(file);
  const int rc = flush(g);
  return rc != SQLITE_OK ? rc : g->own->xRead(file, data, amount, offset);
}
int gathered_truncate(sqlite3_file *file, sqlite3_int64 size) {
  Gathered *g = gathered_of(file);
  const int rc = flush(g);
  return rc != SQLITE_OK ? rc : g->own->xTruncate(file, size);
}
int gathered_sync(sqlite3_file *file, int flags) {
  Gathered *g = gathered_of(file);
  const int rc = flush(g);
  return rc != SQLITE_OK ? rc : g->own->xSync(file, flags);
}
int gathered_file_size(sqlite3_file *file, sqlite3_int64 *size) {
  Gathered *g = gathered_of(file);
  const int rc = flush(g);
  return rc != SQLITE_OK ? rc : g->own->xFileSize(file, size);
}
int gathered_lock(sqlite3_file *file, int level) {
  Gathered *g = gathered_of(file);
  const int rc = flush(g);
  return rc != SQLITE_OK ? rc : g->own->xLock(file, level);
}
int gathered_unlock(sqlite3_file *file, int level) {
  Gathered *g = gathered_of(file);
  const int rc = flush(g);
  return rc != SQLITE_OK ? rc : g->own->xUnlock(file, level);
}
int gathered_check_reserved_lock(sqlite3_file *file, int *out) {
  Gathered *g = gathered_of(file);
  const int rc = flush(g);
  return rc != SQLITE_OK ? rc : g->own->xCheckReservedLock(file, out);
}
int gathered_file_control(sqlite3_file *file, int op, void *arg) {
  Gathered *g = gathered_of(file);
  const int rc = flush(g);
  return rc != SQLITE_OK ? rc : g->own->xFileControl(file, op, arg);
}
int gathered_sector_size(sqlite3_file *file) { return gathered_of(file)->own->xSectorSize(file); }
int gathered_device_characteristics(sqlite3_file *file) { return gathered_of(file)->own->xDeviceCharacteristics(file); }
int gathered_shm_map(sqlite3_file *file, int region, int size, int extend, void volatile **out) {
  Gathered *g = gathered_of(file);
  const int rc = flush(g);
  return rc != SQLITE_OK ? rc : g->own->xShmMap(file, region, size, extend, out);
}
int gathered_shm_lock(sqlite3_file *file, int offset, int n, int flags) {
  Gathered *g = gathered_of(file);
  const int rc = flush(g);
  return rc != SQLITE_OK ? rc : g->own->xShmLock(file, offset, n, flags);
}
void gathered_shm_barrier(sqlite3_file *file) {
  Gathered *g = gathered_of(file);
  flush(g);
  g->own->xShmBarrier(file);
}
int gathered_shm_unmap(sqlite3_file *file, int remove) {
  Gathered *g = gathered_of(file);
  const int rc = flush(g);
  return rc != SQLITE_OK ? rc : g->own->xShmUnmap(file, remove);
}
int gathered_fetch(sqlite3_file *file, sqlite3_int64 offset, int amount, void **out) {
  Gathered *g = gathered_of(file);
  *out = nullptr;
  const int rc = flush(g);
  return rc != SQLITE_OK ? rc : g->own->xFetch(file, offset, amount, out);
}
int gathered_unfetch(sqlite3_file *file, sqlite3_int64 offset, void *page) {
  return gathered_of(file)->own->xUnfetch(file, offset, page);
}

// Whether `vfs` is one SQLite builds in, whose files write any byte range they are handed.
bool writes_byte_ranges(const sqlite3_vfs *vfs) {
  if (vfs == nullptr) return false;
  for (const char *name : {"unix", "unix-excl", "unix-dotfile", "unix-none", "unix-namedsem", "unix-flock"})
    if (sqlite3_vfs_find(name) == vfs) return true;
  return false;
}

// Whether `file`, the main database file of `db`, belongs to a cache that other connections can
// share. A connection opened on the same file with a shared cache joins the cache of `db` exactly
// when `db` opened its own as shared (no other cache is found again), and then both hand out
// one file. A cache that is not shared now stays so: no connection can join it later.
bool shared_cache(sqlite3 *db, sqlite3_file *file, const sqlite3_vfs *vfs) {
  const char *name = sqlite3_db_filename(db, "main");
  if (name == nullptr || name[0] == '\0') return false;  // a temporary database: its cache is its own
  sqlite3 *probe = nullptr;
  sqlite3_file *seen = nullptr;
  const int rc = sqlite3_open_v2(name, &probe, SQLITE_OPEN_READONLY | SQLITE_OPEN_SHAREDCACHE, vfs->zName);
  const bool shared = rc == SQLITE_OK &&
                      sqlite3_file_control(probe, "main", SQLITE_FCNTL_FILE_POINTER, &seen) == SQLITE_OK &&
                      seen == file;
  // Which answer the probe could not give, gathering is left off.
  const bool known = rc == SQLITE_OK;
  sqlite3_close(probe);
  return shared || !known;
}

// The file's methods with each one it has wrapped.
sqlite3_io_methods wrap(const sqlite3_io_methods &own) {
  sqlite3_io_methods m = own;
  m.xClose = gathered_close;
  m.xRead = gathered_read;
  m.xWrite = gathered_write;
  m.xTruncate = gathered_truncate;
  m.xSync = gathered_sync;
  m.xFileSize = gathered_file_size;
  m.xLock = gathered_lock;
  m.xUnlock = gathered_unlock;
  m.xCheckReservedLock = gathered_check_reserved_lock;
  m.xFileControl = gathered_file_control;
  m.xSectorSize = gathered_sector_size;
  m.xDeviceCharacteristics = gathered_device_characteristics;
  if (own.iVersion >= 2) {
    if (own.xShmMap != nullptr) m.xShmMap = gathered_shm_map;
    if (own.xShmLock != nullptr) m.xShmLock = gathered_shm_lock;
    if (own.xShmBarrier != nullptr) m.xShmBarrier = gathered_shm_barrier;
    if (own.xShmUnmap != nullptr) m.xShmUnmap = gathered_shm_unmap;
  }
  if (own.iVersion >= 3) {
    if (own.xFetch != nullptr) m.xFetch = gathered_fetch;
    if (own.xUnfetch != nullptr) m.xUnfetch = gathered_unfetch;
  }
  return m;
}

}  // namespace

GatheredWrites::GatheredWrites(sqlite3 *db) {
  sqlite3_file *file = nullptr;
  sqlite3_vfs *vfs = nullptr;
  if (db == nullptr || sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
      file == nullptr || file->pMethods == nullptr)
    return;  // no file (a database in memory): nothing to gather
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_VFS_POINTER, &vfs) != SQLITE_OK || !writes_byte_ranges(vfs))
    return;                                 // a host's VFS: its files are handed SQLite's own writes
  if (shared_cache(db, file, vfs)) return;  // another connection's thread uses the file too
  auto *g = new Gathered;
  g->file = file;
  g->own = file->pMethods;
  g->wrapped = wrap(*g->own);
  g->bytes.reserve(kGatherBytes);
  {
    std::lock_guard<std::mutex> guard(registry_lock);
    // One gathering per file: a nested one leaves the outer one in charge.
    if (std::any_of(registry.begin(), registry.end(), [file](const Gathered *o) { return o->file == file; })) {
      delete g;
      return;
    }
    registry.push_back(g);
  }
  file->pMethods = &g->wrapped;
  state_ = g;
}

int GatheredWrites::finish() {
  auto *g = static_cast<Gathered *>(state_);
  if (g == nullptr) return SQLITE_OK;
  state_ = nullptr;
  flush(g);
  const int rc = g->error;
  // A file SQLite closed meanwhile has its own methods back already.
  if (!g->closed && g->file->pMethods == &g->wrapped) g->file->pMethods = g->own;
  {
    std::lock_guard<std::mutex> guard(registry_lock);
    registry.erase(std::remove(registry.begin(), registry.end(), g), registry.end());
  }
  delete g;
  return rc;
}

GatheredWrites::~GatheredWrites() { finish(); }

}  // namespace hv2cov
