// Getting documents out of XmlBLOBs again: the stored bytes, UTF-8 text, our own indented
// serialisation, the declared encoding and schema location, and XML files in and out.
#include <fcntl.h>
#include <libxml/xmlversion.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>

#include "quorvex/runtime/charset.h"
#include "quorvex/xml/xml_internal.h"
#include "quorvex/runtime/message_log_internal.h"

namespace quorvex::xml {
namespace {

// Turns a stored BLOB back into bytes, text or a file, and turns a file into document bytes. The
// BLOB readers start in storedDocument, which unpacks the payload into a malloc block; where the
// encoding or an indented layout is wanted, that block is parsed silently and may be rewritten
// from the tree by format_xml_document. Loading a file runs the other way, through
// readLocalDocument and libxml2's own serialiser. The extern "C" functions set or check arguments
// and hand over to helpers, while storing builds on veskXmlFromBlob. libxml2's error handler is
// shared state, so each parse sits in its own ErrorRoute scope.
struct DocFree {
  void operator()(xmlDoc *d) const { xmlFreeDoc(d); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

// The route needs no cache because Route::Silent is installed even for a null one. Its destructor
// puts back the library default, not the handler that was there before, so calling this while
// another ErrorRoute is alive would end that outer route early. A failed parse gives an empty
// pointer.
DocPtr parseSilently(const unsigned char *bytes, int length) {
  ErrorRoute route(nullptr, Route::Silent);
  return DocPtr(parseMemory(bytes, length));
}

// Serves element text and attribute values alike, hence both quote characters: a<"b" becomes
// a&lt;&quot;b&quot;. Working byte by byte is fine for UTF-8, since bytes of multi-byte characters
// never equal these ASCII characters. Null adds nothing.
void xml_out_escaped(std::string &out, const char *text) {
  if (text == nullptr) return;
  for (const char *p = text; *p != 0; p++) {
    switch (*p) {
      case '>': out += "&gt;"; break;
      case '<': out += "&lt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += *p;
    }
  }
}

// Null stays null, which callers use: a document without a recorded encoding reaches
// format_xml_document as a null encoding.
const char *str(const xmlChar *s) { return reinterpret_cast<const char *>(s); }

// A namespace without a prefix is the default one, so the bare name is written and the xmlns
// declaration alone carries the binding.
void qualifiedName(std::string &out, const xmlNs *ns, const xmlChar *name) {
  if (ns != nullptr && ns->prefix != nullptr) {
    xml_out_escaped(out, str(ns->prefix));
    out += ':';
  }
  xml_out_escaped(out, str(name));
}

// The namespace bindings in scope while an element is written: prefix ("" for the default
// namespace) to URI ("" for an undeclared default).
using NamespaceScope = std::map<std::string, std::string>;

// The declarations an element carries: those its source element carried (libxml2 keeps them
// where the document had them, undeclarations xmlns="" included), then any binding its own
// name or attributes use that the scope lacks (a tree edited after parsing). None twice.
void declareNamespaces(std::string &out, xmlNodePtr node, NamespaceScope &scope) {
  // Prefixes already written on this element. A second xmlns for the same prefix would make the
  // tag ill-formed, so the first declaration wins.
  std::set<std::string> declared;
  const auto declare = [&](const xmlChar *prefix, const xmlChar *href) {
    const std::string p = prefix != nullptr ? str(prefix) : "";
    const std::string h = href != nullptr ? str(href) : "";
    // The xml prefix is bound by the XML standard itself and needs no declaration. insert reports
    // false for a prefix that is already in the set.
    if (p == "xml" || !declared.insert(p).second) return;
    out += " xmlns";
    if (!p.empty()) {
      out += ':';
      xml_out_escaped(out, p.c_str());
    }
    out += "=\"";
    xml_out_escaped(out, h.c_str());
    out += '"';
    // Recording the binding lets the checks below, and the child elements that inherit this scope,
    // see it as declared.
    scope[p] = h;
  };
  // The element's own declarations go first, so that needs finds them in scope and adds only what
  // is still lacking.
  for (xmlNsPtr ns = node->nsDef; ns != nullptr; ns = ns->next) declare(ns->prefix, ns->href);
  const auto needs = [&](const xmlNs *ns) {
    if (ns == nullptr) return;
    const std::string p = ns->prefix != nullptr ? str(ns->prefix) : "";
    const std::string h = ns->href != nullptr ? str(ns->href) : "";
    const auto bound = scope.find(p);
    // A prefix bound to another URI counts as missing too: with p bound to urn:a outside and an
    // element using p for urn:b, xmlns:p="urn:b" is written again here.
    if (bound == scope.end() || bound->second != h) declare(ns->prefix, ns->href);
  };
  needs(node->ns);
  // An element in no namespace inside a default namespace needs the undeclaration.
  if (node->ns == nullptr) {
    // Writes xmlns="" and binds the default to an empty URI, so descendants in no namespace find
    // it empty and do not repeat the undeclaration.
    const auto bound = scope.find("");
    if (bound != scope.end() && !bound->second.empty()) declare(nullptr, nullptr);
  }
  for (xmlAttrPtr attr = node->properties; attr != nullptr; attr = attr->next) needs(attr->ns);
}

// Writes a node and its following siblings, recursing into children one level deeper. The outer
// scope is what the ancestors declared; an indent of 0 leaves pad empty, so elements follow each
// other without line breaks.
void format_xml_node(xmlNodePtr node, const NamespaceScope &outer, std::string &out, int indent, int level) {
  std::string pad;
  if (indent > 0) {
    pad = "\n";
    // The step is capped at 8 blanks: indent 12 at level 2 gives a line break and 16 blanks.
    pad.append(static_cast<size_t>(level) * static_cast<size_t>(indent > 8 ? 8 : indent), ' ');
  }
  for (; node != nullptr; node = node->next) {
    if (node->type == XML_COMMENT_NODE) {
      if (pad.empty()) out += '\n';
      out += "<!--";
      xml_out_escaped(out, str(node->content));
      out += "-->";
      continue;
    }
    if (node->type != XML_ELEMENT_NODE) continue;
    out += pad;
    out += '<';
    qualifiedName(out, node->ns, node->name);
    // A copy for each element, so that its declarations reach its children but not its siblings,
    // where they are out of scope.
    NamespaceScope scope = outer;
    declareNamespaces(out, node, scope);
    for (xmlAttrPtr attr = node->properties; attr != nullptr; attr = attr->next) {
      out += ' ';
      qualifiedName(out, attr->ns, attr->name);
      out += "=\"";
      // An attribute without child nodes comes out with an empty value, as in a="".
      if (attr->children != nullptr && attr->children->type == XML_TEXT_NODE)
        xml_out_escaped(out, str(attr->children->content));
      out += '"';
    }
    // Decides the layout: an element with element or comment children gets them on their own
    // lines, while one holding just text is written inline, so that no padding becomes part of its
    // value.
    bool structured = false;
    xmlNodePtr firstText = nullptr;
    for (xmlNodePtr c = node->children; c != nullptr; c = c->next) {
      if (c->type == XML_ELEMENT_NODE || c->type == XML_COMMENT_NODE) structured = true;
      if (c->type == XML_TEXT_NODE && firstText == nullptr) firstText = c;
    }
    if (structured || firstText != nullptr) {
      out += '>';
      if (structured) {
        format_xml_node(node->children, scope, out, indent, level + 1);
        out += pad;
      } else {
        xml_out_escaped(out, str(firstText->content));
      }
      out += "</";
      qualifiedName(out, node->ns, node->name);
      out += '>';
    } else {
      out += " />";
    }
  }
}

// Accepts both spellings in either case, so a document that declared utf8 keeps its own spelling
// in the rewritten declaration.
bool isUtf8Name(const char *encoding) {
  return encoding != nullptr &&
         (xmlStrcasecmp(reinterpret_cast<const xmlChar *>(encoding), reinterpret_cast<const xmlChar *>("UTF-8")) == 0 ||
          xmlStrcasecmp(reinterpret_cast<const xmlChar *>(encoding), reinterpret_cast<const xmlChar *>("UTF8")) == 0);
}

}  // namespace

// The result is a malloc block with a trailing 0 that size does not count. On failure the outputs
// stay null and 0, and a document without a root element counts as a failure.
bool format_xml_document(xmlDocPtr doc, unsigned char **result, int *size, const char *encoding, int indent) {
  *result = nullptr;
  *size = 0;
  xmlNodePtr root = xmlDocGetRootElement(doc);
  if (root == nullptr) return false;
  std::string out = "<?xml version=\"";
  xml_out_escaped(out, doc->version != nullptr ? str(doc->version) : "1.0");
  out += '"';
  if (encoding != nullptr) {
    // The text below is written from the parsed tree, which is UTF-8 whatever the document
    // declared: a declaration naming another encoding would misdescribe these bytes.
    out += " encoding=\"";
    xml_out_escaped(out, isUtf8Name(encoding) ? encoding : "UTF-8");
    out += '"';
  }
  out += "?>";
  format_xml_node(root, NamespaceScope(), out, indent, 0);
  out += '\n';
  // Leaves room for the 0 within an int: the largest accepted size, 0x7FFFFFFE, plus one is
  // 0x7FFFFFFF, so callers may add 1 to the size without overflow.
  if (out.size() > 0x7FFFFFFE) return false;
  auto *text = static_cast<unsigned char *>(std::malloc(out.size() + 1));
  if (text == nullptr) return false;
  // The extra byte copied is the terminating 0 of c_str().
  std::memcpy(text, out.c_str(), out.size() + 1);
  *result = text;
  *size = static_cast<int>(out.size());
  return true;
}

}  // namespace quorvex::xml

using namespace quorvex::xml;

namespace {

// The stored document (with its trailing 0) and its length, or nullptr.
unsigned char *storedDocument(const unsigned char *blob, int size, int &length) {
  XmlBlobView view;
  if (!readXmlBlob(blob, size, view)) return nullptr;
  length = view.documentLength;
  return documentBytes(view);
}

// A negative indent hands the stored block itself to the caller. Otherwise the parsed tree is
// rewritten and the stored block freed; if the document does not parse, the stored bytes are
// returned after all, whereas a failed rewrite leaves the result null.
void fromBlob(const unsigned char *blob, int size, int indent, unsigned char **result, int *res_size) {
  int length = 0;
  unsigned char *bytes = storedDocument(blob, size, length);
  if (bytes == nullptr) return;
  if (indent >= 0) {
    DocPtr doc = parseSilently(bytes, length);
    if (doc) {
      unsigned char *text = nullptr;
      int textLength = 0;
      const bool ok = format_xml_document(doc.get(), &text, &textLength, str(doc->encoding), indent);
      std::free(bytes);
      if (!ok) return;
      *result = text;
      *res_size = textLength + 1;
      return;
    }
  }
  *result = bytes;
  *res_size = length;
}

// Parses even when no indentation is asked for, because the encoding to convert from is taken from
// the parsed document. Unlike fromBlob, it returns null for a document that does not parse.
char *textFromBlob(const unsigned char *blob, int size, int indent) {
  int length = 0;
  std::unique_ptr<unsigned char, decltype(&std::free)> bytes(storedDocument(blob, size, length), &std::free);
  if (!bytes) return nullptr;
  DocPtr doc = parseSilently(bytes.get(), length);
  if (!doc) return nullptr;
  // Without a recorded encoding UTF-8 is assumed, which is also XML's default.
  const std::string encoding = doc->encoding != nullptr ? str(doc->encoding) : "UTF-8";
  if (indent < 0) {
    void *converter = veskCreateUTF8Converter(encoding.c_str());
    if (converter == nullptr) return nullptr;
    int err = 0;
    char *text = veskConvertToUTF8(converter, reinterpret_cast<const char *>(bytes.get()), length, &err);
    veskFreeUTF8Converter(converter);
    if (err != 0) {
      std::free(text);
      return nullptr;
    }
    return text;
  }
  unsigned char *text = nullptr;
  int textLength = 0;
  if (!format_xml_document(doc.get(), &text, &textLength, encoding.c_str(), indent)) return nullptr;
  return reinterpret_cast<char *>(text);
}

// The value of the single attribute node an expression selects, or false.
bool singleAttributeValue(const ConnectionCache *cache, xmlDocPtr doc, const char *expression, std::string &value) {
  xmlXPathContextPtr ctx = nullptr;
  xmlXPathObjectPtr obj = nullptr;
  // Success guarantees a non-empty node set, so nodesetval needs no null check below, and makes
  // this function the owner of both objects.
  if (!xpath_eval_document(cache, doc, expression, &ctx, &obj)) return false;
  bool found = false;
  // Several matches count as none, since there would be no single value to return.
  if (obj->nodesetval->nodeNr == 1) {
    xmlNodePtr node = obj->nodesetval->nodeTab[0];
    if (node->type == XML_ATTRIBUTE_NODE && node->children != nullptr && node->children->type == XML_TEXT_NODE &&
        node->children->content != nullptr) {
      value = str(node->children->content);
      found = true;
    }
  }
  xmlXPathFreeObject(obj);
  xmlXPathFreeContext(ctx);
  return found;
}

// The xsi prefix is resolved through the namespaces found in the document, so the attributes are
// found only where the document itself uses that prefix. Each lookup clears the cache's XPath
// messages, leaving those of the last one.
char *internalSchemaUri(const ConnectionCache *cache, const unsigned char *xml, int xml_size) {
  DocPtr doc = parseSilently(xml, xml_size);
  if (!doc) return nullptr;
  std::string value;
  if (singleAttributeValue(cache, doc.get(), "/*/@xsi:schemaLocation", value)) {
    // schemaLocation lists pairs of namespace and location, and the text after the last blank is
    // the last location: "urn:a a.xsd" has its blank at 5 and yields a.xsd.
    const size_t blank = value.find_last_of(' ');
    if (blank != std::string::npos) value = value.substr(blank + 1);
    return copyText(value.c_str());
  }
  if (singleAttributeValue(cache, doc.get(), "/*/@xsi:noNamespaceSchemaLocation", value))
    return copyText(value.c_str());
  return nullptr;
}

int loadXml(const ConnectionCache *cache, const char *path, unsigned char **result, int *size, char **parsing_errors) {
  const bool usable = cacheUsable(cache);
  DocPtr doc;
  {
    // The inner scope ends the handler and the loader as soon as parsing is done, before any
    // message is read or logged.
    ErrorRoute route(cache, Route::Parse);
    LocalFileLoader loader;
    doc.reset(readLocalDocument(path, kParseOptions, &loader));
  }
  // Set before the result is tested, so that a failed parse still tells the caller why.
  if (usable && parsing_errors != nullptr) *parsing_errors = const_cast<char *>(veskXmlBlobGetLastParseError(cache));
  if (!doc) {
    quorvex::logMessage("XML parsing error\n");
    return 0;
  }
  xmlChar *out = nullptr;
  int outSize = 0;
  // The caller receives the tree serialised again, not the file's exact bytes; format 0 adds no
  // indentation.
  xmlDocDumpFormatMemory(doc.get(), &out, &outSize, 0);
  if (out == nullptr || outSize <= 0) {
    xmlFree(out);
    return 0;
  }
  // libxml2 allocates with its own allocator, whereas callers release with free, hence the copy.
  // No trailing 0 is added, so the size must be used.
  auto *copy = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(outSize)));
  if (copy != nullptr) std::memcpy(copy, out, static_cast<size_t>(outSize));
  xmlFree(out);
  if (copy == nullptr) return 0;
  *result = copy;
  *size = outSize;
  return 1;
}

// Written beside the target and renamed over it only when complete, so that a failed write
// never leaves a file that looks finished.
int storeXml(const unsigned char *blob, int size, const char *path, int indent) {
  if (path == nullptr) return 0;
  unsigned char *bytes = nullptr;
  int length = 0;
  veskXmlFromBlob(blob, size, indent, &bytes, &length);
  if (bytes == nullptr) return 0;
  std::unique_ptr<unsigned char, decltype(&std::free)> hold(bytes, &std::free);
  // Keeping the temporary file in the target's directory keeps rename within one file system,
  // which it requires. mkstemp replaces the X characters in place, so temp holds the real name
  // afterwards.
  std::string temp = std::string(path) + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) {
    quorvex::logMessage("Unable to open \"%s\"\n", path);
    return 0;
  }
  // umask can only be read by setting it, so it is put back at once. mkstemp creates the file for
  // its owner only; fchmod gives it the usual mode instead, for example 0666 & ~022 = 0644.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  FILE *out = fdopen(fd, "wb");
  if (out == nullptr) {
    // fdopen takes over the descriptor only on success, so here it must still be closed by hand.
    close(fd);
    unlink(temp.c_str());
    quorvex::logMessage("Unable to open \"%s\"\n", path);
    return 0;
  }
  const size_t written = std::fwrite(bytes, 1, static_cast<size_t>(length), out);
  // Buffered data may fail to reach the disk only at flush or close, so a full fwrite count is not
  // enough. Both calls run before the test, which closes the stream on the error path too.
  const bool flushed = std::fflush(out) == 0;
  const bool closed = std::fclose(out) == 0;
  if (written != static_cast<size_t>(length) || !flushed || !closed) {
    quorvex::logMessage("I/O error: written %d bytes into \"%s\", expected %d\n", static_cast<int>(written), path,
                        length);
    unlink(temp.c_str());
    return 0;
  }
  // rename replaces an existing target in one step; if it fails, the previous file is still there
  // and only the temporary one is removed.
  if (std::rename(temp.c_str(), path) != 0) {
    unlink(temp.c_str());
    quorvex::logMessage("Unable to open \"%s\"\n", path);
    return 0;
  }
  return 1;
}

}  // namespace

extern "C" {

void veskXmlFromBlob(const unsigned char *blob, int size, int indent, unsigned char **result, int *res_size) {
  *result = nullptr;
  *res_size = 0;
  // The strings and maps of the serialiser can throw, and an exception must not pass through the C
  // interface; running out of memory is reported as an empty result.
  try {
    fromBlob(blob, size, indent, result, res_size);
  } catch (const std::bad_alloc &) {
    std::free(*result);
    *result = nullptr;
    *res_size = 0;
  }
}

char *veskXmlTextFromBlob(const unsigned char *blob, int size, int indent) {
  try {
    return textFromBlob(blob, size, indent);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

char *veskXmlBlobGetEncoding(const unsigned char *blob, int size) {
  int length = 0;
  std::unique_ptr<unsigned char, decltype(&std::free)> bytes(storedDocument(blob, size, length), &std::free);
  if (!bytes) return nullptr;
  DocPtr doc = parseSilently(bytes.get(), length);
  // A document that does not parse and one for which the parser recorded no encoding both give
  // null.
  if (!doc || doc->encoding == nullptr) return nullptr;
  return copyText(str(doc->encoding));
}

char *veskXmlGetInternalSchemaURI(const ConnectionCache *cache, const unsigned char *xml, int xml_size) {
  if (xml == nullptr || xml_size < 0) return nullptr;
  try {
    return internalSchemaUri(cache, xml, xml_size);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

int veskXmlLoad(const ConnectionCache *cache, const char *path, unsigned char **result, int *size,
                char **parsing_errors) {
  // Clears the messages of earlier operations, so that whatever the buffers hold afterwards
  // belongs to this load.
  if (cacheUsable(cache)) {
    resetBuffer(cache->parseErrors);
    resetBuffer(cache->validationErrors);
  }
  *result = nullptr;
  *size = 0;
  if (parsing_errors != nullptr) *parsing_errors = nullptr;
  if (path == nullptr) return 0;
  return loadXml(cache, path, result, size, parsing_errors);
}

int veskXmlStore(const unsigned char *blob, int size, const char *path, int indent) {
  try {
    return storeXml(blob, size, path, indent);
  } catch (const std::bad_alloc &) {
    return 0;
  }
}

// The version of the headers this was compiled with, which can differ from that of a shared
// library loaded at run time.
char *vesk_libxml2_version(void) { return copyText(LIBXML_DOTTED_VERSION); }

}  // extern "C"
