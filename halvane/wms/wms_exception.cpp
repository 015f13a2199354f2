// Service exception reports, read wherever a server may send one instead of what was asked
// for (capabilities, GetMap and tile images, error statuses), and the words that say what an
// unexpected answer holds.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "halvane/raster/test_fault.h"
#include "halvane/wms/wms_entry_failure.h"
#include "halvane/wms/wms_internal.h"
#include "halvane/raster/xml_init.h"

namespace {

// Turns service exception reports into plain text and describes unexpected answers in one line.
// exception_report_text drops bodies that cannot be XML, parses the rest and hands each exception
// to add_exception, which appends a line to the shared result. An empty string means that there is
// no report or that it says nothing. describe_answer parses nothing and looks only at the header
// values and the first bytes. The C entry at the end keeps exceptions from reaching its caller.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Null gives an empty string, so a missing attribute and a blank one look the same to
// add_exception.
std::string trimmed(const char *text) {
  if (text == nullptr) return std::string();
  std::string_view v(text);
  while (!v.empty() && is_blank(v.front())) v.remove_prefix(1);
  while (!v.empty() && is_blank(v.back())) v.remove_suffix(1);
  return std::string(v);
}

// The type is checked first because text and comment nodes sit among the children too. libxml2
// keeps a declared prefix apart from the name, so ows:Exception matches "Exception".
bool name_is(const xmlNode *node, const char *name) {
  return node->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char *>(node->name), name) == 0;
}

// Texts returned by xmlGetProp and xmlNodeGetContent are the caller's and must go back through
// xmlFree.
struct XmlTextDeleter {
  void operator()(xmlChar *text) const { xmlFree(text); }
};
using XmlText = std::unique_ptr<xmlChar, XmlTextDeleter>;

// One exception's line: "[code] text", or whichever of the two it has.
void add_exception(const xmlNode *node, const xmlNode *text_node, std::string &out) {
  XmlText code(xmlGetProp(node, reinterpret_cast<const xmlChar *>("exceptionCode")));
  // The two report forms name the attribute differently; "code" is tried only when "exceptionCode"
  // is absent.
  if (code == nullptr) code.reset(xmlGetProp(node, reinterpret_cast<const xmlChar *>("code")));
  XmlText content(xmlNodeGetContent(text_node));
  const std::string code_text = trimmed(reinterpret_cast<const char *>(code.get()));
  const std::string text = trimmed(reinterpret_cast<const char *>(content.get()));
  if (code_text.empty() && text.empty()) return;
  if (!out.empty()) out += '\n';
  // Code LayerNotDefined with the text "no roads" gives "[LayerNotDefined] no roads"; a code alone
  // gets no blank after it.
  if (!code_text.empty()) out += "[" + code_text + "]" + (text.empty() ? "" : " ");
  out += text;
}

// The first byte that is not a blank or a byte-order mark.
const unsigned char *first_content(const unsigned char *bytes, size_t length) {
  const unsigned char *p = bytes, *end = bytes + length;
  if (end - p >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) p += 3;
  while (p < end && is_blank(static_cast<char>(*p))) p++;
  return p < end ? p : nullptr;
}

}  // namespace

bool hv2wms::is_capabilities_root(const std::string &root) {
  return root == "WMS_Capabilities" || root == "WMT_MS_Capabilities";
}

bool hv2wms::is_exception_report_root(const std::string &root) {
  return root == "ServiceExceptionReport" || root == "ExceptionReport";
}

std::string hv2wms::exception_report_text(const unsigned char *bytes, size_t length) {
  // The parser takes the length as an int, so a larger body is refused before the cast could
  // change its value.
  if (bytes == nullptr || length == 0 || length > static_cast<size_t>(INT_MAX)) return std::string();
  const unsigned char *start = first_content(bytes, length);
  // Images and plain text leave here without the cost of a parse.
  if (start == nullptr || *start != '<') return std::string();
  hv2::faultPoint("wms_exception_text");
  hv2::init_xml_parser();
  // No network, no entities, no DTD, no messages on standard error: a hostile answer is text only.
  const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(xmlReadMemory(reinterpret_cast<const char *>(bytes),
                                                                   static_cast<int>(length), "exception.xml", nullptr,
                                                                   options),
                                                     &xmlFreeDoc);
  if (doc == nullptr) return std::string();
  const xmlNode *root = xmlDocGetRootElement(doc.get());
  if (root == nullptr) return std::string();
  std::string out;
  // In this form the exception element holds both code and text. In the other one the texts are
  // ExceptionText children, so an Exception with two of them gives two lines with the same code.
  if (name_is(root, "ServiceExceptionReport")) {
    for (const xmlNode *c = root->children; c != nullptr; c = c->next)
      if (name_is(c, "ServiceException")) add_exception(c, c, out);
  } else if (name_is(root, "ExceptionReport")) {
    for (const xmlNode *c = root->children; c != nullptr; c = c->next) {
      if (!name_is(c, "Exception")) continue;
      bool any = false;
      for (const xmlNode *t = c->children; t != nullptr; t = t->next)
        if (name_is(t, "ExceptionText")) {
          add_exception(c, t, out);
          any = true;
        }
      // An Exception without ExceptionText is still reported, by its code and whatever text it
      // holds itself.
      if (!any) add_exception(c, c, out);
    }
  }
  return out;
}

// An HTML page might read: text/html, 512 bytes beginning "<html> <head>...". The dots appear only
// when the body is longer than the 80 bytes examined.
std::string hv2wms::describe_answer(const char *content_type, const char *content_encoding, const unsigned char *bytes,
                                    size_t length) {
  std::string out = content_type != nullptr && *content_type ? shown_text(content_type, 120) : "no Content-Type";
  if (content_encoding != nullptr && *content_encoding) out += ", " + shown_text(content_encoding, 60) + "-encoded";
  if (bytes == nullptr || length == 0) return out + ", an empty body";
  out += ", " + std::to_string(length) + " bytes";
  // The first bytes as text when they are text (tabs and line ends shown as blanks).
  const size_t n = std::min<size_t>(length, 80);
  std::string head;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = bytes[i];
    if (c == '\t' || c == '\r' || c == '\n') {
      // A run of tabs and line ends becomes one blank, and none is put at the start, so the
      // description stays on one line.
      if (!head.empty() && head.back() != ' ') head += ' ';
    } else if (c >= 0x20 && c != 0x7f) {
      head += static_cast<char>(c);
    } else {
      return out;  // binary: its type says what it is
    }
  }
  while (!head.empty() && head.back() == ' ') head.pop_back();
  if (!head.empty()) out += " beginning \"" + head + (length > n ? "...\"" : "\"");
  return out;
}

// Control characters are dropped, so a header value cannot break the message's line. The limit
// counts the bytes kept, and null gives an empty string.
std::string hv2wms::shown_text(const char *text, size_t max) {
  std::string out;
  for (const char *p = text; p && *p && out.size() < max; p++)
    if (static_cast<unsigned char>(*p) >= 0x20 && *p != 0x7f) out += *p;
  return out;
}

extern "C" {

// The result is a copy for the caller to free. Null covers a null document, a text that is no
// report and a failure; only a failure other than lack of memory is also reported as a message.
char *hv2_get_wms_exception_text(const char *document, size_t length) {
  if (document == nullptr) return nullptr;
  try {
    const std::string text = hv2wms::exception_report_text(reinterpret_cast<const unsigned char *>(document), length);
    return text.empty() ? nullptr : hv2wms::dup_text(text.c_str());
  } catch (...) {
    hv2wms::report_handled_failure("hv2_get_wms_exception_text");
    return nullptr;
  }
}

}  // extern "C"
