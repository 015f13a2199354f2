// Shapefile writer: placeholder headers at open, one .shx entry, .shp record and .dbf record
// per entity, the real headers at the flush. A failed write clears Valid so that the final
// headers are never written over a damaged file: its placeholders (file code 0, DBF
// version 0) keep every reader from taking it as complete.
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "quorvex/formats/formats_internal.hpp"
#include "quorvex/runtime/exception_text.h"
#include "quorvex/runtime/registry.h"
#include "quorvex/geometry/geometry_ops.h"
#include "quorvex/geometry/vertex.h"

using namespace quorvex::formats;

namespace {

// The row keeps shape code and dims apart because families 1 and 3 share the same codes: 13 stands
// for a line with Z either way, and dims decides whether buildContent adds the M block.
struct ClassRow {
  int shape, effective, dims;
};

// Splits the class into a dimension family (thousands) and a base kind from 1 to 6. For example,
// 3002 gives family 3 and base 2, so shape 13 with VESK_XYZM, and 2006 gives shape 25. Bases 5 and
// 6 map to the same shapes as 2 and 3, since one record can hold many parts. A class such as 1000
// has base 0 and is refused, leaving row untouched.
bool classRow(int cls, ClassRow &row) {
  static const int kShapes[4][6] = {{1, 3, 5, 8, 3, 5},
                                    {11, 13, 15, 18, 13, 15},
                                    {21, 23, 25, 28, 23, 25},
                                    {11, 13, 15, 18, 13, 15}};
  static const int kDims[4] = {VESK_XY, VESK_XYZ, VESK_XYM, VESK_XYZM};
  const int family = cls / 1000, base = cls % 1000;
  if (cls < 0 || family > 3 || base < 1 || base > 6) return false;
  row.shape = kShapes[family][base - 1];
  row.effective = base;
  row.dims = kDims[family];
  return true;
}

// Appends little- or big-endian values to a byte vector.
struct Out {
  std::vector<unsigned char> &b;
  int arch;
  void be32(int v) {
    unsigned char t[4];
    veskExport32(t, v, 0, arch);
    b.insert(b.end(), t, t + 4);
  }
  void le32(int v) {
    unsigned char t[4];
    veskExport32(t, v, 1, arch);
    b.insert(b.end(), t, t + 4);
  }
  void d(double v) {
    unsigned char t[8];
    veskExport64(t, v, 1, arch);
    b.insert(b.end(), t, t + 8);
  }
};

// Turns exterior rings clockwise and holes counter-clockwise. A polygon record lists its rings
// without saying which are holes, so a reader tells them apart by direction. The caller's geometry
// itself is changed, and a replaced exterior is freed, so pointers to exterior rings must be taken
// after this call.
void orientPolygons(veskGeomColl *geom) {
  for (veskPolygon *p = geom->FirstPolygon; p != nullptr; p = p->Next) {
    veskRing *ext = p->Exterior;
    if (ext != nullptr) {
      veskClockwise(ext);
      if (!ext->Clockwise) {
        veskRing *rev = quorvex::allocRingIn(ext->DimensionModel, ext->Points);
        if (rev == nullptr) throw std::bad_alloc();
        // Copies the vertices back to front: in a ring of 5 points, new vertex 0 is old vertex 4.
        // A closed ring stays closed, because its first and last vertices are equal.
        for (int i = 0; i < ext->Points; i++) {
          double x, y, z, m;
          veskRingGetPoint(ext, ext->Points - 1 - i, &x, &y, &z, &m);
          veskRingSetPoint(rev, i, x, y, z, m);
        }
        veskMbrRing(rev);
        rev->Clockwise = 1;
        p->Exterior = rev;
        veskFreeRing(ext);
      }
    }
    // Holes sit by value in the Interiors array, so they are reversed in place by swapping from
    // both ends inwards. With 5 points, 0 and 4 then 1 and 3 change places, and the middle one
    // stays.
    for (int r = 0; r < p->NumInteriors; r++) {
      veskRing *hole = &p->Interiors[r];
      veskClockwise(hole);
      if (!hole->Clockwise) continue;
      for (int i = 0, j = hole->Points - 1; i < j; i++, j--) {
        double xi, yi, zi, mi, xj, yj, zj, mj;
        veskRingGetPoint(hole, i, &xi, &yi, &zi, &mi);
        veskRingGetPoint(hole, j, &xj, &yj, &zj, &mj);
        veskRingSetPoint(hole, i, xj, yj, zj, mj);
        veskRingSetPoint(hole, j, xi, yi, zi, mi);
      }
      hole->Clockwise = 0;
    }
  }
}

// A view of one linestring or one ring, so that buildContent can run the same loops over both. One
// of the two pointers is set, and the vertices remain owned by the geometry.
struct Part {
  const veskLinestring *line = nullptr;
  const veskRing *ring = nullptr;
  int points() const { return line ? line->Points : ring->Points; }
  void vertex(int i, double *x, double *y, double *z, double *m) const {
    if (line)
      veskLineGetPoint(line, i, x, y, z, m);
    else
      veskRingGetPoint(ring, i, x, y, z, m);
  }
};

// Builds the content of a record for the file's shape type; false with *error when the
// geometry has nothing of the kind the file holds.
bool buildContent(const veskShapefile *shp, const veskGeomColl *geom, std::vector<unsigned char> &content,
                  const char **error) {
  const int t = shp->ShapeType;
  // The shape code alone cannot tell XYZ from XYZM, so the M flag comes from the dimensions stored
  // at open.
  const bool withM = quorvex::modelHasM(shp->EffectiveDims);
  Out o{content, shp->ByteOrder};
  if (t == 1 || t == 11 || t == 21) {
    const veskPoint *p = geom->FirstPoint;
    if (p == nullptr) {
      *error = "a POINT is expected, but there is no POINT in geometry";
      return false;
    }
    o.le32(t);
    o.d(p->X);
    o.d(p->Y);
    // A point record has no bounding box or ranges. Type 11 carries Z and then M whatever the
    // dimensions of the file, type 21 carries M alone, and type 1 ends after Y.
    if (t == 11) o.d(p->Z);
    if (t != 1) o.d(p->M);
    return true;
  }
  double zmin = 0, zmax = 0, mmin = 0, mmax = 0;
  veskZRangeGeometry(geom, &zmin, &zmax);
  veskMRangeGeometry(geom, &mmin, &mmax);
  const bool zBlock = t == 13 || t == 15 || t == 18;
  // M types always get the M block. For Z types it is an optional tail, written only when the
  // file's dimensions include M.
  const bool mBlock = t == 23 || t == 25 || t == 28 || (zBlock && withM);
  // Reads the rectangle stored in the geometry, so veskMbrGeometry must have run before
  // buildContent.
  auto box = [&]() {
    o.d(geom->MinX);
    o.d(geom->MinY);
    o.d(geom->MaxX);
    o.d(geom->MaxY);
  };
  if (t == 8 || t == 18 || t == 28) {
    int n = 0;
    for (const veskPoint *p = geom->FirstPoint; p != nullptr; p = p->Next) n++;
    if (n == 0) {
      *error = "a MULTIPOINT is expected, but there is no POINT/MULTIPOINT in geometry";
      return false;
    }
    o.le32(t);
    box();
    o.le32(n);
    // Ordinates are stored in blocks, not interleaved: every X/Y pair first, then the Z range with
    // all Z values, then the M range with all M values. The three loops must walk the points in
    // the same order to keep them matched.
    for (const veskPoint *p = geom->FirstPoint; p != nullptr; p = p->Next) {
      o.d(p->X);
      o.d(p->Y);
    }
    if (zBlock) {
      o.d(zmin);
      o.d(zmax);
      for (const veskPoint *p = geom->FirstPoint; p != nullptr; p = p->Next) o.d(p->Z);
    }
    if (mBlock) {
      o.d(mmin);
      o.d(mmax);
      for (const veskPoint *p = geom->FirstPoint; p != nullptr; p = p->Next) o.d(p->M);
    }
    return true;
  }
  std::vector<Part> parts;
  if (t == 3 || t == 13 || t == 23) {
    for (const veskLinestring *l = geom->FirstLinestring; l != nullptr; l = l->Next) parts.push_back(Part{l, nullptr});
    if (parts.empty()) {
      *error = "a LINESTRING is expected, but there is no LINESTRING in geometry";
      return false;
    }
  } else {
    // Types 5, 15 and 25 arrive here. Each exterior is followed directly by its own holes, and all
    // polygons of the geometry go into one record.
    for (const veskPolygon *p = geom->FirstPolygon; p != nullptr; p = p->Next) {
      parts.push_back(Part{nullptr, p->Exterior});
      for (int i = 0; i < p->NumInteriors; i++) parts.push_back(Part{nullptr, &p->Interiors[i]});
    }
    if (parts.empty()) {
      *error = "a POLYGON is expected, but there is no POLYGON in geometry";
      return false;
    }
  }
  long long total = 0;
  for (const auto &p : parts) total += p.points();
  // A vertex takes at most 32 bytes (X, Y, Z and M), so this cap of 67108863 vertices keeps both
  // the int cast of total and the running index below in range. The exception is turned into an
  // error text by veskWriteShpEntity.
  if (total > INT_MAX / 32) throw std::bad_alloc();
  o.le32(t);
  box();
  o.le32(static_cast<int>(parts.size()));
  o.le32(static_cast<int>(total));
  // The part table holds the index of each part's first vertex in the shared vertex list: parts of
  // 5 and 4 points give 0 and 5.
  int first = 0;
  for (const auto &p : parts) {
    o.le32(first);
    first += p.points();
  }
  double x, y, z, m;
  for (const auto &p : parts)
    for (int i = 0; i < p.points(); i++) {
      p.vertex(i, &x, &y, &z, &m);
      o.d(x);
      o.d(y);
    }
  if (zBlock) {
    o.d(zmin);
    o.d(zmax);
    for (const auto &p : parts)
      for (int i = 0; i < p.points(); i++) {
        p.vertex(i, &x, &y, &z, &m);
        o.d(z);
      }
  }
  if (mBlock) {
    o.d(mmin);
    o.d(mmax);
    for (const auto &p : parts)
      for (int i = 0; i < p.points(); i++) {
        p.vertex(i, &x, &y, &z, &m);
        o.d(m);
      }
  }
  return true;
}

// Reports a failed write and closes the object to further records and to the final headers. Once
// one file has failed, the three may no longer hold the same number of records.
void writeFailed(veskShapefile *shp, const char *ext) {
  // Saved first, because building the message may itself change errno. A zero falls back to EIO,
  // so the text still names a failure.
  const int err = errno;
  setErrorF(&shp->LastError, "unable to write '%s%s': %s", shp->BasePath ? shp->BasePath : "", ext,
            std::strerror(err != 0 ? err : EIO));
  shp->Valid = 0;
}

// Fills the 100-byte header shared by .shp and .shx, which differ only in the length passed in.
// That length counts 16-bit words and includes the header itself. The format mixes byte orders:
// file code and length are big-endian, while version, shape type and extent are little-endian.
void mainHeader(unsigned char *h, const veskShapefile *shp, int length_words) {
  const int arch = shp->ByteOrder;
  std::memset(h, 0, 100);
  veskExport32(h, 9994, 0, arch);
  veskExport32(h + 24, length_words, 0, arch);
  veskExport32(h + 28, 1000, 1, arch);
  veskExport32(h + 32, shp->ShapeType, 1, arch);
  veskExport64(h + 36, shp->MinX, 1, arch);
  veskExport64(h + 44, shp->MinY, 1, arch);
  veskExport64(h + 52, shp->MaxX, 1, arch);
  veskExport64(h + 60, shp->MaxY, 1, arch);
}

}  // namespace

extern "C" {

// Checks the arguments and gets its memory before creating any file, and hands the new state to
// shp only once the placeholders and the code page file are written. The list passes to shp on
// success; after an error return the caller still holds it. Success or failure is read from Valid
// and LastError, as nothing is returned.
void veskOpenShpWrite(veskShapefile *shp, const char *path, int shape, veskDbfList *list, const char *charset_from,
                      const char *charset_to) {
  try {
    quorvex::faultPoint("veskOpenShpWrite");
    if (!openConverter(&shp->Converter, &shp->LastError, charset_from, charset_to)) return;
    if (shp->IndexFile != nullptr || shp->GeometryFile != nullptr || shp->AttributeFile != nullptr) {
      setError(&shp->LastError, "attempting to reopen an already opened Shapefile\n");
      return;
    }
    if (list == nullptr || path == nullptr) {
      setError(&shp->LastError, "a field list and a path are required\n");
      return;
    }
    ClassRow row{};
    if (!classRow(shape, row)) {
      // A file of no known shape type would be unreadable: refuse before creating anything.
      setErrorF(&shp->LastError, "geometry class %d cannot be written to a shapefile", shape);
      return;
    }
    int fields = 0;
    for (veskDbfField *f = list->First; f != nullptr; f = f->Next) fields++;
    const int rlen = dbfRecordLength(list);
    // Keeps header and record length within a signed 16-bit number. 1022 fields give a header of
    // 32737 bytes and pass; 1023 give 32769 and are refused. The long long factor keeps the
    // product from overflowing.
    if (32 + 32LL * fields + 1 > 32767 || rlen > 32767) {
      setError(&shp->LastError, "too many fields for a DBF header\n");
      return;
    }
    unsigned char *gbuf = static_cast<unsigned char *>(std::malloc(1024));
    unsigned char *rbuf = static_cast<unsigned char *>(std::malloc(static_cast<std::size_t>(rlen)));
    char *base = quorvex::copyText(path);
    if (gbuf == nullptr || rbuf == nullptr || base == nullptr) {
      std::free(gbuf);
      std::free(rbuf);
      std::free(base);
      setError(&shp->LastError, kNoMemory);
      return;
    }
    // The slots follow the order of kExt: 0 is .shx, 1 is .shp, 2 is .dbf. The writes and the
    // assignments to shp below rely on these indexes.
    std::FILE *files[3] = {nullptr, nullptr, nullptr};
    static const char *kExt[3] = {".shx", ".shp", ".dbf"};
    auto fail = [&]() {
      for (auto &f : files) closeFile(&f);
      std::free(gbuf);
      std::free(rbuf);
      std::free(base);
    };
    for (int i = 0; i < 3; i++) {
      const std::string name = std::string(path) + kExt[i];
      files[i] = std::fopen(name.c_str(), "wb");
      if (files[i] == nullptr) {
        setErrorF(&shp->LastError, "unable to open '%s' for writing: %s", name.c_str(), std::strerror(errno));
        fail();
        return;
      }
    }
    unsigned char zeros[100] = {};
    unsigned char dbf_header[32] = {};
    dbf_header[29] = static_cast<unsigned char>(dbfLanguageDriver(charset_to));
    // The placeholders have the full size of the final headers, so records start at their final
    // offsets and veskFlushShpHeaders can overwrite the headers in place.
    if (!writeAll(files[1], zeros, 100) || !writeAll(files[0], zeros, 100) || !writeAll(files[2], dbf_header, 32) ||
        !writeDbfDescriptors(files[2], list, shp->Converter)) {
      setErrorF(&shp->LastError, "unable to write '%s.dbf': %s", path, std::strerror(errno != 0 ? errno : EIO));
      fail();
      return;
    }
    // The code page of the texts, for the readers that do not know the language-driver byte.
    if (!writeCodePageFile(std::string(path) + ".cpg", charset_to, &shp->LastError)) {
      fail();
      return;
    }
    std::free(shp->BasePath);
    shp->BasePath = base;
    shp->ReadOnly = 0;
    shp->ShapeType = row.shape;
    shp->EffectiveClass = row.effective;
    shp->EffectiveDims = row.dims;
    shp->IndexFile = files[0];
    shp->GeometryFile = files[1];
    shp->AttributeFile = files[2];
    // The same list may be passed in again; freeing it then would leave Fields dangling.
    if (shp->Fields != list) veskFreeDbfList(shp->Fields);
    shp->Fields = list;
    std::free(shp->GeomBuffer);
    shp->GeomBuffer = gbuf;
    shp->GeomBufferSize = 1024;
    std::free(shp->RecordBuffer);
    shp->RecordBuffer = rbuf;
    shp->DbfRecordLength = rlen;
    // 32 fixed bytes, 32 per field descriptor and one terminator byte: 3 fields give 129.
    shp->DbfSize = 32 + 32 * fields + 1;
    shp->DbfRecordCount = 0;
    // Lengths are kept in 16-bit words, so 50 is the 100-byte header. This is also the offset of
    // the first record.
    shp->ShpLength = 50;
    shp->ShxLength = 50;
    // The extent starts inside out, so the first geometry replaces all four limits. The maxima
    // need -DBL_MAX, since DBL_MIN is a small positive number.
    shp->MinX = DBL_MAX;
    shp->MinY = DBL_MAX;
    shp->MaxX = -DBL_MAX;
    shp->MaxY = -DBL_MAX;
    shp->Valid = 1;
    shp->ByteOrder = veskEndianArch();
    setError(&shp->LastError, nullptr);
  } catch (...) {
    setError(&shp->LastError, quorvex::handledExceptionText(kNoMemory));
  }
}

// Encodes and checks everything in memory before the first write, so an entity refused for its
// text, geometry or size leaves the files as they were and the next one can still be written.
// Returns 1 when all three files took the record, otherwise 0 with LastError set if shp is given.
// The entity's geometry may come back with reversed rings.
int veskWriteShpEntity(veskShapefile *shp, veskDbfList *entity) {
  try {
    quorvex::faultPoint("veskWriteShpEntity");
    if (shp == nullptr || entity == nullptr || !shp->Valid || shp->ReadOnly || shp->GeometryFile == nullptr) {
      // An existing message is kept, so calls made after a failed write still show the original
      // cause.
      if (shp != nullptr && shp->LastError == nullptr)
        setError(&shp->LastError, "the shapefile is not open for writing");
      return 0;
    }
    if (!encodeDbfRecord(shp->RecordBuffer, shp->DbfRecordLength, entity, shp->Converter, 0)) {
      setError(&shp->LastError, "Invalid character sequence");
      return 0;
    }
    const int arch = shp->ByteOrder;
    std::vector<unsigned char> content;
    veskGeomColl *geom = entity->Geometry;
    if (geom == nullptr) {
      Out o{content, arch};
      // An entity without geometry gets a null shape, whose content is just type 0. It still takes
      // a record, because .shp, .shx and .dbf rows are matched by position.
      o.le32(0);
    } else {
      veskMbrGeometry(geom);
      orientPolygons(geom);
      const char *error = nullptr;
      if (!buildContent(shp, geom, content, &error)) {
        setError(&shp->LastError, error);
        return 0;
      }
    }
    // Content is built from 4- and 8-byte values, so the halving is exact. A type 3 record with 2
    // parts and 9 points takes 44 + 8 + 144 = 196 bytes, or 98 words.
    const long long words = static_cast<long long>(content.size()) / 2;
    if (shp->ShpLength + 4 + words > INT_MAX / 2 || shp->DbfRecordCount == INT_MAX) {
      setError(&shp->LastError, "the shapefile would grow beyond 2 GiB");
      return 0;
    }
    // The record is assembled in the object's buffer, which only grows.
    if (geom != nullptr && shp->GeomBufferSize < static_cast<long long>(content.size()) + 1024) {
      const std::size_t want = content.size() + 1024;
      unsigned char *b = static_cast<unsigned char *>(std::malloc(want));
      if (b == nullptr) {
        setError(&shp->LastError, kNoMemory);
        return 0;
      }
      std::free(shp->GeomBuffer);
      shp->GeomBuffer = b;
      shp->GeomBufferSize = static_cast<int>(want);
    }
    unsigned char *rec = shp->GeomBuffer;
    // Record numbers start at 1 and are big-endian, like the content length after them. That
    // length leaves out these 8 header bytes.
    veskExport32(rec, shp->DbfRecordCount + 1, 0, arch);
    veskExport32(rec + 4, static_cast<int>(words), 0, arch);
    std::memcpy(rec + 8, content.data(), content.size());
    unsigned char entry[8];
    // The index entry points at the record about to be written, so it needs ShpLength before it is
    // advanced below.
    veskExport32(entry, shp->ShpLength, 0, arch);
    veskExport32(entry + 4, static_cast<int>(words), 0, arch);
    // Clears a value left by an earlier call, which writeFailed would otherwise report as the
    // cause.
    errno = 0;
    if (!writeAll(shp->IndexFile, entry, 8)) {
      writeFailed(shp, ".shx");
      return 0;
    }
    if (!writeAll(shp->GeometryFile, rec, content.size() + 8)) {
      writeFailed(shp, ".shp");
      return 0;
    }
    if (!writeAll(shp->AttributeFile, shp->RecordBuffer, static_cast<std::size_t>(shp->DbfRecordLength))) {
      writeFailed(shp, ".dbf");
      return 0;
    }
    // Counters move only after all three writes succeeded. A first type 1 record has 20 bytes of
    // content, so ShpLength goes from 50 to 50 + 4 + 10 = 64 and ShxLength from 50 to 54.
    shp->ShxLength += 4;
    shp->ShpLength += static_cast<int>(4 + words);
    shp->DbfRecordCount++;
    // Only accepted geometries widen the extent written into the headers.
    if (geom != nullptr) {
      if (geom->MinX < shp->MinX) shp->MinX = geom->MinX;
      if (geom->MinY < shp->MinY) shp->MinY = geom->MinY;
      if (geom->MaxX > shp->MaxX) shp->MaxX = geom->MaxX;
      if (geom->MaxY > shp->MaxY) shp->MaxY = geom->MaxY;
    }
    setError(&shp->LastError, nullptr);
    return 1;
  } catch (...) {
    // Exceptions, such as bad_alloc from orientPolygons or buildContent, must not leave a function
    // with C linkage.
    setError(&shp->LastError, quorvex::handledExceptionText(kNoMemory));
    return 0;
  }
}

// Call it after the last record: it leaves .shp and .shx positioned just behind their headers,
// where another record would overwrite the first ones. It returns nothing, so a failure shows in
// Valid and LastError.
void veskFlushShpHeaders(veskShapefile *shp) {
  if (shp == nullptr || !shp->Valid || shp->ReadOnly || shp->GeometryFile == nullptr) return;
  unsigned char h[100];
  errno = 0;
  // Buffered records that never reached the disk must show before any header is made final.
  if (std::fflush(shp->IndexFile) != 0 || std::ferror(shp->IndexFile)) return writeFailed(shp, ".shx");
  if (std::fflush(shp->GeometryFile) != 0 || std::ferror(shp->GeometryFile)) return writeFailed(shp, ".shp");
  if (std::fflush(shp->AttributeFile) != 0 || std::ferror(shp->AttributeFile)) return writeFailed(shp, ".dbf");
  mainHeader(h, shp, shp->ShpLength);
  if (std::fseek(shp->GeometryFile, 0, SEEK_SET) != 0 || !writeAll(shp->GeometryFile, h, 100) ||
      std::fflush(shp->GeometryFile) != 0) {
    writeFailed(shp, ".shp");
    return;
  }
  mainHeader(h, shp, shp->ShxLength);
  if (std::fseek(shp->IndexFile, 0, SEEK_SET) != 0 || !writeAll(shp->IndexFile, h, 100) ||
      std::fflush(shp->IndexFile) != 0) {
    writeFailed(shp, ".shx");
    return;
  }
  const unsigned char eof = 0x1A;
  unsigned char d[32];
  encodeDbfHeader(d, shp->DbfRecordCount, shp->DbfSize, shp->DbfRecordLength);
  // The end-of-file mark goes behind the last record before the header is rewritten. Only the
  // first kDbfHeaderCounts bytes of d are copied over the placeholder, and the bytes after them
  // stay as the open wrote them.
  if (std::fseek(shp->AttributeFile, 0, SEEK_END) != 0 || !writeAll(shp->AttributeFile, &eof, 1) ||
      std::fflush(shp->AttributeFile) != 0 || std::fseek(shp->AttributeFile, 0, SEEK_SET) != 0 ||
      !writeAll(shp->AttributeFile, d, kDbfHeaderCounts) || std::fflush(shp->AttributeFile) != 0) {
    writeFailed(shp, ".dbf");
    return;
  }
}

}  // extern "C"
