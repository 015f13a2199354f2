// X3D text of a geometry: a point as its coordinates, a linestring as a LineSet, polygons
// as IndexedFaceSets (rings separated by -1, closing vertices left out), points as a
// Polypoint2D (XY) or PointSet, linestrings as an IndexedLineSet, and the members of a
// collection each in a Shape. Option bit 0 writes Y before X; bit 1 writes GeoCoordinate
// nodes in the "GD" "WE" system instead of Coordinate nodes. The identifier text is put
// into each node's start tag as the caller gives it (for example "DEF='a'").
#include <sqlite3.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "quorvex/geometry/geometry.h"
#include "quorvex/geometry/lwgeom_convert.h"
#include "quorvex/geometry/vertex.h"

namespace {

using quorvex::Vertex;

struct X3dWriter {
  int precision;
  bool flip;
  bool geo;
  bool z;
  std::string id;
  std::string out;
  bool ok = true;

  void number(double v) {
    if (!std::isfinite(v)) {
      ok = false;
      return;
    }
    char buf[400];
    sqlite3_snprintf(static_cast<int>(sizeof buf), buf, "%.*f", precision, v);
    char *dot = std::strchr(buf, '.');
    if (dot != nullptr) {
      char *end = buf + std::strlen(buf) - 1;
      while (end > dot && *end == '0') *end-- = '\0';
      if (end == dot) *end = '\0';
    }
    if (std::strcmp(buf, "-0") == 0) std::strcpy(buf, "0");
    out += buf;
  }

  void vertex(const Vertex &v) {
    number(flip ? v.y : v.x);
    out += ' ';
    number(flip ? v.x : v.y);
    if (z) {
      out += ' ';
      number(v.z);
    }
  }

  // The vertices of a run, each followed by a blank; a ring without its closing vertex.
  void run(const double *coords, int n, int model, bool ring) {
    const int count = ring && n > 1 ? n - 1 : n;
    for (int i = 0; i < count; i++) {
      vertex(quorvex::readVertex(coords, i, model));
      out += ' ';
    }
  }

  void coordinateOpen() {
    if (geo)
      out += std::string("<GeoCoordinate geoSystem='\"GD\" \"WE\" \"") + (flip ? "latitude_first" : "longitude_first") +
             "\"' point='";
    else
      out += "<Coordinate point='";
  }
  void coordinateClose() { out += "' />"; }

  void point(const veskPoint *p) { vertex(quorvex::pointVertex(*p)); }

  void line(const veskLinestring *l) {
    out += "<LineSet " + id + " vertexCount='" + std::to_string(l->Points) + "'>";
    coordinateOpen();
    for (int i = 0; i < l->Points; i++) {
      if (i > 0) out += ' ';
      vertex(quorvex::readVertex(l->Coords, i, l->DimensionModel));
    }
    coordinateClose();
    out += "</LineSet>";
  }

  static int ringCount(const veskRing *r) { return r->Points > 1 ? r->Points - 1 : r->Points; }

  // The face indices of polygons, every ring after the first preceded by -1.
  void faceIndices(const veskPolygon *first, bool all) {
    int next = 0;
    bool firstRing = true;
    for (const veskPolygon *pg = first; pg != nullptr; pg = all ? pg->Next : nullptr) {
      auto ring = [&](const veskRing *r) {
        if (!firstRing) out += " -1";
        for (int i = 0; i < ringCount(r); i++) {
          if (!firstRing || i > 0) out += ' ';
          out += std::to_string(next++);
        }
        firstRing = false;
      };
      ring(pg->Exterior);
      for (int i = 0; i < pg->NumInteriors; i++) ring(&pg->Interiors[i]);
    }
  }

  void faces(const veskPolygon *first, bool all) {
    out += "<IndexedFaceSet " + id + " coordIndex='";
    faceIndices(first, all);
    out += "'>";
    coordinateOpen();
    for (const veskPolygon *pg = first; pg != nullptr; pg = all ? pg->Next : nullptr) {
      run(pg->Exterior->Coords, pg->Exterior->Points, pg->Exterior->DimensionModel, true);
      for (int i = 0; i < pg->NumInteriors; i++)
        run(pg->Interiors[i].Coords, pg->Interiors[i].Points, pg->Interiors[i].DimensionModel, true);
    }
    coordinateClose();
    out += "</IndexedFaceSet>";
  }

  void points(const veskPoint *first) {
    if (!z && !geo) {
      out += "<Polypoint2D " + id + " point='";
      for (const veskPoint *p = first; p != nullptr; p = p->Next) {
        point(p);
        out += ' ';
      }
      out += "' />";
      return;
    }
    out += "<PointSet " + id + ">";
    coordinateOpen();
    for (const veskPoint *p = first; p != nullptr; p = p->Next) {
      point(p);
      out += ' ';
    }
    coordinateClose();
    out += "</PointSet>";
  }

  void lines(const veskLinestring *first) {
    out += "<IndexedLineSet " + id + " coordIndex='";
    int next = 0;
    for (const veskLinestring *l = first; l != nullptr; l = l->Next) {
      if (l != first) out += " -1";
      for (int i = 0; i < l->Points; i++) {
        if (l != first || i > 0) out += ' ';
        out += std::to_string(next++);
      }
    }
    out += "'>";
    coordinateOpen();
    for (const veskLinestring *l = first; l != nullptr; l = l->Next)
      run(l->Coords, l->Points, l->DimensionModel, false);
    coordinateClose();
    out += "</IndexedLineSet>";
  }
};

int declaredBase(const veskGeomColl *g) { return g->DeclaredType % 1000; }

}  // namespace

namespace quorvex {

// The X3D text, or an empty string for a geometry without elements or with a coordinate
// that is not a finite number.
std::string geometryToX3d(const veskGeomColl *g, int precision, int options, const char *refid) {
  X3dWriter w{precision < 0 ? 0 : (precision > 20 ? 20 : precision),
              (options & 1) != 0,
              (options & 2) != 0,
              modelHasZ(g->DimensionModel),
              refid != nullptr ? refid : "",
              {}};
  const ElementCounts c = countElements(g);
  if (c.total() == 0) return {};
  const int declared = declaredBase(g);
  const bool multi = declared == VESK_MULTIPOINT || declared == VESK_MULTILINESTRING || declared == VESK_MULTIPOLYGON;
  if (c.kinds() > 1 || declared == VESK_GEOMETRYCOLLECTION) {
    for (const veskPoint *p = g->FirstPoint; p != nullptr; p = p->Next) {
      w.out += "<Shape>";
      w.point(p);
      w.out += "</Shape>";
    }
    for (const veskLinestring *l = g->FirstLinestring; l != nullptr; l = l->Next) {
      w.out += "<Shape>";
      w.line(l);
      w.out += "</Shape>";
    }
    for (const veskPolygon *pg = g->FirstPolygon; pg != nullptr; pg = pg->Next) {
      w.out += "<Shape>";
      w.faces(pg, false);
      w.out += "</Shape>";
    }
  } else if (c.points > 0) {
    if (c.points == 1 && !multi)
      w.point(g->FirstPoint);
    else
      w.points(g->FirstPoint);
  } else if (c.lines > 0) {
    if (c.lines == 1 && !multi)
      w.line(g->FirstLinestring);
    else
      w.lines(g->FirstLinestring);
  } else {
    w.faces(g->FirstPolygon, true);
  }
  return w.ok ? w.out : std::string();
}

}  // namespace quorvex
