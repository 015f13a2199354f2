// Internal: argument reading and result handing shared by the SQL geometry callbacks.
// Every reader tests the SQLite value type first; a wrong type reads as "unusable".
#ifndef QUORVEX_SQL_SQL_ARGS_HPP
#define QUORVEX_SQL_SQL_ARGS_HPP

#include <sqlite3.h>

#include <cstdlib>
#include <cstring>

#include "quorvex/encodings/encodings.h"
#include "quorvex/geometry/geometry.h"
#include "quorvex/geometry/vertex.h"
#include "quorvex/geometry/work_bounds.h"
#include "quorvex/runtime/runtime.h"
#include "quorvex/runtime/text_copy.h"

namespace quorvex::sqlfn {

// A decoded geometry owned for the duration of one call.
class Geom {
 public:
  Geom() = default;
  explicit Geom(veskGeomColl *g) : g_(g) {}
  Geom(const Geom &) = delete;
  Geom &operator=(const Geom &) = delete;
  ~Geom() { veskFreeGeomColl(g_); }
  veskGeomColl *get() const { return g_; }
  veskGeomColl *operator->() const { return g_; }
  explicit operator bool() const { return g_ != nullptr; }
  void reset(veskGeomColl *g) {
    veskFreeGeomColl(g_);
    g_ = g;
  }
  veskGeomColl *release() {
    veskGeomColl *g = g_;
    g_ = nullptr;
    return g;
  }

 private:
  veskGeomColl *g_ = nullptr;
};

inline bool isBlob(sqlite3_value *v) { return sqlite3_value_type(v) == SQLITE_BLOB; }
inline bool isInt(sqlite3_value *v) { return sqlite3_value_type(v) == SQLITE_INTEGER; }
inline bool isText(sqlite3_value *v) { return sqlite3_value_type(v) == SQLITE_TEXT; }

// The geometry of a BLOB argument, or NULL for another type or a BLOB that does not decode.
inline veskGeomColl *decodeArg(sqlite3_value *v) {
  if (!isBlob(v)) return nullptr;
  const auto *blob = static_cast<const unsigned char *>(sqlite3_value_blob(v));
  int n = sqlite3_value_bytes(v);
  if (blob == nullptr || n <= 0) return nullptr;
  return veskFromQuorvexBlobWkb(blob, static_cast<unsigned int>(n));
}

// Real numbers: FLOAT, or INTEGER read as a 32-bit value.
inline bool readNumber(sqlite3_value *v, double *out) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_FLOAT: *out = sqlite3_value_double(v); return true;
    case SQLITE_INTEGER: *out = static_cast<double>(sqlite3_value_int(v)); return true;
    default: return false;
  }
}

// SRIDs, flags, precisions, counts: INTEGER only.
inline bool readInt(sqlite3_value *v, int *out) {
  if (!isInt(v)) return false;
  *out = sqlite3_value_int(v);
  return true;
}

inline ConnectionCache *cacheOf(sqlite3_context *ctx) { return static_cast<ConnectionCache *>(sqlite3_user_data(ctx)); }

// Encodes and answers the geometry (NULL when it holds nothing); the geometry stays the caller's.
// A geometry with an ordinate that is not a finite number (an overflowing shift or scale, a
// reprojection out of range, a BLOB holding one) is never answered: NULL instead.
inline void resultGeometry(sqlite3_context *ctx, veskGeomColl *g) {
  if (g == nullptr || !quorvex::geometryIsFinite(g)) {
    sqlite3_result_null(ctx);
    return;
  }
  unsigned char *blob = nullptr;
  int size = 0;
  veskToQuorvexBlobWkb(g, &blob, &size);
  if (blob == nullptr || size <= 0) {
    std::free(blob);
    sqlite3_result_null(ctx);
    return;
  }
  sqlite3_result_blob(ctx, blob, size, std::free);
}

// Answers a malloc'ed BLOB writer's output (NULL when there is none), handing it to SQLite.
inline void resultMallocBlob(sqlite3_context *ctx, unsigned char *blob, int size) {
  if (blob == nullptr || size <= 0) {
    std::free(blob);
    sqlite3_result_null(ctx);
    return;
  }
  sqlite3_result_blob(ctx, blob, size, std::free);
}

// Hands the buffer's text to SQLite when the writer succeeded, else NULL; resets the buffer.
inline void resultBuffer(sqlite3_context *ctx, veskOutBuffer *buf) {
  if (buf->Failed == 0 && buf->Text != nullptr && buf->Length > 0) {
    char *text = buf->Text;
    int len = buf->Length;
    buf->Text = nullptr;
    sqlite3_result_text(ctx, text, len, std::free);
  } else {
    sqlite3_result_null(ctx);
  }
  veskOutBufferReset(buf);
}

// A constant word as a malloc'ed copy.
inline void resultWord(sqlite3_context *ctx, const char *word) {
  size_t len = std::strlen(word);
  char *copy = copyText(word, len);
  if (copy == nullptr) {
    sqlite3_result_error_nomem(ctx);
    return;
  }
  sqlite3_result_text(ctx, copy, static_cast<int>(len), std::free);
}

// The only point / linestring / polygon of a collection that holds exactly one element of
// that kind and nothing else.
inline veskPoint *simplePoint(const veskGeomColl *g) {
  if (g == nullptr || g->FirstLinestring != nullptr || g->FirstPolygon != nullptr) return nullptr;
  if (g->FirstPoint == nullptr || g->FirstPoint->Next != nullptr) return nullptr;
  return g->FirstPoint;
}
inline veskLinestring *simpleLinestring(const veskGeomColl *g) {
  if (g == nullptr || g->FirstPoint != nullptr || g->FirstPolygon != nullptr) return nullptr;
  if (g->FirstLinestring == nullptr || g->FirstLinestring->Next != nullptr) return nullptr;
  return g->FirstLinestring;
}
inline veskPolygon *simplePolygon(const veskGeomColl *g) {
  if (g == nullptr || g->FirstPoint != nullptr || g->FirstLinestring != nullptr) return nullptr;
  if (g->FirstPolygon == nullptr || g->FirstPolygon->Next != nullptr) return nullptr;
  return g->FirstPolygon;
}

// The WKB header test of the parsing functions: more than 4 bytes, a byte-order mark of 0 or
// 1 and a class code of 1-7 plus 0, 1000, 2000 or 3000, returned in *code.
inline bool wkbHeaderAccepted(const unsigned char *wkb, int n, int *code) {
  if (wkb == nullptr || n <= 4 || (wkb[0] != 0x00 && wkb[0] != 0x01)) return false;
  unsigned int c = wkb[0] == 0x01
                       ? (unsigned(wkb[1]) | unsigned(wkb[2]) << 8 | unsigned(wkb[3]) << 16 | unsigned(wkb[4]) << 24)
                       : (unsigned(wkb[4]) | unsigned(wkb[3]) << 8 | unsigned(wkb[2]) << 16 | unsigned(wkb[1]) << 24);
  if (c > 3007 || c % 1000 < 1 || c % 1000 > 7) return false;
  *code = static_cast<int>(c);
  return true;
}

// Building by dimension model, as every geometry record does.
using quorvex::allocGeomCollIn;
using quorvex::appendPointIn;
using quorvex::modelHasM;
using quorvex::modelHasZ;

}  // namespace quorvex::sqlfn

#endif
