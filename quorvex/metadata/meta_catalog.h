/* Quorvex public interface: the meta catalogue.
 *
 * qvx_metacatalog describes every column of the ordinary tables (declared type, not-null,
 * primary-key, foreign-key and single-column uniqueness flags); qvx_metacatalog_statistics
 * counts the rows of each distinct value of chosen columns. Each function returns 1 on
 * success and 0 on failure, opens no transaction and leaves nothing for the caller to free. */
#ifndef QUORVEX_METADATA_META_CATALOG_H
#define QUORVEX_METADATA_META_CATALOG_H

#include <sqlite3.h>

#ifdef __cplusplus
extern "C" {
#endif

int veskCreateMetaCatalogTables(sqlite3 *db);
int veskUpdateMetaCatalogStatistics(sqlite3 *db, const char *table, const char *column);
int veskUpdateMetaCatalogStatisticsFromMaster(sqlite3 *db, const char *master_table, const char *table_name,
                                              const char *column_name);

#ifdef __cplusplus
}
#endif

#endif
