// Whole-file BLOB reading and writing, DXF export, and the count of triggers and views
// that would reach the file system.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "quorvex/formats/formats.h"
#include "quorvex/runtime/registry_guard.h"
#include "quorvex/sql/sql_registrations.h"
#include "quorvex/sql/sql_args.hpp"
#include "quorvex/runtime/message_log_internal.h"
#include "quorvex/runtime/registry_rows.hpp"

using namespace quorvex::sqlfn;

// Moves data between SQL and the file system: a whole file into a BLOB, a BLOB into a file, and
// table contents into a DXF drawing. Each handler opens and closes its file within one call, and
// no state is kept between calls. Reading answers the BLOB or NULL, whereas the two writers answer
// 1 or 0. CountUnsafeTriggers opens no file and only reports a count taken from the connection.
static void fnct_BlobFromFile(sqlite3_context *ctx, int, sqlite3_value **argv) {
  if (!isText(argv[0])) return sqlite3_result_null(ctx);
  const char *path = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
  FILE *in = std::fopen(path, "rb");
  if (in == nullptr) return sqlite3_result_null(ctx);
  if (std::fseek(in, 0, SEEK_END) != 0) {
    std::fclose(in);
    return sqlite3_result_null(ctx);
  }
  long size = std::ftell(in);
  // Passing -1 reads the connection's length limit without changing it.
  int limit = sqlite3_limit(sqlite3_context_db_handle(ctx), SQLITE_LIMIT_LENGTH, -1);
  // ftell gives a negative size on failure. The limit is an int, so a size that passes also fits
  // the int cast used for the result.
  if (size < 0 || size > limit) {
    std::fclose(in);
    return sqlite3_result_null(ctx);
  }
  // The seek to the end left the position there; without the rewind nothing would be read.
  std::rewind(in);
  // An empty file still gets one byte, because malloc(0) may return null. That would be taken for
  // lack of memory, and a null pointer would make the result NULL instead of an empty BLOB.
  auto *buf = static_cast<unsigned char *>(std::malloc(size > 0 ? static_cast<size_t>(size) : 1));
  if (buf == nullptr) {
    std::fclose(in);
    return sqlite3_result_error_nomem(ctx);
  }
  size_t got = size > 0 ? std::fread(buf, 1, static_cast<size_t>(size), in) : 0;
  std::fclose(in);
  // A short read answers NULL and never a truncated BLOB.
  if (got != static_cast<size_t>(size)) {
    std::free(buf);
    return sqlite3_result_null(ctx);
  }
  // SQLite takes over the buffer and releases it with free, so it must not be freed here.
  sqlite3_result_blob(ctx, buf, static_cast<int>(size), std::free);
}

static void fnct_BlobToFile(sqlite3_context *ctx, int, sqlite3_value **argv) {
  if (!isBlob(argv[0]) || !isText(argv[1])) return sqlite3_result_int(ctx, 0);
  const void *data = sqlite3_value_blob(argv[0]);
  int n = sqlite3_value_bytes(argv[0]);
  // Mode "wb" creates the file or empties an existing one, so the old content is gone once this
  // succeeds.
  FILE *out = std::fopen(reinterpret_cast<const char *>(sqlite3_value_text(argv[1])), "wb");
  if (out == nullptr) return sqlite3_result_int(ctx, 0);
  size_t written = n > 0 ? std::fwrite(data, 1, static_cast<size_t>(n), out) : 0;
  // Buffered bytes may reach the disk only at fclose, so a full disk can show up here; both
  // results have to be good for a 1.
  int closed = std::fclose(out);
  sqlite3_result_int(ctx, (written == static_cast<size_t>(n) && closed == 0) ? 1 : 0);
}

static void fnct_ExportDXF(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  const char *text[8];
  // An argument that is not text becomes a null pointer, and the check for required ones comes
  // later.
  for (int i = 0; i < 8; i++)
    text[i] = isText(argv[i]) ? reinterpret_cast<const char *>(sqlite3_value_text(argv[i])) : nullptr;
  Geom filter(decodeArg(argv[8]));
  int precision = 3;
  // Anything but an integer as tenth argument leaves the precision at 3.
  if (argc == 10 && isInt(argv[9])) precision = sqlite3_value_int(argv[9]);
  // Only the first five texts are required; the other three may be null and are passed on that
  // way.
  for (int i = 0; i < 5; i++)
    if (text[i] == nullptr) return sqlite3_result_int(ctx, 0);
  // With "out" and "plan" the path becomes "out/plan.dxf".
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
  // An export without entities answers 0, although the file has been created and stays on disk.
  sqlite3_result_int(ctx, entities > 0 ? 1 : 0);
}

static void fnct_CountUnsafeTriggers(sqlite3_context *ctx, int, sqlite3_value **) {
  const int count = quorvex::countUnsafeStoredObjects(sqlite3_context_db_handle(ctx));
  sqlite3_result_int(ctx, count < 0 ? 0 : count);
}

namespace quorvex::sqlfn {
namespace {
using namespace quorvex::registration;

constexpr SqlRegistration kFilesRows[] = {
    scalarRow("CountUnsafeTriggers", 0, fnct_CountUnsafeTriggers),
    scalarRow("BlobFromFile", 1, fnct_BlobFromFile, RELAXED),
    scalarRow("BlobToFile", 2, fnct_BlobToFile, RELAXED),
    scalarRow("ExportDXF", 9, fnct_ExportDXF, RELAXED),
    scalarRow("ExportDXF", 10, fnct_ExportDXF, RELAXED),
};

}  // namespace

constinit const SqlRowBlock kFilesBlock = rowBlock<kFilesRows>(SqlProvider::SqlFunctions);
}  // namespace quorvex::sqlfn
