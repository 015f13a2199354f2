// Every XmlBLOB reader over arbitrary bytes: the structural check, flag tests, item getters,
// compression switching and the document readers (stored, serialised, UTF-8 text). Input that
// starts like XML is also built into an XmlBLOB (classification, item and footprint
// extraction over hostile trees) and read back, and parsed as a tree whose namespaces are
// collected and over which XPath expressions are evaluated (entity references included).
#include <libxml/xpathInternals.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "quorvex/quorvex.h"
#include "quorvex/xml/xml_internal.h"

namespace {

void readAll(const unsigned char *blob, int n) {
  veskIsValidXmlBlob(blob, n);
  veskIsSldStyleXmlBlob(blob, n);
  veskXmlBlobGetDocumentSize(blob, n);
  std::free(veskXmlBlobGetSchemaURI(blob, n));
  std::free(veskXmlBlobGetFileId(blob, n));
  std::free(veskXmlBlobGetParentId(blob, n));
  std::free(veskXmlBlobGetName(blob, n));
  std::free(veskXmlBlobGetTitle(blob, n));
  std::free(veskXmlBlobGetAbstract(blob, n));
  unsigned char *out = nullptr;
  int outSize = 0;
  veskXmlBlobGetGeometry(blob, n, &out, &outSize);
  std::free(out);
  veskXmlBlobCompression(blob, n, 1, &out, &outSize);
  std::free(out);
  veskXmlBlobCompression(blob, n, 0, &out, &outSize);
  std::free(out);
  for (int indent : {-1, 0, 3}) {
    veskXmlFromBlob(blob, n, indent, &out, &outSize);
    std::free(out);
    std::free(veskXmlTextFromBlob(blob, n, indent));
  }
  std::free(veskXmlBlobGetEncoding(blob, n));
}

// The tree walks of the XPath road: the namespace list, evaluation with it, and the
// document's own schema location.
void walkTree(const ConnectionCache *cache, const unsigned char *bytes, int n) {
  xmlDocPtr doc = quorvex::xml::parseMemory(bytes, n);
  if (doc == nullptr) return;
  quorvex::xml::collect_xml_namespaces(xmlDocGetRootElement(doc));
  for (const char *expression : {"/*", "//*", "//@*", "//text()", "/*/node()", "//dflt:*"}) {
    xmlXPathContextPtr context = nullptr;
    xmlXPathObjectPtr result = nullptr;
    if (quorvex::xml::xpath_eval_document(cache, doc, expression, &context, &result)) {
      xmlXPathFreeObject(result);
      xmlXPathFreeContext(context);
    }
  }
  xmlFreeDoc(doc);
  std::free(veskXmlGetInternalSchemaURI(cache, bytes, n));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 20)) return 0;
  // The cache keeps libxml2's messages out of the fuzzer's output.
  static ConnectionCache *cache = quorvex_alloc_connection();
  // A block of exactly the input's size, so that an over-read is caught.
  auto *blob = static_cast<unsigned char *>(std::malloc(size == 0 ? 1 : size));
  if (blob == nullptr) return 0;
  if (size > 0) std::memcpy(blob, data, size);
  const int n = static_cast<int>(size);
  readAll(blob, n);
  if (size > 0 && data[0] == '<') {
    unsigned char *built = nullptr;
    int builtSize = 0;
    walkTree(cache, blob, n);
    veskXmlToBlob(cache, blob, n, size & 1, nullptr, &built, &builtSize, nullptr, nullptr);
    if (built != nullptr) readAll(built, builtSize);
    std::free(built);
  }
  std::free(blob);
  return 0;
}
