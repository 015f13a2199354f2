// The extension's SQL surface: every folder's rows, in the one order in which they are
// registered, and the virtual-table modules after them. The order is published (a host sees
// it in pragma_function_list); the relaxed group sits between the BLOB type tests and the
// length functions.
#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

#include "quorvex/encodings/encodings_registrations.h"
#include "quorvex/metadata/metadata_registrations.h"
#include "quorvex/runtime/connection_cache.h"
#include "quorvex/runtime/registry.h"
#include "quorvex/runtime/registry_guard.h"
#include "quorvex/runtime/registry_raster_checks.h"
#include "quorvex/sql/sql_registrations.h"
#include "quorvex/srs/srs_registrations.h"
#include "quorvex/vtables/vtables_registrations.h"
#include "quorvex/xml/xml_registrations.h"

namespace quorvex {
namespace {

template <size_t... Sizes>
constexpr std::array<SqlRegistration, (Sizes + ...)> joined(const SqlRegistration (&...lists)[Sizes]) {
  std::array<SqlRegistration, (Sizes + ...)> out{};
  size_t at = 0;
  ((std::copy(std::begin(lists), std::end(lists), out.begin() + at), at += Sizes), ...);
  return out;
}

constexpr auto kSurface = joined(sqlfn::rows::kCapabilityRows, metadata::rows::kSpatialMetadataRows,
                                 srs::rows::kSqlRows, metadata::rows::kGeometryColumnRows, sqlfn::rows::kGeometryRows,
                                 xml::rows::kFileRows, sqlfn::rows::kMeasureRows, metadata::rows::kTopologyRows,
                                 sqlfn::rows::kProcessingRows, metadata::rows::kStyleRows, xml::rows::kDocumentRows,
                                 metadata::rows::kGeoPackageRows, encodings::rows::kGeoPackageBinaryRows,
                                 sqlfn::rows::kAutomagicRows);

// The published surface: 810 registrations (803 without the relaxed group).
static_assert(std::size(kSurface) == 810);

// Direct-only rows (the relaxed group always is) are registered through a wrapper that runs
// the callback only for a statement of the application: SQLite itself does not keep such a
// function out of CHECK constraints. The wrapper is made per row at compile time, so the
// callback keeps its own user data.
constexpr bool directOnly(const SqlRegistration &r) { return r.relaxedOnly || (r.sqlFlags & SQLITE_DIRECTONLY) != 0; }

template <size_t I>
void guardedScalar(sqlite3_context *context, int argc, sqlite3_value **argv) {
  constexpr const SqlRegistration &r = kSurface[I];
  if (!calledByApplication(context, r.name, r.argCount)) return;
  const LibraryWork work;
  r.scalar(context, argc, argv);
}

template <size_t I>
void guardedStep(sqlite3_context *context, int argc, sqlite3_value **argv) {
  constexpr const SqlRegistration &r = kSurface[I];
  if (!calledByApplication(context, r.name, r.argCount)) return;
  const LibraryWork work;
  r.step(context, argc, argv);
}

// The raster validators answer through the checks a raster library provided, when it did.
constexpr bool sameName(const char *a, const char *b) {
  while (*a != '\0' && *a == *b) {
    a++;
    b++;
  }
  return *a == *b;
}

constexpr quorvex_sql_scalar quorvex_raster_checks::*rasterCheckOf(const SqlRegistration &r) {
  if (r.provider != SqlProvider::Runtime) return nullptr;
  if (sameName(r.name, "IsValidNoDataPixel")) return &quorvex_raster_checks::no_data_pixel;
  if (sameName(r.name, "IsValidRasterPalette")) return &quorvex_raster_checks::palette;
  if (sameName(r.name, "IsValidRasterStatistics")) return &quorvex_raster_checks::statistics;
  if (sameName(r.name, "IsValidRasterTile")) return &quorvex_raster_checks::tile;
  return nullptr;
}

template <size_t I>
void rasterChecked(sqlite3_context *context, int argc, sqlite3_value **argv) {
  constexpr auto member = rasterCheckOf(kSurface[I]);
  const quorvex_raster_checks *provided = providedRasterChecks();
  const quorvex_sql_scalar check = provided != nullptr ? provided->*member : nullptr;
  if (check != nullptr)
    check(context, argc, argv);
  else
    kSurface[I].scalar(context, argc, argv);
}

template <size_t I>
constexpr SqlScalar uncheckedScalarOf() {
  if constexpr (rasterCheckOf(kSurface[I]) != nullptr)
    return &rasterChecked<I>;
  else if constexpr (directOnly(kSurface[I]) && kSurface[I].scalar != nullptr)
    return &guardedScalar<I>;
  else
    return kSurface[I].scalar;
}

template <size_t I>
constexpr SqlScalar uncheckedStepOf() {
  if constexpr (directOnly(kSurface[I]) && kSurface[I].step != nullptr)
    return &guardedStep<I>;
  else
    return kSurface[I].step;
}

// A row with the cache as its user data answers an error once the host released the cache
// (quorvex_cleanup_ex): the connection keeps the cache's memory until it lets go of it, so the
// test reads no freed memory.
bool cacheReleased(sqlite3_context *context, const char *name) {
  if (quorvexCacheIsValid(static_cast<const ConnectionCache *>(sqlite3_user_data(context)))) return false;
  char *msg = sqlite3_mprintf("%s() error: the connection cache was released", name);
  sqlite3_result_error(context, msg != nullptr ? msg : "the connection cache was released", -1);
  sqlite3_free(msg);
  return true;
}

template <size_t I>
void cacheCheckedScalar(sqlite3_context *context, int argc, sqlite3_value **argv) {
  if (cacheReleased(context, kSurface[I].name)) return;
  uncheckedScalarOf<I>()(context, argc, argv);
}

template <size_t I>
void cacheCheckedStep(sqlite3_context *context, int argc, sqlite3_value **argv) {
  if (cacheReleased(context, kSurface[I].name)) return;
  uncheckedStepOf<I>()(context, argc, argv);
}

template <size_t I>
void cacheCheckedFinal(sqlite3_context *context) {
  if (cacheReleased(context, kSurface[I].name)) return;
  kSurface[I].final(context);
}

template <size_t I>
constexpr SqlScalar scalarOf() {
  if constexpr (kSurface[I].withCache && uncheckedScalarOf<I>() != nullptr)
    return &cacheCheckedScalar<I>;
  else
    return uncheckedScalarOf<I>();
}

template <size_t I>
constexpr SqlScalar stepOf() {
  if constexpr (kSurface[I].withCache && uncheckedStepOf<I>() != nullptr)
    return &cacheCheckedStep<I>;
  else
    return uncheckedStepOf<I>();
}

template <size_t I>
constexpr SqlFinal finalOf() {
  if constexpr (kSurface[I].withCache && kSurface[I].final != nullptr)
    return &cacheCheckedFinal<I>;
  else
    return kSurface[I].final;
}

struct Callbacks {
  SqlScalar scalar;
  SqlScalar step;
  SqlFinal final;
};

template <size_t... I>
constexpr std::array<Callbacks, sizeof...(I)> callbacks(std::index_sequence<I...>) {
  return {Callbacks{scalarOf<I>(), stepOf<I>(), finalOf<I>()}...};
}

// What each row is registered with: its own callbacks, or their wrappers.
constexpr auto kRegistered = callbacks(std::make_index_sequence<std::size(kSurface)>());

void registerVirtualModules(sqlite3 *db, ConnectionCache *cache) {
  quorvex::VirtualShapeModuleInit(db);
  quorvex::VirtualDbfModuleInit(db);
  quorvex::VirtualTextModuleInit(db);
  quorvex::VirtualXLModuleInit(db);
  quorvex::VirtualNetworkModuleInit(db);
  quorvex::MbrCacheModuleInit(db);
  quorvex::VirtualFDOModuleInit(db);
  quorvex::VirtualBBoxModuleInit(db, cache);
  quorvex::VirtualSpatialIndexModuleInit(db);
  quorvex::VirtualGPKGModuleInit(db);
  quorvex::VirtualXPathModuleInit(db, cache);
}

}  // namespace

std::span<const SqlRegistration> sqlRegistrations() { return kSurface; }

void registerSqlSurface(sqlite3 *db, ConnectionCache *cache, void (*releaseCache)(void *)) {
  const bool relaxed = relaxedSecurityRequested();
  // The row whose registration carries the cache's release (or, for a cache the host keeps,
  // the connection's hold on it): the last one that has the cache as its user data and is
  // always registered. SQLite runs the release when the connection closes (after every
  // statement and virtual table is gone), when a later registration replaces the row, or at
  // once when that registration fails.
  size_t owner = std::size(kSurface);
  for (size_t i = 0; i < std::size(kSurface); i++)
    if (kSurface[i].withCache && !kSurface[i].relaxedOnly) owner = i;
  for (size_t i = 0; i < std::size(kSurface); i++) {
    const SqlRegistration &r = kSurface[i];
    int flags = SQLITE_ANY | r.sqlFlags;
    if (r.relaxedOnly) {
      if (!relaxed) continue;
      // Never callable from a trigger or view stored in a database that was opened.
      flags |= SQLITE_DIRECTONLY;
    }
    if (i == owner) continue;
    // A guarded row carries the cache even when its callback takes none: the guard keeps
    // what it has read of the connection there.
    void *data = r.withCache || directOnly(r) ? cache : nullptr;
    sqlite3_create_function(db, r.name, r.argCount, flags, data, kRegistered[i].scalar, kRegistered[i].step,
                            kRegistered[i].final);
  }
  registerVirtualModules(db, cache);
  if (owner < std::size(kSurface)) {
    const SqlRegistration &r = kSurface[owner];
    if (releaseCache == nullptr) {
      holdConnectionCache(cache);
      releaseCache = letGoConnectionCache;
    }
    sqlite3_create_function_v2(db, r.name, r.argCount, SQLITE_ANY | r.sqlFlags, cache, kRegistered[owner].scalar,
                               kRegistered[owner].step, kRegistered[owner].final, releaseCache);
  }
}

}  // namespace quorvex
