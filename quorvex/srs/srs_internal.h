// Internal: what the catalogue's own fillers and tests share beyond the public header.
#ifndef QUORVEX_SRS_SRS_INTERNAL_H
#define QUORVEX_SRS_SRS_INTERNAL_H

#include <cstddef>

#include "quorvex/srs/srs.h"

namespace quorvex {

/* ---- the definition list ---- */

/* Appends a node when the filter admits srid; returns it, or NULL (rejected, or out of
 * memory: then the list is unchanged). */
struct epsg_def *add_epsg_def(SrsFilter filter, struct epsg_def **first, struct epsg_def **last, int srid,
                              const char *auth_name, int auth_srid, const char *ref_sys_name);
/* Index 0 sets the text to a copy of piece; any other index appends piece to a text that
 * is already set. NULL node or piece: nothing happens. When an append runs out of memory
 * the text is released (left NULL) rather than kept with a piece missing. */
void add_proj4text(struct epsg_def *node, int index, const char *piece);
void add_srs_wkt(struct epsg_def *node, int index, const char *piece);
void free_epsg_def(struct epsg_def *node);
void free_epsg(struct epsg_def *first);

/* ---- the catalogue ---- */

/* Builds the catalogue under filter: -1 and 0, then (but under SRS_FILTER_WGS84_ONLY) the
 * dataset fillers and fill_srs_extra, then the WGS 84 set. */
void fill_srs_catalogue(SrsFilter filter, struct epsg_def **first, struct epsg_def **last);

/* fill_srs_catalogue that also learns of allocation failures: returns 1 when the list is
 * complete; 0 when memory ran out while it was built, in which case the list is freed and
 * *first and *last are NULL. *first and *last must be NULL on entry (else 0, untouched). */
int fill_srs_catalogue_checked(SrsFilter filter, struct epsg_def **first, struct epsg_def **last);

/* ---- filling spatial_ref_sys (1 success, 0 failure; messages on standard error) ---- */

int spatial_ref_sys_init(sqlite3 *db, int verbose);
int spatial_ref_sys_init2(sqlite3 *db, int mode, int verbose);
int insert_epsg_srid(sqlite3 *db, int srid);
int populate_spatial_ref_sys(sqlite3 *db, SrsFilter filter);
int exists_spatial_ref_sys(sqlite3 *db);
int check_spatial_ref_sys(sqlite3 *db);
int count_spatial_ref_sys(sqlite3 *db);

// The fillers, each (filter, first, last): the generated dataset fillers in catalogue order
// (their list is written by the generator with the units), then the hand-written ones.
#define QUORVEX_SRS_DATASET_FILLER(name, first_srid, last_srid, rows) \
  void name(SrsFilter filter, struct epsg_def **first, struct epsg_def **last);
#include "generated/srs/fillers.inc"
#undef QUORVEX_SRS_DATASET_FILLER
void fill_srs_187900_325833(SrsFilter filter, struct epsg_def **first, struct epsg_def **last);
void fill_srs_extra(SrsFilter filter, struct epsg_def **first, struct epsg_def **last);
void fill_srs_wgs84_4326_32734(SrsFilter filter, struct epsg_def **first, struct epsg_def **last);
void fill_srs_wgs84_32735_32766(SrsFilter filter, struct epsg_def **first, struct epsg_def **last);
}  // namespace quorvex

namespace quorvex::srs {

// One row of a generated dataset filler: its texts are cut into pieces, each text's pieces
// ending with a nullptr in DatasetFiller::pieces.
struct DatasetRow {
  int srid;
  const char *name;
};

struct DatasetFiller {
  const DatasetRow *rows;
  size_t rowCount;
  const char *const *pieces;  // per row: PROJ.4 pieces, nullptr, WKT pieces, nullptr
};

// Appends every row of the filler under the filter, in the order of the rows.
void runDatasetFiller(const DatasetFiller &filler, SrsFilter filter, epsg_def **first, epsg_def **last);

// Allocation failures while lists are built on this thread since the last reset. The list
// operations report nothing to their callers; the checked catalogue build reads this.
void resetAllocationFailures();
unsigned allocationFailures();
void noteAllocationFailure();

// Test seam: the allocator of every node and text (malloc when null).
using Allocator = void *(*)(size_t);
void setAllocator(Allocator allocator);

}  // namespace quorvex::srs

#endif
