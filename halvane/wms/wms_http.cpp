// HTTP transport of the WMS client: one libcurl easy handle per GET, the byte buffer that
// receives headers and bodies, status and header parsing, and multipart splitting.
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <strings.h>

#include "halvane/raster/test_fault.h"
#include "halvane/wms/wms_internal.h"
#include "halvane/raster/xml_init.h"

namespace {

std::once_flag curl_once;

// The header block that answers the request: the last one in the buffer, after any 1xx
// blocks (each block starts with its status line).
struct Block {
  const unsigned char *begin;
  const unsigned char *end;
};

Block final_block(const hv2_wms_buffer *headers) {
  const unsigned char *data = headers->data;
  const unsigned char *end = data + headers->length;
  const unsigned char *start = data;
  for (const unsigned char *line = data; line < end;) {
    const unsigned char *eol =
        static_cast<const unsigned char *>(std::memchr(line, '\n', static_cast<size_t>(end - line)));
    const unsigned char *next = eol ? eol + 1 : end;
    if (end - line >= 5 && std::memcmp(line, "HTTP/", 5) == 0) start = line;
    line = next;
  }
  return {start, end};
}

bool is_blank(unsigned char c) { return c == ' ' || c == '\t'; }

// Calls `each` with the value of every line of the header `name` (without the colon) in the
// final block, in order: names are matched at the start of a line, in any case, as HTTP
// defines them; blanks around a value are dropped. `each` returns false to stop.
template <typename Each>
void for_each_header_value(const hv2_wms_buffer *headers, const char *name, Each &&each) {
  if (!headers || !headers->data || headers->length == 0) return;
  const size_t n = std::strlen(name);
  const Block block = final_block(headers);
  bool first = true;
  for (const unsigned char *line = block.begin; line < block.end;) {
    const unsigned char *eol =
        static_cast<const unsigned char *>(std::memchr(line, '\n', static_cast<size_t>(block.end - line)));
    const unsigned char *next = eol ? eol + 1 : block.end;
    const unsigned char *stop = eol ? eol : block.end;
    if (stop > line && stop[-1] == '\r') stop--;
    if (stop == line && !first) break;  // the empty line that ends the block
    if (!first && static_cast<size_t>(stop - line) > n && line[n] == ':' &&
        strncasecmp(reinterpret_cast<const char *>(line), name, n) == 0) {
      const unsigned char *v = line + n + 1;
      const unsigned char *e = stop;
      while (v < e && is_blank(*v)) v++;
      while (e > v && is_blank(e[-1])) e--;
      if (!each(reinterpret_cast<const char *>(v), static_cast<size_t>(e - v))) return;
    }
    first = false;
    line = next;
  }
}

// The value of the first line of the header `name` in the final block (NULL when there is
// none or it is empty).
char *header_value_of(const hv2_wms_buffer *headers, const char *name) {
  char *out = nullptr;
  for_each_header_value(headers, name, [&out](const char *v, size_t vl) {
    if (vl == 0) return false;
    out = static_cast<char *>(std::malloc(vl + 1));
    if (out) {
      std::memcpy(out, v, vl);
      out[vl] = 0;
    }
    return false;
  });
  return out;
}

}  // namespace

std::string hv2wms::scheme_refused(bool redirect, const std::string &scheme) {
  return std::string(redirect ? "redirect refused" : "request refused") + ": the scheme \"" + scheme +
         "\" is not http or https";
}

std::string hv2wms::deadline_reason(long deadline_ms) {
  return "the request took longer than its limit of " + std::to_string(deadline_ms / 1000) + "." +
         std::to_string(deadline_ms % 1000 / 100) + " s (timed out)";
}

std::string hv2wms::lower_text(std::string text) {
  for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Every request of the client, whichever path sends it, goes out with these options: http and
// https only; libcurl follows no redirect (the callers follow 302 answers themselves, see
// next_redirect); gzip and deflate accepted, the decoded body bounded by the sink; the
// time-outs and the deadline.
bool hv2wms::configure_transfer(CURL *easy, const EasySetup &e) {
  const hv2_wms_request_options *o = e.options;
  const long connect_timeout = o && o->connect_timeout > 0 ? o->connect_timeout : HV2_WMS_CONNECT_TIMEOUT;
  const long low_time = o && o->low_speed_time > 0 ? o->low_speed_time : HV2_WMS_LOW_SPEED_TIME;
  const long low_limit = o && o->low_speed_limit > 0 ? o->low_speed_limit : HV2_WMS_LOW_SPEED_LIMIT;
  bool ok = curl_easy_setopt(easy, CURLOPT_URL, e.url) == CURLE_OK;
  if (e.proxy != nullptr) ok = ok && curl_easy_setopt(easy, CURLOPT_PROXY, e.proxy) == CURLE_OK;
  if (o != nullptr && o->ca_file != nullptr) ok = ok && curl_easy_setopt(easy, CURLOPT_CAINFO, o->ca_file) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip, deflate") == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, connect_timeout) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, low_limit) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, low_time) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, e.deadline_ms) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(e.max_body)) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, e.body_write) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_WRITEDATA, e.body_data) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, e.header_write) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_HEADERDATA, e.header_data) == CURLE_OK;
  // A proxy's CONNECT answer is not the server's status line.
  ok = ok && curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, e.errbuf) == CURLE_OK;
  return ok;
}

namespace {

std::string scheme_of(const char *url) {
  if (url == nullptr) return "";
  const char *sep = std::strstr(url, "://");
  if (sep == nullptr) return "";
  return hv2wms::lower_text(std::string(url, static_cast<size_t>(sep - url)));
}

}  // namespace

hv2wms::Redirect hv2wms::next_redirect(CURL *easy, const hv2_wms_buffer *headers, long status, int hops,
                                       std::string *target, std::string *reason) {
  if (status != 302) return Redirect::none;
  char *location = nullptr;
  // libcurl resolves the Location against the URL asked for (relative ones too). Without a
  // Location the 302 is the answer; one it does not resolve (a scheme it does not know, no
  // URL at all) is refused with what it names.
  if (curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || location == nullptr) {
    char *written = headers != nullptr ? header_value(headers, "Location") : nullptr;
    if (written == nullptr) return Redirect::none;
    const std::string text = written;
    std::free(written);
    if (text.empty()) return Redirect::none;
    const std::string scheme = scheme_of(text.c_str());
    *reason = !scheme.empty() && scheme != "http" && scheme != "https"
                  ? scheme_refused(true, scheme)
                  : "redirect refused: the location is not a valid URL (" + shown_text(text.c_str(), 200) + ")";
    return Redirect::refused;
  }
  if (hops >= HV2_WMS_MAX_REDIRECTS) {
    *reason = "too many redirects (more than " + std::to_string(HV2_WMS_MAX_REDIRECTS) + ")";
    return Redirect::refused;
  }
  const std::string scheme = scheme_of(location);
  if (scheme != "http" && scheme != "https") {
    *reason = scheme_refused(true, scheme);
    return Redirect::refused;
  }
  *target = location;
  return Redirect::follow;
}

bool hv2wms::header_line_too_long(CURL *easy, CURLcode rc) {
  // libcurl refuses a header line past its limit as if memory had run out; the body has not
  // begun then.
  curl_off_t body = 0;
  return rc == CURLE_OUT_OF_MEMORY && curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &body) == CURLE_OK && body == 0;
}

// An answer whose content encoding could not be undone: its data is broken, cut short, goes on
// past its end (a gzip member followed by a second member or other bytes, which libcurl refuses
// as a failed write), or is in an encoding the client does not decode. The answer is refused
// whole, rather than read up to the end of its first member.
std::string hv2wms::encoding_reason(CURL *easy, const hv2_wms_buffer *headers, EncodingFault fault) {
  char *encoding = headers != nullptr ? header_value(headers, "Content-Encoding") : nullptr;
  const std::string name = encoding != nullptr ? hv2wms::lower_text(encoding) : "identity";
  std::free(encoding);
  char *effective = nullptr;
  curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
  const std::string where = hv2wms::shown_text(effective != nullptr ? effective : "the answer", 500);
  if (fault == EncodingFault::unknown)
    return "content-encoding error: the \"" + hv2wms::shown_text(name.c_str(), 40) + "\" encoding of " + where +
           " is not one the client decodes (gzip, x-gzip, deflate, identity)";
  const char *what = fault == EncodingFault::past_end    ? " goes on past its end (a second member or other bytes)"
                     : fault == EncodingFault::cut_short ? " ends before the end of its stream (cut short)"
                                                         : " is broken";
  return "content-encoding error: the " + hv2wms::shown_text(name.c_str(), 40) + " data of " + where + what;
}

namespace {

std::string encoding_failure(CURL *easy, CURLcode rc, const hv2_wms_buffer *headers) {
  if ((rc != CURLE_WRITE_ERROR && rc != CURLE_BAD_CONTENT_ENCODING) || headers == nullptr) return "";
  char *encoding = header_value_of(headers, "Content-Encoding");
  if (encoding == nullptr) return "";
  const std::string name = hv2wms::lower_text(encoding);
  std::free(encoding);
  if (name.empty() || name == "identity") return "";
  return hv2wms::encoding_reason(easy, headers,
                                 rc == CURLE_WRITE_ERROR ? hv2wms::EncodingFault::past_end
                                                         : hv2wms::EncodingFault::broken);
}

}  // namespace

std::string hv2wms::transfer_failure(CURL *easy, CURLcode rc, const char *errbuf, long deadline_ms,
                                     std::chrono::steady_clock::time_point started, const hv2_wms_buffer *headers) {
  if (std::string encoding = encoding_failure(easy, rc, headers); !encoding.empty()) return encoding;
  if (header_line_too_long(easy, rc))
    return "the answer has a header line longer than libcurl's limit of " + std::to_string(CURL_MAX_HTTP_HEADER) +
           " bytes";
  const auto elapsed = std::chrono::steady_clock::now() - started;
  if (rc == CURLE_OPERATION_TIMEDOUT && elapsed >= std::chrono::milliseconds(deadline_ms - std::min(deadline_ms, 50L)))
    return deadline_reason(deadline_ms);
  const std::string curl_error = std::string("CURL error: ") + (errbuf && errbuf[0] ? errbuf : curl_easy_strerror(rc));
  // libcurl follows no redirect (next_redirect checks every location before it is asked), so
  // a scheme it refuses is the one of the URL asked for.
  if (rc == CURLE_UNSUPPORTED_PROTOCOL) {
    char *effective = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
    const std::string scheme = scheme_of(effective);
    return scheme.empty() ? curl_error : scheme_refused(false, scheme);
  }
  return curl_error;
}

namespace {
using hv2wms::scheme_refused;

// Receives headers or body under a size bound; reaching it ends the transfer at once.
struct Sink {
  hv2_wms_buffer *buffer;
  size_t limit;
  CURL *easy = nullptr;  // the body's: its announced length sizes the buffer once
  bool too_large = false;
  bool no_memory = false;
  hv2wms::BodyConsumer *consumer = nullptr;  // takes a 200 body as it arrives (the buffer does not)
  size_t received = 0;                       // the bytes of this answer, when a consumer takes them
};

// A body handed to a consumer: the cap counts every byte; a 200 answer's go to the consumer,
// the first kMaxStatusBodyBytes of another status's to the buffer, for its reason.
size_t consume(Sink *sink, char *bytes, size_t total) {
  if (total > sink->limit || sink->received > sink->limit - total) {
    sink->too_large = true;
    return 0;
  }
  sink->received += total;
  long code = 0;
  if (curl_easy_getinfo(sink->easy, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK && code == 200) {
    if (sink->consumer->take(reinterpret_cast<const unsigned char *>(bytes), total)) return total;
    sink->consumer->ended = true;
    return 0;
  }
  const size_t held = std::min(sink->buffer->length, hv2wms::kMaxStatusBodyBytes);
  const size_t n = std::min(total, hv2wms::kMaxStatusBodyBytes - held);
  if (n > 0) hv2_append_wms_buffer(sink->buffer, bytes, n);
  if (sink->buffer->error) {
    sink->no_memory = true;
    return 0;
  }
  return total;
}

size_t sink_write(char *bytes, size_t size, size_t count, void *user) {
  auto *sink = static_cast<Sink *>(user);
  if (count && size > SIZE_MAX / count) return 0;
  size_t total = size * count;
  if (total == 0) return 0;
  if (sink->consumer != nullptr) return consume(sink, bytes, total);
  if (total > sink->limit || sink->buffer->length > sink->limit - total) {
    sink->too_large = true;
    return 0;
  }
  if (sink->easy != nullptr && sink->buffer->capacity == 0) {
    // A body of announced length is received into one block of that size, not grown by
    // doubling (which would reserve up to twice the answer).
    curl_off_t announced = -1;
    if (curl_easy_getinfo(sink->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
        announced >= static_cast<curl_off_t>(total) && static_cast<uint64_t>(announced) <= sink->limit) {
      auto *block = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(announced) + 1));
      if (block == nullptr) {
        sink->no_memory = true;
        return 0;
      }
      sink->buffer->data = block;
      sink->buffer->capacity = static_cast<size_t>(announced) + 1;
    }
  }
  hv2_append_wms_buffer(sink->buffer, bytes, total);
  if (sink->buffer->error) {
    sink->no_memory = true;
    return 0;
  }
  return total;
}

constexpr size_t kMaxHeaderBytes = 1048576;

const char *standard_phrase(long code) {
  switch (code) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
  }
}

// "Invalid HTTP status code: 404 Not Found": the phrase as the server wrote it (HTTP/1.x),
// else the standard one (HTTP/2 has none on the wire). The phrase comes from the server: it is
// masked whole (it may echo the credentials) before it is cut to a printable 200 bytes. An
// exception report in the body adds its text.
std::string status_reason_of(long code, const hv2_wms_buffer *headers, const unsigned char *body, size_t length,
                             std::initializer_list<const char *> urls) {
  int line_code = -1;
  char *phrase = nullptr;
  hv2_parse_status_line(headers, &line_code, &phrase);
  std::string text = phrase && *phrase ? phrase : standard_phrase(code);
  std::free(phrase);
  const std::string clean = hv2wms::shown_text(hv2wms::mask_credentials(text, urls).c_str(), 200);
  std::string out = "Invalid HTTP status code: " + std::to_string(code);
  if (!clean.empty()) out += " " + clean;
  const std::string exception = hv2wms::exception_report_text(body, length);
  if (!exception.empty()) out += ": " + hv2wms::mask_credentials(exception, urls);
  return out;
}

struct EasyHandle {
  CURL *h = nullptr;
  ~EasyHandle() {
    if (h) curl_easy_cleanup(h);
  }
};

struct MultiHandle {
  CURLM *m = nullptr;
  ~MultiHandle() {
    if (m) curl_multi_cleanup(m);
  }
};

using Clock = std::chrono::steady_clock;

// Longest wait between two looks at the abort check and the deadline.
constexpr int kPollMs = 100;

enum class Ended { done, aborted, deadline, setup };

// Runs one perform of the easy handle through the multi handle, waiting at most kPollMs at a
// time, so that an abort or the deadline ends it within that step whatever the socket does.
Ended perform(CURLM *multi, CURL *easy, const hv2_wms_request_options *opt, Clock::time_point deadline,
              CURLcode *result) {
  if (curl_multi_add_handle(multi, easy) != CURLM_OK) return Ended::setup;
  Ended ended = Ended::done;
  *result = CURLE_OK;
  for (;;) {
    if (opt && opt->abort && opt->abort(opt->abort_context)) {
      ended = Ended::aborted;
      break;
    }
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      ended = Ended::setup;
      break;
    }
    bool finished = false;
    int left = 0;
    while (CURLMsg *msg = curl_multi_info_read(multi, &left))
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
        *result = msg->data.result;
        finished = true;
      }
    if (finished) break;
    const auto now = Clock::now();
    if (now >= deadline) {
      ended = Ended::deadline;
      break;
    }
    const long remaining =
        static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count());
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::min<long>(kPollMs, remaining + 1)), nullptr);
  }
  curl_multi_remove_handle(multi, easy);
  return ended;
}

bool run_transfer(const char *url, const char *proxy, bool follow, const hv2_wms_request_options *opt, int *status,
                  hv2_wms_buffer *headers, hv2_wms_buffer *body, std::string *reason,
                  const hv2wms::TransferLimits &limits, hv2wms::BodyConsumer *consumer = nullptr) {
  std::string current = url ? url : "";
  auto fail = [&](const std::string &why) {
    // Every URL the reason may quote: the first, the redirect being followed, the proxy.
    *reason = hv2wms::mask_credentials(why, {url, current.c_str(), proxy});
    hv2_reset_wms_buffer(headers);
    hv2_reset_wms_buffer(body);
    return false;
  };
  if (!url || !*url) return fail("no URL");
  std::call_once(curl_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  hv2::init_xml_parser();  // documents are parsed as they arrive
  const long deadline_ms =
      hv2wms::deadline_of(opt, limits.deadline_ms > 0 ? limits.deadline_ms : HV2_WMS_DOCUMENT_DEADLINE_MS);
  const auto deadline = Clock::now() + std::chrono::milliseconds(deadline_ms);
  EasyHandle easy;
  easy.h = curl_easy_init();
  MultiHandle multi;
  multi.m = curl_multi_init();
  if (!easy.h || !multi.m) return fail("CURL error: the transfer could not be set up");
  CURL *curl = easy.h;
  const size_t max_body = std::min(limits.max_body, hv2wms::kMaxResponseBytes);
  char errbuf[CURL_ERROR_SIZE];
  errbuf[0] = 0;
  Sink head_sink{headers, kMaxHeaderBytes};
  Sink body_sink{body, max_body, curl};
  body_sink.consumer = consumer;
  hv2wms::EasySetup setup;
  setup.url = url;
  setup.proxy = proxy;
  setup.options = opt;
  setup.max_body = max_body;
  setup.deadline_ms = deadline_ms;
  setup.body_write = sink_write;
  setup.body_data = &body_sink;
  setup.header_write = sink_write;
  setup.header_data = &head_sink;
  setup.errbuf = errbuf;
  if (!hv2wms::configure_transfer(curl, setup)) return fail("CURL error: the transfer could not be set up");
  const auto started = Clock::now();
  long code = -1;
  // Each hop of a followed 302 is a transfer of its own on the same handle, inside the one
  // deadline of the request.
  for (int hops = 0;; ++hops) {
    hv2_reset_wms_buffer(headers);
    hv2_reset_wms_buffer(body);
    body_sink.received = 0;
    CURLcode rc = CURLE_OK;
    const Ended ended = perform(multi.m, curl, opt, deadline, &rc);
    if (char *effective = nullptr; curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
      current = effective;
    if (ended == Ended::aborted) return fail("the request was aborted");
    if (ended == Ended::deadline) return fail(hv2wms::deadline_reason(deadline_ms));
    if (ended == Ended::setup) return fail("CURL error: the transfer could not be set up");
    if (rc != CURLE_OK && consumer != nullptr && consumer->ended) {
      // The consumer ended a 200 answer: its outcome is the consumer's.
      *status = 200;
      return true;
    }
    if (rc != CURLE_OK) {
      if (body_sink.too_large || head_sink.too_large || rc == CURLE_FILESIZE_EXCEEDED)
        return fail("the answer exceeds the limit of " + std::to_string(max_body) + " bytes");
      if (body_sink.no_memory || head_sink.no_memory) return fail("out of memory while receiving the answer");
      return fail(hv2wms::transfer_failure(curl, rc, errbuf, deadline_ms, started, headers));
    }
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    if (!follow) {
      // A document is asked at its own URL only; the user is told where a redirect points.
      if (code != 301 && code != 302 && code != 307 && code != 308) break;
      std::string where;
      if (char *location = nullptr; curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
        where = location;
      else if (char *written = header_value_of(headers, "Location"); written != nullptr) {
        where = written;
        std::free(written);
      }
      if (where.empty()) break;
      return fail("moved to " + hv2wms::shown_text(where.c_str(), 500) + "; capabilities are not redirected");
    }
    std::string target, refused;
    const hv2wms::Redirect next = hv2wms::next_redirect(curl, headers, code, hops, &target, &refused);
    if (next == hv2wms::Redirect::none) break;
    if (next == hv2wms::Redirect::refused) {
      if (char *location = nullptr; curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
        current = location;
      return fail(refused);
    }
    current = target;
    const long left =
        static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    if (left <= 0) return fail(hv2wms::deadline_reason(deadline_ms));
    if (curl_easy_setopt(curl, CURLOPT_URL, current.c_str()) != CURLE_OK ||
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, left) != CURLE_OK)
      return fail("CURL error: the transfer could not be set up");
  }
  *status = static_cast<int>(code);
  if (code != 200)
    return fail(status_reason_of(code, headers, body->data, body->length, {url, current.c_str(), proxy}));
  return true;
}

}  // namespace

bool hv2wms::transfer(const char *url, const char *proxy, const hv2_wms_request_options *options,
                      hv2_wms_buffer *headers, hv2_wms_buffer *body, std::string *reason, const TransferLimits &limits,
                      bool follow, BodyConsumer *consumer) {
  int status = -1;
  if (consumer != nullptr) consumer->ended = false;
  return run_transfer(url, proxy, follow, options, &status, headers, body, reason, limits, consumer);
}

char *hv2wms::header_value(const hv2_wms_buffer *headers, const char *name) { return header_value_of(headers, name); }

std::string hv2wms::status_reason(long code, const hv2_wms_buffer *headers, std::initializer_list<const char *> urls) {
  return status_reason_of(code, headers, nullptr, 0, urls);
}

std::string hv2wms::status_reason(long code, const hv2_wms_buffer *headers, const unsigned char *body, size_t length,
                                  std::initializer_list<const char *> urls) {
  return status_reason_of(code, headers, body, length, urls);
}

hv2wms::TransferLimits hv2wms::image_limits(int width, int height) {
  TransferLimits limits;
  if (width <= 0 || height <= 0) return limits;
  const uint64_t rgba = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4u;
  limits.max_body = static_cast<size_t>(std::min<uint64_t>(kMaxResponseBytes, 2 * rgba + 1048576u));
  limits.deadline_ms = static_cast<long>(
      std::min<uint64_t>(HV2_WMS_IMAGE_DEADLINE_MAX_MS, HV2_WMS_IMAGE_DEADLINE_BASE_MS + rgba / 100u));
  return limits;
}

long hv2wms::deadline_of(const hv2_wms_request_options *options, long chosen) {
  return options && options->deadline_ms > 0 ? options->deadline_ms : chosen;
}

extern "C" {

void hv2_init_wms_buffer(hv2_wms_buffer *b) {
  if (!b) return;
  b->data = nullptr;
  b->length = b->capacity = 0;
  b->error = 0;
}

void hv2_reset_wms_buffer(hv2_wms_buffer *b) {
  if (!b) return;
  std::free(b->data);
  hv2_init_wms_buffer(b);
}

void hv2_append_wms_buffer(hv2_wms_buffer *b, const void *bytes, size_t n) {
  if (!b || (!bytes && n)) return;
  if (n == 0) return;
  if (b->capacity - b->length < n) {
    if (n > hv2wms::kMaxResponseBytes + 1 || b->length > hv2wms::kMaxResponseBytes + 1 - n) {
      b->error = 1;
      return;
    }
    // Geometric growth: appending a long answer in small pieces costs linear time.
    size_t need = b->length + n;
    // Never beyond the bound itself (and a NUL), so a bounded answer reserves no more.
    size_t cap = b->capacity == 0 ? n + 1024 : std::min(b->capacity * 2, hv2wms::kMaxResponseBytes + 2);
    if (cap < need) cap = need + 1024;
    auto *nd = static_cast<unsigned char *>(std::realloc(b->data, cap));
    if (!nd) {
      b->error = 1;
      return;
    }
    b->data = nd;
    b->capacity = cap;
  }
  std::memcpy(b->data + b->length, bytes, n);
  b->length += n;
}

size_t hv2_wms_write_callback(void *bytes, size_t size, size_t count, void *buffer) {
  auto *b = static_cast<hv2_wms_buffer *>(buffer);
  if (count && size > SIZE_MAX / count) return 0;
  size_t total = size * count;
  size_t before = b->length;
  hv2_append_wms_buffer(b, bytes, total);
  // An answer beyond the size bound ends the transfer rather than eating memory.
  if (total && b->length == before && b->error) return 0;
  return total;
}

void hv2_parse_status_line(const hv2_wms_buffer *h, int *code, char **phrase) {
  if (code) *code = -1;
  if (phrase) *phrase = nullptr;
  if (!h || !h->data || h->length <= 9) return;
  // The status of the answer itself: the line that starts the final block (after 1xx blocks).
  const Block block = final_block(h);
  if (block.end - block.begin <= 9) return;
  if (std::memcmp(block.begin, "HTTP/1.1 ", 9) != 0 && std::memcmp(block.begin, "HTTP/1.0 ", 9) != 0) return;
  const unsigned char *p = block.begin + 9;
  const unsigned char *end = block.end;
  const unsigned char *q = p;
  while (q < end && *q != ' ') q++;
  if (q > p && code) {
    // atoi over the code bytes: optional sign and leading digits; bounded to int.
    const unsigned char *d = p;
    bool neg = false;
    if (d < q && (*d == '+' || *d == '-')) neg = (*d++ == '-');
    long long v = 0;
    while (d < q && *d >= '0' && *d <= '9' && v < 100000000LL) v = v * 10 + (*d++ - '0');
    *code = static_cast<int>(neg ? -v : v);
  }
  if (q < end && phrase) {
    const unsigned char *s = q + 1;
    const unsigned char *e = s;
    while (e < end && *e != '\r') e++;
    auto *out = static_cast<char *>(std::malloc(static_cast<size_t>(e - s) + 1));
    if (out) {
      std::memcpy(out, s, static_cast<size_t>(e - s));
      out[e - s] = 0;
      *phrase = out;
    }
  }
}

char *hv2_get_content_type_header(const hv2_wms_buffer *headers) { return header_value_of(headers, "Content-Type"); }
char *hv2_get_location_header(const hv2_wms_buffer *headers) { return header_value_of(headers, "Location"); }

char *hv2_get_multipart_boundary(const hv2_wms_buffer *headers) {
  char *ct = hv2_get_content_type_header(headers);
  if (!ct) return nullptr;
  char *out = nullptr;
  if (std::strncmp(ct, "multipart/", 10) == 0) {
    const char *b = std::strstr(ct, "boundary=");
    if (b && b[9]) out = hv2wms::dup_text(b + 9);
  }
  std::free(ct);
  return out;
}

char **hv2_split_multipart(hv2_wms_buffer *body, const char *boundary) {
  if (!body || !boundary || !*boundary || !body->data) return nullptr;
  if (body->length < body->capacity) {
    body->data[body->length] = 0;
  } else {
    hv2_append_wms_buffer(body, " ", 2);  // a blank and the NUL behind it
    if (body->error) return nullptr;
  }
  size_t blen = std::strlen(boundary);
  std::string delim = "--" + std::string(boundary, blen) + "\r\n";
  std::string closing = "--" + std::string(boundary, blen) + "--\r\n";
  const char *text = reinterpret_cast<const char *>(body->data);
  std::vector<char *> parts;
  const char *pos = text;
  for (;;) {
    const char *d = std::strstr(pos, delim.c_str());
    if (!d) break;
    const char *h = std::strstr(d + delim.size(), "\r\n\r\n");
    if (!h) break;
    const char *start = h + 4;
    const char *end = std::strstr(start, delim.c_str());
    bool last = false;
    if (!end) {
      end = std::strstr(start, closing.c_str());
      if (!end) break;
      last = true;
    }
    size_t n = static_cast<size_t>(end - start);
    if (n > 0) {
      auto *p = static_cast<char *>(std::malloc(n + 1));
      if (!p) break;
      std::memcpy(p, start, n);
      p[n] = 0;
      try {
        parts.push_back(p);
      } catch (...) {
        std::free(p);
        break;
      }
    }
    if (last) break;
    pos = end;
  }
  if (parts.empty()) return nullptr;
  auto **list = static_cast<char **>(std::calloc(parts.size() + 1, sizeof(char *)));
  if (!list) {
    for (char *p : parts) std::free(p);
    return nullptr;
  }
  for (size_t i = 0; i < parts.size(); i++) list[i] = parts[i];
  return list;
}

void hv2_init_wms_request_options(hv2_wms_request_options *options) {
  if (!options) return;
  options->abort = nullptr;
  options->abort_context = nullptr;
  options->connect_timeout = 0;
  options->low_speed_time = 0;
  options->low_speed_limit = 0;
  options->ca_file = nullptr;
  options->deadline_ms = 0;
}

int hv2_wms_transfer_ex(const char *url, const char *proxy, int follow_redirects,
                        const hv2_wms_request_options *options, int *status, hv2_wms_buffer *headers,
                        hv2_wms_buffer *body, char **error) {
  if (error) *error = nullptr;
  if (status) *status = -1;
  if (!headers || !body) {
    hv2wms::set_error(error, "no buffers for the answer");
    return 0;
  }
  try {
    hv2::faultPoint("wms.transfer");
    std::string reason;
    int code = -1;
    bool ok = run_transfer(url, proxy, follow_redirects != 0, options, &code, headers, body, &reason,
                           hv2wms::TransferLimits());
    if (status) *status = code;
    if (!ok) hv2wms::set_error(error, reason);
    return ok ? 1 : 0;
  } catch (...) {
    hv2_reset_wms_buffer(headers);
    hv2_reset_wms_buffer(body);
    hv2wms::set_error_text(error, hv2wms::failure_text());
    return 0;
  }
}

int hv2_wms_transfer(const char *url, const char *proxy, int follow_redirects, int *status, hv2_wms_buffer *headers,
                     hv2_wms_buffer *body) {
  return hv2_wms_transfer_ex(url, proxy, follow_redirects, nullptr, status, headers, body, nullptr);
}

}  // extern "C"
