// The WMS image cache: encoded images under a size limit with least-recently-used eviction,
// and raw capabilities documents that never expire. One mutex guards every operation. The
// images sit in a list from the least to the most recently used, with a hash index by URL, so
// that a lookup, an insert and each eviction cost the same whatever the cache holds.
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string_view>
#include <new>

#include "halvane/wms/wms_internal.h"

namespace {

constexpr int kDefaultMax = 67108864;
constexpr int kLowestMax = 4194304;
constexpr int kHighestMax = 268435456;
// Buckets made at creation: a cache of small tiles at the default limit rehashes rarely.
constexpr size_t kInitialBuckets = 4096;

size_t url_hash_of(const char *url) { return std::hash<std::string_view>()(std::string_view(url)); }

int64_t now_seconds() { return static_cast<int64_t>(std::time(nullptr)); }

void free_image(hv2_wms_cached_image *img) {
  std::free(img->url);
  std::free(img->bytes);
  delete img;
}

void clear_all(hv2_wms_cache *c) {
  c->url_index.clear();
  for (auto *img = c->first_image; img;) {
    auto *next = img->next;
    free_image(img);
    img = next;
  }
  for (auto *r = c->first_response; r;) {
    auto *next = r->next;
    std::free(r->url);
    std::free(r->bytes);
    delete r;
    r = next;
  }
  c->first_image = c->last_image = nullptr;
  c->first_response = c->last_response = nullptr;
}

void unlink_image(hv2_wms_cache *c, hv2_wms_cached_image *img) {
  if (img->prev)
    img->prev->next = img->next;
  else
    c->first_image = img->next;
  if (img->next)
    img->next->prev = img->prev;
  else
    c->last_image = img->prev;
  img->prev = img->next = nullptr;
}

void append_image(hv2_wms_cache *c, hv2_wms_cached_image *img) {
  img->prev = c->last_image;
  img->next = nullptr;
  if (c->last_image)
    c->last_image->next = img;
  else
    c->first_image = img;
  c->last_image = img;
}

// Drops this image's entry (not another image under the same URL) from the index.
void unindex_image(hv2_wms_cache *c, hv2_wms_cached_image *img) {
  auto range = c->url_index.equal_range(img->url_hash);
  for (auto it = range.first; it != range.second; ++it)
    if (it->second == img) {
      c->url_index.erase(it);
      return;
    }
}

// Eviction under the held lock: the least recently used images first, until below target.
void flush_locked(hv2_wms_cache *c, int target) {
  while (c->first_image && c->current_size >= target) {
    auto *img = c->first_image;
    unindex_image(c, img);
    unlink_image(c, img);
    c->current_size -= img->size;
    c->item_count--;
    c->flushed++;
    free_image(img);
  }
}

template <typename T, typename F>
T locked_get(hv2_wms_cache *c, T absent, F f) {
  if (!c) return absent;
  std::lock_guard<std::mutex> lock(c->mutex);
  return f(c);
}

}  // namespace

extern "C" {

hv2_wms_cache *hv2_create_wms_cache(void) {
  auto *c = new (std::nothrow) hv2_wms_cache();
  if (!c) return nullptr;
  c->max_size = kDefaultMax;
  try {
    c->url_index.reserve(kInitialBuckets);
  } catch (...) {
    // The index grows as images arrive instead.
  }
  return c;
}

void hv2_destroy_wms_cache(hv2_wms_cache *cache) {
  if (!cache) return;
  {
    std::lock_guard<std::mutex> lock(cache->mutex);
    clear_all(cache);
  }
  delete cache;
}

void hv2_reset_wms_cache(hv2_wms_cache *cache) {
  if (!cache) return;
  std::lock_guard<std::mutex> lock(cache->mutex);
  clear_all(cache);
  cache->current_size = cache->item_count = cache->hits = cache->misses = cache->flushed = 0;
  cache->total_download = 0.0;
}

int hv2_get_wms_cache_max_size(hv2_wms_cache *c) {
  return locked_get(c, -1, [](auto *x) { return x->max_size; });
}
int hv2_get_wms_cache_items(hv2_wms_cache *c) {
  return locked_get(c, -1, [](auto *x) { return x->item_count; });
}
int hv2_get_wms_cache_current_size(hv2_wms_cache *c) {
  return locked_get(c, -1, [](auto *x) { return x->current_size; });
}
int hv2_get_wms_cache_hits(hv2_wms_cache *c) {
  return locked_get(c, -1, [](auto *x) { return x->hits; });
}
int hv2_get_wms_cache_misses(hv2_wms_cache *c) {
  return locked_get(c, -1, [](auto *x) { return x->misses; });
}
int hv2_get_wms_cache_flushed(hv2_wms_cache *c) {
  return locked_get(c, -1, [](auto *x) { return x->flushed; });
}
double hv2_get_wms_cache_total_download(hv2_wms_cache *c) {
  return locked_get(c, -1.0, [](auto *x) { return x->total_download; });
}

void hv2_set_wms_cache_max_size(hv2_wms_cache *cache, int size) {
  if (!cache) return;
  std::lock_guard<std::mutex> lock(cache->mutex);
  if (size < kLowestMax) size = kLowestMax;
  if (size > kHighestMax) size = kHighestMax;
  cache->max_size = size;
  if (size < cache->current_size) flush_locked(cache, size);
}

void hv2_flush_wms_cache(hv2_wms_cache *cache, int target) {
  if (!cache) return;
  std::lock_guard<std::mutex> lock(cache->mutex);
  flush_locked(cache, target);
}

int hv2_find_wms_cached_image(hv2_wms_cache *cache, const char *url, unsigned char **bytes, int *size, int *format) {
  if (bytes) *bytes = nullptr;
  if (size) *size = 0;
  if (format) *format = HV2_WMS_FORMAT_UNKNOWN;
  if (!cache || !url || !bytes || !size || !format) return 0;
  std::lock_guard<std::mutex> lock(cache->mutex);
  if (!cache->first_image) return 0;
  hv2_wms_cached_image *img = nullptr;
  const auto range = cache->url_index.equal_range(url_hash_of(url));
  for (auto it = range.first; it != range.second && img == nullptr; ++it)
    if (std::strcmp(it->second->url, url) == 0) img = it->second;
  if (img == nullptr) {
    cache->misses++;
    return 0;
  }
  auto *copy = static_cast<unsigned char *>(std::malloc(img->size > 0 ? static_cast<size_t>(img->size) : 1));
  if (!copy) return 0;
  if (img->size > 0) std::memcpy(copy, img->bytes, static_cast<size_t>(img->size));
  cache->hits++;
  img->last_access = now_seconds();
  // Now the most recently used.
  if (img != cache->last_image) {
    unlink_image(cache, img);
    append_image(cache, img);
  }
  *bytes = copy;
  *size = img->size;
  *format = img->format;
  return 1;
}

void hv2_add_wms_cached_image(hv2_wms_cache *cache, const char *url, const unsigned char *bytes, int size,
                              const char *content_type) {
  if (!cache || !url || !bytes || size <= 0) return;
  // Built before taking the lock: the copies need no shared state.
  auto *img = new (std::nothrow) hv2_wms_cached_image();
  if (!img) return;
  img->url = hv2wms::dup_text(url);
  img->bytes = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(size)));
  if (!img->url || !img->bytes) {
    free_image(img);
    return;
  }
  std::memcpy(img->bytes, bytes, static_cast<size_t>(size));
  img->size = size;
  // The same media-type rule as the request that decoded it, so that a hit decodes too.
  img->format = hv2wms::image_code_of_content_type(content_type);
  img->last_access = now_seconds();
  img->url_hash = url_hash_of(img->url);
  std::lock_guard<std::mutex> lock(cache->mutex);
  if (static_cast<int64_t>(cache->current_size) + size > cache->max_size) flush_locked(cache, cache->max_size - size);
  // Sizes are ints; an insert that would overflow the running sum is skipped.
  if (static_cast<int64_t>(cache->current_size) + size > INT32_MAX) {
    free_image(img);
    return;
  }
  try {
    cache->url_index.emplace(img->url_hash, img);
  } catch (...) {
    // No memory for the index entry: the image is not kept, nothing is half-linked.
    free_image(img);
    return;
  }
  append_image(cache, img);
  cache->item_count++;
  cache->current_size += size;
  cache->total_download += size;
}

char *hv2_find_wms_cached_response(hv2_wms_cache *cache, const char *url) {
  if (!cache || !url) return nullptr;
  std::lock_guard<std::mutex> lock(cache->mutex);
  for (auto *r = cache->first_response; r; r = r->next) {
    if (std::strcmp(r->url, url) != 0) continue;
    auto *copy = static_cast<char *>(std::malloc(static_cast<size_t>(r->length) + 1));
    if (!copy) return nullptr;
    std::memcpy(copy, r->bytes, static_cast<size_t>(r->length) + 1);
    return copy;
  }
  return nullptr;
}

void hv2_add_wms_cached_response(hv2_wms_cache *cache, const char *url, const unsigned char *bytes, int length) {
  if (!cache || !url || (!bytes && length > 0) || length < 0) return;
  auto *r = new (std::nothrow) hv2_wms_cached_response();
  if (!r) return;
  r->url = hv2wms::dup_text(url);
  r->bytes = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(length) + 1));
  if (!r->url || !r->bytes) {
    std::free(r->url);
    std::free(r->bytes);
    delete r;
    return;
  }
  if (length > 0) std::memcpy(r->bytes, bytes, static_cast<size_t>(length));
  r->bytes[length] = 0;
  r->length = length;
  std::lock_guard<std::mutex> lock(cache->mutex);
  if (cache->last_response)
    cache->last_response->next = r;
  else
    cache->first_response = r;
  cache->last_response = r;
  cache->total_download += length;
}

}  // extern "C"
