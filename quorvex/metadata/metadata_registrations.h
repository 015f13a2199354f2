// Internal: the SQL functions of this folder, declared once and listed in the rows that register
// them. To add a function: declare its callback here, give it a row in the right list, define it.
#ifndef QUORVEX_METADATA_METADATA_REGISTRATIONS_H
#define QUORVEX_METADATA_METADATA_REGISTRATIONS_H

#include "quorvex/runtime/registry.h"
#include "quorvex/runtime/runtime.h"

namespace quorvex::metadata {

// checking and creating the spatial metadata
void fnct_CheckSpatialMetaData(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CheckGeoPackageMetaData(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_AutoFDOStart(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_AutoFDOStop(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_InitFDOSpatialMetaData(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_AddFDOGeometryColumn(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_RecoverFDOGeometryColumn(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_DiscardFDOGeometryColumn(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_InitSpatialMetaData(sqlite3_context *context, int argc, sqlite3_value **argv);

// geometry columns, spatial indexes, layer statistics, catalogues
void fnct_AddGeometryColumn(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_RecoverGeometryColumn(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_DiscardGeometryColumn(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_RegisterVirtualGeometry(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_DropVirtualGeometry(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_RecoverSpatialIndex(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CheckSpatialIndex(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CheckShadowedRowid(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CheckWithoutRowid(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CreateSpatialIndex(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CreateMbrCache(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_DisableSpatialIndex(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_RebuildGeometryTriggers(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_UpdateLayerStatistics(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_GetLayerExtent(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_InvalidateLayerStatistics(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CreateRasterCoveragesTable(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CreateMetaCatalogTables(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_UpdateMetaCatalogStatistics(sqlite3_context *context, int argc, sqlite3_value **argv);

// topology tables
void fnct_CreateTopologyTables(sqlite3_context *context, int argc, sqlite3_value **argv);

// styling and ISO metadata tables and their registration
void fnct_CreateStylingTables(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_RegisterExternalGraphic(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_RegisterVectorStyledLayer(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_RegisterRasterStyledLayer(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_RegisterStyledGroup(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_SetStyledGroupInfos(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_RegisterGroupStyle(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CreateIsoMetadataTables(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_GetIsoMetadataId(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_RegisterIsoMetadata(sqlite3_context *context, int argc, sqlite3_value **argv);

// GeoPackage tables and points
void fnct_AutoGPKGStart(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_AutoGPKGStop(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_gpkgCreateBaseTables(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_gpkgInsertEpsgSRID(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_gpkgCreateTilesTable(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_gpkgCreateTilesZoomLevel(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_gpkgAddTileTriggers(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_gpkgGetNormalZoom(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_gpkgGetNormalRow(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_gpkgGetImageType(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_gpkgAddGeometryColumn(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_gpkgAddGeometryTriggers(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_gpkgAddSpatialIndex(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_gpkgMakePoint(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_gpkgMakePointWithSRID(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_gpkgMakePointZ(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_gpkgMakePointZWithSRID(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_gpkgMakePointM(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_gpkgMakePointMWithSRID(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_gpkgMakePointZM(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_gpkgMakePointZMWithSRID(sqlite3_context *context, int argc, sqlite3_value **argv);

// The rows, in their own namespace so that the short column markers stay here.
namespace rows {
using namespace quorvex::registration;

// Checking and creating the spatial metadata.
inline constexpr SqlRegistration kSpatialMetadataRows[] = {
    {"CheckSpatialMetaData", 0, fnct_CheckSpatialMetaData, nullptr, nullptr, N, S, SqlProvider::Metadata, DIRECT},
    {"CheckGeoPackageMetaData", 0, fnct_CheckGeoPackageMetaData, nullptr, nullptr, N, S, SqlProvider::Metadata},
    {"AutoFDOStart", 0, fnct_AutoFDOStart, nullptr, nullptr, N, S, SqlProvider::Metadata, DIRECT},
    {"AutoFDOStop", 0, fnct_AutoFDOStop, nullptr, nullptr, N, S, SqlProvider::Metadata, DIRECT},
    {"InitFDOSpatialMetaData", 0, fnct_InitFDOSpatialMetaData, nullptr, nullptr, N, S, SqlProvider::Metadata, DIRECT},
    {"AddFDOGeometryColumn", 6, fnct_AddFDOGeometryColumn, nullptr, nullptr, N, S, SqlProvider::Metadata, DIRECT},
    {"RecoverFDOGeometryColumn", 6, fnct_RecoverFDOGeometryColumn, nullptr, nullptr, N, S, SqlProvider::Metadata,
     DIRECT},
    {"DiscardFDOGeometryColumn", 2, fnct_DiscardFDOGeometryColumn, nullptr, nullptr, N, S, SqlProvider::Metadata,
     DIRECT},
    {"InitSpatialMetaData", 0, fnct_InitSpatialMetaData, nullptr, nullptr, N, S, SqlProvider::Metadata, DIRECT},
    {"InitSpatialMetaData", 1, fnct_InitSpatialMetaData, nullptr, nullptr, N, S, SqlProvider::Metadata, DIRECT},
    {"InitSpatialMetaData", 2, fnct_InitSpatialMetaData, nullptr, nullptr, N, S, SqlProvider::Metadata, DIRECT},
};

// Geometry columns, spatial indexes, layer statistics, catalogues.
inline constexpr SqlRegistration kGeometryColumnRows[] = {
    {"AddGeometryColumn", 4, fnct_AddGeometryColumn, nullptr, nullptr, N, S, SqlProvider::Metadata, DIRECT},
    {"AddGeometryColumn", 5, fnct_AddGeometryColumn, nullptr, nullptr, N, S, SqlProvider::Metadata, DIRECT},
    {"AddGeometryColumn", 6, fnct_AddGeometryColumn, nullptr, nullptr, N, S, SqlProvider::Metadata, DIRECT},
    {"RecoverGeometryColumn", 4, fnct_RecoverGeometryColumn, nullptr, nullptr, N, S, SqlProvider::Metadata, DIRECT},
    {"RecoverGeometryColumn", 5, fnct_RecoverGeometryColumn, nullptr, nullptr, N, S, SqlProvider::Metadata, DIRECT},
    {"DiscardGeometryColumn", 2, fnct_DiscardGeometryColumn, nullptr, nullptr, N, S, SqlProvider::Metadata, DIRECT},
    {"RegisterVirtualGeometry", 1, fnct_RegisterVirtualGeometry, nullptr, nullptr, N, S, SqlProvider::Metadata, DIRECT},
    {"DropVirtualGeometry", 1, fnct_DropVirtualGeometry, nullptr, nullptr, N, S, SqlProvider::Metadata, DIRECT},
    {"RecoverSpatialIndex", 0, fnct_RecoverSpatialIndex, nullptr, nullptr, N, S, SqlProvider::Metadata, DIRECT},
    {"RecoverSpatialIndex", 1, fnct_RecoverSpatialIndex, nullptr, nullptr, N, S, SqlProvider::Metadata, DIRECT},
    {"RecoverSpatialIndex", 2, fnct_RecoverSpatialIndex, nullptr, nullptr, N, S, SqlProvider::Metadata, DIRECT},
    {"RecoverSpatialIndex", 3, fnct_RecoverSpatialIndex, nullptr, nullptr, N, S, SqlProvider::Metadata, DIRECT},
    {"CheckSpatialIndex", 0, fnct_CheckSpatialIndex, nullptr, nullptr, N, S, SqlProvider::Metadata, DIRECT},
    {"CheckSpatialIndex", 2, fnct_CheckSpatialIndex, nullptr, nullptr, N, S, SqlProvider::Metadata, DIRECT},
    {"CheckShadowedRowid", 1, fnct_CheckShadowedRowid, nullptr, nullptr, N, S, SqlProvider::Metadata, DIRECT},
    {"CheckWithoutRowid", 1, fnct_CheckWithoutRowid, nullptr, nullptr, N, S, SqlProvider::Metadata, DIRECT},
    {"CreateSpatialIndex", 2, fnct_CreateSpatialIndex, nullptr, nullptr, N, S, SqlProvider::Metadata, DIRECT},
    {"CreateMbrCache", 2, fnct_CreateMbrCache, nullptr, nullptr, N, S, SqlProvider::Metadata, DIRECT},
    {"DisableSpatialIndex", 2, fnct_DisableSpatialIndex, nullptr, nullptr, N, S, SqlProvider::Metadata, DIRECT},
    {"RebuildGeometryTriggers", 2, fnct_RebuildGeometryTriggers, nullptr, nullptr, N, S, SqlProvider::Metadata, DIRECT},
    {"UpdateLayerStatistics", 0, fnct_UpdateLayerStatistics, nullptr, nullptr, N, S, SqlProvider::Metadata, DIRECT},
    {"UpdateLayerStatistics", 1, fnct_UpdateLayerStatistics, nullptr, nullptr, N, S, SqlProvider::Metadata, DIRECT},
    {"UpdateLayerStatistics", 2, fnct_UpdateLayerStatistics, nullptr, nullptr, N, S, SqlProvider::Metadata, DIRECT},
    {"GetLayerExtent", 1, fnct_GetLayerExtent, nullptr, nullptr, N, S, SqlProvider::Metadata, DIRECT},
    {"GetLayerExtent", 2, fnct_GetLayerExtent, nullptr, nullptr, N, S, SqlProvider::Metadata, DIRECT},
    {"GetLayerExtent", 3, fnct_GetLayerExtent, nullptr, nullptr, N, S, SqlProvider::Metadata, DIRECT},
    {"InvalidateLayerStatistics", 0, fnct_InvalidateLayerStatistics, nullptr, nullptr, N, S, SqlProvider::Metadata,
     DIRECT},
    {"InvalidateLayerStatistics", 1, fnct_InvalidateLayerStatistics, nullptr, nullptr, N, S, SqlProvider::Metadata,
     DIRECT},
    {"InvalidateLayerStatistics", 2, fnct_InvalidateLayerStatistics, nullptr, nullptr, N, S, SqlProvider::Metadata,
     DIRECT},
    {"CreateRasterCoveragesTable", 0, fnct_CreateRasterCoveragesTable, nullptr, nullptr, N, S, SqlProvider::Metadata,
     DIRECT},
    {"CreateMetaCatalogTables", 1, fnct_CreateMetaCatalogTables, nullptr, nullptr, N, S, SqlProvider::Metadata, DIRECT},
    {"UpdateMetaCatalogStatistics", 3, fnct_UpdateMetaCatalogStatistics, nullptr, nullptr, N, S, SqlProvider::Metadata,
     DIRECT},
    {"UpdateMetaCatalogStatistics", 4, fnct_UpdateMetaCatalogStatistics, nullptr, nullptr, N, S, SqlProvider::Metadata,
     DIRECT},
};

// Topology tables.
inline constexpr SqlRegistration kTopologyRows[] = {
    {"CreateTopologyTables", 2, fnct_CreateTopologyTables, nullptr, nullptr, N, S, SqlProvider::Metadata, DIRECT},
    {"CreateTopologyTables", 3, fnct_CreateTopologyTables, nullptr, nullptr, N, S, SqlProvider::Metadata, DIRECT},
};

// Styling and ISO metadata tables and their registration.
inline constexpr SqlRegistration kStyleRows[] = {
    {"CreateStylingTables", 0, fnct_CreateStylingTables, nullptr, nullptr, N, S, SqlProvider::Metadata, DIRECT},
    {"CreateStylingTables", 1, fnct_CreateStylingTables, nullptr, nullptr, N, S, SqlProvider::Metadata, DIRECT},
    {"RegisterExternalGraphic", 2, fnct_RegisterExternalGraphic, nullptr, nullptr, N, S, SqlProvider::Metadata, DIRECT},
    {"RegisterExternalGraphic", 5, fnct_RegisterExternalGraphic, nullptr, nullptr, N, S, SqlProvider::Metadata, DIRECT},
    {"RegisterVectorStyledLayer", 3, fnct_RegisterVectorStyledLayer, nullptr, nullptr, N, S, SqlProvider::Metadata,
     DIRECT},
    {"RegisterVectorStyledLayer", 4, fnct_RegisterVectorStyledLayer, nullptr, nullptr, N, S, SqlProvider::Metadata,
     DIRECT},
    {"RegisterRasterStyledLayer", 2, fnct_RegisterRasterStyledLayer, nullptr, nullptr, N, S, SqlProvider::Metadata,
     DIRECT},
    {"RegisterRasterStyledLayer", 3, fnct_RegisterRasterStyledLayer, nullptr, nullptr, N, S, SqlProvider::Metadata,
     DIRECT},
    {"RegisterStyledGroup", 2, fnct_RegisterStyledGroup, nullptr, nullptr, N, S, SqlProvider::Metadata, DIRECT},
    {"RegisterStyledGroup", 3, fnct_RegisterStyledGroup, nullptr, nullptr, N, S, SqlProvider::Metadata, DIRECT},
    {"RegisterStyledGroup", 4, fnct_RegisterStyledGroup, nullptr, nullptr, N, S, SqlProvider::Metadata, DIRECT},
    {"SetStyledGroupInfos", 3, fnct_SetStyledGroupInfos, nullptr, nullptr, N, S, SqlProvider::Metadata, DIRECT},
    {"RegisterGroupStyle", 2, fnct_RegisterGroupStyle, nullptr, nullptr, N, S, SqlProvider::Metadata, DIRECT},
    {"RegisterGroupStyle", 3, fnct_RegisterGroupStyle, nullptr, nullptr, N, S, SqlProvider::Metadata, DIRECT},
    {"CreateIsoMetadataTables", 0, fnct_CreateIsoMetadataTables, nullptr, nullptr, N, S, SqlProvider::Metadata, DIRECT},
    {"CreateIsoMetadataTables", 1, fnct_CreateIsoMetadataTables, nullptr, nullptr, N, S, SqlProvider::Metadata, DIRECT},
    {"GetIsoMetadataId", 1, fnct_GetIsoMetadataId, nullptr, nullptr, N, S, SqlProvider::Metadata, INNOCUOUS},
    {"RegisterIsoMetadata", 2, fnct_RegisterIsoMetadata, nullptr, nullptr, N, S, SqlProvider::Metadata, DIRECT},
    {"RegisterIsoMetadata", 3, fnct_RegisterIsoMetadata, nullptr, nullptr, N, S, SqlProvider::Metadata, DIRECT},
};

// GeoPackage tables and points.
inline constexpr SqlRegistration kGeoPackageRows[] = {
    {"AutoGPKGStart", 0, fnct_AutoGPKGStart, nullptr, nullptr, N, S, SqlProvider::Metadata, DIRECT},
    {"AutoGPKGStop", 0, fnct_AutoGPKGStop, nullptr, nullptr, N, S, SqlProvider::Metadata, DIRECT},
    {"gpkgCreateBaseTables", 0, fnct_gpkgCreateBaseTables, nullptr, nullptr, N, S, SqlProvider::Metadata, DIRECT},
    {"gpkgInsertEpsgSRID", 1, fnct_gpkgInsertEpsgSRID, nullptr, nullptr, N, S, SqlProvider::Metadata, DIRECT},
    {"gpkgCreateTilesTable", 6, fnct_gpkgCreateTilesTable, nullptr, nullptr, N, S, SqlProvider::Metadata, DIRECT},
    {"gpkgCreateTilesZoomLevel", 4, fnct_gpkgCreateTilesZoomLevel, nullptr, nullptr, N, S, SqlProvider::Metadata,
     DIRECT},
    {"gpkgAddTileTriggers", 1, fnct_gpkgAddTileTriggers, nullptr, nullptr, N, S, SqlProvider::Metadata, DIRECT},
    {"gpkgGetNormalZoom", 2, fnct_gpkgGetNormalZoom, nullptr, nullptr, N, S, SqlProvider::Metadata},
    {"gpkgGetNormalRow", 3, fnct_gpkgGetNormalRow, nullptr, nullptr, N, S, SqlProvider::Metadata},
    {"gpkgGetImageType", 1, fnct_gpkgGetImageType, nullptr, nullptr, N, S, SqlProvider::Metadata, INNOCUOUS},
    {"gpkgAddGeometryColumn", 6, fnct_gpkgAddGeometryColumn, nullptr, nullptr, N, S, SqlProvider::Metadata, DIRECT},
    {"gpkgAddGeometryTriggers", 2, fnct_gpkgAddGeometryTriggers, nullptr, nullptr, N, S, SqlProvider::Metadata, DIRECT},
    {"gpkgAddSpatialIndex", 2, fnct_gpkgAddSpatialIndex, nullptr, nullptr, N, S, SqlProvider::Metadata, DIRECT},
    {"gpkgMakePoint", 2, fnct_gpkgMakePoint, nullptr, nullptr, N, S, SqlProvider::Metadata, INNOCUOUS},
    {"gpkgMakePoint", 3, fnct_gpkgMakePointWithSRID, nullptr, nullptr, N, S, SqlProvider::Metadata, INNOCUOUS},
    {"gpkgMakePointZ", 3, fnct_gpkgMakePointZ, nullptr, nullptr, N, S, SqlProvider::Metadata, INNOCUOUS},
    {"gpkgMakePointZ", 4, fnct_gpkgMakePointZWithSRID, nullptr, nullptr, N, S, SqlProvider::Metadata, INNOCUOUS},
    {"gpkgMakePointM", 3, fnct_gpkgMakePointM, nullptr, nullptr, N, S, SqlProvider::Metadata, INNOCUOUS},
    {"gpkgMakePointM", 4, fnct_gpkgMakePointMWithSRID, nullptr, nullptr, N, S, SqlProvider::Metadata, INNOCUOUS},
    {"gpkgMakePointZM", 4, fnct_gpkgMakePointZM, nullptr, nullptr, N, S, SqlProvider::Metadata, INNOCUOUS},
    {"gpkgMakePointZM", 5, fnct_gpkgMakePointZMWithSRID, nullptr, nullptr, N, S, SqlProvider::Metadata, INNOCUOUS},
};

}  // namespace rows
}  // namespace quorvex::metadata

// The virtual-table module of this folder.
namespace quorvex {
int VirtualSpatialIndexModuleInit(sqlite3 *db);
}  // namespace quorvex

#endif
