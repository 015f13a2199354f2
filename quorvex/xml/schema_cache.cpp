// The per-connection cache of compiled XML Schemas: sixteen entries keyed by URI, the least
// recently used one replaced when all are taken.
#include <libxml/xmlschemas.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "quorvex/xml/xml_internal.h"

// Releases cache entries, and finds and stores them by comparing URI strings. A hit stamps
// lastUsed and lends out the entry's own pointers, which the entry keeps owning; a successful
// store takes over the document, parser context and schema it is given. Both calls cast the const
// away from the cache because even a lookup writes to it. A null schemaUri is what marks an entry
// as free.
extern "C" void veskFreeXmlSchemaCacheItem(struct XmlSchemaCacheItem *item) {
  if (item == nullptr) return;
  std::free(item->schemaUri);
  if (item->schemaParserContext != nullptr) xmlSchemaFreeParserCtxt(item->schemaParserContext);
  if (item->compiledSchema != nullptr) xmlSchemaFree(item->compiledSchema);
  if (item->schemaDocument != nullptr) xmlFreeDoc(item->schemaDocument);
  // Null fields mark the entry as free and turn a second release of it into a no-op.
  item->schemaUri = nullptr;
  item->schemaParserContext = nullptr;
  item->compiledSchema = nullptr;
  item->schemaDocument = nullptr;
}

namespace quorvex::xml {

int find_cached_xml_schema(const ConnectionCache *cache, const char *uri, xmlDocPtr *doc,
                           xmlSchemaParserCtxtPtr *parser, xmlSchemaPtr *schema) {
  if (!cacheUsable(cache) || uri == nullptr) return 0;
  auto *items = const_cast<ConnectionCache *>(cache)->schemaCache;
  for (int i = 0; i < QUORVEX_SCHEMA_CACHE_SIZE; i++) {
    XmlSchemaCacheItem &item = items[i];
    if (item.schemaUri == nullptr || std::strcmp(item.schemaUri, uri) != 0) continue;
    item.lastUsed = static_cast<int64_t>(std::time(nullptr));
    *doc = item.schemaDocument;
    *parser = item.schemaParserContext;
    *schema = item.compiledSchema;
    return 1;
  }
  return 0;
}

bool store_cached_xml_schema(const ConnectionCache *cache, const char *uri, xmlDocPtr doc,
                             xmlSchemaParserCtxtPtr parser, xmlSchemaPtr schema) {
  if (!cacheUsable(cache) || uri == nullptr) return false;
  // The key is copied before any entry is touched, so a failed copy leaves the cache as it was.
  char *key = copyText(uri);
  if (key == nullptr) return false;  // not stored: the caller keeps the objects
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  auto *items = const_cast<ConnectionCache *>(cache)->schemaCache;
  int chosen = -1;
  for (int i = 0; i < QUORVEX_SCHEMA_CACHE_SIZE; i++) {
    if (items[i].schemaUri == nullptr) {
      chosen = i;
      break;
    }
  }
  if (chosen < 0) {
    chosen = 0;
    // The strict comparison keeps the lowest index on a tie, which stamps in whole seconds can
    // easily give: with 50, 40, 40 in the first three entries, entry 1 is replaced.
    for (int i = 1; i < QUORVEX_SCHEMA_CACHE_SIZE; i++)
      if (items[i].lastUsed < items[chosen].lastUsed) chosen = i;
  }
  XmlSchemaCacheItem &item = items[chosen];
  // Pointers that an earlier lookup returned for a replaced entry are dead from here on.
  veskFreeXmlSchemaCacheItem(&item);
  item.lastUsed = now;
  item.schemaUri = key;
  item.schemaDocument = doc;
  item.schemaParserContext = parser;
  item.compiledSchema = schema;
  return true;
}

}  // namespace quorvex::xml
