// Shared helpers of the WMS parsers: texts, locale-free numbers, whitespace and CDATA
// cleaning, and libxml2 parsing with the collection of its messages.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include <sqlite3.h>
#include <strings.h>

#include "halvane/raster/call_report_internal.h"
#include "halvane/wms/wms_internal.h"

namespace hv2wms {

// The copy comes from malloc, so its owner releases it with std::free. Null comes back for null
// text and when memory runs out.
char *dup_text(const char *text) {
  if (!text) return nullptr;
  size_t n = std::strlen(text);
  auto *out = static_cast<char *>(std::malloc(n + 1));
  if (out) std::memcpy(out, text, n + 1);
  return out;
}

// The copy is made before the old text is freed, so a failed allocation leaves the field as it
// was, and text may even point into *field. The field must hold null or malloc memory.
void replace_text(char **field, const char *text) {
  if (!text) return;
  char *copy = dup_text(text);
  if (!copy) return;
  std::free(*field);
  *field = copy;
}

// Compares whole strings in exact case and spacing: "image/png; mode=8bit" is PNG8, while
// "image/PNG" and "image/png;mode=8bit" are unknown.
int format_code(const char *mime) {
  if (!mime) return HV2_WMS_FORMAT_UNKNOWN;
  struct Entry {
    const char *mime;
    int code;
  };
  static const Entry table[] = {
      {"image/gif", HV2_WMS_FORMAT_GIF},     {"image/png", HV2_WMS_FORMAT_PNG},
      {"image/png8", HV2_WMS_FORMAT_PNG8},   {"image/png; mode=8bit", HV2_WMS_FORMAT_PNG8},
      {"image/png24", HV2_WMS_FORMAT_PNG24}, {"image/png; mode=24bit", HV2_WMS_FORMAT_PNG24},
      {"image/png32", HV2_WMS_FORMAT_PNG32}, {"image/png; mode=32bit", HV2_WMS_FORMAT_PNG32},
      {"image/jpeg", HV2_WMS_FORMAT_JPEG},   {"image/tiff", HV2_WMS_FORMAT_TIFF},
  };
  for (const auto &e : table)
    if (!std::strcmp(mime, e.mime)) return e.code;
  return HV2_WMS_FORMAT_UNKNOWN;
}

// As strtod reads under the "C" locale: leading whitespace, optional sign, decimal or
// nan/inf; what does not start a number gives 0.
double read_double(const char *text) {
  if (!text) return 0.0;
  const char *p = text;
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\f' || *p == '\v') p++;
  bool neg = false;
  if (*p == '+' || *p == '-') neg = (*p++ == '-');
  // from_chars accepts a minus of its own, so without this test "+-5" would read as -5 instead of
  // 0.
  if (*p == '+' || *p == '-') return 0.0;
  double v = 0.0;
  auto r = std::from_chars(p, p + std::strlen(p), v, std::chars_format::general);
  // from_chars leaves v untouched when the number is out of range, so the sign of the exponent
  // decides: "1e400" gives infinity, "1e-400" gives 0.
  if (r.ec == std::errc::result_out_of_range) {
    // Overflow reads as infinity, underflow as zero, as strtod does.
    bool big = false;
    for (const char *q = p; q < r.ptr; q++)
      if (*q == 'e' || *q == 'E') {
        big = q[1] != '-';
        break;
      }
    v = big ? HUGE_VAL : 0.0;
  } else if (r.ec != std::errc()) {
    return 0.0;
  }
  return neg ? -v : v;
}

int read_int(const char *text) {
  if (!text) return 0;
  const char *p = text;
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\f' || *p == '\v') p++;
  bool neg = false;
  if (*p == '+' || *p == '-') neg = (*p++ == '-');
  long long v = 0;
  while (*p >= '0' && *p <= '9') {
    v = v * 10 + (*p++ - '0');
    // Clamping at each digit keeps v from overflowing however long the text is. "3000000000" is
    // held at 2147483648 and ends as 2147483647; with a minus it ends as -2147483648, which just
    // fits an int.
    if (v > 2147483648LL) v = 2147483648LL;
  }
  if (neg) v = -v;
  if (v > INT32_MAX) v = INT32_MAX;
  return static_cast<int>(v);
}

// Looks at the first child alone, so an element that starts with a comment, a child element or a
// CDATA section has no text here. The pointer belongs to the document and dies with it.
const char *element_text(xmlNode *node) {
  if (!node || !node->children) return nullptr;
  if (node->children->type != XML_TEXT_NODE) return nullptr;
  return reinterpret_cast<const char *>(node->children->content);
}

// The type is tested first because libxml2 names other nodes too: a text node is called "text".
// The node must not be null.
bool is_element(xmlNode *node, const char *name) {
  return node->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char *>(node->name), name) == 0;
}

// The first attribute of that name decides, even when its content does not start with plain text.
// A null node counts as one without attributes, and the result points into the document.
const char *attribute_text(xmlNode *node, const char *name) {
  for (xmlAttr *a = node ? node->properties : nullptr; a; a = a->next) {
    if (std::strcmp(reinterpret_cast<const char *>(a->name), name) != 0) continue;
    if (a->children && a->children->type == XML_TEXT_NODE) return reinterpret_cast<const char *>(a->children->content);
    return nullptr;
  }
  return nullptr;
}

// Returns a document that the caller frees with xmlFreeDoc, or null with *reason filled if a
// reason is wanted. The text must not be null. Messages of a parse that succeeds are dropped.
xmlDoc *parse_xml(const char *text, const char *document_name, std::string *reason) {
  hv2_wms_buffer errors;
  hv2_init_wms_buffer(&errors);
  // The handler is libxml2 state that outlives this call, and it points at a local buffer. Each
  // path therefore has to reach the reset at the end before the buffer goes away.
  xmlSetGenericErrorFunc(&errors, hv2_wms_xml_error_collector);
  // A UTF-16 byte-order mark in front of 8-bit text (seen from real servers) would make
  // libxml2 read the whole document as UTF-16; such a mark is dropped.
  if ((static_cast<unsigned char>(text[0]) == 0xFF && static_cast<unsigned char>(text[1]) == 0xFE) ||
      (static_cast<unsigned char>(text[0]) == 0xFE && static_cast<unsigned char>(text[1]) == 0xFF)) {
    // In true UTF-16 a '<' has a zero byte beside it (FF FE 3C 00), so a '<' followed by a nonzero
    // byte shows 8-bit text. Anything else keeps its mark.
    if (text[2] == '<' && text[3] != 0) text += 2;
  }
  size_t len = std::strlen(text);
  xmlDoc *doc = nullptr;
  // Nothing a document names is fetched or expanded: no network, no external DTD, entities
  // stay references. Small texts are kept inside their nodes.
  const int options = XML_PARSE_NONET | XML_PARSE_COMPACT;
  // xmlReadMemory takes the length as an int. A longer text is not parsed at all and is reported
  // as "error unknown".
  if (len <= static_cast<size_t>(INT32_MAX))
    doc = xmlReadMemory(text, static_cast<int>(len), document_name, nullptr, options);
  // This adds the terminating zero, so a length of 1 on the next line means that no message
  // arrived.
  hv2_append_wms_buffer(&errors, "", 1);
  const char *msg = (errors.data && errors.length > 1) ? reinterpret_cast<const char *>(errors.data) : nullptr;
  if (!doc && reason) {
    // One line of printable text: libxml2 quotes the offending bytes, which may be anything.
    std::string m;
    for (const char *p = msg ? msg : "error unknown"; *p && m.size() < 500; p++) {
      const unsigned char c = static_cast<unsigned char>(*p);
      if (c == '\n' || c == '\r' || c == '\t') {
        if (!m.empty() && m.back() != ' ') m += ' ';
      } else if (c >= 0x20 && c < 0x7f) {
        m += *p;
      }
    }
    while (!m.empty() && m.back() == ' ') m.pop_back();
    *reason = "XML parsing error: " + m;
  }
  xmlSetGenericErrorFunc(nullptr, nullptr);
  hv2_reset_wms_buffer(&errors);
  return doc;
}

const char *failure_text() noexcept { return hv2_exception_text(); }

// Nothing in here throws, so catch blocks can call it. On entry *error must be null or malloc
// memory, and reason must not point into it, because the old text is freed first. If the copy
// fails, *error ends up null.
void set_error_text(char **error, const char *reason) noexcept {
  if (!error) return;
  std::free(*error);
  *error = dup_text(reason != nullptr && *reason ? reason : "unknown failure");
}

void set_error(char **error, const std::string &reason) {
  if (!error) return;
  std::free(*error);
  *error = dup_text(reason.empty() ? "unknown failure" : reason.c_str());
}

// Unlike format_code this ignores case and parameters: "Image/PNG ; q=1" is cut at the ';',
// trimmed to nine characters and found as PNG.
int image_code_of_content_type(const char *ct) {
  if (!ct) return HV2_WMS_FORMAT_UNKNOWN;
  const char *end = std::strchr(ct, ';');
  size_t n = end ? static_cast<size_t>(end - ct) : std::strlen(ct);
  while (n && (ct[0] == ' ' || ct[0] == '\t')) {
    ct++;
    n--;
  }
  while (n && (ct[n - 1] == ' ' || ct[n - 1] == '\t')) n--;
  struct Entry {
    const char *type;
    int code;
  };
  static const Entry table[] = {{"image/gif", HV2_WMS_FORMAT_GIF},
                                {"image/png", HV2_WMS_FORMAT_PNG},
                                {"image/jpeg", HV2_WMS_FORMAT_JPEG},
                                {"image/tiff", HV2_WMS_FORMAT_TIFF}};
  // The lengths must agree because strncasecmp looks at n bytes only: a mere prefix would match,
  // and an empty type would match the first entry.
  for (const auto &e : table)
    if (std::strlen(e.type) == n && strncasecmp(ct, e.type, n) == 0) return e.code;
  return HV2_WMS_FORMAT_UNKNOWN;
}

// "/wms" needs "?", "/wms?" needs nothing and "/wms?map=a" needs "&". The results are literals and
// are not freed.
const char *query_separator(const char *base) {
  if (!base) return "?";
  const char *q = std::strchr(base, '?');
  if (!q) return "?";
  size_t n = std::strlen(base);
  if (n && (base[n - 1] == '?' || base[n - 1] == '&')) return "";
  return "&";
}

namespace {
bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}
// Sub-delimiters and characters that a query value may hold as they are and that WMS
// values commonly use (EPSG:4326, image/png, a,b).
bool plain_in_value(unsigned char c) {
  // '&', '=', '#', '+', '%' and '?' are not in this set, so a value that holds one gets it escaped
  // and cannot end its parameter or have a plus read as a space.
  return unreserved(c) || c == ':' || c == '/' || c == ',' || c == '!' || c == '$' || c == '\'' || c == '(' ||
         c == ')' || c == '*' || c == ';' || c == '@';
}
bool hex(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// The unsigned type matters: 0xE9 gives the indexes 14 and 9, hence "%E9", where a negative char
// would index in front of the table.
void escape(std::string &out, unsigned char c) {
  static const char digits[] = "0123456789ABCDEF";
  out += '%';
  out += digits[c >> 4];
  out += digits[c & 15];
}
}  // namespace

// Expects a raw value: "a b&c" becomes "a%20b%26c". A '%' is escaped too, so text that already
// carries escapes belongs in append_query_text.
void append_query_value(std::string &out, const char *value) {
  if (!value) return;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(value); *p; p++) {
    if (plain_in_value(*p))
      out += static_cast<char>(*p);
    else
      escape(out, *p);
  }
}

void append_query_text(std::string &out, const char *text) {
  if (!text) return;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++) {
    // p[2] is read only when p[1] is a hex digit, so the look-ahead stays within the terminator.
    // "%2C" is kept, while the '%' that ends "50%" becomes "%25".
    if (*p == '%' && hex(p[1]) && hex(p[2]))
      out += '%';
    else if (plain_in_value(*p) || *p == '=')
      out += static_cast<char>(*p);
    else
      escape(out, *p);
  }
}

// The result is released with sqlite3_free, not std::free. Copying size() + 1 bytes takes the
// string's own terminator along.
char *to_sqlite_text(const std::string &s) {
  auto *out = static_cast<char *>(sqlite3_malloc64(s.size() + 1));
  if (!out) return nullptr;
  std::memcpy(out, s.data(), s.size() + 1);
  return out;
}

}  // namespace hv2wms

namespace {

// Brings a document into the shape element_text can read: whitespace beside tags goes, and CDATA
// becomes escaped text. Right after a tag, "<![CDATA[ a&b ]]>" followed by another tag leaves
// "a&amp;b". The result is malloc memory, or null for empty input or when memory runs out.
char *clean_bytes(const unsigned char *in, size_t n) {
  if (!in || n == 0) return nullptr;
  // Escapes inside CDATA make the text longer; everything else only shrinks it.
  size_t cap = n + 1;
  auto *out = static_cast<char *>(std::malloc(cap));
  if (!out) return nullptr;
  size_t len = 0;
  bool cdata = false;
  bool after_tag = false;
  bool failed = false;
  auto put = [&](const char *s, size_t k) {
    // The extra byte keeps room for the closing zero. A failed realloc leaves the old block valid,
    // and the cleanup after the loop frees it.
    if (cap - len < k + 1) {
      size_t ncap = cap * 2 + k;
      auto *grown = static_cast<char *>(std::realloc(out, ncap));
      if (!grown) {
        failed = true;
        return;
      }
      out = grown;
      cap = ncap;
    }
    std::memcpy(out + len, s, k);
    len += k;
  };
  auto is_ws = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  for (size_t i = 0; i < n && !failed; i++) {
    unsigned char c = in[i];
    if (!cdata && !after_tag && c != '<' && c != '>') {
      // The common case, a byte of text or of a tag: copy the run up to the next '<' or '>'.
      size_t j = i + 1;
      while (j < n && in[j] != '<' && in[j] != '>') j++;
      put(reinterpret_cast<const char *>(in + i), j - i);
      i = j - 1;
      continue;
    }
    if (c == '<' && !cdata) {
      // Whitespace in front of a section is kept when text precedes it, since the trimming below
      // is skipped. Adding 8 and the loop's own step passes the nine opening bytes.
      if (n - i > 9 && std::memcmp(in + i, "<![CDATA[", 9) == 0) {
        cdata = true;
        i += 8;
        continue;
      }
      while (len > 1 && is_ws(static_cast<unsigned char>(out[len - 1]))) len--;
      after_tag = false;
    }
    if (after_tag) {
      if (is_ws(c)) continue;
      after_tag = false;
      if (!cdata && c != '<' && c != '>') {
        i--;  // the run copy above takes it
        continue;
      }
    }
    if (c == '>' && cdata && i >= 2 && in[i - 1] == ']' && in[i - 2] == ']') {
      // Both ']' were copied as ordinary bytes before the '>' showed that they close the section,
      // so they are taken back.
      if (len >= 2) len -= 2;
      cdata = false;
      continue;
    }
    if (cdata) {
      switch (c) {
        case '<': put("&lt;", 4); continue;
        case '>': put("&gt;", 4); continue;
        case '&': put("&amp;", 5); continue;
        case '"': put("&quot;", 6); continue;
        default: break;
      }
    }
    put(reinterpret_cast<const char *>(&c), 1);
    if (c == '>' && !cdata) after_tag = true;
  }
  if (failed) {
    std::free(out);
    return nullptr;
  }
  out[len] = 0;
  return out;
}

}  // namespace

extern "C" {

char *hv2_clean_wms_xml_buffer(const hv2_wms_buffer *buffer) {
  if (!buffer) return nullptr;
  return clean_bytes(buffer->data, buffer->length);
}

char *hv2_clean_wms_xml_text(const char *text) {
  if (!text) return nullptr;
  return clean_bytes(reinterpret_cast<const unsigned char *>(text), std::strlen(text));
}

// libxml2 may deliver one error in several calls, so the pieces are appended. The size is checked
// before appending, so the buffer can pass the bound by one message.
void hv2_wms_xml_error_collector(void *buffer, const char *format, ...) {
  if (!buffer || !format) return;
  auto *b = static_cast<hv2_wms_buffer *>(buffer);
  // Bound what a hostile document can make us collect.
  if (b->length > 1048576) return;
  char *msg = static_cast<char *>(std::malloc(65536));
  if (!msg) return;
  va_list ap;
  va_start(ap, format);
  int n = std::vsnprintf(msg, 65536, format, ap);
  va_end(ap);
  // vsnprintf returns the length the full message would have had, which can exceed the block;
  // strlen counts what was really written.
  if (n > 0) hv2_append_wms_buffer(b, msg, std::strlen(msg));
  std::free(msg);
}

}  // extern "C"
