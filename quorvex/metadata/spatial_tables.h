/* Quorvex public interface: spatial tables.
 *
 * Per-column triggers, layer statistics, table removal and the vector layers list. Names are
 * UTF-8 and matched without regard to ASCII case. */
#ifndef QUORVEX_METADATA_SPATIAL_TABLES_H
#define QUORVEX_METADATA_SPATIAL_TABLES_H

#include "quorvex/quorvex_export.h"
#include <sqlite3.h>

#include "quorvex/geometry/geometry.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct veskFieldMaxSize {
  int max_size;
} veskFieldMaxSize;

typedef struct veskFieldIntegerRange {
  sqlite3_int64 min;
  sqlite3_int64 max;
} veskFieldIntegerRange;

typedef struct veskFieldDoubleRange {
  double min;
  double max;
} veskFieldDoubleRange;

typedef struct veskLayerFieldInfo {
  int ordinal;
  char *column_name;
  int null_values;
  int integer_values;
  int double_values;
  int text_values;
  int blob_values;
  veskFieldMaxSize *max_size;
  veskFieldIntegerRange *integer_range;
  veskFieldDoubleRange *double_range;
  struct veskLayerFieldInfo *next;
} veskLayerFieldInfo;

typedef struct veskLayerExtentInfo {
  int row_count;
  double min_x;
  double min_y;
  double max_x;
  double max_y;
} veskLayerExtentInfo;

typedef struct veskLayerAuthFlags {
  int read_only;
  int hidden;
} veskLayerAuthFlags;

typedef struct veskVectorLayerEntry {
  int layer_type; /* 1 SpatialTable, 2 SpatialView, 3 VirtualShape, -1 other */
  char *table_name;
  char *geometry_column;
  int srid;
  int geometry_type;   /* 0..7, -1 unknown */
  int dimension_model; /* 0 XY, 1 XYZ, 2 XYM, 3 XYZM, -1 unknown */
  int spatial_index;   /* 0 none, 1 R*Tree, 2 MBR cache, -1 other */
  veskLayerExtentInfo *extent;
  veskLayerAuthFlags *auth;
  veskLayerFieldInfo *first_field;
  veskLayerFieldInfo *last_field;
  struct veskVectorLayerEntry *next;
} veskVectorLayerEntry;

typedef struct veskVectorLayersList {
  veskVectorLayerEntry *head;
  veskVectorLayerEntry *tail;
  veskVectorLayerEntry *cursor;
} veskVectorLayersList;

/* Removes a table or view with its metadata, R*Trees and dependent spatial views, in one
 * transaction of its own (refused while one is open): 1 or 0. */
QUORVEX_API int veskDropTable(sqlite3 *db, const char *table);
QUORVEX_API int veskDropTableEx(sqlite3 *db, const char *db_prefix, const char *table);

/* The vector layers of the database; mode 0 stored statistics, 1 refresh missing ones,
 * 2 recompute. NULL: nothing matched or a step failed. */
QUORVEX_API veskVectorLayersList *veskGetVectorLayersList(sqlite3 *db, const char *table, const char *geometry,
                                                          int mode);
QUORVEX_API void veskFreeVectorLayersList(veskVectorLayersList *list);
/* The extent of one layer as a rectangle polygon (free with veskFreeGeomColl), or NULL. */
QUORVEX_API veskGeomColl *veskGetLayerExtent(sqlite3 *db, const char *table, const char *column, int mode);
/* Marks the statistics of the selected columns stale: 1, or 0 outside the current layout. */
QUORVEX_API int veskStatisticsInvalidate(sqlite3 *db, const char *table, const char *column);

#ifdef __cplusplus
}
#endif

#endif
