// The connection pool: 64 slots that bind each connection cache to its own pair of GEOS
// message handlers (GEOS handlers carry no user data, so each slot gets its own entry
// points), library initialisation and the allocation and release of caches.
#include <libxml/parser.h>

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "quorvex/runtime/message_slot.h"
#include "quorvex/runtime/connection_cache.h"
#include "quorvex/runtime/numbers.h"
#include "quorvex/runtime/message_log_internal.h"

namespace {

struct ConnectionPoolSlot {
  const void *owner = nullptr;  // empty, kReserved, or the owning cache
  char *errorText = nullptr;
  char *warningText = nullptr;
  char *auxErrorText = nullptr;
};

// Marks a slot whose cache is being built; never a valid cache address.
const char kReservedMark = 0;
const void *const kReserved = &kReservedMark;

std::array<ConnectionPoolSlot, QUORVEX_MAX_CONNECTIONS> g_pool;
std::mutex g_initMutex;  // serialises quorvex_initialize / quorvex_shutdown
bool g_initialised = false;
std::mutex g_poolLock;
std::mutex g_lwgeomLock;


// Called with the pool lock held.
int reservePoolSlot() {
  for (int i = 0; i < QUORVEX_MAX_CONNECTIONS; i++) {
    if (g_pool[i].owner == nullptr) {
      g_pool[i].owner = kReserved;
      return i;
    }
  }
  quorvex::logMessage("ERROR: Too many connections: max %d\n", QUORVEX_MAX_CONNECTIONS);
  return -1;
}

void assignPoolSlot(int i, const ConnectionCache *cache) { g_pool[i].owner = cache; }

void releasePoolSlot(int i) {
  ConnectionPoolSlot &slot = g_pool[i];
  quorvex::replaceSlotText(slot.errorText, nullptr);
  quorvex::replaceSlotText(slot.warningText, nullptr);
  quorvex::replaceSlotText(slot.auxErrorText, nullptr);
  slot.owner = nullptr;
}

void setSlotGeosErrorMsg(int i, const char *msg) { quorvex::replaceSlotText(g_pool[i].errorText, msg); }
void setSlotGeosWarningMsg(int i, const char *msg) { quorvex::replaceSlotText(g_pool[i].warningText, msg); }
void setSlotGeosAuxErrorMsg(int i, const char *msg) { quorvex::replaceSlotText(g_pool[i].auxErrorText, msg); }

void slotGeosMessage(int i, const char *kind, void (*store)(int, const char *), const char *fmt, va_list ap) {
  char *msg = sqlite3_vmprintf(fmt, ap);
  if (msg == nullptr) {
    store(i, nullptr);
    return;
  }
  quorvex::logMessage("GEOS %s: %s\n", kind, msg);
  store(i, msg);
  sqlite3_free(msg);
}

void slotGeosErrorHandler(int i, const char *fmt, va_list ap) {
  slotGeosMessage(i, "error", setSlotGeosErrorMsg, fmt, ap);
}
void slotGeosWarningHandler(int i, const char *fmt, va_list ap) {
  slotGeosMessage(i, "warning", setSlotGeosWarningMsg, fmt, ap);
}

template <int I>
void slotErrorEntry(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  slotGeosErrorHandler(I, fmt, ap);
  va_end(ap);
}
template <int I>
void slotWarningEntry(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  slotGeosWarningHandler(I, fmt, ap);
  va_end(ap);
}

template <size_t... I>
constexpr std::array<GEOSMessageHandler, sizeof...(I)> errorEntries(std::index_sequence<I...>) {
  return {&slotErrorEntry<static_cast<int>(I)>...};
}
template <size_t... I>
constexpr std::array<GEOSMessageHandler, sizeof...(I)> warningEntries(std::index_sequence<I...>) {
  return {&slotWarningEntry<static_cast<int>(I)>...};
}
constexpr auto kErrorEntries = errorEntries(std::make_index_sequence<QUORVEX_MAX_CONNECTIONS>{});
constexpr auto kWarningEntries = warningEntries(std::make_index_sequence<QUORVEX_MAX_CONNECTIONS>{});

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
  if (item.schemaDocument != nullptr) xmlFreeDoc(item.schemaDocument);
  item.schemaUri = nullptr;
  item.schemaParserContext = nullptr;
  item.compiledSchema = nullptr;
  item.schemaDocument = nullptr;
}

veskOutBuffer *newOutBuffer() {
  auto *buf = static_cast<veskOutBuffer *>(std::malloc(sizeof(veskOutBuffer)));
  if (buf != nullptr) veskOutBufferInitialize(buf);
  return buf;
}

void freeOutBuffer(veskOutBuffer *&buf) {
  if (buf == nullptr) return;
  veskOutBufferReset(buf);
  std::free(buf);
  buf = nullptr;
}

const ConnectionPoolSlot *slotOf(const ConnectionCache *cache) {
  if (!quorvexCacheIsValid(cache)) return nullptr;
  if (cache->slotIndex < 0 || cache->slotIndex >= QUORVEX_MAX_CONNECTIONS) return nullptr;
  return &g_pool[cache->slotIndex];
}

}  // namespace

extern "C" {

int quorvexCacheIsValid(const ConnectionCache *cache) {
  return cache != nullptr && cache->headMarker == QUORVEX_CACHE_HEAD_MARKER &&
         cache->tailMarker == QUORVEX_CACHE_TAIL_MARKER;
}

void enterPoolLock(void) { g_poolLock.lock(); }
void leavePoolLock(void) { g_poolLock.unlock(); }
void enterLwgeomLock(void) { g_lwgeomLock.lock(); }
void leaveLwgeomLock(void) { g_lwgeomLock.unlock(); }

void quorvex_initialize(void) {
  std::lock_guard<std::mutex> guard(g_initMutex);
  if (g_initialised) return;
  xmlInitParser();
  // The cache-less GEOS functions need the process-wide context from the start.
  quorvex_init_geos();
  g_initialised = true;
}

void quorvex_shutdown(void) {
  std::lock_guard<std::mutex> guard(g_initMutex);
  if (!g_initialised) return;
  for (auto &slot : g_pool) {
    if (slot.owner != nullptr && slot.owner != kReserved) {
      freeConnectionCache(const_cast<ConnectionCache *>(static_cast<const ConnectionCache *>(slot.owner)));
    }
  }
  quorvexReleaseTransformCache(-1);
  finishGEOS();
  xmlCleanupParser();
  g_initialised = false;
}

ConnectionCache *quorvex_alloc_connection(void) {
  quorvex_initialize();
  std::lock_guard<std::mutex> guard(g_poolLock);
  int i = reservePoolSlot();
  if (i < 0) return nullptr;
  auto *cache = static_cast<ConnectionCache *>(std::calloc(1, sizeof(ConnectionCache)));
  if (cache == nullptr) {
    releasePoolSlot(i);
    return nullptr;
  }
  cache->headMarker = QUORVEX_CACHE_HEAD_MARKER;
  cache->tailMarker = QUORVEX_CACHE_TAIL_MARKER;
  cache->slotIndex = i;
  assignPoolSlot(i, cache);
  cache->parseErrors = newOutBuffer();
  cache->validationErrors = newOutBuffer();
  cache->xpathErrors = newOutBuffer();
  if (cache->parseErrors == nullptr || cache->validationErrors == nullptr || cache->xpathErrors == nullptr) {
    freeOutBuffer(cache->parseErrors);
    freeOutBuffer(cache->validationErrors);
    freeOutBuffer(cache->xpathErrors);
    releasePoolSlot(i);
    std::free(cache);
    return nullptr;
  }
  // calloc has cleared both prepared items and all schema entries.
  cache->warningHandler = kWarningEntries[i];
  cache->errorHandler = kErrorEntries[i];
  cache->geosContext = initGEOS_r(cache->warningHandler, cache->errorHandler);
  cache->projContext = proj_context_create();
  if (cache->projContext != nullptr) {
    proj_log_level(cache->projContext, PJ_LOG_NONE);
    proj_context_set_enable_network(cache->projContext, 0);
  }
  return cache;
}

void freeConnectionCache(ConnectionCache *cache) {
  if (!quorvexCacheIsValid(cache)) return;
  // Prepared geometries belong to the cache's own GEOS context: destroy them with it
  // before the context is finished.
  destroyPreparedItem(cache->geosContext, cache->preparedItem1);
  destroyPreparedItem(cache->geosContext, cache->preparedItem2);
  if (cache->geosContext != nullptr) {
    finishGEOS_r(cache->geosContext);
    cache->geosContext = nullptr;
  }
  veskResetGeosMsg_r(cache);
  if (cache->projContext != nullptr) {
    quorvexReleaseTransformCache(cache->slotIndex);
    proj_context_destroy(cache->projContext);
    cache->projContext = nullptr;
  }
  freeOutBuffer(cache->parseErrors);
  freeOutBuffer(cache->validationErrors);
  freeOutBuffer(cache->xpathErrors);
  for (auto &item : cache->schemaCache) freeSchemaItem(item);
  {
    std::lock_guard<std::mutex> guard(g_poolLock);
    releasePoolSlot(cache->slotIndex);
  }
  cache->headMarker = 0;
  cache->tailMarker = 0;
  std::free(cache);
}

void veskResetGeosMsg_r(const ConnectionCache *cache) {
  if (slotOf(cache) == nullptr) return;
  setSlotGeosErrorMsg(cache->slotIndex, nullptr);
  setSlotGeosWarningMsg(cache->slotIndex, nullptr);
  setSlotGeosAuxErrorMsg(cache->slotIndex, nullptr);
}

const char *veskGetGeosErrorMsg_r(const ConnectionCache *cache) {
  const ConnectionPoolSlot *slot = slotOf(cache);
  return slot != nullptr ? slot->errorText : nullptr;
}
const char *veskGetGeosWarningMsg_r(const ConnectionCache *cache) {
  const ConnectionPoolSlot *slot = slotOf(cache);
  return slot != nullptr ? slot->warningText : nullptr;
}
const char *veskGetGeosAuxErrorMsg_r(const ConnectionCache *cache) {
  const ConnectionPoolSlot *slot = slotOf(cache);
  return slot != nullptr ? slot->auxErrorText : nullptr;
}
void veskSetGeosErrorMsg_r(const ConnectionCache *cache, const char *msg) {
  if (slotOf(cache) != nullptr) setSlotGeosErrorMsg(cache->slotIndex, msg);
}
void veskSetGeosWarningMsg_r(const ConnectionCache *cache, const char *msg) {
  if (slotOf(cache) != nullptr) setSlotGeosWarningMsg(cache->slotIndex, msg);
}
void veskSetGeosAuxErrorMsg_r(const ConnectionCache *cache, const char *msg) {
  if (slotOf(cache) != nullptr) setSlotGeosAuxErrorMsg(cache->slotIndex, msg);
}

}  // extern "C"
