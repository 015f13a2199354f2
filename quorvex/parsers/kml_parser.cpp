// The KML parser: the tag reader, then a walk over the tag chain by exact element names.
#include <cstring>
#include <new>

#include "quorvex/parsers/parsers.h"
#include "quorvex/parsers/tag_records.h"
#include "quorvex/parsers/tree_common.h"

extern "C" const veskParserOps vesk_tag_ops_Kml;

namespace {

using namespace vesk_tree;

bool named(const veskTag *tag, const char *name) { return tag && std::strcmp(tag->name, name) == 0; }

// "coordinates" with its texts, then the closing "coordinates" and the element's own name.
const veskTag *after_coordinates(const veskTag *tag, const char *element) {
  if (!named(tag->next, "coordinates") || !named(tag->next->next, element)) return nullptr;
  return tag->next->next;
}

Step build_point(Members &members, const veskTag *tag) {
  if (!named(tag, "coordinates")) return kFail;
  Tuple tuple;
  if (!read_single_tuple(tag, tuple)) return kFail;
  const veskTag *end = after_coordinates(tag, "Point");
  if (!end || !members.add_point(tuple, 0)) return kFail;
  return {true, end->next};
}

Step build_linestring(Members &members, const veskTag *tag) {
  if (!named(tag, "coordinates")) return kFail;
  Vertices line;
  if (!read_tuples(tag, line)) return kFail;
  const veskTag *end = after_coordinates(tag, "LineString");
  if (!end || line.count() < 2 || !members.add_line(line, line.all3d, 0)) return kFail;
  return {true, end->next};
}

Step build_ring(const veskTag *tag, Ring &ring) {
  const char *boundary = nullptr;
  if (named(tag, "outerBoundaryIs")) {
    boundary = "outerBoundaryIs";
    ring.interior = false;
  } else if (named(tag, "innerBoundaryIs")) {
    boundary = "innerBoundaryIs";
    ring.interior = true;
  } else {
    return kFail;
  }
  const veskTag *t = tag->next;
  if (!named(t, "LinearRing")) return kFail;
  t = t->next;
  if (!named(t, "coordinates") || !read_tuples(t, ring.points)) return kFail;
  t = t->next;
  if (!named(t, "coordinates")) return kFail;
  t = t->next;
  if (!named(t, "LinearRing")) return kFail;
  t = t->next;
  if (!named(t, boundary)) return kFail;
  ring.three_d = ring.points.all3d;
  return {true, t->next};
}

Step build_polygon(Members &members, const veskTag *tag) {
  return build_polygon_rings(members, tag, 0, named, build_ring);
}

Step build_element(Members &members, const veskTag *element, const veskTag *after) {
  if (named(element, "Point")) return build_point(members, after);
  if (named(element, "LineString")) return build_linestring(members, after);
  return build_polygon(members, after);
}

// MultiGeometry elements inside a MultiGeometry that are read before the text is refused.
constexpr int kMaxMultiNesting = 32;

// The members of one MultiGeometry level from `tag` on, up to and including its closing tag
// (*after: the tag behind it). A MultiGeometry inside gives its members to the same list, in
// order: the model has one collection level.
bool build_multi_level(Members &members, const veskTag *tag, int depth, const veskTag **after) {
  while (tag) {
    if (named(tag, "MultiGeometry")) {
      if (tag->kind == VESK_TAG_OPEN) {
        if (depth >= kMaxMultiNesting) return false;
        const veskTag *next = nullptr;
        if (!build_multi_level(members, tag->next, depth + 1, &next)) return false;
        tag = next;
        continue;
      }
      if (tag->kind == VESK_TAG_EMPTY && (depth > 0 || tag->next)) {  // an empty collection inside
        tag = tag->next;
        continue;
      }
      *after = tag->next;
      return true;
    }
    if (!named(tag, "Point") && !named(tag, "LineString") && !named(tag, "Polygon")) return false;
    Step step = build_element(members, tag, tag->next);
    if (!step.ok) return false;
    tag = step.next;
  }
  *after = nullptr;  // the closing tags may be missing at the end of the text
  return true;
}

bool build_multi(Members &members, const veskTag *tag) {
  const veskTag *after = nullptr;
  return build_multi_level(members, tag, 0, &after) && after == nullptr;
}

veskGeomColl *merge(const Members &members, int holder_type) {
  int points = 0, lines = 0, polygons = 0;
  bool three_d = true;
  for (const GeomPtr &m : members.list) {
    if (m->FirstPoint) points++;
    if (m->FirstLinestring) lines++;
    if (m->FirstPolygon) polygons++;
    if (m->DimensionModel != VESK_XYZ) three_d = false;
  }
  int type = merged_type(points, lines, polygons, holder_type, holder_type == VESK_GEOMETRYCOLLECTION);
  if (!type) return nullptr;
  GeomPtr result(three_d ? veskAllocGeomCollXYZ() : veskAllocGeomColl());
  if (!result) return nullptr;
  result->DeclaredType = type;
  for (const GeomPtr &m : members.list)
    if (!copy_elements(result.get(), m.get())) return nullptr;
  result->Srid = 4326;
  return result.release();
}

veskGeomColl *build_geometry(const veskTag *first) {
  int holder_type;
  if (named(first, "Point"))
    holder_type = VESK_POINT;
  else if (named(first, "LineString"))
    holder_type = VESK_LINESTRING;
  else if (named(first, "Polygon"))
    holder_type = VESK_POLYGON;
  else if (named(first, "MultiGeometry"))
    holder_type = VESK_GEOMETRYCOLLECTION;
  else
    return nullptr;
  if (!first->next) return nullptr;
  Members members;
  if (holder_type == VESK_GEOMETRYCOLLECTION) {
    if (!build_multi(members, first->next)) return nullptr;
  } else {
    Step step = build_element(members, first, first->next);
    if (!step.ok) return nullptr;
    // Whatever follows a Point or LineString is ignored; nothing may follow a Polygon.
    if (holder_type == VESK_POLYGON && step.next) return nullptr;
  }
  return merge(members, holder_type);
}

}  // namespace

extern "C" veskGeomColl *veskParseKml(const char *text) {
  return build_from_tags(&vesk_tag_ops_Kml, text, build_geometry);
}
