// The operations carried out by the library behind the liblwgeom bridge: make-valid,
// segmentizing, splitting, the planar azimuth, GeoHash and X3D text, 3D and maximum
// distances, noding of lines, and the projected point on the ellipsoid; and the azimuth on the
// ellipsoid. Every call into the library, including the conversions and the releases of its
// objects, runs under the process-wide liblwgeom lock.
//
// The library runs GEOS on a context of its own, so its make-valid, split and noding never
// displace the process-wide GEOS handlers; nothing has to be re-installed after them.
#include <geodesic.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "quorvex/geometry/geometry_ops.h"
#include "quorvex/geometry/geos_advanced.h"
#include "quorvex/geometry/lwgeom_convert.h"
#include "quorvex/geometry/validity.h"
#include "quorvex/geometry/vertex.h"
#include "quorvex/geometry/work_bounds.h"
#include "quorvex/runtime/connection_cache.h"
#include "quorvex/runtime/text_copy.h"

namespace {

using quorvex::appendLwgeomToGeomColl;
using quorvex::geomCollToLwgeom;
using quorvex::lwgeomKindMatchesType;
using quorvex::lwgeomToGeomColl;

// Holds the liblwgeom lock for one operation.
class LwgeomLock {
 public:
  LwgeomLock() { quorvex::enterLwgeomLock(); }
  LwgeomLock(const LwgeomLock &) = delete;
  LwgeomLock &operator=(const LwgeomLock &) = delete;
  ~LwgeomLock() { quorvex::leaveLwgeomLock(); }
};

// A library geometry freed on scope exit (the lock must still be held then: declare it
// after the LwgeomLock).
class LwGeom {
 public:
  LwGeom(const RTCTX *ctx, RTGEOM *g) : ctx_(ctx), g_(g) {}
  LwGeom(const LwGeom &) = delete;
  LwGeom &operator=(const LwGeom &) = delete;
  ~LwGeom() { reset(nullptr); }
  RTGEOM *get() const { return g_; }
  explicit operator bool() const { return g_ != nullptr; }
  void reset(RTGEOM *g) {
    if (g_ != nullptr && g_ != g) rtgeom_free(ctx_, g_);
    g_ = g;
  }
  RTGEOM *release() {
    RTGEOM *g = g_;
    g_ = nullptr;
    return g;
  }

 private:
  const RTCTX *ctx_;
  RTGEOM *g_;
};

template <typename R, typename F>
R guarded(R failure, F &&f) {
  try {
    return f();
  } catch (const std::bad_alloc &) {
    return failure;
  }
}

bool hasElements(const veskGeomColl *g) {
  return g != nullptr && (g->FirstPoint != nullptr || g->FirstLinestring != nullptr || g->FirstPolygon != nullptr);
}

// A line of one vertex: GEOS cannot build it, and the library's make-valid replaces such a
// line's point array by a doubled copy without freeing the original.
bool hasSingleVertexLine(const veskGeomColl *g) {
  for (const veskLinestring *l = g->FirstLinestring; l != nullptr; l = l->Next)
    if (l->Points == 1) return true;
  return false;
}

// A ring GEOS cannot build as it stands: open, or of fewer than four vertices. The library's
// make-valid then makes the input "GEOS friendly" itself and never frees what that made (the
// collection around the members, and its array of them: 64 bytes a call for three members).
bool ringNeedsMending(const veskRing *r) {
  if (r->Points < 1) return false;
  if (r->Points < 4) return true;
  const quorvex::Vertex first = quorvex::readVertex(r->Coords, 0, r->DimensionModel);
  const quorvex::Vertex last = quorvex::readVertex(r->Coords, r->Points - 1, r->DimensionModel);
  return first.x != last.x || first.y != last.y;
}

bool hasRingNeedingMending(const veskGeomColl *g) {
  for (const veskPolygon *pg = g->FirstPolygon; pg != nullptr; pg = pg->Next) {
    if (pg->Exterior != nullptr && ringNeedsMending(pg->Exterior)) return true;
    for (int i = 0; i < pg->NumInteriors; i++)
      if (ringNeedsMending(&pg->Interiors[i])) return true;
  }
  return false;
}

// Closes the ring with its first vertex and repeats that vertex up to four, as the library's
// own mending does. False when memory runs out.
bool mendRing(veskRing *r) {
  if (!ringNeedsMending(r)) return true;
  const quorvex::Vertex first = quorvex::readVertex(r->Coords, 0, r->DimensionModel);
  const quorvex::Vertex last = quorvex::readVertex(r->Coords, r->Points - 1, r->DimensionModel);
  int points = r->Points + (first.x != last.x || first.y != last.y ? 1 : 0);
  if (points < 4) points = 4;
  auto *coords =
      static_cast<double *>(std::realloc(r->Coords, static_cast<size_t>(points) *
                                                        quorvex::doublesPerVertex(r->DimensionModel) * sizeof(double)));
  if (coords == nullptr) return false;
  r->Coords = coords;
  for (int i = r->Points; i < points; i++) quorvex::writeVertex(r->Coords, i, r->DimensionModel, first);
  r->Points = points;
  return true;
}

// A copy of g that the library's make-valid can take: lines and rings without vertices left
// out (a polygon with an empty exterior as a whole), a line of one vertex holding it twice,
// and rings closed and of four vertices at least, as the library itself would turn them. NULL
// when memory runs out.
veskGeomColl *repairableCopy(const veskGeomColl *g) {
  veskGeomColl *copy = veskCloneGeomColl(g);
  if (copy == nullptr) return nullptr;
  veskLinestring *keptLine = nullptr;
  for (veskLinestring *l = copy->FirstLinestring, *next = nullptr; l != nullptr; l = next) {
    next = l->Next;
    if (l->Points < 1) {
      (keptLine != nullptr ? keptLine->Next : copy->FirstLinestring) = next;
      veskFreeLinestring(l);
      continue;
    }
    keptLine = l;
    if (l->Points != 1) continue;
    const quorvex::Vertex v = quorvex::readVertex(l->Coords, 0, l->DimensionModel);
    auto *coords = static_cast<double *>(
        std::realloc(l->Coords, 2 * quorvex::doublesPerVertex(l->DimensionModel) * sizeof(double)));
    if (coords == nullptr) {
      veskFreeGeomColl(copy);
      return nullptr;
    }
    l->Coords = coords;
    l->Points = 2;
    quorvex::writeVertex(l->Coords, 1, l->DimensionModel, v);
  }
  copy->LastLinestring = keptLine;
  veskPolygon *keptPolygon = nullptr;
  for (veskPolygon *pg = copy->FirstPolygon, *next = nullptr; pg != nullptr; pg = next) {
    next = pg->Next;
    if (pg->Exterior == nullptr || pg->Exterior->Points < 1) {
      (keptPolygon != nullptr ? keptPolygon->Next : copy->FirstPolygon) = next;
      veskFreePolygon(pg);
      continue;
    }
    keptPolygon = pg;
    int holes = 0;
    for (int i = 0; i < pg->NumInteriors; i++) {
      if (pg->Interiors[i].Points < 1) {
        std::free(pg->Interiors[i].Coords);
        continue;
      }
      pg->Interiors[holes++] = pg->Interiors[i];
    }
    pg->NumInteriors = holes;
    bool mended = mendRing(pg->Exterior);
    for (int i = 0; i < pg->NumInteriors && mended; i++) mended = mendRing(&pg->Interiors[i]);
    if (!mended) {
      copy->LastPolygon = keptPolygon;
      veskFreeGeomColl(copy);
      return nullptr;
    }
  }
  copy->LastPolygon = keptPolygon;
  return copy;
}

// The library's GEOS-based operations crash on coordinates that are not finite numbers
// (GEOS fails, and the library goes on with the missing result), and its readers of lines
// and rings on ones without vertices: such input is refused.
// Input the library can be handed: some element, none empty, every coordinate finite.
bool usable(const veskGeomColl *g) {
  if (!hasElements(g) || quorvex::hasEmptyElement(g)) return false;
  if (quorvex::geometryIsFinite(g)) return true;
  veskSetLwGeomErrorMsg("Geometry has coordinates that are not finite numbers");
  return false;
}

// Input the library's GEOS-based operations (make-valid, split, node) can be handed: usable,
// and its X and Y within the range GEOS works in (beyond it GEOS throws, or never ends, and
// the library drops what GEOS had built).
bool usableByGeos(const veskGeomColl *g) { return usable(g) && quorvex::planeCoordinatesInGeosRange(g); }

void setDeclaredTypeFromContents(veskGeomColl *g) {
  const quorvex::ElementCounts c = quorvex::countElements(g);
  int type = VESK_GEOMETRYCOLLECTION;
  if (c.kinds() == 1) {
    if (c.points > 0) type = c.points == 1 ? VESK_POINT : VESK_MULTIPOINT;
    if (c.lines > 0) type = c.lines == 1 ? VESK_LINESTRING : VESK_MULTILINESTRING;
    if (c.polygons > 0) type = c.polygons == 1 ? VESK_POLYGON : VESK_MULTIPOLYGON;
  }
  g->DeclaredType = type;
}

// The declared type that a library kind stands for on its own (0 for a collection).
int ownDeclaredType(const RTGEOM *rt) {
  switch (rt->type) {
    case RTPOINTTYPE: return VESK_POINT;
    case RTLINETYPE: return VESK_LINESTRING;
    case RTPOLYGONTYPE: return VESK_POLYGON;
    case RTMULTIPOINTTYPE: return VESK_MULTIPOINT;
    case RTMULTILINETYPE: return VESK_MULTILINESTRING;
    case RTMULTIPOLYGONTYPE: return VESK_MULTIPOLYGON;
    default: return 0;
  }
}

veskGeomColl *makeValidResultToGeomColl(const RTCTX *ctx, const RTGEOM *out, int model, int declared) {
  if (rtgeom_is_empty(ctx, out)) return nullptr;
  if (out->type == RTCOLLECTIONTYPE) {
    const auto *coll = reinterpret_cast<const RTCOLLECTION *>(out);
    if (coll->ngeoms > 2 || coll->ngeoms < 1) return nullptr;
    const RTGEOM *first = coll->geoms[0];
    if (first == nullptr || !lwgeomKindMatchesType(first, declared)) return nullptr;
    return lwgeomToGeomColl(ctx, first, model, declared);
  }
  if (lwgeomKindMatchesType(out, declared)) {
    veskGeomColl *g = lwgeomToGeomColl(ctx, out, model, declared);
    if (g != nullptr) return g;
  }
  const int own = ownDeclaredType(out);
  if (own == 0) return nullptr;
  return lwgeomToGeomColl(ctx, out, model, own);
}

veskGeomColl *makeValidDiscardedToGeomColl(const RTCTX *ctx, const RTGEOM *out, int model, int declared) {
  if (rtgeom_is_empty(ctx, out) || out->type != RTCOLLECTIONTYPE) return nullptr;
  veskGeomColl *g = quorvex::allocGeomCollIn(model);
  if (g == nullptr) return nullptr;
  g->DeclaredType = 0;
  const auto *coll = reinterpret_cast<const RTCOLLECTION *>(out);
  for (int i = 0; i < coll->ngeoms; i++) {
    const RTGEOM *member = coll->geoms[i];
    if (member != nullptr && !lwgeomKindMatchesType(member, declared)) appendLwgeomToGeomColl(ctx, g, member);
  }
  return g;
}

enum class ValidPart { Kept, Discarded };

veskGeomColl *makeValid(const veskGeomColl *geom, ValidPart part) {
  if (geom == nullptr) return nullptr;
  std::unique_ptr<veskGeomColl, decltype(&veskFreeGeomColl)> repairable(nullptr, veskFreeGeomColl);
  if (hasSingleVertexLine(geom) || quorvex::hasEmptyElement(geom) || hasRingNeedingMending(geom)) {
    repairable.reset(repairableCopy(geom));
    if (!repairable) return nullptr;
  }
  if (!usableByGeos(repairable ? repairable.get() : geom)) return nullptr;
  if (const char *refusal = quorvex::makeValidRefusal(geom)) {
    veskSetLwGeomErrorMsg(refusal);
    return nullptr;
  }
  LwgeomLock lock;
  const RTCTX *ctx = quorvex::lwgeomContext();
  LwGeom in(ctx, geomCollToLwgeom(ctx, repairable ? repairable.get() : geom));
  if (!in) return nullptr;
  RTGEOM *raw = rtgeom_make_valid(ctx, in.get());
  // The repair may hand back the input object itself; it is then freed once, as the output.
  if (raw == in.get()) in.release();
  LwGeom out(ctx, raw);
  if (!out) return nullptr;
  veskGeomColl *r = part == ValidPart::Kept
                        ? makeValidResultToGeomColl(ctx, out.get(), geom->DimensionModel, geom->DeclaredType)
                        : makeValidDiscardedToGeomColl(ctx, out.get(), geom->DimensionModel, geom->DeclaredType);
  if (r != nullptr) r->Srid = geom->Srid;
  return r;
}

veskGeomColl *segmentize(const veskGeomColl *geom, double maxLength) {
  if (!(maxLength > 0.0) || !usable(geom)) return nullptr;
  if (quorvex::segmentizeVertexCount(geom, maxLength) > VESK_SEGMENTIZE_MAX_POINTS) {
    veskSetLwGeomErrorMsg("Segmentize: the result would hold more than 1000000 vertices");
    return nullptr;
  }
  LwgeomLock lock;
  const RTCTX *ctx = quorvex::lwgeomContext();
  LwGeom in(ctx, geomCollToLwgeom(ctx, geom));
  if (!in) return nullptr;
  LwGeom out(ctx, rtgeom_segmentize2d(ctx, in.get(), maxLength));
  if (!out) return nullptr;
  veskGeomColl *r = lwgeomToGeomColl(ctx, out.get(), geom->DimensionModel, geom->DeclaredType);
  if (r != nullptr) r->Srid = geom->Srid;
  return r;
}

bool splitArgsAreValid(const veskGeomColl *input, const veskGeomColl *blade) {
  if (input == nullptr || blade == nullptr) return false;
  if (!usableByGeos(input) || !usableByGeos(blade)) return false;
  const quorvex::ElementCounts in = quorvex::countElements(input);
  const quorvex::ElementCounts bl = quorvex::countElements(blade);
  if (in.points > 0 || in.lines + in.polygons == 0) return false;
  if (bl.polygons > 0) return false;
  if (bl.lines == 1 && bl.points == 0) return true;
  if (bl.points == 1 && bl.lines == 0) return in.lines > 0;
  return false;
}

veskGeomColl *splitWhole(const veskGeomColl *input, const veskGeomColl *blade) {
  if (!splitArgsAreValid(input, blade)) return nullptr;
  LwgeomLock lock;
  const RTCTX *ctx = quorvex::lwgeomContext();
  LwGeom in(ctx, geomCollToLwgeom(ctx, input));
  LwGeom bl(ctx, geomCollToLwgeom(ctx, blade));
  if (!in || !bl) return nullptr;
  LwGeom out(ctx, rtgeom_split(ctx, in.get(), bl.get()));
  if (!out) return nullptr;
  veskGeomColl *r = lwgeomToGeomColl(ctx, out.get(), input->DimensionModel, input->DeclaredType);
  if (r == nullptr) return nullptr;
  r->Srid = input->Srid;
  setDeclaredTypeFromContents(r);
  return r;
}

// The pieces at even (left) or odd (right) positions of each element's split.
veskGeomColl *splitSide(const veskGeomColl *input, const veskGeomColl *blade, int parity) {
  if (!splitArgsAreValid(input, blade)) return nullptr;
  veskGeomColl *result = quorvex::allocGeomCollIn(input->DimensionModel);
  if (result == nullptr) return nullptr;
  {
    LwgeomLock lock;
    const RTCTX *ctx = quorvex::lwgeomContext();
    LwGeom bl(ctx, geomCollToLwgeom(ctx, blade));
    if (bl) {
      auto splitOne = [&](RTGEOM *element) {
        LwGeom el(ctx, element);
        if (!el) return;
        LwGeom out(ctx, rtgeom_split(ctx, el.get(), bl.get()));
        if (!out || rtgeom_is_empty(ctx, out.get())) return;
        if (!rtgeom_is_collection(ctx, out.get())) {
          if (parity == 0) appendLwgeomToGeomColl(ctx, result, out.get());
          return;
        }
        const auto *coll = reinterpret_cast<const RTCOLLECTION *>(out.get());
        for (int i = parity; i < coll->ngeoms; i += 2)
          if (coll->geoms[i] != nullptr) appendLwgeomToGeomColl(ctx, result, coll->geoms[i]);
      };
      for (const veskLinestring *l = input->FirstLinestring; l != nullptr; l = l->Next)
        splitOne(quorvex::linestringToLwline(ctx, l, input->Srid));
      for (const veskPolygon *p = input->FirstPolygon; p != nullptr; p = p->Next)
        splitOne(quorvex::polygonToLwpoly(ctx, p, input->Srid));
    }
  }
  if (!hasElements(result)) {
    veskFreeGeomColl(result);
    return nullptr;
  }
  result->Srid = input->Srid;
  setDeclaredTypeFromContents(result);
  return result;
}

bool finite(double v) { return std::isfinite(v); }

int azimuth(double xa, double ya, double xb, double yb, double *out) {
  if (out == nullptr) return 0;
  RTPOINT2D a{xa, ya};
  RTPOINT2D b{xb, yb};
  double az = 0;
  int ok;
  {
    LwgeomLock lock;
    ok = azimuth_pt_pt(quorvex::lwgeomContext(), &a, &b, &az);
  }
  if (!ok || !finite(az)) return 0;
  *out = az;
  return 1;
}

// A point of the library (SRID 0) freed on scope exit; declare it after the LwgeomLock.
class LwPoint {
 public:
  LwPoint(const RTCTX *ctx, double x, double y) : ctx_(ctx), p_(rtpoint_make2d(ctx, 0, x, y)) {}
  LwPoint(const LwPoint &) = delete;
  LwPoint &operator=(const LwPoint &) = delete;
  ~LwPoint() {
    if (p_ != nullptr) rtpoint_free(ctx_, p_);
  }
  RTPOINT *get() const { return p_; }

 private:
  const RTCTX *ctx_;
  RTPOINT *p_;
};

// The forward azimuth on the ellipsoid of semi-axes a and b, in [0, 2 pi). It is solved with
// PROJ's geodesic routines, exact to round-off everywhere: the library's spheroid azimuth
// iterates as Vincenty's inverse formula does and does not settle near antipodal points, where
// it is off by up to 100 degrees (from (73.71 -6.44) to (-106.19 6.45) it answers 88.8 degrees
// for -9.4). Always answers 1, as the library's form does; points equal within 1e-12 in both
// coordinates, and coordinates that are no position, have no direction: NaN.
int ellipsoidAzimuth(double x1, double y1, double x2, double y2, double a, double b, double *out) {
  if (out == nullptr) return 0;
  *out = std::numeric_limits<double>::quiet_NaN();
  if (!finite(x1) || !finite(y1) || !finite(x2) || !finite(y2) || std::fabs(y1) > 90.0 || std::fabs(y2) > 90.0)
    return 1;
  if (std::fabs(x1 - x2) < 1e-12 && std::fabs(y1 - y2) < 1e-12) return 1;
  if (!finite(a) || !finite(b) || !(a > 0.0) || !(b > 0.0)) return 1;
  geod_geodesic g;
  geod_init(&g, a, (a - b) / a);
  double s12 = 0, azi1 = 0, azi2 = 0;
  geod_inverse(&g, y1, x1, y2, x2, &s12, &azi1, &azi2);
  double az = azi1 * M_PI / 180.0;
  if (az < 0.0) az += 2.0 * M_PI;
  if (finite(az)) *out = az;
  return 1;
}

// The point at the distance and azimuth (radians) from (x1, y1) on the spheroid, from the
// library: it refuses, with its own message, an azimuth outside [-2 pi, 2 pi], a distance
// outside [0, pi (2a + b) / 3] and a projection it cannot solve.
int projectedPoint(double x1, double y1, double a, double b, double distance, double az, double *x2, double *y2) {
  if (x2 == nullptr || y2 == nullptr) return 0;
  // Not numbers have no position; the library's range tests do not see a NaN.
  if (!finite(x1) || !finite(y1) || std::isnan(distance) || std::isnan(az)) return 0;
  LwgeomLock lock;
  const RTCTX *ctx = quorvex::lwgeomContext();
  LwPoint from(ctx, x1, y1);
  if (from.get() == nullptr) return 0;
  SPHEROID spheroid;
  spheroid_init(ctx, &spheroid, a, b);
  RTPOINT *end = rtgeom_project_spheroid(ctx, from.get(), &spheroid, distance, az);
  if (end == nullptr) return 0;
  RTPOINT2D p{0, 0};
  const int got = rtpoint_getPoint2d_p(ctx, end, &p);
  rtpoint_free(ctx, end);
  if (!got || !finite(p.x) || !finite(p.y)) return 0;
  *x2 = p.x;
  *y2 = p.y;
  return 1;
}

// The library's text in memory of our own (NULL for an empty one); the library's is freed.
char *takeRtText(const RTCTX *ctx, char *text) {
  if (text == nullptr) return nullptr;
  char *copy = text[0] != '\0' ? quorvex::copyText(text) : nullptr;
  rtfree(ctx, text);
  return copy;
}

char *geoHash(veskGeomColl *geom, int precision) {
  // The library allocates precision + 1 characters in an int: a huge precision overflows it.
  if (!usable(geom) || precision > VESK_GEOHASH_MAX_PRECISION) return nullptr;
  veskMbrGeometry(geom);
  if (geom->MinX < -180.0 || geom->MaxX > 180.0 || geom->MinY < -90.0 || geom->MaxY > 90.0) return nullptr;
  LwgeomLock lock;
  const RTCTX *ctx = quorvex::lwgeomContext();
  LwGeom in(ctx, geomCollToLwgeom(ctx, geom));
  if (!in) return nullptr;
  return takeRtText(ctx, rtgeom_geohash(ctx, in.get(), precision));
}

// The library's X3D writer drops the coordinate node of XY polygons and line sets and never
// closes a collection's shapes; the text is written by our own writer in its format.
char *asX3D(veskGeomColl *geom, const char *srs, int precision, int options, const char *refid) {
  (void)srs;  // X3D names no reference system in the nodes written here
  if (!hasElements(geom)) return nullptr;
  veskMbrGeometry(geom);
  const std::string text = quorvex::geometryToX3d(geom, precision, options, refid);
  if (text.empty()) return nullptr;
  char *copy = static_cast<char *>(std::malloc(text.size() + 1));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

enum class DistanceKind { Min3D, Max2D, Max3D };

int distance(const veskGeomColl *g1, const veskGeomColl *g2, DistanceKind kind, double *out) {
  if (out == nullptr || !usable(g1) || !usable(g2)) return 0;
  // The library's distances read past the ends of empty and too short rings and lines: a
  // toxic geometry (a line of fewer than 2 vertices, a ring of fewer than 4) has none.
  if (veskIsToxic(g1) || veskIsToxic(g2)) return 0;
  // The library compares every segment of one input with every segment of the other.
  if (quorvex::vertexPairs(g1, g2) > VESK_PAIRWISE_MAX_PAIRS) {
    veskSetLwGeomErrorMsg(quorvex::kTooManyVertexPairs);
    return 0;
  }
  double d;
  {
    LwgeomLock lock;
    const RTCTX *ctx = quorvex::lwgeomContext();
    LwGeom a(ctx, geomCollToLwgeom(ctx, g1));
    LwGeom b(ctx, geomCollToLwgeom(ctx, g2));
    if (!a || !b) return 0;
    switch (kind) {
      case DistanceKind::Min3D: d = rtgeom_mindistance3d(ctx, a.get(), b.get()); break;
      case DistanceKind::Max2D: d = rtgeom_maxdistance2d(ctx, a.get(), b.get()); break;
      default: d = rtgeom_maxdistance3d(ctx, a.get(), b.get()); break;
    }
  }
  // The library answers its failures with -1 (maximum distances) or the largest float
  // (3D minimum distance); neither is a distance.
  if (!finite(d) || d < 0.0 || d >= static_cast<double>(std::numeric_limits<float>::max())) return 0;
  *out = d;
  return 1;
}

veskGeomColl *nodeLines(const veskGeomColl *geom) {
  // A line of one vertex fails the conversion to GEOS anyway, after the library lost it.
  if (!usableByGeos(geom) || hasSingleVertexLine(geom)) return nullptr;
  LwgeomLock lock;
  const RTCTX *ctx = quorvex::lwgeomContext();
  LwGeom in(ctx, geomCollToLwgeom(ctx, geom));
  if (!in) return nullptr;
  LwGeom out(ctx, rtgeom_node(ctx, in.get()));
  if (!out) return nullptr;
  veskGeomColl *r = lwgeomToGeomColl(ctx, out.get(), geom->DimensionModel, geom->DeclaredType);
  if (r != nullptr) r->Srid = geom->Srid;
  return r;
}

}  // namespace

extern "C" {

veskGeomColl *veskMakeValid(const veskGeomColl *geom) {
  return guarded<veskGeomColl *>(nullptr, [&] { return makeValid(geom, ValidPart::Kept); });
}
veskGeomColl *veskMakeValidDiscarded(const veskGeomColl *geom) {
  return guarded<veskGeomColl *>(nullptr, [&] { return makeValid(geom, ValidPart::Discarded); });
}
veskGeomColl *veskSegmentize(const veskGeomColl *geom, double max_length) {
  return guarded<veskGeomColl *>(nullptr, [&] { return segmentize(geom, max_length); });
}
veskGeomColl *veskSplit(const veskGeomColl *input, const veskGeomColl *blade) {
  return guarded<veskGeomColl *>(nullptr, [&] { return splitWhole(input, blade); });
}
veskGeomColl *veskSplitLeft(const veskGeomColl *input, const veskGeomColl *blade) {
  return guarded<veskGeomColl *>(nullptr, [&] { return splitSide(input, blade, 0); });
}
veskGeomColl *veskSplitRight(const veskGeomColl *input, const veskGeomColl *blade) {
  return guarded<veskGeomColl *>(nullptr, [&] { return splitSide(input, blade, 1); });
}
int veskAzimuth(double xa, double ya, double xb, double yb, double *az) { return azimuth(xa, ya, xb, yb, az); }
int veskEllipsoidAzimuth(double x1, double y1, double x2, double y2, double a, double b, double *az) {
  return ellipsoidAzimuth(x1, y1, x2, y2, a, b, az);
}
int veskProjectedPoint(double x1, double y1, double a, double b, double distance, double az, double *x2, double *y2) {
  return projectedPoint(x1, y1, a, b, distance, az, x2, y2);
}
char *veskGeoHash(veskGeomColl *geom, int precision) {
  return guarded<char *>(nullptr, [&] { return geoHash(geom, precision); });
}
char *veskAsX3D(veskGeomColl *geom, const char *srs, int precision, int options, const char *refid) {
  return guarded<char *>(nullptr, [&] { return asX3D(geom, srs, precision, options, refid); });
}
int vesk3DDistance(const veskGeomColl *g1, const veskGeomColl *g2, double *d) {
  return guarded(0, [&] { return distance(g1, g2, DistanceKind::Min3D, d); });
}
int veskMaxDistance(const veskGeomColl *g1, const veskGeomColl *g2, double *d) {
  return guarded(0, [&] { return distance(g1, g2, DistanceKind::Max2D, d); });
}
int vesk3DMaxDistance(const veskGeomColl *g1, const veskGeomColl *g2, double *d) {
  return guarded(0, [&] { return distance(g1, g2, DistanceKind::Max3D, d); });
}
veskGeomColl *veskNodeLines(const veskGeomColl *geom) {
  return guarded<veskGeomColl *>(nullptr, [&] { return nodeLines(geom); });
}

}  // extern "C"
