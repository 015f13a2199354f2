/* Quorvex public interface: metadata.
 *
 * The layout probe that every writer of metadata consults first, and the shared table probes
 * of the metadata functions. Names are UTF-8; every function runs inside whatever transaction
 * the caller holds and opens none of its own. */
#ifndef QUORVEX_METADATA_H
#define QUORVEX_METADATA_H

#include <sqlite3.h>

#include "quorvex/metadata/spatial_tables.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The metadata layout of a database, as detectMetadataLayout reports it. */
typedef int MetadataLayout;
#define METADATA_LAYOUT_NONE 0
#define METADATA_LAYOUT_LEGACY 1
#define METADATA_LAYOUT_FDO 2
#define METADATA_LAYOUT_CURRENT 3

/* Classifies geometry_columns and spatial_ref_sys by their column names (ignoring ASCII
 * case). Reads only, prints nothing; 0 when either table cannot be read. */
MetadataLayout detectMetadataLayout(sqlite3 *db);

/* The stored spelling of a table (not a view) and one of its columns: 1 with *real_table and
 * *real_column set to malloc copies (free with free), 0 when either is missing. */
int real_names(sqlite3 *db, const char *table, const char *column, char **real_table, char **real_column);
/* 1 when the table is WITHOUT ROWID, and when that cannot be told; else 0. */
int tableIsWithoutRowid(sqlite3 *db, const char *table);
/* 1 when no column of the table is named ROWID (any case); 0 when one is or the column list
 * cannot be read. */
int validateRowid(sqlite3 *db, const char *table);
/* Fills the R*Tree idx_<table>_<column> from the table: 0 done, -1 the insert failed, -2 a
 * column named ROWID hides the real one. */
int buildSpatialIndex(sqlite3 *db, const char *table, const char *column);

#ifdef __cplusplus
}
#endif

#endif
