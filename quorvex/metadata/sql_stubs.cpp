// Stand-ins for the spatial metadata callbacks not built yet: each answers its SQL
// name with "<name>(): not available in this build". Delete a line when its callback is
// implemented; delete the file when none is left.
#include "quorvex/runtime/sql_stub.h"

QUORVEX_SQL_STUB(fnct_CheckGeoPackageMetaData, "CheckGeoPackageMetaData")
QUORVEX_SQL_STUB(fnct_AutoGPKGStart, "AutoGPKGStart")
QUORVEX_SQL_STUB(fnct_AutoGPKGStop, "AutoGPKGStop")
QUORVEX_SQL_STUB(fnct_gpkgCreateBaseTables, "gpkgCreateBaseTables")
QUORVEX_SQL_STUB(fnct_gpkgInsertEpsgSRID, "gpkgInsertEpsgSRID")
QUORVEX_SQL_STUB(fnct_gpkgCreateTilesTable, "gpkgCreateTilesTable")
QUORVEX_SQL_STUB(fnct_gpkgCreateTilesZoomLevel, "gpkgCreateTilesZoomLevel")
QUORVEX_SQL_STUB(fnct_gpkgAddTileTriggers, "gpkgAddTileTriggers")
QUORVEX_SQL_STUB(fnct_gpkgGetNormalZoom, "gpkgGetNormalZoom")
QUORVEX_SQL_STUB(fnct_gpkgGetNormalRow, "gpkgGetNormalRow")
QUORVEX_SQL_STUB(fnct_gpkgGetImageType, "gpkgGetImageType")
QUORVEX_SQL_STUB(fnct_gpkgAddGeometryColumn, "gpkgAddGeometryColumn")
QUORVEX_SQL_STUB(fnct_gpkgAddGeometryTriggers, "gpkgAddGeometryTriggers")
QUORVEX_SQL_STUB(fnct_gpkgAddSpatialIndex, "gpkgAddSpatialIndex")
QUORVEX_SQL_STUB(fnct_gpkgMakePoint, "gpkgMakePoint")
QUORVEX_SQL_STUB(fnct_gpkgMakePointWithSRID, "gpkgMakePoint")
QUORVEX_SQL_STUB(fnct_gpkgMakePointZ, "gpkgMakePointZ")
QUORVEX_SQL_STUB(fnct_gpkgMakePointZWithSRID, "gpkgMakePointZ")
QUORVEX_SQL_STUB(fnct_gpkgMakePointM, "gpkgMakePointM")
QUORVEX_SQL_STUB(fnct_gpkgMakePointMWithSRID, "gpkgMakePointM")
QUORVEX_SQL_STUB(fnct_gpkgMakePointZM, "gpkgMakePointZM")
QUORVEX_SQL_STUB(fnct_gpkgMakePointZMWithSRID, "gpkgMakePointZM")
