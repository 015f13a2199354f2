// The coverage's catalogue (extent and statistics in raster_coverages) against the sections an
// import committed, and imports beside other connections.
// - Interruptions: {a VFS whose n-th write fails with every change after it (a power cut), the
//   process ending right after each file's COMMIT} x {a directory of three files, one file} x
//   {DELETE, WAL}. Reopened, the database holds whole sections only, and the catalogue equals
//   the figures computed here from the source cells of the committed sections alone (count,
//   no-data count, extremes, histogram exactly, mean and sum of squared deviations to rounding),
//   and byte for byte what a recomputation over those sections stores.
// - Two threads importing into one file (two coverages, one coverage) with a third connection
//   reading, in DELETE and WAL: each call answers 0, or -1 with nothing of its file left, and
//   each catalogue matches its sections.
// - A sibling of the importer's shared cache reading and writing meanwhile (run under
//   ThreadSanitizer too): the import completes, integrity_check ok; a shared-cache connection's
//   writes are not gathered, a private one's are.
// - A sibling holding a statement open on the coverage's tables: the import completes once the
//   statement is reset, or (no busy timeout to wait) fails saying why and leaves no rows.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "halvane/coverage/coverage.h"
#include "halvane/coverage/store/coverage_internal.h"
#include "tests/halvane/coverage_import/gathered_files.h"
#include "tests/quorvex/metadata/metadata_test_util.h"

namespace {

using gathered_files::Folder;

constexpr int kNoData = 255;  // the coverage's no-data value; the grids' NODATA cells become it

// ---- a VFS over the default one whose writes fail from the n-th on ----

std::atomic<long> cut_writes{0};
std::atomic<long> cut_limit{LONG_MAX};
sqlite3_vfs *cut_base = nullptr;

struct CutFile {
  sqlite3_file base;
  sqlite3_file *real;
};
sqlite3_file *real_of(sqlite3_file *f) { return reinterpret_cast<CutFile *>(f)->real; }
bool is_cut() { return cut_writes.load() >= cut_limit.load(); }

int c_close(sqlite3_file *f) { return real_of(f)->pMethods->xClose(real_of(f)); }
int c_read(sqlite3_file *f, void *p, int n, sqlite3_int64 o) {
  return real_of(f)->pMethods->xRead(real_of(f), p, n, o);
}
int c_write(sqlite3_file *f, const void *p, int n, sqlite3_int64 o) {
  if (++cut_writes >= cut_limit.load()) return SQLITE_IOERR_WRITE;
  return real_of(f)->pMethods->xWrite(real_of(f), p, n, o);
}
int c_truncate(sqlite3_file *f, sqlite3_int64 size) {
  return is_cut() ? SQLITE_IOERR_TRUNCATE : real_of(f)->pMethods->xTruncate(real_of(f), size);
}
int c_sync(sqlite3_file *f, int flags) {
  return is_cut() ? SQLITE_IOERR_FSYNC : real_of(f)->pMethods->xSync(real_of(f), flags);
}
int c_size(sqlite3_file *f, sqlite3_int64 *s) { return real_of(f)->pMethods->xFileSize(real_of(f), s); }
int c_lock(sqlite3_file *f, int l) { return real_of(f)->pMethods->xLock(real_of(f), l); }
int c_unlock(sqlite3_file *f, int l) { return real_of(f)->pMethods->xUnlock(real_of(f), l); }
int c_reserved(sqlite3_file *f, int *o) { return real_of(f)->pMethods->xCheckReservedLock(real_of(f), o); }
int c_control(sqlite3_file *f, int op, void *a) { return real_of(f)->pMethods->xFileControl(real_of(f), op, a); }
int c_sector(sqlite3_file *f) { return real_of(f)->pMethods->xSectorSize(real_of(f)); }
int c_device(sqlite3_file *f) { return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f)); }
int c_shm_map(sqlite3_file *f, int r, int s, int e, void volatile **o) {
  return real_of(f)->pMethods->xShmMap(real_of(f), r, s, e, o);
}
int c_shm_lock(sqlite3_file *f, int o, int n, int fl) { return real_of(f)->pMethods->xShmLock(real_of(f), o, n, fl); }
void c_shm_barrier(sqlite3_file *f) { real_of(f)->pMethods->xShmBarrier(real_of(f)); }
int c_shm_unmap(sqlite3_file *f, int d) { return real_of(f)->pMethods->xShmUnmap(real_of(f), d); }
int c_fetch(sqlite3_file *, sqlite3_int64, int, void **p) {
  *p = nullptr;
  return SQLITE_OK;
}
int c_unfetch(sqlite3_file *, sqlite3_int64, void *) { return SQLITE_OK; }

const sqlite3_io_methods cut_methods = {3,        c_close,   c_read,     c_write,       c_truncate,  c_sync,
                                        c_size,   c_lock,    c_unlock,   c_reserved,    c_control,   c_sector,
                                        c_device, c_shm_map, c_shm_lock, c_shm_barrier, c_shm_unmap, c_fetch,
                                        c_unfetch};

int cut_open(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *f, int flags, int *out) {
  auto *c = reinterpret_cast<CutFile *>(f);
  c->real = reinterpret_cast<sqlite3_file *>(c + 1);
  const int rc = cut_base->xOpen(cut_base, name, c->real, flags, out);
  c->base.pMethods = c->real->pMethods != nullptr ? &cut_methods : nullptr;
  return rc;
}
int cut_delete(sqlite3_vfs *, const char *name, int sync) {
  return is_cut() ? SQLITE_IOERR_DELETE : cut_base->xDelete(cut_base, name, sync);
}
int cut_access(sqlite3_vfs *, const char *name, int flags, int *out) {
  return cut_base->xAccess(cut_base, name, flags, out);
}
int cut_full(sqlite3_vfs *, const char *name, int n, char *out) {
  return cut_base->xFullPathname(cut_base, name, n, out);
}
int cut_random(sqlite3_vfs *, int n, char *out) { return cut_base->xRandomness(cut_base, n, out); }
int cut_sleep(sqlite3_vfs *, int us) { return cut_base->xSleep(cut_base, us); }
int cut_time(sqlite3_vfs *, double *t) { return cut_base->xCurrentTime(cut_base, t); }
int cut_error(sqlite3_vfs *, int n, char *out) { return cut_base->xGetLastError(cut_base, n, out); }

const char *cut_vfs_name() {
  static sqlite3_vfs vfs = [] {
    cut_base = sqlite3_vfs_find(nullptr);
    sqlite3_vfs v{};
    v.iVersion = 1;
    v.szOsFile = static_cast<int>(sizeof(CutFile)) + cut_base->szOsFile;
    v.mxPathname = cut_base->mxPathname;
    v.zName = "catalogue_cut";
    v.xOpen = cut_open;
    v.xDelete = cut_delete;
    v.xAccess = cut_access;
    v.xFullPathname = cut_full;
    v.xRandomness = cut_random;
    v.xSleep = cut_sleep;
    v.xCurrentTime = cut_time;
    v.xGetLastError = cut_error;
    return v;
  }();
  static const int registered = sqlite3_vfs_register(&vfs, 0);
  EXPECT_EQ(registered, SQLITE_OK);
  return vfs.zName;
}

// ---- connections, grids and the figures expected of them ----

// The database at `path` through the VFS named (the default one when none), in a cache of its own
// or a shared one, with a busy timeout of 20 s.
std::string uri(const std::string &path, const char *vfs, bool shared) {
  std::string u = "file:" + path;
  if (vfs != nullptr) u += std::string("?vfs=") + vfs;
  if (shared) u += vfs != nullptr ? "&cache=shared" : "?cache=shared";
  return u;
}

struct Conn : metadata_test::Connection {
  explicit Conn(const std::string &path, const char *vfs = nullptr, bool shared = false)
      : Connection(uri(path, vfs, shared).c_str()) {
    sqlite3_busy_timeout(db, 20000);
  }
  int run(const std::string &sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); }
  int import(const std::string &coverage, const std::string &path, bool directory) {
    hv2_coverage *cov = hv2_create_coverage_from_dbms(db, coverage.c_str());
    EXPECT_NE(cov, nullptr);
    if (cov == nullptr) return -2;
    const int rc = directory ? hv2_import_section_directory(db, path.c_str(), "asc", cov, 0, 4326, 0)
                             : hv2_import_section_file(db, path.c_str(), cov, 0, 4326, 0);
    hv2_destroy_coverage(cov);
    return rc;
  }
};

// One ASCII grid: whole tiles of 256, its lower-left corner, its cells (top row first).
struct Grid {
  std::string name;  // the section's name
  int cols, rows, x0, y0;
  std::vector<int> cells;  // 0..254, or -1 for NODATA
};

Grid make_grid(const std::string &name, int cols, int rows, int x0, int y0, unsigned seed) {
  Grid g{name, cols, rows, x0, y0, {}};
  std::mt19937 rng(seed);
  const int lo = static_cast<int>(rng() % 60), hi = 150 + static_cast<int>(rng() % 105);
  for (int i = 0; i < cols * rows; i++)
    g.cells.push_back(rng() % 17 == 0 ? -1 : lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo)));
  return g;
}

void write_grid(const Grid &g, const std::string &folder) {
  std::ofstream out(folder + "/" + g.name + ".asc");
  out << "ncols " << g.cols << "\nnrows " << g.rows << "\nxllcorner " << g.x0 << "\nyllcorner " << g.y0
      << "\ncellsize 1\nNODATA_value -9999\n";
  for (int r = 0; r < g.rows; r++) {
    for (int c = 0; c < g.cols; c++)
      out << (c ? " " : "") << (g.cells[r * g.cols + c] < 0 ? -9999 : g.cells[r * g.cols + c]);
    out << "\n";
  }
}

// The catalogue's figures as they follow from the cells of the given grids alone.
struct Figures {
  double count = 0, no_data = 0, min = 1e300, max = -1e300;
  long double mean = 0, ssd = 0;
  std::array<double, 256> hist{};
  double minx = 1e300, miny = 1e300, maxx = -1e300, maxy = -1e300;
};

Figures figures_of(const std::vector<const Grid *> &grids) {
  Figures f;
  long double sum = 0;
  for (const Grid *g : grids) {
    f.minx = std::min(f.minx, static_cast<double>(g->x0));
    f.miny = std::min(f.miny, static_cast<double>(g->y0));
    f.maxx = std::max(f.maxx, static_cast<double>(g->x0 + g->cols));
    f.maxy = std::max(f.maxy, static_cast<double>(g->y0 + g->rows));
    for (int v : g->cells) {
      if (v < 0) {
        f.no_data++;
        continue;
      }
      f.count++;
      sum += v;
      f.min = std::min(f.min, static_cast<double>(v));
      f.max = std::max(f.max, static_cast<double>(v));
      f.hist[static_cast<size_t>(v)]++;
    }
  }
  f.mean = f.count > 0 ? sum / f.count : 0;
  for (const Grid *g : grids)
    for (int v : g->cells)
      if (v >= 0) f.ssd += (v - f.mean) * (v - f.mean);
  return f;
}

// Makes the database: spatial metadata, the raster catalogue and the coverages (UINT8
// DATAGRID, 256 x 256 tiles, 1 x 1 pixels, no-data 255), in the journal mode given.
void make_database(const std::string &path, const std::string &mode, const std::vector<std::string> &coverages) {
  std::remove(path.c_str());
  Conn c(path);
  c.exec("PRAGMA journal_mode = " + mode);
  c.exec("SELECT InitSpatialMetaData(1, 'WGS84')");
  c.exec("SELECT CreateRasterCoveragesTable()");
  hv2_pixel *nd = hv2_create_pixel(HV2_SAMPLE_UINT8, HV2_PIXEL_DATAGRID, 1);
  hv2_set_pixel_sample_uint8(nd, 0, kNoData);
  for (const std::string &name : coverages)
    EXPECT_EQ(hv2_create_dbms_coverage(c.db, name.c_str(), HV2_SAMPLE_UINT8, HV2_PIXEL_DATAGRID, 1,
                                       HV2_COMPRESSION_DEFLATE, 100, 256, 256, 4326, 1.0, 1.0, nd, nullptr),
              0);
  hv2_destroy_pixel(nd);
}

void copy_file(const std::string &from, const std::string &to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  out << in.rdbuf();
  std::remove((to + "-wal").c_str());
  std::remove((to + "-shm").c_str());
  std::remove((to + "-journal").c_str());
}

// The coverage's catalogue row: the four extent corners and the statistics in hex.
std::string catalogue_row(Conn &c, const std::string &coverage) {
  const auto r = c.rows(
      "SELECT extent_minx, extent_miny, extent_maxx, extent_maxy, hex(statistics) FROM "
      "raster_coverages WHERE coverage_name = '" +
      coverage + "'");
  return r.size() == 1 ? r[0] : "no row";
}

// Checks the database as it is against the grids whose sections it holds: whole sections only,
// and the catalogue as the committed sections give it. The names of those sections.
std::set<std::string> check_catalogue(Conn &c, const std::string &coverage, const std::vector<Grid> &grids,
                                      const std::string &what) {
  std::set<std::string> names;
  EXPECT_EQ(c.rows("PRAGMA integrity_check"), std::vector<std::string>{"ok"}) << what;
  std::vector<const Grid *> committed;
  for (const std::string &row :
       c.rows("SELECT section_name, (SELECT count(*) FROM \"" + coverage +
              "_tiles\" t WHERE t.section_id = s.section_id) FROM \"" + coverage + "_sections\" s")) {
    const std::string name = row.substr(0, row.find('|'));
    const long tiles = std::stol(row.substr(row.find('|') + 1));
    names.insert(name);
    const Grid *g = nullptr;
    for (const Grid &each : grids)
      if (each.name == name) g = &each;
    if (g == nullptr) {
      ADD_FAILURE() << what << ": a section of no source: " << name;
      continue;
    }
    EXPECT_EQ(tiles, (g->cols / 256) * (g->rows / 256)) << what << ": section " << name << " is whole";
    committed.push_back(g);
  }
  EXPECT_EQ(c.rows("SELECT count(*) FROM \"" + coverage + "_tile_data\" WHERE tile_id NOT IN (SELECT tile_id FROM \"" +
                   coverage + "_tiles\")"),
            std::vector<std::string>{"0"})
      << what;
  const std::string stored = catalogue_row(c, coverage);
  if (committed.empty()) {
    EXPECT_EQ(stored, "NULL|NULL|NULL|NULL|") << what << ": nothing committed, nothing described";
    return names;
  }
  // Byte for byte what a recomputation over the committed sections stores.
  c.exec("SAVEPOINT recompute");
  EXPECT_EQ(hv2_update_dbms_coverage(c.db, coverage.c_str()), 0) << what;
  EXPECT_EQ(catalogue_row(c, coverage), stored) << what;
  c.exec("ROLLBACK TO recompute");
  c.exec("RELEASE recompute");
  // The figures of the committed sections' source cells.
  const Figures f = figures_of(committed);
  const auto ext = c.rows("SELECT extent_minx = " + std::to_string(f.minx) +
                          ", extent_miny = " + std::to_string(f.miny) + ", extent_maxx = " + std::to_string(f.maxx) +
                          ", extent_maxy = " + std::to_string(f.maxy) +
                          " FROM raster_coverages WHERE coverage_name = '" + coverage + "'");
  EXPECT_EQ(ext, std::vector<std::string>{"1|1|1|1"}) << what << ": extent " << stored.substr(0, 60);
  hv2_raster_statistics *s = hv2_create_raster_statistics_from_dbms(c.db, coverage.c_str());
  EXPECT_NE(s, nullptr) << what;
  if (s == nullptr) return names;
  EXPECT_EQ(s->count, f.count) << what;
  EXPECT_EQ(s->no_data, f.no_data) << what;
  EXPECT_EQ(s->bands[0].min, f.min) << what;
  EXPECT_EQ(s->bands[0].max, f.max) << what;
  EXPECT_NEAR(s->bands[0].mean, static_cast<double>(f.mean), 1e-12 * 255) << what;
  EXPECT_NEAR(s->bands[0].sum_sq_diff, static_cast<double>(f.ssd), 1e-9 * static_cast<double>(f.ssd)) << what;
  bool same = s->bands[0].num_histogram_bins == 256;
  for (int k = 0; same && k < 256; k++) same = s->bands[0].histogram[k] == f.hist[static_cast<size_t>(k)];
  EXPECT_TRUE(same) << what << ": the histogram counts every valid cell by value";
  hv2_destroy_raster_statistics(s);
  return names;
}

// The library's messages while a test runs, for the checks that read them.
struct Messages {
  std::mutex lock;
  std::string text;
  std::condition_variable changed;
  static void take(void *self, const char *m) {
    auto *me = static_cast<Messages *>(self);
    std::lock_guard<std::mutex> hold(me->lock);
    me->text += m;
    me->changed.notify_all();
  }
  Messages() { hv2_set_message_handler(take, this); }
  ~Messages() { hv2_set_message_handler(nullptr, nullptr); }
  bool wait_for(const std::string &needle) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, std::chrono::seconds(120), [&] { return text.find(needle) != std::string::npos; });
  }
  void clear() {
    std::lock_guard<std::mutex> hold(lock);
    text.clear();
  }
  std::string all() {
    std::lock_guard<std::mutex> hold(lock);
    return text;
  }
};

// Three grids of 512 x 256 (two tiles each) side by side and overlapping, in one folder.
struct Sources {
  Folder folder;
  std::vector<Grid> grids;
  explicit Sources(const std::string &prefix = "s", int x0 = 1000, unsigned seed = 7) {
    for (int i = 0; i < 3; i++) {
      grids.push_back(make_grid(prefix + std::to_string(i), 512, 256, x0 + 300 * i, 5000 - 100 * i, seed + i));
      write_grid(grids.back(), folder.path);
    }
  }
  std::string file(int i) const { return folder.path + "/" + grids[static_cast<size_t>(i)].name + ".asc"; }
};

struct Shape {
  const char *name;
  bool directory;
};
const Shape kShapes[] = {{"directory of three files", true}, {"one file", false}};
const char *const kModes[] = {"DELETE", "WAL"};

// ---- interruptions ----

TEST(CatalogueAfterInterruption, AWriteFailingFromTheNthOn) {
  const char *vfs = cut_vfs_name();
  Sources src;
  Messages quiet;
  for (const char *mode : kModes)
    for (const Shape &shape : kShapes) {
      const std::string what = std::string(mode) + ", " + shape.name;
      const std::string tmpl = src.folder.path + "/template.sqlite", db = src.folder.path + "/cut.sqlite";
      make_database(tmpl, mode, {"cv"});
      const std::string target = shape.directory ? src.folder.path : src.file(1);
      // The writes of the whole import, then a cut at points spread over them.
      copy_file(tmpl, db);
      cut_limit = LONG_MAX;
      cut_writes = 0;
      long imported = 0;  // the writes until the call returned
      {
        Conn c(db, vfs);
        ASSERT_EQ(c.import("cv", target, shape.directory), 0) << what;
        imported = cut_writes.load();
      }
      const long total = cut_writes.load();  // with the writes of the close (a WAL checkpoint)
      ASSERT_GT(total, 20) << what;
      std::set<size_t> seen_counts;
      for (int step = 0; step <= 16; step++) {
        const long n = 1 + (total - 1) * step / 16 + (step % 3);  // not only the round points
        copy_file(tmpl, db);
        cut_writes = 0;
        cut_limit = n;
        int rc;
        {
          Conn c(db, vfs);
          rc = c.import("cv", target, shape.directory);
        }
        cut_limit = LONG_MAX;
        Conn again(db);
        const auto names = check_catalogue(again, "cv", src.grids,
                                           what + ", write " + std::to_string(n) + " of " + std::to_string(total));
        if (n <= imported) {
          EXPECT_EQ(rc, -1) << what << " cut at " << n;
        } else {
          EXPECT_EQ(rc, 0) << what;
        }
        if (!shape.directory) {
          EXPECT_TRUE(names.empty() || (names.size() == 1 && rc == 0)) << what << " at " << n;
        }
        seen_counts.insert(names.size());
      }
      // The cuts fell before, between and after the files.
      if (shape.directory) {
        EXPECT_EQ(seen_counts, (std::set<size_t>{0, 1, 2, 3})) << what;
      }
    }
}

TEST(CatalogueAfterInterruption, TheProcessEndingAfterEachCommit) {
  Sources src;
  Messages quiet;
  for (const char *mode : kModes)
    for (const Shape &shape : kShapes) {
      const int files = shape.directory ? 3 : 1;
      for (int k = 1; k <= files; k++) {
        const std::string what = std::string(mode) + ", " + shape.name + ", ended after commit " + std::to_string(k);
        const std::string db = src.folder.path + "/abort.sqlite";
        make_database(db, mode, {"cv"});
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
          // The child ends the moment its k-th COMMIT has returned: no close, no later statement.
          sqlite3 *db_handle = nullptr;
          Conn c(db);
          db_handle = c.db;
          static int commits = 0, wanted = 0;
          wanted = k;
          sqlite3_trace_v2(
              db_handle, SQLITE_TRACE_PROFILE,
              [](unsigned, void *, void *p, void *) -> int {
                const char *sql = sqlite3_sql(static_cast<sqlite3_stmt *>(p));
                if (sql != nullptr && std::strcmp(sql, "COMMIT") == 0 &&
                    sqlite3_get_autocommit(sqlite3_db_handle(static_cast<sqlite3_stmt *>(p))) && ++commits == wanted)
                  _exit(0);
                return 0;
              },
              nullptr);
          c.import("cv", shape.directory ? src.folder.path : src.file(2), shape.directory);
          _exit(3);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what << ": status " << status;
        Conn again(db);
        const auto names = check_catalogue(again, "cv", src.grids, what);
        EXPECT_EQ(names.size(), static_cast<size_t>(k)) << what;
      }
    }
}

// ---- the merge against the recomputation ----

// Seeded directories of grids of every sample type an ASCII grid imports into (sizes that leave
// edge tiles, offsets that overlap and leave gaps, NODATA cells, ranges that widen from file to
// file): the catalogue each file's merge leaves is byte for byte the one a recomputation over
// every section stores.
TEST(CatalogueMerge, EqualsTheRecomputationOverEverySection) {
  struct Type {
    unsigned char sample;
    const char *name;
    double lo, hi;
    bool integer;
  };
  const Type types[] = {
      {HV2_SAMPLE_UINT8, "UINT8", 0, 254, true},        {HV2_SAMPLE_INT8, "INT8", -120, 120, true},
      {HV2_SAMPLE_INT16, "INT16", -30000, 30000, true}, {HV2_SAMPLE_UINT16, "UINT16", 0, 65000, true},
      {HV2_SAMPLE_INT32, "INT32", -2e9, 2e9, true},     {HV2_SAMPLE_UINT32, "UINT32", 0, 4e9, true},
      {HV2_SAMPLE_FLOAT, "FLOAT", -1e4, 1e5, false},    {HV2_SAMPLE_DOUBLE, "DOUBLE", -3e7, 9e8, false}};
  Messages quiet;
  std::mt19937 rng(20261230);
  for (const Type &t : types)
    for (int seed = 0; seed < 3; seed++) {
      const std::string what = std::string(t.name) + ", seed " + std::to_string(seed);
      Folder folder;
      const int files = 2 + static_cast<int>(rng() % 4);
      for (int f = 0; f < files; f++) {
        const int cols = 20 + static_cast<int>(rng() % 600), rows = 1 + static_cast<int>(rng() % 400);
        const int x0 = static_cast<int>(rng() % 1500), y0 = static_cast<int>(rng() % 1500);
        // Each file's values in a range of its own within the type's.
        std::uniform_real_distribution<double> span(t.lo, t.hi);
        double a = span(rng), b = span(rng);
        if (a > b) std::swap(a, b);
        std::uniform_real_distribution<double> value(a, b);
        std::ofstream out(folder.path + "/g" + std::to_string(f) + ".asc");
        out << "ncols " << cols << "\nnrows " << rows << "\nxllcorner " << x0 << "\nyllcorner " << y0
            << "\ncellsize 1\nNODATA_value -9999\n";
        char cell[64];
        for (int r = 0; r < rows; r++) {
          for (int c = 0; c < cols; c++) {
            const double v = value(rng);
            if (rng() % 23 == 0)
              std::snprintf(cell, sizeof cell, "-9999");
            else if (t.integer)
              std::snprintf(cell, sizeof cell, "%.0f", std::floor(v));
            else
              std::snprintf(cell, sizeof cell, "%.9g", v);
            out << (c ? " " : "") << cell;
          }
          out << "\n";
        }
      }
      const std::string db = folder.path + "/merge.sqlite";
      {
        Conn c(db);
        c.exec("SELECT InitSpatialMetaData(1, 'WGS84')");
        c.exec("SELECT CreateRasterCoveragesTable()");
        hv2_pixel *nd = hv2_create_pixel(t.sample, HV2_PIXEL_DATAGRID, 1);
        switch (t.sample) {
          case HV2_SAMPLE_UINT8: hv2_set_pixel_sample_uint8(nd, 0, 255); break;
          case HV2_SAMPLE_INT8: hv2_set_pixel_sample_int8(nd, -128); break;
          case HV2_SAMPLE_INT16: hv2_set_pixel_sample_int16(nd, -32768); break;
          case HV2_SAMPLE_UINT16: hv2_set_pixel_sample_uint16(nd, 0, 65535); break;
          case HV2_SAMPLE_INT32: hv2_set_pixel_sample_int32(nd, -2147483647 - 1); break;
          case HV2_SAMPLE_UINT32: hv2_set_pixel_sample_uint32(nd, 4294967295u); break;
          case HV2_SAMPLE_FLOAT: hv2_set_pixel_sample_float(nd, -9999.0f); break;
          default: hv2_set_pixel_sample_double(nd, -9999.0);
        }
        ASSERT_EQ(hv2_create_dbms_coverage(c.db, "cv", t.sample, HV2_PIXEL_DATAGRID, 1, HV2_COMPRESSION_DEFLATE, 100,
                                           256, 256, 4326, 1.0, 1.0, nd, nullptr),
                  0)
            << what;
        hv2_destroy_pixel(nd);
      }
      Conn c(db);
      ASSERT_EQ(c.import("cv", folder.path, true), 0) << what << ": " << quiet.all();
      EXPECT_EQ(c.rows("SELECT count(*) FROM cv_sections"), std::vector<std::string>{std::to_string(files)}) << what;
      const std::string stored = catalogue_row(c, "cv");
      c.exec("SAVEPOINT recompute");
      EXPECT_EQ(hv2_update_dbms_coverage(c.db, "cv"), 0) << what;
      EXPECT_EQ(catalogue_row(c, "cv"), stored) << what;
      c.exec("ROLLBACK TO recompute");
      c.exec("RELEASE recompute");
    }
}

// ---- other connections ----

// Reads, until told to stop, each coverage's catalogue and its sections in one read transaction:
// the extent must be the sections' and the statistics' counts their sum in every snapshot (what
// failed, if anything; a busy database is no failure). *snapshots counts the reads made.
void read_until(const std::string &db, const std::vector<std::string> &coverages, std::atomic<bool> *stop,
                std::string *failed, long *snapshots) {
  Conn c(db);
  auto counts = [&](const std::string &sql, double *count, double *no_data) {
    sqlite3_stmt *q = nullptr;
    int rc = sqlite3_prepare_v2(c.db, sql.c_str(), -1, &q, nullptr);
    *count = *no_data = 0;
    while (rc == SQLITE_OK && (rc = sqlite3_step(q)) == SQLITE_ROW) {
      rc = SQLITE_OK;
      if (sqlite3_column_type(q, 0) != SQLITE_BLOB) continue;
      hv2_raster_statistics *s = hv2_statistics_from_blob(static_cast<const unsigned char *>(sqlite3_column_blob(q, 0)),
                                                          sqlite3_column_bytes(q, 0));
      if (s == nullptr) {
        rc = SQLITE_CORRUPT;
        break;
      }
      *count += s->count;
      *no_data += s->no_data;
      hv2_destroy_raster_statistics(s);
    }
    sqlite3_finalize(q);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
  };
  while (!stop->load()) {
    for (const std::string &cov : coverages) {
      if (c.run("BEGIN") != SQLITE_OK) continue;
      int rc0 = SQLITE_OK;
      long extent_same = -1;
      {
        sqlite3_stmt *q = nullptr;
        rc0 = sqlite3_prepare_v2(c.db,
                                 ("SELECT extent_minx IS (SELECT Min(MbrMinX(geometry)) FROM \"" + cov +
                                  "_sections\") AND extent_maxy IS (SELECT Max(MbrMaxY(geometry)) FROM \"" + cov +
                                  "_sections\") FROM raster_coverages WHERE coverage_name = '" + cov + "'")
                                     .c_str(),
                                 -1, &q, nullptr);
        if (rc0 == SQLITE_OK && (rc0 = sqlite3_step(q)) == SQLITE_ROW) {
          extent_same = sqlite3_column_int(q, 0);
          rc0 = SQLITE_OK;
        }
        sqlite3_finalize(q);
      }
      double cat_count = 0, cat_nd = 0, sec_count = 0, sec_nd = 0;
      const int rc1 =
          counts("SELECT statistics FROM raster_coverages WHERE coverage_name = '" + cov + "'", &cat_count, &cat_nd);
      const int rc2 = counts("SELECT statistics FROM \"" + cov + "_sections\"", &sec_count, &sec_nd);
      c.run("COMMIT");
      if (rc0 == SQLITE_BUSY || rc1 == SQLITE_BUSY || rc2 == SQLITE_BUSY) continue;
      if (failed->empty() && (rc0 != SQLITE_OK || rc1 != SQLITE_OK || rc2 != SQLITE_OK))
        *failed = "a read failed: " + std::to_string(rc0) + " " + std::to_string(rc1) + " " + std::to_string(rc2);
      if (failed->empty() && (extent_same != 1 || cat_count != sec_count || cat_nd != sec_nd))
        *failed = cov + ": a snapshot whose catalogue is not its sections' (" + std::to_string(cat_count) + " vs " +
                  std::to_string(sec_count) + " valid)";
      (*snapshots)++;
    }
  }
}

TEST(CatalogueBesideOtherConnections, TwoThreadsImportingWithAReader) {
  Messages quiet;
  Sources a("a", 1000, 11), b("b", 3000, 21);
  std::vector<Grid> all = a.grids;
  all.insert(all.end(), b.grids.begin(), b.grids.end());
  for (const char *mode : kModes)
    for (bool two : {true, false})
      for (int round = 0; round < 2; round++) {
        const std::string what = std::string(mode) + (two ? ", two coverages" : ", one coverage") + ", round " +
                                 std::to_string(round);
        const std::string db = a.folder.path + "/two.sqlite";
        make_database(db, mode, two ? std::vector<std::string>{"cv", "cv2"} : std::vector<std::string>{"cv"});
        std::atomic<bool> stop{false};
        std::string read_failed;
        long snapshots = 0;
        std::thread reader(read_until, db, two ? std::vector<std::string>{"cv", "cv2"} : std::vector<std::string>{"cv"},
                           &stop, &read_failed, &snapshots);
        int rc_a = -9, rc_b = -9;
        std::thread ta([&] {
          Conn c(db);
          rc_a = c.import("cv", a.folder.path, true);
        });
        std::thread tb([&] {
          Conn c(db);
          rc_b = c.import(two ? "cv2" : "cv", b.folder.path, true);
        });
        ta.join();
        tb.join();
        stop = true;
        reader.join();
        EXPECT_EQ(read_failed, "") << what;
        EXPECT_GT(snapshots, 0) << what;
        Conn c(db);
        // Each call answers 0; a -1 would leave the files before its failing one, and none of that one.
        EXPECT_EQ(rc_a, 0) << what;
        EXPECT_EQ(rc_b, 0) << what;
        if (two) {
          EXPECT_EQ(check_catalogue(c, "cv", a.grids, what).size(), rc_a == 0 ? 3u : 0u + 0u) << what;
          EXPECT_EQ(check_catalogue(c, "cv2", b.grids, what).size(), rc_b == 0 ? 3u : 0u + 0u) << what;
        } else {
          EXPECT_EQ(check_catalogue(c, "cv", all, what).size(), (rc_a == 0 ? 3u : 0u) + (rc_b == 0 ? 3u : 0u)) << what;
        }
        EXPECT_EQ(quiet.all().find("locked"), std::string::npos) << what << ": " << quiet.all();
      }
}

// Waits (at most two minutes) for the connection that held the lock `db` met to end its transaction.
void wait_for_unlock(sqlite3 *db) {
  struct W {
    std::mutex m;
    std::condition_variable cv;
    bool fired = false;
  } w;
  if (sqlite3_unlock_notify(
          db,
          [](void **args, int n) {
            for (int i = 0; i < n; i++) {
              auto *x = static_cast<W *>(args[i]);
              std::lock_guard<std::mutex> hold(x->m);
              x->fired = true;
              x->cv.notify_all();
            }
          },
          &w) != SQLITE_OK)
    return;
  std::unique_lock<std::mutex> hold(w.m);
  if (!w.cv.wait_for(hold, std::chrono::seconds(120), [&] { return w.fired; })) {
    hold.unlock();
    sqlite3_unlock_notify(db, nullptr, nullptr);
  }
}

TEST(CatalogueBesideOtherConnections, ASharedCacheSiblingThatReadsAndWrites) {
  Messages quiet;
  Sources src;
  for (const char *mode : kModes) {
    const std::string what = std::string(mode) + ", a shared-cache sibling";
    const std::string db = src.folder.path + "/shared.sqlite";
    make_database(db, mode, {"cv"});
    {
      // A table of its own for the sibling, larger than the cache: its scans read the file.
      Conn setup(db);
      setup.exec("CREATE TABLE side(v BLOB)");
      setup.exec(
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
          "INSERT INTO side(v) SELECT randomblob(1500) FROM n");
    }
    Conn importer(db, nullptr, true), sibling(db, nullptr, true);
    importer.exec("PRAGMA cache_size = 16");
    std::atomic<bool> done{false};
    std::atomic<long> reads{0}, writes{0}, reads_meanwhile{0};
    std::thread side([&] {
      // Scans of its own table while the import writes, and writes between the import's files
      // (an attempt the import's write transaction refuses is simply made again).
      for (long i = 0; !done.load() || i < 4; i++) {
        const bool during = !done.load();
        int rc = sibling.run("SELECT count(*), sum(length(v)) FROM side");
        if (rc == SQLITE_LOCKED) wait_for_unlock(sibling.db);
        if (rc == SQLITE_OK) {
          reads++;
          if (during) reads_meanwhile++;
        }
        rc = sibling.run("INSERT INTO side(v) VALUES (randomblob(100))");
        writes += rc == SQLITE_OK;
      }
    });
    const int rc = importer.import("cv", src.folder.path, true);
    done = true;
    side.join();
    EXPECT_EQ(rc, 0) << what << ": " << quiet.all();
    EXPECT_GT(reads_meanwhile.load(), 0) << what;
    EXPECT_GT(writes.load(), 0) << what;
    EXPECT_EQ(check_catalogue(importer, "cv", src.grids, what).size(), 3u) << what;
  }
}

// The connections the shared-cache probe meets: whether each has its writes gathered.
TEST(CatalogueBesideOtherConnections, OnlyAPrivateCacheHasItsWritesGathered) {
  Folder folder;
  const std::string db = folder.path + "/gather.sqlite";
  make_database(db, "DELETE", {"cv"});
  const std::string link = folder.path + "/link.sqlite";
  ASSERT_EQ(symlink(db.c_str(), link.c_str()), 0);
  struct Case {
    const char *what;
    std::string name;
    int flags;
    bool global_shared, beside_private, beside_shared, gathered;
  };
  const int rw = SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI;
  const Case cases[] = {
      {"a private cache", db, rw, false, false, false, true},
      {"a private cache beside another private connection", db, rw, false, true, false, true},
      {"a private cache beside a shared-cache connection", db, rw, false, false, true, true},
      {"SQLITE_OPEN_SHAREDCACHE", db, rw | SQLITE_OPEN_SHAREDCACHE, false, false, false, false},
      {"a URI with cache=shared", "file:" + db + "?cache=shared", rw, false, false, false, false},
      {"a URI with cache=shared, through a symbolic link", "file:" + link + "?cache=shared", rw, false, false, false,
       false},
      {"sqlite3_enable_shared_cache(1)", db, rw, true, false, false, false},
      {"SQLITE_OPEN_PRIVATECACHE despite sqlite3_enable_shared_cache(1)", db, rw | SQLITE_OPEN_PRIVATECACHE, true,
       false, false, true},
      {"a temporary database", "", rw, false, false, false, false},
  };
  for (const Case &k : cases) {
    sqlite3 *beside = nullptr;
    if (k.beside_private || k.beside_shared) {
      ASSERT_EQ(sqlite3_open_v2(db.c_str(), &beside, rw | (k.beside_shared ? SQLITE_OPEN_SHAREDCACHE : 0), nullptr),
                SQLITE_OK);
    }
    if (k.global_shared) sqlite3_enable_shared_cache(1);
    sqlite3 *c = nullptr;
    ASSERT_EQ(sqlite3_open_v2(k.name.c_str(), &c, k.flags, nullptr), SQLITE_OK) << k.what;
    if (k.global_shared) sqlite3_enable_shared_cache(0);
    ASSERT_EQ(sqlite3_exec(c, "CREATE TABLE IF NOT EXISTS t(x)", nullptr, nullptr, nullptr), SQLITE_OK) << k.what;
    sqlite3_file *file = nullptr;
    ASSERT_EQ(sqlite3_file_control(c, "main", SQLITE_FCNTL_FILE_POINTER, &file), SQLITE_OK) << k.what;
    const sqlite3_io_methods *own = file != nullptr ? file->pMethods : nullptr;
    ASSERT_EQ(sqlite3_exec(c, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK) << k.what;
    {
      hv2cov::GatheredWrites gathered(c);
      EXPECT_EQ(file != nullptr && file->pMethods != own, k.gathered) << k.what;
      EXPECT_EQ(sqlite3_exec(c, "INSERT INTO t VALUES (randomblob(20000))", nullptr, nullptr, nullptr), SQLITE_OK)
          << k.what;
      EXPECT_EQ(gathered.finish(), SQLITE_OK) << k.what;
    }
    EXPECT_EQ(sqlite3_exec(c, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK) << k.what;
    if (file != nullptr) {
      EXPECT_EQ(file->pMethods, own) << k.what;
    }
    sqlite3_close(c);
    sqlite3_close(beside);
  }
  Conn check(db);
  EXPECT_EQ(check.rows("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
}

TEST(CatalogueBesideOtherConnections, ASharedCacheReaderHoldingAStatement) {
  Sources src;
  Messages messages;
  for (const char *mode : kModes)
    for (const char *table : {"cv_sections", "cv_tiles"})
      for (int timeout : {20000, 0, 150}) {
        // 20 s: the reader ends its statement meanwhile; 0 and 150 ms: it never does.
        const bool waits = timeout == 20000;
        const std::string what = std::string(mode) + ", a statement open on " + table + ", busy timeout " +
                                 std::to_string(timeout) + " ms";
        const std::string db = src.folder.path + "/held.sqlite";
        make_database(db, mode, {"cv"});
        Conn importer(db, nullptr, true), reader(db, nullptr, true);
        ASSERT_EQ(importer.import("cv", src.file(0), false), 0) << what;
        sqlite3_stmt *held = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(reader.db, (std::string("SELECT * FROM ") + table).c_str(), -1, &held, nullptr),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_step(held), SQLITE_ROW) << what;
        messages.clear();
        if (!waits) {
          sqlite3_busy_timeout(importer.db, timeout);
          EXPECT_EQ(importer.import("cv", src.file(1), false), -1) << what;
          const std::string said = messages.all();
          EXPECT_NE(said.find(src.file(1) +
                              " was not imported: another connection sharing this database's cache holds a lock on "
                              "the coverage's tables (a statement not yet reset, or a transaction), still after the "
                              "busy timeout of " +
                              std::to_string(timeout) + " ms"),
                    std::string::npos)
              << what << ": " << said;
          sqlite3_finalize(held);
          EXPECT_EQ(check_catalogue(importer, "cv", src.grids, what), (std::set<std::string>{"s0"})) << what;
          continue;
        }
        int rc = -9;
        std::thread t([&] { rc = importer.import("cv", src.file(1), false); });
        // Once the import has met the lock, the reader ends its statement.
        EXPECT_TRUE(messages.wait_for("locked")) << what << ": " << messages.all();
        sqlite3_finalize(held);
        t.join();
        EXPECT_EQ(rc, 0) << what << ": " << messages.all();
        EXPECT_NE(messages.all().find("released its lock: importing it again"), std::string::npos) << what;
        EXPECT_EQ(check_catalogue(importer, "cv", src.grids, what), (std::set<std::string>{"s0", "s1"})) << what;
      }
}

}  // namespace
