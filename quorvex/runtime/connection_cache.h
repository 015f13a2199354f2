/* Internal: the layout of a connection cache and the process-wide locks. Shared by every
 * Quorvex subsystem that keeps per-connection state; hosts see only the opaque handle. */
#ifndef QUORVEX_RUNTIME_CONNECTION_CACHE_H
#define QUORVEX_RUNTIME_CONNECTION_CACHE_H

#include <geos_c.h>
#include <libxml/tree.h>
#include <libxml/xmlschemas.h>
#include <proj.h>
#include <stdint.h>

#include "quorvex/runtime/out_buffer.h"
#include "quorvex/runtime/runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QUORVEX_CACHE_HEAD_MARKER 0xF8
#define QUORVEX_CACHE_TAIL_MARKER 0x8F
#define QUORVEX_MAX_CONNECTIONS 64
#define QUORVEX_SCHEMA_CACHE_SIZE 16

typedef struct PreparedGeometryCacheItem {
  unsigned char blobHead[64]; /* first 46 bytes of the BLOB last offered, rest zero */
  int blobSize;
  uint32_t blobCrc;
  GEOSGeometry *geosGeometry;
  const GEOSPreparedGeometry *preparedGeometry;
} PreparedGeometryCacheItem;

typedef struct XmlSchemaCacheItem {
  int64_t lastUsed;
  char *schemaUri; /* NULL marks a free entry */
  xmlDocPtr schemaDocument;
  xmlSchemaParserCtxtPtr schemaParserContext;
  xmlSchemaPtr compiledSchema;
} XmlSchemaCacheItem;

/* What else belongs to one connection: its GEOS message texts, the reprojection kept between
 * calls (quorvex/runtime/connection_state.hpp). Owned by the cache. */
struct QuorvexConnectionState;

struct ConnectionCache {
  unsigned char headMarker;
  GEOSContextHandle_t geosContext;
  PJ_CONTEXT *projContext;
  veskOutBuffer *parseErrors;
  veskOutBuffer *validationErrors;
  veskOutBuffer *xpathErrors;
  PreparedGeometryCacheItem preparedItem1;
  PreparedGeometryCacheItem preparedItem2;
  XmlSchemaCacheItem schemaCache[QUORVEX_SCHEMA_CACHE_SIZE];
  int slotIndex;
  struct QuorvexConnectionState *state;
  /* Connections whose SQL functions hold the cache as their user data (guarded by the pool
   * lock): a cache released while some still do keeps its memory, with both markers cleared,
   * until the last of them lets go, so that their calls find it invalid instead of freed. */
  int registrations;
  unsigned char tailMarker;
};

#ifdef __cplusplus
}

namespace quorvex {
#endif

/* 1 when cache is not NULL and both markers hold their values. */
int quorvexCacheIsValid(const ConnectionCache *cache);
/* Releases everything the cache owns, its slot and the cache itself (its memory once no
 * connection holds it any more). */
void freeConnectionCache(ConnectionCache *cache);
/* 1 when cache is a cache of the pool that has not been released, found without reading it. */
int quorvexCacheIsAllocated(const ConnectionCache *cache);
/* A connection's registrations take hold of the cache, and let go of it when SQLite drops
 * them (the connection closes, or a later registration replaces them). */
void holdConnectionCache(ConnectionCache *cache);
void letGoConnectionCache(void *cache);
/* The number of caches allocated and not yet released. */
int connectionCachesInUse(void);

/* The liblwgeom lock, held around every call into the geometry library behind it. */
void enterLwgeomLock(void);
void leaveLwgeomLock(void);
/* The connection-pool lock. */
void enterPoolLock(void);
void leavePoolLock(void);

/* What a higher layer keeps in a cache's state (or, for a NULL cache, for the process) is
 * released through a hook that it registers the first time it keeps something: the pool calls
 * every hook with the cache before its PROJ and GEOS contexts are destroyed, and with NULL in
 * quorvex_shutdown. Registering a hook twice registers it once; at most 8 hooks. */
typedef void (*QuorvexCacheReleaseHook)(ConnectionCache *cache);
void addCacheReleaseHook(QuorvexCacheReleaseHook hook);

#ifdef __cplusplus
}  // namespace quorvex
#endif

#endif
