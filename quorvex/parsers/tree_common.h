// Shared by the KML and GML geometry walks: names, coordinate texts, members, polygons from
// their rings, the merge and the reading of the tag chain.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "quorvex/geometry/geometry.h"
#include "quorvex/parsers/tag_records.h"

namespace vesk_tree {

struct GeomDeleter {
  void operator()(veskGeomColl *g) const { veskFreeGeomColl(g); }
};
using GeomPtr = std::unique_ptr<veskGeomColl, GeomDeleter>;

// Vertices gathered from coordinate texts, three values each (Z 0 for XY tuples).
struct Vertices {
  std::vector<double> xyz;
  bool all3d = true;   // every tuple had three values
  bool any3d = false;  // some tuple had three values
  size_t count() const { return xyz.size() / 3; }
  void add(double x, double y, double z, bool has_z) {
    xyz.push_back(x);
    xyz.push_back(y);
    xyz.push_back(z);
    if (has_z)
      any3d = true;
    else
      all3d = false;
  }
};

// Values of one tuple: the first three are kept, the rest only counted.
struct Tuple {
  double v[3] = {0, 0, 0};
  int count = 0;
  void add(double value) {
    if (count < 3) v[count] = value;
    count++;
  }
};

// Adds every comma-separated piece of one number text to the tuple; false on a piece
// that is not a number. Empty pieces count for nothing.
bool add_pieces(const veskTagNumber *text, Tuple &tuple);
// One whole number per text (no comma allowed).
bool read_whole(const veskTagNumber *text, double &value);

// All number texts of the tag as one tuple of 2 or 3 values.
bool read_single_tuple(const veskTag *tag, Tuple &tuple);
// Number texts as a sequence of tuples joined across texts at commas; each of 2 or 3 values.
bool read_tuples(const veskTag *tag, Vertices &out);

// The member collections of one geometry; each holds exactly one element.
struct Members {
  std::vector<GeomPtr> list;
  bool add_point(const Tuple &t, int srid);
  bool add_line(const Vertices &v, bool three_d, int srid);
  // rings[0] is the exterior; three_d decides the model of every ring.
  bool add_polygon(const std::vector<const Vertices *> &rings, bool three_d, int srid);
};

// Declared type of the merged result from the counts of elements and the holder's type:
// single-element results keep the multi type of a multi holder, 7 stays 7.
int merged_type(int points, int lines, int polygons, int holder_type, bool multi_root);

// Appends every element of src to dst, converting vertices to dst's model.
bool copy_elements(veskGeomColl *dst, const veskGeomColl *src);

bool ring_closed(const Vertices &v, bool three_d);

// What building one element from the tag chain gives.
struct Step {
  bool ok;
  const veskTag *next;  // the tag after the element; NULL when the chain ended
};
constexpr Step kFail{false, nullptr};

struct Ring {
  Vertices points;
  bool three_d = false;
  bool interior = false;
};

// A polygon from the rings read_ring finds from tag up to the closing "Polygon" tag (as named()
// matches names): each ring closed, exactly one exterior, 3D when every ring is.
Step build_polygon_rings(Members &members, const veskTag *tag, int srid,
                         bool (*named)(const veskTag *tag, const char *name),
                         Step (*read_ring)(const veskTag *tag, Ring &ring));

// Reads text with the tag reader and gives the chain's first tag to build(); NULL when the text
// does not read or build() fails or throws. Every tag, attribute and number text is still
// registered afterwards: each goes exactly once.
template <typename Build>
veskGeomColl *build_from_tags(const veskParserOps *ops, const char *text, Build build) {
  if (!text) return nullptr;
  veskParseState state;
  vesk_tag_read(ops, &state, text);
  veskGeomColl *result = nullptr;
  if (!state.error && state.result) {
    try {
      result = build(static_cast<const veskTag *>(state.result));
    } catch (...) {
      result = nullptr;
    }
  }
  vesk_registry_clean(&state, 1);
  return result;
}

}  // namespace vesk_tree
