// Coordinate texts, members and merging shared by the KML and GML walks.
#include "quorvex/parsers/tree_common.h"

#include "quorvex/geometry/vertex.h"
#include "quorvex/parsers/number_text.h"

namespace vesk_tree {

// Reads coordinate texts into tuples and vertex lists, wraps each element in a collection of its
// own and copies such collections into one result. Pieces are added to a tuple without resetting
// it, which lets a tuple span several number texts. Members owns the single-element collections
// until its list goes, so a walk that fails halfway needs no cleanup of its own. merged_type and
// copy_elements then serve the merge, which works on copies and leaves the members unchanged.
bool add_pieces(const veskTagNumber *text, Tuple &tuple) {
  const char *p = text->text;
  const char *end = p + text->length;
  while (p < end) {
    const char *comma = static_cast<const char *>(std::memchr(p, ',', static_cast<size_t>(end - p)));
    const char *stop = comma ? comma : end;
    size_t n = static_cast<size_t>(stop - p);
    if (n) {
      if (!vesk_is_number_piece(p, n)) return false;
      const double value = vesk_number_from_text(p, n);
      if (!vesk_is_finite(value)) return false;
      tuple.add(value);
    }
    p = comma ? comma + 1 : end;
  }
  return true;
}

bool read_whole(const veskTagNumber *text, double &value) {
  if (!vesk_is_number_piece(text->text, text->length)) return false;
  value = vesk_number_from_text(text->text, text->length);
  return vesk_is_finite(value) != 0;
}

bool read_single_tuple(const veskTag *tag, Tuple &tuple) {
  for (const veskTagNumber *n = tag->numbers; n; n = n->next)
    if (!add_pieces(n, tuple)) return false;
  // The count goes on past the three stored values, so a tuple of four is refused rather than cut.
  return tuple.count == 2 || tuple.count == 3;
}

bool read_tuples(const veskTag *tag, Vertices &out) {
  // Lives outside the loop because a tuple may continue in the next text.
  Tuple tuple;
  for (const veskTagNumber *n = tag->numbers; n; n = n->next) {
    if (!add_pieces(n, tuple)) return false;
    // A comma on either side of the gap joins two texts: "1," and "2" form one tuple, as do "1"
    // and ",2", but "1,2" and "3,4" are two. The last text never joins, so "1,2," at the end still
    // closes a tuple of two.
    bool joins = n->next &&
                 ((n->length && n->text[n->length - 1] == ',') || (n->next->length && n->next->text[0] == ','));
    if (joins) continue;
    if (tuple.count != 2 && tuple.count != 3) return false;
    out.add(tuple.v[0], tuple.v[1], tuple.count == 3 ? tuple.v[2] : 0, tuple.count == 3);
    tuple = Tuple();
  }
  // A tag without number texts also gets here, with out unchanged, so callers check the vertex
  // count themselves.
  return true;
}

namespace {
veskGeomColl *new_member(bool three_d, int srid) {
  veskGeomColl *g = three_d ? veskAllocGeomCollXYZ() : veskAllocGeomColl();
  if (g) g->Srid = srid;
  return g;
}

// The source has three values per vertex, the target two or three. For XY, vertex 2 goes from
// xyz[6] and xyz[7] to coords[4] and coords[5]. three_d must match the model the target was
// allocated with.
void fill(double *coords, const Vertices &v, bool three_d) {
  size_t k = three_d ? 3 : 2;
  for (size_t i = 0; i < v.count(); i++) {
    coords[i * k] = v.xyz[i * 3];
    coords[i * k + 1] = v.xyz[i * 3 + 1];
    if (three_d) coords[i * k + 2] = v.xyz[i * 3 + 2];
  }
}

// Copies n vertices between coordinate arrays of two models: X and Y always, Z and M
// where both models have them, 0 where the source lacks them.
void convert(double *to, int to_model, const double *from, int from_model, int n) {
  for (int i = 0; i < n; i++) quorvex::writeVertex(to, i, to_model, quorvex::readVertex(from, i, from_model));
}
}  // namespace

bool Members::add_point(const Tuple &t, int srid) {
  bool three_d = t.count == 3;
  GeomPtr g(new_member(three_d, srid));
  if (!g) return false;
  if (three_d)
    veskAddPointToGeomCollXYZ(g.get(), t.v[0], t.v[1], t.v[2]);
  else
    veskAddPointToGeomColl(g.get(), t.v[0], t.v[1]);
  // The add calls' outcome shows only in the collection: no first point means failure, and g frees
  // the collection on return.
  if (!g->FirstPoint) return false;
  list.push_back(std::move(g));
  return true;
}

bool Members::add_line(const Vertices &v, bool three_d, int srid) {
  GeomPtr g(new_member(three_d, srid));
  if (!g) return false;
  veskLinestring *line = veskAddLinestringToGeomColl(g.get(), static_cast<int>(v.count()));
  if (!line) return false;
  fill(line->Coords, v, three_d);
  list.push_back(std::move(g));
  return true;
}

// rings needs at least its exterior entry, since rings[0] is read unchecked; build_polygon_rings
// sees to that.
bool Members::add_polygon(const std::vector<const Vertices *> &rings, bool three_d, int srid) {
  GeomPtr g(new_member(three_d, srid));
  if (!g) return false;
  veskPolygon *polygon =
      veskAddPolygonToGeomColl(g.get(), static_cast<int>(rings[0]->count()), static_cast<int>(rings.size() - 1));
  if (!polygon) return false;
  fill(polygon->Exterior->Coords, *rings[0], three_d);
  for (size_t i = 1; i < rings.size(); i++) {
    veskRing *ring = veskAddInteriorRing(polygon, static_cast<int>(i - 1), static_cast<int>(rings[i]->count()));
    if (!ring) return false;
    fill(ring->Coords, *rings[i], three_d);
  }
  list.push_back(std::move(g));
  return true;
}

int merged_type(int points, int lines, int polygons, int holder_type, bool multi_root) {
  // Chooses the type for exactly one element. A lone point in a KML MultiGeometry comes with
  // multi_root set and gives VESK_MULTIPOINT; under a VESK_POINT holder it gives VESK_POINT.
  auto single = [&](int plain, int multi) {
    if (holder_type == VESK_GEOMETRYCOLLECTION && !multi_root) return VESK_GEOMETRYCOLLECTION;
    if (holder_type == multi || multi_root) return multi;
    return plain;
  };
  if (points == 1 && lines == 0 && polygons == 0) return single(VESK_POINT, VESK_MULTIPOINT);
  if (lines == 1 && points == 0 && polygons == 0) return single(VESK_LINESTRING, VESK_MULTILINESTRING);
  if (polygons == 1 && points == 0 && lines == 0) return single(VESK_POLYGON, VESK_MULTIPOLYGON);
  bool collection = holder_type == VESK_GEOMETRYCOLLECTION && !multi_root;
  if (points && !lines && !polygons) return collection ? VESK_GEOMETRYCOLLECTION : VESK_MULTIPOINT;
  if (lines && !points && !polygons) return collection ? VESK_GEOMETRYCOLLECTION : VESK_MULTILINESTRING;
  if (polygons && !points && !lines) return collection ? VESK_GEOMETRYCOLLECTION : VESK_MULTIPOLYGON;
  // Only mixed kinds are left here, such as one point and one line.
  if (points || lines || polygons) return VESK_GEOMETRYCOLLECTION;
  // 0 means there were no elements at all; the KML merge refuses the text on it.
  return 0;
}

// Stops at the first failed addition and leaves the elements copied so far in dst, so the caller
// must discard dst on false.
bool copy_elements(veskGeomColl *dst, const veskGeomColl *src) {
  bool z = dst->DimensionModel == VESK_XYZ;
  for (const veskPoint *p = src->FirstPoint; p; p = p->Next) {
    veskPoint *before = dst->LastPoint;
    if (z)
      veskAddPointToGeomCollXYZ(dst, p->X, p->Y, p->Z);
    else
      veskAddPointToGeomColl(dst, p->X, p->Y);
    // An unchanged tail means nothing was appended. Testing for NULL would not do, as dst may
    // already hold points from earlier members.
    if (dst->LastPoint == before) return false;
  }
  for (const veskLinestring *l = src->FirstLinestring; l; l = l->Next) {
    veskLinestring *line = veskAddLinestringToGeomColl(dst, l->Points);
    if (!line) return false;
    convert(line->Coords, line->DimensionModel, l->Coords, l->DimensionModel, l->Points);
  }
  for (const veskPolygon *a = src->FirstPolygon; a; a = a->Next) {
    veskPolygon *polygon = veskAddPolygonToGeomColl(dst, a->Exterior->Points, a->NumInteriors);
    if (!polygon) return false;
    convert(polygon->Exterior->Coords, polygon->Exterior->DimensionModel, a->Exterior->Coords,
            a->Exterior->DimensionModel, a->Exterior->Points);
    for (int i = 0; i < a->NumInteriors; i++) {
      const veskRing *from = &a->Interiors[i];
      veskRing *ring = veskAddInteriorRing(polygon, i, from->Points);
      if (!ring) return false;
      convert(ring->Coords, ring->DimensionModel, from->Coords, from->DimensionModel, from->Points);
    }
  }
  return true;
}

bool ring_closed(const Vertices &v, bool three_d) {
  size_t n = v.count();
  // The smallest closed ring is a triangle with its first vertex repeated, four in all. Returning
  // here also keeps the indexing below off an empty vector.
  if (n < 4) return false;
  const double *first = &v.xyz[0];
  const double *last = &v.xyz[(n - 1) * 3];
  // The comparison is exact, without tolerance. Z counts only for a 3D ring, so ends differing in
  // Z alone still close an XY ring.
  if (!(first[0] == last[0] && first[1] == last[1])) return false;
  return !three_d || first[2] == last[2];
}

Step build_polygon_rings(Members &members, const veskTag *tag, int srid,
                         bool (*named)(const veskTag *tag, const char *name),
                         Step (*read_ring)(const veskTag *tag, Ring &ring)) {
  std::vector<Ring> rings;
  const veskTag *next = nullptr;
  while (tag) {
    if (named(tag, "Polygon")) {
      // The walk resumes behind the closing tag. If the chain ends without one, next stays NULL
      // and the rings read so far are used.
      next = tag->next;
      break;
    }
    Ring ring;
    Step step = read_ring(tag, ring);
    if (!step.ok || !ring_closed(ring.points, ring.three_d)) return kFail;
    rings.push_back(std::move(ring));
    tag = step.next;
  }
  // Pointers into rings are taken only now that it has stopped growing; a later push_back could
  // move the elements and leave them dangling.
  const Vertices *exterior = nullptr;
  bool three_d = true;
  // Slot 0 is held for the exterior, so interiors may precede it in the text and still keep their
  // order.
  std::vector<const Vertices *> ordered{nullptr};
  for (const Ring &r : rings) {
    // One XY ring makes the whole polygon XY, and the other rings lose their Z.
    three_d = three_d && r.three_d;
    if (r.interior) {
      ordered.push_back(&r.points);
    } else {
      if (exterior) return kFail;
      exterior = &r.points;
    }
  }
  if (!exterior) return kFail;
  ordered[0] = exterior;
  if (!members.add_polygon(ordered, three_d, srid)) return kFail;
  return {true, next};
}

}  // namespace vesk_tree
