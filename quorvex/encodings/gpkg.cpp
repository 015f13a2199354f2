// GeoPackage geometry BLOBs: "GP" header, optional envelope, WKB body.
#include <sqlite3.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "quorvex/encodings/exchange.h"
#include "quorvex/encodings/exchange_internal.hpp"
#include "quorvex/encodings/encodings_registrations.h"
#include "quorvex/runtime/message_log_internal.h"
#include "quorvex/runtime/registry_rows.hpp"

using namespace quorvex::encodings;

namespace quorvex::exchange {
namespace {

// Filled by readHeader only when it returns true; after a refusal the zeros remain and say nothing
// about the BLOB.
struct GpbHeader {
  int srid = 0;
  int envelopeBytes = 0;
  int flags = 0;
};

// The header test every reader runs; it looks at the first 8 bytes only.
bool readHeader(const unsigned char *gpb, int len, GpbHeader &h) {
  // The null and length tests must come first, since they guard the byte reads after them. A
  // negative length fails here as well.
  if (!gpb || len < 8 || gpb[0] != 0x47 || gpb[1] != 0x50 || gpb[2] != 0x00) return false;
  const int flags = gpb[3];
  // Bits 1 to 3 hold the envelope code. Flags 0x03 give code 1, a 32-byte envelope. Refusing 5 to
  // 7 also keeps the index into the size table in range.
  const int code = (flags >> 1) & 0x07;
  if (code > 4) {
    quorvex::logMessage("Unsupported geopackage envelope value: 0x%x\n", code);
    return false;
  }
  if (flags & 0x20) {
    quorvex::logMessage("unsupported geopackage binary type (extended geopackage binary)\n");
    return false;
  }
  // Sizes in bytes by code: no envelope, then four doubles for XY, six for XYZ or XYM, eight for
  // XYZM.
  static const int kEnvelope[] = {0, 32, 48, 48, 64};
  h.flags = flags;
  h.envelopeBytes = kEnvelope[code];
  // Bit 0 of the flags gives the byte order of the SRID, 1 being little-endian. The WKB body
  // states its own order separately.
  h.srid = veskImport32(gpb + 4, flags & 0x01, veskEndianArch());
  return true;
}

// Folds only a to z, independent of the locale; other bytes must match exactly. The inequality
// test comes before the end test, so with "POINT" against "POINTZ" the terminator meets Z and the
// loop stops without reading past the shorter text.
bool asciiEqualNoCase(const unsigned char *a, const unsigned char *b) {
  for (;; a++, b++) {
    unsigned char x = *a, y = *b;
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 'a' + 'A');
    if (x != y) return false;
    if (x == 0) return true;
  }
}

// The test has a direction: an expected MULTIPOINT takes a POINT, but not the reverse. GEOMETRY
// accepts any name, even one that is no geometry type, while GEOMETRYCOLLECTION matches only
// itself.
bool isAssignable(const unsigned char *expected, const unsigned char *actual) {
  const auto eq = [](const unsigned char *s, const char *name) {
    return asciiEqualNoCase(s, reinterpret_cast<const unsigned char *>(name));
  };
  if (asciiEqualNoCase(expected, actual)) return true;
  if (eq(expected, "GEOMETRY")) return true;
  if (eq(expected, "MULTIPOINT") && eq(actual, "POINT")) return true;
  if (eq(expected, "MULTILINESTRING") && eq(actual, "LINESTRING")) return true;
  if (eq(expected, "MULTIPOLYGON") && eq(actual, "POLYGON")) return true;
  return false;
}

using GeomPtr = std::unique_ptr<veskGeomColl, decltype(&veskFreeGeomColl)>;

// The geometry a BLOB argument decodes to; for any other value, or a BLOB that does not
// decode, the result is set to NULL and so is the geometry returned.
template <typename Decode>
GeomPtr blobArgument(sqlite3_context *context, sqlite3_value *value, Decode decode) {
  GeomPtr geom(nullptr, veskFreeGeomColl);
  if (sqlite3_value_type(value) == SQLITE_BLOB) {
    // SQLite gives a null pointer for a zero-length BLOB, so every decoder passed in has to cope
    // with null. The bytes are fetched before their count, the order SQLite advises.
    const auto *blob = static_cast<const unsigned char *>(sqlite3_value_blob(value));
    geom.reset(decode(blob, sqlite3_value_bytes(value)));
  }
  // The SQL result is already set when null is returned, so callers just return.
  if (!geom) sqlite3_result_null(context);
  return geom;
}

}  // namespace
}  // namespace quorvex::exchange

using namespace quorvex::exchange;

// Writes 8 bytes and promises a 32-byte envelope, so gpkgSetHeader2DMbr must fill the bytes from
// offset 8 and the body starts at 40. The 1 passed to veskExport32 has to agree with the
// little-endian bit in the flags.
void quorvex::gpkgSetHeader2DLittleEndian(unsigned char *ptr, int srid, int endian_arch) {
  ptr[0] = 0x47;
  ptr[1] = 0x50;
  ptr[2] = 0x00;
  ptr[3] = 0x03;  // little-endian, envelope minx maxx miny maxy
  veskExport32(ptr + 4, srid, 1, endian_arch);
}

// The parameters come as both minima, then both maxima, but are stored axis by axis: minx, maxx,
// miny, maxy. Needs 32 writable bytes.
void quorvex::gpkgSetHeader2DMbr(unsigned char *ptr, double minx, double miny, double maxx, double maxy,
                                 int endian_arch) {
  veskExport64(ptr, minx, 1, endian_arch);
  veskExport64(ptr + 8, maxx, 1, endian_arch);
  veskExport64(ptr + 16, miny, 1, endian_arch);
  veskExport64(ptr + 24, maxy, 1, endian_arch);
}

extern "C" veskGeomColl *veskFromGeoPackageGeometryBlob(const unsigned char *gpb, int gpb_len) {
  GpbHeader h;
  if (!readHeader(gpb, gpb_len, h)) return nullptr;
  // The envelope is skipped, not read. With code 1 the body starts at 40, so a BLOB of exactly 40
  // bytes has none and is refused before the length is cast to unsigned.
  const int body = 8 + h.envelopeBytes;
  if (gpb_len - body <= 0) return nullptr;
  veskGeomColl *geom = veskFromWkb(gpb + body, static_cast<unsigned int>(gpb_len - body));
  if (!geom) return nullptr;
  // veskFromWkb leaves the Srid at 0, so the header's value has to be set afterwards. The caller
  // owns the geometry and frees it with veskFreeGeomColl.
  geom->Srid = h.srid;
  return geom;
}

// Judges the header alone; a result of 1 does not mean that the body decodes.
extern "C" int veskIsValidGPB(const unsigned char *gpb, int gpb_len) {
  GpbHeader h;
  return readHeader(gpb, gpb_len, h) ? 1 : 0;
}

extern "C" int veskGetSridFromGPB(const unsigned char *gpb, int gpb_len) {
  GpbHeader h;
  // A header may itself store -1, so veskIsValidGPB is what tells that value from a refused BLOB.
  return readHeader(gpb, gpb_len, h) ? h.srid : -1;
}

extern "C" int veskIsEmptyGPB(const unsigned char *gpb, int gpb_len) {
  GpbHeader h;
  if (!readHeader(gpb, gpb_len, h)) return -1;
  // Reports the header's empty flag without looking at the body; -1 stands for a refused header,
  // so the result is not a plain boolean.
  return (h.flags & 0x10) ? 1 : 0;
}

extern "C" int veskGetEnvelopeFromGPB(const unsigned char *gpb, int gpb_len, double *min_x, double *max_x,
                                      double *min_y, double *max_y, int *has_z, double *min_z, double *max_z,
                                      int *has_m, double *min_m, double *max_m) {
  if (!gpb) return 0;
  // The ranges are computed from the decoded body, not taken from the stored envelope, so a BLOB
  // without an envelope works too. On a return of 0 no output has been written.
  GeomPtr geom(veskFromGeoPackageGeometryBlob(gpb, gpb_len), veskFreeGeomColl);
  if (!geom) return 0;
  veskMbrGeometry(geom.get());
  *min_x = geom->MinX;
  *max_x = geom->MaxX;
  *min_y = geom->MinY;
  *max_y = geom->MaxY;
  const int model = geom->DimensionModel;
  *has_z = quorvex::modelHasZ(model) ? 1 : 0;
  // The Z outputs are left untouched when has_z is 0, and the M outputs likewise, so callers must
  // test the flags first.
  if (*has_z) veskZRangeGeometry(geom.get(), min_z, max_z);
  *has_m = quorvex::modelHasM(model) ? 1 : 0;
  if (*has_m) veskMRangeGeometry(geom.get(), min_m, max_m);
  return 1;
}

extern "C" char *veskGetGeometryTypeFromGPB(const unsigned char *gpb, int gpb_len) {
  if (!gpb) return nullptr;
  GeomPtr geom(veskFromGeoPackageGeometryBlob(gpb, gpb_len), veskFreeGeomColl);
  if (!geom) return nullptr;
  static const char *const kNames[] = {nullptr,      "POINT",           "LINESTRING",   "POLYGON",
                                       "MULTIPOINT", "MULTILINESTRING", "MULTIPOLYGON", "GEOMCOLLECTION"};
  // The remainder strips the dimension: 1002 becomes 2, LINESTRING. The range test guards the
  // index into the names.
  const int cls = veskGeometryType(geom.get()) % 1000;
  if (cls < 1 || cls > 7) return nullptr;
  const std::size_t n = std::strlen(kNames[cls]) + 1;
  // The name is copied to malloc memory that the caller must free; a failed allocation gives null.
  char *name = static_cast<char *>(std::malloc(n));
  if (name) std::memcpy(name, kNames[cls], n);
  return name;
}

// AsGPB(geometry): a geometry without elements has no WKB body and gives NULL rather
// than a header-only BLOB that no reader accepts.
static void fnct_ToGPB(sqlite3_context *context, int argc, sqlite3_value **argv) {
  (void)argc;
  GeomPtr geom = blobArgument(context, argv[0], [](const unsigned char *blob, int n) {
    return blob ? veskFromQuorvexBlobWkb(blob, static_cast<unsigned int>(n)) : nullptr;
  });
  if (!geom) return;
  unsigned char *wkb = nullptr;
  int wkbSize = 0;
  veskToWkb(geom.get(), &wkb, &wkbSize);
  // Frees the WKB on every way out, including the early returns below.
  std::unique_ptr<unsigned char, decltype(&std::free)> wkbOwner(wkb, std::free);
  // 40 is the 8-byte header plus the 32-byte envelope; the limit keeps the total within the int
  // that SQLite is given.
  if (!wkb || wkbSize > INT_MAX - 40) {
    sqlite3_result_null(context);
    return;
  }
  auto *out = static_cast<unsigned char *>(std::malloc(static_cast<std::size_t>(wkbSize) + 40));
  if (!out) {
    sqlite3_result_null(context);
    return;
  }
  const int arch = veskEndianArch();
  quorvex::gpkgSetHeader2DLittleEndian(out, geom->Srid, arch);
  // Relies on veskToWkb having refreshed the extent while encoding, so this must stay after that
  // call.
  quorvex::gpkgSetHeader2DMbr(out + 8, geom->MinX, geom->MinY, geom->MaxX, geom->MaxY, arch);
  std::memcpy(out + 40, wkb, static_cast<std::size_t>(wkbSize));
  // SQLite takes over the buffer and releases it with free, so it must not be freed here.
  sqlite3_result_blob(context, out, wkbSize + 40, std::free);
}

static void fnct_GeomFromGPB(sqlite3_context *context, int argc, sqlite3_value **argv) {
  (void)argc;
  GeomPtr geom = blobArgument(context, argv[0], veskFromGeoPackageGeometryBlob);
  if (!geom) return;
  unsigned char *out = nullptr;
  int size = 0;
  veskToQuorvexBlobWkb(geom.get(), &out, &size);
  if (!out) {
    sqlite3_result_null(context);
    return;
  }
  sqlite3_result_blob(context, out, size, std::free);
}

static void fnct_IsValidGPB(sqlite3_context *context, int argc, sqlite3_value **argv) {
  (void)argc;
  // Anything but a BLOB, NULL included, answers 0 rather than NULL.
  if (sqlite3_value_type(argv[0]) != SQLITE_BLOB) {
    sqlite3_result_int(context, 0);
    return;
  }
  const auto *blob = static_cast<const unsigned char *>(sqlite3_value_blob(argv[0]));
  sqlite3_result_int(context, veskIsValidGPB(blob, sqlite3_value_bytes(argv[0])));
}

static void fnct_GPKG_IsAssignable(sqlite3_context *context, int argc, sqlite3_value **argv) {
  (void)argc;
  if (sqlite3_value_type(argv[0]) != SQLITE_TEXT || sqlite3_value_type(argv[1]) != SQLITE_TEXT) {
    sqlite3_result_int(context, 0);
    return;
  }
  const unsigned char *expected = sqlite3_value_text(argv[0]);
  const unsigned char *actual = sqlite3_value_text(argv[1]);
  // Fetching text can give null when memory runs out, so both pointers are tested before the
  // comparison.
  sqlite3_result_int(context, expected && actual && isAssignable(expected, actual) ? 1 : 0);
}

namespace quorvex::encodings {
namespace {
using namespace quorvex::registration;

// The number in each row is the argument count. The functions ignore argc and index argv directly,
// so the two must agree.
constexpr SqlRegistration kGeoPackageBinaryRows[] = {
    scalarRow("AsGPB", 1, fnct_ToGPB, INNOCUOUS),
    scalarRow("GeomFromGPB", 1, fnct_GeomFromGPB, INNOCUOUS),
    scalarRow("IsValidGPB", 1, fnct_IsValidGPB, INNOCUOUS),
    scalarRow("GPKG_IsAssignable", 2, fnct_GPKG_IsAssignable, INNOCUOUS),
};

}  // namespace

// Built at compile time, so code that runs during static initialization can already use the block.
constinit const SqlRowBlock kGeoPackageBinaryBlock = rowBlock<kGeoPackageBinaryRows>(SqlProvider::GeoPackageBinary);
}  // namespace quorvex::encodings
