// Prints what the EPSG dataset fillers give, for the row-by-row dataset checks:
//   table_probe table    spatial_ref_sys of a fresh database filled with every entry:
//                        "count<TAB>N", then one row per line in SRID order
//   table_probe fillers  each filler called on its own under SRS_FILTER_ANY, in calling order:
//                        "<name><TAB>srid<TAB>srid..." (the nodes it appended, in list order)
#include <sqlite3.h>

#include <cstdio>
#include <cstring>

#include "quorvex/srs/srs_internal.h"

namespace {

struct Filler {
  const char *name;
  // Takes the filter, then the addresses of the list's head and tail pointers, so that one call
  // can start an empty list or extend an existing one.
  void (*fill)(SrsFilter, epsg_def **, epsg_def **);
};

// Stringizes the bare identifier, so the printed name has no quorvex:: prefix and cannot drift
// from the function being called.
#define FILLER(f) \
  { #f, quorvex::f }
// The order here is the line order of the fillers output. The table mode never reads this array;
// it fills its database through spatial_ref_sys_init2.
const Filler kFillers[] = {
    FILLER(fill_srs_2729_2829),   FILLER(fill_srs_2830_2930),   FILLER(fill_srs_2931_3035),
    FILLER(fill_srs_3036_3138),   FILLER(fill_srs_3140_3243),   FILLER(fill_srs_3244_3345),
    FILLER(fill_srs_3346_3446),   FILLER(fill_srs_3447_3547),   FILLER(fill_srs_3548_3648),
    FILLER(fill_srs_3649_3749),   FILLER(fill_srs_3750_3889),   FILLER(fill_srs_3890_4063),
    FILLER(fill_srs_4071_4212),   FILLER(fill_srs_4213_4315),   FILLER(fill_srs_4316_4529),
    FILLER(fill_srs_4530_4654),   FILLER(fill_srs_4655_4755),   FILLER(fill_srs_4756_4904),
    FILLER(fill_srs_5013_5304),   FILLER(fill_srs_5305_5575),   FILLER(fill_srs_5576_6053),
    FILLER(fill_srs_6054_6344),   FILLER(fill_srs_6345_6465),   FILLER(fill_srs_6466_6566),
    FILLER(fill_srs_6567_6708),   FILLER(fill_srs_6709_20437),  FILLER(fill_srs_20438_22236),
    FILLER(fill_srs_22275_24311), FILLER(fill_srs_24312_26720), FILLER(fill_srs_26721_26852),
    FILLER(fill_srs_26853_26980), FILLER(fill_srs_26981_28358), FILLER(fill_srs_28402_29375),
    FILLER(fill_srs_29377_31466), FILLER(fill_srs_31467_32056),
};
#undef FILLER

// Turns an SQL NULL into an empty string, because passing a null pointer to %s is undefined. The
// pointer belongs to the statement and lasts only until its next step or finalize, so print it
// before moving on.
const char *text(sqlite3_stmt *stmt, int col) {
  const unsigned char *t = sqlite3_column_text(stmt, col);
  return t ? reinterpret_cast<const char *>(t) : "";
}

int dumpTable() {
  sqlite3 *db = nullptr;
  if (sqlite3_open(":memory:", &db) != SQLITE_OK) return 1;
  const char *schema =
      "CREATE TABLE spatial_ref_sys (srid INTEGER NOT NULL PRIMARY KEY, auth_name TEXT NOT NULL, "
      "auth_srid INTEGER NOT NULL, ref_sys_name TEXT NOT NULL DEFAULT 'Unknown', proj4text TEXT "
      "NOT NULL, srtext TEXT NOT NULL DEFAULT 'Undefined')";
  // Stays 1 until the rows have been printed, so a failure anywhere in the chain below becomes the
  // exit status.
  int rc = 1;
  sqlite3_stmt *count = nullptr;
  sqlite3_stmt *rows = nullptr;
  // Each && operand needs the one before it: the table must exist before it is filled, and be
  // filled before it is counted. A failure stops the chain and leaves the later statement pointers
  // null.
  if (sqlite3_exec(db, schema, nullptr, nullptr, nullptr) == SQLITE_OK &&
      quorvex::spatial_ref_sys_init2(db, SRS_FILTER_ANY, 0) == 1 &&
      sqlite3_prepare_v2(db, "SELECT count(*) FROM spatial_ref_sys", -1, &count, nullptr) == SQLITE_OK &&
      sqlite3_step(count) == SQLITE_ROW &&
      sqlite3_prepare_v2(db,
                         "SELECT srid, auth_name, auth_srid, ref_sys_name, proj4text, srtext "
                         "FROM spatial_ref_sys ORDER BY srid",
                         -1, &rows, nullptr) == SQLITE_OK) {
    std::printf("count\t%lld\n", sqlite3_column_int64(count, 0));
    while (sqlite3_step(rows) == SQLITE_ROW)
      std::printf("%lld\t%s\t%lld\t%s\t%s\t%s\n", sqlite3_column_int64(rows, 0), text(rows, 1),
                  sqlite3_column_int64(rows, 2), text(rows, 3), text(rows, 4), text(rows, 5));
    rc = 0;
  }
  // Finalizing a null statement is a harmless no-op, so this also serves a chain that stopped
  // early. Both must go before sqlite3_close, which refuses with SQLITE_BUSY while statements
  // remain.
  sqlite3_finalize(count);
  sqlite3_finalize(rows);
  sqlite3_close(db);
  return rc;
}

int dumpFillers() {
  for (const Filler &f : kFillers) {
    // Starting from an empty list for each filler keeps its line to its own nodes:
    // fill_srs_2830_2930 prints its name, then 101 SRIDs from 2830 to 2930.
    epsg_def *first = nullptr;
    epsg_def *last = nullptr;
    f.fill(SRS_FILTER_ANY, &first, &last);
    std::printf("%s", f.name);
    for (const epsg_def *p = first; p; p = p->next) std::printf("\t%d", p->srid);
    std::printf("\n");
    quorvex::free_epsg(first);
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  // Checking argc first ensures argv[1] exists before strcmp reads it. Extra arguments fall
  // through to the usage message and status 2, distinct from the 1 of a failed dump.
  if (argc == 2 && std::strcmp(argv[1], "table") == 0) return dumpTable();
  if (argc == 2 && std::strcmp(argv[1], "fillers") == 0) return dumpFillers();
  std::fprintf(stderr, "usage: table_probe table|fillers\n");
  return 2;
}
