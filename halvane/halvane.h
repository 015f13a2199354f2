/*
 * Halvane: rasters, image codecs, drawing, the WMS client and the raster coverage database.
 *
 * The public C interface; each part keeps its declarations in a header of its own folder.
 *
 * Errors and memory, the same in every part:
 * - Status functions return 0 on success and -1 on failure; checks ("is_...", "check_...")
 *   return 1 or 0; constructors return NULL on failure. The drawing contexts (graphics.h),
 *   the section writers (coverage_store.h), hv2_query_coverage_sample_bands and hv2_encode_fax4
 *   are the exception: they return 1 on success and 0 on failure.
 * - A failure's reason, where a function has an error-text output (char **error), is a new
 *   text; every buffer and text the library hands out is released with hv2_free (the same as
 *   free), except the texts that SQLite's formatter builds (GetMap and tile URLs, tile-request
 *   texts), which are released with sqlite3_free, as their declarations say.
 * - The image codecs' warnings and libcurl's texts end up in the reason. The coverage
 *   database's import reports and the reasons of its failures, and the WMS client's SRID
 *   lookups, go through the handler a host sets with hv2_set_message_handler (raster.h); by
 *   default reports go to standard output and errors to standard error.
 */
#ifndef HALVANE_HALVANE_H
#define HALVANE_HALVANE_H

#include "halvane/raster/raster.h"
#include "halvane/codecs/codecs.h"
#include "halvane/graphics/graphics.h"
#include "halvane/tiff/tiff.h"
#include "halvane/wms/wms.h"
#include "halvane/wms/wms_fetch_many.h"
#include "halvane/coverage/coverage.h"

#endif
