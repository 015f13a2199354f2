// The catalogue assembly: the undefined systems, the dataset fillers in their fixed order,
// the second authority's four grids and the WGS 84 set.
#include "quorvex/srs/srs_internal.h"

namespace quorvex::srs {

// Builds the catalogue as a linked list, appending each accepted definition to the caller's first
// and last pointers. The filter goes down to add_epsg_def, which returns null for a definition it
// refuses. A dataset filler keeps its texts in one flat array: for each row the PROJ.4 pieces, a
// null, the WKT pieces, a null. The pieces of a refused row are still walked, because the cursor
// would otherwise stand at the wrong row. The fillers report no errors themselves, so
// fill_srs_catalogue_checked counts failed allocations around the whole run and hands back a
// complete list or none.
void runDatasetFiller(const DatasetFiller &filler, SrsFilter filter, epsg_def **first, epsg_def **last) {
  const char *const *piece = filler.pieces;
  for (size_t i = 0; i < filler.rowCount; ++i) {
    const DatasetRow &row = filler.rows[i];
    epsg_def *node = quorvex::add_epsg_def(filter, first, last, row.srid, "epsg", row.srid, row.name);
    for (int index = 0; *piece; ++piece, ++index) quorvex::add_proj4text(node, index, *piece);
    ++piece;
    for (int index = 0; *piece; ++piece, ++index) quorvex::add_srs_wkt(node, index, *piece);
    ++piece;
  }
}

namespace {

using Filler = void (*)(SrsFilter, epsg_def **, epsg_def **);

// The array order is the order of the nodes in the list, and so the order in which rows are
// inserted.
constexpr Filler kDatasetFillers[] = {
#define QUORVEX_SRS_DATASET_FILLER(name, first_srid, last_srid, rows) quorvex::name,
#include "generated/srs/fillers.inc"
#undef QUORVEX_SRS_DATASET_FILLER
    quorvex::fill_srs_187900_325833,
};

struct ExtraRow {
  int srid;
  int code;
  const char *name;
  const char *proj4;
};

constexpr ExtraRow kExtraRows[] = {
    {40000, 1, "Italy mainland zone 1 GB Roma40",
     "+proj=tmerc +lat_0=0 +lon_0=9  +k=0.9996 +x_0=1500000 +y_0=0 +ellps=intl +units=m "
     "+towgs84=-104.1,-49.1,-9.9,0.971,-2.917,0.714,-11.68 +no_defs"},
    {40001, 2, "Italy mainland zone 2 GB Roma40",
     "+proj=tmerc +lat_0=0 +lon_0=15 +k=0.9996 +x_0=2520000 +y_0=0 +ellps=intl +units=m "
     "+towgs84=-104.1,-49.1,-9.9,0.971,-2.917,0.714,-11.68 +no_defs"},
    {40002, 3, "Italy Sardinia GB Roma40",
     "+proj=tmerc +lat_0=0 +lon_0=9  +k=0.9996 +x_0=1500000 +y_0=0 +ellps=intl +units=m "
     "+towgs84=-168.6,-34.0,38.6,-0.374,-0.679,-1.379,-9.48 +no_defs"},
    {40003, 4, "Italy Sicily GB Roma40",
     "+proj=tmerc +lat_0=0 +lon_0=9  +k=0.9996 +x_0=1500000 +y_0=0 +ellps=intl +units=m "
     "+towgs84=-50.2,-50.4,84.8,-0.690,-2.012,0.459,-28.08  +no_defs"},
};

}  // namespace
}  // namespace quorvex::srs

using namespace quorvex::srs;

void quorvex::fill_srs_extra(SrsFilter filter, epsg_def **first, epsg_def **last) {
  for (const ExtraRow &row : kExtraRows) {
    epsg_def *node = quorvex::add_epsg_def(filter, first, last, row.srid, SRS_EXTRA_AUTHORITY, row.code, row.name);
    quorvex::add_proj4text(node, 0, row.proj4);
    // The empty piece still allocates a text, so srs_wkt is not null and the node passes the
    // completeness check.
    quorvex::add_srs_wkt(node, 0, "");
  }
}

void quorvex::fill_srs_catalogue(SrsFilter filter, epsg_def **first, epsg_def **last) {
  epsg_def *node = quorvex::add_epsg_def(filter, first, last, -1, "NONE", -1, "Undefined - Cartesian");
  quorvex::add_proj4text(node, 0, "");
  quorvex::add_srs_wkt(node, 0, "");
  node = quorvex::add_epsg_def(filter, first, last, 0, "NONE", 0, "Undefined - Geographic Long/Lat");
  quorvex::add_proj4text(node, 0, "");
  quorvex::add_srs_wkt(node, 0, "");
  // add_epsg_def lets any SRID through under the WGS 84 filter, so this test is what keeps the
  // other datasets out. A filter that is a single SRID does enter here, and each filler is run to
  // find it.
  if (filter != SRS_FILTER_WGS84_ONLY) {
    for (Filler fill : kDatasetFillers) fill(filter, first, last);
    quorvex::fill_srs_extra(filter, first, last);
  }
  quorvex::fill_srs_wgs84_4326_32734(filter, first, last);
  quorvex::fill_srs_wgs84_32735_32766(filter, first, last);
}

int quorvex::fill_srs_catalogue_checked(SrsFilter filter, epsg_def **first, epsg_def **last) {
  // On a failure the whole list is freed, so it must be this call's own.
  if (!first || !last || *first || *last) return 0;
  // The count only grows, so failures from an earlier run on this thread would condemn this one.
  resetAllocationFailures();
  quorvex::fill_srs_catalogue(filter, first, last);
  bool complete = allocationFailures() == 0;
  // Belt and braces: every node must carry its whole texts.
  for (const epsg_def *p = *first; complete && p; p = p->next)
    complete = p->auth_name && p->ref_sys_name && p->proj4text && p->srs_wkt;
  // An SRID that matches nothing gives an empty list, which counts as complete: the result is 1
  // and *first stays null.
  if (complete) return 1;
  quorvex::free_epsg(*first);
  *first = nullptr;
  *last = nullptr;
  return 0;
}
