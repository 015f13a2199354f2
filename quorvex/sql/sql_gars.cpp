// GARS cell codes of points, and the rectangles of GARS codes.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "quorvex/encodings/blob_constructors.h"
#include "quorvex/geometry/geometry_ops.h"
#include "quorvex/sql/sql_registrations.h"
#include "quorvex/sql/float_to_int.hpp"
#include "quorvex/sql/sql_args.hpp"
#include "quorvex/runtime/message_log_internal.h"
#include "quorvex/runtime/registry_rows.hpp"

using namespace quorvex::sqlfn;

namespace {

// Converts between points in degrees and GARS cell codes. ToGARS goes from the coarse cell to the
// fine one: a half-degree band and letter pair, then a quadrant, then a keypad digit. GARSMbr runs
// the same steps backwards, moving a south-west corner by offsets until the code is used up, and
// answers a rectangle in SRID 4326. Input that names no cell gives NULL in both directions.
const char kLetters[] = "ABCDEFGHJKLMNPQRSTUVWXYZ";

int letterIndex(char c) {
  const char *p = std::strchr(kLetters, c);
  return (c != '\0' && p != nullptr) ? static_cast<int>(p - kLetters) : -1;
}

// Reads a run of decimal digits at *p as an unsigned 32-bit number (wrapping like the C
// library's conversion); false when there is none.
bool readUnsigned(const char *&p, unsigned int *out) {
  if (*p < '0' || *p > '9') return false;
  unsigned int v = 0;
  while (*p >= '0' && *p <= '9') v = v * 10u + static_cast<unsigned int>(*p++ - '0');
  *out = v;
  return true;
}

}  // namespace

static void fnct_ToGARS(sqlite3_context *ctx, int, sqlite3_value **argv) {
  Geom g(decodeArg(argv[0]));
  if (!g) return sqlite3_result_null(ctx);
  // Works on the decoded copy and must come first, since the cell arithmetic below expects
  // coordinates already folded into range.
  veskNormalizeLonLat(g.get());
  const veskPoint *p = simplePoint(g.get());
  if (p == nullptr) return sqlite3_result_null(ctx);
  double x = p->X, y = p->Y;
  // Coordinates the fold cannot bring into range (not finite, or too large to fold exactly)
  // name no cell.
  int band = 0, lat = 0;
  // Doubling counts half-degree steps from -180 and -90. For x 12.3 and y 41.9 this gives 384 and
  // 263; the band becomes 385, and 263 splits into 10 and 23, the letters LZ.
  if (!truncateToInteger((180.0 + x) * 2.0, &band) || !truncateToInteger((90.0 + y) * 2.0, &lat) || band < 0 ||
      band > 720)
    return sqlite3_result_null(ctx);
  band += 1;
  // Keeps lat / 24 a valid index into the 24 letters.
  if (lat < 0 || lat / 24 >= 24) return sqlite3_result_null(ctx);
  // Minutes within the half-degree cell, 0 to 30. In the example mx is 18 and my is 24: the
  // eastern and northern halves, so quadrant 2, with 3 and 9 minutes left.
  double mx = std::fmod(180.0 + x, 0.5) * 60.0;
  int quadrant;
  if (mx < 15.0) {
    quadrant = 1;
  } else {
    quadrant = 2;
    mx -= 15.0;
  }
  double my = std::fmod(90.0 + y, 0.5) * 60.0;
  if (my < 15.0)
    quadrant += 2;
  else
    my -= 15.0;
  int column = mx >= 10.0 ? 3 : (mx >= 5.0 ? 2 : 1);
  // Keypad digits run from west to east and from north to south, 1 to 3 on top. With 3 and 9
  // minutes left, column 1 in the middle row gives 4, and the code is 385LZ24.
  int keypad = my >= 10.0 ? column : (my >= 5.0 ? column + 3 : column + 6);
  char code[32];
  std::snprintf(code, sizeof code, "%03i%c%c%i%i", band, kLetters[lat / 24], kLetters[lat % 24], quadrant, keypad);
  // The code lives on the stack, so SQLite must make its own copy.
  sqlite3_result_text(ctx, code, -1, SQLITE_TRANSIENT);
}

static void fnct_GARSMbr(sqlite3_context *ctx, int, sqlite3_value **argv) {
  if (!isText(argv[0])) return sqlite3_result_null(ctx);
  const char *code = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
  int len = sqlite3_value_bytes(argv[0]);
  if (len < 5 || len > 7) return sqlite3_result_null(ctx);
  const char *p = code;
  unsigned int band = 0, tail = 0;
  // Both letters must exist before they are read and p moves past them; otherwise the tail would
  // be read beyond the text's end.
  if (!readUnsigned(p, &band) || p[0] == '\0' || p[1] == '\0') return sqlite3_result_null(ctx);
  char l1 = p[0], l2 = p[1];
  p += 2;
  bool hasTail = readUnsigned(p, &tail);
  int i1 = letterIndex(l1), i2 = letterIndex(l2);
  // An unknown letter gives -100, which the offsets below cannot lift to -90, so the final range
  // check rejects it.
  double lat = (i1 < 0 || i2 < 0) ? -100.0 : (i1 * 24 + i2) * 0.5 - 90.0;
  // Band 0 wraps to the largest unsigned value, and the resulting longitude fails the upper bound.
  double lon = static_cast<double>(band - 1u) * 0.5 - 180.0;
  double size;
  double maxLon, maxLat;
  bool strictMax = false;
  if (len == 5) {
    size = 0.5;
    maxLon = 179.5;
    maxLat = 89.5;
  } else {
    if (!hasTail) return sqlite3_result_null(ctx);
    // Six characters end in a quadrant alone; seven end in quadrant and keypad, so a tail of 24
    // splits into 2 and 4.
    unsigned int quadrant = len == 6 ? tail : tail / 10;
    unsigned int keypad = len == 6 ? 0 : tail % 10;
    if (quadrant < 1 || quadrant > 4 || (len == 7 && keypad == 0)) return sqlite3_result_null(ctx);
    if (quadrant == 2 || quadrant == 4) lon += 0.25;
    if (quadrant == 1 || quadrant == 2) lat += 0.25;
    if (len == 6) {
      size = 0.25;
      maxLon = 179.75;
      maxLat = 89.75;
    } else {
      // Longitude and latitude offsets in degrees, indexed by keypad digit; 1/12 is five minutes.
      // Entry 0 only fills the place, as digit 0 has been refused above.
      static const double kOffsets[10][2] = {
          {0, 0},        {0, 1.0 / 6},         {1.0 / 12, 1.0 / 6}, {1.0 / 6, 1.0 / 6},
          {0, 1.0 / 12}, {1.0 / 12, 1.0 / 12}, {1.0 / 6, 1.0 / 12}, {0, 0},
          {1.0 / 12, 0}, {1.0 / 6, 0}};
      lon += kOffsets[keypad][0];
      lat += kOffsets[keypad][1];
      size = 1.0 / 12;
      maxLon = 180.0;
      maxLat = 90.0;
      // For the shorter codes the maximum is the last valid corner, so equality passes. Here it is
      // the edge of the world, where no cell can start.
      strictMax = true;
    }
  }
  bool lonOk = lon >= -180.0 && (strictMax ? lon < maxLon : lon <= maxLon);
  bool latOk = lat >= -90.0 && (strictMax ? lat < maxLat : lat <= maxLat);
  if (!lonOk || !latOk) return sqlite3_result_null(ctx);
  unsigned char *blob = nullptr;
  int blobSize = 0;
  veskBuildMbr(lon, lat, lon + size, lat + size, 4326, &blob, &blobSize);
  if (blob == nullptr) {
    quorvex::logMessage("bad p_result\n");
    return sqlite3_result_null(ctx);
  }
  resultMallocBlob(ctx, blob, blobSize);
}

namespace quorvex::sqlfn {
namespace {
using namespace quorvex::registration;

constexpr SqlRegistration kGarsRows[] = {
    scalarRow("ToGARS", 1, fnct_ToGARS, INNOCUOUS),
    scalarRow("GARSMbr", 1, fnct_GARSMbr, INNOCUOUS),
};

}  // namespace

constinit const SqlRowBlock kGarsBlock = rowBlock<kGarsRows>(SqlProvider::SqlFunctions);
}  // namespace quorvex::sqlfn
