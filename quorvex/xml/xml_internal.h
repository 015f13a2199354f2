// Internal: what the XML document files share: the parsed view of an XmlBLOB header, the
// writer, the libxml2 handler routing, namespaces and XPath evaluation.
#ifndef QUORVEX_XML_XML_INTERNAL_H
#define QUORVEX_XML_XML_INTERNAL_H

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <string>
#include <vector>

#include "quorvex/encodings/xmlblob_layout.hpp"
#include "quorvex/runtime/connection_cache.h"
#include "quorvex/runtime/text_copy.h"
#include "quorvex/xml/xml.h"

namespace quorvex::xml {

// The byte layout lives with the encodings; the documents use its names as their own.
using xmlblob::ByteSpan;
using xmlblob::ItemIndex;
using xmlblob::kAbstract;
using xmlblob::kFileId;
using xmlblob::kFlagCompressed;
using xmlblob::kFlagIsoMetadata;
using xmlblob::kFlagLittleEndian;
using xmlblob::kFlagRasterStyle;
using xmlblob::kFlagSld;
using xmlblob::kFlagSvg;
using xmlblob::kFlagValidated;
using xmlblob::kFlagVectorStyle;
using xmlblob::kGeometry;
using xmlblob::kItemCount;
using xmlblob::kItemMarkers;
using xmlblob::kKindBits;
using xmlblob::kLayoutCurrent;
using xmlblob::kLayoutPrevious;
using xmlblob::kName;
using xmlblob::kParentId;
using xmlblob::kTitle;
using xmlblob::readXmlBlob;
using xmlblob::XmlBlobView;

// Parser options for every document and schema: never reach the network, never expand
// entities from a DTD or load an external one.
constexpr int kParseOptions = XML_PARSE_NONET;

// The document bytes (decompressed when needed) in a malloc block of length + 1 ending in 0.
unsigned char *documentBytes(const XmlBlobView &view);
// The kind bits of a stored BLOB as they are carried over.
unsigned char kindBits(unsigned char flags);

struct BlobParts {
  unsigned char kind = 0;
  bool compressed = false;
  int documentLength = 0;
  std::string uri;
  std::string items[kItemCount];
  const unsigned char *payload = nullptr;
  int payloadLength = 0;
};
// A new little-endian current-layout BLOB, or false (an over-long URI cannot be stored).
bool writeXmlBlob(const BlobParts &parts, unsigned char **result, int *size);

// ---- libxml2 diagnostics ----
bool cacheUsable(const ConnectionCache *cache);
void resetBuffer(veskOutBuffer *buf);
enum class Route { Parse, Validate, XPath, Silent };
// Installs the handler for its lifetime and restores the library default afterwards.
class ErrorRoute {
 public:
  ErrorRoute(const ConnectionCache *cache, Route route);
  ~ErrorRoute();
  ErrorRoute(const ErrorRoute &) = delete;
  ErrorRoute &operator=(const ErrorRoute &) = delete;
};
// Replaces the external loader with one that refuses network locations for its lifetime.
// The schema compiler reads includes and imports without our parser options, so schema
// compilation and file loads run under it (on the connection's thread, like all XML work).
class NoNetworkLoader {
 public:
  NoNetworkLoader();
  ~NoNetworkLoader();
  NoNetworkLoader(const NoNetworkLoader &) = delete;
  NoNetworkLoader &operator=(const NoNetworkLoader &) = delete;

 private:
  xmlExternalEntityLoader previous_;
};
bool isNetworkLocation(const char *uri);

// The bytes of a local regular file named by a path or a file: URI (at most 64 MiB); false
// for a FIFO, device, folder, missing file or a location on another host or scheme.
bool readLocalFile(const char *uri, std::string &bytes);
// For its lifetime every external load (schema includes and imports) goes through
// readLocalFile; it remembers the bytes read so that messages can be cleared of them.
class LocalFileLoader {
 public:
  LocalFileLoader();
  ~LocalFileLoader();
  LocalFileLoader(const LocalFileLoader &) = delete;
  LocalFileLoader &operator=(const LocalFileLoader &) = delete;
  void remember(const std::string &bytes);
  // The first line of a library message with every word that occurs in a file read under
  // this loader replaced by "...".
  std::string withoutFileText(const std::string &message) const;

 private:
  xmlExternalEntityLoader previous_;
  LocalFileLoader *outer_;
  std::vector<std::string> files_;
};
// A local document read through readLocalFile and parsed from memory with the URI as its base.
xmlDocPtr readLocalDocument(const char *uri, int options, LocalFileLoader *loader);

xmlDocPtr parseMemory(const unsigned char *bytes, int length);

struct XmlNamespace {
  bool hasPrefix = false;
  std::string prefix;
  std::string href;
};
using XmlNamespaceList = std::vector<XmlNamespace>;
XmlNamespaceList collect_xml_namespaces(xmlNodePtr root);

int xpath_eval_document(const ConnectionCache *cache, xmlDocPtr doc, const char *expression,
                        xmlXPathContextPtr *context, xmlXPathObjectPtr *result);

// ---- Schema cache ----
int find_cached_xml_schema(const ConnectionCache *cache, const char *uri, xmlDocPtr *doc,
                           xmlSchemaParserCtxtPtr *parser, xmlSchemaPtr *schema);
bool store_cached_xml_schema(const ConnectionCache *cache, const char *uri, xmlDocPtr doc,
                             xmlSchemaParserCtxtPtr parser, xmlSchemaPtr schema);

// ---- Serialiser ----
bool format_xml_document(xmlDocPtr doc, unsigned char **result, int *size, const char *encoding, int indent);

using quorvex::copyText;
char *copyBytes(const unsigned char *bytes, int length);

}  // namespace quorvex::xml

#endif
