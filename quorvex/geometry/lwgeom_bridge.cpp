// The bridge to the library behind the liblwgeom-style operations: its context, the reporters
// that store its messages in the slots of quorvex/runtime/lwgeom_messages.h, and the
// conversions of geometries in both directions.
#include <sqlite3.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "quorvex/geometry/lwgeom_convert.h"
#include "quorvex/geometry/vertex.h"
#include "quorvex/runtime/connection_cache.h"
#include "quorvex/runtime/message_log_internal.h"

namespace {

// Made on first use and released with the last connection's cache (or when the library is
// unloaded); guarded by the liblwgeom lock.
RTCTX *g_context = nullptr;

// A module that SQLite unloads takes its copy of the library with it: the context must not
// stay behind (nothing else runs inside the library then, so no lock is taken).
struct ContextOwner {
  ContextOwner() = default;
  // Not copyable: the destruction of a second owner would end the context while it is still in
  // use.
  ContextOwner(const ContextOwner &) = delete;
  ContextOwner &operator=(const ContextOwner &) = delete;
  ~ContextOwner() {
    // The context is already null when releaseLwgeomContext ran earlier, and must not be finished
    // twice.
    if (g_context != nullptr) rtgeom_finish(g_context);
    g_context = nullptr;
  }
} g_contextOwner;


// Formats one message of the library, logs it and stores it in the slot that store writes. When
// memory runs out the message is dropped; an empty one is ignored, so the slot keeps its earlier
// text.
void report(const char *kind, void (*store)(const char *), const char *fmt, va_list ap) {
  char *msg = sqlite3_vmprintf(fmt, ap);
  if (msg == nullptr) return;
  if (*msg != '\0') {
    quorvex::logMessage("LWGEOM %s: %s\n", kind, msg);
    store(msg);
  }
  // Freed right after store returns, so a store function has to keep a copy and not the pointer.
  sqlite3_free(msg);
}

void errorReporter(const char *fmt, va_list ap, void *) { report("error", veskSetLwGeomErrorMsg, fmt, ap); }
void noticeReporter(const char *fmt, va_list ap, void *) { report("notice", veskSetLwGeomWarningMsg, fmt, ap); }
// Debug output is not wanted on standard error.
void debugReporter(int, const char *, va_list, void *) {}

// Called with the liblwgeom lock held.
void createContext() {
  // Makes repeated calls harmless. When rtgeom_init fails the pointer stays null, and the next
  // call tries again.
  if (g_context != nullptr) return;
  g_context = rtgeom_init(nullptr, nullptr, nullptr);
  if (g_context != nullptr) {
    rtgeom_set_error_logger(g_context, errorReporter, nullptr);
    rtgeom_set_notice_logger(g_context, noticeReporter, nullptr);
    rtgeom_set_debug_logger(g_context, debugReporter, nullptr);
  }
}

// Whether the library geometry being built has Z and M, in the form ptarray_construct takes them.
struct Flags {
  char hasz;
  char hasm;
};

Flags flagsOf(int model) {
  return Flags{static_cast<char>(quorvex::modelHasZ(model)), static_cast<char>(quorvex::modelHasM(model))};
}

// Reads vertex v of an element by the element's own model (z and m 0 where it lacks them).
RTPOINT4D vertexOf(const double *coords, int model, int v) {
  const quorvex::Vertex q = quorvex::readVertex(coords, v, model);
  return RTPOINT4D{q.x, q.y, q.z, q.m};
}

// Builds a point array with the dimensions in f from coordinates laid out by model. The two may
// differ: an XY element in an XYZ collection gets z = 0. With close, one slot more is made and
// filled with vertex 0: an open ring of 3 vertices gives total = 4, and index 3 repeats the first.
RTPOINTARRAY *pointArray(const RTCTX *ctx, Flags f, const double *coords, int model, int n, bool close) {
  int total = n + (close ? 1 : 0);
  RTPOINTARRAY *pa = ptarray_construct(ctx, f.hasz, f.hasm, static_cast<uint32_t>(total));
  if (pa == nullptr) return nullptr;
  for (int v = 0; v < n; v++) {
    RTPOINT4D pt = vertexOf(coords, model, v);
    ptarray_set_point4d(ctx, pa, v, &pt);
  }
  if (close) {
    RTPOINT4D pt = vertexOf(coords, model, 0);
    ptarray_set_point4d(ctx, pa, n, &pt);
  }
  return pa;
}

// The point takes over the array, so it is not freed here. The nullptr passed to the constructor
// means no precomputed bounding box.
RTGEOM *pointToLw(const RTCTX *ctx, Flags f, int srid, const veskPoint *p) {
  RTPOINTARRAY *pa = ptarray_construct(ctx, f.hasz, f.hasm, 1);
  const quorvex::Vertex q = quorvex::pointVertex(*p);
  RTPOINT4D pt{q.x, q.y, q.z, q.m};
  ptarray_set_point4d(ctx, pa, 0, &pt);
  return rtpoint_as_rtgeom(ctx, rtpoint_construct(ctx, srid, nullptr, pa));
}

RTGEOM *lineToLw(const RTCTX *ctx, Flags f, int srid, const veskLinestring *l) {
  RTPOINTARRAY *pa = pointArray(ctx, f, l->Coords, l->DimensionModel, l->Points, false);
  return rtline_as_rtgeom(ctx, rtline_construct(ctx, srid, nullptr, pa));
}

// Polygon rings go to the library closed; an open one gets its first vertex appended in the array,
// and the source ring is left as it is.
RTPOINTARRAY *ringToLw(const RTCTX *ctx, Flags f, const veskRing *r) {
  bool close = r->Points > 0 && quorvex::ringNeedsClosing(r);
  return pointArray(ctx, f, r->Coords, r->DimensionModel, r->Points, close);
}

RTGEOM *polygonToLw(const RTCTX *ctx, Flags f, int srid, const veskPolygon *pg) {
  // Slot 0 is the exterior and slot i holds Interiors[i - 1]: two interiors give nrings = 3. A
  // negative count is taken as none.
  uint32_t nrings = 1 + static_cast<uint32_t>(pg->NumInteriors > 0 ? pg->NumInteriors : 0);
  // The polygon takes over the array of rings.
  auto **rings = static_cast<RTPOINTARRAY **>(rtalloc(ctx, sizeof(RTPOINTARRAY *) * nrings));
  rings[0] = ringToLw(ctx, f, pg->Exterior);
  for (uint32_t i = 1; i < nrings; i++) rings[i] = ringToLw(ctx, f, &pg->Interiors[i - 1]);
  return rtpoly_as_rtgeom(ctx, rtpoly_construct(ctx, srid, nullptr, nrings, rings));
}

RTPOINT4D pointAt(const RTCTX *ctx, const RTPOINTARRAY *pa, int i) {
  RTPOINT4D p{0.0, 0.0, 0.0, 0.0};
  rt_getPoint4d_p(ctx, pa, i, &p);
  // For a dimension the array lacks, the library fills in a placeholder of its own; 0 replaces it,
  // so that it cannot turn up as a coordinate.
  if (!RTFLAGS_GET_Z(pa->flags)) p.z = 0.0;
  if (!RTFLAGS_GET_M(pa->flags)) p.m = 0.0;
  return p;
}

// Appends a point, line or polygon; false when it could not be appended whole (memory, a
// missing ring) or is of another type.
bool appendSimple(const RTCTX *ctx, veskGeomColl *g, const RTGEOM *rt) {
  switch (rt->type) {
    case RTPOINTTYPE: {
      const auto *pt = reinterpret_cast<const RTPOINT *>(rt);
      // An empty point adds nothing and still counts as success, as do the empty line and the
      // empty polygon below.
      if (pt->point != nullptr && pt->point->npoints > 0) {
        const RTPOINT4D p = pointAt(ctx, pt->point, 0);
        quorvex::appendPointIn(g, g->DimensionModel, {p.x, p.y, p.z, p.m});
      }
      return true;
    }
    case RTLINETYPE: {
      const auto *ln = reinterpret_cast<const RTLINE *>(rt);
      if (ln->points == nullptr || ln->points->npoints == 0) return true;
      veskLinestring *line = veskAddLinestringToGeomColl(g, ln->points->npoints);
      if (line == nullptr) return false;
      for (int v = 0; v < ln->points->npoints; v++) {
        RTPOINT4D p = pointAt(ctx, ln->points, v);
        veskLineSetPoint(line, v, p.x, p.y, p.z, p.m);
      }
      return true;
    }
    case RTPOLYGONTYPE: {
      const auto *pg = reinterpret_cast<const RTPOLY *>(rt);
      if (pg->nrings < 1 || pg->rings[0] == nullptr || pg->rings[0]->npoints == 0) return true;
      // Allocates the exterior at its final size and announces the number of interiors; the loop
      // then fills ring 0 in place and adds ring r as interior r - 1.
      veskPolygon *poly = veskAddPolygonToGeomColl(g, pg->rings[0]->npoints, pg->nrings - 1);
      if (poly == nullptr) return false;
      // Every ring slot is filled, or the whole conversion fails: a polygon with an unfilled
      // interior ring must never leave here.
      for (int r = 0; r < pg->nrings; r++) {
        const RTPOINTARRAY *pa = pg->rings[r];
        // The unfinished polygon is already part of g at this point, so after false the target is
        // incomplete. lwgeomToGeomColl frees the whole collection in that case.
        if (pa == nullptr) return false;
        veskRing *ring = r == 0 ? poly->Exterior : veskAddInteriorRing(poly, r - 1, pa->npoints);
        if (ring == nullptr) return false;
        for (int v = 0; v < pa->npoints; v++) {
          RTPOINT4D p = pointAt(ctx, pa, v);
          veskRingSetPoint(ring, v, p.x, p.y, p.z, p.m);
        }
      }
      return true;
    }
    // Multi kinds and collections are taken apart by appendLwgeomToGeomColl, which passes their
    // members here one at a time.
    default: return false;
  }
}

}  // namespace

extern "C" {

// The version of the liblwgeom interface the bridge is written against, whatever the linked
// library calls its own release.
const char *vesk_lwgeom_version(void) { return "2.1.3"; }

void veskInitLwGeomHandlers(void) {
  quorvex::enterLwgeomLock();
  createContext();
  if (g_context != nullptr) {
    // createContext sets the reporters only on a context it has just made; setting them again
    // covers one that already existed.
    rtgeom_set_error_logger(g_context, errorReporter, nullptr);
    rtgeom_set_notice_logger(g_context, noticeReporter, nullptr);
  }
  quorvex::leaveLwgeomLock();
}

}  // extern "C"

namespace quorvex {

// Takes no lock itself, since callers hold it for their whole operation. The pointer is good until
// releaseLwgeomContext runs, so fetch it anew for each operation; it is null when the context
// could not be made.
const RTCTX *lwgeomContext() {
  createContext();
  return g_context;
}

void releaseLwgeomContext() {
  enterLwgeomLock();
  if (g_context != nullptr) rtgeom_finish(g_context);
  // Cleared before the lock is left, so the next createContext makes a new context and does not
  // hand out the finished one.
  g_context = nullptr;
  leaveLwgeomLock();
}

// Compares the first and last vertex in each dimension the ring has: in XYZ, ends (0 0 1) and (0 0
// 2) need closing although they meet in the plane. The negated equalities make a NaN count as a
// difference.
int ringNeedsClosing(const veskRing *ring) {
  if (ring == nullptr || ring->Points < 1) return 0;
  RTPOINT4D a = vertexOf(ring->Coords, ring->DimensionModel, 0);
  RTPOINT4D b = vertexOf(ring->Coords, ring->DimensionModel, ring->Points - 1);
  Flags f = flagsOf(ring->DimensionModel);
  if (!(a.x == b.x) || !(a.y == b.y)) return 1;
  if (f.hasz && !(a.z == b.z)) return 1;
  if (f.hasm && !(a.m == b.m)) return 1;
  return 0;
}

RTGEOM *geomCollToLwgeom(const RTCTX *ctx, const veskGeomColl *geom) {
  if (ctx == nullptr || geom == nullptr) return nullptr;
  const ElementCounts c = countElements(geom);
  const int points = c.points, lines = c.lines, polygons = c.polygons, total = c.total();
  if (total == 0) return nullptr;
  Flags f = flagsOf(geom->DimensionModel);
  int srid = geom->Srid;
  // A lone element is converted bare, whatever the declared type: a MULTIPOINT holding one point
  // becomes a plain point.
  if (total == 1) {
    if (points == 1) return pointToLw(ctx, f, srid, geom->FirstPoint);
    if (lines == 1) return lineToLw(ctx, f, srid, geom->FirstLinestring);
    return polygonToLw(ctx, f, srid, geom->FirstPolygon);
  }
  // The collection's kind follows its contents; a declared MULTI kind is used only when the
  // contents agree with it, so no collection is ever mislabelled.
  uint8_t kind = RTCOLLECTIONTYPE;
  // Three polygons make a multipolygon; two lines and a point match none of these and stay a
  // collection.
  if (points == total)
    kind = RTMULTIPOINTTYPE;
  else if (lines == total)
    kind = RTMULTILINETYPE;
  else if (polygons == total)
    kind = RTMULTIPOLYGONTYPE;
  // The remainder drops the dimension part of the type, so 1007 and 3007 both give 7, the
  // collection. Such a declaration wins even when the contents are all of one kind.
  if (geom->DeclaredType % 1000 == VESK_GEOMETRYCOLLECTION) kind = RTCOLLECTIONTYPE;
  // The collection takes over this array and its members. It has exactly total slots, so the three
  // loops below must visit the same elements that countElements counted.
  auto **members = static_cast<RTGEOM **>(rtalloc(ctx, sizeof(RTGEOM *) * static_cast<size_t>(total)));
  int n = 0;
  // Members go in as points, then lines, then polygons, each with the collection's flags and SRID,
  // so they all agree on dimensions.
  for (const veskPoint *p = geom->FirstPoint; p != nullptr; p = p->Next) members[n++] = pointToLw(ctx, f, srid, p);
  for (const veskLinestring *l = geom->FirstLinestring; l != nullptr; l = l->Next)
    members[n++] = lineToLw(ctx, f, srid, l);
  for (const veskPolygon *pg = geom->FirstPolygon; pg != nullptr; pg = pg->Next)
    members[n++] = polygonToLw(ctx, f, srid, pg);
  return rtcollection_as_rtgeom(ctx,
                                rtcollection_construct(ctx, kind, srid, nullptr, static_cast<uint32_t>(n), members));
}

bool appendLwgeomToGeomColl(const RTCTX *ctx, veskGeomColl *target, const RTGEOM *rt) {
  // Nothing to append is not a failure: the answer is true, and the target and its declared type
  // stay as they were.
  if (ctx == nullptr || target == nullptr || rt == nullptr) return true;
  if (rtgeom_is_empty(ctx, rt)) return true;
  // Only the base kind is kept, so after a successful append the declared type no longer has its
  // thousands: 1002 is treated as 2.
  int before = target->DeclaredType % 1000;
  int after = before;
  switch (rt->type) {
    case RTPOINTTYPE:
    case RTLINETYPE:
    case RTPOLYGONTYPE: {
      if (!appendSimple(ctx, target, rt)) return false;
      int single = rt->type;  // 1 point, 2 line, 3 polygon
      int multi = single + 3;
      // A declared type that can hold the element stays. For a polygon (single 3, multi 6), 6
      // stays 6 and a collection stays a collection, while every other type becomes 3.
      after = before == multi ? multi : (before == VESK_GEOMETRYCOLLECTION ? VESK_GEOMETRYCOLLECTION : single);
      break;
    }
    case RTMULTIPOINTTYPE:
    case RTMULTILINETYPE:
    case RTMULTIPOLYGONTYPE:
    case RTCOLLECTIONTYPE: {
      const auto *coll = reinterpret_cast<const RTCOLLECTION *>(rt);
      // Goes one level deep: null members and members that are not a point, line or polygon are
      // passed over.
      for (int i = 0; i < coll->ngeoms; i++) {
        const RTGEOM *member = coll->geoms[i];
        if (member == nullptr) continue;
        if (member->type == RTPOINTTYPE || member->type == RTLINETYPE || member->type == RTPOLYGONTYPE) {
          if (!appendSimple(ctx, target, member)) return false;
        }
      }
      // A collection makes the target a collection. A multi kind sets its own type unless the
      // target is a collection already; rt->type can be stored directly because the library
      // numbers these kinds as the declared types do.
      if (rt->type == RTCOLLECTIONTYPE)
        after = VESK_GEOMETRYCOLLECTION;
      else
        after = before == VESK_GEOMETRYCOLLECTION ? VESK_GEOMETRYCOLLECTION : rt->type;
      break;
    }
    default: return false;
  }
  target->DeclaredType = after;
  return true;
}

veskGeomColl *lwgeomToGeomColl(const RTCTX *ctx, const RTGEOM *rt, int dimensionModel, int declaredType) {
  if (ctx == nullptr || rt == nullptr || rtgeom_is_empty(ctx, rt)) return nullptr;
  veskGeomColl *geom = allocGeomCollIn(dimensionModel);
  if (geom == nullptr) return nullptr;
  // Set before appending, because appendLwgeomToGeomColl starts from it: with 6 declared, a single
  // polygon leaves 6, while with 3 declared a multipolygon turns it into 6.
  geom->DeclaredType = declaredType;
  if (!appendLwgeomToGeomColl(ctx, geom, rt)) {
    veskFreeGeomColl(geom);
    return nullptr;
  }
  return geom;
}

// The flags come from the line's own model and not from a collection around it, and a line without
// vertices gives nullptr.
RTGEOM *linestringToLwline(const RTCTX *ctx, const veskLinestring *line, int srid) {
  if (ctx == nullptr || line == nullptr || line->Points < 1) return nullptr;
  return lineToLw(ctx, flagsOf(line->DimensionModel), srid, line);
}

RTGEOM *polygonToLwpoly(const RTCTX *ctx, const veskPolygon *polygon, int srid) {
  if (ctx == nullptr || polygon == nullptr || polygon->Exterior == nullptr) return nullptr;
  return polygonToLw(ctx, flagsOf(polygon->DimensionModel), srid, polygon);
}

// Tells whether a library geometry belongs to the family of the declared type. Single and multi
// kinds count as one family, so a multipolygon matches a declared POLYGON; a collection matches
// only a declared collection. The make-valid operations use this to tell the kept part from the
// discarded ones.
int lwgeomKindMatchesType(const RTGEOM *rt, int declaredType) {
  if (rt == nullptr) return 0;
  if (declaredType < 0 || declaredType > 3007) return 0;
  // Splits off the dimension part: 2005 gives base 5, a multilinestring. A base of 0, as in 1000,
  // or above 7 is no known kind and matches nothing.
  int base = declaredType % 1000;
  if (declaredType / 1000 > 3 || base < 1 || base > 7) return 0;
  switch (rt->type) {
    case RTPOINTTYPE:
    case RTMULTIPOINTTYPE: return base == VESK_POINT || base == VESK_MULTIPOINT;
    case RTLINETYPE:
    case RTMULTILINETYPE: return base == VESK_LINESTRING || base == VESK_MULTILINESTRING;
    case RTPOLYGONTYPE:
    case RTMULTIPOLYGONTYPE: return base == VESK_POLYGON || base == VESK_MULTIPOLYGON;
    case RTCOLLECTIONTYPE: return base == VESK_GEOMETRYCOLLECTION;
    default: return 0;
  }
}

}  // namespace quorvex
