// Internal: the SQL functions of this folder, declared once and listed in the rows that register
// them. To add a function: declare its callback here, give it a row in the right list, define it.
#ifndef QUORVEX_XML_XML_REGISTRATIONS_H
#define QUORVEX_XML_XML_REGISTRATIONS_H

#include "quorvex/runtime/registry.h"
#include "quorvex/runtime/runtime.h"

namespace quorvex::xml {

// XML documents from and to files (the relaxed group)
void fnct_XB_LoadXML(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_XB_StoreXML(sqlite3_context *context, int argc, sqlite3_value **argv);

// XmlBLOB documents
void fnct_XB_Create(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_XB_GetPayload(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_XB_GetDocument(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_XB_SchemaValidate(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_XB_Compress(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_XB_Uncompress(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_XB_IsValid(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_XB_IsSchemaValidated(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_XB_IsCompressed(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_XB_IsIsoMetadata(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_XB_IsSldSeVectorStyle(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_XB_IsSldSeRasterStyle(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_XB_IsSldStyle(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_XB_IsSvg(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_XB_GetSchemaURI(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_XB_GetInternalSchemaURI(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_XB_GetFileId(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_XB_GetParentId(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_XB_SetFileId(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_XB_SetParentId(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_XB_AddFileId(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_XB_AddParentId(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_XB_GetName(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_XB_GetTitle(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_XB_GetAbstract(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_XB_GetGeometry(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_XB_GetDocumentSize(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_XB_GetEncoding(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_XB_GetLastParseError(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_XB_GetLastValidateError(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_XB_IsValidXPathExpression(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_XB_GetLastXPathError(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_XB_CacheFlush(sqlite3_context *context, int argc, sqlite3_value **argv);

// The rows, in their own namespace so that the short column markers stay here.
namespace rows {
using namespace quorvex::registration;

// XML documents from and to files (the relaxed group).
inline constexpr SqlRegistration kFileRows[] = {
    {"XB_LoadXML", 1, fnct_XB_LoadXML, nullptr, nullptr, C, R, SqlProvider::Xml},
    {"XB_StoreXML", 2, fnct_XB_StoreXML, nullptr, nullptr, N, R, SqlProvider::Xml},
    {"XB_StoreXML", 3, fnct_XB_StoreXML, nullptr, nullptr, N, R, SqlProvider::Xml},
};

// XmlBLOB documents.
inline constexpr SqlRegistration kDocumentRows[] = {
    {"XB_Create", 1, fnct_XB_Create, nullptr, nullptr, C, S, SqlProvider::Xml, INNOCUOUS},
    {"XB_Create", 2, fnct_XB_Create, nullptr, nullptr, C, S, SqlProvider::Xml, INNOCUOUS},
    {"XB_Create", 3, fnct_XB_Create, nullptr, nullptr, C, S, SqlProvider::Xml, DIRECT},
    {"XB_GetPayload", 1, fnct_XB_GetPayload, nullptr, nullptr, N, S, SqlProvider::Xml, INNOCUOUS},
    {"XB_GetPayload", 2, fnct_XB_GetPayload, nullptr, nullptr, N, S, SqlProvider::Xml, INNOCUOUS},
    {"XB_GetDocument", 1, fnct_XB_GetDocument, nullptr, nullptr, N, S, SqlProvider::Xml, INNOCUOUS},
    {"XB_GetDocument", 2, fnct_XB_GetDocument, nullptr, nullptr, N, S, SqlProvider::Xml, INNOCUOUS},
    {"XB_SchemaValidate", 2, fnct_XB_SchemaValidate, nullptr, nullptr, C, S, SqlProvider::Xml, DIRECT},
    {"XB_Compress", 1, fnct_XB_Compress, nullptr, nullptr, N, S, SqlProvider::Xml, INNOCUOUS},
    {"XB_Uncompress", 1, fnct_XB_Uncompress, nullptr, nullptr, N, S, SqlProvider::Xml, INNOCUOUS},
    {"XB_IsValid", 1, fnct_XB_IsValid, nullptr, nullptr, N, S, SqlProvider::Xml, INNOCUOUS},
    {"XB_IsSchemaValidated", 1, fnct_XB_IsSchemaValidated, nullptr, nullptr, N, S, SqlProvider::Xml, INNOCUOUS},
    {"XB_IsCompressed", 1, fnct_XB_IsCompressed, nullptr, nullptr, N, S, SqlProvider::Xml, INNOCUOUS},
    {"XB_IsIsoMetadata", 1, fnct_XB_IsIsoMetadata, nullptr, nullptr, N, S, SqlProvider::Xml, INNOCUOUS},
    {"XB_IsSldSeVectorStyle", 1, fnct_XB_IsSldSeVectorStyle, nullptr, nullptr, N, S, SqlProvider::Xml, INNOCUOUS},
    {"XB_IsSldSeRasterStyle", 1, fnct_XB_IsSldSeRasterStyle, nullptr, nullptr, N, S, SqlProvider::Xml, INNOCUOUS},
    {"XB_IsSldStyle", 1, fnct_XB_IsSldStyle, nullptr, nullptr, N, S, SqlProvider::Xml, INNOCUOUS},
    {"XB_IsSvg", 1, fnct_XB_IsSvg, nullptr, nullptr, N, S, SqlProvider::Xml, INNOCUOUS},
    {"XB_GetSchemaURI", 1, fnct_XB_GetSchemaURI, nullptr, nullptr, N, S, SqlProvider::Xml, INNOCUOUS},
    {"XB_GetInternalSchemaURI", 1, fnct_XB_GetInternalSchemaURI, nullptr, nullptr, C, S, SqlProvider::Xml, INNOCUOUS},
    {"XB_GetFileId", 1, fnct_XB_GetFileId, nullptr, nullptr, N, S, SqlProvider::Xml, INNOCUOUS},
    {"XB_GetParentId", 1, fnct_XB_GetParentId, nullptr, nullptr, N, S, SqlProvider::Xml, INNOCUOUS},
    {"XB_SetFileId", 2, fnct_XB_SetFileId, nullptr, nullptr, C, S, SqlProvider::Xml, DIRECT},
    {"XB_SetParentId", 2, fnct_XB_SetParentId, nullptr, nullptr, C, S, SqlProvider::Xml, DIRECT},
    {"XB_AddFileId", 6, fnct_XB_AddFileId, nullptr, nullptr, C, S, SqlProvider::Xml, DIRECT},
    {"XB_AddParentId", 6, fnct_XB_AddParentId, nullptr, nullptr, C, S, SqlProvider::Xml, DIRECT},
    {"XB_GetName", 1, fnct_XB_GetName, nullptr, nullptr, N, S, SqlProvider::Xml, INNOCUOUS},
    {"XB_GetTitle", 1, fnct_XB_GetTitle, nullptr, nullptr, N, S, SqlProvider::Xml, INNOCUOUS},
    {"XB_GetAbstract", 1, fnct_XB_GetAbstract, nullptr, nullptr, N, S, SqlProvider::Xml, INNOCUOUS},
    {"XB_GetGeometry", 1, fnct_XB_GetGeometry, nullptr, nullptr, N, S, SqlProvider::Xml, INNOCUOUS},
    {"XB_GetDocumentSize", 1, fnct_XB_GetDocumentSize, nullptr, nullptr, N, S, SqlProvider::Xml, INNOCUOUS},
    {"XB_GetEncoding", 1, fnct_XB_GetEncoding, nullptr, nullptr, N, S, SqlProvider::Xml, INNOCUOUS},
    {"XB_GetLastParseError", 0, fnct_XB_GetLastParseError, nullptr, nullptr, C, S, SqlProvider::Xml},
    {"XB_GetLastValidateError", 0, fnct_XB_GetLastValidateError, nullptr, nullptr, C, S, SqlProvider::Xml},
    {"XB_IsValidXPathExpression", 1, fnct_XB_IsValidXPathExpression, nullptr, nullptr, C, S, SqlProvider::Xml,
     INNOCUOUS},
    {"XB_GetLastXPathError", 0, fnct_XB_GetLastXPathError, nullptr, nullptr, C, S, SqlProvider::Xml},
    {"XB_CacheFlush", 0, fnct_XB_CacheFlush, nullptr, nullptr, C, S, SqlProvider::Xml},
};

}  // namespace rows
}  // namespace quorvex::xml

// The virtual-table module of this folder.
namespace quorvex {
int VirtualXPathModuleInit(sqlite3 *db, ConnectionCache *cache);
}  // namespace quorvex

#endif
