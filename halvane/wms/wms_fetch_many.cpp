// Concurrent image fetching over one libcurl multi handle: cache lookups, downloads with a
// bounded number of connections per host kept open between calls, decoding, cache stores and
// the size check of the RGBA result, all on the caller's thread.
#include "halvane/wms/wms_fetch_many.h"

#include <curl/curl.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "halvane/codecs/codec_private.h"
#include "halvane/raster/raster.h"
#include "halvane/tiff/tiff.h"
#include "halvane/wms/wms_internal.h"

namespace {

// Transfers handed to libcurl at once; beyond the per-host limit they wait for a free connection.
constexpr int kInFlightPerConnection = 2;

std::once_flag curl_once;

// RGBA of exactly width x height from an encoded image, or null.
unsigned char *decode_rgba(int code, const unsigned char *bytes, size_t size, int width, int height) {
  if (width <= 0 || height <= 0 || size == 0 || size > static_cast<size_t>(INT32_MAX)) return nullptr;
  const uint64_t max_pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  int rgba_size = 0;
  unsigned int w = 0, h = 0;
  unsigned char *rgba = hv2wms::decode_image_rgba(code, bytes, static_cast<int>(size), max_pixels, &rgba_size, &w, &h);
  if (rgba != nullptr && static_cast<uint64_t>(rgba_size) != max_pixels * 4u) {
    std::free(rgba);
    return nullptr;
  }
  return rgba;
}

struct Transfer {
  CURL *easy = nullptr;
  const hv2_wms_fetch_item *item = nullptr;
  std::string body;
  bool overflow = false;
};

size_t write_body(char *bytes, size_t size, size_t count, void *user) {
  auto *t = static_cast<Transfer *>(user);
  if (count != 0 && size > SIZE_MAX / count) return 0;
  const size_t n = size * count;
  if (n > hv2wms::kMaxResponseBytes - t->body.size()) {
    t->overflow = true;
    return 0;  // ends the transfer with a write error
  }
  try {
    t->body.append(bytes, n);  // std::string grows geometrically
  } catch (const std::bad_alloc &) {
    t->overflow = true;
    return 0;
  }
  return n;
}

struct AbortCheck {
  hv2_wms_fetch_abort_callback aborted;
  void *context;
  bool Now() const { return aborted != nullptr && aborted(context) != 0; }
};

int progress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const AbortCheck *>(user)->Now() ? 1 : 0;
}

}  // namespace

struct hv2_wms_fetch_session {
  CURLM *multi = nullptr;
  int max_per_host = 4;
  long connections = 0;
  std::vector<CURL *> idle;  // easy handles kept for the next transfers
};

namespace {

CURL *take_easy(hv2_wms_fetch_session *s) {
  if (!s->idle.empty()) {
    CURL *easy = s->idle.back();
    s->idle.pop_back();
    curl_easy_reset(easy);
    return easy;
  }
  return curl_easy_init();
}

bool setup(CURL *easy, Transfer *t, const char *proxy, AbortCheck *abort) {
  bool ok = curl_easy_setopt(easy, CURLOPT_URL, t->item->url) == CURLE_OK;
  if (proxy != nullptr) ok = ok && curl_easy_setopt(easy, CURLOPT_PROXY, proxy) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_MAXREDIRS, long{HV2_WMS_MAX_REDIRECTS}) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, long{HV2_WMS_CONNECT_TIMEOUT}) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, long{HV2_WMS_LOW_SPEED_LIMIT}) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, long{HV2_WMS_LOW_SPEED_TIME}) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(hv2wms::kMaxResponseBytes)) ==
                 CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, write_body) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_WRITEDATA, t) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, progress) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_XFERINFODATA, abort) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_PRIVATE, t) == CURLE_OK;
  return ok;
}

// A finished transfer: the image when the answer is a 200 of an image type that decodes.
unsigned char *finish(hv2_wms_fetch_session *s, hv2_wms_cache *cache, Transfer *t, CURLcode result) {
  long connects = 0;
  if (curl_easy_getinfo(t->easy, CURLINFO_NUM_CONNECTS, &connects) == CURLE_OK && connects > 0)
    s->connections += connects;
  if (result != CURLE_OK || t->overflow) return nullptr;
  long status = 0;
  curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) return nullptr;
  char *content_type = nullptr;
  curl_easy_getinfo(t->easy, CURLINFO_CONTENT_TYPE, &content_type);
  const int code = hv2wms::image_code_of_content_type(content_type);
  if (code == HV2_WMS_FORMAT_UNKNOWN) return nullptr;
  const auto *bytes = reinterpret_cast<const unsigned char *>(t->body.data());
  unsigned char *rgba = decode_rgba(code, bytes, t->body.size(), t->item->width, t->item->height);
  // Stored once it decodes; the cache reads the format from the media type as the requests do.
  if (rgba != nullptr && cache != nullptr)
    hv2_add_wms_cached_image(cache, t->item->url, bytes, static_cast<int>(t->body.size()), content_type);
  return rgba;
}

struct Call {
  hv2_wms_fetch_session *session;
  hv2_wms_cache *cache;
  const char *proxy;
  hv2_wms_fetch_image_callback on_image;
  void *context;
  AbortCheck abort;
  int images = 0;

  void Deliver(const hv2_wms_fetch_item *item, unsigned char *rgba) {
    ++images;
    if (on_image != nullptr)
      on_image(item, rgba, context);
    else
      std::free(rgba);
  }
};

// Cache hits first, in item order; returns the items that need the server.
std::vector<const hv2_wms_fetch_item *> from_cache(Call &call, const hv2_wms_fetch_item *items, int count,
                                                   bool cache_only) {
  std::vector<const hv2_wms_fetch_item *> queue;
  for (int i = 0; i < count; ++i) {
    if (call.abort.Now()) return {};
    const hv2_wms_fetch_item *item = &items[i];
    if (item->url == nullptr || item->width <= 0 || item->height <= 0) continue;
    unsigned char *bytes = nullptr;
    int size = 0, format = 0;
    if (call.cache != nullptr && hv2_find_wms_cached_image(call.cache, item->url, &bytes, &size, &format)) {
      unsigned char *rgba =
          decode_rgba(format, bytes, size > 0 ? static_cast<size_t>(size) : 0, item->width, item->height);
      std::free(bytes);
      if (rgba != nullptr) call.Deliver(item, rgba);
      continue;
    }
    if (!cache_only) queue.push_back(item);
  }
  return queue;
}

void download(Call &call, const std::vector<const hv2_wms_fetch_item *> &queue) {
  hv2_wms_fetch_session *s = call.session;
  std::vector<std::unique_ptr<Transfer>> running;
  size_t next = 0;
  const size_t window = static_cast<size_t>(s->max_per_host * kInFlightPerConnection);
  const auto start_more = [&] {
    while (next < queue.size() && running.size() < window) {
      auto t = std::make_unique<Transfer>();
      t->item = queue[next++];
      t->easy = take_easy(s);
      if (t->easy == nullptr) continue;
      if (!setup(t->easy, t.get(), call.proxy, &call.abort) || curl_multi_add_handle(s->multi, t->easy) != CURLM_OK) {
        curl_easy_cleanup(t->easy);
        continue;
      }
      running.push_back(std::move(t));
    }
  };
  const auto release = [&](Transfer *t) {
    curl_multi_remove_handle(s->multi, t->easy);
    s->idle.push_back(t->easy);
    t->easy = nullptr;
  };
  start_more();
  while (!running.empty()) {
    if (call.abort.Now()) break;
    int still = 0;
    if (curl_multi_perform(s->multi, &still) != CURLM_OK) break;
    int left = 0;
    while (CURLMsg *msg = curl_multi_info_read(s->multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      Transfer *t = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char **>(&t));
      if (t == nullptr) continue;
      const CURLcode result = msg->data.result;
      unsigned char *rgba = finish(s, call.cache, t, result);
      // The body is no longer needed once decoded: free it before the next transfers run.
      std::string().swap(t->body);
      release(t);
      if (rgba != nullptr) call.Deliver(t->item, rgba);
      for (auto it = running.begin(); it != running.end(); ++it)
        if (it->get() == t) {
          running.erase(it);
          break;
        }
    }
    if (call.abort.Now()) break;
    start_more();
    if (running.empty()) break;
    curl_multi_poll(s->multi, nullptr, 0, 100, nullptr);
  }
  // Aborted: the transfers still running end here; their connections are closed by libcurl.
  for (auto &t : running)
    if (t->easy != nullptr) release(t.get());
}

}  // namespace

extern "C" {

hv2_wms_fetch_session *hv2_create_wms_fetch_session(int max_per_host) {
  std::call_once(curl_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  auto *s = new (std::nothrow) hv2_wms_fetch_session;
  if (s == nullptr) return nullptr;
  s->max_per_host = (max_per_host >= 1 && max_per_host <= 16) ? max_per_host : 4;
  s->multi = curl_multi_init();
  if (s->multi == nullptr) {
    delete s;
    return nullptr;
  }
  curl_multi_setopt(s->multi, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(s->max_per_host));
  curl_multi_setopt(s->multi, CURLMOPT_MAXCONNECTS, static_cast<long>(s->max_per_host * 4));
  return s;
}

void hv2_destroy_wms_fetch_session(hv2_wms_fetch_session *s) {
  if (s == nullptr) return;
  for (CURL *easy : s->idle) curl_easy_cleanup(easy);
  curl_multi_cleanup(s->multi);
  delete s;
}

int hv2_wms_fetch_many(hv2_wms_fetch_session *session, hv2_wms_cache *cache, const char *proxy,
                       const hv2_wms_fetch_item *items, int count, int cache_only,
                       hv2_wms_fetch_image_callback on_image, hv2_wms_fetch_abort_callback aborted, void *context) {
  if (session == nullptr || (items == nullptr && count > 0) || count < 0) return -1;
  if (cache_only && cache == nullptr) return 0;
  try {
    Call call{session, cache, proxy, on_image, context, AbortCheck{aborted, context}};
    const std::vector<const hv2_wms_fetch_item *> queue = from_cache(call, items, count, cache_only != 0);
    if (!queue.empty() && !call.abort.Now()) download(call, queue);
    return call.images;
  } catch (...) {
    return -1;
  }
}

long hv2_get_wms_fetch_session_connections(const hv2_wms_fetch_session *s) {
  return s != nullptr ? s->connections : -1;
}

}  // extern "C"
