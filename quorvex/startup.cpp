// Attaching the extension to a connection and detaching it again: the one place that wires
// the folders' start-up together (the geometry library's reporters, the SQL surface).
#include <geos_c.h>
#include <proj.h>
#include <unistd.h>

#include <cctype>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "quorvex/startup.h"

#include "quorvex/geometry/lwgeom_bridge.h"
#include "quorvex/geometry/lwgeom_convert.h"
#include "quorvex/runtime/connection_cache.h"
#include "quorvex/runtime/lwgeom_messages.h"
#include "quorvex/runtime/registry.h"
#include "quorvex/runtime/message_log_internal.h"

namespace quorvex {

namespace {

void printSplash(int verbose) {
  if (!isatty(1)) return;
  if (!verbose) return;
  std::printf("Quorvex version ..: %s", quorvex_version());
  std::printf("\tSupported Extensions:\n");
  std::printf("\t- 'VirtualShape'\t[direct Shapefile access]\n");
  std::printf("\t- 'VirtualDbf'\t\t[direct DBF access]\n");
  std::printf("\t- 'VirtualXL'\t\t[direct XLS access]\n");
  std::printf("\t- 'VirtualText'\t\t[direct CSV/TXT access]\n");
  std::printf("\t- 'VirtualNetwork'\t[Dijkstra shortest path]\n");
  std::printf("\t- 'RTree'\t\t[Spatial Index - R*Tree]\n");
  std::printf("\t- 'MbrCache'\t\t[Spatial Index - MBR cache]\n");
  std::printf("\t- 'VirtualSpatialIndex'\t[R*Tree metahandler]\n");
  std::printf("\t- 'VirtualXPath'\t[XML Path Language - XPath]\n");
  std::printf("\t- 'VirtualFDO'\t\t[FDO-OGR interoperability]\n");
  std::printf("\t- 'VirtualGPKG'\t[OGC GeoPackage interoperability]\n");
  std::printf("\t- 'VirtualBBox'\t\t[BoundingBox tables]\n");
  std::printf("\t- 'Quorvex'\t\t[Spatial SQL - OGC]\n");
  std::printf("PROJ.4 version ......: %s\n", proj_info().release);
  std::printf("GEOS version ........: %s\n", GEOSversion());
  std::printf("LWGEOM version ......: %s\n", vesk_lwgeom_version());
  std::printf("TARGET CPU ..........: %s\n", quorvex_target_cpu());
  std::fflush(stdout);
}

}  // namespace

void attachExtension(sqlite3 *db, ConnectionCache *cache, int verbose, void (*releaseCache)(void *)) {
  if (cache == nullptr) {
    logMessage("ERROR unable to initialize the Quorvex extension: NULL cache !!!\n");
    return;
  }
  // A released cache (which a connection may still hold) is never registered again.
  if (!quorvexCacheIsAllocated(cache)) {
    logMessage("ERROR unable to initialize the Quorvex extension: released cache !!!\n");
    return;
  }
  std::setlocale(LC_NUMERIC, "POSIX");
  veskInitLwGeomHandlers();
  registerSqlSurface(db, cache, releaseCache);
  printSplash(verbose);
  sqlite3_busy_timeout(db, 5000);
}

}  // namespace quorvex

extern "C" {

void quorvex_init_ex(sqlite3 *db, ConnectionCache *cache, int verbose) {
  quorvex::attachExtension(db, cache, verbose, nullptr);
}

void quorvex_cleanup_ex(ConnectionCache *cache) {
  // A cache released before may be freed already: it is looked up, not read.
  if (!quorvex::quorvexCacheIsAllocated(cache)) return;
  veskResetLwGeomMsg();
  quorvex::freeConnectionCache(cache);
  // The geometry library's context outlives no connection.
  if (quorvex::connectionCachesInUse() == 0) quorvex::releaseLwgeomContext();
  sqlite3_reset_auto_extension();
}

}  // extern "C"
