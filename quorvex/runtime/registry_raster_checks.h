/* Quorvex public interface: the raster validators of the SQL surface.
 *
 * Quorvex registers IsValidNoDataPixel, IsValidRasterPalette, IsValidRasterStatistics (2 and 3
 * arguments) and IsValidRasterTile on every connection; the constraint triggers of the raster
 * coverage tables call them. Quorvex alone cannot read raster blobs: without a provider they
 * answer -1 for wrongly typed arguments and 0 otherwise, never 1. A raster library (Halvane)
 * provides the real checks once for the process; the registrations stay Quorvex's, and each
 * non-NULL member of the provided table then answers for its SQL function on every
 * connection, already attached or not. No other component registers these names. */
#ifndef QUORVEX_RUNTIME_REGISTRY_RASTER_CHECKS_H
#define QUORVEX_RUNTIME_REGISTRY_RASTER_CHECKS_H

#include "quorvex/quorvex_export.h"
#include <sqlite3.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*quorvex_sql_scalar)(sqlite3_context *context, int argc, sqlite3_value **argv);

typedef struct quorvex_raster_checks {
  quorvex_sql_scalar no_data_pixel; /* IsValidNoDataPixel(pixel BLOB, sample_type TEXT, num_bands INTEGER) */
  quorvex_sql_scalar palette;       /* IsValidRasterPalette(palette BLOB, sample_type TEXT) */
  quorvex_sql_scalar statistics;    /* IsValidRasterStatistics, (coverage TEXT, statistics BLOB) and
                                       (statistics BLOB, sample_type TEXT, num_bands INTEGER) */
  quorvex_sql_scalar tile;          /* IsValidRasterTile(coverage TEXT, level INTEGER, odd BLOB, even BLOB) */
} quorvex_raster_checks;

/* Installs the checks for the whole process (NULL restores Quorvex's own answers). The table
 * must stay valid for as long as any connection may run these functions; a static table is
 * meant. Safe to call again from any thread. */
QUORVEX_API void quorvex_set_raster_checks(const quorvex_raster_checks *checks);

#ifdef __cplusplus
}
#endif

#endif
