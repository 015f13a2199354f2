// BLOB kinds by their signature bytes, MIME types and the EXIF GPS position of a JPEG.
#include <cstdlib>

#include "quorvex/formats/formats.h"
#include "quorvex/sql/sql_registrations.h"
#include "quorvex/sql/sql_args.hpp"
#include "quorvex/xml/xml.h"
#include "quorvex/runtime/registry_rows.hpp"

using namespace quorvex::sqlfn;

namespace {

// Classifies a BLOB argument by the integer code that veskGuessBlobType gives for its bytes and
// answers SQL from that code. The yes/no functions are stamped out by one macro and test the code
// against an inclusive range, while the MIME type function maps it to a text. The GPS function
// does not use the code: it looks for coordinates in the bytes and builds a point geometry from
// them. The constexpr rows tie each function to its SQL name and the block at the end exposes
// them.
int blobKind(sqlite3_value *v) {
  return static_cast<int>(
      veskGuessBlobType(static_cast<const unsigned char *>(sqlite3_value_blob(v)), sqlite3_value_bytes(v)));
}

void isBlobOfKind(sqlite3_context *ctx, sqlite3_value *arg, int lo, int hi) {
  // An argument that is not a BLOB answers -1, which keeps it apart from the 0 of a BLOB of
  // another kind.
  if (!isBlob(arg)) return sqlite3_result_int(ctx, -1);
  int k = blobKind(arg);
  sqlite3_result_int(ctx, (k >= lo && k <= hi) ? 1 : 0);
}

}  // namespace

#define QUORVEX_BLOB_KIND(name, lo, hi) \
  static void fnct_##name(sqlite3_context *ctx, int, sqlite3_value **argv) { isBlobOfKind(ctx, argv[0], lo, hi); }

// The JPEG ranges nest: code 5 passes IsJpegBlob, IsExifBlob and IsExifGpsBlob, code 4 passes the
// first two, and code 3 passes IsJpegBlob alone.
QUORVEX_BLOB_KIND(IsGifBlob, 1, 1)
QUORVEX_BLOB_KIND(IsPngBlob, 2, 2)
QUORVEX_BLOB_KIND(IsJpegBlob, 3, 5)
QUORVEX_BLOB_KIND(IsExifBlob, 4, 5)
QUORVEX_BLOB_KIND(IsExifGpsBlob, 5, 5)
QUORVEX_BLOB_KIND(IsZipBlob, 6, 6)
QUORVEX_BLOB_KIND(IsPdfBlob, 7, 7)
QUORVEX_BLOB_KIND(IsGeometryBlob, 8, 8)
QUORVEX_BLOB_KIND(IsTiffBlob, 9, 9)
QUORVEX_BLOB_KIND(IsWebpBlob, 10, 10)

static void fnct_GetMimeType(sqlite3_context *ctx, int, sqlite3_value **argv) {
  if (!isBlob(argv[0])) return sqlite3_result_null(ctx);
  const char *mime = nullptr;
  switch (blobKind(argv[0])) {
    case 1: mime = "image/gif"; break;
    case 2: mime = "image/png"; break;
    case 3:
    case 4:
    case 5: mime = "image/jpeg"; break;
    case 6: mime = "application/zip"; break;
    case 7: mime = "application/pdf"; break;
    case 9: mime = "image/tiff"; break;
    // Code 11 needs a second look at the bytes, because the code alone does not tell SVG from
    // other XML.
    case 11:
      mime = veskIsSvgXmlBlob(static_cast<const unsigned char *>(sqlite3_value_blob(argv[0])),
                              sqlite3_value_bytes(argv[0]))
                 ? "image/svg+xml"
                 : "application/xml";
      break;
    // Code 8, the one IsGeometryBlob accepts, has no MIME type here, so it ends as NULL together
    // with codes such as 10 that have no case.
    default: break;
  }
  if (mime == nullptr) return sqlite3_result_null(ctx);
  resultWord(ctx, mime);
}

static void fnct_GeomFromExifGpsBlob(sqlite3_context *ctx, int, sqlite3_value **argv) {
  if (!isBlob(argv[0])) return sqlite3_result_null(ctx);
  double lon = 0, lat = 0;
  if (!veskGetGpsCoords(static_cast<const unsigned char *>(sqlite3_value_blob(argv[0])), sqlite3_value_bytes(argv[0]),
                        &lon, &lat))
    return sqlite3_result_null(ctx);
  Geom g(veskAllocGeomColl());
  if (!g) return sqlite3_result_error_nomem(ctx);
  // GPS positions are WGS 84 degrees, which is EPSG 4326; longitude therefore goes in as X and
  // latitude as Y.
  g->Srid = 4326;
  veskAddPointToGeomColl(g.get(), lon, lat);
  resultGeometry(ctx, g.get());
}

namespace quorvex::sqlfn {
namespace {
using namespace quorvex::registration;

constexpr SqlRegistration kBlobKindsRows[] = {
    scalarRow("IsGeometryBlob", 1, fnct_IsGeometryBlob, INNOCUOUS),
    scalarRow("IsZipBlob", 1, fnct_IsZipBlob, INNOCUOUS),
    scalarRow("IsPdfBlob", 1, fnct_IsPdfBlob, INNOCUOUS),
    scalarRow("IsTiffBlob", 1, fnct_IsTiffBlob, INNOCUOUS),
    scalarRow("IsGifBlob", 1, fnct_IsGifBlob, INNOCUOUS),
    scalarRow("IsPngBlob", 1, fnct_IsPngBlob, INNOCUOUS),
    scalarRow("IsJpegBlob", 1, fnct_IsJpegBlob, INNOCUOUS),
    scalarRow("IsExifBlob", 1, fnct_IsExifBlob, INNOCUOUS),
    scalarRow("IsExifGpsBlob", 1, fnct_IsExifGpsBlob, INNOCUOUS),
    scalarRow("IsWebpBlob", 1, fnct_IsWebpBlob, INNOCUOUS),
    scalarRow("GeomFromExifGpsBlob", 1, fnct_GeomFromExifGpsBlob, INNOCUOUS),
    scalarRow("GetMimeType", 1, fnct_GetMimeType, INNOCUOUS),
};

}  // namespace

constinit const SqlRowBlock kBlobKindsBlock = rowBlock<kBlobKindsRows>(SqlProvider::SqlFunctions);
}  // namespace quorvex::sqlfn
