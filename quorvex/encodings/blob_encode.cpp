// Writers of the internal geometry BLOB, plain and compressed.
//
// The size is computed first and one block of exactly that size is filled. Every element
// is read in its own dimension model and written in the collection's.
#include <climits>
#include <cstdlib>

#include "quorvex/encodings/blob_layout.hpp"
#include "quorvex/encodings/encodings.h"
#include "quorvex/geometry/byte_order_inline.h"
#include "quorvex/geometry/vertex.h"

using quorvex::Vertex;

namespace {

using quorvex::blob::fullVertexSize;

// Length of one line or ring including its vertex count.
long long lineLength(int n, int model, bool compressed) { return 4 + quorvex::blob::runBytes(n, model, compressed); }

// Starts with the exterior and leaves out the ring count, which the callers add as part of their
// 48 or 9. Each ring has to be measured with the same usableVertices count that Writer::line
// writes, or the final position check in encode fails.
long long polygonRingsLength(const veskPolygon *p, int model, bool compressed) {
  long long total = lineLength(quorvex::usableVertices(p->Exterior), model, compressed);
  if (p->Interiors != nullptr)
    for (int i = 0; i < p->NumInteriors; i++)
      total += lineLength(quorvex::usableVertices(&p->Interiors[i]), model, compressed);
  return total;
}

// A null array or a negative count both mean no interiors, so the ring count written is at least
// 1. polygonRingsLength skips the same cases, which keeps size and output in step.
int interiorCount(const veskPolygon *p) { return p->Interiors == nullptr || p->NumInteriors < 0 ? 0 : p->NumInteriors; }

class Writer {
 public:
  Writer(unsigned char *p, int model, bool compressed)
      : p_(p), model_(model), compressed_(compressed), arch_(veskEndianArch()) {}

  void byte(unsigned char b) { *p_++ = b; }
  // The 1 selects little-endian output and has to agree with the 0x01 byte-order mark that encode
  // writes. Nothing here checks the room left: the block is already sized for the whole BLOB.
  void i32(int v) {
    quorvex::exportValue<int>(p_, v, 1, arch_);
    p_ += 4;
  }
  void f64(double v) {
    quorvex::exportValue<double>(p_, v, 1, arch_);
    p_ += 8;
  }
  void f32(float v) {
    quorvex::exportValue<float>(p_, v, 1, arch_);
    p_ += 4;
  }

  void full(const Vertex &v) {
    quorvex::putVertexValues(v, model_, [this](double d) { f64(d); });
  }

  template <typename Line>
  void line(const Line *l) {
    int n = quorvex::usableVertices(l);
    i32(n);
    // Used only inside the loop; the XY fallback just avoids reading through a null line.
    int own = l == nullptr ? VESK_XY : l->DimensionModel;
    // Differences are taken between the vertices as the geometry holds them.
    Vertex prev;
    for (int i = 0; i < n; i++) {
      Vertex v = quorvex::readVertex(l->Coords, i, own);
      // The ends stay full, so a line of two vertices has no differences at all. For x values 10,
      // 10.5, 11, 11.5 the x parts are 10 as a double, 0.5 and 0.5 as floats, then 11.5 as a
      // double. The split must match runBytes: four XY vertices take 2 * 16 + 2 * 8 = 48 bytes
      // instead of 64.
      if (!compressed_ || i == 0 || i == n - 1) {
        full(v);
      } else {
        f32(static_cast<float>(v.x - prev.x));
        f32(static_cast<float>(v.y - prev.y));
        if (quorvex::modelHasZ(model_)) f32(static_cast<float>(v.z - prev.z));
        if (quorvex::modelHasM(model_)) f64(v.m);
      }
      prev = v;
    }
  }

  void polygon(const veskPolygon *p) {
    int interiors = interiorCount(p);
    i32(interiors + 1);
    line(p->Exterior);
    for (int i = 0; i < interiors; i++) line(&p->Interiors[i]);
  }

  unsigned char *position() const { return p_; }

 private:
  unsigned char *p_;
  int model_;
  bool compressed_;
  int arch_;
};

void encode(veskGeomColl *geom, unsigned char **result, int *size, bool compressed) {
  *result = nullptr;
  *size = 0;
  if (geom == nullptr) return;
  // Has to run before the header is written, because MinX to MaxY are copied from geom below. The
  // caller's geometry is modified by this.
  veskMbrGeometry(geom);
  int base = veskGeometryAliasType(geom);
  if (base == VESK_UNKNOWN) return;
  int model = quorvex::normalizedModel(geom->DimensionModel);
  int suffix = quorvex::classSuffix(model);
  long long v = fullVertexSize(model);

  long long total = 0;
  int code = base + suffix;
  switch (base) {
    // 44 is the 43-byte header plus the end mark, so an XY point takes 60 bytes. Points have no
    // compressed form.
    case VESK_POINT: total = 44 + v; break;
    case VESK_LINESTRING:
      total = 44 + lineLength(quorvex::usableVertices(geom->FirstLinestring), model, compressed);
      // The class code is what tells a reader that the vertices are compressed; for XYZ it becomes
      // 1000002 + 1000 = 1001002.
      if (compressed) code = VESK_COMPRESSED_LINESTRING + suffix;
      break;
    case VESK_POLYGON:
      // 48 adds the four-byte ring count to the 44 bytes of header and end mark.
      total = 48 + polygonRingsLength(geom->FirstPolygon, model, compressed);
      if (compressed) code = VESK_COMPRESSED_POLYGON + suffix;
      break;
    default:
      // Here the extra four bytes hold the element count. Each element then costs an entity mark
      // and a class code, 5 bytes, and a polygon 4 more for its ring count.
      total = 48;
      for (const veskPoint *p = geom->FirstPoint; p != nullptr; p = p->Next) total += 5 + v;
      for (const veskLinestring *l = geom->FirstLinestring; l != nullptr; l = l->Next)
        total += 5 + lineLength(quorvex::usableVertices(l), model, compressed);
      for (const veskPolygon *p = geom->FirstPolygon; p != nullptr; p = p->Next)
        total += 9 + polygonRingsLength(p, model, compressed);
      break;
  }
  // The size is handed out as an int, so a larger BLOB is refused with the null result and zero
  // size set at the top.
  if (total > INT_MAX) return;
  auto *out = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(total)));
  if (out == nullptr) return;

  Writer w(out, model, compressed);
  w.byte(VESK_BLOB_START);
  w.byte(0x01);
  w.i32(geom->Srid);
  w.f64(geom->MinX);
  w.f64(geom->MinY);
  w.f64(geom->MaxX);
  w.f64(geom->MaxY);
  w.byte(VESK_BLOB_MBR_END);
  w.i32(code);
  switch (base) {
    case VESK_POINT: w.full(quorvex::pointVertex(*geom->FirstPoint)); break;
    case VESK_LINESTRING: w.line(geom->FirstLinestring); break;
    case VESK_POLYGON: w.polygon(geom->FirstPolygon); break;
    default: {
      w.i32(quorvex::countElements(geom).total());
      // Elements are grouped by kind: points, then lines, then polygons. The three loops must
      // visit the same elements as the sizing loops above.
      for (const veskPoint *p = geom->FirstPoint; p != nullptr; p = p->Next) {
        w.byte(VESK_BLOB_ENTITY);
        w.i32(VESK_POINT + suffix);
        w.full(quorvex::pointVertex(*p));
      }
      for (const veskLinestring *l = geom->FirstLinestring; l != nullptr; l = l->Next) {
        w.byte(VESK_BLOB_ENTITY);
        // In a compressed collection only the codes of line and polygon members change; the
        // collection's own code is the same as in the plain form.
        w.i32((compressed ? VESK_COMPRESSED_LINESTRING : VESK_LINESTRING) + suffix);
        w.line(l);
      }
      for (const veskPolygon *p = geom->FirstPolygon; p != nullptr; p = p->Next) {
        w.byte(VESK_BLOB_ENTITY);
        w.i32((compressed ? VESK_COMPRESSED_POLYGON : VESK_POLYGON) + suffix);
        w.polygon(p);
      }
      break;
    }
  }
  w.byte(VESK_BLOB_END);
  if (w.position() != out + total) {
    // Cannot happen unless the geometry changed under us; never hand out a wrong size.
    std::free(out);
    return;
  }
  *result = out;
  *size = static_cast<int>(total);
}

}  // namespace

extern "C" {

void veskToQuorvexBlobWkb(veskGeomColl *geom, unsigned char **result, int *size) { encode(geom, result, size, false); }

void veskToCompressedBlobWkb(veskGeomColl *geom, unsigned char **result, int *size) {
  encode(geom, result, size, true);
}

}  // extern "C"
