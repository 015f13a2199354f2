// GetCapabilities and GetTileService documents read in one streaming pass: libxml2's push
// parser hands the elements to a small state machine that fills the catalogue as it goes, so
// no document tree and no cleaned copy of the text are ever made, and the bytes may be handed
// over as they arrive (inside a transfer's write callback): what the reader holds is what it
// builds. The texts it keeps are those a cleaned document's tree would give: an element's text
// is its first child when that is text (CDATA included), without the blanks at either end.
// Which child element starts which frame is one table of {parent kind, element, frame maker}.
// Memory is bounded: the catalogue may take at most kBudgetFactor times the document's bytes
// the parser has read so far plus kBudgetAllowance bytes (the same rule for a stored text and
// for a stream, with or without an announced length), and at most
// kMaxLayers layers and kMaxListEntries entries of each kind of list; what libxml2 does in more
// than linear time is bounded too (attributes of an element, namespace declarations in scope,
// distinct names); a document past a bound is refused with a reason that names it.
#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <cfloat>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "halvane/raster/test_fault.h"
#include "halvane/wms/wms_internal.h"

namespace {

using hv2wms::kCapabilitiesBudgetAllowance;
using hv2wms::kCapabilitiesBudgetFactor;
using hv2wms::kCapabilitiesMaxLayers;
using hv2wms::kCapabilitiesMaxListEntries;
using hv2wms::kDocumentMaxAttributes;
using hv2wms::kDocumentMaxNames;
using hv2wms::kDocumentMaxNamespacesInScope;

enum class Kind {
  root,
  service,
  contact,
  contact_person,
  contact_address,
  capability,
  request,
  get_map,
  get_feature_info,
  get_tile_service,
  dcp_type,
  http,
  method,
  layer,
  geographic_box,
  style,
  // The tile-service document: its root, its service, the TiledPatterns list, a TiledGroup
  // (which holds patterns) and a TiledGroups container (which holds groups).
  tiles_root,
  tiles_service,
  tiled_patterns,
  tiled_group,
  tiled_groups,
  text,
  skip,
  count_  // the number of kinds
};

// What the text of a text element becomes when the element ends.
enum class Use { field, positive_int, number, map_format, info_format, layer_crs, tile_pattern };

struct Frame {
  explicit Frame(Kind k) : kind(k) {}
  Kind kind;
  // Where the element's content goes: the layer, the style, the request's addresses, ...
  hv2_wms_layer *layer = nullptr;
  hv2_wms_style *style = nullptr;
  hv2_wms_tiled_group *group = nullptr;
  char **get = nullptr;
  char **post = nullptr;
  char **target = nullptr;  // a method's address, or a text field
  int *int_target = nullptr;
  double *number_target = nullptr;
  Use use = Use::field;
  size_t declared = 0;  // the namespaces the element declares
  // The element's first child, while it is text.
  std::string text;
  bool text_open = true;
  bool has_text = false;
};

struct Reader {
  hv2_wms_catalog *catalog = nullptr;
  const hv2_wms_request_options *options = nullptr;
  bool tile_service = false;  // which document: its root frame
  std::vector<Frame> stack;
  size_t used = 0;
  size_t layers = 0, crs_entries = 0, styles = 0, boxes = 0, formats = 0, groups = 0, patterns = 0;
  size_t built = 0;       // groups and patterns made: the abort check is read every kAbortStride of them
  size_t namespaces = 0;  // declarations in scope
  std::string refusal;    // set when a bound (or the abort check) stops the parse
  hv2wms::CapabilitiesFailure stopped = hv2wms::CapabilitiesFailure::none;  // which of them
  bool no_memory = false;
  std::string failure;  // the text of another exception that stopped the parse
  std::string root;     // the root element's local name
  xmlParserCtxtPtr ctxt = nullptr;
  std::string first_error;

  void Stop(const std::string &why, hv2wms::CapabilitiesFailure kind = hv2wms::CapabilitiesFailure::refused) {
    if (refusal.empty() && !no_memory && failure.empty()) {
      refusal = why;
      stopped = kind;
    }
    xmlStopParser(ctxt);
  }
  bool Aborted() const {
    return options != nullptr && options->abort != nullptr && options->abort(options->abort_context) != 0;
  }
  // Counts a group or pattern made; every kAbortStride of them the abort check is read.
  bool Built() {
    constexpr size_t kAbortStride = 4096;
    if (++built % kAbortStride != 0 || !Aborted()) return true;
    Stop("the request was aborted", hv2wms::CapabilitiesFailure::aborted);
    return false;
  }
  // How far the parser has read the document: its bytes up to the element (or text) being
  // handed over, as the parse reaches it whatever pieces the bytes came in. Counted in the
  // parser's own (UTF-8) text.
  size_t Position() const {
    if (ctxt == nullptr || ctxt->inputNr < 1 || ctxt->inputTab[0] == nullptr) return 0;
    const xmlParserInput *in = ctxt->inputTab[0];
    return static_cast<size_t>(in->consumed) + static_cast<size_t>(in->cur - in->base);
  }
  // What the catalogue may hold at this point of the document: one rule for a stored text and a
  // stream, so that the same bytes give one outcome however they are delivered.
  size_t Budget() const {
    const size_t at = Position();
    return at > (SIZE_MAX - kCapabilitiesBudgetAllowance) / kCapabilitiesBudgetFactor
               ? SIZE_MAX
               : at * kCapabilitiesBudgetFactor + kCapabilitiesBudgetAllowance;
  }
  bool Spend(size_t bytes) {
    used += bytes;
    if (used <= Budget()) return true;
    Stop(std::string("the ") + (tile_service ? "tile-service" : "capabilities") +
         " document is refused: its catalogue would need more than " + std::to_string(kCapabilitiesBudgetFactor) +
         " times the document's size plus " + std::to_string(kCapabilitiesBudgetAllowance >> 20) + " MiB of memory");
    return false;
  }
  bool Count(size_t *counter, size_t bound, const char *what) {
    if (++*counter <= bound) return true;
    Refuse("it holds more than " + std::to_string(bound) + " " + what);
    return false;
  }
  void Refuse(const std::string &why) {
    Stop(std::string("the ") + (tile_service ? "tile-service" : "capabilities") + " document is refused: " + why);
  }
  void RefuseAttributes() {
    Refuse("an element has more than " + std::to_string(kDocumentMaxAttributes) + " attributes");
  }
  // A copy of a text the catalogue keeps, counted against the budget.
  char *Keep(const char *text) {
    if (text == nullptr) return nullptr;
    const size_t n = std::strlen(text);
    if (!Spend(n + 1 + 16)) return nullptr;
    char *copy = hv2wms::dup_text(text);
    if (copy == nullptr) throw std::bad_alloc();
    return copy;
  }
  void Replace(char **field, const char *text) {
    if (text == nullptr) return;
    char *copy = Keep(text);
    if (copy == nullptr) return;
    std::free(*field);
    *field = copy;
  }
};

bool same(const xmlChar *name, const char *text) {
  return std::strcmp(reinterpret_cast<const char *>(name), text) == 0;
}

// An attribute value as the tree holds it. Without entity substitution libxml2 hands SAX2 a
// value that still spells its references: "&#38;" for an escaped '&', "&u;" for an internal
// entity (an external one is refused in an attribute and never loaded). libxml2 decodes them
// here as a tree's attribute would read: character references, the predefined entities and
// internal entities with the references of their text, under its own depth and amplification
// bounds; a failure there (an entity loop, too much expansion) stops the parse with its error.
void decode_value(xmlParserCtxtPtr ctxt, const xmlChar *begin, const xmlChar *end, std::string *value) {
  const char *p = reinterpret_cast<const char *>(begin);
  const size_t n = static_cast<size_t>(end - begin);
  value->clear();
  if (std::memchr(p, '&', n) == nullptr) {
    value->assign(p, n);
    return;
  }
  if (n > INT32_MAX) throw std::bad_alloc();
  xmlChar *decoded = xmlStringLenDecodeEntities(ctxt, begin, static_cast<int>(n), XML_SUBSTITUTE_REF, 0, 0, 0);
  if (decoded == nullptr) {
    if (ctxt->errNo == XML_ERR_NO_MEMORY) throw std::bad_alloc();
    xmlStopParser(ctxt);  // the document ends as not well-formed, with libxml2's reason
    return;
  }
  std::unique_ptr<xmlChar, void (*)(xmlChar *)> owned(decoded, [](xmlChar *t) { xmlFree(t); });
  value->assign(reinterpret_cast<const char *>(decoded));
}

// The value of an attribute by local name (SAX2 hands them as five pointers each).
bool attribute(xmlParserCtxtPtr ctxt, const xmlChar **attributes, int count, const char *name, std::string *value) {
  bool found = false;
  for (int i = 0; i < count; i++) {
    const xmlChar **a = attributes + i * 5;
    if (!same(a[0], name)) continue;
    decode_value(ctxt, a[3], a[4], value);
    found = true;  // the later one wins, as in the tree
  }
  return found && !value->empty();  // a value without text gives nothing
}

// The attributes written on an element, as SAX2 hands them (five pointers each).
struct Attributes {
  xmlParserCtxtPtr ctxt;
  const xmlChar **values;
  int count;
  bool Get(const char *name, std::string *value) const { return attribute(ctxt, values, count, name, value); }
};

Frame text_frame(char **target) {
  Frame f{Kind::text};
  f.target = target;
  return f;
}

Frame number_frame(double *target) {
  Frame f{Kind::text};
  f.use = Use::number;
  f.number_target = target;
  return f;
}

Frame use_frame(Use use) {
  Frame f{Kind::text};
  f.use = use;
  return f;
}

// The makers of the frames the table names: each gets the reader, the parent's frame and the
// element's attributes.
using Maker = Frame (*)(Reader &, Frame &, const Attributes &);

template <Kind K>
Frame kind_frame(Reader &, Frame &, const Attributes &) {
  return Frame(K);
}

template <char *hv2_wms_catalog::*Field>
Frame catalog_text(Reader &r, Frame &, const Attributes &) {
  return text_frame(&(r.catalog->*Field));
}

template <int hv2_wms_catalog::*Field>
Frame catalog_size(Reader &r, Frame &, const Attributes &) {
  Frame f = use_frame(Use::positive_int);
  f.int_target = &(r.catalog->*Field);
  return f;
}

template <char *hv2_wms_layer::*Field>
Frame layer_text(Reader &, Frame &parent, const Attributes &) {
  return text_frame(&(parent.layer->*Field));
}

template <double hv2_wms_layer::*Field>
Frame layer_number(Reader &, Frame &parent, const Attributes &) {
  return number_frame(&(parent.layer->*Field));
}

// The style is found again by its place: the layer's list may have moved since.
template <char *hv2_wms_style::*Field>
Frame style_text(Reader &, Frame &parent, const Attributes &) {
  return text_frame(&(parent.layer->styles.back().*Field));
}

template <char *hv2_wms_tiled_group::*Field>
Frame group_text(Reader &, Frame &parent, const Attributes &) {
  return text_frame(&(parent.group->*Field));
}

// The addresses of a request's methods: the frame of its DCPType carries them down.
template <char *hv2_wms_catalog::*Get, char *hv2_wms_catalog::*Post>
Frame dcp_type(Reader &r, Frame &, const Attributes &) {
  Frame f{Kind::dcp_type};
  f.get = &(r.catalog->*Get);
  f.post = &(r.catalog->*Post);
  return f;
}

Frame http_frame(Reader &, Frame &parent, const Attributes &) {
  Frame f{Kind::http};
  f.get = parent.get;
  f.post = parent.post;
  return f;
}

template <bool Get>
Frame method_frame(Reader &, Frame &parent, const Attributes &) {
  Frame f{Kind::method};
  f.target = Get ? parent.get : parent.post;
  return f;
}

Frame online_resource(Reader &r, Frame &parent, const Attributes &a) {
  std::string value;
  if (a.Get("href", &value)) r.Replace(parent.target, value.c_str());
  return Frame(Kind::skip);
}

template <Use U>
Frame format_frame(Reader &, Frame &, const Attributes &) {
  return use_frame(U);
}

Frame layer_crs(Reader &, Frame &parent, const Attributes &) {
  Frame f = use_frame(Use::layer_crs);
  f.layer = parent.layer;
  return f;
}

Frame geographic_box(Reader &, Frame &parent, const Attributes &) {
  Frame f{Kind::geographic_box};
  f.layer = parent.layer;
  return f;
}

// A box of four attributes into the doubles of its owner (those the element gives).
template <typename Owner>
void read_box(const Attributes &a, Owner *o, double Owner::*minx, double Owner::*maxx, double Owner::*miny,
              double Owner::*maxy) {
  std::string value;
  if (a.Get("minx", &value)) o->*minx = hv2wms::read_double(value.c_str());
  if (a.Get("maxx", &value)) o->*maxx = hv2wms::read_double(value.c_str());
  if (a.Get("miny", &value)) o->*miny = hv2wms::read_double(value.c_str());
  if (a.Get("maxy", &value)) o->*maxy = hv2wms::read_double(value.c_str());
}

Frame lat_lon_box(Reader &, Frame &parent, const Attributes &a) {
  read_box(a, parent.layer, &hv2_wms_layer::geo_west, &hv2_wms_layer::geo_east, &hv2_wms_layer::geo_south,
           &hv2_wms_layer::geo_north);
  return Frame(Kind::skip);
}

Frame bounding_box(Reader &r, Frame &parent, const Attributes &a) {
  // The later of the CRS and SRS attributes wins.
  std::string crs;
  bool found = false;
  for (int i = 0; i < a.count; i++) {
    const xmlChar **v = a.values + i * 5;
    if (!same(v[0], "CRS") && !same(v[0], "SRS")) continue;
    decode_value(a.ctxt, v[3], v[4], &crs);
    found = true;
  }
  if (!found || crs.empty()) return Frame(Kind::skip);
  if (!r.Count(&r.boxes, kCapabilitiesMaxListEntries, "bounding boxes") || !r.Spend(sizeof(hv2_wms_bbox)))
    return Frame(Kind::skip);
  hv2_wms_bbox b{r.Keep(crs.c_str()), DBL_MAX, DBL_MAX, DBL_MAX, DBL_MAX};
  if (b.crs == nullptr) return Frame(Kind::skip);
  std::string value;
  if (a.Get("minx", &value)) b.minx = hv2wms::read_double(value.c_str());
  if (a.Get("miny", &value)) b.miny = hv2wms::read_double(value.c_str());
  if (a.Get("maxx", &value)) b.maxx = hv2wms::read_double(value.c_str());
  if (a.Get("maxy", &value)) b.maxy = hv2wms::read_double(value.c_str());
  std::unique_ptr<char, decltype(&std::free)> owned(b.crs, &std::free);
  parent.layer->bboxes.push_back(b);
  owned.release();
  return Frame(Kind::skip);
}

Frame style_frame(Reader &r, Frame &parent, const Attributes &) {
  if (!r.Count(&r.styles, kCapabilitiesMaxListEntries, "styles") || !r.Spend(sizeof(hv2_wms_style) + 8))
    return Frame(Kind::skip);
  parent.layer->styles.push_back(hv2_wms_style{nullptr, nullptr, nullptr});
  Frame f{Kind::style};
  f.layer = parent.layer;
  f.style = &parent.layer->styles.back();
  return f;
}

// A layer under the capability (a top layer) or under another layer.
Frame layer_frame(Reader &r, Frame &parent, const Attributes &a) {
  if (!r.Count(&r.layers, kCapabilitiesMaxLayers, "layers") || !r.Spend(sizeof(hv2_wms_layer) + 16))
    return Frame(Kind::skip);
  auto owned = std::make_unique<hv2_wms_layer>();
  hv2_wms_layer *l = owned.get();
  l->parent = parent.kind == Kind::layer ? parent.layer : nullptr;
  if (l->parent != nullptr)
    l->parent->children.push_back(l);
  else
    r.catalog->layers.push_back(l);
  owned.release();
  std::string value;
  if (a.Get("queryable", &value)) l->queryable = hv2wms::read_int(value.c_str());
  if (a.Get("opaque", &value)) l->opaque = hv2wms::read_int(value.c_str());
  Frame f{Kind::layer};
  f.layer = l;
  return f;
}

// A TiledGroup or TiledGroups, added to the list of its parent (the TiledPatterns list or a
// TiledGroups container) before its content is read.
template <Kind K>
Frame tiled_group(Reader &r, Frame &parent, const Attributes &) {
  if (!r.Count(&r.groups, kCapabilitiesMaxListEntries, "tiled groups") || !r.Spend(sizeof(hv2_wms_tiled_group) + 16) ||
      !r.Built())
    return Frame(Kind::skip);
  std::vector<hv2_wms_tiled_group *> &list = parent.group != nullptr ? parent.group->children : r.catalog->groups;
  auto owned = std::make_unique<hv2_wms_tiled_group>();
  list.push_back(owned.get());
  Frame f{K};
  f.group = owned.release();
  return f;
}

Frame group_box(Reader &, Frame &parent, const Attributes &a) {
  read_box(a, parent.group, &hv2_wms_tiled_group::minx, &hv2_wms_tiled_group::maxx, &hv2_wms_tiled_group::miny,
           &hv2_wms_tiled_group::maxy);
  return Frame(Kind::skip);
}

Frame tile_pattern(Reader &, Frame &parent, const Attributes &) {
  Frame f = use_frame(Use::tile_pattern);
  f.group = parent.group;
  return f;
}

struct ChildRow {
  Kind parent;
  const char *element;
  Maker make;
};

// Every element the reader takes, by the kind of its parent; any other child is skipped with
// its whole content.
constexpr ChildRow kChildren[] = {
    {Kind::root, "Service", kind_frame<Kind::service>},
    {Kind::root, "Capability", kind_frame<Kind::capability>},
    {Kind::service, "Name", catalog_text<&hv2_wms_catalog::name>},
    {Kind::service, "Title", catalog_text<&hv2_wms_catalog::title>},
    {Kind::service, "Abstract", catalog_text<&hv2_wms_catalog::abstract>},
    {Kind::service, "Fees", catalog_text<&hv2_wms_catalog::fees>},
    {Kind::service, "AccessConstraints", catalog_text<&hv2_wms_catalog::access_constraints>},
    {Kind::service, "LayerLimit", catalog_size<&hv2_wms_catalog::layer_limit>},
    {Kind::service, "MaxWidth", catalog_size<&hv2_wms_catalog::max_width>},
    {Kind::service, "MaxHeight", catalog_size<&hv2_wms_catalog::max_height>},
    {Kind::service, "ContactInformation", kind_frame<Kind::contact>},
    {Kind::contact, "ContactPersonPrimary", kind_frame<Kind::contact_person>},
    {Kind::contact, "ContactPosition", catalog_text<&hv2_wms_catalog::contact_position>},
    {Kind::contact, "ContactAddress", kind_frame<Kind::contact_address>},
    {Kind::contact, "ContactVoiceTelephone", catalog_text<&hv2_wms_catalog::voice_telephone>},
    {Kind::contact, "ContactFacsimileTelephone", catalog_text<&hv2_wms_catalog::fax_telephone>},
    {Kind::contact, "ContactElectronicMailAddress", catalog_text<&hv2_wms_catalog::email_address>},
    {Kind::contact_person, "ContactPerson", catalog_text<&hv2_wms_catalog::contact_person>},
    {Kind::contact_person, "ContactOrganization", catalog_text<&hv2_wms_catalog::contact_organization>},
    {Kind::contact_address, "Address", catalog_text<&hv2_wms_catalog::postal_address>},
    {Kind::contact_address, "City", catalog_text<&hv2_wms_catalog::city>},
    {Kind::contact_address, "StateOrProvince", catalog_text<&hv2_wms_catalog::state_province>},
    {Kind::contact_address, "PostCode", catalog_text<&hv2_wms_catalog::post_code>},
    {Kind::contact_address, "Country", catalog_text<&hv2_wms_catalog::country>},
    {Kind::capability, "Request", kind_frame<Kind::request>},
    {Kind::capability, "Layer", layer_frame},
    {Kind::request, "GetMap", kind_frame<Kind::get_map>},
    {Kind::request, "GetFeatureInfo", kind_frame<Kind::get_feature_info>},
    {Kind::request, "GetTileService", kind_frame<Kind::get_tile_service>},
    {Kind::get_map, "DCPType", dcp_type<&hv2_wms_catalog::get_map_get, &hv2_wms_catalog::get_map_post>},
    {Kind::get_map, "Format", format_frame<Use::map_format>},
    {Kind::get_feature_info, "DCPType",
     dcp_type<&hv2_wms_catalog::get_feature_info_get, &hv2_wms_catalog::get_feature_info_post>},
    {Kind::get_feature_info, "Format", format_frame<Use::info_format>},
    {Kind::get_tile_service, "DCPType",
     dcp_type<&hv2_wms_catalog::get_tile_service_get, &hv2_wms_catalog::get_tile_service_post>},
    {Kind::dcp_type, "HTTP", http_frame},
    {Kind::http, "Get", method_frame<true>},
    {Kind::http, "Post", method_frame<false>},
    {Kind::method, "OnlineResource", online_resource},
    {Kind::layer, "Name", layer_text<&hv2_wms_layer::name>},
    {Kind::layer, "Title", layer_text<&hv2_wms_layer::title>},
    {Kind::layer, "Abstract", layer_text<&hv2_wms_layer::abstract>},
    {Kind::layer, "CRS", layer_crs},
    {Kind::layer, "SRS", layer_crs},
    {Kind::layer, "EX_GeographicBoundingBox", geographic_box},
    {Kind::layer, "LatLonBoundingBox", lat_lon_box},
    {Kind::layer, "BoundingBox", bounding_box},
    {Kind::layer, "Style", style_frame},
    {Kind::layer, "MinScaleDenominator", layer_number<&hv2_wms_layer::min_scale>},
    {Kind::layer, "MaxScaleDenominator", layer_number<&hv2_wms_layer::max_scale>},
    {Kind::layer, "Layer", layer_frame},
    {Kind::geographic_box, "westBoundLongitude", layer_number<&hv2_wms_layer::geo_west>},
    {Kind::geographic_box, "eastBoundLongitude", layer_number<&hv2_wms_layer::geo_east>},
    {Kind::geographic_box, "southBoundLatitude", layer_number<&hv2_wms_layer::geo_south>},
    {Kind::geographic_box, "northBoundLatitude", layer_number<&hv2_wms_layer::geo_north>},
    {Kind::style, "Name", style_text<&hv2_wms_style::name>},
    {Kind::style, "Title", style_text<&hv2_wms_style::title>},
    {Kind::style, "Abstract", style_text<&hv2_wms_style::abstract>},
    {Kind::tiles_root, "Service", kind_frame<Kind::tiles_service>},
    {Kind::tiles_root, "TiledPatterns", kind_frame<Kind::tiled_patterns>},
    {Kind::tiles_service, "Name", catalog_text<&hv2_wms_catalog::tile_service_name>},
    {Kind::tiles_service, "Title", catalog_text<&hv2_wms_catalog::tile_service_title>},
    {Kind::tiles_service, "Abstract", catalog_text<&hv2_wms_catalog::tile_service_abstract>},
    {Kind::tiled_patterns, "TiledGroup", tiled_group<Kind::tiled_group>},
    {Kind::tiled_patterns, "TiledGroups", tiled_group<Kind::tiled_groups>},
    {Kind::tiled_groups, "Name", group_text<&hv2_wms_tiled_group::name>},
    {Kind::tiled_groups, "Title", group_text<&hv2_wms_tiled_group::title>},
    {Kind::tiled_groups, "Abstract", group_text<&hv2_wms_tiled_group::abstract>},
    {Kind::tiled_groups, "TiledGroup", tiled_group<Kind::tiled_group>},
    {Kind::tiled_groups, "TiledGroups", tiled_group<Kind::tiled_groups>},
    {Kind::tiled_group, "Name", group_text<&hv2_wms_tiled_group::name>},
    {Kind::tiled_group, "Title", group_text<&hv2_wms_tiled_group::title>},
    {Kind::tiled_group, "Abstract", group_text<&hv2_wms_tiled_group::abstract>},
    {Kind::tiled_group, "LatLonBoundingBox", group_box},
    {Kind::tiled_group, "Pad", group_text<&hv2_wms_tiled_group::pad>},
    {Kind::tiled_group, "Bands", group_text<&hv2_wms_tiled_group::bands>},
    {Kind::tiled_group, "DataType", group_text<&hv2_wms_tiled_group::data_type>},
    {Kind::tiled_group, "TilePattern", tile_pattern},
};

// The rows of each parent kind, side by side: a lookup compares only the names its parent
// may have.
struct ChildIndex {
  struct Span {
    size_t begin = 0, end = 0;
  };
  Span spans[static_cast<size_t>(Kind::count_)];
  ChildRow rows[std::size(kChildren)];
  ChildIndex() {
    size_t n = 0;
    for (size_t k = 0; k < static_cast<size_t>(Kind::count_); k++) {
      spans[k].begin = n;
      for (const ChildRow &row : kChildren)
        if (static_cast<size_t>(row.parent) == k) rows[n++] = row;
      spans[k].end = n;
    }
  }
};

// The frame of a child element named `name` under `parent`.
Frame child_frame(Reader &r, Frame &parent, const xmlChar *name, const Attributes &attributes) {
  static const ChildIndex index;
  const ChildIndex::Span span = index.spans[static_cast<size_t>(parent.kind)];
  for (size_t i = span.begin; i < span.end; i++)
    if (same(name, index.rows[i].element)) return index.rows[i].make(r, parent, attributes);
  return Frame(Kind::skip);
}

// The element's text as the cleaned tree gives it: blanks at both ends dropped; none when empty.
const char *trimmed(std::string &text) {
  const auto blank = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; };
  size_t b = 0, e = text.size();
  while (b < e && blank(text[b])) b++;
  while (e > b && blank(text[e - 1])) e--;
  if (b == e) return nullptr;
  text.erase(e);
  text.erase(0, b);
  return text.c_str();
}

// The first pattern a TilePattern element gives (its text up to the first blank), kept with its
// group unless its tile size is refused: the reason then goes with the catalogue's refusals.
void add_pattern(Reader &r, hv2_wms_tiled_group *g, const char *t) {
  const size_t n = std::strcspn(t, " \t\r\n");
  if (n == 0) return;
  if (!r.Count(&r.patterns, kCapabilitiesMaxListEntries, "tile patterns") ||
      !r.Spend(sizeof(hv2_wms_tile_pattern) + 2 * n + 64) || !r.Built())
    return;
  char *text = static_cast<char *>(std::malloc(n + 1));
  if (text == nullptr) throw std::bad_alloc();
  std::memcpy(text, t, n);
  text[n] = 0;
  std::unique_ptr<hv2_wms_tile_pattern, decltype(&hv2_destroy_wms_tile_pattern)> p(hv2_create_wms_tile_pattern(text),
                                                                                   &hv2_destroy_wms_tile_pattern);
  if (p == nullptr) throw std::bad_alloc();
  if (const std::string why = hv2wms::tile_size_refusal(p.get()); !why.empty()) {
    r.catalog->tile_refusals += (g->name != nullptr ? std::string(g->name) : std::string("a tiled group")) + ": " +
                                why + "\n";
    return;
  }
  g->patterns.push_back(p.get());
  p.release();
}

void end_text(Reader &r, Frame &f) {
  const char *t = trimmed(f.text);
  if (t == nullptr) return;
  hv2_wms_catalog *c = r.catalog;
  switch (f.use) {
    case Use::field: r.Replace(f.target, t); break;
    case Use::positive_int: {
      const int v = hv2wms::read_int(t);
      if (v > 0) *f.int_target = v;
      break;
    }
    case Use::number: *f.number_target = hv2wms::read_double(t); break;
    case Use::map_format: {
      if (!r.Count(&r.formats, kCapabilitiesMaxListEntries, "formats") || !r.Spend(sizeof(hv2_wms_format_entry))) break;
      std::unique_ptr<char, decltype(&std::free)> mime(r.Keep(t), &std::free);
      if (mime == nullptr) break;
      c->formats.push_back({hv2wms::format_code(t), mime.get()});
      mime.release();
      break;
    }
    case Use::info_format:
      if (!c->gml_mime_type && (!std::strcmp(t, "text/gml") || !std::strcmp(t, "application/vnd.ogc.gml") ||
                                !std::strcmp(t, "application/vnd.ogc.gml/3.1.1")))
        r.Replace(&c->gml_mime_type, t);
      if (!std::strcmp(t, "text/xml")) r.Replace(&c->xml_mime_type, t);
      break;
    case Use::layer_crs: {
      if (!r.Count(&r.crs_entries, kCapabilitiesMaxListEntries, "reference-system entries") || !r.Spend(sizeof(char *)))
        break;
      std::unique_ptr<char, decltype(&std::free)> name(r.Keep(t), &std::free);
      if (name == nullptr) break;
      f.layer->crs.push_back(name.get());
      name.release();
      break;
    }
    case Use::tile_pattern: add_pattern(r, f.group, t); break;
  }
}

Reader &reader_of(void *ctx) { return *static_cast<Reader *>(static_cast<xmlParserCtxtPtr>(ctx)->_private); }

// A child or anything but text ends the first child's text.
void close_text(Reader &r) {
  if (!r.stack.empty()) r.stack.back().text_open = false;
}

// Every callback runs its body here: an exception stops the parse (nothing crosses libxml2),
// as no memory when it is one, else with its own text.
template <typename Body>
void guarded(Reader &r, Body &&body) {
  if (!r.refusal.empty() || r.no_memory || !r.failure.empty()) return;
  try {
    hv2::faultPoint("wms.document.callback");
    body();
  } catch (const std::bad_alloc &) {
    r.no_memory = true;
    xmlStopParser(r.ctxt);
  } catch (...) {
    r.failure = hv2wms::failure_text();
    if (r.failure.empty()) r.failure = "unknown error";
    xmlStopParser(r.ctxt);
  }
}

// libxml2 hands the defaults the internal subset declares after the attributes written (its
// count includes them); a tree read without attribute defaulting has only those written, so
// only those are read.
void on_start(void *ctx, const xmlChar *localname, const xmlChar *, const xmlChar *, int namespaces, const xmlChar **,
              int attributes_count, int defaulted, const xmlChar **attributes) {
  Reader &r = reader_of(ctx);
  const int count = attributes_count - defaulted;
  const auto parser = static_cast<xmlParserCtxtPtr>(ctx);
  guarded(r, [&] {
    // libxml2 compares each attribute and declaration of a start tag with those before it, and
    // looks each prefix up through the declarations in scope: both are bounded.
    if (static_cast<size_t>(attributes_count) + static_cast<size_t>(namespaces) > kDocumentMaxAttributes) {
      r.RefuseAttributes();
      return;
    }
    if (r.namespaces + static_cast<size_t>(namespaces) > kDocumentMaxNamespacesInScope) {
      r.Refuse("more than " + std::to_string(kDocumentMaxNamespacesInScope) + " namespace declarations are in scope");
      return;
    }
    const auto frame = [&] {
      if (r.stack.empty()) {
        r.root = reinterpret_cast<const char *>(localname);
        if (r.tile_service) return Frame(Kind::tiles_root);
        std::string version;
        if (attribute(parser, attributes, count, "version", &version)) r.Replace(&r.catalog->version, version.c_str());
        return Frame(Kind::root);
      }
      close_text(r);
      Frame &parent = r.stack.back();
      if (parent.kind == Kind::skip || parent.kind == Kind::text) return Frame(Kind::skip);
      return child_frame(r, parent, localname, Attributes{parser, attributes, count});
    };
    Frame f = frame();
    f.declared = static_cast<size_t>(namespaces);
    r.stack.push_back(std::move(f));
    r.namespaces += r.stack.back().declared;
  });
}

void on_end(void *ctx, const xmlChar *, const xmlChar *, const xmlChar *) {
  Reader &r = reader_of(ctx);
  guarded(r, [&] {
    if (r.stack.empty()) return;
    Frame &f = r.stack.back();
    if (f.kind == Kind::text && f.has_text) end_text(r, f);
    r.namespaces -= f.declared;
    r.stack.pop_back();
    close_text(r);
  });
}

void on_text(void *ctx, const xmlChar *bytes, int length) {
  Reader &r = reader_of(ctx);
  guarded(r, [&] {
    if (r.stack.empty()) return;
    Frame &f = r.stack.back();
    if (f.kind != Kind::text || !f.text_open) return;
    // Blanks in front of the text are dropped when it ends: they are never held.
    if (f.text.empty()) {
      while (length > 0 && (*bytes == ' ' || *bytes == '\t' || *bytes == '\r' || *bytes == '\n')) {
        bytes++;
        length--;
      }
      if (length == 0) return;
    }
    // A text field longer than the budget allows cannot be kept anyway.
    if (f.text.size() + static_cast<size_t>(length) > r.Budget()) {
      r.Spend(f.text.size() + static_cast<size_t>(length));
      return;
    }
    f.text.append(reinterpret_cast<const char *>(bytes), static_cast<size_t>(length));
    f.has_text = true;
  });
}

void on_other(void *ctx, const xmlChar *, const xmlChar *) { close_text(reader_of(ctx)); }
void on_comment(void *ctx, const xmlChar *) { close_text(reader_of(ctx)); }
// libxml2 hands the text of an internal entity to the callbacks above before it reports the
// reference, so the element's text goes on through it ("&co; Maps" reads "Acme Maps"). An
// external entity is never loaded: its reference ends the text, as its node would in a tree.
void on_reference(void *ctx, const xmlChar *name) {
  Reader &r = reader_of(ctx);
  const xmlEntity *entity = r.ctxt != nullptr && r.ctxt->myDoc != nullptr ? xmlGetDocEntity(r.ctxt->myDoc, name)
                                                                          : nullptr;
  if (entity == nullptr || entity->etype != XML_INTERNAL_GENERAL_ENTITY) close_text(r);
}

// The markup of an internal entity is parsed whole at its first reference, inside one call:
// its start tags and its names meet the bounds when it is declared. The most attributes of one
// of its tags (its '=' outside quoted values), and the names it may hold at most (each follows a
// '<', an '=' or an '&').
void on_entity(void *ctx, const xmlChar *name, int type, const xmlChar *public_id, const xmlChar *system_id,
               xmlChar *content) {
  xmlSAX2EntityDecl(ctx, name, type, public_id, system_id, content);
  Reader &r = reader_of(ctx);
  if (type != XML_INTERNAL_GENERAL_ENTITY || content == nullptr) return;
  guarded(r, [&] {
    size_t most = 0, in_tag = 0, marks = 0;
    bool tag = false;
    xmlChar quote = 0;
    for (const xmlChar *t = content; *t; t++) {
      marks += *t == '<' || *t == '=' || *t == '&';
      if (!tag) {
        tag = *t == '<' && t[1] != '!' && t[1] != '?' && t[1] != '/';
        in_tag = 0;
      } else if (quote != 0) {
        if (*t == quote) quote = 0;
      } else if (*t == '"' || *t == '\'') {
        quote = *t;
      } else if (*t == '=') {
        most = std::max(most, ++in_tag);
      } else if (*t == '>') {
        tag = false;
      }
    }
    if (most > kDocumentMaxAttributes)
      r.RefuseAttributes();
    else if (marks > kDocumentMaxNames)
      r.Refuse("an entity's text may hold more than " + std::to_string(kDocumentMaxNames) + " distinct names");
  });
}

// The reader of this thread's parse, for libxml2's error handler.
thread_local Reader *current_reader = nullptr;

void on_error(void *, xmlError *error) {
  Reader *r = current_reader;
  if (r == nullptr || error == nullptr || !r->first_error.empty() || error->level < XML_ERR_ERROR) return;
  r->first_error = error->message != nullptr ? error->message : "";
  if (r->first_error.empty()) r->first_error = "error " + std::to_string(error->code);
  if (error->line > 0) r->first_error += " (line " + std::to_string(error->line) + ")";
}

// libxml2's messages that bypass the structured handler (those of its SAX2 helpers) go to the
// reason as well, never to standard error.
void on_generic_error(void *, const char *format, ...) {
  Reader *r = current_reader;
  if (r == nullptr || !r->first_error.empty() || format == nullptr) return;
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  r->first_error = text;
}

// Printable, one line, at most 500 bytes.
std::string one_line(const std::string &text) {
  std::string m;
  for (const char ch : text) {
    const unsigned char u = static_cast<unsigned char>(ch);
    if (m.size() >= 500) break;
    if (u == '\n' || u == '\r' || u == '\t') {
      if (!m.empty() && m.back() != ' ') m += ' ';
    } else if (u >= 0x20 && u < 0x7f) {
      m += ch;
    }
  }
  while (!m.empty() && m.back() == ' ') m.pop_back();
  return m;
}

}  // namespace


namespace {

using hv2wms::CapabilitiesFailure;

// The parse of one chunk runs with this reader as the thread's current one, for libxml2's error
// handlers; its generic handler (kept per thread) is restored after it, so that a document read
// in a transfer's write callback leaves nothing behind between two chunks.
class ParseScope {
 public:
  explicit ParseScope(Reader &r)
      : outer_(current_reader), outer_context_(xmlGenericErrorContext), outer_handler_(xmlGenericError) {
    current_reader = &r;
    xmlSetGenericErrorFunc(nullptr, on_generic_error);
  }
  ~ParseScope() {
    xmlSetGenericErrorFunc(outer_context_, outer_handler_);
    current_reader = outer_;
  }
  ParseScope(const ParseScope &) = delete;
  ParseScope &operator=(const ParseScope &) = delete;

 private:
  Reader *outer_;
  void *outer_context_;
  xmlGenericErrorFunc outer_handler_;
};

// The stride of the abort check in a stream and of a stored text's reading.
constexpr size_t kChunk = size_t{1} << 20;
// The pieces handed to libxml2 at once.
constexpr size_t kPiece = size_t{16} << 10;

}  // namespace

struct hv2wms::DocumentReader::State {
  Reader r;
  // What the document builds: a new catalogue, or the parts of the tile service.
  std::unique_ptr<hv2_wms_catalog> catalog = std::make_unique<hv2_wms_catalog>();
  xmlSAXHandler sax;
  std::string pending;  // the first bytes, until the parser can tell their encoding
  size_t expected = 0;  // the whole length, when known before the bytes
  size_t received = 0;
  size_t fed = 0;    // bytes handed to the parser
  std::string held;  // bytes of the next piece
  // The start tag the parser waits to see the end of: its place in the document, how far it was
  // scanned, the quote open there and the attributes seen.
  struct Tag {
    size_t start = SIZE_MAX, scanned = 0;
    xmlChar quote = 0;
    size_t equals = 0;
    bool ended = false;
  } tag;
  int rc = 0;
  bool ended = false;     // the parser took its last chunk or stopped
  bool finished = false;  // finish ran
  bool well_formed = false;
  int errno_code = 0;

  ~State() { release(); }
  void release() {
    if (r.ctxt == nullptr) return;
    if (r.ctxt->myDoc != nullptr) xmlFreeDoc(r.ctxt->myDoc);  // only its document type
    r.ctxt->myDoc = nullptr;
    xmlFreeParserCtxt(r.ctxt);
    r.ctxt = nullptr;
  }
  bool stopped() const { return !r.refusal.empty() || r.no_memory || !r.failure.empty(); }
  // Creates the parser from the first bytes (four tell libxml2 the encoding) and parses the rest.
  void start() {
    const char *bytes = pending.data();
    size_t length = pending.size();
    // A UTF-16 byte-order mark in front of 8-bit text (seen from real servers) would make
    // libxml2 read the whole document as UTF-16; such a mark is dropped.
    const auto *u = reinterpret_cast<const unsigned char *>(bytes);
    if (length >= 4 && ((u[0] == 0xFF && u[1] == 0xFE) || (u[0] == 0xFE && u[1] == 0xFF)) && u[2] == '<' && u[3] != 0) {
      bytes += 2;
      length -= 2;
    }
    const size_t first = length < 4 ? length : 4;
    {
      ParseScope scope(r);
      r.ctxt = xmlCreatePushParserCtxt(&sax, nullptr, bytes, static_cast<int>(first),
                                       r.tile_service ? "GetTileService.xml" : "GetCapabilities.xml");
    }
    if (r.ctxt == nullptr) {
      r.no_memory = true;
      ended = true;
      return;
    }
    r.ctxt->_private = &r;  // the callbacks get the context (its user data) and find the reader
    // Nothing a document names is fetched: no network, no external DTD, entities stay references.
    xmlCtxtUseOptions(r.ctxt, XML_PARSE_NONET);
    fed += first;
    std::string rest(bytes + first, length - first);
    pending.clear();
    pending.shrink_to_fit();
    parse(rest.data(), rest.size(), false);
  }
  // Hands the bytes to libxml2 in pieces that end at fixed places of the document (every
  // kPiece bytes, every kChunk in an internal subset), however they arrive: one text meets the bounds checked between pieces at the
  // same points, and libxml2 never takes more than a piece at once.
  void parse(const char *bytes, size_t length, bool terminate) {
    while (!ended) {
      // libxml2 takes an internal subset only once its end has arrived, scanning it again from
      // its start for each piece that ends inside a quoted value: it gets pieces of a MiB.
      const size_t piece = r.ctxt->instate == XML_PARSER_DTD ? kChunk : kPiece;
      const size_t room = piece - fed % piece - held.size();  // bytes to the next cut
      if (!held.empty() || length < room) {
        const size_t n = length < room ? length : room;
        held.append(bytes, n);
        bytes += n;
        length -= n;
        if (n < room && !terminate) return;
        chunk(held.data(), held.size(), terminate && length == 0);
        held.clear();
      } else {
        chunk(bytes, room, terminate && length == room);
        bytes += room;
        length -= room;
      }
      if (length == 0 && !terminate) return;
    }
  }
  void chunk(const char *bytes, size_t n, bool last) {
    // In a stream the abort check is read once per MiB handed over (a stored text is read by
    // read_capabilities, which reads it between its chunks).
    if (expected == 0 && n > 0 && (fed == 0 || fed / kChunk != (fed + n) / kChunk) && r.Aborted()) {
      r.Stop("the request was aborted", CapabilitiesFailure::aborted);
      ended = true;
      return;
    }
    {
      ParseScope scope(r);
      rc = xmlParseChunk(r.ctxt, bytes, static_cast<int>(n), last ? 1 : 0);
    }
    fed += n;
    if (rc == 0 && !stopped()) check_bounds();
    if (rc != 0 || stopped() || last) ended = true;
  }
  // The bounds libxml2 cannot be stopped inside: the distinct names of its dictionary (each new
  // one costs in proportion to those before it), and the attributes of a start tag it holds
  // until its end arrives (it takes a whole tag at once, comparing each attribute with those
  // before it), counted as its '=' outside quoted values.
  void check_bounds() {
    xmlParserCtxtPtr c = r.ctxt;
    if (c->wellFormed == 0) return;
    if (c->dict != nullptr && static_cast<size_t>(xmlDictSize(c->dict)) > kDocumentMaxNames) {
      r.Refuse("it holds more than " + std::to_string(kDocumentMaxNames) + " distinct names");
      return;
    }
    if (c->instate != XML_PARSER_START_TAG || c->inputNr != 1 || c->input == nullptr) return;
    const xmlParserInput *in = c->input;
    if (in->cur >= in->end || *in->cur != '<') return;
    const auto at = [in](const xmlChar *p) {
      return static_cast<size_t>(in->consumed) + static_cast<size_t>(p - in->base);
    };
    if (at(in->cur) != tag.start) tag = Tag{at(in->cur), at(in->cur)};
    const xmlChar *p = in->base + (tag.scanned - static_cast<size_t>(in->consumed));
    for (; p < in->end && !tag.ended; p++) {
      if (tag.quote != 0) {
        if (*p == tag.quote) tag.quote = 0;
      } else if (*p == '"' || *p == '\'') {
        tag.quote = *p;
      } else if (*p == '=') {
        tag.equals++;
      } else if (*p == '>') {
        tag.ended = true;
      }
    }
    tag.scanned = at(p);
    if (tag.equals > kDocumentMaxAttributes) r.RefuseAttributes();
  }
  // The outcome of the parse, once: the reason and kind of a failure, else none.
  CapabilitiesFailure end(std::string *reason) {
    if (!finished) {
      finished = true;
      if (received == 0 && !stopped()) {
        *reason = r.tile_service ? "the GetTileService answer is empty" : "the GetCapabilities answer is empty";
        return CapabilitiesFailure::empty;
      }
      if (r.ctxt == nullptr && !ended) start();
      if (r.ctxt != nullptr && !ended) parse(nullptr, 0, true);
      if (r.ctxt == nullptr && !stopped()) r.no_memory = true;
      well_formed = r.ctxt != nullptr && r.ctxt->wellFormed != 0 && rc == 0;
      errno_code = r.ctxt != nullptr ? r.ctxt->errNo : XML_ERR_NO_MEMORY;
      release();
    }
    if (!r.refusal.empty()) {
      *reason = r.refusal;
      return r.stopped;
    }
    if (!r.failure.empty()) {
      *reason = r.failure;
      return CapabilitiesFailure::error;
    }
    if (r.no_memory || errno_code == XML_ERR_NO_MEMORY) {
      *reason = r.tile_service ? "out of memory while reading the tile service"
                               : "out of memory while reading the capabilities";
      return CapabilitiesFailure::no_memory;
    }
    if (!well_formed) {
      *reason = "XML parsing error: " +
                one_line(r.first_error.empty() ? "error " + std::to_string(errno_code) : r.first_error);
      return CapabilitiesFailure::malformed;
    }
    return CapabilitiesFailure::none;
  }
};

hv2wms::DocumentReader::DocumentReader(DocumentKind kind, const hv2_wms_request_options *options)
    : state_(std::make_unique<State>()) {
  State &s = *state_;
  s.r.catalog = s.catalog.get();
  s.r.options = options;
  s.r.tile_service = kind == DocumentKind::tile_service;
  s.r.stack.reserve(64);
  // libxml2's own handlers for the document type (entity declarations and lookups); the
  // elements and texts are ours, so no tree is built.
  std::memset(&s.sax, 0, sizeof s.sax);
  xmlSAXVersion(&s.sax, 2);
  s.sax.startElementNs = on_start;
  s.sax.endElementNs = on_end;
  s.sax.characters = on_text;
  s.sax.cdataBlock = on_text;
  s.sax.ignorableWhitespace = on_text;
  s.sax.comment = on_comment;
  s.sax.processingInstruction = on_other;
  s.sax.reference = on_reference;
  s.sax.entityDecl = on_entity;
  s.sax.serror = on_error;
}

hv2wms::DocumentReader::~DocumentReader() = default;

void hv2wms::DocumentReader::expect_length(size_t length) { state_->expected = length; }

bool hv2wms::DocumentReader::feed(const char *bytes, size_t length) {
  State &s = *state_;
  if (s.finished || length == 0) return !s.stopped();
  s.received += length;
  if (s.ended) return !s.stopped();
  if (s.r.ctxt == nullptr) {
    s.pending.append(bytes, length);
    if (s.pending.size() >= 4) s.start();
  } else {
    s.parse(bytes, length, false);
  }
  return !s.stopped();
}

bool hv2wms::DocumentReader::poll_abort() {
  State &s = *state_;
  if (s.ended || !s.r.Aborted()) return false;
  s.r.Stop("the request was aborted", CapabilitiesFailure::aborted);
  s.ended = true;
  return true;
}

bool hv2wms::DocumentReader::settled() const { return state_->ended; }

size_t hv2wms::DocumentReader::received() const { return state_->received; }

hv2_wms_catalog *hv2wms::DocumentReader::finish(std::string *reason, std::string *root, CapabilitiesFailure *failure) {
  State &s = *state_;
  *failure = s.end(reason);
  if (root != nullptr) *root = s.r.root;
  if (*failure != CapabilitiesFailure::none || s.r.tile_service) return nullptr;
  std::unique_ptr<hv2_wms_catalog> catalog = std::move(s.catalog);
  try {
    hv2::faultPoint("wms.catalog.finish");
    if (!hv2wms::finish_catalog(catalog.get(), s.r.options)) {
      *failure = CapabilitiesFailure::aborted;
      *reason = "the request was aborted";
      return nullptr;
    }
  } catch (const std::bad_alloc &) {
    *failure = CapabilitiesFailure::no_memory;
    *reason = "out of memory while reading the capabilities";
    return nullptr;
  } catch (...) {
    *failure = CapabilitiesFailure::error;
    *reason = hv2wms::failure_text();
    return nullptr;
  }
  return catalog.release();
}

bool hv2wms::DocumentReader::finish_tile_service(hv2_wms_catalog *into, std::string *reason,
                                                 CapabilitiesFailure *failure) {
  State &s = *state_;
  *failure = s.end(reason);
  if (*failure != CapabilitiesFailure::none || !s.r.tile_service) return false;
  hv2_wms_catalog &from = *s.catalog;
  // Everything that may fail comes first; the groups move without a failure.
  std::string refusals = into->tile_refusals + from.tile_refusals;
  into->groups.reserve(into->groups.size() + from.groups.size());
  into->tile_refusals.swap(refusals);
  into->groups.insert(into->groups.end(), from.groups.begin(), from.groups.end());
  from.groups.clear();
  for (auto field : {&hv2_wms_catalog::tile_service_name, &hv2_wms_catalog::tile_service_title,
                     &hv2_wms_catalog::tile_service_abstract}) {
    if (from.*field == nullptr) continue;
    std::free(into->*field);
    into->*field = from.*field;
    from.*field = nullptr;
  }
  return true;
}

hv2_wms_catalog *hv2wms::read_capabilities(const char *bytes, size_t length, std::string *reason, std::string *root,
                                           const hv2_wms_request_options *options, CapabilitiesFailure *failure) {
  std::string ignored;
  if (reason == nullptr) reason = &ignored;
  CapabilitiesFailure unused = CapabilitiesFailure::none;
  if (failure == nullptr) failure = &unused;
  try {
    DocumentReader reader(DocumentKind::capabilities, options);
    read_text(reader, bytes, length);
    return reader.finish(reason, root, failure);
  } catch (const std::bad_alloc &) {
    *failure = CapabilitiesFailure::no_memory;
    *reason = "out of memory while reading the capabilities";
  } catch (...) {
    *failure = CapabilitiesFailure::error;
    *reason = hv2wms::failure_text();
  }
  return nullptr;
}

void hv2wms::read_text(DocumentReader &reader, const char *bytes, size_t length) {
  if (bytes == nullptr || length == 0) return;
  reader.expect_length(length);
  // The caller's abort check is read between chunks (a few milliseconds of parsing each).
  for (size_t at = 0; at < length && !reader.settled();) {
    if (reader.poll_abort()) break;
    const size_t n = length - at < kChunk ? length - at : kChunk;
    reader.feed(bytes + at, n);
    at += n;
  }
}
