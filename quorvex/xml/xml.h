/*
 * Quorvex public interface: XML documents.
 *
 * The XmlBLOB type (an XML document, plain or zlib-compressed, framed with the metadata
 * extracted when it was stored), building it from XML text with optional XML Schema
 * validation through the connection's schema cache, reading the document back, editing the
 * ISO identifiers, the connection's last XML messages and XPath checks.
 *
 * Every function takes the BLOB as a byte pointer and its size first. Returned texts and
 * byte arrays are new malloc blocks owned by the caller (free with free), unless stated.
 */
#ifndef QUORVEX_XML_XML_H
#define QUORVEX_XML_XML_H

#include "quorvex/quorvex_export.h"
#include "quorvex/runtime/runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

struct XmlSchemaCacheItem;

/* ---- Structure and flags: 1/0, -1 for an invalid BLOB ---- */
QUORVEX_API int veskIsValidXmlBlob(const unsigned char *blob, int size);
QUORVEX_API int veskIsCompressedXmlBlob(const unsigned char *blob, int size);
QUORVEX_API int veskIsSchemaValidatedXmlBlob(const unsigned char *blob, int size);
QUORVEX_API int veskIsIsoMetadataXmlBlob(const unsigned char *blob, int size);
QUORVEX_API int veskIsSldSeVectorStyleXmlBlob(const unsigned char *blob, int size);
QUORVEX_API int veskIsSldSeRasterStyleXmlBlob(const unsigned char *blob, int size);
QUORVEX_API int veskIsSldStyleXmlBlob(const unsigned char *blob, int size);
QUORVEX_API int veskIsSvgXmlBlob(const unsigned char *blob, int size);

/* ---- Header items ---- */
QUORVEX_API int veskXmlBlobGetDocumentSize(const unsigned char *blob, int size);
QUORVEX_API char *veskXmlBlobGetSchemaURI(const unsigned char *blob, int size);
QUORVEX_API char *veskXmlBlobGetFileId(const unsigned char *blob, int size);
QUORVEX_API char *veskXmlBlobGetParentId(const unsigned char *blob, int size);
QUORVEX_API char *veskXmlBlobGetName(const unsigned char *blob, int size);
QUORVEX_API char *veskXmlBlobGetTitle(const unsigned char *blob, int size);
QUORVEX_API char *veskXmlBlobGetAbstract(const unsigned char *blob, int size);
QUORVEX_API void veskXmlBlobGetGeometry(const unsigned char *blob, int size, unsigned char **geom, int *geom_size);

/* A fresh current-layout BLOB with the payload compressed (compressed != 0) or plain. */
QUORVEX_API void veskXmlBlobCompression(const unsigned char *blob, int size, int compressed, unsigned char **result,
                                        int *result_size);

/* ---- Building ----
 * cache may be NULL. schemaURI NULL: no validation; else a local path (network locations are
 * refused). parsing_errors / validation_errors may be NULL; they receive texts owned by the
 * cache (valid until its next XML operation) or NULL. */
QUORVEX_API void veskXmlToBlob(const ConnectionCache *cache, const unsigned char *xml, int xml_size, int compressed,
                               const char *schemaURI, unsigned char **result, int *size, char **parsing_errors,
                               char **validation_errors);

/* ---- Reading back ----
 * indent < 0: the stored bytes; 0..8 (larger counts as 8): re-serialised text. */
QUORVEX_API void veskXmlFromBlob(const unsigned char *blob, int size, int indent, unsigned char **result,
                                 int *res_size);
QUORVEX_API char *veskXmlTextFromBlob(const unsigned char *blob, int size, int indent);
QUORVEX_API char *veskXmlBlobGetEncoding(const unsigned char *blob, int size);
QUORVEX_API char *veskXmlGetInternalSchemaURI(const ConnectionCache *cache, const unsigned char *xml, int xml_size);
/* Reads a local XML file (no network). parsing_errors as in veskXmlToBlob. */
QUORVEX_API int veskXmlLoad(const ConnectionCache *cache, const char *path, unsigned char **result, int *size,
                            char **parsing_errors);
/* Writes the document; a failed write leaves no file behind at path. */
QUORVEX_API int veskXmlStore(const unsigned char *blob, int size, const char *path, int indent);
QUORVEX_API char *vesk_libxml2_version(void);

/* ---- ISO identifiers: 1 when the edited document was handed to veskXmlToBlob ---- */
QUORVEX_API int veskXmlBlobSetFileId(const ConnectionCache *cache, const unsigned char *blob, int size,
                                     const char *identifier, unsigned char **new_blob, int *new_size);
QUORVEX_API int veskXmlBlobSetParentId(const ConnectionCache *cache, const unsigned char *blob, int size,
                                       const char *identifier, unsigned char **new_blob, int *new_size);
QUORVEX_API int veskXmlBlobAddFileId(const ConnectionCache *cache, const unsigned char *blob, int size,
                                     const char *identifier, const char *ns_id, const char *uri_id,
                                     const char *ns_charstr, const char *uri_charstr, unsigned char **new_blob,
                                     int *new_size);
QUORVEX_API int veskXmlBlobAddParentId(const ConnectionCache *cache, const unsigned char *blob, int size,
                                       const char *identifier, const char *ns_id, const char *uri_id,
                                       const char *ns_charstr, const char *uri_charstr, unsigned char **new_blob,
                                       int *new_size);

/* ---- Diagnostics: texts owned by the cache, NULL when empty or the cache is unusable ---- */
QUORVEX_API const char *veskXmlBlobGetLastParseError(const ConnectionCache *cache);
QUORVEX_API const char *veskXmlBlobGetLastValidateError(const ConnectionCache *cache);
QUORVEX_API const char *veskXmlBlobGetLastXPathError(const ConnectionCache *cache);
QUORVEX_API int veskIsValidXPathExpression(const ConnectionCache *cache, const char *xpath);

/* ---- Schema cache ---- */
QUORVEX_API void veskFreeXmlSchemaCacheItem(struct XmlSchemaCacheItem *item);

#ifdef __cplusplus
}
#endif

#endif
