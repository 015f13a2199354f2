// Turning XML text into an XmlBLOB: well-formedness, optional schema validation through the
// connection's schema cache, the kind of document, the extracted items and the footprint.
#include <libxml/xmlschemas.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <memory>
#include <optional>

#include "quorvex/encodings/blob_encode_internal.hpp"
#include "quorvex/encodings/encodings.h"
#include "quorvex/geometry/geometry.h"
#include "quorvex/runtime/numbers.h"
#include "quorvex/xml/xml_internal.h"
#include "quorvex/runtime/message_log_internal.h"

namespace quorvex::xml {
namespace {

// The C entry point at the end clears the outputs and hands the work to buildBlob, which obtains
// the schema, parses the text, validates it, fills a BlobParts and passes that to writeXmlBlob.
// The kind found from the root element decides which finder runs over the tree, and each finder
// copies texts into parts.items, so the tree can be freed before the blob is written. The tree
// helpers compare element names and pay no heed to the namespace. A failure on the way leaves the
// result null and, where there is a reason to give, a message in the connection's buffers.
bool named(const xmlNode *node, const char *name) {
  return node != nullptr && node->type == XML_ELEMENT_NODE && node->name != nullptr &&
         std::strcmp(reinterpret_cast<const char *>(node->name), name) == 0;
}

// The element's ancestors, nearest first, carry exactly these names.
bool hasAncestors(const xmlNode *node, std::initializer_list<const char *> names) {
  // The walk goes up one parent per name and stops at the first mismatch. Running past the root is
  // harmless because named() refuses null and non-element nodes before p is followed again. What
  // lies above the last name is not looked at, so a list has to end with the root's name to pin
  // the full path.
  const xmlNode *p = node->parent;
  for (const char *name : names) {
    if (!named(p, name)) return false;
    p = p->parent;
  }
  return true;
}

// Visits node, its following siblings and all elements below them, parents before children. The
// same visit object is handed down the recursion, so counters captured by a caller add up over the
// whole tree. The recursion is as deep as the elements are nested.
template <typename F>
void forEachElement(xmlNodePtr node, F &&visit) {
  for (; node != nullptr; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    visit(node);
    forEachElement(node->children, visit);
  }
}

// The returned pointer belongs to the node and dies with the document, so callers copy it into a
// string.
const char *text(const xmlNode *node) {
  return node->content != nullptr ? reinterpret_cast<const char *>(node->content) : "";
}

// ---- Kind ----

unsigned char classify_xml_document(xmlNodePtr root) {
  // The root's name decides everything except for StyledLayerDescriptor. A FeatureTypeStyle root
  // counts as a vector style whatever symbolizers it holds. Zero means a plain XML document from
  // which no items are taken.
  if (root == nullptr) return 0;
  if (named(root, "MD_Metadata")) return kFlagIsoMetadata;
  for (const char *n : {"FeatureTypeStyle", "PointSymbolizer", "LineSymbolizer", "PolygonSymbolizer", "TextSymbolizer"})
    if (named(root, n)) return kFlagVectorStyle;
  if (named(root, "RasterSymbolizer") || named(root, "CoverageStyle")) return kFlagRasterStyle;
  if (named(root, "svg")) return kFlagSvg;
  if (!named(root, "StyledLayerDescriptor")) return 0;
  int styles = 0, vectorSymbolizers = 0, rasterSymbolizers = 0;
  // A layer descriptor has the same root for vector and raster styles, so its content has to be
  // counted.
  forEachElement(root, [&](xmlNodePtr n) {
    if (named(n, "FeatureTypeStyle") || named(n, "CoverageStyle")) styles++;
    if (named(n, "PointSymbolizer") || named(n, "LineSymbolizer") || named(n, "PolygonSymbolizer")) vectorSymbolizers++;
    if (named(n, "RasterSymbolizer")) rasterSymbolizers++;
  });
  unsigned char kind = kFlagSld | kFlagVectorStyle;
  // The raster flag is added to the vector one and does not replace it. One FeatureTypeStyle with
  // one RasterSymbolizer gives styles 1, vector 0, raster 1 and so all three flags; a second
  // RasterSymbolizer makes the count 2 and leaves just the SLD and vector flags.
  if (styles == 1 && vectorSymbolizers == 0 && rasterSymbolizers == 1) kind |= kFlagRasterStyle;
  return kind;
}

// ---- ISO metadata ----

// The one text inside CharacterString inside an element that passes accept; absent when
// there is none or more than one in the document.
template <typename F>
std::optional<std::string> uniqueCharacterString(xmlNodePtr root, F &&accept) {
  // Text nodes are counted, not elements: an empty CharacterString adds nothing, while two
  // matching titles bring found to 2 and the item is dropped instead of one being picked.
  int found = 0;
  std::string value;
  forEachElement(root, [&](xmlNodePtr n) {
    if (!named(n, "CharacterString") || n->parent == nullptr || !accept(n->parent)) return;
    for (xmlNodePtr c = n->children; c != nullptr; c = c->next) {
      if (c->type != XML_TEXT_NODE) continue;
      found++;
      value = text(c);
    }
  });
  if (found != 1) return std::nullopt;
  return value;
}

void find_iso_metadata_items(xmlNodePtr root, BlobParts &parts) {
  // An absent value leaves the item as the empty string, which writeXmlBlob stores with length 0.
  auto take = [&](int index, std::optional<std::string> v) {
    if (v) parts.items[index] = std::move(*v);
  };
  take(kFileId, uniqueCharacterString(root, [](xmlNodePtr e) {
         return named(e, "fileIdentifier") && hasAncestors(e, {"MD_Metadata"});
       }));
  take(kParentId, uniqueCharacterString(root, [](xmlNodePtr e) {
         return named(e, "parentIdentifier") && hasAncestors(e, {"MD_Metadata"});
       }));
  // The long path keeps out titles of other citations, such as those of a thesaurus or a quality
  // report, which would otherwise make the title ambiguous.
  take(kTitle, uniqueCharacterString(root, [](xmlNodePtr e) {
         return named(e, "title") && hasAncestors(e, {"CI_Citation", "citation", "MD_DataIdentification",
                                                      "identificationInfo", "MD_Metadata"});
       }));
  take(kAbstract, uniqueCharacterString(root, [](xmlNodePtr e) {
         return named(e, "abstract") && hasAncestors(e, {"MD_DataIdentification", "identificationInfo", "MD_Metadata"});
       }));
}

// One bound of a bounding box: the text inside Decimal inside the element of that name,
// found exactly once.
bool boxValue(xmlNodePtr box, const char *name, double &value) {
  // Looks at direct children at each of the three levels. The value may stay unset or hold the
  // last of several numbers when the result is false, so a caller must test the result before
  // using it.
  int found = 0;
  for (xmlNodePtr e = box->children; e != nullptr; e = e->next) {
    if (!named(e, name)) continue;
    for (xmlNodePtr d = e->children; d != nullptr; d = d->next) {
      if (!named(d, "Decimal")) continue;
      for (xmlNodePtr t = d->children; t != nullptr; t = t->next) {
        if (t->type != XML_TEXT_NODE) continue;
        found++;
        value = veskParseNumber(text(t));
      }
    }
  }
  return found == 1;
}

void find_iso_bounding_boxes(xmlNodePtr root, BlobParts &parts) {
  // Created at the first complete box, so metadata without one keeps an empty geometry item.
  veskGeomColl *geom = nullptr;
  forEachElement(root, [&](xmlNodePtr n) {
    if (!named(n, "EX_GeographicBoundingBox") ||
        !hasAncestors(n, {"geographicElement", "EX_Extent", "extent", "MD_DataIdentification", "identificationInfo",
                          "MD_Metadata"}))
      return;
    // A box lacking one of its bounds, or giving one twice, is skipped as a whole; other boxes of
    // the document still count.
    double west, east, south, north;
    if (!boxValue(n, "westBoundLongitude", west) || !boxValue(n, "eastBoundLongitude", east) ||
        !boxValue(n, "southBoundLatitude", south) || !boxValue(n, "northBoundLatitude", north))
      return;
    if (geom == nullptr) {
      geom = veskAllocGeomColl();
      if (geom == nullptr) return;
      // The coordinates are longitude as x and latitude as y in degrees, which is what SRID 4326
      // stands for. The type is declared as multipolygon even when there is a single box.
      geom->Srid = 4326;
      geom->DeclaredType = VESK_MULTIPOLYGON;
    }
    veskPolygon *pg = veskAddPolygonToGeomColl(geom, 5, 0);
    if (pg == nullptr) return;
    // Five x,y pairs, counterclockwise from the south-west corner, with the first repeated to
    // close the ring. West 10, east 12, south 40, north 41 give (10 40), (12 40), (12 41), (10
    // 41), (10 40). The array must match the 5 points asked for above, since it is copied over the
    // coordinates in one go.
    const double ring[10] = {west, south, east, south, east, north, west, north, west, south};
    std::memcpy(pg->Exterior->Coords, ring, sizeof ring);
  });
  if (geom == nullptr) return;
  // The coordinates were written straight into the rings, so the extent is computed once all
  // polygons are in place and before encoding.
  veskMbrGeometry(geom);
  const quorvex::blob::EncodedBlob encoded = quorvex::blob::encodeAndFree(geom);
  if (encoded.bytes != nullptr && encoded.size > 0)
    parts.items[kGeometry].assign(reinterpret_cast<const char *>(encoded.bytes.get()),
                                  static_cast<size_t>(encoded.size));
}

// ---- Styles ----

bool firstChildText(xmlNodePtr element, std::string &out) {
  // Leaves out untouched unless the very first child is a text node, so a Title that opens with an
  // element or a comment does not erase a value found earlier.
  if (element->children == nullptr || element->children->type != XML_TEXT_NODE) return false;
  out = text(element->children);
  return true;
}

// Descends into Description alone, so titles of the layers and styles further down are not
// mistaken for the document's own. A later match overwrites an earlier one: Title "A" followed by
// a Description holding Title "B" ends as "B".
void sldDescriptions(xmlNodePtr parent, BlobParts &parts) {
  for (xmlNodePtr c = parent->children; c != nullptr; c = c->next) {
    if (named(c, "Title"))
      firstChildText(c, parts.items[kTitle]);
    else if (named(c, "Abstract"))
      firstChildText(c, parts.items[kAbstract]);
    else if (named(c, "Description"))
      sldDescriptions(c, parts);
  }
}

void find_sld_items(xmlNodePtr root, BlobParts &parts) {
  for (xmlNodePtr c = root->children; c != nullptr; c = c->next)
    if (named(c, "Name")) firstChildText(c, parts.items[kName]);
  sldDescriptions(root, parts);
}

// styleScope says that an enclosing element is a style, ruleScope that one is a Rule. Texts are
// taken inside a style but outside its rules, so the Name of a FeatureTypeStyle is kept and the
// Name of a Rule is not. With several matches the last in document order wins.
void seWalk(xmlNodePtr node, bool styleScope, bool ruleScope, BlobParts &parts) {
  for (; node != nullptr; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    if (styleScope && !ruleScope) {
      if (named(node, "Name"))
        firstChildText(node, parts.items[kName]);
      else if (named(node, "Title"))
        firstChildText(node, parts.items[kTitle]);
      else if (named(node, "Abstract"))
        firstChildText(node, parts.items[kAbstract]);
    }
    // The scopes are worked out after the test above because they apply to the children, not to
    // this node or its siblings.
    const bool style = styleScope || named(node, "FeatureTypeStyle") || named(node, "CoverageStyle");
    const bool rule = ruleScope || named(node, "Rule");
    seWalk(node->children, style, rule, parts);
  }
}

// A bare symbolizer has no style element around it, so the style scope is opened from the start;
// otherwise seWalk would find nothing in it.
void find_se_items(xmlNodePtr root, BlobParts &parts) {
  bool symbolizerRoot = false;
  for (const char *n : {"PointSymbolizer", "LineSymbolizer", "PolygonSymbolizer", "TextSymbolizer", "RasterSymbolizer"})
    if (named(root, n)) symbolizerRoot = true;
  seWalk(root, symbolizerRoot, false, parts);
}

struct DocFree {
  void operator()(xmlDoc *d) const { xmlFreeDoc(d); }
};

// libxml2's messages while a schema file is read and compiled, each as a plain message
// (no excerpt of the file, which the generic handler would print).
void collectSchemaLoadError(void *ctx, xmlErrorPtr error) {
  // libxml2 calls this from C code, which an exception must not cross. When memory runs out the
  // message is lost and loading goes on.
  if (ctx == nullptr || error == nullptr || error->message == nullptr) return;
  try {
    static_cast<std::vector<std::string> *>(ctx)->emplace_back(error->message);
  } catch (const std::bad_alloc &) {
  }
}

// Loads and compiles a schema: the three objects, or false. A schema that cannot be used
// leaves "cannot use the schema <uri>" and libxml2's reasons, cleared of every text of the
// files read, in the validation-error buffer.
bool loadSchema(const ConnectionCache *cache, const char *uri, xmlDocPtr &doc, xmlSchemaParserCtxtPtr &parser,
                xmlSchemaPtr &schema) {
  // Cleared first so that the cleanup at the end can tell which objects were made.
  doc = nullptr;
  parser = nullptr;
  schema = nullptr;
  std::vector<std::string> messages;
  const char *failure = nullptr;
  {
    // The loader has to outlive the reading of the messages, since withoutFileText is asked to
    // clean each of them. The handler declared after it is removed first when the block ends,
    // before the messages vector it points to goes away.
    LocalFileLoader loader;
    struct StructuredRoute {
      explicit StructuredRoute(void *ctx) { xmlSetStructuredErrorFunc(ctx, collectSchemaLoadError); }
      ~StructuredRoute() { xmlSetStructuredErrorFunc(nullptr, nullptr); }
    } route(&messages);
    doc = readLocalDocument(uri, kParseOptions, &loader);
    if (doc == nullptr) {
      failure = "unable to load the Schema\n";
    } else if ((parser = xmlSchemaNewDocParserCtxt(doc)) == nullptr) {
      failure = "unable to prepare the Schema Context\n";
    } else if ((schema = xmlSchemaParse(parser)) == nullptr) {
      failure = "invalid Schema\n";
    }
    if (failure != nullptr && cacheUsable(cache) && cache->validationErrors != nullptr) {
      try {
        std::string text = std::string("cannot use the schema ") + uri;
        // Without a document and without a message from libxml2 there is no reason to quote, so
        // one is supplied. Otherwise the messages follow the URI, the first after ": " and the
        // others after "; ".
        if (messages.empty() && doc == nullptr) text += ": not a readable regular file";
        for (size_t i = 0; i < messages.size(); i++)
          text += (i == 0 ? ": " : "; ") + loader.withoutFileText(messages[i]);
        text += "\n";
        veskAppendToOutBuffer(cache->validationErrors, text.c_str());
      } catch (const std::bad_alloc &) {
      }
    }
  }
  // On success the caller takes over all three objects and must free them or pass them to the
  // cache.
  if (failure == nullptr) return true;
  quorvex::logText(failure);
  // A failure means that no schema was compiled, so just the parser context and the document can
  // need freeing.
  if (parser != nullptr) xmlSchemaFreeParserCtxt(parser);
  if (doc != nullptr) xmlFreeDoc(doc);
  doc = nullptr;
  parser = nullptr;
  return false;
}

void buildBlob(const ConnectionCache *cache, const unsigned char *xml, int xml_size, int compressed,
               const char *schemaURI, unsigned char **result, int *size, char **parsing_errors,
               char **validation_errors) {
  const bool usable = cacheUsable(cache);
  // Passes on the pointers the cache getters return, without copying them. Without a usable cache
  // the outputs stay null.
  auto report = [&](bool parse, bool validate) {
    if (!usable) return;
    if (parse && parsing_errors != nullptr) *parsing_errors = const_cast<char *>(veskXmlBlobGetLastParseError(cache));
    if (validate && validation_errors != nullptr)
      *validation_errors = const_cast<char *>(veskXmlBlobGetLastValidateError(cache));
  };
  if (xml == nullptr || xml_size < 0) return;

  xmlDocPtr schemaDoc = nullptr;
  xmlSchemaParserCtxtPtr schemaParser = nullptr;
  xmlSchemaPtr schema = nullptr;
  bool schemaOwned = false;  // true when the cache did not take the schema
  // Holds references, so it sees the schema objects and the ownership flag as they stand when the
  // function ends, be it by a return or an exception. Objects the cache holds are left alone.
  struct SchemaRelease {
    bool &owned;
    xmlDocPtr &d;
    xmlSchemaParserCtxtPtr &p;
    xmlSchemaPtr &s;
    ~SchemaRelease() {
      if (!owned) return;
      xmlSchemaFreeParserCtxt(p);
      xmlSchemaFree(s);
      xmlFreeDoc(d);
    }
  } schemaRelease{schemaOwned, schemaDoc, schemaParser, schema};
  // A cache hit skips loading. A schema that cannot be loaded ends the call before the document is
  // parsed.
  if (schemaURI != nullptr && !find_cached_xml_schema(cache, schemaURI, &schemaDoc, &schemaParser, &schema)) {
    if (!loadSchema(cache, schemaURI, schemaDoc, schemaParser, schema)) {
      report(false, true);
      return;
    }
    schemaOwned = !store_cached_xml_schema(cache, schemaURI, schemaDoc, schemaParser, schema);
  }

  std::unique_ptr<xmlDoc, DocFree> doc;
  {
    // The block ends the error route and the loader as soon as parsing is over, so that validation
    // can set up its own.
    ErrorRoute route(cache, Route::Parse);
    LocalFileLoader loader;
    doc.reset(parseMemory(xml, xml_size));
  }
  if (!doc) {
    quorvex::logMessage("XML parsing error\n");
    report(true, false);
    return;
  }

  if (schema != nullptr) {
    ErrorRoute route(cache, Route::Validate);
    LocalFileLoader loader;
    xmlSchemaValidCtxtPtr valid = xmlSchemaNewValidCtxt(schema);
    if (valid == nullptr) {
      quorvex::logMessage("unable to prepare a validation context\n");
      report(false, true);
      return;
    }
    // Zero means valid; a positive code means an invalid document and -1 an internal error, and
    // both refuse the blob. The context is freed before the test so that neither path leaks it.
    const int rc = xmlSchemaValidateDoc(valid, doc.get());
    xmlSchemaFreeValidCtxt(valid);
    if (rc != 0) {
      quorvex::logMessage("Schema validation failed\n");
      report(false, true);
      return;
    }
  }

  BlobParts parts;
  xmlNodePtr root = xmlDocGetRootElement(doc.get());
  parts.kind = classify_xml_document(root);
  // Equality is enough here because the classifier returns the ISO flag on its own.
  if (parts.kind == kFlagIsoMetadata) {
    find_iso_metadata_items(root, parts);
    find_iso_bounding_boxes(root, parts);
  } else if (named(root, "StyledLayerDescriptor")) {
    find_sld_items(root, parts);
  } else if (parts.kind & (kFlagVectorStyle | kFlagRasterStyle)) {
    find_se_items(root, parts);
  }
  // The items are copies and the payload comes from the caller's bytes, not from the tree, so the
  // blob keeps the text exactly as it was passed in.
  doc.reset();

  unsigned char *packed = nullptr;
  parts.documentLength = xml_size;
  parts.compressed = compressed != 0;
  if (parts.compressed) {
    // compressBound gives the worst-case size to allocate; compress then replaces bound with the
    // size really used, which must fit the int payload length.
    uLongf bound = compressBound(static_cast<uLong>(xml_size));
    packed = static_cast<unsigned char *>(std::malloc(bound));
    if (packed == nullptr || compress(packed, &bound, xml, static_cast<uLong>(xml_size)) != Z_OK ||
        bound > 0x7FFFFFFF) {
      quorvex::logMessage("XmlBLOB DEFLATE compress error\n");
      std::free(packed);
      return;
    }
    parts.payload = packed;
    parts.payloadLength = static_cast<int>(bound);
  } else {
    // Borrowed from the caller, not copied; packed stays null, so the free below does nothing.
    parts.payload = xml;
    parts.payloadLength = xml_size;
  }
  // A document that failed its schema has already returned, so the URI can be recorded;
  // writeXmlBlob derives the validated flag from it.
  if (schemaURI != nullptr) parts.uri = schemaURI;
  writeXmlBlob(parts, result, size);
  std::free(packed);
  if (*result != nullptr) report(true, true);
}

}  // namespace
}  // namespace quorvex::xml

using namespace quorvex::xml;

// On success *result is a malloc'ed buffer that the caller frees; on failure it is null and *size
// is 0.
extern "C" void veskXmlToBlob(const ConnectionCache *cache, const unsigned char *xml, int xml_size, int compressed,
                              const char *schemaURI, unsigned char **result, int *size, char **parsing_errors,
                              char **validation_errors) {
  // Emptied at the start so that the messages reported belong to this call and not to an earlier
  // document.
  if (cacheUsable(cache)) {
    resetBuffer(cache->parseErrors);
    resetBuffer(cache->validationErrors);
  }
  *result = nullptr;
  *size = 0;
  if (parsing_errors != nullptr) *parsing_errors = nullptr;
  if (validation_errors != nullptr) *validation_errors = nullptr;
  // Strings and vectors below may throw, and an exception must not leave a function with C
  // linkage.
  try {
    buildBlob(cache, xml, xml_size, compressed, schemaURI, result, size, parsing_errors, validation_errors);
  } catch (const std::bad_alloc &) {
    std::free(*result);
    *result = nullptr;
    *size = 0;
  }
  // A null handler brings back libxml2's default one, which prints to stderr. It runs after
  // failures as well, so no handler tied to this connection stays installed.
  xmlSetGenericErrorFunc(stderr, nullptr);
}
