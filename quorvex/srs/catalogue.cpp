// The catalogue assembly: the undefined systems, the dataset fillers in their fixed order,
// the second authority's four grids and the WGS 84 set.
#include "quorvex/srs/srs_internal.h"

namespace quorvex::srs {

void runDatasetFiller(const DatasetFiller &filler, SrsFilter filter, epsg_def **first,
                      epsg_def **last) {
  const char *const *piece = filler.pieces;
  for (size_t i = 0; i < filler.rowCount; ++i) {
    const DatasetRow &row = filler.rows[i];
    epsg_def *node = add_epsg_def(filter, first, last, row.srid, "epsg", row.srid, row.name);
    for (int index = 0; *piece; ++piece, ++index) add_proj4text(node, index, *piece);
    ++piece;
    for (int index = 0; *piece; ++piece, ++index) add_srs_wkt(node, index, *piece);
    ++piece;
  }
}

namespace {

using Filler = void (*)(SrsFilter, epsg_def **, epsg_def **);

constexpr Filler kDatasetFillers[] = {
    fill_srs_2000_2100,   fill_srs_2101_2208,   fill_srs_2209_2324,   fill_srs_2325_2425,
    fill_srs_2426_2526,   fill_srs_2527_2627,   fill_srs_2628_2728,   fill_srs_2729_2829,
    fill_srs_2830_2930,   fill_srs_2931_3035,   fill_srs_3036_3138,   fill_srs_3140_3243,
    fill_srs_3244_3345,   fill_srs_3346_3446,   fill_srs_3447_3547,   fill_srs_3548_3648,
    fill_srs_3649_3749,   fill_srs_3750_3889,   fill_srs_3890_4063,   fill_srs_4071_4212,
    fill_srs_4213_4315,   fill_srs_4316_4529,   fill_srs_4530_4654,   fill_srs_4655_4755,
    fill_srs_4756_4904,   fill_srs_5013_5304,   fill_srs_5305_5575,   fill_srs_5576_6053,
    fill_srs_6054_6344,   fill_srs_6345_6465,   fill_srs_6466_6566,   fill_srs_6567_6708,
    fill_srs_6709_20437,  fill_srs_20438_22236, fill_srs_22275_24311, fill_srs_24312_26720,
    fill_srs_26721_26852, fill_srs_26853_26980, fill_srs_26981_28358, fill_srs_28402_29375,
    fill_srs_29377_31466, fill_srs_31467_32056, fill_srs_32057_32204, fill_srs_32205_32345,
    fill_srs_32346_32526, fill_srs_32527_32560, fill_srs_187900_325833,
};
static_assert(sizeof(kDatasetFillers) / sizeof(kDatasetFillers[0]) == 47);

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

extern "C" void fill_srs_extra(SrsFilter filter, epsg_def **first, epsg_def **last) {
  for (const ExtraRow &row : kExtraRows) {
    epsg_def *node =
        add_epsg_def(filter, first, last, row.srid, SRS_EXTRA_AUTHORITY, row.code, row.name);
    add_proj4text(node, 0, row.proj4);
    add_srs_wkt(node, 0, "");
  }
}

extern "C" void fill_srs_catalogue(SrsFilter filter, epsg_def **first, epsg_def **last) {
  epsg_def *node = add_epsg_def(filter, first, last, -1, "NONE", -1, "Undefined - Cartesian");
  add_proj4text(node, 0, "");
  add_srs_wkt(node, 0, "");
  node = add_epsg_def(filter, first, last, 0, "NONE", 0, "Undefined - Geographic Long/Lat");
  add_proj4text(node, 0, "");
  add_srs_wkt(node, 0, "");
  if (filter != SRS_FILTER_WGS84_ONLY) {
    for (Filler fill : kDatasetFillers) fill(filter, first, last);
    fill_srs_extra(filter, first, last);
  }
  fill_srs_wgs84_4326_32734(filter, first, last);
  fill_srs_wgs84_32735_32766(filter, first, last);
}

extern "C" int fill_srs_catalogue_checked(SrsFilter filter, epsg_def **first, epsg_def **last) {
  // On a failure the whole list is freed, so it must be this call's own.
  if (!first || !last || *first || *last) return 0;
  resetAllocationFailures();
  fill_srs_catalogue(filter, first, last);
  bool complete = allocationFailures() == 0;
  // Belt and braces: every node must carry its whole texts.
  for (const epsg_def *p = *first; complete && p; p = p->next)
    complete = p->auth_name && p->ref_sys_name && p->proj4text && p->srs_wkt;
  if (complete) return 1;
  free_epsg(*first);
  *first = nullptr;
  *last = nullptr;
  return 0;
}
