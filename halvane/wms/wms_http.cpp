// HTTP transport of the WMS client: one libcurl easy handle per GET, the byte buffer that
// receives headers and bodies, status and header parsing, and multipart splitting.
#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <strings.h>

#include "halvane/wms/wms_internal.h"

namespace {

// Bounded so that a server that keeps redirecting cannot hold a request forever.
constexpr int kMaxRedirects = 10;

std::once_flag curl_once;

// Header names are matched without regard to case, as HTTP defines them: common servers
// (Python's wsgiref among them) write "Content-type".
const unsigned char *find_name(const unsigned char *hay, size_t hay_len, const char *needle, size_t last_start) {
  size_t n = std::strlen(needle);
  for (size_t i = 0; i < last_start && i + n <= hay_len; i++)
    if (strncasecmp(reinterpret_cast<const char *>(hay + i), needle, n) == 0) return hay + i;
  return nullptr;
}

char *header_value(const hv2_wms_buffer *headers, const char *name) {
  if (!headers || !headers->data) return nullptr;
  size_t n = std::strlen(name);
  size_t len = headers->length;
  if (len <= n + 1) return nullptr;
  // Start positions below length - (n + 1) only.
  const unsigned char *p = find_name(headers->data, len, name, len - (n + 1));
  if (!p) return nullptr;
  const unsigned char *v = p + n;
  const unsigned char *end = headers->data + len;
  const unsigned char *e = v;
  while (e < end && *e != '\r') e++;
  if (e == v) return nullptr;
  size_t vl = static_cast<size_t>(e - v);
  auto *out = static_cast<char *>(std::malloc(vl + 1));
  if (!out) return nullptr;
  std::memcpy(out, v, vl);
  out[vl] = 0;
  return out;
}

}  // namespace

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
    if (n > hv2wms::kMaxResponseBytes || b->length > hv2wms::kMaxResponseBytes - n) {
      b->error = 1;
      return;
    }
    size_t cap;
    if (b->capacity == 0) cap = n + 1024;
    else if (b->capacity <= 4196) cap = b->capacity + n + 4196;
    else if (b->capacity <= 65536) cap = b->capacity + n + 65536;
    else cap = b->capacity + n + 1048576;
    auto *nd = static_cast<unsigned char *>(std::malloc(cap));
    if (!nd) {
      b->error = 1;
      return;
    }
    if (b->data && b->length) std::memcpy(nd, b->data, b->length);
    std::free(b->data);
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
  if (std::memcmp(h->data, "HTTP/1.1 ", 9) != 0 && std::memcmp(h->data, "HTTP/1.0 ", 9) != 0) return;
  const unsigned char *p = h->data + 9;
  const unsigned char *end = h->data + h->length;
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

char *hv2_get_content_type_header(const hv2_wms_buffer *headers) { return header_value(headers, "Content-Type: "); }
char *hv2_get_location_header(const hv2_wms_buffer *headers) { return header_value(headers, "Location: "); }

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

int hv2_wms_transfer(const char *url, const char *proxy, int follow_redirects, int *status, hv2_wms_buffer *headers,
                     hv2_wms_buffer *body) {
  if (status) *status = -1;
  if (!url || !headers || !body) return 0;
  std::call_once(curl_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL *curl = curl_easy_init();
  if (!curl) return 0;
  curl_easy_setopt(curl, CURLOPT_URL, url);
  if (proxy) curl_easy_setopt(curl, CURLOPT_PROXY, proxy);
  // The status line is read as HTTP/1.x; libcurl would otherwise negotiate HTTP/2 over TLS,
  // whose "HTTP/2 200" line no status parser here accepts.
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, hv2_wms_write_callback);
  curl_easy_setopt(curl, CURLOPT_WRITEHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, body);
  int ok = 0;
  int code = -1;
  char *phrase = nullptr;
  CURLcode rc = curl_easy_perform(curl);
  if (rc != CURLE_OK) {
    std::fprintf(stderr, "CURL error: %s\n", curl_easy_strerror(rc));
    goto done;
  }
  hv2_parse_status_line(headers, &code, &phrase);
  if (follow_redirects) {
    int hops = 0;
    while (code == 302) {
      char *location = hv2_get_location_header(headers);
      if (!location) break;
      if (++hops > kMaxRedirects) {
        std::free(location);
        break;
      }
      std::free(phrase);
      phrase = nullptr;
      hv2_reset_wms_buffer(headers);
      hv2_reset_wms_buffer(body);
      curl_easy_setopt(curl, CURLOPT_URL, location);
      if (proxy) curl_easy_setopt(curl, CURLOPT_PROXY, proxy);
      rc = curl_easy_perform(curl);
      std::free(location);
      if (rc != CURLE_OK) {
        std::fprintf(stderr, "CURL error: %s\n", curl_easy_strerror(rc));
        code = -1;
        goto done;
      }
      hv2_parse_status_line(headers, &code, &phrase);
    }
  }
  if (code != 200) {
    std::fprintf(stderr, "Invalid HTTP status code: %d %s\n", code, phrase ? phrase : "");
    goto done;
  }
  ok = 1;
done:
  if (status) *status = code;
  std::free(phrase);
  if (!ok) {
    hv2_reset_wms_buffer(headers);
    hv2_reset_wms_buffer(body);
  }
  curl_easy_cleanup(curl);
  return ok;
}

}  // extern "C"
