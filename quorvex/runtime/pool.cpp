// The connection pool: 64 slots, each owned by at most one connection cache, library
// initialisation and the allocation and release of caches. Everything that belongs to one
// connection (its GEOS message texts among it) lives in the cache itself; the GEOS handlers
// receive the cache as their user data.
#include <libxml/parser.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "quorvex/runtime/connection_cache.h"
#include "quorvex/runtime/connection_state.hpp"
#include "quorvex/runtime/message_slot.h"
#include "quorvex/runtime/numbers.h"
#include "quorvex/runtime/message_log_internal.h"

namespace {

// Marks a slot whose cache is being built; never a valid cache address.
const char kReservedMark = 0;
// Only its address is compared. It keeps a slot from being taken while telling quorvex_shutdown
// that there is no cache to free.
const void *const kReserved = &kReservedMark;

// The owner of each slot: empty, kReserved, or the owning cache. Guarded by g_poolLock.
std::array<const void *, QUORVEX_MAX_CONNECTIONS> g_slotOwners{};
std::mutex g_initMutex;  // serialises quorvex_initialize / quorvex_shutdown
// Read and written under g_initMutex.
bool g_initialised = false;
// Also guards the registrations count of a cache and the clearing of its markers, which together
// decide who frees its memory.
std::mutex g_poolLock;
std::mutex g_lwgeomLock;
// The release hooks of the layers above (addCacheReleaseHook); slots fill once, in turn.
std::array<std::atomic<quorvex::QuorvexCacheReleaseHook>, 8> g_releaseHooks{};

void runReleaseHooks(ConnectionCache *cache) {
  for (const auto &slot : g_releaseHooks) {
    const quorvex::QuorvexCacheReleaseHook hook = slot.load();
    // Slots fill in order and are not emptied again, so the first empty one ends the list.
    if (hook == nullptr) break;
    hook(cache);
  }
}

// Called with the pool lock held.
int reservePoolSlot() {
  for (int i = 0; i < QUORVEX_MAX_CONNECTIONS; i++) {
    if (g_slotOwners[i] == nullptr) {
      g_slotOwners[i] = kReserved;
      return i;
    }
  }
  // Every slot is taken; the -1 makes quorvex_alloc_connection return null.
  quorvex::logMessage("ERROR: Too many connections: max %d\n", QUORVEX_MAX_CONNECTIONS);
  return -1;
}

// Puts the cache in place of kReserved. Like releasePoolSlot, it relies on the caller holding the
// pool lock.
void assignPoolSlot(int i, const ConnectionCache *cache) { g_slotOwners[i] = cache; }
void releasePoolSlot(int i) { g_slotOwners[i] = nullptr; }

void clearMessages(QuorvexConnectionState &state) {
  quorvex::replaceSlotText(state.errorText, nullptr);
  quorvex::replaceSlotText(state.warningText, nullptr);
  quorvex::replaceSlotText(state.auxErrorText, nullptr);
}

// The GEOS handlers of a cache's context: GEOS has formatted the message already.
void cacheGeosMessage(const char *kind, char *QuorvexConnectionState::*text, const char *message, void *userdata) {
  // The cache was given as user data when the handlers were set; text selects the field of the
  // state to write, so errors and warnings share this path.
  auto *cache = static_cast<ConnectionCache *>(userdata);
  if (!quorvex::quorvexCacheIsValid(cache) || cache->state == nullptr) return;
  if (message == nullptr) {
    quorvex::replaceSlotText(cache->state->*text, nullptr);
    return;
  }
  quorvex::logMessage("GEOS %s: %s\n", kind, message);
  quorvex::replaceSlotText(cache->state->*text, message);
}
void cacheGeosError(const char *message, void *userdata) {
  cacheGeosMessage("error", &QuorvexConnectionState::errorText, message, userdata);
}
void cacheGeosWarning(const char *message, void *userdata) {
  cacheGeosMessage("warning", &QuorvexConnectionState::warningText, message, userdata);
}

// The prepared geometry goes first because it refers to the plain geometry it was made from.
// Without a context of its own, the cache falls back on the process-wide GEOS calls. The pointers
// are nulled so that a second call does nothing.
void destroyPreparedItem(GEOSContextHandle_t ctx, PreparedGeometryCacheItem &item) {
  if (ctx != nullptr) {
    if (item.preparedGeometry != nullptr) GEOSPreparedGeom_destroy_r(ctx, item.preparedGeometry);
    if (item.geosGeometry != nullptr) GEOSGeom_destroy_r(ctx, item.geosGeometry);
  } else {
    if (item.preparedGeometry != nullptr) GEOSPreparedGeom_destroy(item.preparedGeometry);
    if (item.geosGeometry != nullptr) GEOSGeom_destroy(item.geosGeometry);
  }
  item.preparedGeometry = nullptr;
  item.geosGeometry = nullptr;
}

void freeSchemaItem(XmlSchemaCacheItem &item) {
  std::free(item.schemaUri);
  if (item.schemaParserContext != nullptr) xmlSchemaFreeParserCtxt(item.schemaParserContext);
  if (item.compiledSchema != nullptr) xmlSchemaFree(item.compiledSchema);
  // Freed after the compiled schema, which can still point into the document's nodes.
  if (item.schemaDocument != nullptr) xmlFreeDoc(item.schemaDocument);
  item.schemaUri = nullptr;
  item.schemaParserContext = nullptr;
  item.compiledSchema = nullptr;
  item.schemaDocument = nullptr;
}

veskOutBuffer *newOutBuffer() {
  auto *buf = static_cast<veskOutBuffer *>(std::malloc(sizeof(veskOutBuffer)));
  // malloc leaves the fields unset, and both append and reset read them.
  if (buf != nullptr) veskOutBufferInitialize(buf);
  return buf;
}

// Takes the pointer by reference to null it, so a repeated call, or one for a buffer that was
// never made, does nothing.
void freeOutBuffer(veskOutBuffer *&buf) {
  if (buf == nullptr) return;
  veskOutBufferReset(buf);
  std::free(buf);
  buf = nullptr;
}

// Folds the validity test and the missing state into one null result for the message functions.
// The state hangs on a pointer, so even a const cache gives a writable one.
QuorvexConnectionState *stateOf(const ConnectionCache *cache) {
  return quorvex::quorvexCacheIsValid(cache) ? cache->state : nullptr;
}

}  // namespace

// Reads the markers inside the struct, so a pointer that is not null must still lead to readable
// memory.
int quorvex::quorvexCacheIsValid(const ConnectionCache *cache) {
  return cache != nullptr && cache->headMarker == QUORVEX_CACHE_HEAD_MARKER &&
         cache->tailMarker == QUORVEX_CACHE_TAIL_MARKER;
}

void quorvex::addCacheReleaseHook(QuorvexCacheReleaseHook hook) {
  if (hook == nullptr) return;
  for (auto &slot : g_releaseHooks) {
    quorvex::QuorvexCacheReleaseHook expected = nullptr;
    // A failed exchange leaves the slot's present hook in expected, so a hook that is already
    // there is found and not added twice. With A and B registered, adding A again stops at slot 0,
    // while adding C moves on to slot 2.
    if (slot.compare_exchange_strong(expected, hook) || expected == hook) return;
  }
  quorvex::logMessage("ERROR: too many cache release hooks\n");
}

int quorvex::connectionCachesInUse(void) {
  std::lock_guard<std::mutex> guard(g_poolLock);
  int n = 0;
  for (const void *owner : g_slotOwners) n += owner != nullptr;
  return n;
}

// The mutex is not recursive: between enter and leave, the same thread must not allocate, count,
// look up, hold, let go or free a cache, since those routines take this lock themselves.
void quorvex::enterPoolLock(void) { g_poolLock.lock(); }
void quorvex::leavePoolLock(void) { g_poolLock.unlock(); }
void quorvex::enterLwgeomLock(void) { g_lwgeomLock.lock(); }
void quorvex::leaveLwgeomLock(void) { g_lwgeomLock.unlock(); }

extern "C" {

void quorvex_initialize(void) {
  std::lock_guard<std::mutex> guard(g_initMutex);
  // quorvex_alloc_connection calls this each time, so later calls must find the work done and
  // return.
  if (g_initialised) return;
  xmlInitParser();
  // The cache-less GEOS functions need the process-wide context from the start.
  quorvex_init_geos();
  g_initialised = true;
}

void quorvex_shutdown(void) {
  std::lock_guard<std::mutex> guard(g_initMutex);
  if (!g_initialised) return;
  for (const void *owner : g_slotOwners) {
    if (owner != nullptr && owner != kReserved) {
      quorvex::freeConnectionCache(const_cast<ConnectionCache *>(static_cast<const ConnectionCache *>(owner)));
    }
  }
  // Null means no single cache: hooks must accept it. This runs before finishGEOS, so a hook can
  // still release process-wide GEOS objects.
  runReleaseHooks(nullptr);
  finishGEOS();
  xmlCleanupParser();
  g_initialised = false;
}

ConnectionCache *quorvex_alloc_connection(void) {
  quorvex_initialize();
  // Held until the return, so a thread that takes the lock finds the slot either empty or owned by
  // a finished cache.
  std::lock_guard<std::mutex> guard(g_poolLock);
  int i = reservePoolSlot();
  if (i < 0) return nullptr;
  auto *cache = static_cast<ConnectionCache *>(std::calloc(1, sizeof(ConnectionCache)));
  if (cache == nullptr) {
    releasePoolSlot(i);
    return nullptr;
  }
  // The markers are set before the GEOS handlers are installed, because those ignore a cache that
  // fails quorvexCacheIsValid.
  cache->headMarker = QUORVEX_CACHE_HEAD_MARKER;
  cache->tailMarker = QUORVEX_CACHE_TAIL_MARKER;
  cache->slotIndex = i;
  assignPoolSlot(i, cache);
  cache->parseErrors = newOutBuffer();
  cache->validationErrors = newOutBuffer();
  cache->xpathErrors = newOutBuffer();
  cache->state = new (std::nothrow) QuorvexConnectionState();
  // One failure undoes everything. freeOutBuffer and delete both accept null, so it does not
  // matter which allocation failed.
  if (cache->parseErrors == nullptr || cache->validationErrors == nullptr || cache->xpathErrors == nullptr ||
      cache->state == nullptr) {
    freeOutBuffer(cache->parseErrors);
    freeOutBuffer(cache->validationErrors);
    freeOutBuffer(cache->xpathErrors);
    delete cache->state;
    releasePoolSlot(i);
    std::free(cache);
    return nullptr;
  }
  // calloc has cleared both prepared items and all schema entries.
  cache->geosContext = GEOS_init_r();
  // A missing GEOS or PROJ context does not fail the allocation: the cache is returned with that
  // pointer null.
  if (cache->geosContext != nullptr) {
    GEOSContext_setNoticeMessageHandler_r(cache->geosContext, cacheGeosWarning, cache);
    GEOSContext_setErrorMessageHandler_r(cache->geosContext, cacheGeosError, cache);
  }
  cache->projContext = proj_context_create();
  if (cache->projContext != nullptr) {
    proj_log_level(cache->projContext, PJ_LOG_NONE);
    // Keeps PROJ from fetching grid files over the network.
    proj_context_set_enable_network(cache->projContext, 0);
  }
  return cache;
}

}  // extern "C"

int quorvex::quorvexCacheIsAllocated(const ConnectionCache *cache) {
  if (cache == nullptr) return 0;
  std::lock_guard<std::mutex> guard(g_poolLock);
  // Compares addresses without reading the cache, so unlike quorvexCacheIsValid it does not need
  // the memory behind the pointer to exist.
  for (const void *owner : g_slotOwners)
    if (owner == cache) return 1;
  return 0;
}

void quorvex::holdConnectionCache(ConnectionCache *cache) {
  if (!quorvex::quorvexCacheIsValid(cache)) return;
  std::lock_guard<std::mutex> guard(g_poolLock);
  // Needs one matching letGoConnectionCache; until then freeConnectionCache leaves the struct's
  // memory in place.
  cache->registrations++;
}

void quorvex::letGoConnectionCache(void *p) {
  auto *cache = static_cast<ConnectionCache *>(p);
  if (cache == nullptr) return;
  bool release = false;
  {
    std::lock_guard<std::mutex> guard(g_poolLock);
    // Frees only when the last holder leaves a cache that freeConnectionCache has already emptied.
    // With two holders, the count goes 2, 1, 0 and the second call frees. If the holders leave
    // first, the marker is still set and freeConnectionCache does it.
    release = --cache->registrations == 0 && cache->headMarker == 0;
  }
  if (release) std::free(cache);
}

void quorvex::freeConnectionCache(ConnectionCache *cache) {
  if (!quorvex::quorvexCacheIsValid(cache)) return;
  // Prepared geometries belong to the cache's own GEOS context: destroy them with it
  // before the context is finished.
  destroyPreparedItem(cache->geosContext, cache->preparedItem1);
  destroyPreparedItem(cache->geosContext, cache->preparedItem2);
  if (cache->geosContext != nullptr) {
    finishGEOS_r(cache->geosContext);
    cache->geosContext = nullptr;
  }
  // The state has to outlive the GEOS context, whose handlers write into it; its texts are cleared
  // once that context is finished.
  veskResetGeosMsg_r(cache);
  // The hooks still see a valid cache with its state and PROJ context, but its GEOS context is
  // already null.
  runReleaseHooks(cache);
  if (cache->projContext != nullptr) {
    proj_context_destroy(cache->projContext);
    cache->projContext = nullptr;
  }
  freeOutBuffer(cache->parseErrors);
  freeOutBuffer(cache->validationErrors);
  freeOutBuffer(cache->xpathErrors);
  for (auto &item : cache->schemaCache) freeSchemaItem(item);
  delete cache->state;
  cache->state = nullptr;
  bool held = false;
  {
    std::lock_guard<std::mutex> guard(g_poolLock);
    releasePoolSlot(cache->slotIndex);
    cache->headMarker = 0;
    cache->tailMarker = 0;
    // Read under the same lock as the marker change, so this call and letGoConnectionCache cannot
    // both decide to free, nor both leave it to the other.
    held = cache->registrations > 0;
  }
  // A connection that still holds the cache frees it when it lets go.
  if (!held) std::free(cache);
}

extern "C" {

void veskResetGeosMsg_r(const ConnectionCache *cache) {
  if (QuorvexConnectionState *state = stateOf(cache)) clearMessages(*state);
}

// Hands out the state's own pointer, not a copy, so use it before the next message or reset
// replaces the text. An invalid cache gives null, just as having no message does.
const char *veskGetGeosErrorMsg_r(const ConnectionCache *cache) {
  const QuorvexConnectionState *state = stateOf(cache);
  return state != nullptr ? state->errorText : nullptr;
}
const char *veskGetGeosWarningMsg_r(const ConnectionCache *cache) {
  const QuorvexConnectionState *state = stateOf(cache);
  return state != nullptr ? state->warningText : nullptr;
}
const char *veskGetGeosAuxErrorMsg_r(const ConnectionCache *cache) {
  const QuorvexConnectionState *state = stateOf(cache);
  return state != nullptr ? state->auxErrorText : nullptr;
}
// Writes the same field as the GEOS error handler, so whichever comes last is what the getter
// returns. An invalid cache is ignored.
void veskSetGeosErrorMsg_r(const ConnectionCache *cache, const char *msg) {
  if (QuorvexConnectionState *state = stateOf(cache)) quorvex::replaceSlotText(state->errorText, msg);
}
void veskSetGeosWarningMsg_r(const ConnectionCache *cache, const char *msg) {
  if (QuorvexConnectionState *state = stateOf(cache)) quorvex::replaceSlotText(state->warningText, msg);
}
// The GEOS handlers do not touch this text: it changes only here and when the messages are
// cleared.
void veskSetGeosAuxErrorMsg_r(const ConnectionCache *cache, const char *msg) {
  if (QuorvexConnectionState *state = stateOf(cache)) quorvex::replaceSlotText(state->auxErrorText, msg);
}

}  // extern "C"
