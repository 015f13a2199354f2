/* Quorvex public interface: metadata.
 *
 * The layout probe that every writer of metadata consults first, and the shared table probes
 * of the metadata functions. Names are UTF-8; every function runs inside whatever transaction
 * the caller holds and opens none of its own. */
#ifndef QUORVEX_METADATA_H
#define QUORVEX_METADATA_H

#include <sqlite3.h>

#include "quorvex/metadata/spatial_tables.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The metadata layout of a database, as detectMetadataLayout reports it. */
typedef int MetadataLayout;
#define METADATA_LAYOUT_NONE 0
#define METADATA_LAYOUT_LEGACY 1
#define METADATA_LAYOUT_FDO 2
#define METADATA_LAYOUT_CURRENT 3

#ifdef __cplusplus
}
#endif

#endif
