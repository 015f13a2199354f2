// The XB_ SQL functions over XmlBLOB values. Arguments are tested in order; the first of a
// wrong type answers NULL (-1 for the tests and XB_StoreXML); no SQL error is raised.
#include <cstdlib>
#include <cstring>

#include "quorvex/xml/xml_registrations.h"
#include "quorvex/xml/xml_internal.h"
#include "quorvex/runtime/registry_rows.hpp"

using namespace quorvex::xml;

namespace {

// Turns SQL calls on XML values into calls of the vesk functions, and what those return into SQL
// results. Most wrappers check their arguments and pass a callable to answerFlag, answerNewText or
// answerNewBlob, which extract the BLOB, run the callable and set the result, handing new buffers
// over to SQLite. The connection cache arrives as the function's user data and links separate
// calls, since the last error texts and the compiled schemas are reached through it. The row
// tables at the end tie SQL names and argument counts to wrappers, so they decide which optional
// arguments a wrapper can see.
const ConnectionCache *cacheOf(sqlite3_context *context) {
  return static_cast<const ConnectionCache *>(sqlite3_user_data(context));
}

// Every caller has checked isBlob first, so no conversion takes place and size and pointer
// describe the same bytes. The memory stays SQLite's and must not be freed here. An empty BLOB
// gives a null pointer with size 0.
const unsigned char *blobArg(sqlite3_value *v, int &size) {
  size = sqlite3_value_bytes(v);
  return static_cast<const unsigned char *>(sqlite3_value_blob(v));
}

const char *textArg(sqlite3_value *v) { return reinterpret_cast<const char *>(sqlite3_value_text(v)); }

// SQLite takes over the buffer itself and later calls std::free on it, so it must come from
// malloc, and the caller must neither free nor use it afterwards.
void answerBlob(sqlite3_context *context, unsigned char *bytes, int size) {
  if (bytes == nullptr)
    sqlite3_result_null(context);
  else
    sqlite3_result_blob(context, bytes, size, std::free);
}

// Ownership passes as in answerBlob. The length comes from strlen, so the text has to end in a
// zero byte.
void answerText(sqlite3_context *context, char *text) {
  if (text == nullptr)
    sqlite3_result_null(context);
  else
    sqlite3_result_text(context, text, static_cast<int>(std::strlen(text)), std::free);
}

// The text still belongs to the cache, so SQLite makes its own copy; answerText would have it
// freed while the cache still points to it.
void answerCacheText(sqlite3_context *context, const char *text) {
  if (text == nullptr)
    sqlite3_result_null(context);
  else
    sqlite3_result_text(context, text, -1, SQLITE_TRANSIENT);
}

// These three look at the type as it is, without converting: the text '1' does not count as an
// INTEGER, and neither does 1.0. SQL NULL fails all of them.
bool isBlob(sqlite3_value *v) { return sqlite3_value_type(v) == SQLITE_BLOB; }
bool isInt(sqlite3_value *v) { return sqlite3_value_type(v) == SQLITE_INTEGER; }
bool isText(sqlite3_value *v) { return sqlite3_value_type(v) == SQLITE_TEXT; }

using FlagTest = int (*)(const unsigned char *, int);
// The -1 keeps a value that is no BLOB apart from what the test itself answers: XB_IsValid('abc')
// and XB_IsValid(NULL) both give -1 without calling the test.
void answerFlag(sqlite3_context *context, sqlite3_value **argv, FlagTest test) {
  if (!isBlob(argv[0])) {
    sqlite3_result_int(context, -1);
    return;
  }
  int size = 0;
  const unsigned char *blob = blobArg(argv[0], size);
  // The test receives a null pointer and size 0 for an empty BLOB.
  sqlite3_result_int(context, test(blob, size));
}

// The shapes of most XB_ functions: the first argument a BLOB (any other type answers NULL),
// handed with its size to get, whose new malloc'ed text (answerNewText) or buffer
// (answerNewBlob: get(blob, size, &out, &outSize)) is the answer; NULL when it gives none.
template <typename Get>
void answerNewText(sqlite3_context *context, sqlite3_value **argv, Get get) {
  if (!isBlob(argv[0])) {
    sqlite3_result_null(context);
    return;
  }
  int size = 0;
  const unsigned char *blob = blobArg(argv[0], size);
  // get must return memory from malloc or null, because answerText passes it on to std::free.
  answerText(context, get(blob, size));
}

template <typename Get>
void answerNewBlob(sqlite3_context *context, sqlite3_value **argv, Get get) {
  if (!isBlob(argv[0])) {
    sqlite3_result_null(context);
    return;
  }
  int size = 0;
  const unsigned char *blob = blobArg(argv[0], size);
  // Starting from null and 0 means that a get which produces nothing ends in SQL NULL. Its return
  // value is not looked at, so the buffer alone decides the answer.
  unsigned char *out = nullptr;
  int outSize = 0;
  get(blob, size, &out, &outSize);
  answerBlob(context, out, outSize);
}

// An optional INTEGER argument at index i: false when it is there and of another type.
bool optionalInt(int argc, sqlite3_value **argv, int i) { return argc <= i || isInt(argv[i]); }

// The schema argument of XB_Create and XB_SchemaValidate: a TEXT URI, or an INTEGER asking
// for the location the document names itself (NULL when it names none). false: wrong type.
bool schemaArg(sqlite3_context *context, sqlite3_value *v, const unsigned char *xml, int xmlSize, char *&uri) {
  // On true the caller owns uri and frees it with std::free. On false uri is null, so there is
  // nothing to release.
  uri = nullptr;
  if (isText(v)) {
    uri = copyText(textArg(v));
    return uri != nullptr;
  }
  // Only the type counts, not the number: 0 asks for the document's own schema location just as 1
  // does.
  if (isInt(v)) {
    uri = veskXmlGetInternalSchemaURI(cacheOf(context), xml, xmlSize);
    return uri != nullptr;
  }
  return false;
}

}  // namespace

namespace quorvex::xml {

// The first argument is the XML document itself, not an XmlBLOB. XB_Create(doc) compresses and
// passes no schema; XB_Create(doc, 0, 1) passes 0 for compression and uses the schema location
// that doc names.
static void fnct_XB_Create(sqlite3_context *context, int argc, sqlite3_value **argv) {
  if (!isBlob(argv[0]) || !optionalInt(argc, argv, 1)) {
    sqlite3_result_null(context);
    return;
  }
  int size = 0;
  const unsigned char *xml = blobArg(argv[0], size);
  const int compressed = argc >= 2 ? sqlite3_value_int(argv[1]) : 1;
  char *uri = nullptr;
  // A schema that was asked for but could not be determined ends the call with NULL, instead of
  // going on as if none had been wanted.
  if (argc >= 3 && !schemaArg(context, argv[2], xml, size, uri)) {
    sqlite3_result_null(context);
    return;
  }
  unsigned char *out = nullptr;
  int outSize = 0;
  veskXmlToBlob(cacheOf(context), xml, size, compressed, uri, &out, &outSize, nullptr, nullptr);
  // uri is null when there was no schema argument, which std::free accepts.
  std::free(uri);
  answerBlob(context, out, outSize);
}

// Unpacks the XML from the BLOB and builds a new BLOB from it with the schema. The compression
// setting of the input is not carried over: with two arguments the new BLOB is always requested
// with compressed set to 1.
static void fnct_XB_SchemaValidate(sqlite3_context *context, int argc, sqlite3_value **argv) {
  // Testing the type of the schema argument here avoids unpacking the document for a call that
  // must answer NULL anyway.
  if (!isBlob(argv[0]) || !(isText(argv[1]) || isInt(argv[1])) || !optionalInt(argc, argv, 2)) {
    sqlite3_result_null(context);
    return;
  }
  int size = 0;
  const unsigned char *blob = blobArg(argv[0], size);
  const int compressed = argc >= 3 ? sqlite3_value_int(argv[2]) : 1;
  unsigned char *xml = nullptr;
  int xmlSize = 0;
  // The unpacked XML is a new buffer owned by this function. schemaArg and veskXmlToBlob both read
  // from it, so it is freed after them, and also on the early return between them.
  veskXmlFromBlob(blob, size, -1, &xml, &xmlSize);
  if (xml == nullptr) {
    sqlite3_result_null(context);
    return;
  }
  char *uri = nullptr;
  if (!schemaArg(context, argv[1], xml, xmlSize, uri)) {
    std::free(xml);
    sqlite3_result_null(context);
    return;
  }
  unsigned char *out = nullptr;
  int outSize = 0;
  veskXmlToBlob(cacheOf(context), xml, xmlSize, compressed, uri, &out, &outSize, nullptr, nullptr);
  std::free(uri);
  std::free(xml);
  answerBlob(context, out, outSize);
}

static void fnct_XB_GetPayload(sqlite3_context *context, int argc, sqlite3_value **argv) {
  if (!isBlob(argv[0]) || !optionalInt(argc, argv, 1)) {
    sqlite3_result_null(context);
    return;
  }
  // The default of -1 is the same indent that XB_SchemaValidate passes when it unpacks a document
  // for its own use.
  const int indent = argc >= 2 ? sqlite3_value_int(argv[1]) : -1;
  answerNewBlob(context, argv, [indent](const unsigned char *blob, int size, unsigned char **out, int *outSize) {
    veskXmlFromBlob(blob, size, indent, out, outSize);
  });
}

// Differs from XB_GetPayload in the type of its answer, which is TEXT instead of a BLOB.
static void fnct_XB_GetDocument(sqlite3_context *context, int argc, sqlite3_value **argv) {
  if (!isBlob(argv[0]) || !optionalInt(argc, argv, 1)) {
    sqlite3_result_null(context);
    return;
  }
  const int indent = argc >= 2 ? sqlite3_value_int(argv[1]) : -1;
  answerNewText(context, argv,
                [indent](const unsigned char *blob, int size) { return veskXmlTextFromBlob(blob, size, indent); });
}

// The third argument of veskXmlBlobCompression sets the direction: 1 here, 0 in XB_Uncompress.
static void fnct_XB_Compress(sqlite3_context *context, int, sqlite3_value **argv) {
  answerNewBlob(context, argv, [](const unsigned char *blob, int size, unsigned char **out, int *outSize) {
    veskXmlBlobCompression(blob, size, 1, out, outSize);
  });
}

static void fnct_XB_Uncompress(sqlite3_context *context, int, sqlite3_value **argv) {
  answerNewBlob(context, argv, [](const unsigned char *blob, int size, unsigned char **out, int *outSize) {
    veskXmlBlobCompression(blob, size, 0, out, outSize);
  });
}

// The test functions take just the bytes and their size, which fits FlagTest directly, and they
// never see the connection cache.
static void fnct_XB_IsValid(sqlite3_context *context, int, sqlite3_value **argv) {
  answerFlag(context, argv, veskIsValidXmlBlob);
}
static void fnct_XB_IsCompressed(sqlite3_context *context, int, sqlite3_value **argv) {
  answerFlag(context, argv, veskIsCompressedXmlBlob);
}
static void fnct_XB_IsSchemaValidated(sqlite3_context *context, int, sqlite3_value **argv) {
  answerFlag(context, argv, veskIsSchemaValidatedXmlBlob);
}
static void fnct_XB_IsIsoMetadata(sqlite3_context *context, int, sqlite3_value **argv) {
  answerFlag(context, argv, veskIsIsoMetadataXmlBlob);
}
static void fnct_XB_IsSldSeVectorStyle(sqlite3_context *context, int, sqlite3_value **argv) {
  answerFlag(context, argv, veskIsSldSeVectorStyleXmlBlob);
}
static void fnct_XB_IsSldSeRasterStyle(sqlite3_context *context, int, sqlite3_value **argv) {
  answerFlag(context, argv, veskIsSldSeRasterStyleXmlBlob);
}
static void fnct_XB_IsSldStyle(sqlite3_context *context, int, sqlite3_value **argv) {
  answerFlag(context, argv, veskIsSldStyleXmlBlob);
}
static void fnct_XB_IsSvg(sqlite3_context *context, int, sqlite3_value **argv) {
  answerFlag(context, argv, veskIsSvgXmlBlob);
}

static void fnct_XB_GetDocumentSize(sqlite3_context *context, int, sqlite3_value **argv) {
  if (!isBlob(argv[0])) {
    sqlite3_result_null(context);
    return;
  }
  int size = 0;
  const unsigned char *blob = blobArg(argv[0], size);
  const int n = veskXmlBlobGetDocumentSize(blob, size);
  // A negative size stands for no answer and becomes NULL, while 0 is returned as a size.
  if (n < 0)
    sqlite3_result_null(context);
  else
    sqlite3_result_int(context, n);
}

// This getter and the ones after it already have the form answerNewText calls, so the function is
// passed without a lambda.
static void fnct_XB_GetSchemaURI(sqlite3_context *context, int, sqlite3_value **argv) {
  answerNewText(context, argv, veskXmlBlobGetSchemaURI);
}
static void fnct_XB_GetFileId(sqlite3_context *context, int, sqlite3_value **argv) {
  answerNewText(context, argv, veskXmlBlobGetFileId);
}
static void fnct_XB_GetParentId(sqlite3_context *context, int, sqlite3_value **argv) {
  answerNewText(context, argv, veskXmlBlobGetParentId);
}
static void fnct_XB_GetName(sqlite3_context *context, int, sqlite3_value **argv) {
  answerNewText(context, argv, veskXmlBlobGetName);
}
static void fnct_XB_GetTitle(sqlite3_context *context, int, sqlite3_value **argv) {
  answerNewText(context, argv, veskXmlBlobGetTitle);
}
static void fnct_XB_GetAbstract(sqlite3_context *context, int, sqlite3_value **argv) {
  answerNewText(context, argv, veskXmlBlobGetAbstract);
}
static void fnct_XB_GetEncoding(sqlite3_context *context, int, sqlite3_value **argv) {
  answerNewText(context, argv, veskXmlBlobGetEncoding);
}

static void fnct_XB_GetGeometry(sqlite3_context *context, int, sqlite3_value **argv) {
  answerNewBlob(context, argv, veskXmlBlobGetGeometry);
}

// Expects the XML document itself, as XB_Create does. The lambda is needed to bring in the cache,
// which answerNewText does not pass on.
static void fnct_XB_GetInternalSchemaURI(sqlite3_context *context, int, sqlite3_value **argv) {
  answerNewText(context, argv, [context](const unsigned char *xml, int size) {
    return veskXmlGetInternalSchemaURI(cacheOf(context), xml, size);
  });
}

}  // namespace quorvex::xml

namespace {

using SetIdFn = int (*)(const ConnectionCache *, const unsigned char *, int, const char *, unsigned char **, int *);

// XB_SetFileId and XB_SetParentId: a BLOB and a TEXT identifier.
void setIdentifier(sqlite3_context *context, sqlite3_value **argv, SetIdFn set) {
  // A NULL identifier fails the isText test too, so it cannot be used to clear an identifier; the
  // call answers NULL.
  if (!isBlob(argv[0]) || !isText(argv[1])) {
    sqlite3_result_null(context);
    return;
  }
  // The pointer refers to SQLite's own copy of the argument, which lasts for the whole call, so
  // the lambda can use it without copying.
  const char *id = textArg(argv[1]);
  answerNewBlob(context, argv,
                [context, id, set](const unsigned char *blob, int size, unsigned char **out, int *outSize) {
                  set(cacheOf(context), blob, size, id, out, outSize);
                });
}

}  // namespace

namespace quorvex::xml {

static void fnct_XB_SetFileId(sqlite3_context *context, int, sqlite3_value **argv) {
  setIdentifier(context, argv, veskXmlBlobSetFileId);
}

static void fnct_XB_SetParentId(sqlite3_context *context, int, sqlite3_value **argv) {
  setIdentifier(context, argv, veskXmlBlobSetParentId);
}

}  // namespace quorvex::xml

namespace {

using AddFn = int (*)(const ConnectionCache *, const unsigned char *, int, const char *, const char *, const char *,
                      const char *, const char *, unsigned char **, int *);

// Takes a BLOB, a TEXT identifier and four more values that may each be NULL. A NULL reaches add
// as a null pointer and so stays distinct from an empty text. With 'x', NULL, NULL, 'y' the array
// holds x, null, null, y.
void addIdentifier(sqlite3_context *context, sqlite3_value **argv, AddFn add) {
  if (!isBlob(argv[0]) || !isText(argv[1])) {
    sqlite3_result_null(context);
    return;
  }
  const char *names[4];
  for (int i = 0; i < 4; i++) {
    // Arguments 2 to 5 fill names 0 to 3 with no check of argc, so this relies on the rows
    // registering these functions with exactly six arguments.
    sqlite3_value *v = argv[2 + i];
    if (sqlite3_value_type(v) == SQLITE_NULL)
      names[i] = nullptr;
    else if (isText(v))
      names[i] = textArg(v);
    else {
      // One value of another type, such as a number, ends the call before add runs.
      sqlite3_result_null(context);
      return;
    }
  }
  const char *id = textArg(argv[1]);
  answerNewBlob(context, argv, [&](const unsigned char *blob, int size, unsigned char **out, int *outSize) {
    add(cacheOf(context), blob, size, id, names[0], names[1], names[2], names[3], out, outSize);
  });
}

}  // namespace

namespace quorvex::xml {

static void fnct_XB_AddFileId(sqlite3_context *context, int, sqlite3_value **argv) {
  addIdentifier(context, argv, veskXmlBlobAddFileId);
}

static void fnct_XB_AddParentId(sqlite3_context *context, int, sqlite3_value **argv) {
  addIdentifier(context, argv, veskXmlBlobAddParentId);
}

// The answer depends on what ran earlier on the same connection, and it is NULL when the cache
// gives no text. The next two functions work the same way.
static void fnct_XB_GetLastParseError(sqlite3_context *context, int, sqlite3_value **) {
  answerCacheText(context, veskXmlBlobGetLastParseError(cacheOf(context)));
}

static void fnct_XB_GetLastValidateError(sqlite3_context *context, int, sqlite3_value **) {
  answerCacheText(context, veskXmlBlobGetLastValidateError(cacheOf(context)));
}

static void fnct_XB_GetLastXPathError(sqlite3_context *context, int, sqlite3_value **) {
  answerCacheText(context, veskXmlBlobGetLastXPathError(cacheOf(context)));
}

// Text is handed on as it is, and the number from veskIsValidXPathExpression is the answer; -1
// from here means that the argument was not TEXT.
static void fnct_XB_IsValidXPathExpression(sqlite3_context *context, int, sqlite3_value **argv) {
  if (!isText(argv[0])) {
    sqlite3_result_int(context, -1);
    return;
  }
  sqlite3_result_int(context, veskIsValidXPathExpression(cacheOf(context), textArg(argv[0])));
}

static void fnct_XB_CacheFlush(sqlite3_context *context, int, sqlite3_value **) {
  const ConnectionCache *cache = cacheOf(context);
  // Releasing an entry nulls its schemaUri, so later lookups miss and the next store begins again
  // at entry 0. The answer is 1 even when no usable cache exists.
  if (cacheUsable(cache)) {
    auto *items = const_cast<ConnectionCache *>(cache)->schemaCache;
    for (int i = 0; i < QUORVEX_SCHEMA_CACHE_SIZE; i++) veskFreeXmlSchemaCacheItem(&items[i]);
  }
  sqlite3_result_int(context, 1);
}

static void fnct_XB_LoadXML(sqlite3_context *context, int, sqlite3_value **argv) {
  if (!isText(argv[0])) {
    sqlite3_result_null(context);
    return;
  }
  unsigned char *out = nullptr;
  int outSize = 0;
  if (!veskXmlLoad(cacheOf(context), textArg(argv[0]), &out, &outSize, nullptr)) {
    // After a failure out may be null or hold a buffer; std::free handles both, so nothing leaks.
    std::free(out);
    sqlite3_result_null(context);
    return;
  }
  answerBlob(context, out, outSize);
}

static void fnct_XB_StoreXML(sqlite3_context *context, int argc, sqlite3_value **argv) {
  if (!isBlob(argv[0]) || !isText(argv[1]) || !optionalInt(argc, argv, 2)) {
    sqlite3_result_int(context, -1);
    return;
  }
  int size = 0;
  const unsigned char *blob = blobArg(argv[0], size);
  // Only the row registered with three arguments gets as far as reading argv[2].
  const int indent = argc >= 3 ? sqlite3_value_int(argv[2]) : -1;
  sqlite3_result_int(context, veskXmlStore(blob, size, textArg(argv[1]), indent));
}

}  // namespace quorvex::xml

namespace quorvex::xml {
namespace {
using namespace quorvex::registration;

// XB_StoreXML has two rows for one wrapper, because SQLite registers a function separately for
// each argument count. These rows form a block of their own and can be registered apart from the
// others.
constexpr SqlRegistration kXmlFilesRows[] = {
    scalarRow("XB_LoadXML", 1, fnct_XB_LoadXML, CACHE | RELAXED),
    scalarRow("XB_StoreXML", 2, fnct_XB_StoreXML, RELAXED),
    scalarRow("XB_StoreXML", 3, fnct_XB_StoreXML, RELAXED),
};

// Each wrapper that calls cacheOf has CACHE in its row, and those without the flag never read
// their user data; a new wrapper has to keep to this. Flags belong to an argument count, not to a
// name: XB_Create is INNOCUOUS with one or two arguments but DIRECT with three, where a schema
// comes into play.
constexpr SqlRegistration kXmlBlobRows[] = {
    scalarRow("XB_Create", 1, fnct_XB_Create, CACHE | INNOCUOUS),
    scalarRow("XB_Create", 2, fnct_XB_Create, CACHE | INNOCUOUS),
    scalarRow("XB_Create", 3, fnct_XB_Create, CACHE | DIRECT),
    scalarRow("XB_GetPayload", 1, fnct_XB_GetPayload, INNOCUOUS),
    scalarRow("XB_GetPayload", 2, fnct_XB_GetPayload, INNOCUOUS),
    scalarRow("XB_GetDocument", 1, fnct_XB_GetDocument, INNOCUOUS),
    scalarRow("XB_GetDocument", 2, fnct_XB_GetDocument, INNOCUOUS),
    scalarRow("XB_SchemaValidate", 2, fnct_XB_SchemaValidate, CACHE | DIRECT),
    scalarRow("XB_Compress", 1, fnct_XB_Compress, INNOCUOUS),
    scalarRow("XB_Uncompress", 1, fnct_XB_Uncompress, INNOCUOUS),
    scalarRow("XB_IsValid", 1, fnct_XB_IsValid, INNOCUOUS),
    scalarRow("XB_IsSchemaValidated", 1, fnct_XB_IsSchemaValidated, INNOCUOUS),
    scalarRow("XB_IsCompressed", 1, fnct_XB_IsCompressed, INNOCUOUS),
    scalarRow("XB_IsIsoMetadata", 1, fnct_XB_IsIsoMetadata, INNOCUOUS),
    scalarRow("XB_IsSldSeVectorStyle", 1, fnct_XB_IsSldSeVectorStyle, INNOCUOUS),
    scalarRow("XB_IsSldSeRasterStyle", 1, fnct_XB_IsSldSeRasterStyle, INNOCUOUS),
    scalarRow("XB_IsSldStyle", 1, fnct_XB_IsSldStyle, INNOCUOUS),
    scalarRow("XB_IsSvg", 1, fnct_XB_IsSvg, INNOCUOUS),
    scalarRow("XB_GetSchemaURI", 1, fnct_XB_GetSchemaURI, INNOCUOUS),
    scalarRow("XB_GetInternalSchemaURI", 1, fnct_XB_GetInternalSchemaURI, CACHE | INNOCUOUS),
    scalarRow("XB_GetFileId", 1, fnct_XB_GetFileId, INNOCUOUS),
    scalarRow("XB_GetParentId", 1, fnct_XB_GetParentId, INNOCUOUS),
    scalarRow("XB_SetFileId", 2, fnct_XB_SetFileId, CACHE | DIRECT),
    scalarRow("XB_SetParentId", 2, fnct_XB_SetParentId, CACHE | DIRECT),
    scalarRow("XB_AddFileId", 6, fnct_XB_AddFileId, CACHE | DIRECT),
    scalarRow("XB_AddParentId", 6, fnct_XB_AddParentId, CACHE | DIRECT),
    scalarRow("XB_GetName", 1, fnct_XB_GetName, INNOCUOUS),
    scalarRow("XB_GetTitle", 1, fnct_XB_GetTitle, INNOCUOUS),
    scalarRow("XB_GetAbstract", 1, fnct_XB_GetAbstract, INNOCUOUS),
    scalarRow("XB_GetGeometry", 1, fnct_XB_GetGeometry, INNOCUOUS),
    scalarRow("XB_GetDocumentSize", 1, fnct_XB_GetDocumentSize, INNOCUOUS),
    scalarRow("XB_GetEncoding", 1, fnct_XB_GetEncoding, INNOCUOUS),
    scalarRow("XB_GetLastParseError", 0, fnct_XB_GetLastParseError, CACHE),
    scalarRow("XB_GetLastValidateError", 0, fnct_XB_GetLastValidateError, CACHE),
    scalarRow("XB_IsValidXPathExpression", 1, fnct_XB_IsValidXPathExpression, CACHE | INNOCUOUS),
    scalarRow("XB_GetLastXPathError", 0, fnct_XB_GetLastXPathError, CACHE),
    scalarRow("XB_CacheFlush", 0, fnct_XB_CacheFlush, CACHE),
};

}  // namespace

// constinit makes the compiler reject these blocks unless they are initialised at compile time, so
// code that runs during program start-up can read them in any order.
constinit const SqlRowBlock kXmlFilesBlock = rowBlock<kXmlFilesRows>(SqlProvider::Xml);
constinit const SqlRowBlock kXmlBlobBlock = rowBlock<kXmlBlobRows>(SqlProvider::Xml);
}  // namespace quorvex::xml
