// GetCapabilities: loading (raw-document cache or HTTP, read as it arrives) and the tile
// service that goes with it; the document is read by wms_capabilities_reader.cpp.
#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>

#include "halvane/raster/raster_internal.h"
#include "halvane/raster/test_fault.h"
#include "halvane/wms/wms_internal.h"

namespace {

// Whether the bytes can start an XML document: markup after blanks (and a UTF-8 mark), or a
// UTF-16 or UTF-32 text.
bool looks_like_xml(const unsigned char *bytes, size_t length) {
  size_t i = 0;
  if (length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) i = 3;
  while (i < length && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n')) i++;
  if (i < length && bytes[i] == '<') return true;
  return length >= 2 && (bytes[0] == 0 || bytes[1] == 0 || (bytes[0] == 0xFF && bytes[1] == 0xFE) ||
                         (bytes[0] == 0xFE && bytes[1] == 0xFF));
}

// How many times a load asks for the tile service before it gives up.
constexpr int kTileServiceAttempts = 5;

// The caller's options with an abort check that remembers whether it ever said stop.
struct AbortWatch {
  explicit AbortWatch(const hv2_wms_request_options *caller) : caller_(caller) {
    if (caller == nullptr) return;
    own_ = *caller;
    if (caller->abort == nullptr) return;
    own_.abort = [](void *context) {
      auto *w = static_cast<AbortWatch *>(context);
      const int stop = w->caller_->abort(w->caller_->abort_context);
      if (stop != 0) w->said_stop = true;
      return stop;
    };
    own_.abort_context = this;
  }
  AbortWatch(const AbortWatch &) = delete;
  AbortWatch &operator=(const AbortWatch &) = delete;
  const hv2_wms_request_options *options() const { return caller_ != nullptr ? &own_ : nullptr; }
  bool said_stop = false;

 private:
  const hv2_wms_request_options *caller_;
  hv2_wms_request_options own_{};
};

// The largest exception report read for its texts (as a tree: such reports are short).
constexpr size_t kMaxExceptionReportBytes = size_t{1} << 20;

// What an answer is, for a reason: its media type, encoding, size and first bytes.
std::string what_answer_is(const hv2_wms_buffer *headers, const unsigned char *bytes, size_t length, const char *url,
                           const char *proxy) {
  char *type = headers != nullptr ? hv2_get_content_type_header(headers) : nullptr;
  char *encoding = headers != nullptr ? hv2wms::header_value(headers, "Content-Encoding") : nullptr;
  std::string what = hv2wms::mask_credentials(hv2wms::describe_answer(type, encoding, bytes, length), {url, proxy});
  std::free(type);
  std::free(encoding);
  return what;
}

// What was received of an answer: its first `held` bytes (at least the first 4 KiB, or all of
// it) and its whole length.
struct Answer {
  const unsigned char *bytes;
  size_t held;
  size_t length;
};

// The catalogue the reader gave for an answer, judged: an exception report in its place (known
// by its root element, never by reading the document again unless it is short and held), a
// document of another kind, or an answer that is no XML at all, fails with what it is.
hv2_wms_catalog *judge(hv2_wms_catalog *c, hv2wms::CapabilitiesFailure failure, const std::string &root,
                       const Answer &a, const hv2_wms_buffer *headers, const char *url, const char *proxy,
                       std::string *reason) {
  if (c != nullptr && !c->layers.empty()) return c;
  if (failure == hv2wms::CapabilitiesFailure::aborted) return nullptr;
  if (hv2wms::is_exception_report_root(root) && a.length <= kMaxExceptionReportBytes && a.held == a.length) {
    const std::string exception = hv2wms::exception_report_text(a.bytes, a.length);
    if (!exception.empty()) {
      hv2_destroy_wms_catalog(c);
      *reason = "the service answered with an exception:\n" + hv2wms::mask_credentials(exception, {url, proxy});
      return nullptr;
    }
  }
  if (c != nullptr && !root.empty() && !hv2wms::is_capabilities_root(root)) {
    hv2_destroy_wms_catalog(c);
    *reason = "the GetCapabilities answer is no WMS capabilities document: its root element is <" +
              hv2wms::shown_text(root.c_str(), 64) + "> (" + what_answer_is(headers, a.bytes, a.length, url, proxy) +
              ")";
    return nullptr;
  }
  if (c == nullptr && a.length > 0 && !looks_like_xml(a.bytes, a.held))
    *reason = "the GetCapabilities answer is not XML: " + what_answer_is(headers, a.bytes, a.length, url, proxy);
  else if (failure == hv2wms::CapabilitiesFailure::malformed)
    *reason += " (" + what_answer_is(headers, a.bytes, a.length, url, proxy) + ")";
  return c;
}

// The catalogue of a stored capabilities text, read in one streaming pass.
hv2_wms_catalog *read_document(const unsigned char *bytes, size_t length, const char *url, const char *proxy,
                               const hv2_wms_request_options *options, std::string *reason) {
  std::string root;
  hv2wms::CapabilitiesFailure failure = hv2wms::CapabilitiesFailure::none;
  hv2_wms_catalog *c =
      hv2wms::read_capabilities(reinterpret_cast<const char *>(bytes), length, reason, &root, options, &failure);
  return judge(c, failure, root, Answer{bytes, length, length}, nullptr, url, proxy, reason);
}

hv2_wms_catalog *create_catalog(hv2_wms_cache *cache, const char *url, const char *proxy,
                                const hv2_wms_request_options *options, std::string *reason) {
  if (!url || !*url) {
    *reason = "no GetCapabilities URL";
    return nullptr;
  }
  hv2_wms_catalog *c = nullptr;
  std::unique_ptr<hv2wms::StreamedDocument> streamed;
  // The document is read as it came, without a cleaned copy: the reader gives its texts as
  // the cleaned tree would.
  size_t stored_length = 0;
  if (char *stored = hv2wms::find_cached_response(cache, url, &stored_length)) {
    std::unique_ptr<char, decltype(&std::free)> owned(stored, &std::free);
    c = read_document(reinterpret_cast<const unsigned char *>(stored), stored_length, url, proxy, options, reason);
  } else {
    // Read inside the transfer as the bytes arrive: a document past the cap of its decoded
    // bytes is refused there, and what the reader holds is what it builds.
    streamed = std::make_unique<hv2wms::StreamedDocument>(hv2wms::DocumentKind::capabilities, options, cache);
    hv2_wms_buffer headers;
    hv2_init_wms_buffer(&headers);
    if (!streamed->fetch(url, proxy, options, &headers, reason)) return nullptr;
    std::string root;
    hv2wms::CapabilitiesFailure failure = hv2wms::CapabilitiesFailure::none;
    c = streamed->reader.finish(reason, &root, &failure);
    const std::string &raw = streamed->raw();
    const Answer answer{reinterpret_cast<const unsigned char *>(raw.data()), raw.size(), streamed->reader.received()};
    c = judge(c, failure, root, answer, &headers, url, proxy, reason);
    hv2_reset_wms_buffer(&headers);
  }
  if (c && c->get_tile_service_get) {
    bool loaded = false;
    std::string last;
    // Up to kTileServiceAttempts attempts, stopping at the first success: a busy server's
    // passing failure does not lose the datasource. Each attempt is bounded by its deadline and
    // the abort check; once the check has said stop, no attempt follows (and the check is not
    // asked again for it).
    AbortWatch watch(options);
    for (int attempt = 0; attempt < kTileServiceAttempts && !loaded && !watch.said_stop; attempt++) {
      char *why = nullptr;
      loaded = hv2_load_wms_tile_service_ex(cache, c, proxy, watch.options(), &why) == 1;
      if (why) last = why;
      std::free(why);
    }
    if (!loaded) {
      hv2_destroy_wms_catalog(c);
      c = nullptr;
      *reason = "the GetTileService document could not be loaded: " + last;
    }
  }
  if (c && streamed != nullptr && streamed->whole() && streamed->raw().size() <= static_cast<size_t>(INT32_MAX))
    hv2wms::add_cached_response(cache, url, reinterpret_cast<const unsigned char *>(streamed->raw().data()),
                                static_cast<int>(streamed->raw().size()), hv2wms::kSessionLifetime);
  return c;
}

// The first bytes kept of an answer whose whole copy is not.
constexpr size_t kHeadBytes = 4096;

}  // namespace

hv2wms::StreamedDocument::StreamedDocument(DocumentKind kind, const hv2_wms_request_options *options,
                                           hv2_wms_cache *cache)
    : reader(kind, options) {
  const int cache_limit = cache != nullptr ? hv2_get_wms_cache_max_size(cache) : 0;
  keep_limit_ = std::max(kMaxExceptionReportBytes, cache_limit > 0 ? static_cast<size_t>(cache_limit) : size_t{0});
}

void hv2wms::StreamedDocument::keep(const unsigned char *bytes, size_t length) {
  if (keeping_ && (reader.settled() || reader.received() + length > keep_limit_)) {
    // Past what the cache would keep, or a document that failed: its first bytes only.
    keeping_ = false;
    if (raw_.size() > kHeadBytes) raw_.resize(kHeadBytes);
    raw_.shrink_to_fit();
  }
  const size_t n = keeping_ ? length : std::min(length, kHeadBytes - std::min(kHeadBytes, raw_.size()));
  if (n == 0) return;
  if (raw_.capacity() - raw_.size() < n) {
    // Grown by doubling, never past what may be kept.
    const size_t bound = keeping_ ? keep_limit_ : kHeadBytes;
    raw_.reserve(std::min(bound, std::max(raw_.size() + n, 2 * raw_.size())));
  }
  raw_.append(reinterpret_cast<const char *>(bytes), n);
}

bool hv2wms::StreamedDocument::take(const unsigned char *bytes, size_t length) noexcept {
  try {
    hv2::faultPoint("wms.document.take");
    keep(bytes, length);
    return reader.feed(reinterpret_cast<const char *>(bytes), length);
  } catch (...) {
    std::snprintf(failure_, sizeof failure_, "%s", failure_text());
    return false;
  }
}

bool hv2wms::StreamedDocument::fetch(const char *url, const char *proxy, const hv2_wms_request_options *options,
                                     hv2_wms_buffer *headers, std::string *reason) {
  hv2_wms_buffer body;
  hv2_init_wms_buffer(&body);
  TransferLimits limits;
  limits.max_body = kMaxDocumentBytes;
  const bool ok = transfer(url, proxy, options, headers, &body, reason, limits, false, this);
  hv2_reset_wms_buffer(&body);
  if (ok && failure_[0] != 0) {
    *reason = failure_;
    hv2_reset_wms_buffer(headers);
    return false;
  }
  return ok;
}

extern "C" {

hv2_wms_catalog *hv2_parse_wms_capabilities(const char *text) {
  if (!text) return nullptr;
  std::string reason;
  hv2wms::CapabilitiesFailure failure = hv2wms::CapabilitiesFailure::none;
  hv2_wms_catalog *c = hv2wms::read_capabilities(text, std::strlen(text), &reason, nullptr, nullptr, &failure);
  // This entry has no error output: a document that does not parse says why through the
  // message handler ("XML parsing error: ..."), as one refused by a bound does.
  if (failure == hv2wms::CapabilitiesFailure::empty) reason = "XML parsing error: Document is empty";
  if (c == nullptr &&
      (failure == hv2wms::CapabilitiesFailure::malformed || failure == hv2wms::CapabilitiesFailure::empty ||
       failure == hv2wms::CapabilitiesFailure::refused || failure == hv2wms::CapabilitiesFailure::error))
    hv2msg::error("%s\n", reason.c_str());
  return c;
}

hv2_wms_catalog *hv2_create_wms_catalog_ex(hv2_wms_cache *cache, const char *url, const char *proxy,
                                           const hv2_wms_request_options *options, char **error) {
  if (error) *error = nullptr;
  try {
    hv2::faultPoint("wms.catalog.create");
    std::string reason;
    hv2_wms_catalog *c = create_catalog(cache, url, proxy, options, &reason);
    if (!c) hv2wms::set_error(error, reason);
    return c;
  } catch (...) {
    hv2wms::set_error_text(error, hv2wms::failure_text());
    return nullptr;
  }
}

hv2_wms_catalog *hv2_create_wms_catalog(hv2_wms_cache *cache, const char *url, const char *proxy, char **error) {
  return hv2_create_wms_catalog_ex(cache, url, proxy, nullptr, error);
}

}  // extern "C"
