// Connection caches: the 64-slot pool, per-connection GEOS message slots, critical points in
// GEOS messages, library shut-down and the start-up banner.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "quorvex/geometry/geos_messages.h"
#include "quorvex/runtime/connection_cache.h"

namespace {

// Counts on an empty pool at the start: the first allocation must get slot 0 and the last slot 63,
// so a cache left allocated by an earlier test in the same process would shift each index and make
// the loop fail before 64 caches exist.
TEST(Pool, SixtyFifthCacheIsRefusedAndLowestFreeSlotReused) {
  std::vector<ConnectionCache *> caches;
  for (int i = 0; i < 64; i++) {
    caches.push_back(quorvex_alloc_connection());
    ASSERT_NE(caches.back(), nullptr) << i;
    EXPECT_EQ(caches.back()->slotIndex, i);
  }
  testing::internal::CaptureStderr();
  EXPECT_EQ(quorvex_alloc_connection(), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: Too many connections: max 64\n");
  // Slot 40 is released first and slot 5 second. The next allocation must return 5, so a pool that
  // gave slots back in order of release would answer 40 and fail here.
  quorvex_cleanup_ex(caches[40]);
  quorvex_cleanup_ex(caches[5]);
  ConnectionCache *again = quorvex_alloc_connection();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->slotIndex, 5);
  caches[5] = again;
  // The cache of slot 40 is already released and nothing took its place, so its entry is nulled to
  // keep the final loop from releasing it twice. The loop therefore also passes one null pointer
  // to quorvex_cleanup_ex.
  caches[40] = nullptr;
  for (ConnectionCache *c : caches) quorvex_cleanup_ex(c);
}

TEST(Pool, GeosErrorLandsInItsOwnConnectionOnly) {
  ConnectionCache *a = quorvex_alloc_connection();
  ConnectionCache *b = quorvex_alloc_connection();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Clears the messages kept without a cache, so the later null check on veskGetGeosErrorMsg() can
  // only fail through the parse error raised below.
  veskResetGeosMsg();
  testing::internal::CaptureStderr();
  // The text breaks off inside the ring, so GEOS returns null and reports the error through the
  // handlers of b's context, not through a's or the global one.
  GEOSGeometry *g = GEOSGeomFromWKT_r(b->geosContext, "POLYGON((0 0, 1 1");
  std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(g, nullptr);
  ASSERT_NE(veskGetGeosErrorMsg_r(b), nullptr);
  // The expected line is built from the stored text, so the test ties the printed and the stored
  // message together without depending on the wording GEOS uses.
  EXPECT_EQ(printed, std::string("GEOS error: ") + veskGetGeosErrorMsg_r(b) + "\n");
  EXPECT_EQ(veskGetGeosErrorMsg_r(a), nullptr);
  EXPECT_EQ(veskGetGeosErrorMsg(), nullptr);
  // Storing null clears a message. The auxiliary text on a is cleared by the other route, the
  // reset of the whole cache.
  veskSetGeosErrorMsg_r(b, nullptr);
  EXPECT_EQ(veskGetGeosErrorMsg_r(b), nullptr);
  veskSetGeosAuxErrorMsg_r(a, "aux");
  EXPECT_STREQ(veskGetGeosAuxErrorMsg_r(a), "aux");
  veskResetGeosMsg_r(a);
  EXPECT_EQ(veskGetGeosAuxErrorMsg_r(a), nullptr);
  quorvex_cleanup_ex(a);
  quorvex_cleanup_ex(b);
}

TEST(Pool, CacheLessGeosFunctionsHaveAContextFromTheStart) {
  quorvex_initialize();
  veskResetGeosMsg();
  testing::internal::CaptureStderr();
  // The call without the _r suffix uses GEOS's global context. No cache is allocated in this test,
  // so quorvex_initialize() alone must have set up that context and its error handler.
  GEOSGeometry *g = GEOSGeomFromWKT("LINESTRING(0 0,");
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(g, nullptr);
  EXPECT_NE(veskGetGeosErrorMsg(), nullptr);
  veskResetGeosMsg();
}

TEST(Pool, BrokenMarkersMakeTheCacheAbsent) {
  ConnectionCache *c = quorvex_alloc_connection();
  ASSERT_NE(c, nullptr);
  veskSetGeosErrorMsg_r(c, "kept");
  // One wrong marker is enough for the functions that take a cache to treat it as absent: reads
  // give null, writes are dropped and cleanup does nothing.
  c->tailMarker = 0;
  EXPECT_EQ(veskGetGeosErrorMsg_r(c), nullptr);
  veskSetGeosErrorMsg_r(c, "ignored");
  quorvex_cleanup_ex(c);  // refused: nothing is freed
  c->tailMarker = QUORVEX_CACHE_TAIL_MARKER;
  // Reading "kept" again proves two things at once: the write of "ignored" never reached the slot,
  // and the refused cleanup left the text alone. The marker has to be back before the last
  // cleanup, or the slot would stay taken.
  EXPECT_STREQ(veskGetGeosErrorMsg_r(c), "kept");
  EXPECT_EQ(veskGetGeosErrorMsg_r(nullptr), nullptr);
  quorvex_cleanup_ex(c);
}

TEST(Pool, PreparedGeometriesAreReleasedWithTheCache) {
  // Filled as the prepared predicates fill them; the sanitizers report any leak or misuse.
  ConnectionCache *c = quorvex_alloc_connection();
  ASSERT_NE(c, nullptr);
  c->preparedItem1.geosGeometry = GEOSGeomFromWKT_r(c->geosContext, "POLYGON((0 0,1 0,1 1,0 0))");
  // A prepared geometry refers to the geometry it was made from, so the cache has to own both and
  // release them together. The second item below has no prepared form, which makes cleanup handle
  // a half-filled item as well.
  c->preparedItem1.preparedGeometry = GEOSPrepare_r(c->geosContext, c->preparedItem1.geosGeometry);
  c->preparedItem2.geosGeometry = GEOSGeomFromWKT_r(c->geosContext, "POINT(1 2)");
  quorvex_cleanup_ex(c);
}

TEST(Pool, CriticalPointFromMessages) {
  // A sign may lead a number but not stand inside it ("1-2"), a number has at most one dot and at
  // least one digit, and both coordinates must be there. The warning is read only when the error
  // is null: "no phrase here" hides a warning that does hold a point.
  const struct {
    const char *error;
    const char *warning;
    bool found;
    double x, y;
  } cases[] = {
      {"Self-intersection at or near point 10.5 -20", nullptr, true, 10.5, -20},
      {"Ring Self-intersection at or near point +3.25 4", nullptr, true, 3.25, 4},
      {"TopologyException: side location conflict at 3 4", nullptr, true, 3, 4},
      {"x at or near point 1-2 3", nullptr, false, 0, 0},
      {"x at or near point 1.2.3 3", nullptr, false, 0, 0},
      {"x at or near point 1 .", nullptr, false, 0, 0},
      {"x at or near point 7", nullptr, false, 0, 0},
      {"no phrase here", "Self-intersection at or near point 1 2", false, 0, 0},
      {nullptr, "Self-intersection at or near point 1 2", true, 1, 2},
      {nullptr, nullptr, false, 0, 0},
  };
  ConnectionCache *c = quorvex_alloc_connection();
  ASSERT_NE(c, nullptr);
  for (const auto &t : cases) {
    // Each case sets both texts in both places, nulls included, so nothing from the case before
    // can leak into this one.
    veskSetGeosErrorMsg_r(c, t.error);
    veskSetGeosWarningMsg_r(c, t.warning);
    veskSetGeosErrorMsg(t.error);
    veskSetGeosWarningMsg(t.warning);
    // Both variants run before the loop body starts, and each result is a separate collection that
    // the body has to free.
    for (veskGeomColl *g : {veskCriticalPointFromGEOSmsg_r(c), veskCriticalPointFromGEOSmsg()}) {
      if (!t.found) {
        EXPECT_EQ(g, nullptr) << (t.error ? t.error : "-");
        veskFreeGeomColl(g);
        continue;
      }
      ASSERT_NE(g, nullptr) << (t.error ? t.error : t.warning);
      ASSERT_NE(g->FirstPoint, nullptr);
      EXPECT_EQ(g->FirstPoint->X, t.x);
      EXPECT_EQ(g->FirstPoint->Y, t.y);
      EXPECT_EQ(g->FirstPoint->Next, nullptr);
      veskFreeGeomColl(g);
    }
  }
  veskResetGeosMsg();
  quorvex_cleanup_ex(c);
}

// One cache is released by hand and one is left to the shutdown, so both paths meet in one run.
// After quorvex_shutdown() the pointer b is dangling and must not be used or cleaned up.
TEST(Pool, ShutdownReleasesEverythingAndStartsAgainAtSlotZero) {
  ConnectionCache *a = quorvex_alloc_connection();
  ConnectionCache *b = quorvex_alloc_connection();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  veskSetGeosErrorMsg_r(b, "left behind");
  quorvex_cleanup_ex(a);
  quorvex_shutdown();  // frees b and its slot texts
  // No explicit initialisation comes in between: allocating after a shutdown must bring the pool
  // up again by itself, with slot 0 free and without a message.
  ConnectionCache *c = quorvex_alloc_connection();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->slotIndex, 0);
  EXPECT_EQ(veskGetGeosErrorMsg_r(c), nullptr);
  quorvex_cleanup_ex(c);
}

// Runs quorvex_init_ex with verbose 1 in a child whose standard output is a terminal (or a
// pipe) and returns what it printed.
std::string bannerOutput(bool terminal) {
  int master = -1, fds[2] = {-1, -1};
  pid_t pid;
  // forkpty makes the child's standard output a pseudo-terminal whose other end is master. The
  // other branch builds the same arrangement from a pipe, so the reading code below serves both.
  if (terminal) {
    pid = forkpty(&master, nullptr, nullptr, nullptr);
  } else {
    if (pipe(fds) != 0) return "pipe failed";
    master = fds[0];
    pid = fork();
    if (pid == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
    }
  }
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    sqlite3 *db = nullptr;
    sqlite3_open(":memory:", &db);
    ConnectionCache *cache = quorvex_alloc_connection();
    quorvex_init_ex(db, cache, 1);
    // _exit skips the flushing of stdio buffers, so without this call a banner written to a pipe
    // would be lost and the empty result would prove nothing. _exit itself keeps the child from
    // running on into the remaining tests.
    std::fflush(stdout);
    _exit(0);
  }
  // The parent's copy of the write end has to go, or read would wait forever for an end of file
  // after the child has exited.
  if (!terminal) close(fds[1]);
  std::string out;
  char buf[4096];
  // A pipe ends with a read of 0, while on Linux a terminal whose other side has closed ends with
  // an error. Reading on only while the count is positive covers both.
  ssize_t n;
  while ((n = read(master, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  return out;
}

TEST(Startup, BannerOnlyOnATerminal) {
  EXPECT_EQ(bannerOutput(false), "");
  std::string out = bannerOutput(true);
  // The terminal turns each "\n" into "\r\n", hence the line ends expected here. A result of 0
  // from rfind with start position 0 means that the output begins with this text.
  EXPECT_EQ(out.rfind("Quorvex version ..: 4.2.0\tSupported Extensions:\r\n", 0), 0u) << out;
  EXPECT_NE(out.find("\t- 'VirtualGPKG'\t[OGC GeoPackage interoperability]\r\n"), std::string::npos);
  EXPECT_NE(out.find(std::string("GEOS version ........: ") + GEOSversion() + "\r\n"), std::string::npos);
  EXPECT_NE(out.find(std::string("TARGET CPU ..........: ") + quorvex_target_cpu() + "\r\n"), std::string::npos);
}

}  // namespace
