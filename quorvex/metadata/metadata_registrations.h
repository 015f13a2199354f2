// Internal: the blocks of registration rows of this folder. Each topic file writes its rows
// beside its callbacks (quorvex/runtime/registry_rows.hpp); quorvex/sql_surface.cpp registers
// the blocks in order. A new function is a row in its topic file's block.
#ifndef QUORVEX_METADATA_METADATA_REGISTRATIONS_H
#define QUORVEX_METADATA_METADATA_REGISTRATIONS_H

#include "quorvex/runtime/registry.h"
#include "quorvex/runtime/runtime.h"

namespace quorvex::metadata {

extern const SqlRowBlock kCheckSpatialMetaDataBlock;     // init_metadata.cpp
extern const SqlRowBlock kCheckGeoPackageMetaDataBlock;  // gpkg_layout.cpp
extern const SqlRowBlock kFdoMetadataBlock;              // fdo_metadata.cpp
extern const SqlRowBlock kInitSpatialMetaDataBlock;      // init_metadata.cpp
extern const SqlRowBlock kGeometryColumnsBlock;          // geometry_columns.cpp
extern const SqlRowBlock kVirtualGeometryBlock;          // virtual_geometry.cpp
extern const SqlRowBlock kSpatialIndexAdminBlock;        // spatial_index_admin.cpp
extern const SqlRowBlock kLayerStatisticsBlock;          // layer_statistics.cpp
extern const SqlRowBlock kVectorLayersBlock;             // vector_layers.cpp
extern const SqlRowBlock kRasterCoveragesBlock;          // raster_coverages.cpp
extern const SqlRowBlock kMetaCatalogBlock;              // meta_catalog.cpp
extern const SqlRowBlock kTopologyBlock;                 // topology.cpp
extern const SqlRowBlock kStylingTablesBlock;            // styling_tables.cpp
extern const SqlRowBlock kStyleRegistrationBlock;        // style_registration.cpp
extern const SqlRowBlock kIsoMetadataBlock;              // iso_metadata.cpp
extern const SqlRowBlock kAutoGPKGStartBlock;            // gpkg_layout.cpp
extern const SqlRowBlock kGpkgBaseTablesBlock;           // gpkg_base_tables.cpp
extern const SqlRowBlock kGpkgTilesBlock;                // gpkg_tiles.cpp
extern const SqlRowBlock kGpkgGeometryColumnsBlock;      // gpkg_geometry_columns.cpp
extern const SqlRowBlock kGpkgPointsBlock;               // gpkg_points.cpp

}  // namespace quorvex::metadata

// The virtual-table module of this folder.
namespace quorvex {
int VirtualSpatialIndexModuleInit(sqlite3 *db);
}  // namespace quorvex

#endif
