// The WMS image cache: encoded images, their decoded copies and raw capabilities documents
// under one size limit, with least-recently-used eviction over all three. One mutex guards
// every operation. The images sit in a list from the least to the most recently used, with a
// hash index by URL, so that a lookup, an insert and each eviction cost the same whatever the
// cache holds; the documents sit in a list of their own in the same order. Every insert and
// hit takes the next number of one use count, so the two lists' fronts tell which thing was
// used least recently: that one goes first, an image's decoded copy before its bytes. The
// images of the view drawn last are thus the last to go, decoded copies included, and a
// document goes like an image once nothing asks for it. The documents of catalogue loads are
// kept for the session; one stored with a lifetime goes too when it expires.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string_view>
#include <new>
#include <string>

#include "halvane/codecs/codec_internal.h"
#include "halvane/raster/test_fault.h"
#include "halvane/wms/wms_entry_failure.h"
#include "halvane/wms/wms_fetch_many.h"
#include "halvane/wms/wms_internal.h"

namespace {

constexpr int kDefaultMax = 67108864;
constexpr int kLowestMax = 4194304;
constexpr int kHighestMax = 268435456;
// Buckets made at creation: a cache of small tiles at the default limit rehashes rarely.
constexpr size_t kInitialBuckets = 4096;

size_t url_hash_of(const char *url) { return std::hash<std::string_view>()(std::string_view(url)); }

int64_t now_seconds() { return static_cast<int64_t>(std::time(nullptr)); }

int64_t clock_of(const hv2_wms_cache *c) { return c->clock != nullptr ? c->clock() : now_seconds(); }

int64_t held_bytes(const hv2_wms_cache *c) {
  return static_cast<int64_t>(c->current_size) + c->decoded_size + c->document_size;
}

int64_t decoded_bytes(const hv2_wms_argb *d) { return static_cast<int64_t>(d->width) * d->height * 4; }

// The cache's two intrusive lists (every image in insertion order; the decoded copies, least
// recently used first) unlinked from and appended to through their own link members.
using Link = hv2_wms_cached_image *hv2_wms_cached_image::*;

void unlink_from(hv2_wms_cached_image *&first, hv2_wms_cached_image *&last, hv2_wms_cached_image *img, Link prev,
                 Link next) {
  if (img->*prev)
    (img->*prev)->*next = img->*next;
  else
    first = img->*next;
  if (img->*next)
    (img->*next)->*prev = img->*prev;
  else
    last = img->*prev;
  img->*prev = img->*next = nullptr;
}

void append_to(hv2_wms_cached_image *&first, hv2_wms_cached_image *&last, hv2_wms_cached_image *img, Link prev,
               Link next) {
  img->*prev = last;
  img->*next = nullptr;
  if (last)
    last->*next = img;
  else
    first = img;
  last = img;
}

// Takes an entry out of the decoded list, keeping its copy (a hit moves it to the end).
void drop_decoded_link(hv2_wms_cache *c, hv2_wms_cached_image *img) {
  unlink_from(c->first_decoded, c->last_decoded, img, &hv2_wms_cached_image::decoded_prev,
              &hv2_wms_cached_image::decoded_next);
}

void append_decoded(hv2_wms_cache *c, hv2_wms_cached_image *img) {
  append_to(c->first_decoded, c->last_decoded, img, &hv2_wms_cached_image::decoded_prev,
            &hv2_wms_cached_image::decoded_next);
}

// Drops an entry's decoded copy (the reference the cache holds) under the held lock.
void drop_decoded(hv2_wms_cache *c, hv2_wms_cached_image *img) {
  if (img->decoded == nullptr) return;
  drop_decoded_link(c, img);
  c->decoded_size -= decoded_bytes(img->decoded);
  hv2_release_wms_argb(img->decoded);
  img->decoded = nullptr;
}

void free_image(hv2_wms_cached_image *img) {
  std::free(img->url);
  std::free(img->bytes);
  hv2_release_wms_argb(img->decoded);
  delete img;
}

void free_response(hv2_wms_cached_response *r) {
  std::free(r->url);
  std::free(r->bytes);
  delete r;
}

void unlink_response(hv2_wms_cache *c, hv2_wms_cached_response *r) {
  if (r->prev)
    r->prev->next = r->next;
  else
    c->first_response = r->next;
  if (r->next)
    r->next->prev = r->prev;
  else
    c->last_response = r->prev;
  r->prev = r->next = nullptr;
}

void append_response(hv2_wms_cache *c, hv2_wms_cached_response *r) {
  r->prev = c->last_response;
  r->next = nullptr;
  if (c->last_response)
    c->last_response->next = r;
  else
    c->first_response = r;
  c->last_response = r;
}

void drop_response(hv2_wms_cache *c, hv2_wms_cached_response *r) {
  unlink_response(c, r);
  c->document_size -= static_cast<int64_t>(r->length) + 1;
  free_response(r);
}

void clear_all(hv2_wms_cache *c) {
  c->url_index.clear();
  c->first_decoded = c->last_decoded = nullptr;
  c->decoded_size = 0;
  for (auto *img = c->first_image; img;) {
    auto *next = img->next;
    free_image(img);
    img = next;
  }
  for (auto *r = c->first_response; r;) {
    auto *next = r->next;
    free_response(r);
    r = next;
  }
  c->first_image = c->last_image = nullptr;
  c->first_response = c->last_response = nullptr;
  c->document_size = 0;
}

void unlink_image(hv2_wms_cache *c, hv2_wms_cached_image *img) {
  unlink_from(c->first_image, c->last_image, img, &hv2_wms_cached_image::prev, &hv2_wms_cached_image::next);
}

void append_image(hv2_wms_cache *c, hv2_wms_cached_image *img) {
  append_to(c->first_image, c->last_image, img, &hv2_wms_cached_image::prev, &hv2_wms_cached_image::next);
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

void evict_image(hv2_wms_cache *c, hv2_wms_cached_image *img) {
  unindex_image(c, img);
  unlink_image(c, img);
  drop_decoded(c, img);
  c->current_size -= img->size;
  c->item_count--;
  c->flushed++;
  free_image(img);
}

// One eviction under the held lock: the least recently used document or image goes (an image's
// decoded copy before its bytes). `keep` (an image that is about to get its copy) and what was
// used after it stay: false when nothing else is left to go.
bool evict_one(hv2_wms_cache *c, const hv2_wms_cached_image *keep) {
  hv2_wms_cached_image *img = c->first_image;
  hv2_wms_cached_response *doc = c->first_response;
  if (doc && (!img || doc->used < img->used) && (!keep || doc->used < keep->used)) {
    drop_response(c, doc);
    return true;
  }
  if (!img || img == keep) return false;
  if (img->decoded)
    drop_decoded(c, img);
  else
    evict_image(c, img);
  return true;
}

// Eviction until what the cache holds is below target (or nothing is left to go).
void flush_locked(hv2_wms_cache *c, int64_t target) {
  while (held_bytes(c) >= target && evict_one(c, nullptr)) {
  }
}

hv2_wms_cached_image *lookup_locked(hv2_wms_cache *c, const char *url) {
  const auto range = c->url_index.equal_range(url_hash_of(url));
  for (auto it = range.first; it != range.second; ++it)
    if (std::strcmp(it->second->url, url) == 0) return it->second;
  return nullptr;
}

// A hit: the entry becomes the most recently used.
void touch_locked(hv2_wms_cache *c, hv2_wms_cached_image *img) {
  c->hits++;
  img->last_access = now_seconds();
  img->used = ++c->use_count;
  if (img != c->last_image) {
    unlink_image(c, img);
    append_image(c, img);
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
  // The decoders' pool holds the blocks the cache's images gave back: they go with it.
  hv2_codec_rgba_pool_trim(0);
}

void hv2_reset_wms_cache(hv2_wms_cache *cache) {
  if (!cache) return;
  {
    std::lock_guard<std::mutex> lock(cache->mutex);
    clear_all(cache);
    cache->current_size = cache->item_count = cache->hits = cache->misses = cache->flushed = 0;
    cache->total_download = 0.0;
  }
  hv2_codec_rgba_pool_trim(0);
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
  {
    std::lock_guard<std::mutex> lock(cache->mutex);
    if (size < kLowestMax) size = kLowestMax;
    if (size > kHighestMax) size = kHighestMax;
    cache->max_size = size;
    if (size < held_bytes(cache)) flush_locked(cache, size);
  }
  // A smaller cache keeps no larger a pool of blocks for its decodes (taken after the cache's
  // lock, which is never held with another).
  hv2_codec_rgba_pool_trim(static_cast<size_t>(size));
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
  // A lookup in a cache that holds no image finds nothing and changes no counter.
  if (cache->first_image == nullptr) return 0;
  hv2_wms_cached_image *img = lookup_locked(cache, url);
  if (img == nullptr) {
    cache->misses++;
    return 0;
  }
  auto *copy = static_cast<unsigned char *>(std::malloc(img->size > 0 ? static_cast<size_t>(img->size) : 1));
  if (!copy) return 0;
  if (img->size > 0) std::memcpy(copy, img->bytes, static_cast<size_t>(img->size));
  touch_locked(cache, img);
  *bytes = copy;
  *size = img->size;
  *format = img->format;
  return 1;
}

void hv2_add_wms_cached_image(hv2_wms_cache *cache, const char *url, const unsigned char *bytes, int size,
                              const char *content_type) {
  try {
    hv2wms::add_cached_image(cache, url, bytes, size, content_type);
  } catch (...) {
    hv2wms::report_handled_failure("hv2_add_wms_cached_image");
  }
}

}  // extern "C"

// Running out of memory keeps nothing and gives 0; any other exception goes on to the caller,
// with nothing kept either.
uint64_t hv2wms::add_cached_image(hv2_wms_cache *cache, const char *url, const unsigned char *bytes, int size,
                                  const char *content_type) {
  if (!cache || !url || !bytes || size <= 0) return 0;
  // Built before taking the lock: the copies need no shared state.
  auto *img = new (std::nothrow) hv2_wms_cached_image();
  if (!img) return 0;
  img->url = hv2wms::dup_text(url);
  img->bytes = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(size)));
  if (!img->url || !img->bytes) {
    free_image(img);
    return 0;
  }
  std::memcpy(img->bytes, bytes, static_cast<size_t>(size));
  img->size = size;
  // The same media-type rule as the request that decoded it, so that a hit decodes too.
  img->format = hv2wms::image_code_of_content_type(content_type);
  img->last_access = now_seconds();
  img->url_hash = url_hash_of(img->url);
  std::lock_guard<std::mutex> lock(cache->mutex);
  if (held_bytes(cache) + size > cache->max_size) flush_locked(cache, static_cast<int64_t>(cache->max_size) - size);
  // Sizes are ints; an insert that would overflow the running sum is skipped.
  if (static_cast<int64_t>(cache->current_size) + size > INT32_MAX) {
    free_image(img);
    return 0;
  }
  try {
    hv2::faultPoint("wms_cache_index");
    cache->url_index.emplace(img->url_hash, img);
  } catch (const std::bad_alloc &) {
    // No memory for the index entry: the image is not kept, nothing is half-linked.
    free_image(img);
    return 0;
  } catch (...) {
    free_image(img);
    throw;
  }
  img->used = ++cache->use_count;
  append_image(cache, img);
  cache->item_count++;
  cache->current_size += size;
  cache->total_download += size;
  img->serial = ++cache->next_serial;
  return img->serial;
}

int hv2wms::find_cached_argb(hv2_wms_cache *cache, const char *url, int width, int height, hv2_wms_argb **decoded,
                             unsigned char **bytes, int *size, int *format, uint64_t *serial) {
  *decoded = nullptr;
  *bytes = nullptr;
  *size = 0;
  *format = HV2_WMS_FORMAT_UNKNOWN;
  *serial = 0;
  if (!cache || !url) return 0;
  std::lock_guard<std::mutex> lock(cache->mutex);
  // A lookup in a cache that holds no image finds nothing and changes no counter.
  if (cache->first_image == nullptr) return 0;
  hv2_wms_cached_image *img = lookup_locked(cache, url);
  if (img == nullptr) {
    cache->misses++;
    return 0;
  }
  if (img->decoded != nullptr && img->decoded->width == width && img->decoded->height == height) {
    touch_locked(cache, img);
    drop_decoded_link(cache, img);
    append_decoded(cache, img);
    hv2_retain_wms_argb(img->decoded);
    *decoded = img->decoded;
    return 1;
  }
  auto *copy = static_cast<unsigned char *>(std::malloc(img->size > 0 ? static_cast<size_t>(img->size) : 1));
  if (!copy) return 0;
  if (img->size > 0) std::memcpy(copy, img->bytes, static_cast<size_t>(img->size));
  touch_locked(cache, img);
  *bytes = copy;
  *size = img->size;
  *format = img->format;
  *serial = img->serial;
  return 2;
}

void hv2wms::keep_decoded(hv2_wms_cache *cache, const char *url, uint64_t serial, hv2_wms_argb *decoded) {
  if (!cache || !url || serial == 0 || decoded == nullptr) return;
  const int64_t need = decoded_bytes(decoded);
  std::lock_guard<std::mutex> lock(cache->mutex);
  hv2_wms_cached_image *img = nullptr;
  const auto range = cache->url_index.equal_range(url_hash_of(url));
  for (auto it = range.first; it != range.second && img == nullptr; ++it)
    if (it->second->serial == serial && std::strcmp(it->second->url, url) == 0) img = it->second;
  // Gone, replaced, or already holding a copy (another decode of the same entry won).
  if (img == nullptr || img->decoded != nullptr) return;
  // Room from what was used before this entry only: never its own bytes, never a newer image.
  while (held_bytes(cache) + need > cache->max_size)
    if (!evict_one(cache, img)) return;
  hv2_retain_wms_argb(decoded);
  img->decoded = decoded;
  append_decoded(cache, img);
  cache->decoded_size += need;
}

hv2_wms_argb *hv2wms::make_argb(uint32_t *pixels, int width, int height, int opaque) {
  auto *image = new (std::nothrow) hv2_wms_argb();
  if (image == nullptr) {
    hv2_codec_rgba_recycle(pixels);
    return nullptr;
  }
  image->refs.store(1, std::memory_order_relaxed);
  image->width = width;
  image->height = height;
  image->opaque = opaque;
  static std::atomic<uint64_t> last_id{0};
  image->id = last_id.fetch_add(1, std::memory_order_relaxed) + 1;
  image->pixels = pixels;
  return image;
}

extern "C" {

const uint32_t *hv2_get_wms_argb_pixels(const hv2_wms_argb *image) { return image ? image->pixels : nullptr; }
int hv2_get_wms_argb_width(const hv2_wms_argb *image) { return image ? image->width : 0; }
int hv2_get_wms_argb_height(const hv2_wms_argb *image) { return image ? image->height : 0; }
int hv2_is_wms_argb_opaque(const hv2_wms_argb *image) { return image ? image->opaque : 0; }
unsigned long long hv2_get_wms_argb_id(const hv2_wms_argb *image) { return image ? image->id : 0; }

void hv2_retain_wms_argb(hv2_wms_argb *image) {
  if (image) image->refs.fetch_add(1, std::memory_order_relaxed);
}

void hv2_release_wms_argb(hv2_wms_argb *image) {
  if (!image || image->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  hv2_codec_rgba_recycle(image->pixels);
  delete image;
}

long long hv2_get_wms_cache_decoded_size(hv2_wms_cache *c) {
  return locked_get(c, -1LL, [](auto *x) { return static_cast<long long>(x->decoded_size); });
}

char *hv2_find_wms_cached_response(hv2_wms_cache *cache, const char *url) {
  return hv2wms::find_cached_response(cache, url, nullptr);
}

void hv2_add_wms_cached_response(hv2_wms_cache *cache, const char *url, const unsigned char *bytes, int length) {
  hv2wms::add_cached_response(cache, url, bytes, length, hv2wms::kSessionLifetime);
}

}  // extern "C"

char *hv2wms::find_cached_response(hv2_wms_cache *cache, const char *url, size_t *length) {
  if (length) *length = 0;
  if (!cache || !url) return nullptr;
  std::lock_guard<std::mutex> lock(cache->mutex);
  const int64_t now = clock_of(cache);
  for (auto *r = cache->first_response; r; r = r->next) {
    if (std::strcmp(r->url, url) != 0) continue;
    if (r->expires <= now) {
      // Past its age: the caller asks the server again.
      drop_response(cache, r);
      return nullptr;
    }
    auto *copy = static_cast<char *>(std::malloc(static_cast<size_t>(r->length) + 1));
    if (!copy) return nullptr;
    std::memcpy(copy, r->bytes, static_cast<size_t>(r->length) + 1);
    if (length) *length = static_cast<size_t>(r->length);
    r->used = ++cache->use_count;
    unlink_response(cache, r);
    append_response(cache, r);
    return copy;
  }
  return nullptr;
}

void hv2wms::add_cached_response(hv2_wms_cache *cache, const char *url, const unsigned char *bytes, int length,
                                 int64_t lifetime) {
  if (!cache || !url || (!bytes && length > 0) || length < 0 || lifetime <= 0) return;
  const int64_t size = static_cast<int64_t>(length) + 1;
  {
    // A document larger than the whole budget is not kept (and not read for nothing).
    std::lock_guard<std::mutex> lock(cache->mutex);
    if (size > cache->max_size) return;
  }
  auto *r = new (std::nothrow) hv2_wms_cached_response();
  if (!r) return;
  r->url = hv2wms::dup_text(url);
  r->bytes = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(size)));
  if (!r->url || !r->bytes) {
    free_response(r);
    return;
  }
  if (length > 0) std::memcpy(r->bytes, bytes, static_cast<size_t>(length));
  r->bytes[length] = 0;
  r->length = length;
  std::lock_guard<std::mutex> lock(cache->mutex);
  if (size > cache->max_size) {
    free_response(r);
    return;
  }
  // The newer document of a URL replaces the older one.
  for (auto *old = cache->first_response; old;) {
    auto *next = old->next;
    if (std::strcmp(old->url, url) == 0) drop_response(cache, old);
    old = next;
  }
  if (held_bytes(cache) + size > cache->max_size) flush_locked(cache, static_cast<int64_t>(cache->max_size) - size);
  r->expires = lifetime == kSessionLifetime ? kSessionLifetime
                                            : clock_of(cache) + std::min(lifetime, kDocumentLongestLifetime);
  r->used = ++cache->use_count;
  append_response(cache, r);
  cache->document_size += size;
  cache->total_download += length;
}

int64_t hv2wms::cache_held_bytes(hv2_wms_cache *cache) {
  if (!cache) return 0;
  std::lock_guard<std::mutex> lock(cache->mutex);
  return held_bytes(cache);
}

void hv2wms::set_cache_clock(hv2_wms_cache *cache, int64_t (*clock)(void)) {
  if (!cache) return;
  std::lock_guard<std::mutex> lock(cache->mutex);
  cache->clock = clock;
}
