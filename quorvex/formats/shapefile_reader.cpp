// Shapefile reader: opens the .shx/.shp/.dbf triple and reads any record by number, with
// the one-pass analysis that settles the class and dimensions of the records' geometries.
// Every count, index and length of a record is checked against the bytes read and the
// size of the file before anything is allocated or read.
#include <cerrno>
#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "quorvex/formats/formats_internal.hpp"
#include "quorvex/runtime/exception_text.h"
#include "quorvex/runtime/registry.h"
#include "quorvex/geometry/geometry_ops.h"
#include "quorvex/geometry/vertex.h"

using namespace quorvex::formats;
using quorvex::allocGeomCollIn;
using quorvex::allocLinestringIn;
using quorvex::allocRingIn;
using quorvex::appendPointIn;
using quorvex::Vertex;

namespace {

// Opens a shapefile's index, geometry and attribute files together and turns one numbered record
// at a time into a geometry plus attribute values. Opening checks the headers and picks a
// provisional geometry class and dimensions from the shape type; the optional analysis then scans
// the records and narrows both, so it should run before the reads that rely on them. A read goes
// from the index entry to the attribute row, then to the geometry content, whose counts are
// checked before vertices are decoded. Reading and analysis share the file positions and the
// geometry buffer of the object, so they must not run at the same time on one object.
bool acceptedShapeType(int t) {
  switch (t) {
    case 1:
    case 3:
    case 5:
    case 8:
    case 11:
    case 13:
    case 15:
    case 18:
    case 21:
    case 23:
    case 25:
    case 28: return true;
    default: return false;
  }
}

// One ring of a polygon record while holes are matched to exteriors.
struct ShpRing {
  // Owned by the list until a polygon takes it over; the pointer is then set to null.
  veskRing *ring = nullptr;
  bool exterior = false;
  int enclosing = -1;  // index of the exterior that holds this hole
};
using shp_ring_list = std::vector<ShpRing>;

void free_shp_rings(shp_ring_list &rings) {
  for (auto &r : rings) veskFreeRing(r.ring);
  rings.clear();
}

// Takes ownership of ring. The bounding box and direction are computed first, because the matching
// of holes reads MinX to MaxY and the exterior flag comes from Clockwise: a clockwise ring starts
// as an exterior, another as a hole.
void add_shp_ring(shp_ring_list &rings, veskRing *ring) {
  veskMbrRing(ring);
  veskClockwise(ring);
  ShpRing item;
  item.ring = ring;
  item.exterior = ring->Clockwise != 0;
  rings.push_back(item);
}

// Borders count as inside: with an exterior spanning 0 to 10 in X, a hole from 2 to 10 passes and
// one from 2 to 11 fails. This cheap test runs before the vertex test.
bool shp_mbr_contains(const veskRing *ext, const veskRing *hole) {
  return hole->MinX >= ext->MinX && hole->MinX <= ext->MaxX && hole->MaxX >= ext->MinX && hole->MaxX <= ext->MaxX &&
         hole->MinY >= ext->MinY && hole->MinY <= ext->MaxY && hole->MaxY >= ext->MinY && hole->MaxY <= ext->MaxY;
}

// Tries the first vertex and then the middle one, and one hit is enough. For a ring of 5 points
// these are vertices 0 and 2.
bool shp_hole_vertex_inside(const veskRing *ext, const veskRing *hole) {
  double x, y, z, m;
  if (hole->Points > 0 && veskRingGetPoint(hole, 0, &x, &y, &z, &m) && veskIsPointOnRingSurface(ext, x, y)) return true;
  if (veskRingGetPoint(hole, hole->Points / 2, &x, &y, &z, &m) && veskIsPointOnRingSurface(ext, x, y)) return true;
  return false;
}

// Gives each hole to the first exterior in list order that passes both tests; once enclosing is
// set, later exteriors skip that hole.
void shp_arrange_rings(shp_ring_list &rings) {
  for (std::size_t q = 0; q < rings.size(); q++) {
    if (!rings[q].exterior) continue;
    for (std::size_t r = 0; r < rings.size(); r++) {
      if (rings[r].exterior || rings[r].enclosing >= 0) continue;
      if (shp_mbr_contains(rings[q].ring, rings[r].ring) && shp_hole_vertex_inside(rings[q].ring, rings[r].ring))
        rings[r].enclosing = static_cast<int>(q);
    }
  }
  // A hole that no exterior holds becomes an exterior itself, so no ring is lost when polygons are
  // built. This waits until matching is over, otherwise a promoted ring could take holes of its
  // own.
  for (auto &r : rings)
    if (!r.exterior && r.enclosing < 0) r.exterior = true;
}

// Needs the flags and indices left by shp_arrange_rings. Adds one polygon per exterior and moves
// the rings out of the list; false when a polygon could not be added.
bool shp_build_polygons(veskGeomColl *geom, shp_ring_list &rings) {
  for (std::size_t q = 0; q < rings.size(); q++) {
    if (!rings[q].exterior) continue;
    veskRing *ext = rings[q].ring;
    // Clearing the entry before the hand-over keeps free_shp_rings from releasing a ring that the
    // list no longer owns.
    rings[q].ring = nullptr;
    veskPolygon *poly = veskInsertPolygonInGeomColl(geom, ext);
    if (poly == nullptr) return false;
    for (std::size_t r = 0; r < rings.size(); r++) {
      if (rings[r].exterior || rings[r].enclosing != static_cast<int>(q) || rings[r].ring == nullptr) continue;
      veskAddRingToPolyg(poly, rings[r].ring);
      rings[r].ring = nullptr;
    }
  }
  return true;
}

// Frees a half-built geometry on every early return; release hands a finished one to the caller
// and leaves the guard empty.
struct GeomGuard {
  veskGeomColl *g = nullptr;
  ~GeomGuard() { veskFreeGeomColl(g); }
  veskGeomColl *release() {
    veskGeomColl *r = g;
    g = nullptr;
    return r;
  }
};

// Rings not yet moved into a polygon are freed on every way out of the scope, exceptions included.
struct RingsGuard {
  shp_ring_list rings;
  ~RingsGuard() { free_shp_rings(rings); }
};

enum class Outcome { Ok, Corrupt, NoMemory };

// The counts and blocks of a multipoint, polyline or polygon content held in buf (the content
// from byte 36 on, rest bytes). Z and M blocks are located from the type and content length.
struct MultiLayout {
  long long parts = 0;
  long long points = 0;
  long long pointsAt = 0;  // buffer offset of the X/Y array
  long long zAt = -1;      // buffer offset of the first Z value, or -1
  long long mAt = -1;      // buffer offset of the first M value, or -1
  long long partsAt = 0;   // buffer offset of the part indices
};

// These types always carry Z and may carry measures after it; the types of hasMType have no Z, and
// their measures may be absent.
bool hasZ(int t) { return t == 11 || t == 13 || t == 15 || t == 18; }
bool hasMType(int t) { return t == 21 || t == 23 || t == 25 || t == 28; }

// Locates the blocks; false when the counts do not fit the content.
bool layoutOf(int type, const unsigned char *buf, long long rest, long long content_words, int arch, MultiLayout &L) {
  const bool multipoint = type == 8 || type == 18 || type == 28;
  if (multipoint) {
    if (rest < 4) return false;
    L.points = veskImport32(buf, 1, arch);
    L.parts = 0;
    L.pointsAt = 4;
  } else {
    if (rest < 8) return false;
    L.parts = veskImport32(buf, 1, arch);
    L.points = veskImport32(buf + 4, 1, arch);
    L.partsAt = 8;
    // The X/Y array follows the part indices of 4 bytes each: two parts put it at byte 16.
    L.pointsAt = 8 + 4 * L.parts;
  }
  // Negative counts must be refused before the sums below, where they would give offsets in front
  // of the buffer.
  if (L.parts < 0 || L.points < 0) return false;
  const long long xyEnd = L.pointsAt + 16 * L.points;
  if (xyEnd > rest) return false;
  const long long P = L.parts, N = L.points;
  // Sizes in 16-bit words over the whole content, including the type and box in front of buf. A
  // polygon with 1 part and 5 points has 22 + 2 + 40 = 64.
  const long long base = multipoint ? 20 + 8 * N : 22 + 2 * P + 8 * N;  // words, X/Y only
  if (hasZ(type)) {
    // A Z or M block is a 16-byte range (8 words) and 8 bytes per point (4 words). For 1 part and
    // 5 points that makes 92 words with Z alone and 120 with Z and M.
    const long long withoutM = base + 8 + 4 * N, withM = base + 16 + 8 * N;
    if (content_words < withoutM) return false;
    L.zAt = xyEnd + 16;
    // Measures are recognised only by the exact length; with another length mAt stays -1 and the
    // vertices get a measure of 0.
    if (content_words == withM) L.mAt = L.zAt + 8 * N + 16;
  } else if (hasMType(type)) {
    const long long withM = base + 8 + 4 * N;
    if (content_words == withM) L.mAt = xyEnd + 16;
  }
  // End of the last block located. The comparison with rest is what lets vertexAt read without
  // checks of its own.
  const long long need = L.mAt >= 0 ? L.mAt + 8 * N : (L.zAt >= 0 ? L.zAt + 8 * N : xyEnd);
  return need <= rest;
}

// i must be below L.points, and L must come from a layoutOf call that returned true. Z and M stay
// 0 when their blocks are absent.
Vertex vertexAt(const unsigned char *buf, const MultiLayout &L, long long i, int arch) {
  Vertex v{};
  v.x = veskImport64(buf + L.pointsAt + 16 * i, 1, arch);
  v.y = veskImport64(buf + L.pointsAt + 16 * i + 8, 1, arch);
  if (L.zAt >= 0) v.z = veskImport64(buf + L.zAt + 8 * i, 1, arch);
  if (L.mAt >= 0) {
    v.m = veskImport64(buf + L.mAt + 8 * i, 1, arch);
    if (v.m < -1.0e38) v.m = 0.0;  // no-data measure
  }
  return v;
}

// Checked part boundaries: ends[i] is one past the last vertex of part i.
bool partEnds(const unsigned char *buf, const MultiLayout &L, int arch, std::vector<long long> &ends) {
  ends.clear();
  long long taken = 0;
  for (long long i = 0; i < L.parts; i++) {
    long long end = L.points;
    // A part ends where the next one starts, and the last ends at the point count: 10 points with
    // part indices 0 and 4 give ends 4 and 10. The first index is not read; part 0 starts at
    // vertex 0.
    if (i + 1 < L.parts) end = veskImport32(buf + L.partsAt + 4 * (i + 1), 1, arch);
    // Ends may not go backwards or pass the point count, so end - start is never negative. An
    // empty part is allowed.
    if (end < taken || end > L.points) return false;
    ends.push_back(end);
    taken = end;
  }
  return true;
}

// Reads the record's content into shp->GeomBuffer and builds its geometry.
Outcome readGeometry(veskShapefile *shp, int type, long long content_words, veskGeomColl **out) {
  // The stream must stand just after the record's shape type, and GeomBuffer must already have
  // room for the content. *out is written only on success.
  const int arch = shp->ByteOrder;
  const int dims = shp->EffectiveDims;
  std::FILE *f = shp->GeometryFile;
  unsigned char *buf = shp->GeomBuffer;
  GeomGuard geom;
  if (type == 1 || type == 11 || type == 21) {
    const std::size_t want = type == 1 ? 16 : (type == 11 ? 32 : 24);
    const std::size_t got = std::fread(buf, 1, want, f);
    // A type 11 point may stop after 24 bytes when the file ends there; its measure is then 0. The
    // buffer holds at least 1,024 bytes, so these reads fit.
    if (got != want && !(type == 11 && got == 24)) return Outcome::Corrupt;
    const double x = veskImport64(buf, 1, arch), y = veskImport64(buf + 8, 1, arch);
    double z = 0.0, m = 0.0;
    if (type == 11) {
      z = veskImport64(buf + 16, 1, arch);
      if (got == 32) m = veskImport64(buf + 24, 1, arch);
    } else if (type == 21) {
      m = veskImport64(buf + 16, 1, arch);
    }
    geom.g = allocGeomCollIn(dims);
    if (geom.g == nullptr) return Outcome::NoMemory;
    appendPointIn(geom.g, dims, {x, y, z, m});
    if (geom.g->FirstPoint == nullptr) return Outcome::NoMemory;
    geom.g->DeclaredType = VESK_POINT;
    *out = geom.release();
    return Outcome::Ok;
  }
  unsigned char box[32];
  // The record's box is read only to move the stream past it; its values are not used.
  if (!readExact(f, box, 32)) return Outcome::Corrupt;
  // The content length includes the 4-byte type and the 32-byte box already consumed: 92 words
  // leave 184 - 36 = 148 bytes. Fewer than 18 words give a negative rest and are refused.
  const long long rest = content_words * 2 - 36;
  if (rest < 0 || !readExact(f, buf, static_cast<std::size_t>(rest))) return Outcome::Corrupt;
  MultiLayout L;
  if (!layoutOf(type, buf, rest, content_words, arch, L)) return Outcome::Corrupt;
  if (type == 8 || type == 18 || type == 28) {
    geom.g = allocGeomCollIn(dims);
    if (geom.g == nullptr) return Outcome::NoMemory;
    for (long long i = 0; i < L.points; i++) {
      const Vertex v = vertexAt(buf, L, i, arch);
      appendPointIn(geom.g, dims, v);
      if (geom.g->LastPoint == nullptr) return Outcome::NoMemory;
    }
    geom.g->DeclaredType = VESK_MULTIPOINT;
    *out = geom.release();
    return Outcome::Ok;
  }
  std::vector<long long> ends;
  if (!partEnds(buf, L, arch, ends)) return Outcome::Corrupt;
  const bool lines = type == 3 || type == 13 || type == 23;
  if (lines) {
    long long start = 0;
    for (long long end : ends) {
      // The collection is made with the first part, so a line record without parts succeeds with a
      // null geometry.
      if (geom.g == nullptr) {
        geom.g = allocGeomCollIn(dims);
        if (geom.g == nullptr) return Outcome::NoMemory;
      }
      veskLinestring *line = allocLinestringIn(dims, static_cast<int>(end - start));
      if (line == nullptr) return Outcome::NoMemory;
      for (long long i = start; i < end; i++) {
        const Vertex v = vertexAt(buf, L, i, arch);
        veskLineSetPoint(line, static_cast<int>(i - start), v.x, v.y, v.z, v.m);
      }
      veskInsertLinestringInGeomColl(geom.g, line);
      start = end;
    }
    if (geom.g != nullptr)
      geom.g->DeclaredType = shp->EffectiveClass == VESK_LINESTRING ? VESK_LINESTRING : VESK_MULTILINESTRING;
    *out = geom.release();
    return Outcome::Ok;
  }
  RingsGuard rings;
  long long start = 0;
  for (long long end : ends) {
    veskRing *ring = allocRingIn(dims, static_cast<int>(end - start));
    if (ring == nullptr) return Outcome::NoMemory;
    for (long long i = start; i < end; i++) {
      const Vertex v = vertexAt(buf, L, i, arch);
      veskRingSetPoint(ring, static_cast<int>(i - start), v.x, v.y, v.z, v.m);
    }
    add_shp_ring(rings.rings, ring);
    start = end;
  }
  // Holes can be matched only when all rings are in the list, since a hole may precede its
  // exterior in the file.
  shp_arrange_rings(rings.rings);
  geom.g = allocGeomCollIn(dims);
  if (geom.g == nullptr) return Outcome::NoMemory;
  // The declared type follows the class of the whole file, not this record: one polygon in a file
  // classed as multipolygon is still declared a multipolygon.
  geom.g->DeclaredType = shp->EffectiveClass == VESK_POLYGON ? VESK_POLYGON : VESK_MULTIPOLYGON;
  if (!shp_build_polygons(geom.g, rings.rings)) return Outcome::NoMemory;
  *out = geom.release();
  return Outcome::Ok;
}

// Room for a record content of bytes bytes. The buffer only grows, so a content larger than
// any before it is first checked against the size of the file (one fstat per growth, not per
// record): a record header cannot make it allocate more than the file holds.
bool growGeomBuffer(veskShapefile *shp, long long bytes, long long record_end) {
  if (bytes <= shp->GeomBufferSize) return true;
  // The buffer size is kept in an int, so a larger content cannot be recorded.
  if (bytes > 0x7FFFFFFFLL) return false;
  const long long size = fileSize(shp->GeometryFile);
  // An unknown file size (-1) skips this comparison; the reads that follow still fail on a short
  // file.
  if (size >= 0 && record_end > size) return false;
  // A fresh block rather than realloc, as the old bytes are not needed. The old buffer is freed
  // only once the new one exists, so after a failure pointer and size still agree.
  unsigned char *b = static_cast<unsigned char *>(std::malloc(static_cast<std::size_t>(bytes)));
  if (b == nullptr) return false;
  std::free(shp->GeomBuffer);
  shp->GeomBuffer = b;
  shp->GeomBufferSize = static_cast<int>(bytes);
  return true;
}

// Releases what an open has gathered in local variables before the object owns it; the object
// itself is left as it was.
void failOpen(veskShapefile *shp, std::FILE *files[3], veskDbfList *list, unsigned char *gbuf) {
  for (int i = 0; i < 3; i++)
    if (files[i] != nullptr) std::fclose(files[i]);
  veskFreeDbfList(list);
  std::free(gbuf);
  (void)shp;
}

}  // namespace

extern "C" {

veskShapefile *veskAllocShapefile(void) {
  veskShapefile *shp = static_cast<veskShapefile *>(std::calloc(1, sizeof(veskShapefile)));
  if (shp == nullptr) return nullptr;
  shp->ByteOrder = 1;
  shp->ShapeType = -1;
  // An inverted extent, with minimum above maximum, stands for empty: the first coordinate
  // compared with it replaces both bounds.
  shp->MinX = DBL_MAX;
  shp->MinY = DBL_MAX;
  shp->MaxX = -DBL_MAX;
  shp->MaxY = -DBL_MAX;
  return shp;
}

void veskFreeShapefile(veskShapefile *shp) {
  if (shp == nullptr) return;
  std::free(shp->BasePath);
  closeFile(&shp->IndexFile);
  closeFile(&shp->GeometryFile);
  closeFile(&shp->AttributeFile);
  veskFreeDbfList(shp->Fields);
  std::free(shp->GeomBuffer);
  std::free(shp->RecordBuffer);
  closeConverter(&shp->Converter);
  std::free(shp->LastError);
  std::free(shp);
}

// Reports through the object alone: success sets Valid and clears LastError, and failure leaves a
// message there. Exceptions are caught because they must not cross the C interface.
void veskOpenShpRead(veskShapefile *shp, const char *path, const char *charset_from, const char *charset_to) {
  try {
    quorvex::faultPoint("veskOpenShpRead");
    if (!openConverter(&shp->Converter, &shp->LastError, charset_from, charset_to)) return;
    if (shp->IndexFile != nullptr || shp->GeometryFile != nullptr || shp->AttributeFile != nullptr) {
      setError(&shp->LastError, "attempting to reopen an already opened Shapefile\n");
      return;
    }
    if (path == nullptr) {
      setError(&shp->LastError, "a NULL path was passed\n");
      return;
    }
    // Files, buffers and field list stay in local variables until the last step that can fail has
    // passed, so a failed open leaves no half-opened files in the object.
    std::FILE *files[3] = {nullptr, nullptr, nullptr};
    static const char *kExt[3] = {".shx", ".shp", ".dbf"};
    for (int i = 0; i < 3; i++) {
      const std::string name = std::string(path) + kExt[i];
      files[i] = std::fopen(name.c_str(), "rb");
      if (files[i] == nullptr) {
        // The message is made before failOpen, because closing the other files could change errno.
        setErrorF(&shp->LastError, "unable to open '%s' for reading: %s", name.c_str(), std::strerror(errno));
        failOpen(shp, files, nullptr, nullptr);
        return;
      }
      lockFree(files[i]);
    }
    const int arch = veskEndianArch();
    unsigned char hdr[100];
    // The file code is big-endian, while the shape type at byte 32 is little-endian; the second
    // argument selects between them.
    if (!readExact(files[0], hdr, 100) || veskImport32(hdr, 0, arch) != 9994) {
      setErrorF(&shp->LastError, kCorrupt, path);
      failOpen(shp, files, nullptr, nullptr);
      return;
    }
    unsigned char *gbuf = static_cast<unsigned char *>(std::malloc(1024));
    if (gbuf == nullptr) {
      setError(&shp->LastError, kNoMemory);
      failOpen(shp, files, nullptr, nullptr);
      return;
    }
    if (!readExact(files[1], hdr, 100) || veskImport32(hdr, 0, arch) != 9994) {
      setErrorF(&shp->LastError, kCorrupt, path);
      failOpen(shp, files, nullptr, gbuf);
      return;
    }
    const int shape = veskImport32(hdr + 32, 1, arch);
    if (!acceptedShapeType(shape)) {
      setErrorF(&shp->LastError, "'%s' shape=%d is not supported", path, shape);
      failOpen(shp, files, nullptr, gbuf);
      return;
    }
    veskDbfList *list = nullptr;
    int hlen = 0, rlen = 0;
    unsigned char version = 0;
    switch (readDbfHeader(files[2], shp->Converter, &list, &hlen, &rlen, &version)) {
      case DbfHeaderResult::Ok: break;
      case DbfHeaderResult::BadVersion:
        dbfVersionMessage(&shp->LastError, path, version);
        failOpen(shp, files, nullptr, gbuf);
        return;
      case DbfHeaderResult::BadName:
        setErrorF(&shp->LastError, "'%s.dbf' field name: invalid character sequence", path);
        failOpen(shp, files, nullptr, gbuf);
        return;
      case DbfHeaderResult::Unsupported:
        setErrorF(&shp->LastError, "'%s.dbf' contains unsupported data types", path);
        failOpen(shp, files, nullptr, gbuf);
        return;
      case DbfHeaderResult::NoMemory:
        setError(&shp->LastError, kNoMemory);
        failOpen(shp, files, nullptr, gbuf);
        return;
      case DbfHeaderResult::Corrupt:
        setErrorF(&shp->LastError, kCorrupt, path);
        failOpen(shp, files, nullptr, gbuf);
        return;
    }
    // From here on the field list exists, so the failure path below has to pass it to failOpen
    // too.
    unsigned char *rbuf = static_cast<unsigned char *>(std::malloc(static_cast<std::size_t>(rlen)));
    char *base = quorvex::copyText(path);
    if (rbuf == nullptr || base == nullptr) {
      std::free(rbuf);
      std::free(base);
      setError(&shp->LastError, kNoMemory);
      failOpen(shp, files, list, gbuf);
      return;
    }
    // No step below can fail, so the object takes over everything at once; whatever it held in
    // these slots is freed first.
    std::free(shp->BasePath);
    shp->BasePath = base;
    shp->ReadOnly = 1;
    shp->ShapeType = shape;
    // Provisional class: lines and polygons count as multi until veskShpAnalyze has looked at the
    // records. The default covers types 8, 18 and 28, the only ones left after acceptedShapeType.
    switch (shape) {
      case 1:
      case 11:
      case 21: shp->EffectiveClass = VESK_POINT; break;
      case 3:
      case 13:
      case 23: shp->EffectiveClass = VESK_MULTILINESTRING; break;
      case 5:
      case 15:
      case 25: shp->EffectiveClass = VESK_MULTIPOLYGON; break;
      default: shp->EffectiveClass = VESK_MULTIPOINT; break;
    }
    // Z types start as XYZM because their measures are optional and show only in the records; the
    // analysis can lower 13, 15 and 18 to XYZ.
    if (shape < 10)
      shp->EffectiveDims = VESK_XY;
    else if (shape < 20)
      shp->EffectiveDims = VESK_XYZM;
    else
      shp->EffectiveDims = VESK_XYM;
    shp->IndexFile = files[0];
    shp->GeometryFile = files[1];
    shp->AttributeFile = files[2];
    veskFreeDbfList(shp->Fields);
    shp->Fields = list;
    std::free(shp->GeomBuffer);
    shp->GeomBuffer = gbuf;
    shp->GeomBufferSize = 1024;
    std::free(shp->RecordBuffer);
    shp->RecordBuffer = rbuf;
    shp->DbfHeaderLength = hlen;
    shp->DbfRecordLength = rlen;
    shp->Valid = 1;
    shp->ByteOrder = arch;
    setError(&shp->LastError, nullptr);
  } catch (...) {
    setError(&shp->LastError, quorvex::handledExceptionText(kNoMemory));
  }
}

// Returns 1 with the row in shp->Fields, or 0. After a 0, an empty LastError means there is no
// such row, and a message means the read failed, so a loop over rows can tell its end from an
// error.
int veskReadShpEntity(veskShapefile *shp, int current_row, int srid) {
  try {
    quorvex::faultPoint("veskReadShpEntity");
    if (shp == nullptr || !shp->Valid || shp->IndexFile == nullptr) return 0;
    const int arch = shp->ByteOrder;
    unsigned char entry[12];
    // Index entries are 8 bytes each after the 100-byte header: row 3 is at byte 124.
    if (current_row < 0 || !standAt(shp->IndexFile, 100LL + 8LL * current_row) ||
        !readExact(shp->IndexFile, entry, 8)) {
      setError(&shp->LastError, nullptr);
      return 0;
    }
    // The index counts in 16-bit words, so an entry of 50 means byte 100. The product is formed in
    // 64 bits, as a large entry would overflow an int.
    const long long offset = static_cast<long long>(veskImport32(entry, 0, arch)) * 2;
    // With a header of 97 bytes and records of 20, row 3 starts at 97 + 60 = 157.
    const long long dbfAt = static_cast<long long>(shp->DbfHeaderLength) +
                            static_cast<long long>(current_row) * shp->DbfRecordLength;
    if (!standAt(shp->AttributeFile, dbfAt) ||
        !readExact(shp->AttributeFile, shp->RecordBuffer, static_cast<std::size_t>(shp->DbfRecordLength))) {
      setErrorF(&shp->LastError, kCorrupt, shp->BasePath);
      return 0;
    }
    // These 12 bytes are the 8-byte record header (number and content length) and the shape type,
    // which is already part of the content. The content therefore ends at offset + 8 + 2 * words.
    if (!standAt(shp->GeometryFile, offset) || !readExact(shp->GeometryFile, entry, 12)) {
      setErrorF(&shp->LastError, kCorrupt, shp->BasePath);
      return 0;
    }
    const long long words = veskImport32(entry + 4, 0, arch);
    const int type = veskImport32(entry + 8, 1, arch);
    veskGeomColl *geom = nullptr;
    // Type 0 is a null shape: the row is still delivered, with its attributes and a null geometry.
    if (type != 0) {
      // Other records must have the type named in the file header. The buffer is grown here,
      // before readGeometry fills it.
      if (type != shp->ShapeType || words < 2 || !growGeomBuffer(shp, 2 * words, offset + 8 + 2 * words)) {
        setErrorF(&shp->LastError, kCorrupt, shp->BasePath);
        return 0;
      }
      const Outcome o = readGeometry(shp, type, words, &geom);
      if (o != Outcome::Ok) {
        if (o == Outcome::NoMemory)
          setError(&shp->LastError, kNoMemory);
        else
          setErrorF(&shp->LastError, kCorrupt, shp->BasePath);
        return 0;
      }
      if (geom != nullptr) geom->Srid = srid;
    }
    // The entity is reset only after all file reads have succeeded, so a corrupt record leaves the
    // previous row's values in place.
    veskResetDbfEntity(shp->Fields);
    shp->Fields->RowId = current_row;
    shp->Fields->Geometry = geom;
    for (veskDbfField *f = shp->Fields->First; f != nullptr; f = f->Next) {
      if (!quorvex::parse_dbf_field(shp->RecordBuffer, shp->Converter, f)) {
        setError(&shp->LastError, "Invalid character sequence");
        return 0;
      }
    }
    setError(&shp->LastError, nullptr);
    return 1;
  } catch (...) {
    setError(&shp->LastError, quorvex::handledExceptionText(kNoMemory));
    return 0;
  }
}

// Scans all records once to settle the class and dimensions that the open could only assume. It
// reports no error: an unreadable record ends the scan, and the flags found up to there decide.
void veskShpAnalyze(veskShapefile *shp) {
  if (shp == nullptr || !shp->Valid || shp->IndexFile == nullptr) return;
  const int arch = shp->ByteOrder;
  bool multi = false, measures = false;
  try {
    for (long long n = 0;; n++) {
      unsigned char e[12];
      if (!standAt(shp->IndexFile, 100 + 8 * n) || !readExact(shp->IndexFile, e, 8)) break;
      const long long offset = static_cast<long long>(veskImport32(e, 0, arch)) * 2;
      if (!standAt(shp->GeometryFile, offset) || !readExact(shp->GeometryFile, e, 12)) break;
      const long long words = veskImport32(e + 4, 0, arch);
      const int type = veskImport32(e + 8, 1, arch);
      const bool line = type == 3 || type == 13 || type == 23;
      const bool poly = type == 5 || type == 15 || type == 25;
      // Points, null shapes and the remaining multipoints are skipped, as the shape type in the
      // header already settles their class and dimensions.
      if (!line && !poly && type != 18) continue;
      if (words < 18 || !growGeomBuffer(shp, 2 * words, offset + 8 + 2 * words)) break;
      unsigned char box[32];
      const long long rest = 2 * words - 36;
      if (!readExact(shp->GeometryFile, box, 32) ||
          !readExact(shp->GeometryFile, shp->GeomBuffer, static_cast<std::size_t>(rest)))
        break;
      const unsigned char *buf = shp->GeomBuffer;
      if (type == 18) {
        if (rest < 4) break;
        const long long N = veskImport32(buf, 1, arch);
        // The exact length of a multipoint with both Z and M, as in layoutOf: 4 points give 36 +
        // 64 = 100 words.
        if (words == 36 + 16 * N) measures = true;
        continue;
      }
      if (rest < 8) break;
      const long long P = veskImport32(buf, 1, arch), N = veskImport32(buf + 4, 1, arch);
      if (line) {
        if (P > 1) multi = true;
        // One part and 5 points with measures take 38 + 2 + 80 = 120 words; without them the
        // record has 92 and the flag stays as it is.
        if (type == 13 && words == 38 + 2 * P + 16 * N) measures = true;
        continue;
      }
      // For polygons the part count is not enough: two parts may be two polygons or one with a
      // hole, so the rings are built and matched just as in a read.
      MultiLayout L;
      std::vector<long long> ends;
      if (!layoutOf(type, buf, rest, words, arch, L) || !partEnds(buf, L, arch, ends)) break;
      RingsGuard rings;
      long long start = 0;
      bool ok = true;
      for (long long end : ends) {
        veskRing *ring = veskAllocRing(static_cast<int>(end - start));
        if (ring == nullptr) {
          ok = false;
          break;
        }
        for (long long i = start; i < end; i++) {
          const Vertex v = vertexAt(buf, L, i, arch);
          // Matching works on X and Y alone, so Z and M are left at 0.
          veskRingSetPoint(ring, static_cast<int>(i - start), v.x, v.y, 0.0, 0.0);
        }
        add_shp_ring(rings.rings, ring);
        start = end;
      }
      if (!ok) break;
      shp_arrange_rings(rings.rings);
      // Counted after the arrangement, so holes without an enclosing ring are included, as they
      // become polygons of their own.
      int exteriors = 0;
      for (const auto &r : rings.rings)
        if (r.exterior) exteriors++;
      if (exteriors > 1) multi = true;
      if (type == 15 && words == 38 + 2 * P + 16 * N) measures = true;
    }
  } catch (...) {
    // An exhausted heap ends the scan like a short read: what was found so far counts.
  }
  setError(&shp->LastError, nullptr);
  const int t = shp->ShapeType;
  // One record with several parts makes the whole file multi. A file without records ends up with
  // the single class.
  if (t == 3 || t == 13 || t == 23) shp->EffectiveClass = multi ? VESK_MULTILINESTRING : VESK_LINESTRING;
  if (t == 5 || t == 15 || t == 25) shp->EffectiveClass = multi ? VESK_MULTIPOLYGON : VESK_POLYGON;
  // The other types keep the dimensions chosen at open, so type 11 points stay XYZM.
  if (t == 13 || t == 15 || t == 18) shp->EffectiveDims = measures ? VESK_XYZM : VESK_XYZ;
}

}  // extern "C"
