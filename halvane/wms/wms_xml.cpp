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

#include "halvane/wms/wms_internal.h"

namespace hv2wms {

char *dup_text(const char *text) {
  if (!text) return nullptr;
  size_t n = std::strlen(text);
  auto *out = static_cast<char *>(std::malloc(n + 1));
  if (out) std::memcpy(out, text, n + 1);
  return out;
}

void replace_text(char **field, const char *text) {
  if (!text) return;
  char *copy = dup_text(text);
  if (!copy) return;
  std::free(*field);
  *field = copy;
}

int format_code(const char *mime) {
  if (!mime) return HV2_WMS_FORMAT_UNKNOWN;
  struct Entry {
    const char *mime;
    int code;
  };
  static const Entry table[] = {
      {"image/gif", HV2_WMS_FORMAT_GIF},
      {"image/png", HV2_WMS_FORMAT_PNG},
      {"image/png8", HV2_WMS_FORMAT_PNG8},
      {"image/png; mode=8bit", HV2_WMS_FORMAT_PNG8},
      {"image/png24", HV2_WMS_FORMAT_PNG24},
      {"image/png; mode=24bit", HV2_WMS_FORMAT_PNG24},
      {"image/png32", HV2_WMS_FORMAT_PNG32},
      {"image/png; mode=32bit", HV2_WMS_FORMAT_PNG32},
      {"image/jpeg", HV2_WMS_FORMAT_JPEG},
      {"image/tiff", HV2_WMS_FORMAT_TIFF},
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
  if (*p == '+' || *p == '-') return 0.0;
  double v = 0.0;
  auto r = std::from_chars(p, p + std::strlen(p), v, std::chars_format::general);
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
    if (v > 2147483648LL) v = 2147483648LL;
  }
  if (neg) v = -v;
  if (v > INT32_MAX) v = INT32_MAX;
  return static_cast<int>(v);
}

const char *element_text(xmlNode *node) {
  if (!node || !node->children) return nullptr;
  if (node->children->type != XML_TEXT_NODE) return nullptr;
  return reinterpret_cast<const char *>(node->children->content);
}

bool is_element(xmlNode *node, const char *name) {
  return node->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char *>(node->name), name) == 0;
}

const char *attribute_text(xmlNode *node, const char *name) {
  for (xmlAttr *a = node ? node->properties : nullptr; a; a = a->next) {
    if (std::strcmp(reinterpret_cast<const char *>(a->name), name) != 0) continue;
    if (a->children && a->children->type == XML_TEXT_NODE) return reinterpret_cast<const char *>(a->children->content);
    return nullptr;
  }
  return nullptr;
}

xmlDoc *parse_xml(const char *text, const char *document_name) {
  hv2_wms_buffer errors;
  hv2_init_wms_buffer(&errors);
  xmlSetGenericErrorFunc(&errors, hv2_wms_xml_error_collector);
  // A UTF-16 byte-order mark in front of 8-bit text (seen from real servers) would make
  // libxml2 read the whole document as UTF-16; such a mark is dropped.
  if ((static_cast<unsigned char>(text[0]) == 0xFF && static_cast<unsigned char>(text[1]) == 0xFE) ||
      (static_cast<unsigned char>(text[0]) == 0xFE && static_cast<unsigned char>(text[1]) == 0xFF)) {
    if (text[2] == '<' && text[3] != 0) text += 2;
  }
  size_t len = std::strlen(text);
  xmlDoc *doc = nullptr;
  if (len <= static_cast<size_t>(INT32_MAX)) doc = xmlReadMemory(text, static_cast<int>(len), document_name, nullptr, 0);
  hv2_append_wms_buffer(&errors, "", 1);
  const char *msg = (errors.data && errors.length > 1) ? reinterpret_cast<const char *>(errors.data) : nullptr;
  if (!doc) std::fprintf(stderr, "XML parsing error: %s\n", msg ? msg : "error unknown");
  else if (msg) std::fprintf(stderr, "XML parsing warning: %s\n", msg);
  xmlSetGenericErrorFunc(stderr, nullptr);
  hv2_reset_wms_buffer(&errors);
  return doc;
}

}  // namespace hv2wms

namespace {

char *clean_bytes(const unsigned char *in, size_t n) {
  if (!in || n == 0) return nullptr;
  hv2_wms_buffer out;
  hv2_init_wms_buffer(&out);
  bool cdata = false;
  bool after_tag = false;
  auto put = [&](const char *s, size_t k) { hv2_append_wms_buffer(&out, s, k); };
  auto is_ws = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  for (size_t i = 0; i < n; i++) {
    unsigned char c = in[i];
    if (c == '<' && !cdata) {
      if (n - i > 9 && std::memcmp(in + i, "<![CDATA[", 9) == 0) {
        cdata = true;
        i += 8;
        continue;
      }
      while (out.length > 1 && is_ws(out.data[out.length - 1])) out.length--;
      after_tag = false;
    }
    if (after_tag) {
      if (is_ws(c)) continue;
      after_tag = false;
    }
    if (c == '>' && cdata && i >= 2 && in[i - 1] == ']' && in[i - 2] == ']') {
      if (out.length >= 2) out.length -= 2;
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
  hv2_append_wms_buffer(&out, "", 1);
  if (out.error) {
    hv2_reset_wms_buffer(&out);
    return nullptr;
  }
  return reinterpret_cast<char *>(out.data);  // the buffer's block, NUL-terminated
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
  if (n > 0) hv2_append_wms_buffer(b, msg, std::strlen(msg));
  std::free(msg);
}

}  // extern "C"
