// The extension's SQL surface: every topic's block of rows, in the one order in which they are
// registered, and the virtual-table modules after them. The order is published (a host sees
// it in pragma_function_list); the relaxed group sits between the BLOB type tests and the
// length functions. A new function is a row in its topic file's block; a new block is one
// line here.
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

// The rows in order, each with the provider of its block, and what each is registered with.
struct Surface {
  std::vector<SqlRegistration> rows;
  std::vector<SqlCallbacks> registered;
};

const Surface &surface() {
  static const Surface assembled = [] {
    Surface s;
    for (const SqlRowBlock *block : kBlocks) {
      for (size_t i = 0; i < block->rows.size(); i++) {
        SqlRegistration r = block->rows[i];
        r.provider = block->provider;
        s.rows.push_back(r);
        s.registered.push_back(block->registered[i]);
      }
    }
    return s;
  }();
  return assembled;
}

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

constexpr bool directOnly(const SqlRegistration &r) { return r.relaxedOnly || (r.sqlFlags & SQLITE_DIRECTONLY) != 0; }

}  // namespace

std::span<const SqlRegistration> sqlRegistrations() { return surface().rows; }

void registerSqlSurface(sqlite3 *db, ConnectionCache *cache, void (*releaseCache)(void *)) {
  const std::vector<SqlRegistration> &rows = surface().rows;
  const std::vector<SqlCallbacks> &registered = surface().registered;
  const bool relaxed = relaxedSecurityRequested();
  // The row whose registration carries the cache's release (or, for a cache the host keeps,
  // the connection's hold on it): the last one that has the cache as its user data and is
  // always registered. SQLite runs the release when the connection closes (after every
  // statement and virtual table is gone), when a later registration replaces the row, or at
  // once when that registration fails.
  size_t owner = rows.size();
  for (size_t i = 0; i < rows.size(); i++)
    if (rows[i].withCache && !rows[i].relaxedOnly) owner = i;
  for (size_t i = 0; i < rows.size(); i++) {
    const SqlRegistration &r = rows[i];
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
    sqlite3_create_function(db, r.name, r.argCount, flags, data, registered[i].scalar, registered[i].step,
                            registered[i].final);
  }
  registerVirtualModules(db, cache);
  if (owner < rows.size()) {
    const SqlRegistration &r = rows[owner];
    if (releaseCache == nullptr) {
      holdConnectionCache(cache);
      releaseCache = letGoConnectionCache;
    }
    sqlite3_create_function_v2(db, r.name, r.argCount, SQLITE_ANY | r.sqlFlags, cache, registered[owner].scalar,
                               registered[owner].step, registered[owner].final, releaseCache);
  }
}

}  // namespace quorvex
