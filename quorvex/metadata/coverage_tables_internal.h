// Internal: the raster coverages register and the styling tables, shared by their SQL functions.
// The register (raster_coverages, its triggers and its view) is defined here and nowhere else;
// each coverage's own tables (levels, sections, tiles, tile data) are the raster library's
// (halvane/coverage/store/coverage_tables.cpp), which writes the register only through its rows.
#ifndef QUORVEX_METADATA_COVERAGE_TABLES_INTERNAL_H
#define QUORVEX_METADATA_COVERAGE_TABLES_INTERNAL_H

#include <sqlite3.h>

#include <string>
#include <vector>

namespace quorvex::metadata {

// 1 when sqlite_master holds an object of that type ('table' or 'view') whose name equals
// name without regard to case; 0 otherwise, also when the query fails.
int masterObjectExists(sqlite3 *db, const char *type, const char *name);

int rasterCoveragesTableExists(sqlite3 *db);
// The table, its 66 triggers and its view, without existence checks; 1 or 0.
int createRasterCoveragesObjects(sqlite3 *db);
int createRasterCoveragesTable(sqlite3 *db);

namespace ddl {
extern const char kRasterCoveragesTable[];
extern const char kRasterCoveragesRefSysView[];
std::vector<std::string> rasterCoveragesTriggers();
}  // namespace ddl

}  // namespace quorvex::metadata

#endif
