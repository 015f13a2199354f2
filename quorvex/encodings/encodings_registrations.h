// Internal: the blocks of registration rows of this folder. Each topic file writes its rows
// beside its callbacks (quorvex/runtime/registry_rows.hpp); quorvex/sql_surface.cpp registers
// the blocks in order. A new function is a row in its topic file's block.
#ifndef QUORVEX_ENCODINGS_ENCODINGS_REGISTRATIONS_H
#define QUORVEX_ENCODINGS_ENCODINGS_REGISTRATIONS_H

#include "quorvex/runtime/registry.h"
#include "quorvex/runtime/runtime.h"

namespace quorvex::encodings {

extern const SqlRowBlock kGeoPackageBinaryBlock;  // gpkg.cpp

}  // namespace quorvex::encodings

#endif
