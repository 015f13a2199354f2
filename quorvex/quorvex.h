/*
 * Quorvex: the spatial SQL extension for SQLite.
 *
 * The public C interface. Each subsystem keeps its declarations in a header of its own folder;
 * this umbrella header is the one callers include.
 */
#ifndef QUORVEX_QUORVEX_H
#define QUORVEX_QUORVEX_H

#include "quorvex/geometry/geometry.h"
#include "quorvex/encodings/encodings.h"
#include "quorvex/encodings/exchange.h"
#include "quorvex/runtime/runtime.h"
#include "quorvex/runtime/registry_raster_checks.h"
#include "quorvex/runtime/out_buffer.h"
#include "quorvex/runtime/charset.h"
#include "quorvex/runtime/lwgeom_messages.h"
#include "quorvex/geometry/geos_messages.h"
#include "quorvex/geometry/reproject.h"
#include "quorvex/geometry/validity.h"
#include "quorvex/geometry/geometry_ops.h"
#include "quorvex/geometry/lwgeom_bridge.h"
#include "quorvex/geometry/geos_ops.h"
#include "quorvex/geometry/geos_advanced.h"
#include "quorvex/parsers/parsers.h"
#include "quorvex/srs/srs.h"
#include "quorvex/metadata/metadata.h"
#include "quorvex/formats/formats.h"
#include "quorvex/xml/xml.h"
#include "quorvex/vtables/text_reader.h"

#endif
