// gpkgMakePoint, gpkgMakePointZ, gpkgMakePointM, gpkgMakePointZM: one point written straight
// into a GeoPackage binary BLOB (little-endian header, envelope, ISO WKB point).
#include <cstdlib>

#include "quorvex/encodings/exchange.h"
#include "quorvex/geometry/geometry.h"
#include "quorvex/metadata/metadata_registrations.h"
#include "quorvex/encodings/exchange_internal.hpp"
#include "quorvex/runtime/registry_rows.hpp"

using namespace quorvex::metadata;

namespace {

// Turns numeric SQL arguments into a finished GeoPackage point BLOB. Each entry point only picks a
// coordinate model and says whether an SRID follows; makePoint checks the arguments, and
// buildPoint allocates and fills the buffer, which SQLite then owns. The sizes and offsets all
// derive from layoutOf, so its numbers must agree with one another. No state is shared between
// calls.
enum class Model { XY, XYZ, XYM, XYZM };

// The envelope bytes and the WKB type of each model; the flags byte is the little-endian
// bit plus the envelope code shifted once.
struct Layout {
  int envelopeCode;
  // A minimum and a maximum of 8 bytes for each axis: 32 for two axes, 48 for three and 64 for
  // four. It must equal 32 + 16 * extraOrdinates, because the writing loop relies on that.
  int envelopeBytes;
  // ISO WKB numbers a point 1 and adds 1000 for Z, 2000 for M and 3000 for both.
  unsigned wkbType;
  int extraOrdinates;
};
constexpr Layout layoutOf(Model m) {
  switch (m) {
    case Model::XYZ: return {2, 48, 1001, 1};
    case Model::XYM: return {3, 48, 2001, 1};
    case Model::XYZM: return {4, 64, 3001, 2};
    default: return {1, 32, 1, 0};
  }
}

// The buffer of the final size, every byte written; NULL when it cannot be allocated.
unsigned char *buildPoint(Model model, const double *xyzm, int srid, int *size) {
  const Layout l = layoutOf(model);
  // The header takes 8 bytes; the 21 are the WKB byte-order mark, the 4-byte type, and x and y. XY
  // comes to 61 bytes, XYZ and XYM to 85, XYZM to 109.
  const int total = 8 + l.envelopeBytes + 21 + 8 * l.extraOrdinates;
  // Must come from malloc, since makePoint gives SQLite std::free as the destructor.
  auto *buf = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(total)));
  *size = 0;
  if (!buf) return nullptr;
  const int arch = veskEndianArch();
  const double x = xyzm[0], y = xyzm[1];
  unsigned char *p = buf;
  if (model == Model::XY) {
    quorvex::gpkgSetHeader2DLittleEndian(p, srid, arch);
    // The envelope of a single point has no extent, so the same x and y serve as both corners.
    quorvex::gpkgSetHeader2DMbr(p + 8, x, y, x, y, arch);
  } else {
    p[0] = 0x47;
    p[1] = 0x50;
    p[2] = 0x00;
    // Gives 0x05 for XYZ, 0x07 for XYM and 0x09 for XYZM.
    p[3] = static_cast<unsigned char>(0x01 | (l.envelopeCode << 1));
    veskExport32(p + 4, srid, 1, arch);
    veskExport64(p + 8, x, 1, arch);
    veskExport64(p + 16, x, 1, arch);
    veskExport64(p + 24, y, 1, arch);
    veskExport64(p + 32, y, 1, arch);
    for (int i = 0; i < l.extraOrdinates; i++) {
      // The first extra axis fills offsets 40 and 48, the second 56 and 64, ending at 72, which is
      // 8 plus the 64 envelope bytes of XYZM.
      veskExport64(p + 40 + 16 * i, xyzm[2 + i], 1, arch);
      veskExport64(p + 48 + 16 * i, xyzm[2 + i], 1, arch);
    }
  }
  // From here p points at the WKB part, at offset 40, 56 or 72 depending on the model.
  p += 8 + l.envelopeBytes;
  p[0] = 0x01;
  veskExport32(p + 1, static_cast<int>(l.wkbType), 1, arch);
  for (int i = 0; i < 2 + l.extraOrdinates; i++) veskExport64(p + 5 + 8 * i, xyzm[i], 1, arch);
  *size = total;
  return buf;
}

// A coordinate: REAL as it is, INTEGER read in full 64 bits and converted to a double.
bool coordinate(sqlite3_value *v, double &out) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_FLOAT: out = sqlite3_value_double(v); return true;
    case SQLITE_INTEGER: out = static_cast<double>(sqlite3_value_int64(v)); return true;
    // Text is refused even when it looks like a number, and so are NULL and BLOB; out is left
    // unchanged.
    default: return false;
  }
}

// An argument of the wrong type gives NULL, not an SQL error, and so does a failed allocation.
void makePoint(sqlite3_context *context, sqlite3_value **argv, Model model, bool withSrid) {
  // Also the index of the SRID, which follows the coordinates: argv[2] for XY, argv[3] for XYZ and
  // XYM, argv[4] for XYZM.
  const int ordinates = 2 + layoutOf(model).extraOrdinates;
  // Filled in argument order, so for XYM the M value sits at index 2, where buildPoint looks for
  // the first extra ordinate.
  double xyzm[4] = {};
  for (int i = 0; i < ordinates; i++)
    if (!coordinate(argv[i], xyzm[i])) return sqlite3_result_null(context);
  int srid = 0;
  if (withSrid) {
    if (sqlite3_value_type(argv[ordinates]) != SQLITE_INTEGER) return sqlite3_result_null(context);
    srid = sqlite3_value_int(argv[ordinates]);
  }
  int size = 0;
  unsigned char *blob = buildPoint(model, xyzm, srid, &size);
  if (!blob) return sqlite3_result_null(context);
  // Ownership passes to SQLite here without a copy; the buffer must not be used or freed
  // afterwards.
  sqlite3_result_blob(context, blob, size, std::free);
}

}  // namespace

static void fnct_gpkgMakePoint(sqlite3_context *c, int, sqlite3_value **v) { makePoint(c, v, Model::XY, false); }
static void fnct_gpkgMakePointWithSRID(sqlite3_context *c, int, sqlite3_value **v) { makePoint(c, v, Model::XY, true); }
static void fnct_gpkgMakePointZ(sqlite3_context *c, int, sqlite3_value **v) { makePoint(c, v, Model::XYZ, false); }
static void fnct_gpkgMakePointZWithSRID(sqlite3_context *c, int, sqlite3_value **v) {
  makePoint(c, v, Model::XYZ, true);
}
static void fnct_gpkgMakePointM(sqlite3_context *c, int, sqlite3_value **v) { makePoint(c, v, Model::XYM, false); }
static void fnct_gpkgMakePointMWithSRID(sqlite3_context *c, int, sqlite3_value **v) {
  makePoint(c, v, Model::XYM, true);
}
static void fnct_gpkgMakePointZM(sqlite3_context *c, int, sqlite3_value **v) { makePoint(c, v, Model::XYZM, false); }
static void fnct_gpkgMakePointZMWithSRID(sqlite3_context *c, int, sqlite3_value **v) {
  makePoint(c, v, Model::XYZM, true);
}

namespace quorvex::metadata {
namespace {
using namespace quorvex::registration;

// SQLite picks the row by name and argument count. With three arguments, the last one is an SRID
// for gpkgMakePoint but a coordinate for gpkgMakePointZ and gpkgMakePointM.
constexpr SqlRegistration kGpkgPointsRows[] = {
    scalarRow("gpkgMakePoint", 2, fnct_gpkgMakePoint, INNOCUOUS),
    scalarRow("gpkgMakePoint", 3, fnct_gpkgMakePointWithSRID, INNOCUOUS),
    scalarRow("gpkgMakePointZ", 3, fnct_gpkgMakePointZ, INNOCUOUS),
    scalarRow("gpkgMakePointZ", 4, fnct_gpkgMakePointZWithSRID, INNOCUOUS),
    scalarRow("gpkgMakePointM", 3, fnct_gpkgMakePointM, INNOCUOUS),
    scalarRow("gpkgMakePointM", 4, fnct_gpkgMakePointMWithSRID, INNOCUOUS),
    scalarRow("gpkgMakePointZM", 4, fnct_gpkgMakePointZM, INNOCUOUS),
    scalarRow("gpkgMakePointZM", 5, fnct_gpkgMakePointZMWithSRID, INNOCUOUS),
};

}  // namespace

constinit const SqlRowBlock kGpkgPointsBlock = rowBlock<kGpkgPointsRows>(SqlProvider::Metadata);
}  // namespace quorvex::metadata
