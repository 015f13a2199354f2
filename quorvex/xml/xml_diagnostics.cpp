// Routing of libxml2's diagnostics into the connection's three message buffers, the readers
// of those buffers, the namespace list of a document and XPath evaluation with it.
#include <libxml/xmlIO.h>
#include <libxml/xmlerror.h>
#include <libxml/xpathInternals.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "quorvex/xml/xml_internal.h"

namespace quorvex::xml {
namespace {

void appendFormatted(veskOutBuffer *buf, const char *fmt, va_list args) {
  static thread_local char message[65536];
  // Messages, not data: the C formatter is what libxml2's format strings are written for.
  std::vsnprintf(message, sizeof message, fmt, args);
  veskAppendToOutBuffer(buf, message);
}

}  // namespace

bool cacheUsable(const ConnectionCache *cache) {
  return cache != nullptr && cache->headMarker == QUORVEX_CACHE_HEAD_MARKER &&
         cache->tailMarker == QUORVEX_CACHE_TAIL_MARKER;
}

void resetBuffer(veskOutBuffer *buf) {
  if (buf != nullptr) veskOutBufferReset(buf);
}

}  // namespace quorvex::xml

using namespace quorvex::xml;

extern "C" {

static void xml_parse_error_collector(void *ctx, const char *fmt, ...) {
  auto *cache = static_cast<const ConnectionCache *>(ctx);
  if (!cacheUsable(cache) || cache->parseErrors == nullptr) return;
  va_list args;
  va_start(args, fmt);
  appendFormatted(cache->parseErrors, fmt, args);
  va_end(args);
}

static void xml_validate_error_collector(void *ctx, const char *fmt, ...) {
  auto *cache = static_cast<const ConnectionCache *>(ctx);
  if (!cacheUsable(cache) || cache->validationErrors == nullptr) return;
  va_list args;
  va_start(args, fmt);
  appendFormatted(cache->validationErrors, fmt, args);
  va_end(args);
}

static void xpath_error_collector(void *ctx, const char *fmt, ...) {
  auto *cache = static_cast<const ConnectionCache *>(ctx);
  if (!cacheUsable(cache) || cache->xpathErrors == nullptr) return;
  va_list args;
  va_start(args, fmt);
  appendFormatted(cache->xpathErrors, fmt, args);
  va_end(args);
}

static void xml_silent_error_handler(void *, const char *, ...) {}

}  // extern "C"

namespace quorvex::xml {

ErrorRoute::ErrorRoute(const ConnectionCache *cache, Route route) {
  void *ctx = const_cast<ConnectionCache *>(cache);
  // Without a usable cache the collectors would only swallow the messages: the library's
  // own handler stays in charge instead.
  if (route != Route::Silent && !cacheUsable(cache)) return;
  switch (route) {
    case Route::Parse: xmlSetGenericErrorFunc(ctx, xml_parse_error_collector); break;
    case Route::Validate: xmlSetGenericErrorFunc(ctx, xml_validate_error_collector); break;
    case Route::XPath: xmlSetGenericErrorFunc(ctx, xpath_error_collector); break;
    case Route::Silent: xmlSetGenericErrorFunc(nullptr, xml_silent_error_handler); break;
  }
}

ErrorRoute::~ErrorRoute() { xmlSetGenericErrorFunc(stderr, nullptr); }

bool isNetworkLocation(const char *uri) {
  if (uri == nullptr) return false;
  // Anything with a scheme other than file: is left to a loader that would reach out.
  const char *colon = std::strchr(uri, ':');
  if (colon == nullptr) return false;
  for (const char *p = uri; p < colon; p++) {
    const char c = *p;
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
          c == '.'))
      return false;
  }
  if (colon - uri < 2) return false;  // a drive letter, not a scheme
  return !(colon - uri == 4 &&
           xmlStrncasecmp(reinterpret_cast<const xmlChar *>(uri), reinterpret_cast<const xmlChar *>("file"), 4) == 0);
}

namespace {

xmlParserInputPtr refusingNetworkLoader(const char *url, const char *id, xmlParserCtxtPtr ctxt) {
  if (isNetworkLocation(url)) return nullptr;
  return xmlNoNetExternalEntityLoader(url, id, ctxt);
}

}  // namespace

NoNetworkLoader::NoNetworkLoader() : previous_(xmlGetExternalEntityLoader()) {
  xmlSetExternalEntityLoader(refusingNetworkLoader);
}
NoNetworkLoader::~NoNetworkLoader() { xmlSetExternalEntityLoader(previous_); }

xmlDocPtr parseMemory(const unsigned char *bytes, int length) {
  if (bytes == nullptr || length < 0) return nullptr;
  return xmlReadMemory(reinterpret_cast<const char *>(bytes), length, "noname.xml", nullptr, kParseOptions);
}

namespace {

void addNamespace(XmlNamespaceList &list, const xmlNs *ns) {
  if (ns == nullptr || ns->href == nullptr) return;
  XmlNamespace entry;
  entry.hasPrefix = ns->prefix != nullptr;
  if (entry.hasPrefix) entry.prefix = reinterpret_cast<const char *>(ns->prefix);
  entry.href = reinterpret_cast<const char *>(ns->href);
  for (const auto &e : list)
    if (e.hasPrefix == entry.hasPrefix && e.prefix == entry.prefix && e.href == entry.href) return;
  list.push_back(std::move(entry));
}

// Only elements carry namespaces and element children: the children of an entity reference
// are the entity's declaration, which is no node of this tree (and holds no xmlNs where a
// node holds its namespace).
void walkNamespaces(XmlNamespaceList &list, xmlNodePtr node) {
  for (; node != nullptr; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    addNamespace(list, node->ns);
    for (xmlAttrPtr attr = node->properties; attr != nullptr; attr = attr->next) addNamespace(list, attr->ns);
    walkNamespaces(list, node->children);
  }
}

}  // namespace

XmlNamespaceList collect_xml_namespaces(xmlNodePtr root) {
  XmlNamespaceList list;
  walkNamespaces(list, root);
  return list;
}

int xpath_eval_document(const ConnectionCache *cache, xmlDocPtr doc, const char *expression,
                        xmlXPathContextPtr *context, xmlXPathObjectPtr *result) {
  *context = nullptr;
  *result = nullptr;
  if (doc == nullptr || expression == nullptr) return 0;
  XmlNamespaceList list;
  try {
    list = collect_xml_namespaces(xmlDocGetRootElement(doc));
  } catch (const std::bad_alloc &) {
    return 0;
  }
  const bool usable = cacheUsable(cache);
  if (usable) resetBuffer(cache->xpathErrors);
  // Without a usable cache the library's current handler stays in charge.
  struct Restore {
    bool active;
    ~Restore() {
      if (active) xmlSetGenericErrorFunc(stderr, nullptr);
    }
  } restore{usable};
  if (usable) xmlSetGenericErrorFunc(const_cast<ConnectionCache *>(cache), xpath_error_collector);
  xmlXPathContextPtr ctx = xmlXPathNewContext(doc);
  if (ctx == nullptr) return 0;
  for (const auto &ns : list) {
    const char *prefix = ns.hasPrefix ? ns.prefix.c_str() : "dflt";
    xmlXPathRegisterNs(ctx, reinterpret_cast<const xmlChar *>(prefix),
                       reinterpret_cast<const xmlChar *>(ns.href.c_str()));
  }
  xmlXPathObjectPtr obj = xmlXPathEvalExpression(reinterpret_cast<const xmlChar *>(expression), ctx);
  if (obj != nullptr && obj->type == XPATH_NODESET && obj->nodesetval != nullptr && obj->nodesetval->nodeNr > 0) {
    *context = ctx;
    *result = obj;
    return 1;
  }
  if (obj != nullptr) xmlXPathFreeObject(obj);
  xmlXPathFreeContext(ctx);
  return 0;
}

}  // namespace quorvex::xml

extern "C" {

const char *veskXmlBlobGetLastParseError(const ConnectionCache *cache) {
  if (!cacheUsable(cache) || cache->parseErrors == nullptr) return nullptr;
  return cache->parseErrors->Text;
}

const char *veskXmlBlobGetLastValidateError(const ConnectionCache *cache) {
  if (!cacheUsable(cache) || cache->validationErrors == nullptr) return nullptr;
  return cache->validationErrors->Text;
}

const char *veskXmlBlobGetLastXPathError(const ConnectionCache *cache) {
  if (!cacheUsable(cache) || cache->xpathErrors == nullptr) return nullptr;
  return cache->xpathErrors->Text;
}

int veskIsValidXPathExpression(const ConnectionCache *cache, const char *xpath) {
  if (!cacheUsable(cache) || xpath == nullptr) return 0;
  resetBuffer(cache->xpathErrors);
  // Compiled within a context: only then does libxml2 bound the nesting of the expression,
  // which it otherwise follows until the stack runs out.
  xmlXPathContextPtr context = xmlXPathNewContext(nullptr);
  if (context == nullptr) return 0;
  xmlXPathCompExprPtr compiled;
  {
    ErrorRoute route(cache, Route::XPath);
    compiled = xmlXPathCtxtCompile(context, reinterpret_cast<const xmlChar *>(xpath));
  }
  xmlXPathFreeContext(context);
  if (compiled == nullptr) return 0;
  xmlXPathFreeCompExpr(compiled);
  return 1;
}

}  // extern "C"
