// Helpers shared by the exchange encoders and text writers (not part of the public interface).
#ifndef QUORVEX_ENCODINGS_EXCHANGE_INTERNAL_HPP
#define QUORVEX_ENCODINGS_EXCHANGE_INTERNAL_HPP

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>
#include <string_view>

#include "quorvex/encodings/encodings.h"
#include "quorvex/geometry/geometry.h"
#include "quorvex/geometry/vertex.h"

namespace quorvex::exchange {

// Bytes of one full vertex: a double for each value of the model.
inline std::uint64_t vertexBytes(int model) { return 8u * static_cast<std::uint64_t>(doublesPerVertex(model)); }

// Reads numbers from caller's bytes; callers test has() before every read.
struct ByteCursor {
  const unsigned char *data = nullptr;
  std::size_t size = 0;
  std::size_t pos = 0;
  int little = 1;
  int arch = 1;

  std::size_t remaining() const { return size - pos; }
  bool has(std::uint64_t n) const { return n <= remaining(); }
  unsigned char byte() { return data[pos++]; }
  std::int32_t i32() {
    std::int32_t v = veskImport32(data + pos, little, arch);
    pos += 4;
    return v;
  }
  std::uint32_t u32() {
    std::uint32_t v = veskImportU32(data + pos, little, arch);
    pos += 4;
    return v;
  }
  double f64() {
    double v = veskImport64(data + pos, little, arch);
    pos += 8;
    return v;
  }
  float f32() {
    float v = veskImportF32(data + pos, little, arch);
    pos += 4;
    return v;
  }
  // One full vertex in model.
  Vertex vertex(int model) {
    return getVertexValues(model, [this] { return f64(); });
  }
};

// The rings of a polygon as its ring count states them (a negative interior count as none).
inline int ringCount(const veskPolygon *g) { return 1 + (g->NumInteriors > 0 ? g->NumInteriors : 0); }

// Writes little-endian numbers into a buffer allocated to its final size.
struct ByteWriter {
  unsigned char *p = nullptr;
  int arch = 1;

  void byte(unsigned char b) { *p++ = b; }
  void i32(std::int32_t v) {
    veskExport32(p, v, 1, arch);
    p += 4;
  }
  void u32(std::uint32_t v) {
    veskExportU32(p, v, 1, arch);
    p += 4;
  }
  void f64(double v) {
    veskExport64(p, v, 1, arch);
    p += 8;
  }
  // One full vertex in model.
  void vertex(const Vertex &v, int model) {
    putVertexValues(v, model, [this](double d) { f64(d); });
  }
  // The vertex count and the vertices of coords (laid out in srcModel), written in model.
  void run(const double *coords, int points, int srcModel, int model) {
    i32(points > 0 ? points : 0);
    if (points > 0 && srcModel == model && arch && model >= VESK_XY && model <= VESK_XYZM) {
      // same layout on a little-endian machine: the doubles are the bytes to write
      const std::size_t bytes = static_cast<std::size_t>(points) * vertexBytes(model);
      std::memcpy(p, coords, bytes);
      p += bytes;
      return;
    }
    for (int i = 0; i < points; i++) vertex(readVertex(coords, i, srcModel), model);
  }
  // The ring count and the run of every ring, the exterior first.
  void rings(const veskPolygon *g, int model) {
    i32(ringCount(g));
    run(g->Exterior->Coords, g->Exterior->Points, g->Exterior->DimensionModel, model);
    for (int i = 0; i < g->NumInteriors; i++) {
      const veskRing *r = &g->Interiors[i];
      run(r->Coords, r->Points, r->DimensionModel, model);
    }
  }
};

// Bytes of a vertex count and that many full vertices (a negative count as none).
inline std::uint64_t runBytes(int points, int model) {
  return 4 + static_cast<std::uint64_t>(points > 0 ? points : 0) * vertexBytes(model);
}

// Bytes of the runs of every ring of a polygon.
inline std::uint64_t ringRunsBytes(const veskPolygon *g, int model) {
  std::uint64_t n = runBytes(g->Exterior->Points, model);
  for (int i = 0; i < g->NumInteriors; i++) n += runBytes(g->Interiors[i].Points, model);
  return n;
}

// Bytes of the bodies of every element of geom written in model, member headers not counted.
inline std::uint64_t elementBodiesBytes(const veskGeomColl *geom, int model) {
  std::uint64_t n = 0;
  for (const veskPoint *p = geom->FirstPoint; p; p = p->Next) n += vertexBytes(model);
  for (const veskLinestring *l = geom->FirstLinestring; l; l = l->Next) n += runBytes(l->Points, model);
  for (const veskPolygon *g = geom->FirstPolygon; g; g = g->Next) n += 4 + ringRunsBytes(g, model);
  return n;
}

// Every point, every linestring and every polygon in the collection's order, each read in its
// own model, written in model and preceded by what header(kind) writes.
template <typename Header>
void writeElements(ByteWriter &w, const veskGeomColl *geom, int model, Header header) {
  for (const veskPoint *p = geom->FirstPoint; p; p = p->Next) {
    header(VESK_POINT);
    w.vertex(pointVertex(*p), model);
  }
  for (const veskLinestring *l = geom->FirstLinestring; l; l = l->Next) {
    header(VESK_LINESTRING);
    w.run(l->Coords, l->Points, l->DimensionModel, model);
  }
  for (const veskPolygon *g = geom->FirstPolygon; g; g = g->Next) {
    header(VESK_POLYGON);
    w.rings(g, model);
  }
}

// One coordinate as text: SQLite's fixed-point conversion at the precision, normalised.
// Returns false when SQLite could not allocate the text.
bool formatNumber(std::string &out, double value, int precision);

// Caps a caller-given precision: above 18 is taken as 18; SQLite reads a negative
// precision as its absolute value, so that is bounded the same way.
inline int capPrecision(int precision) {
  if (precision > 18) return 18;
  if (precision < -18) return -18;
  return precision;
}

// Decimal text of an integer.
inline std::string intText(long long value) {
  char digits[24];
  const auto res = std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, res.ptr);
}

// The parts one after the other (one allocation).
inline std::string join(std::initializer_list<std::string_view> parts) {
  std::size_t n = 0;
  for (const auto &p : parts) n += p.size();
  std::string s;
  s.reserve(n);
  for (const auto &p : parts) s.append(p);
  return s;
}

// Formats numbers and appends fragments to a text buffer. A number SQLite could not
// format marks the buffer failed, as a lost append would.
class TextOut {
 public:
  TextOut(veskOutBuffer *buf, int precision) : buf_(buf), precision_(capPrecision(precision)) {}

  std::string num(double value) {
    std::string s;
    if (!formatNumber(s, value, precision_)) buf_->Failed = 1;
    return s;
  }
  void put(const char *text) { veskAppendToOutBuffer(buf_, text); }
  void put(const std::string &text) { veskAppendToOutBuffer(buf_, text.c_str()); }
  void put(std::initializer_list<std::string_view> parts) { put(join(parts)); }
  veskOutBuffer *buffer() const { return buf_; }

 private:
  veskOutBuffer *buf_;
  int precision_;
};

// Runs a text writer, mapping a failed allocation to the buffer's Failed flag.
template <typename F>
void guardedWrite(veskOutBuffer *buf, F &&write) {
  try {
    write();
  } catch (const std::bad_alloc &) {
    buf->Failed = 1;
  }
}

}  // namespace quorvex::exchange

namespace quorvex {

/* The first 8 header bytes: "GP", version 0, flags 0x03, srid little-endian. */
void gpkgSetHeader2DLittleEndian(unsigned char *ptr, int srid, int endian_arch);
/* minx, maxx, miny, maxy as little-endian doubles (32 bytes). */
void gpkgSetHeader2DMbr(unsigned char *ptr, double minx, double miny, double maxx, double maxy, int endian_arch);

}  // namespace quorvex

#endif
