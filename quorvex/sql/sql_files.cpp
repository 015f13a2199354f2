// Whole-file BLOB reading and writing, DXF export, and the count of triggers and views
// that would reach the file system.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "quorvex/formats/formats.h"
#include "quorvex/runtime/sql_callbacks.h"
#include "quorvex/sql/sql_args.hpp"
#include "quorvex/runtime/message_log_internal.h"

using namespace quorvex::sqlfn;

extern "C" void fnct_BlobFromFile(sqlite3_context *ctx, int, sqlite3_value **argv) {
  if (!isText(argv[0])) return sqlite3_result_null(ctx);
  const char *path = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
  FILE *in = std::fopen(path, "rb");
  if (in == nullptr) return sqlite3_result_null(ctx);
  if (std::fseek(in, 0, SEEK_END) != 0) {
    std::fclose(in);
    return sqlite3_result_null(ctx);
  }
  long size = std::ftell(in);
  int limit = sqlite3_limit(sqlite3_context_db_handle(ctx), SQLITE_LIMIT_LENGTH, -1);
  if (size < 0 || size > limit) {
    std::fclose(in);
    return sqlite3_result_null(ctx);
  }
  std::rewind(in);
  auto *buf = static_cast<unsigned char *>(std::malloc(size > 0 ? static_cast<size_t>(size) : 1));
  if (buf == nullptr) {
    std::fclose(in);
    return sqlite3_result_error_nomem(ctx);
  }
  size_t got = size > 0 ? std::fread(buf, 1, static_cast<size_t>(size), in) : 0;
  std::fclose(in);
  if (got != static_cast<size_t>(size)) {
    std::free(buf);
    return sqlite3_result_null(ctx);
  }
  sqlite3_result_blob(ctx, buf, static_cast<int>(size), std::free);
}

extern "C" void fnct_BlobToFile(sqlite3_context *ctx, int, sqlite3_value **argv) {
  if (!isBlob(argv[0]) || !isText(argv[1])) return sqlite3_result_int(ctx, 0);
  const void *data = sqlite3_value_blob(argv[0]);
  int n = sqlite3_value_bytes(argv[0]);
  FILE *out = std::fopen(reinterpret_cast<const char *>(sqlite3_value_text(argv[1])), "wb");
  if (out == nullptr) return sqlite3_result_int(ctx, 0);
  size_t written = n > 0 ? std::fwrite(data, 1, static_cast<size_t>(n), out) : 0;
  int closed = std::fclose(out);
  sqlite3_result_int(ctx, (written == static_cast<size_t>(n) && closed == 0) ? 1 : 0);
}

extern "C" void fnct_ExportDXF(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  const char *text[8];
  for (int i = 0; i < 8; i++)
    text[i] = isText(argv[i]) ? reinterpret_cast<const char *>(sqlite3_value_text(argv[i])) : nullptr;
  Geom filter(decodeArg(argv[8]));
  int precision = 3;
  if (argc == 10 && isInt(argv[9])) precision = sqlite3_value_int(argv[9]);
  for (int i = 0; i < 5; i++)
    if (text[i] == nullptr) return sqlite3_result_int(ctx, 0);
  char *path = sqlite3_mprintf("%s/%s.dxf", text[0], text[1]);
  if (path == nullptr) return sqlite3_result_error_nomem(ctx);
  FILE *out = std::fopen(path, "wb");
  if (out == nullptr) {
    quorvex::logMessage("ExportDXF error - unable to create \"%s\"\n", path);
    sqlite3_free(path);
    return sqlite3_result_int(ctx, 0);
  }
  veskDxfWriter writer;
  veskDxfWriterInit(&writer, out, precision, 1000);
  int entities = veskExportDxf(&writer, sqlite3_context_db_handle(ctx), text[2], text[3], text[4], text[5], text[6],
                               text[7], filter.get());
  std::fclose(out);
  sqlite3_free(path);
  sqlite3_result_int(ctx, entities > 0 ? 1 : 0);
}

namespace {

bool sqlWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// The number of arguments of the call whose opening parenthesis is at text[open], or -1 when
// the text ends first.
int callArgumentCount(const char *text, size_t open) {
  int depth = 0, commas = 0;
  bool any = false;
  for (size_t i = open; text[i] != '\0'; i++) {
    const char c = text[i];
    if (c == '\'' || c == '"' || c == '`' || c == '[') {
      const char close = c == '[' ? ']' : c;
      for (i++; text[i] != '\0' && text[i] != close; i++) {
      }
      if (text[i] == '\0') return -1;
      any = true;
    } else if (c == '(') {
      if (depth++ > 0) any = true;
    } else if (c == ')') {
      if (--depth == 0) return any ? commas + 1 : 0;
    } else if (c == ',' && depth == 1) {
      commas++;
    } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
      any = true;
    }
  }
  return -1;
}

// Whether a stored trigger or view calls one of the XML forms that read a schema file:
// XB_SchemaValidate and the identifier editors (which validate again against the schema the
// document names) in any form, XB_Create with its third (schema) argument. A call whose
// arguments cannot be told apart counts as unsafe.
bool callsSchemaReader(const char *sql) {
  static const char *const kNames[] = {"xb_schemavalidate", "xb_setfileid",   "xb_setparentid",
                                       "xb_addfileid",      "xb_addparentid", "xb_create"};
  constexpr int kAnyArity = 5;  // the names before XB_Create
  for (int n = 0; n < 6; n++) {
    const size_t len = std::strlen(kNames[n]);
    for (size_t i = 0; sql[i] != '\0'; i++) {
      if (sqlite3_strnicmp(sql + i, kNames[n], static_cast<int>(len)) != 0) continue;
      if ((i > 0 && sqlWordChar(sql[i - 1])) || sqlWordChar(sql[i + len])) continue;
      if (n < kAnyArity) return true;
      size_t j = i + len;
      while (sql[j] == ' ' || sql[j] == '\t' || sql[j] == '\n' || sql[j] == '\r' || sql[j] == '"' || sql[j] == '`' ||
             sql[j] == ']')
        j++;
      if (sql[j] != '(') continue;
      const int args = callArgumentCount(sql, j);
      if (args < 0 || args >= 3) return true;
    }
  }
  return false;
}

}  // namespace

extern "C" void fnct_CountUnsafeTriggers(sqlite3_context *ctx, int, sqlite3_value **) {
  sqlite3_stmt *stmt = nullptr;
  int count = 0;
  if (sqlite3_prepare_v2(sqlite3_context_db_handle(ctx),
                         "SELECT (sql LIKE '%BlobFromFile%' OR sql LIKE '%BlobToFile%' OR sql LIKE '%XB_LoadXML%' OR "
                         "sql LIKE '%XB_StoreXML%'), sql FROM sqlite_master WHERE type IN ('trigger', 'view')",
                         -1, &stmt, nullptr) == SQLITE_OK) {
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      const auto *sql = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1));
      if (sqlite3_column_int(stmt, 0) != 0 || (sql != nullptr && callsSchemaReader(sql))) count++;
    }
  }
  sqlite3_finalize(stmt);
  sqlite3_result_int(ctx, count);
}
