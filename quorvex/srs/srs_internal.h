// Internal: what the catalogue's own fillers and tests share beyond the public header.
#ifndef QUORVEX_SRS_SRS_INTERNAL_H
#define QUORVEX_SRS_SRS_INTERNAL_H

#include <cstddef>

#include "quorvex/srs/srs.h"

// The fillers, each (filter, first, last): the generated dataset fillers in catalogue order
// (their list is written by the generator with the units), then the hand-written ones.
extern "C" {
#define QUORVEX_SRS_DATASET_FILLER(name, first_srid, last_srid, rows) \
  void name(SrsFilter filter, struct epsg_def **first, struct epsg_def **last);
#include "generated/srs/fillers.inc"
#undef QUORVEX_SRS_DATASET_FILLER
void fill_srs_187900_325833(SrsFilter filter, struct epsg_def **first, struct epsg_def **last);
void fill_srs_extra(SrsFilter filter, struct epsg_def **first, struct epsg_def **last);
void fill_srs_wgs84_4326_32734(SrsFilter filter, struct epsg_def **first, struct epsg_def **last);
void fill_srs_wgs84_32735_32766(SrsFilter filter, struct epsg_def **first, struct epsg_def **last);
}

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
