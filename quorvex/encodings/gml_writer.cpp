// GML 2 and GML 3 geometry fragments ("gml:" prefix, no namespace declaration).
#include <string>

#include "quorvex/encodings/exchange.h"
#include "quorvex/encodings/exchange_internal.hpp"

namespace quorvex::exchange {
namespace {

// Two choices steer the output: the GML version, and whether the declared type has an outer
// element. The geometry is held by pointer and must outlive the writer, which the entry point
// ensures by using a temporary for one call.
class GmlWriter {
 public:
  GmlWriter(veskOutBuffer *buf, bool gml3, int precision, const veskGeomColl *geom)
      : out_(buf, precision), gml3_(gml3), geom_(geom) {
    // The attribute starts with a blank so that it can follow an element name directly. It stays
    // empty for a Srid of 0 or less, and the elements then carry no srsName.
    if (geom->Srid > 0) srsName_ = join({" srsName=\"EPSG:", intText(geom->Srid), "\""});
  }

  void write() {
    const char *outer = outerElement();
    std::string open, close;
    if (outer) {
      open = join({"<", outer, srsName_, ">"});
      close = join({"</", outer, ">"});
    }
    // appended even when empty, so that the buffer holds a text after any call
    out_.put(open);
    // True for an outer gml:MultiGeometry, whose members may be of mixed kinds and so share one
    // generic member name. The three typed multis name their members by kind.
    const bool collection = outer && geom_->DeclaredType != VESK_MULTIPOINT &&
                            geom_->DeclaredType != VESK_MULTILINESTRING && geom_->DeclaredType != VESK_MULTIPOLYGON;
    // The reference system is stated at the top level only: on the outer element if there is one,
    // else on the geometry itself. Members inside an outer element get the empty text.
    const std::string &rootSrs = outer ? kNone : srsName_;
    for (const veskPoint *p = geom_->FirstPoint; p; p = p->Next) {
      member(outer, collection, "gml:pointMember", "gml:pointMember", true);
      point(p, rootSrs);
      member(outer, collection, "gml:pointMember", "gml:pointMember", false);
    }
    for (const veskLinestring *l = geom_->FirstLinestring; l; l = l->Next) {
      member(outer, collection, "gml:lineStringMember", "gml:curveMember", true);
      line(l, rootSrs);
      member(outer, collection, "gml:lineStringMember", "gml:curveMember", false);
    }
    for (const veskPolygon *g = geom_->FirstPolygon; g; g = g->Next) {
      member(outer, collection, "gml:polygonMember", "gml:surfaceMember", true);
      polygon(g, rootSrs);
      member(outer, collection, "gml:polygonMember", "gml:surfaceMember", false);
    }
    out_.put(close);
  }

 private:
  // Null means that the geometry is written bare. The default takes in any type value not listed,
  // so a lone point with an unknown declared type is wrapped in gml:MultiGeometry.
  const char *outerElement() const {
    switch (geom_->DeclaredType) {
      case VESK_POINT:
      case VESK_LINESTRING:
      case VESK_POLYGON: return nullptr;
      case VESK_MULTIPOINT: return "gml:MultiPoint";
      case VESK_MULTILINESTRING: return gml3_ ? "gml:MultiCurve" : "gml:MultiLineString";
      case VESK_MULTIPOLYGON: return gml3_ ? "gml:MultiSurface" : "gml:MultiPolygon";
      default: return "gml:MultiGeometry";
    }
  }

  // Called in pairs around an element, with equal arguments except the last, so that the closing
  // tag matches. The collection name wins over the version; without an outer element nothing is
  // written.
  void member(const char *outer, bool collection, const char *gml2, const char *gml3, bool opening) {
    if (!outer) return;
    const char *name = collection ? "gml:geometryMember" : gml3_ ? gml3 : gml2;
    out_.put({opening ? "<" : "</", name, ">"});
  }

  // Counts the values written per vertex, not those stored: XYM gives 2, because M is left out.
  std::string dimensionAttr(bool z) const { return z ? " srsDimension=\"3\"" : " srsDimension=\"2\""; }

  // GML 2 separates the values of a vertex by commas, GML 3 by blanks.
  std::string vertexText(const Vertex &v, bool z) {
    const char *sep = gml3_ ? " " : ",";
    const std::string x = out_.num(v.x), y = out_.num(v.y);
    return z ? join({x, sep, y, sep, out_.num(v.z)}) : join({x, sep, y});
  }

  // Vertices are parted by a blank in both versions. The points (1,2) and (3,4) become "1,2 3,4"
  // in GML 2 but "1 2 3 4" in GML 3, where only the srsDimension attribute tells a reader how to
  // group the values.
  void coordinateList(const double *coords, int points, int model) {
    const bool z = modelHasZ(model);
    for (int i = 0; i < points; i++) {
      const std::string text = vertexText(readVertex(coords, i, model), z);
      out_.put({i == 0 ? "" : " ", text});
    }
  }

  // The element that holds a coordinate list: gml:coordinates or gml:posList.
  void listElement(const double *coords, int points, int model) {
    if (gml3_) {
      out_.put({"<gml:posList", dimensionAttr(modelHasZ(model)), ">"});
      coordinateList(coords, points, model);
      out_.put("</gml:posList>");
    } else {
      out_.put("<gml:coordinates>");
      coordinateList(coords, points, model);
      out_.put("</gml:coordinates>");
    }
  }

  // A point keeps its vertex in its own fields rather than in an array, so it does not go through
  // listElement; GML 3 also uses gml:pos here instead of gml:posList.
  void point(const veskPoint *p, const std::string &srs) {
    const bool z = modelHasZ(p->DimensionModel);
    out_.put({"<gml:Point", srs, ">"});
    const std::string text = vertexText(pointVertex(*p), z);
    if (gml3_) {
      out_.put({"<gml:pos", dimensionAttr(z), ">", text, "</gml:pos>"});
    } else {
      out_.put({"<gml:coordinates>", text, "</gml:coordinates>"});
    }
    out_.put("</gml:Point>");
  }

  // GML 3 writes a curve with one segment, in keeping with the gml:MultiCurve and gml:curveMember
  // names used around it.
  void line(const veskLinestring *l, const std::string &srs) {
    if (gml3_) {
      out_.put({"<gml:Curve", srs, "><gml:segments><gml:LineStringSegment>"});
      listElement(l->Coords, l->Points, l->DimensionModel);
      out_.put("</gml:LineStringSegment></gml:segments></gml:Curve>");
    } else {
      out_.put({"<gml:LineString", srs, ">"});
      listElement(l->Coords, l->Points, l->DimensionModel);
      out_.put("</gml:LineString>");
    }
  }

  // The wrapper names the ring's role and version; the gml:LinearRing inside is the same in both
  // versions and takes no srsName.
  void ring(const veskRing *r, const char *wrapper) {
    out_.put({"<", wrapper, "><gml:LinearRing>"});
    listElement(r->Coords, r->Points, r->DimensionModel);
    out_.put({"</gml:LinearRing></", wrapper, ">"});
  }

  // The element is gml:Polygon in GML 3 too, even inside gml:surfaceMember; only the boundary
  // names and the coordinate lists differ.
  void polygon(const veskPolygon *g, const std::string &srs) {
    out_.put({"<gml:Polygon", srs, ">"});
    ring(g->Exterior, gml3_ ? "gml:exterior" : "gml:outerBoundaryIs");
    for (int i = 0; i < g->NumInteriors; i++) ring(&g->Interiors[i], gml3_ ? "gml:interior" : "gml:innerBoundaryIs");
    out_.put("</gml:Polygon>");
  }

  // A named empty string, so that write can bind a reference to either text without a copy.
  static inline const std::string kNone;
  TextOut out_;
  bool gml3_;
  const veskGeomColl *geom_;
  std::string srsName_;
};

}  // namespace
}  // namespace quorvex::exchange

using namespace quorvex::exchange;

extern "C" void veskOutGml(veskOutBuffer *buf, int version, int precision, const veskGeomColl *geom) {
  if (!buf || !geom) return;
  // Only version 3 selects GML 3; every other number, 0 included, gives GML 2.
  guardedWrite(buf, [&] { GmlWriter(buf, version == 3, precision, geom).write(); });
}
