/*
 * Halvane: rasters, image codecs, drawing, the WMS client and the raster coverage database.
 *
 * The public C interface; each part keeps its declarations in a header of its own folder.
 */
#ifndef HALVANE_HALVANE_H
#define HALVANE_HALVANE_H

#include "halvane/raster/raster.h"
#include "halvane/graphics/graphics.h"
#include "halvane/tiff/tiff.h"
#include "halvane/wms/wms.h"
#include "halvane/coverage/coverage.h"

#endif
