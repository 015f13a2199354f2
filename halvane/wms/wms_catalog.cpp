// The WMS catalogue: destruction and the accessors the viewer reads, with the inheritance
// of reference systems, flags, geographic and CRS boxes along the layer tree. Every list is
// a vector and the inherited values are worked out once when the catalogue is built, so
// each accessor answers in constant time (the CRS lookup walks only the ancestors).
#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "halvane/wms/wms_internal.h"

// Frees a catalogue with all that it owns, works out what layers inherit, and gives C callers
// plain reads of the result. finish_catalog needs the layers, their children and their parent
// links in place; it then stores on each layer the CRS total, two inherited flags and the layer
// whose geographic box applies. The accessors for those read the stored values, so changing a
// layer's lists, flags or box afterwards leaves them stale. A null handle or an index out of range
// gives null, 0, -1 or DBL_MAX, by return type and accessor. Texts and objects handed out stay the
// catalogue's and die with it.
hv2_wms_layer::~hv2_wms_layer() {
  std::free(name);
  std::free(title);
  std::free(abstract);
  // A box's CRS text is freed apart from those of the crs list below, so the two lists must not
  // share a string.
  for (auto &b : bboxes) std::free(b.crs);
  for (char *c : crs) std::free(c);
  for (auto &s : styles) {
    std::free(s.name);
    std::free(s.title);
    std::free(s.abstract);
  }
  // Iteratively, so that a deep tree does not exhaust the stack.
  std::vector<hv2_wms_layer *> pending;
  // Each descendant passes its children to the pending list before it is deleted. In a chain A, B,
  // C, deleting A queues B, and B queues C, so the nested destructor finds no children and the
  // call depth stays at one.
  pending.swap(children);
  while (!pending.empty()) {
    hv2_wms_layer *l = pending.back();
    pending.pop_back();
    for (hv2_wms_layer *c : l->children) pending.push_back(c);
    // Without this clear, the destructor run by the delete below would free the same children that
    // are already pending, and they would be freed twice.
    l->children.clear();
    delete l;
  }
}

// Frees the group's texts and patterns, then takes its descendants apart with the same pending
// list as the layer destructor: children are queued and cleared before their group is deleted, so
// the depth of the tree does not matter.
hv2_wms_tiled_group::~hv2_wms_tiled_group() {
  std::free(name);
  std::free(title);
  std::free(abstract);
  std::free(pad);
  std::free(bands);
  std::free(data_type);
  // The group owns its patterns through raw pointers, and clearing the vector alone would leak
  // them.
  for (auto *p : patterns) hv2_destroy_wms_tile_pattern(p);
  std::vector<hv2_wms_tiled_group *> pending;
  pending.swap(children);
  while (!pending.empty()) {
    hv2_wms_tiled_group *g = pending.back();
    pending.pop_back();
    for (hv2_wms_tiled_group *c : g->children) pending.push_back(c);
    g->children.clear();
    delete g;
  }
}

// The texts are freed through one array, so a new text field of the catalogue must be added to it
// or it leaks; unset fields are null, which free ignores. known_formats is left out on purpose:
// its entries are the same pointers as the mime texts of formats, and freeing both would free them
// twice.
hv2_wms_catalog::~hv2_wms_catalog() {
  char *texts[] = {version,
                   name,
                   title,
                   abstract,
                   get_map_get,
                   get_map_post,
                   get_feature_info_get,
                   get_feature_info_post,
                   get_tile_service_get,
                   get_tile_service_post,
                   gml_mime_type,
                   xml_mime_type,
                   contact_person,
                   contact_organization,
                   contact_position,
                   postal_address,
                   city,
                   state_province,
                   post_code,
                   country,
                   voice_telephone,
                   fax_telephone,
                   email_address,
                   fees,
                   access_constraints,
                   tile_service_name,
                   tile_service_title,
                   tile_service_abstract};
  for (char *t : texts) std::free(t);
  for (auto &f : formats) std::free(f.mime);
  // Deleting an entry deletes its whole subtree, so a nested layer must be owned by its parent's
  // children list alone.
  for (auto *l : layers) delete l;
  for (auto *g : groups) delete g;
}

namespace {

// DBL_MAX marks an unset side, and one set side is enough to make the box the layer's own. A box
// with only west = 5 is therefore used as it stands, with DBL_MAX on the other sides, and is not
// completed from an ancestor.
bool has_geo(const hv2_wms_layer *l) {
  return l->geo_south != DBL_MAX || l->geo_north != DBL_MAX || l->geo_west != DBL_MAX || l->geo_east != DBL_MAX;
}

// Yields a reference into the vector, which lets style_at return the address of the stored element
// instead of that of a copy. The index is not checked here, so callers test in_range first.
template <typename V>
auto at(const V &v, int index) -> decltype(v[0]) {
  return v[static_cast<size_t>(index)];
}

// With three elements the indexes 0 to 2 pass; an empty vector accepts none. The sign is tested
// before the cast, because -1 as size_t would be a huge number.
template <typename V>
bool in_range(const V &v, int index) {
  return index >= 0 && static_cast<size_t>(index) < v.size();
}

// Counts leave the C interface as int. A larger size is held at INT32_MAX instead of wrapping to a
// negative number, which a caller would take for the -1 of a null handle.
int count_of(size_t n) { return n > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(n); }

// The pointer leads into the styles vector itself, so it holds only until that vector changes.
// pattern_at differs: its vector stores pointers, and the stored pointer is returned.
const hv2_wms_style *style_at(hv2_wms_layer *l, int i) {
  return l && in_range(l->styles, i) ? &at(l->styles, i) : nullptr;
}

hv2_wms_tile_pattern *pattern_at(hv2_wms_tiled_group *g, int i) {
  return g && in_range(g->patterns, i) ? at(g->patterns, i) : nullptr;
}

}  // namespace

// Walks each tree with a path on the heap instead of recursion, and settles a layer on entry, when
// its parent's total, flags and box source are already final. False means that the caller asked to
// stop; layers not entered by then have no worked-out values, so the accessors must not be used on
// such a catalogue.
bool hv2wms::finish_catalog(hv2_wms_catalog *c, const hv2_wms_request_options *options) {
  // The caller's abort check is read every kAbortStride layers (well under a millisecond of
  // work between two reads), and once before the first.
  constexpr size_t kAbortStride = 4096;
  // Counted over the whole catalogue and not per tree, so that many small trees reach the check as
  // well: it runs at layer 4096, 8192 and so on.
  size_t entered = 0;
  // Without options or without a callback the work cannot be stopped; any result of the callback
  // other than 0 means stop.
  const auto aborted = [options] {
    return options != nullptr && options->abort != nullptr && options->abort(options->abort_context) != 0;
  };
  if (aborted()) return false;
  // Emptied first, so that a repeated run does not list the formats twice. The entries borrow the
  // texts that formats owns and keep its order.
  c->known_formats.clear();
  for (const auto &f : c->formats)
    if (f.code != HV2_WMS_FORMAT_UNKNOWN) c->known_formats.push_back(f.mime);
  // Parents before children, depth first in document order. A layer's reference systems are
  // its own list followed by its ancestors' as they stand (repeats kept): only the counts are
  // worked out here, the lookup walks the lists it shares with its ancestors.
  struct Visit {
    hv2_wms_layer *layer;
    // Where the walk resumes when it comes back to this layer after finishing a child's subtree.
    size_t next_child = 0;
  };
  std::vector<Visit> path;
  const auto enter = [&](hv2_wms_layer *l) {
    const hv2_wms_layer *p = l->parent;
    const unsigned long long own = l->crs.size();
    // With 2 own entries below a parent whose total is 3, the total is 5: indexes 0 and 1 are the
    // layer's, 2 to 4 belong to the parent's chain. Adding in the wider type lets the limit below
    // catch a sum too large for an int.
    const unsigned long long total = own + (p ? p->crs_total : 0);
    l->crs_own = static_cast<unsigned>(own);
    // Borrowed from the vector: adding a CRS later could move its storage and leave this pointer
    // dangling.
    l->crs_data = l->crs.data();
    l->crs_total = total > INT32_MAX ? INT32_MAX : static_cast<unsigned>(total);
    // A negative value means not declared. A declared 0 counts and stops the inheritance, so a
    // layer with 0 below a parent with 1 gets 0; a top layer that declares nothing gets -1.
    l->inherited_queryable = l->queryable >= 0 ? l->queryable : (p ? p->inherited_queryable : -1);
    l->inherited_opaque = l->opaque >= 0 ? l->opaque : (p ? p->inherited_opaque : -1);
    // Own box when any of its values is set, else the nearest ancestor's that has one.
    l->geo_source = (!has_geo(l) && p && has_geo(p->geo_source)) ? p->geo_source : l;
    path.push_back(Visit{l, 0});
    // True means carry on. The remainder is tested first, so the callback is not called for the
    // layers in between.
    return ++entered % kAbortStride != 0 || !aborted();
  };
  for (hv2_wms_layer *top : c->layers) {
    // A layer with a parent is settled through that parent; entered from here it could read values
    // that the parent does not have yet.
    if (top->parent != nullptr) continue;
    if (!enter(top)) return false;
    while (!path.empty()) {
      Visit &v = path.back();
      if (v.next_child < v.layer->children.size()) {
        // The child index moves on before enter runs, because the push_back in there can move the
        // path's storage and leave v dangling. The continue then takes a fresh reference.
        if (!enter(v.layer->children[v.next_child++])) return false;
        continue;
      }
      path.pop_back();
    }
  }
  return true;
}

extern "C" {

// Null is accepted. A catalogue whose finish_catalog was stopped can be destroyed too, since the
// destructors use the owned lists and none of the worked-out values.
void hv2_destroy_wms_catalog(hv2_wms_catalog *c) { delete c; }

// Each use defines one exported accessor that returns the catalogue's own text, not a copy, so the
// caller must not free it. Null stands for a null handle as well as for an unset field.
#define HV2_CAT_TEXT(fn, field) \
  const char *fn(hv2_wms_catalog *c) { return c ? c->field : nullptr; }
HV2_CAT_TEXT(hv2_get_wms_version, version)
HV2_CAT_TEXT(hv2_get_wms_name, name)
HV2_CAT_TEXT(hv2_get_wms_title, title)
HV2_CAT_TEXT(hv2_get_wms_abstract, abstract)
HV2_CAT_TEXT(hv2_get_wms_contact_person, contact_person)
HV2_CAT_TEXT(hv2_get_wms_contact_organization, contact_organization)
HV2_CAT_TEXT(hv2_get_wms_contact_position, contact_position)
HV2_CAT_TEXT(hv2_get_wms_postal_address, postal_address)
HV2_CAT_TEXT(hv2_get_wms_city, city)
HV2_CAT_TEXT(hv2_get_wms_state_province, state_province)
HV2_CAT_TEXT(hv2_get_wms_post_code, post_code)
HV2_CAT_TEXT(hv2_get_wms_country, country)
HV2_CAT_TEXT(hv2_get_wms_voice_telephone, voice_telephone)
HV2_CAT_TEXT(hv2_get_wms_fax_telephone, fax_telephone)
HV2_CAT_TEXT(hv2_get_wms_email_address, email_address)
HV2_CAT_TEXT(hv2_get_wms_fees, fees)
HV2_CAT_TEXT(hv2_get_wms_access_constraints, access_constraints)
HV2_CAT_TEXT(hv2_get_wms_url_get_map_get, get_map_get)
HV2_CAT_TEXT(hv2_get_wms_url_get_map_post, get_map_post)
HV2_CAT_TEXT(hv2_get_wms_url_get_feature_info_get, get_feature_info_get)
HV2_CAT_TEXT(hv2_get_wms_url_get_feature_info_post, get_feature_info_post)
HV2_CAT_TEXT(hv2_get_wms_url_get_tile_service_get, get_tile_service_get)
HV2_CAT_TEXT(hv2_get_wms_url_get_tile_service_post, get_tile_service_post)
HV2_CAT_TEXT(hv2_get_wms_gml_mime_type, gml_mime_type)
HV2_CAT_TEXT(hv2_get_wms_xml_mime_type, xml_mime_type)
HV2_CAT_TEXT(hv2_get_wms_tile_service_name, tile_service_name)
HV2_CAT_TEXT(hv2_get_wms_tile_service_title, tile_service_title)
HV2_CAT_TEXT(hv2_get_wms_tile_service_abstract, tile_service_abstract)
#undef HV2_CAT_TEXT

int hv2_get_wms_layer_limit(hv2_wms_catalog *c) { return c ? c->layer_limit : -1; }
int hv2_get_wms_max_width(hv2_wms_catalog *c) { return c ? c->max_width : -1; }
int hv2_get_wms_max_height(hv2_wms_catalog *c) { return c ? c->max_height : -1; }

int hv2_get_wms_format_count(hv2_wms_catalog *c, int known_only) {
  if (!c) return -1;
  return count_of(known_only ? c->known_formats.size() : c->formats.size());
}

// The index counts within the list that known_only selects, so it must go with a count taken with
// the same choice. With PNG, an unknown format and JPEG, index 1 is the unknown one in the full
// list and JPEG in the known one.
const char *hv2_get_wms_format(hv2_wms_catalog *c, int index, int known_only) {
  if (!c) return nullptr;
  if (known_only) return in_range(c->known_formats, index) ? at(c->known_formats, index) : nullptr;
  return in_range(c->formats, index) ? at(c->formats, index).mime : nullptr;
}

// Covers the catalogue's own list only; nested layers are reached through the child accessors.
int hv2_get_wms_layers_count(hv2_wms_catalog *c) { return c ? count_of(c->layers.size()) : -1; }
hv2_wms_layer *hv2_get_wms_layer(hv2_wms_catalog *c, int index) {
  return c && in_range(c->layers, index) ? at(c->layers, index) : nullptr;
}
// Judged by whether tiled groups were found, not by the tile service texts or addresses.
int hv2_is_wms_tile_service(hv2_wms_catalog *c) { return c ? (c->groups.empty() ? 0 : 1) : -1; }
int hv2_get_wms_tiled_groups_count(hv2_wms_catalog *c) { return c ? count_of(c->groups.size()) : -1; }
hv2_wms_tiled_group *hv2_get_wms_tiled_group(hv2_wms_catalog *c, int index) {
  return c && in_range(c->groups, index) ? at(c->groups, index) : nullptr;
}

// A null layer gives 0 here but -1 from the count below, so only the count tells null from
// childless.
int hv2_has_wms_layer_children(hv2_wms_layer *l) { return (l && !l->children.empty()) ? 1 : 0; }
int hv2_get_wms_layer_children_count(hv2_wms_layer *l) { return l ? count_of(l->children.size()) : -1; }
hv2_wms_layer *hv2_get_wms_layer_child(hv2_wms_layer *l, int index) {
  return l && in_range(l->children, index) ? at(l->children, index) : nullptr;
}
const char *hv2_get_wms_layer_name(hv2_wms_layer *l) { return l ? l->name : nullptr; }
const char *hv2_get_wms_layer_title(hv2_wms_layer *l) { return l ? l->title : nullptr; }
const char *hv2_get_wms_layer_abstract(hv2_wms_layer *l) { return l ? l->abstract : nullptr; }

// Includes the ancestors' entries, repeats too. The cast keeps the value because finish_catalog
// limits the total to INT32_MAX.
int hv2_get_wms_layer_crs_count(hv2_wms_layer *l) { return l ? static_cast<int>(l->crs_total) : -1; }

const char *hv2_get_wms_layer_crs(hv2_wms_layer *l, int index) {
  if (!l || index < 0 || static_cast<unsigned>(index) >= l->crs_total) return nullptr;
  // The layer's own list first, then each ancestor's; the total bounds the walk.
  unsigned i = static_cast<unsigned>(index);
  // Take a layer with 2 entries, a parent with none and a grandparent with 3. Index 3 becomes 1
  // after the layer's own list, stays 1 past the parent and picks the grandparent's second entry.
  for (const hv2_wms_layer *p = l; p; p = p->parent) {
    if (i < p->crs_own) return p->crs_data[i];
    i -= p->crs_own;
  }
  // The total is the sum of the counts walked above, or less when limited, so an accepted index is
  // found before the ancestors run out.
  return nullptr;
}

// Styles are the layer's own; unlike the reference systems, those of the ancestors are not added.
int hv2_get_wms_layer_style_count(hv2_wms_layer *l) { return l ? count_of(l->styles.size()) : -1; }
// Null means either that there is no style i or that the style has no name; the count tells the
// two apart.
const char *hv2_get_wms_layer_style_name(hv2_wms_layer *l, int i) {
  const auto *s = style_at(l, i);
  return s ? s->name : nullptr;
}
const char *hv2_get_wms_layer_style_title(hv2_wms_layer *l, int i) {
  const auto *s = style_at(l, i);
  return s ? s->title : nullptr;
}
const char *hv2_get_wms_layer_style_abstract(hv2_wms_layer *l, int i) {
  const auto *s = style_at(l, i);
  return s ? s->abstract : nullptr;
}

// The value of the nearest declaration on the way up, -1 when none declares it (and for NULL).
int hv2_is_wms_layer_opaque(hv2_wms_layer *l) { return l ? l->inherited_opaque : -1; }
int hv2_is_wms_layer_queryable(hv2_wms_layer *l) { return l ? l->inherited_queryable : -1; }

// The scale limits are read from the layer alone, and a parent's limits are not consulted.
double hv2_get_wms_layer_min_scale_denominator(hv2_wms_layer *l) { return l ? l->min_scale : DBL_MAX; }
double hv2_get_wms_layer_max_scale_denominator(hv2_wms_layer *l) { return l ? l->max_scale : DBL_MAX; }

// Returns 1 for every layer, even when neither it nor an ancestor declares a box; the outputs are
// then DBL_MAX, so the caller has to look at the values. Outputs passed as null are skipped.
int hv2_get_wms_layer_geo_bbox(hv2_wms_layer *l, double *minx, double *maxx, double *miny, double *maxy) {
  if (!l) return 0;
  // One step is enough: finish_catalog copies the parent's source and not the parent itself, so
  // geo_source already names the layer that holds the box.
  const hv2_wms_layer *src = l->geo_source ? l->geo_source : l;
  if (minx) *minx = src->geo_west;
  if (maxx) *maxx = src->geo_east;
  if (miny) *miny = src->geo_south;
  if (maxy) *maxy = src->geo_north;
  return 1;
}

// Searched on each call, from the layer upwards: the nearest layer with a box for this CRS wins,
// and within a layer the first match. The comparison is exact, so epsg:4326 does not find
// EPSG:4326. Without a match the result is 0 and the outputs stay untouched.
int hv2_get_wms_layer_bbox(hv2_wms_layer *l, const char *crs, double *minx, double *maxx, double *miny, double *maxy) {
  if (!l || !crs) return 0;
  for (const hv2_wms_layer *p = l; p; p = p->parent)
    for (const auto &b : p->bboxes)
      if (b.crs && !std::strcmp(b.crs, crs)) {
        if (minx) *minx = b.minx;
        if (maxx) *maxx = b.maxx;
        if (miny) *miny = b.miny;
        if (maxy) *maxy = b.maxy;
        return 1;
      }
  return 0;
}

/* ---- tiled groups ---- */
const char *hv2_get_wms_tiled_group_name(hv2_wms_tiled_group *g) { return g ? g->name : nullptr; }
const char *hv2_get_wms_tiled_group_title(hv2_wms_tiled_group *g) { return g ? g->title : nullptr; }
const char *hv2_get_wms_tiled_group_abstract(hv2_wms_tiled_group *g) { return g ? g->abstract : nullptr; }
const char *hv2_get_wms_tiled_group_pad(hv2_wms_tiled_group *g) { return g ? g->pad : nullptr; }
const char *hv2_get_wms_tiled_group_bands(hv2_wms_tiled_group *g) { return g ? g->bands : nullptr; }
const char *hv2_get_wms_tiled_group_data_type(hv2_wms_tiled_group *g) { return g ? g->data_type : nullptr; }

// The outputs run minx, miny, maxx, maxy here, while the layer box accessors take minx, maxx,
// miny, maxy. All are pointers to double, so the compiler does not notice a mix-up.
int hv2_get_wms_tiled_group_bbox(hv2_wms_tiled_group *g, double *minx, double *miny, double *maxx, double *maxy) {
  if (!g) return 0;
  if (minx) *minx = g->minx;
  if (miny) *miny = g->miny;
  if (maxx) *maxx = g->maxx;
  if (maxy) *maxy = g->maxy;
  return 1;
}

// The first pattern speaks for the group, as it does for the SRS, format and style below. A group
// without patterns gives 0 and leaves the outputs untouched.
int hv2_get_wms_tiled_group_tile_size(hv2_wms_tiled_group *g, int *width, int *height) {
  if (!g || g->patterns.empty()) return 0;
  if (width) *width = g->patterns.front()->tile_width;
  if (height) *height = g->patterns.front()->tile_height;
  return 1;
}

const char *hv2_get_wms_tiled_group_srs(hv2_wms_tiled_group *g) {
  return (g && !g->patterns.empty()) ? g->patterns.front()->srs : nullptr;
}
const char *hv2_get_wms_tiled_group_format(hv2_wms_tiled_group *g) {
  return (g && !g->patterns.empty()) ? g->patterns.front()->format : nullptr;
}
const char *hv2_get_wms_tiled_group_style(hv2_wms_tiled_group *g) {
  return (g && !g->patterns.empty()) ? g->patterns.front()->styles : nullptr;
}
int hv2_has_wms_tiled_group_children(hv2_wms_tiled_group *g) { return (g && !g->children.empty()) ? 1 : 0; }
int hv2_get_wms_tiled_group_children_count(hv2_wms_tiled_group *g) { return g ? count_of(g->children.size()) : -1; }
hv2_wms_tiled_group *hv2_get_wms_tiled_group_child(hv2_wms_tiled_group *g, int index) {
  return g && in_range(g->children, index) ? at(g->children, index) : nullptr;
}
// Only the group's own patterns count; those of child groups are reached through the children.
int hv2_get_wms_tile_pattern_count(hv2_wms_tiled_group *g) { return g ? count_of(g->patterns.size()) : -1; }
// The pattern remains the group's, whose destructor destroys it.
hv2_wms_tile_pattern *hv2_get_wms_tile_pattern(hv2_wms_tiled_group *g, int index) { return pattern_at(g, index); }
const char *hv2_get_wms_tile_pattern_srs(hv2_wms_tiled_group *g, int i) {
  auto *p = pattern_at(g, i);
  return p ? p->srs : nullptr;
}
int hv2_get_wms_tile_pattern_tile_width(hv2_wms_tiled_group *g, int i) {
  auto *p = pattern_at(g, i);
  return p ? p->tile_width : -1;
}
int hv2_get_wms_tile_pattern_tile_height(hv2_wms_tiled_group *g, int i) {
  auto *p = pattern_at(g, i);
  return p ? p->tile_height : -1;
}
// A coordinate may well be -1, so DBL_MAX marks a missing pattern here, where the tile sizes use
// -1.
double hv2_get_wms_tile_pattern_origin_x(hv2_wms_tiled_group *g, int i) {
  auto *p = pattern_at(g, i);
  return p ? p->origin_x : DBL_MAX;
}
double hv2_get_wms_tile_pattern_origin_y(hv2_wms_tiled_group *g, int i) {
  auto *p = pattern_at(g, i);
  return p ? p->origin_y : DBL_MAX;
}
double hv2_get_wms_tile_pattern_extent_x(hv2_wms_tiled_group *g, int i) {
  auto *p = pattern_at(g, i);
  return p ? p->extent_x : DBL_MAX;
}
double hv2_get_wms_tile_pattern_extent_y(hv2_wms_tiled_group *g, int i) {
  auto *p = pattern_at(g, i);
  return p ? p->extent_y : DBL_MAX;
}

}  // extern "C"
