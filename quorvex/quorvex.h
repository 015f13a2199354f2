/*
 * Quorvex: the spatial SQL extension for SQLite.
 *
 * The public C interface. Each subsystem keeps its declarations in a header of its own folder;
 * this umbrella header is the one callers include.
 *
 * Errors, the same in every part:
 * - C functions return what their declaration states: predicates and status functions 1 for
 *   success or true and 0 for failure or false; constructors and readers NULL on failure.
 * - SQL functions answer NULL for arguments they cannot use (the inspecting functions -1 for
 *   wrong argument types) and an SQL error for refusals that name their cause.
 * - GEOS and librttopo messages are kept per connection (veskGetGeosErrorMsg_r and kin); the
 *   diagnostic lines of the administration functions and readers go through one handler,
 *   quorvex_set_message_handler (default: standard error).
 * - Buffers handed out are malloc'ed and released with free, texts from SQLite's formatter
 *   with sqlite3_free, as each declaration says.
 */
#ifndef QUORVEX_QUORVEX_H
#define QUORVEX_QUORVEX_H

#include "quorvex/geometry/geometry.h"
#include "quorvex/encodings/encodings.h"
#include "quorvex/encodings/exchange.h"
#include "quorvex/encodings/blob_constructors.h"
#include "quorvex/runtime/runtime.h"
#include "quorvex/runtime/registry_raster_checks.h"
#include "quorvex/runtime/out_buffer.h"
#include "quorvex/runtime/charset.h"
#include "quorvex/runtime/message_log.h"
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
