// The GML parser: the tag reader, then a walk over the tag chain by element names (with or
// without the "gml:" prefix), one member per element, merged with reprojection of members
// that name another EPSG system than the result.
#include <cstdlib>
#include <cstring>

#include "quorvex/parsers/gml_reproject.h"
#include "quorvex/parsers/parsers.h"
#include "quorvex/parsers/tag_records.h"
#include "quorvex/parsers/tree_common.h"

// Turns GML text into one veskGeomColl. build_from_tags hands the chain of tags to build_geometry,
// which sends a single element to build_element and a Multi element to walk_multi. The element
// builders start at the tag behind the opening one and return a Step with the tag behind the
// closing one, or kFail when the names do not fit. Each element lands in Members with its own
// srid, and merge then copies them all into the result, reprojecting those that name another
// system.
extern "C" const veskParserOps vesk_tag_ops_Gml;

namespace {

using namespace vesk_tree;

// Matches opening and closing tags alike, since the kind is not looked at; callers tell them apart
// by position. A null tag gives false, so running off the end of the chain reads as a mismatch.
// Case counts: "gml:Point" and "Point" match, "GML:Point" does not.
bool named(const veskTag *tag, const char *name) {
  if (!tag) return false;
  const char *n = tag->name;
  if (std::strncmp(n, "gml:", 4) == 0) n += 4;
  return std::strcmp(n, name) == 0;
}

// An integer as srsName and srsDimension write it: blanks, an optional sign, digits up to
// the first other byte (none: 0). False when the value does not fit 32 bits.
bool read_attribute_int(const char *text, int &value) {
  while (*text == ' ' || *text == '\t') text++;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  long long v = 0;
  for (; *text >= '0' && *text <= '9'; text++) {
    v = v * 10 + (*text - '0');
    // Checked after each digit, so v cannot overflow however long the number is. 2147483648 itself
    // still passes, because with a minus sign it is the lowest 32-bit value.
    if (v > 2147483648LL) return false;
  }
  if (negative) v = -v;
  // Refuses 2147483648 when it had no minus sign.
  if (v > 2147483647LL) return false;
  value = static_cast<int>(v);
  return true;
}

// srid_of compares exactly the 40 characters of this prefix; the number there must change along
// with the text.
const char kOgcEpsgUrl[] = "http://www.opengis.net/gml/srs/epsg.xml#";

// Gives the number of the first srsName that can be read, or -1 when there is none. merge treats
// values below 1 as no system named.
int srid_of(const veskTag *tag) {
  for (const veskTagAttr *a = tag->attributes; a; a = a->next) {
    if (std::strcmp(a->name, "srsName") != 0) continue;
    const char *v = a->value;
    size_t n = std::strlen(v);
    const char *digits = nullptr;
    // The length test asks for at least one character behind the prefix.
    if (n > 5 && std::strncmp(v, "EPSG:", 5) == 0) {
      digits = v + 5;
    } else if (n > 21 && std::strncmp(v, "urn:ogc:def:crs:EPSG:", 21) == 0) {
      // Takes what follows the last colon, so "urn:ogc:def:crs:EPSG::4326" gives 4326 although a
      // field is empty in between.
      digits = std::strrchr(v, ':') + 1;
    } else if (n > 40 && std::strncmp(v, kOgcEpsgUrl, 40) == 0) {
      digits = std::strrchr(v, '#') + 1;
    }
    int srid = 0;
    // A value of no known form, or out of range, is passed over.
    if (digits && read_attribute_int(digits, srid)) return srid;
  }
  return -1;
}

// The first srsDimension decides. Without one, or with a value other than 3, the list is read as
// pairs.
bool pos_list_3d(const veskTag *tag) {
  for (const veskTagAttr *a = tag->attributes; a; a = a->next) {
    if (std::strcmp(a->name, "srsDimension") != 0) continue;
    int value = 0;
    return read_attribute_int(a->value, value) && value == 3;
  }
  return false;
}

// One position is two or three numbers; a number that read_whole refuses fails the whole position.
bool read_pos(const veskTag *tag, Tuple &tuple) {
  for (const veskTagNumber *n = tag->numbers; n; n = n->next) {
    double v;
    if (!read_whole(n, v)) return false;
    tuple.add(v);
  }
  return tuple.count == 2 || tuple.count == 3;
}

// Reads all numbers first and then cuts them into vertices of k values, since the list has no
// separators between vertices.
bool read_pos_list(const veskTag *tag, Vertices &out, bool &three_d) {
  three_d = pos_list_3d(tag);
  size_t k = three_d ? 3 : 2;
  std::vector<double> values;
  for (const veskTagNumber *n = tag->numbers; n; n = n->next) {
    double v;
    if (!read_whole(n, v)) return false;
    values.push_back(v);
  }
  // Seven numbers in a 3D list leave one over and are refused. An empty list passes here; for
  // lines, build_line_end refuses it.
  if (values.size() % k) return false;
  for (size_t i = 0; i < values.size(); i += k) out.add(values[i], values[i + 1], three_d ? values[i + 2] : 0, three_d);
  return true;
}

// A run of "pos" elements starting at tag; *after receives the tag that ended the run.
bool read_pos_run(const veskTag *tag, Vertices &out, bool &three_d, const veskTag **after) {
  size_t positions = 0;
  while (named(tag, "pos")) {
    Tuple tuple;
    if (!read_pos(tag, tuple)) return false;
    out.add(tuple.v[0], tuple.v[1], tuple.count == 3 ? tuple.v[2] : 0, tuple.count == 3);
    positions++;
    tag = tag->next;
    // Each position takes two tags, the opening one with the numbers and its closing one.
    if (!named(tag, "pos")) return false;
    tag = tag->next;
  }
  // A lone position cannot make a line or ring.
  if (positions < 2) return false;
  // The dimension comes from any3d here but from all3d for "coordinates" in read_points, so the
  // two forms can differ on points that mix two and three numbers.
  three_d = out.any3d;
  *after = tag;
  return true;
}

// The points of a line or ring: "coordinates" (when allowed), "posList" or a "pos" run.
// *after receives the tag after the points.
bool read_points(const veskTag *tag, bool coordinates_allowed, Vertices &out, bool &three_d, const veskTag **after) {
  // Only the older element forms pass coordinates_allowed: LineString and the BoundaryIs rings. In
  // the other places "coordinates" is a mismatch.
  if (coordinates_allowed && named(tag, "coordinates")) {
    if (!read_tuples(tag, out) || !named(tag->next, "coordinates")) return false;
    three_d = out.all3d && out.count() > 0;
    *after = tag->next->next;
    return true;
  }
  if (named(tag, "posList")) {
    if (!read_pos_list(tag, out, three_d) || !named(tag->next, "posList")) return false;
    *after = tag->next->next;
    return true;
  }
  if (named(tag, "pos")) return read_pos_run(tag, out, three_d, after);
  return false;
}

Step build_point(Members &members, const veskTag *tag, int srid) {
  Tuple tuple;
  if (named(tag, "coordinates")) {
    if (!read_single_tuple(tag, tuple) || !named(tag->next, "coordinates")) return kFail;
  } else if (named(tag, "pos")) {
    if (!read_pos(tag, tuple) || !named(tag->next, "pos")) return kFail;
  } else {
    return kFail;
  }
  // tag->next is not null here, because both branches above matched its name.
  const veskTag *end = tag->next->next;
  if (!named(end, "Point") || !members.add_point(tuple, srid)) return kFail;
  // next is null when the text ends with this element; the caller decides whether that is allowed.
  return {true, end->next};
}

// Last step shared by LineString and Curve: the closing name is checked before anything is added,
// so a mismatch leaves members unchanged.
Step build_line_end(Members &members, const Vertices &line, bool three_d, const veskTag *end, const char *name,
                    int srid) {
  if (!named(end, name) || line.count() < 2) return kFail;
  if (!members.add_line(line, three_d, srid)) return kFail;
  return {true, end->next};
}

Step build_linestring(Members &members, const veskTag *tag, int srid) {
  Vertices line;
  bool three_d = false;
  const veskTag *end = nullptr;
  if (!read_points(tag, true, line, three_d, &end)) return kFail;
  return build_line_end(members, line, three_d, end, "LineString", srid);
}

// Accepts exactly one LineStringSegment. A second one stands where the closing "segments" is
// expected and fails the curve.
Step build_curve(Members &members, const veskTag *tag, int srid) {
  if (!named(tag, "segments") || !named(tag->next, "LineStringSegment")) return kFail;
  Vertices line;
  bool three_d = false;
  const veskTag *end = nullptr;
  if (!read_points(tag->next->next, false, line, three_d, &end)) return kFail;
  if (!named(end, "LineStringSegment") || !named(end->next, "segments")) return kFail;
  return build_line_end(members, line, three_d, end->next->next, "Curve", srid);
}

// A Box becomes a polygon with one closed ring of five vertices; a z in the corners is dropped.
Step build_box(Members &members, const veskTag *tag, int srid) {
  Vertices corners;
  if (!named(tag, "coordinates") || !read_tuples(tag, corners) || corners.count() != 2) return kFail;
  if (!named(tag->next, "coordinates") || !named(tag->next->next, "Box")) return kFail;
  const double *a = &corners.xyz[0];
  // xyz holds three values per vertex, so the second corner starts at index 3.
  const double *b = &corners.xyz[3];
  // The corners may come in any order: 5,1 and 2,4 give the ring 2 1, 5 1, 5 4, 2 4, 2 1.
  double minx = a[0] < b[0] ? a[0] : b[0], maxx = a[0] < b[0] ? b[0] : a[0];
  double miny = a[1] < b[1] ? a[1] : b[1], maxy = a[1] < b[1] ? b[1] : a[1];
  Vertices ring;
  ring.add(minx, miny, 0, false);
  ring.add(maxx, miny, 0, false);
  ring.add(maxx, maxy, 0, false);
  ring.add(minx, maxy, 0, false);
  ring.add(minx, miny, 0, false);
  if (!members.add_polygon({&ring}, false, srid)) return kFail;
  return {true, tag->next->next->next};
}

// Reads one boundary with its LinearRing. The name that opened it is kept in group, so an
// "exterior" cannot be closed by an "interior".
Step build_ring(const veskTag *tag, Ring &ring) {
  const char *group = nullptr;
  bool gml2 = false;
  if (named(tag, "outerBoundaryIs") || named(tag, "innerBoundaryIs")) {
    gml2 = true;
    group = named(tag, "outerBoundaryIs") ? "outerBoundaryIs" : "innerBoundaryIs";
  } else if (named(tag, "exterior") || named(tag, "interior")) {
    group = named(tag, "exterior") ? "exterior" : "interior";
  } else {
    return kFail;
  }
  ring.interior = std::strcmp(group, "innerBoundaryIs") == 0 || std::strcmp(group, "interior") == 0;
  if (!named(tag->next, "LinearRing")) return kFail;
  const veskTag *end = nullptr;
  // gml2 lets "coordinates" through only inside the BoundaryIs elements.
  if (!read_points(tag->next->next, gml2, ring.points, ring.three_d, &end)) return kFail;
  if (!named(end, "LinearRing") || !named(end->next, group)) return kFail;
  return {true, end->next->next};
}

Step build_polygon(Members &members, const veskTag *tag, int srid) {
  // The matcher and the ring reader are passed in, so build_polygon_rings needs no GML names of
  // its own.
  return build_polygon_rings(members, tag, srid, named, build_ring);
}

// build_geometry uses these values as indexes into kDeclared, so a new entry or another order must
// be carried over there.
enum class Element { None, Point, LineString, Curve, Polygon, Box };

Element element_of(const veskTag *tag) {
  if (named(tag, "Point")) return Element::Point;
  if (named(tag, "LineString")) return Element::LineString;
  if (named(tag, "Curve")) return Element::Curve;
  if (named(tag, "Polygon")) return Element::Polygon;
  if (named(tag, "Box")) return Element::Box;
  return Element::None;
}

Step build_element(Members &members, Element element, const veskTag *tag, int srid) {
  switch (element) {
    case Element::Point: return build_point(members, tag, srid);
    case Element::LineString: return build_linestring(members, tag, srid);
    case Element::Curve: return build_curve(members, tag, srid);
    case Element::Polygon: return build_polygon(members, tag, srid);
    case Element::Box: return build_box(members, tag, srid);
    default: return kFail;
  }
}

// One kind of Multi element: its name, the type the result declares, the two names its member
// wrappers may have, and which elements it accepts inside them.
struct MultiRoot {
  const char *name;
  int declared;
  const char *member;
  const char *members;
  bool points, lines, curves, polygons;
};

// Declared type and accepted elements are separate matters: MultiCurve declares
// VESK_MULTILINESTRING yet takes Curve and no LineString.
const MultiRoot kMultiRoots[] = {
    {"MultiPoint", VESK_MULTIPOINT, "pointMember", "pointMembers", true, false, false, false},
    {"MultiLineString", VESK_MULTILINESTRING, "lineStringMember", "lineStringMembers", false, true, false, false},
    {"MultiCurve", VESK_MULTILINESTRING, "curveMember", "curveMembers", false, false, true, false},
    {"MultiPolygon", VESK_MULTIPOLYGON, "polygonMember", "polygonMembers", false, false, false, true},
    {"MultiSurface", VESK_MULTIPOLYGON, "surfaceMember", "surfaceMembers", false, false, false, true},
    {"MultiGeometry", VESK_GEOMETRYCOLLECTION, "geometryMember", "geometryMembers", true, true, true, true},
};

// A Box has no flag and is never a member, not even of a MultiGeometry.
Element member_element(const MultiRoot &root, const veskTag *tag) {
  Element e = element_of(tag);
  if ((e == Element::Point && root.points) || (e == Element::LineString && root.lines) ||
      (e == Element::Curve && root.curves) || (e == Element::Polygon && root.polygons))
    return e;
  return Element::None;
}

// Multi elements inside a MultiGeometry that are read before the text is refused.
constexpr int kMaxMultiNesting = 32;

const MultiRoot *multi_root_of(const veskTag *tag) {
  // The kind is checked because a closing tag has the same name and would otherwise start another
  // level.
  if (tag == nullptr || tag->kind != VESK_TAG_OPEN) return nullptr;
  for (const MultiRoot &root : kMultiRoots)
    if (named(tag, root.name)) return &root;
  return nullptr;
}

// The members of one Multi element from `tag` on, up to and including its closing tag (*after:
// the tag behind it). Inside a MultiGeometry, a Multi element or another MultiGeometry gives
// its members to the same list, in order: the model has one collection level.
bool walk_multi_level(Members &members, const MultiRoot &root, const veskTag *tag, int depth, const veskTag **after) {
  while (tag) {
    // A tag with the root's name ends the level when it is not an opening tag or is the last one
    // of the chain.
    if (named(tag, root.name) && (tag->kind != VESK_TAG_OPEN || !tag->next)) {
      *after = tag->next;
      return true;
    }
    if (!named(tag, root.member) && !named(tag, root.members)) return false;
    tag = tag->next;
    int count = 0;
    // One wrapper may hold several elements, under the singular name as well as the plural one.
    for (;;) {
      const Element e = member_element(root, tag);
      if (e != Element::None) {
        if (!tag->next) return false;
        // Each member carries the srid of its own tag, not that of the enclosing element; merge
        // settles the differences.
        Step step = build_element(members, e, tag->next, srid_of(tag));
        // A null next is a failure here, since the wrapper still has to be closed.
        if (!step.ok || !step.next) return false;
        tag = step.next;
        count++;
        continue;
      }
      // Only a root declared as VESK_GEOMETRYCOLLECTION takes nested Multi elements.
      const MultiRoot *inner = root.declared == VESK_GEOMETRYCOLLECTION ? multi_root_of(tag) : nullptr;
      if (inner == nullptr) break;
      // The outermost element has depth 0, so up to 32 levels may lie inside it. The limit also
      // bounds the recursion.
      if (depth >= kMaxMultiNesting) return false;
      const veskTag *next = nullptr;
      // A null next means the chain ended inside or right behind the inner element, with the outer
      // wrapper still open.
      if (!walk_multi_level(members, *inner, tag->next, depth + 1, &next) || next == nullptr) return false;
      tag = next;
      count++;
    }
    // An empty wrapper is refused.
    if (!count) return false;
    if (!named(tag, root.member) && !named(tag, root.members)) return false;
    tag = tag->next;
  }
  *after = nullptr;  // the closing tag may be missing at the end of the text
  return true;
}

bool walk_multi(Members &members, const MultiRoot &root, const veskTag *tag) {
  const veskTag *after = nullptr;
  // Anything behind the closing tag of the outermost element makes after non-null and refuses the
  // text.
  return walk_multi_level(members, root, tag, 0, &after) && after == nullptr;
}

// What reprojection needs, carried through to merge. The pointers are borrowed, and cache is null
// when the parse came through veskParseGml.
struct Reprojector {
  const ConnectionCache *cache;
  sqlite3 *db;
};

veskGeomColl *merge(const Members &members, int holder_type, int holder_srid, const Reprojector &how) {
  int points = 0, lines = 0, polygons = 0;
  bool three_d = true;
  for (const GeomPtr &m : members.list) {
    for (const veskPoint *p = m->FirstPoint; p; p = p->Next) points++;
    for (const veskLinestring *l = m->FirstLinestring; l; l = l->Next) lines++;
    for (const veskPolygon *a = m->FirstPolygon; a; a = a->Next) polygons++;
    // One member that is not XYZ makes the whole result two-dimensional.
    if (m->DimensionModel != VESK_XYZ) three_d = false;
  }
  int type = merged_type(points, lines, polygons, holder_type, false);
  if (!type) return nullptr;
  // Held by a GeomPtr, so the early returns below free it together with what was already copied.
  GeomPtr result(three_d ? veskAllocGeomCollXYZ() : veskAllocGeomColl());
  if (!result) return nullptr;
  result->DeclaredType = type;
  result->Srid = holder_srid;
  // Every member, a lone one too, is brought into the result's system or the text is refused.
  for (const GeomPtr &m : members.list) {
    // A holder without a system takes over the srid of its members until one is positive. With
    // holder -1 and members 4326, -1 and 3857, the result is 4326: the second is copied as it
    // stands and the third is reprojected.
    if (result->Srid < 1) result->Srid = m->Srid;
    if (m->Srid != result->Srid && m->Srid > 0) {
      GeomPtr moved(quorvex::gml_reproject_member(how.cache, how.db, m.get(), m->Srid, result->Srid));
      if (!moved || !copy_elements(result.get(), moved.get())) return nullptr;
    } else if (!copy_elements(result.get(), m.get())) {
      return nullptr;
    }
  }
  return result.release();
}

// The name of the first tag alone decides the path; a name that is neither a single element nor a
// Multi element gives null.
veskGeomColl *build_geometry(const veskTag *first, const Reprojector &how) {
  int srid = srid_of(first);
  Members members;
  Element element = element_of(first);
  if (element != Element::None) {
    // Indexed by Element: Curve counts as a line and Box as a polygon. The 0 belongs to None,
    // which the test above keeps out.
    static const int kDeclared[] = {0, VESK_POINT, VESK_LINESTRING, VESK_LINESTRING, VESK_POLYGON, VESK_POLYGON};
    if (!first->next) return nullptr;
    Step step = build_element(members, element, first->next, srid);
    if (!step.ok) return nullptr;
    // Nothing may follow the closing Polygon tag; after the other elements anything may.
    if (element == Element::Polygon && step.next) return nullptr;
    return merge(members, kDeclared[static_cast<int>(element)], srid, how);
  }
  for (const MultiRoot &root : kMultiRoots) {
    if (!named(first, root.name)) continue;
    if (!first->next) return nullptr;
    if (!walk_multi(members, root, first->next)) return nullptr;
    return merge(members, root.declared, srid, how);
  }
  return nullptr;
}

// Shared by both entry points; cache and db go nowhere but into the Reprojector.
veskGeomColl *gml_parse(const ConnectionCache *cache, const char *text, sqlite3 *db) {
  return build_from_tags(&vesk_tag_ops_Gml, text, [&](const veskTag *first) {
    return build_geometry(first, Reprojector{cache, db});
  });
}

}  // namespace

extern "C" {

// db is used only for members whose srid differs from the result's; a text in a single system is
// built without it.
veskGeomColl *veskParseGml(const char *text, sqlite3 *db) { return gml_parse(nullptr, text, db); }

veskGeomColl *veskParseGml_r(const ConnectionCache *cache, const char *text, sqlite3 *db) {
  return gml_parse(cache, text, db);
}

}  // extern "C"
