// Concurrent image fetching over one libcurl multi handle: cache lookups, downloads with a
// bounded number of connections per host kept open between calls, decoding, cache stores and
// the size check of the RGBA result, all on the caller's thread.
#include "halvane/wms/wms_fetch_many.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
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
constexpr size_t kMaxHeaderBytes = 1048576;

std::once_flag curl_once;

using Clock = std::chrono::steady_clock;

struct Transfer {
  CURL *easy = nullptr;
  const hv2_wms_fetch_item *item = nullptr;
  std::string body;
  hv2_wms_buffer headers{nullptr, 0, 0, 0};
  size_t max_body = 0;
  long deadline_ms = 0;
  Clock::time_point started;
  size_t *budget_left = nullptr;  // the call's
  long long *received = nullptr;  // the session's
  bool too_large = false;
  bool over_budget = false;
  bool no_memory = false;
  char errbuf[CURL_ERROR_SIZE] = {0};
  ~Transfer() { hv2_reset_wms_buffer(&headers); }
};

size_t write_body(char *bytes, size_t size, size_t count, void *user) {
  auto *t = static_cast<Transfer *>(user);
  if (count != 0 && size > SIZE_MAX / count) return 0;
  const size_t n = size * count;
  if (n > t->max_body - std::min(t->max_body, t->body.size())) {
    t->too_large = true;
    return 0;  // ends the transfer with a write error
  }
  if (n > *t->budget_left) {
    t->over_budget = true;
    return 0;
  }
  try {
    t->body.append(bytes, n);  // std::string grows geometrically
  } catch (const std::bad_alloc &) {
    t->no_memory = true;
    return 0;
  }
  *t->budget_left -= n;
  *t->received += static_cast<long long>(n);
  return n;
}

size_t write_header(char *bytes, size_t size, size_t count, void *user) {
  auto *t = static_cast<Transfer *>(user);
  if (count != 0 && size > SIZE_MAX / count) return 0;
  const size_t n = size * count;
  if (n > kMaxHeaderBytes || t->headers.length > kMaxHeaderBytes - n) {
    t->too_large = true;
    return 0;
  }
  hv2_append_wms_buffer(&t->headers, bytes, n);
  if (t->headers.error) {
    t->no_memory = true;
    return 0;
  }
  return n;
}

struct AbortCheck {
  hv2_wms_fetch_abort_callback aborted;
  void *context;
  bool Now() const { return aborted != nullptr && aborted(context) != 0; }
};

std::string lower(std::string text) {
  for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string scheme_of(const char *url) {
  if (url == nullptr) return "";
  const char *sep = std::strstr(url, "://");
  if (sep == nullptr) return "";
  return lower(std::string(url, static_cast<size_t>(sep - url)));
}

}  // namespace

struct hv2_wms_fetch_session {
  CURLM *multi = nullptr;
  int max_per_host = 4;
  long connections = 0;
  long long received = 0;
  hv2_wms_request_options options{};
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

bool setup(hv2_wms_fetch_session *s, CURL *easy, Transfer *t, const char *proxy) {
  const hv2_wms_request_options &o = s->options;
  const hv2wms::TransferLimits limits = hv2wms::image_limits(t->item->width, t->item->height);
  t->max_body = limits.max_body;
  t->deadline_ms = hv2wms::deadline_of(&o, limits.deadline_ms);
  const long connect_timeout = o.connect_timeout > 0 ? o.connect_timeout : HV2_WMS_CONNECT_TIMEOUT;
  const long low_time = o.low_speed_time > 0 ? o.low_speed_time : HV2_WMS_LOW_SPEED_TIME;
  const long low_limit = o.low_speed_limit > 0 ? o.low_speed_limit : HV2_WMS_LOW_SPEED_LIMIT;
  bool ok = curl_easy_setopt(easy, CURLOPT_URL, t->item->url) == CURLE_OK;
  if (proxy != nullptr) ok = ok && curl_easy_setopt(easy, CURLOPT_PROXY, proxy) == CURLE_OK;
  if (o.ca_file != nullptr) ok = ok && curl_easy_setopt(easy, CURLOPT_CAINFO, o.ca_file) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_MAXREDIRS, long{HV2_WMS_MAX_REDIRECTS}) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, connect_timeout) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, low_limit) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, low_time) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, t->deadline_ms) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t->max_body)) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, write_body) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_WRITEDATA, t) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, write_header) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_HEADERDATA, t) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t->errbuf) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_PRIVATE, t) == CURLE_OK;
  t->started = Clock::now();
  return ok;
}

struct Call {
  hv2_wms_fetch_session *session;
  hv2_wms_cache *cache;
  const char *proxy;
  hv2_wms_fetch_image_callback on_image;
  hv2_wms_fetch_failure_callback on_failure;
  void *context;
  AbortCheck abort;
  size_t budget_left = hv2wms::kMaxResponseBytes;
  int images = 0;

  void Deliver(const hv2_wms_fetch_item *item, unsigned char *rgba) {
    ++images;
    if (on_image != nullptr)
      on_image(item, rgba, context);
    else
      std::free(rgba);
  }
  void Fail(const hv2_wms_fetch_item *item, const std::string &reason, bool permanent,
            const char *effective = nullptr) {
    if (on_failure == nullptr) return;
    const std::string masked = hv2wms::mask_credentials(reason, {item->url, proxy, effective});
    on_failure(item, masked.c_str(), permanent ? 1 : 0, context);
  }
};

// libcurl's words for a redirect whose location it cannot parse.
constexpr const char *kBadTarget = "The redirect target URL could not be parsed: ";

bool permanent_code(CURLcode rc) {
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_URL_MALFORMAT:
    case CURLE_FILESIZE_EXCEEDED:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED: return true;
    default: return false;
  }
}

// A finished transfer: the image when the answer is a 200 of an image type that decodes,
// else its reason.
void finish(Call &call, Transfer *t, CURLcode result) {
  hv2_wms_fetch_session *s = call.session;
  long connects = 0;
  if (curl_easy_getinfo(t->easy, CURLINFO_NUM_CONNECTS, &connects) == CURLE_OK && connects > 0)
    s->connections += connects;
  char *effective = nullptr;
  curl_easy_getinfo(t->easy, CURLINFO_EFFECTIVE_URL, &effective);
  const hv2_wms_fetch_item *item = t->item;
  if (t->too_large || result == CURLE_FILESIZE_EXCEEDED) {
    call.Fail(item, "the answer exceeds the limit of " + std::to_string(t->max_body) + " bytes", true, effective);
    return;
  }
  if (t->over_budget) {
    call.Fail(item,
              "the answers of one fetch exceed the limit of " + std::to_string(hv2wms::kMaxResponseBytes) + " bytes",
              true, effective);
    return;
  }
  if (t->no_memory) {
    call.Fail(item, "out of memory while receiving the answer", false, effective);
    return;
  }
  if (result != CURLE_OK) {
    std::string reason;
    if (result == CURLE_OPERATION_TIMEDOUT &&
        Clock::now() - t->started >= std::chrono::milliseconds(t->deadline_ms - std::min(t->deadline_ms, 50L)))
      reason = hv2wms::deadline_reason(t->deadline_ms);
    else if (result == CURLE_TOO_MANY_REDIRECTS)
      reason = "too many redirects (more than " + std::to_string(HV2_WMS_MAX_REDIRECTS) + ")";
    else if (result == CURLE_UNSUPPORTED_PROTOCOL) {
      long redirects = 0;
      curl_easy_getinfo(t->easy, CURLINFO_REDIRECT_COUNT, &redirects);
      char *target = nullptr;
      curl_easy_getinfo(t->easy, CURLINFO_REDIRECT_URL, &target);
      const bool redirect = redirects > 0 || target != nullptr;
      const std::string scheme = scheme_of(target != nullptr ? target : effective);
      reason = scheme.empty() ? std::string("CURL error: ") + (t->errbuf[0] ? t->errbuf : curl_easy_strerror(result))
                              : hv2wms::scheme_refused(redirect, scheme);
    } else if (result == CURLE_URL_MALFORMAT && std::strncmp(t->errbuf, kBadTarget, std::strlen(kBadTarget)) == 0) {
      // As the single request says it.
      reason = std::string("redirect refused: the location is not a valid URL (") +
               (t->errbuf + std::strlen(kBadTarget)) + ")";
    } else
      reason = std::string("CURL error: ") + (t->errbuf[0] ? t->errbuf : curl_easy_strerror(result));
    call.Fail(item, reason, permanent_code(result), effective);
    return;
  }
  long status = 0;
  curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) {
    // Only a server that says it is busy or overloaded may answer otherwise a moment later.
    const bool passing = status == 408 || status == 429 || status == 502 || status == 503 || status == 504;
    call.Fail(item, hv2wms::status_reason(status, &t->headers), !passing, effective);
    return;
  }
  char *content_type = nullptr;
  curl_easy_getinfo(t->easy, CURLINFO_CONTENT_TYPE, &content_type);
  const auto *bytes = reinterpret_cast<const unsigned char *>(t->body.data());
  std::string reason;
  unsigned char *rgba = hv2wms::decode_answer(content_type, bytes, t->body.size(), item->width, item->height, &reason);
  if (rgba == nullptr) {
    // A whole answer that is no image of the size asked for (a service exception, say) is
    // what the server answers to this request.
    call.Fail(item, reason, true, effective);
    return;
  }
  // Stored once it decodes; the cache reads the format from the media type as the requests do.
  if (call.cache != nullptr)
    hv2_add_wms_cached_image(call.cache, item->url, bytes, static_cast<int>(t->body.size()), content_type);
  // The body is no longer needed once decoded: free it before the image is handed on.
  std::string().swap(t->body);
  call.Deliver(item, rgba);
}

// Cache hits first, in item order; returns the items that need the server.
std::vector<const hv2_wms_fetch_item *> from_cache(Call &call, const hv2_wms_fetch_item *items, int count,
                                                   bool cache_only) {
  std::vector<const hv2_wms_fetch_item *> queue;
  for (int i = 0; i < count; ++i) {
    const hv2_wms_fetch_item *item = &items[i];
    if (call.abort.Now()) {
      for (int j = i; j < count; ++j) call.Fail(&items[j], "the request was aborted", true);
      return {};
    }
    if (item->url == nullptr) {
      call.Fail(item, "no URL", true);
      continue;
    }
    if (item->width <= 0 || item->height <= 0) {
      call.Fail(item, "the image size asked for is not positive", true);
      continue;
    }
    unsigned char *bytes = nullptr;
    int size = 0, format = 0;
    if (call.cache != nullptr && hv2_find_wms_cached_image(call.cache, item->url, &bytes, &size, &format)) {
      const uint64_t pixels = static_cast<uint64_t>(item->width) * static_cast<uint64_t>(item->height);
      int rgba_size = 0;
      unsigned int w = 0, h = 0;
      unsigned char *rgba = size > 0 ? hv2wms::decode_image_rgba(format, bytes, size, pixels, &rgba_size, &w, &h)
                                     : nullptr;
      std::free(bytes);
      if (rgba != nullptr && static_cast<uint64_t>(rgba_size) == pixels * 4u) {
        call.Deliver(item, rgba);
        continue;
      }
      std::free(rgba);
      if (cache_only) {
        call.Fail(item, "the cached image does not decode to the size asked for", false);
        continue;
      }
    } else if (cache_only) {
      call.Fail(item, "the image is not in the cache", false);
      continue;
    }
    queue.push_back(item);
  }
  return queue;
}

// The server a URL names (scheme, host and port, without credentials), in lower case: each
// gets its own share of the transfers in flight, so that one that stalls holds back no other.
std::string host_key(const char *url) {
  std::string text = url != nullptr ? url : "";
  size_t start = text.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  size_t end = start;
  while (end < text.size() && text[end] != '/' && text[end] != '?' && text[end] != '#') end++;
  std::string authority = text.substr(start, end - start);
  const size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);
  return lower(text.substr(0, start) + authority);
}

// Transfers in flight at once over all servers.
constexpr size_t kMaxInFlight = 64;

void download(Call &call, const std::vector<const hv2_wms_fetch_item *> &queue) {
  hv2_wms_fetch_session *s = call.session;
  std::vector<std::unique_ptr<Transfer>> running;
  std::vector<std::string> hosts(queue.size());
  for (size_t i = 0; i < queue.size(); ++i) hosts[i] = host_key(queue[i]->url);
  std::vector<size_t> waiting(queue.size());
  for (size_t i = 0; i < queue.size(); ++i) waiting[i] = i;
  std::map<std::string, size_t> busy;  // transfers in flight per server
  std::map<const Transfer *, std::string> host_of;
  const size_t window = static_cast<size_t>(s->max_per_host * kInFlightPerConnection);
  const auto start_more = [&] {
    std::vector<size_t> still;
    for (size_t k = 0; k < waiting.size(); ++k) {
      const size_t i = waiting[k];
      if (running.size() >= kMaxInFlight || busy[hosts[i]] >= window) {
        still.push_back(i);
        continue;
      }
      auto t = std::make_unique<Transfer>();
      t->item = queue[i];
      t->budget_left = &call.budget_left;
      t->received = &s->received;
      t->easy = take_easy(s);
      if (t->easy == nullptr) {
        call.Fail(t->item, "CURL error: the transfer could not be set up", false);
        continue;
      }
      if (!setup(s, t->easy, t.get(), call.proxy) || curl_multi_add_handle(s->multi, t->easy) != CURLM_OK) {
        curl_easy_cleanup(t->easy);
        call.Fail(t->item, "CURL error: the transfer could not be set up", false);
        continue;
      }
      busy[hosts[i]]++;
      host_of[t.get()] = hosts[i];
      running.push_back(std::move(t));
    }
    waiting.swap(still);
  };
  const auto release = [&](Transfer *t) {
    curl_multi_remove_handle(s->multi, t->easy);
    s->idle.push_back(t->easy);
    t->easy = nullptr;
  };
  bool aborted = false;
  start_more();
  while (!running.empty()) {
    if (call.abort.Now()) {
      aborted = true;
      break;
    }
    int still = 0;
    if (curl_multi_perform(s->multi, &still) != CURLM_OK) break;
    int left = 0;
    while (CURLMsg *msg = curl_multi_info_read(s->multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      Transfer *t = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char **>(&t));
      if (t == nullptr) continue;
      const CURLcode result = msg->data.result;
      finish(call, t, result);
      std::string().swap(t->body);
      release(t);
      busy[host_of[t]]--;
      host_of.erase(t);
      for (auto it = running.begin(); it != running.end(); ++it)
        if (it->get() == t) {
          running.erase(it);
          break;
        }
    }
    if (call.abort.Now()) {
      aborted = true;
      break;
    }
    start_more();
    if (running.empty()) break;
    curl_multi_poll(s->multi, nullptr, 0, 100, nullptr);
  }
  // Aborted: the transfers still running end here; their connections are closed by libcurl.
  const std::string why = aborted ? "the request was aborted" : "CURL error: the transfers could not go on";
  for (auto &t : running)
    if (t->easy != nullptr) {
      release(t.get());
      call.Fail(t->item, why, true);
    }
  for (const size_t i : waiting) call.Fail(queue[i], why, true);
}

}  // namespace

extern "C" {

hv2_wms_fetch_session *hv2_create_wms_fetch_session(int max_per_host) {
  std::call_once(curl_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  auto *s = new (std::nothrow) hv2_wms_fetch_session;
  if (s == nullptr) return nullptr;
  s->max_per_host = (max_per_host >= 1 && max_per_host <= 16) ? max_per_host : 4;
  hv2_init_wms_request_options(&s->options);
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

void hv2_set_wms_fetch_session_options(hv2_wms_fetch_session *s, const hv2_wms_request_options *options) {
  if (s == nullptr) return;
  hv2_init_wms_request_options(&s->options);
  if (options != nullptr) {
    s->options = *options;
    s->options.abort = nullptr;
    s->options.abort_context = nullptr;
  }
}

void hv2_wms_recycle_rgba(void *rgba) { hv2_codec_rgba_recycle(rgba); }

long long hv2_get_wms_fetch_session_received(const hv2_wms_fetch_session *s) { return s != nullptr ? s->received : -1; }

int hv2_wms_fetch_many(hv2_wms_fetch_session *session, hv2_wms_cache *cache, const char *proxy,
                       const hv2_wms_fetch_item *items, int count, int cache_only,
                       hv2_wms_fetch_image_callback on_image, hv2_wms_fetch_abort_callback aborted, void *context) {
  return hv2_wms_fetch_many_ex(session, cache, proxy, items, count, cache_only, on_image, nullptr, aborted, context);
}

int hv2_wms_fetch_many_ex(hv2_wms_fetch_session *session, hv2_wms_cache *cache, const char *proxy,
                          const hv2_wms_fetch_item *items, int count, int cache_only,
                          hv2_wms_fetch_image_callback on_image, hv2_wms_fetch_failure_callback on_failure,
                          hv2_wms_fetch_abort_callback aborted, void *context) {
  if (session == nullptr || (items == nullptr && count > 0) || count < 0) return -1;
  try {
    Call call{session, cache, proxy, on_image, on_failure, context, AbortCheck{aborted, context}};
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
