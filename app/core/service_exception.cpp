#include "app/core/service_exception.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <climits>
#include <cstring>
#include <memory>

namespace orvanta {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string Trimmed(const char *text) {
  if (text == nullptr) return std::string();
  std::string_view v(text);
  while (!v.empty() && IsBlank(v.front())) v.remove_prefix(1);
  while (!v.empty() && IsBlank(v.back())) v.remove_suffix(1);
  return std::string(v);
}

bool NameIs(const xmlNode *node, const char *name) {
  return node->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char *>(node->name), name) == 0;
}

struct XmlTextDeleter {
  void operator()(xmlChar *text) const { xmlFree(text); }
};
using XmlText = std::unique_ptr<xmlChar, XmlTextDeleter>;

// One exception's line: "[code] text", or whichever of the two it has.
void AddException(const xmlNode *node, const xmlNode *text_node, std::string &out) {
  XmlText code(xmlGetProp(node, reinterpret_cast<const xmlChar *>("exceptionCode")));
  if (code == nullptr) code.reset(xmlGetProp(node, reinterpret_cast<const xmlChar *>("code")));
  XmlText content(xmlNodeGetContent(text_node));
  const std::string code_text = Trimmed(reinterpret_cast<const char *>(code.get()));
  const std::string text = Trimmed(reinterpret_cast<const char *>(content.get()));
  if (code_text.empty() && text.empty()) return;
  if (!out.empty()) out += '\n';
  if (!code_text.empty()) out += "[" + code_text + "]" + (text.empty() ? "" : " ");
  out += text;
}

}  // namespace

std::string ServiceExceptionText(std::string_view document) {
  if (document.empty() || document.size() > static_cast<std::size_t>(INT_MAX)) return std::string();
  // No network, no entity expansion, no messages on standard error: a hostile answer is text only.
  const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(xmlReadMemory(document.data(), static_cast<int>(document.size()),
                                                                   "exception.xml", nullptr, options),
                                                     &xmlFreeDoc);
  if (doc == nullptr) return std::string();
  const xmlNode *root = xmlDocGetRootElement(doc.get());
  if (root == nullptr) return std::string();
  std::string out;
  if (NameIs(root, "ServiceExceptionReport")) {
    for (const xmlNode *c = root->children; c != nullptr; c = c->next)
      if (NameIs(c, "ServiceException")) AddException(c, c, out);
  } else if (NameIs(root, "ExceptionReport")) {
    for (const xmlNode *c = root->children; c != nullptr; c = c->next) {
      if (!NameIs(c, "Exception")) continue;
      bool any = false;
      for (const xmlNode *t = c->children; t != nullptr; t = t->next)
        if (NameIs(t, "ExceptionText")) {
          AddException(c, t, out);
          any = true;
        }
      if (!any) AddException(c, c, out);
    }
  }
  return out;
}

bool CatalogHasContent(hv2_wms_catalog *catalog) {
  if (catalog == nullptr) return false;
  if (hv2_is_wms_tile_service(catalog) != 0) return hv2_get_wms_tiled_groups_count(catalog) > 0;
  return hv2_get_wms_layers_count(catalog) > 0;
}

std::string EmptyCatalogReason(std::string_view document) {
  std::string reason = ServiceExceptionText(document);
  if (!reason.empty()) return "the service answered with an exception:\n" + reason;
  return "the service's answer lists no layer";
}

std::string TransferReason(const std::string &error) {
  static constexpr std::string_view kPrefix = "CURL error: ";
  if (error.compare(0, kPrefix.size(), kPrefix) != 0) return error;
  std::string detail = error.substr(kPrefix.size());
  while (!detail.empty() && (detail.back() == '\n' || detail.back() == ' ')) detail.pop_back();
  return "the server could not be reached: " + detail;
}

}  // namespace orvanta
