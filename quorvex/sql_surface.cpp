// The extension's SQL surface: every topic's block of rows, in the one order in which they are
// registered, and the virtual-table modules after them. The order is published (a host sees
// it in pragma_function_list); the relaxed group sits between the BLOB type tests and the
// length functions. A new function is a row in its topic file's block; a new block is one
// line here, and so is a new module.
#include <vector>

#include "quorvex/encodings/encodings_registrations.h"
#include "quorvex/metadata/metadata_registrations.h"
#include "quorvex/runtime/connection_cache.h"
#include "quorvex/runtime/registry.h"
#include "quorvex/sql/sql_registrations.h"
#include "quorvex/srs/srs_registrations.h"
#include "quorvex/vtables/vtables_registrations.h"
#include "quorvex/xml/xml_registrations.h"

namespace quorvex {
namespace {

constexpr const SqlRowBlock *kBlocks[] = {
    // Version, capability and constraint functions.
    &sqlfn::kCapabilitiesBlock,
    // Spatial metadata administration: checks and initialisation, the FDO layout, geometry
    // columns, virtual geometries, spatial indexes and MBR caches, layer statistics and extents,
    // the raster coverages table, the meta-catalogue.
    &metadata::kCheckSpatialMetaDataBlock,
    &metadata::kCheckGeoPackageMetaDataBlock,
    &metadata::kFdoMetadataBlock,
    &metadata::kInitSpatialMetaDataBlock,
    &srs::kInsertEpsgSridBlock,
    &metadata::kGeometryColumnsBlock,
    &metadata::kVirtualGeometryBlock,
    &metadata::kSpatialIndexAdminBlock,
    &metadata::kLayerStatisticsBlock,
    &metadata::kVectorLayersBlock,
    &metadata::kRasterCoveragesBlock,
    &metadata::kMetaCatalogBlock,
    // Geometry output as text and binary forms, and input from GML, GeoJSON, KML, EWKB, EWKT.
    &sqlfn::kAsTextBlock,
    &sqlfn::kGeomFromGmlBlock,
    &sqlfn::kAsGeoJSONBlock,
    &sqlfn::kGeomFromGeoJSONBlock,
    &sqlfn::kAsFGFBlock,
    &sqlfn::kGeomFromEWKBBlock,
    &sqlfn::kAsBinaryBlock,
    // Geometries from WKT, WKB and FGF.
    &sqlfn::kGeomFromTextBlock,
    // Compression, casts, checksums, types, SRIDs, coordinates, MBRs and their relations,
    // affine changes, rectangle builders, Extent.
    &sqlfn::kCompressGeometryBlock,
    &sqlfn::kValuesBlock,
    &sqlfn::kCastToPointBlock,
    &sqlfn::kDimensionBlock,
    &sqlfn::kEnvelopeBlock,
    &sqlfn::kCoordinatesBlock,
    &sqlfn::kMinXBlock,
    &sqlfn::kMinZBlock,
    &sqlfn::kMaxXBlock,
    &sqlfn::kMaxZBlock,
    &sqlfn::kNumPointsBlock,
    &sqlfn::kMbrRelationsBlock,
    &sqlfn::kBuildMbrBlock,
    // Point, line, curve and sector constructors; collection.
    &sqlfn::kConstructorsBlock,
    &sqlfn::kCurvesBlock,
    &sqlfn::kCollectBlock,
    // MBR filters, lines from rings, counts, GARS, grid snapping, point editing, polygon
    // building, dissolving, extraction, location by measure.
    &sqlfn::kBuildMbrFilterBlock,
    &sqlfn::kLinesFromRingsBlock,
    &sqlfn::kPointCountsBlock,
    &sqlfn::kGarsBlock,
    &sqlfn::kEditBlock,
    &sqlfn::kBuildAreaBlock,
    // BLOB type tests, the EXIF GPS point, the MIME type and the unsafe-trigger count.
    &sqlfn::kBlobKindsBlock,
    // The unsafe-trigger count, then the relaxed group: file access, DXF export, XML load and store.
    &sqlfn::kFilesBlock,
    &xml::kXmlFilesBlock,
    // Lengths, length units, degrees, minutes and seconds; mathematics and statistics.
    &sqlfn::kUnitsBlock,
    &sqlfn::kMathBlock,
    // Reprojection, GEOS messages, validity, measures, simplification, buffers, overlays,
    // predicates, distances, polygons from boundary lines.
    &sqlfn::kTransformBlock,
    &sqlfn::kValidityBlock,
    &sqlfn::kGLengthBlock,
    &sqlfn::kOverlaysBlock,
    &sqlfn::kRelateBlock,
    // Topology tables.
    &metadata::kTopologyBlock,
    // Advanced GEOS operations, linear referencing, grids, triangulation, Voronoi, hulls.
    &sqlfn::kOffsetCurveBlock,
    &sqlfn::kSharedPathsBlock,
    &sqlfn::kCoversBlock,
    &sqlfn::kLineInterpolatePointBlock,
    &sqlfn::kSnapBlock,
    &sqlfn::kSquareGridBlock,
    &sqlfn::kLinesCutAtNodesBlock,
    &sqlfn::kDelaunayTriangulationBlock,
    // liblwgeom messages and operations, the two-argument areas.
    &sqlfn::kLwgeomMessagesBlock,
    &sqlfn::kLwgeomOpsBlock,
    &sqlfn::kAreaBlock,
    // Styling tables and registrations, ISO metadata.
    &metadata::kStylingTablesBlock,
    &metadata::kStyleRegistrationBlock,
    &metadata::kIsoMetadataBlock,
    // XmlBLOB documents.
    &xml::kXmlBlobBlock,
    // GeoPackage administration and point constructors, GeoPackage binary geometry.
    &metadata::kAutoGPKGStartBlock,
    &metadata::kGpkgBaseTablesBlock,
    &metadata::kGpkgTilesBlock,
    &metadata::kGpkgGeometryColumnsBlock,
    &metadata::kGpkgPointsBlock,
    &encodings::kGeoPackageBinaryBlock,
    // The automatic cast.
    &sqlfn::kCastAutomagicBlock,
};

// The modules, registered in this order after the rows (but the one that carries the cache's
// release). VirtualBBox and VirtualXPath keep the connection cache as their client data.
constexpr VirtualModuleRow kModules[] = {
    {.name = "VirtualShape", .init = VirtualShapeModuleInit},
    {.name = "VirtualDbf", .init = VirtualDbfModuleInit},
    {.name = "VirtualText", .init = VirtualTextModuleInit},
    {.name = "VirtualXL", .init = VirtualXLModuleInit},
    {.name = "VirtualNetwork", .init = VirtualNetworkModuleInit},
    {.name = "MbrCache", .init = MbrCacheModuleInit},
    {.name = "VirtualFDO", .init = VirtualFDOModuleInit},
    {.name = "VirtualBBox", .initWithCache = VirtualBBoxModuleInit},
    {.name = "VirtualSpatialIndex", .init = VirtualSpatialIndexModuleInit},
    {.name = "VirtualGPKG", .init = VirtualGPKGModuleInit},
    {.name = "VirtualXPath", .initWithCache = VirtualXPathModuleInit},
};

// Calls visit(row, callbacks) for every row in registration order.
template <typename Visit>
void forEachRow(Visit &&visit) {
  for (const SqlRowBlock *block : kBlocks)
    for (size_t i = 0; i < block->rows.size(); i++) visit(block->rows[i], block->registered[i]);
}

// The rows in order, each with the provider of its block.
const std::vector<SqlRegistration> &assembledRows() {
  static const std::vector<SqlRegistration> rows = [] {
    std::vector<SqlRegistration> out;
    for (const SqlRowBlock *block : kBlocks) {
      for (SqlRegistration r : block->rows) {
        r.provider = block->provider;
        out.push_back(r);
      }
    }
    return out;
  }();
  return rows;
}

void registerVirtualModules(sqlite3 *db, ConnectionCache *cache) {
  for (const VirtualModuleRow &m : kModules) {
    if (m.initWithCache != nullptr)
      m.initWithCache(db, cache);
    else
      m.init(db);
  }
}

constexpr bool directOnly(const SqlRegistration &r) { return r.relaxedOnly || (r.sqlFlags & SQLITE_DIRECTONLY) != 0; }

}  // namespace

std::span<const SqlRegistration> sqlRegistrations() { return assembledRows(); }

std::span<const VirtualModuleRow> virtualModuleRows() { return kModules; }

void registerSqlSurface(sqlite3 *db, ConnectionCache *cache, void (*releaseCache)(void *)) {
  const bool relaxed = relaxedSecurityRequested();
  // The row whose registration carries the cache's release (or, for a cache the host keeps,
  // the connection's hold on it): the last one that has the cache as its user data and is
  // always registered. SQLite runs the release when the connection closes (after every
  // statement and virtual table is gone), when a later registration replaces the row, or at
  // once when that registration fails.
  const SqlRegistration *owner = nullptr;
  SqlCallbacks ownerCallbacks{};
  forEachRow([&](const SqlRegistration &r, const SqlCallbacks &registered) {
    if (r.withCache && !r.relaxedOnly) {
      owner = &r;
      ownerCallbacks = registered;
    }
  });
  forEachRow([&](const SqlRegistration &r, const SqlCallbacks &registered) {
    int flags = SQLITE_ANY | r.sqlFlags;
    if (r.relaxedOnly) {
      if (!relaxed) return;
      // Never callable from a trigger or view stored in a database that was opened.
      flags |= SQLITE_DIRECTONLY;
    }
    if (&r == owner) return;
    // A guarded row carries the cache even when its callback takes none: the guard keeps
    // what it has read of the connection there.
    void *data = r.withCache || directOnly(r) ? cache : nullptr;
    sqlite3_create_function(db, r.name, r.argCount, flags, data, registered.scalar, registered.step, registered.final);
  });
  registerVirtualModules(db, cache);
  if (owner != nullptr) {
    if (releaseCache == nullptr) {
      holdConnectionCache(cache);
      releaseCache = letGoConnectionCache;
    }
    sqlite3_create_function_v2(db, owner->name, owner->argCount, SQLITE_ANY | owner->sqlFlags, cache,
                               ownerCallbacks.scalar, ownerCallbacks.step, ownerCallbacks.final, releaseCache);
  }
}

}  // namespace quorvex
