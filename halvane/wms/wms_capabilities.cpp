// GetCapabilities: loading (raw-document cache or HTTP) and the tile service that goes with
// it; the document is read by wms_capabilities_reader.cpp.
#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>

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

// The catalogue of a capabilities answer, read in one streaming pass; an exception report in
// its place (known by its root element, never by reading the document again), a document of
// another kind, or an answer that is no XML at all, fails with what it is.
hv2_wms_catalog *read_document(const unsigned char *bytes, size_t length, const hv2_wms_buffer *headers,
                               const char *url, const char *proxy, const hv2_wms_request_options *options,
                               std::string *reason) {
  std::string root;
  hv2wms::CapabilitiesFailure failure = hv2wms::CapabilitiesFailure::none;
  hv2_wms_catalog *c =
      hv2wms::read_capabilities(reinterpret_cast<const char *>(bytes), length, reason, &root, options, &failure);
  if (c != nullptr && !c->layers.empty()) return c;
  if (failure == hv2wms::CapabilitiesFailure::aborted) return nullptr;
  if (hv2wms::is_exception_report_root(root) && length <= kMaxExceptionReportBytes) {
    const std::string exception = hv2wms::exception_report_text(bytes, length);
    if (!exception.empty()) {
      hv2_destroy_wms_catalog(c);
      *reason = "the service answered with an exception:\n" + hv2wms::mask_credentials(exception, {url, proxy});
      return nullptr;
    }
  }
  if (c != nullptr && !root.empty() && !hv2wms::is_capabilities_root(root)) {
    hv2_destroy_wms_catalog(c);
    *reason = "the GetCapabilities answer is no WMS capabilities document: its root element is <" +
              hv2wms::shown_text(root.c_str(), 64) + "> (" + what_answer_is(headers, bytes, length, url, proxy) + ")";
    return nullptr;
  }
  if (c == nullptr && length > 0 && !looks_like_xml(bytes, length))
    *reason = "the GetCapabilities answer is not XML: " + what_answer_is(headers, bytes, length, url, proxy);
  else if (failure == hv2wms::CapabilitiesFailure::malformed)
    *reason += " (" + what_answer_is(headers, bytes, length, url, proxy) + ")";
  return c;
}

hv2_wms_catalog *create_catalog(hv2_wms_cache *cache, const char *url, const char *proxy,
                                const hv2_wms_request_options *options, std::string *reason) {
  if (!url || !*url) {
    *reason = "no GetCapabilities URL";
    return nullptr;
  }
  hv2_wms_buffer headers, body;
  hv2_init_wms_buffer(&headers);
  hv2_init_wms_buffer(&body);
  bool downloaded = false;
  hv2_wms_catalog *c = nullptr;
  // The document is read as it came, without a cleaned copy: the reader gives its texts as
  // the cleaned tree would.
  if (char *stored = hv2_find_wms_cached_response(cache, url)) {
    c = read_document(reinterpret_cast<const unsigned char *>(stored), std::strlen(stored), nullptr, url, proxy,
                      options, reason);
    std::free(stored);
  } else {
    // GetCapabilities follows no redirect.
    if (!hv2wms::transfer(url, proxy, options, &headers, &body, reason, hv2wms::TransferLimits(), false))
      return nullptr;
    downloaded = true;
    c = read_document(body.data, body.length, &headers, url, proxy, options, reason);
  }
  if (c && c->get_tile_service_get) {
    bool loaded = false;
    std::string last;
    // One attempt: a server that failed to answer (or stalled until the deadline) is not
    // asked again while the user waits for the catalogue.
    char *why = nullptr;
    loaded = hv2_load_wms_tile_service_ex(cache, c, proxy, options, &why) == 1;
    if (why) last = why;
    std::free(why);
    if (!loaded) {
      hv2_destroy_wms_catalog(c);
      c = nullptr;
      *reason = "the GetTileService document could not be loaded: " + last;
    }
  }
  if (c && downloaded && body.length <= static_cast<size_t>(INT32_MAX))
    hv2wms::add_cached_response(cache, url, body.data, static_cast<int>(body.length), hv2wms::kSessionLifetime);
  hv2_reset_wms_buffer(&headers);
  hv2_reset_wms_buffer(&body);
  return c;
}

}  // namespace

extern "C" {

hv2_wms_catalog *hv2_parse_wms_capabilities(const char *text) {
  if (!text) return nullptr;
  return hv2wms::read_capabilities(text, std::strlen(text), nullptr);
}

hv2_wms_catalog *hv2_create_wms_catalog_ex(hv2_wms_cache *cache, const char *url, const char *proxy,
                                           const hv2_wms_request_options *options, char **error) {
  if (error) *error = nullptr;
  try {
    std::string reason;
    hv2_wms_catalog *c = create_catalog(cache, url, proxy, options, &reason);
    if (!c) hv2wms::set_error(error, reason);
    return c;
  } catch (...) {
    hv2wms::set_error(error, "out of memory");
    return nullptr;
  }
}

hv2_wms_catalog *hv2_create_wms_catalog(hv2_wms_cache *cache, const char *url, const char *proxy, char **error) {
  return hv2_create_wms_catalog_ex(cache, url, proxy, nullptr, error);
}

}  // extern "C"
