// GetFeatureInfo: the request, multipart answers, the three answer forms, and the
// geometries of attribute values brought to the map's reference system.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include <sqlite3.h>

#include "halvane/raster/raster_internal.h"
#include "halvane/raster/test_fault.h"
#include "halvane/wms/wms_entry_failure.h"
#include "halvane/wms/wms_internal.h"
#include "quorvex/geometry/geometry_ops.h"
#include "quorvex/geometry/reproject.h"
#include "quorvex/parsers/parsers.h"

namespace {

// Asks a server what lies at a map pixel and turns the answer into features with named values, and
// later into geometries in the map's reference system. The request entry builds the URL, runs the
// transfer and gives headers and body to features_of, which picks the text to parse; parse_answer
// then goes by the root element's name. A list owns its features, and these own their texts and
// geometries. Geometries are a separate step: hv2_build_wms_feature_geometries works on a parsed
// list, and until it has run the geometry accessor gives null.
const char *or_empty(const char *s) { return s ? s : ""; }
const char *name_of(xmlNode *n) { return reinterpret_cast<const char *>(n->name); }

// libxml2 stores prefix and name apart, so they are joined again here, as in gml:Point.
void write_name(hv2_wms_buffer *out, const xmlNs *ns, const xmlChar *name) {
  if (ns && ns->prefix) {
    const char *pfx = reinterpret_cast<const char *>(ns->prefix);
    hv2_append_wms_buffer(out, pfx, std::strlen(pfx));
    hv2_append_wms_buffer(out, ":", 1);
  }
  hv2_append_wms_buffer(out, name, std::strlen(reinterpret_cast<const char *>(name)));
}

// Writes the node and the siblings after it, and calls itself for the children; given a first
// child, it therefore covers the parent's whole content. An empty element comes out as a start and
// an end tag, and nodes other than elements and text are dropped.
void hv2_wms_xml_to_text(hv2_wms_buffer *out, xmlNode *node) {
  for (xmlNode *n = node; n; n = n->next) {
    if (n->type == XML_ELEMENT_NODE) {
      hv2_append_wms_buffer(out, "<", 1);
      write_name(out, n->ns, n->name);
      for (xmlAttr *a = n->properties; a; a = a->next) {
        hv2_append_wms_buffer(out, " ", 1);
        write_name(out, a->ns, a->name);
        hv2_append_wms_buffer(out, "=\"", 2);
        // An attribute without a text child is still written, with an empty value.
        if (a->children && a->children->type == XML_TEXT_NODE && a->children->content) {
          const char *v = reinterpret_cast<const char *>(a->children->content);
          hv2_append_wms_buffer(out, v, std::strlen(v));
        }
        hv2_append_wms_buffer(out, "\"", 1);
      }
      hv2_append_wms_buffer(out, ">", 1);
      hv2_wms_xml_to_text(out, n->children);
      hv2_append_wms_buffer(out, "</", 2);
      write_name(out, n->ns, n->name);
      hv2_append_wms_buffer(out, ">", 1);
    } else if (n->type == XML_TEXT_NODE && n->content) {
      const char *t = reinterpret_cast<const char *>(n->content);
      hv2_append_wms_buffer(out, t, std::strlen(t));
    }
  }
}

// Names and values come from C allocation and are freed, geometries go back to their own library,
// and the feature itself was made with new.
void free_feature(hv2_wms_feature *f) {
  for (auto &a : f->attributes) {
    std::free(a.name);
    std::free(a.value);
    if (a.geometry) veskFreeGeomColl(a.geometry);
  }
  std::free(f->name);
  delete f;
}

// Creates a feature and hands it to the list, which owns it from then on. Null means that memory
// ran out and that the list is unchanged.
hv2_wms_feature *new_feature(hv2_wms_feature_list *list, const char *name) {
  auto *f = new (std::nothrow) hv2_wms_feature();
  if (!f) return nullptr;
  f->name = hv2wms::dup_text(name);
  if (!f->name) {
    delete f;
    return nullptr;
  }
  try {
    list->features.push_back(f);
  } catch (...) {
    // The list did not take the feature, so nothing else would free it.
    free_feature(f);
    // Without memory the feature is left out; anything else fails the whole answer.
    if (hv2wms::handling_no_memory()) return nullptr;
    throw;
  }
  return f;
}

// Takes over value whatever happens, so the caller must not touch it after the call. A null value
// is kept as an attribute without a value, which the geometry step passes over.
void add_attribute(hv2_wms_feature *f, const char *name, char *value /* owned */) {
  hv2_wms_feature_attribute a{hv2wms::dup_text(name), value, nullptr};
  try {
    hv2::faultPoint("wms_feature_attribute");
    f->attributes.push_back(a);
  } catch (...) {
    std::free(a.name);
    std::free(value);
    // Without memory the attribute is left out; anything else fails the whole answer.
    if (!hv2wms::handling_no_memory()) throw;
  }
}

// A feature from an element whose children carry the values; nothing when no child does.
void feature_from_element(hv2_wms_feature_list *list, xmlNode *el) {
  // Made only when the first usable child turns up, so that an element without values adds no
  // empty feature.
  hv2_wms_feature *f = nullptr;
  for (xmlNode *ch = el->children; ch; ch = ch->next) {
    // An element with no content, such as <NAME/>, gives no attribute at all, not an empty one.
    if (ch->type != XML_ELEMENT_NODE || !ch->children) continue;
    char *value = nullptr;
    xmlNode *first = ch->children;
    // The first child decides the form. <NAME>Po</NAME> gives the text Po, while a child element,
    // as in a geometry, is written back as markup for the GML parser to read later.
    if (first->type == XML_TEXT_NODE) {
      value = hv2wms::dup_text(reinterpret_cast<const char *>(first->content ? first->content : BAD_CAST ""));
    } else if (first->type == XML_ELEMENT_NODE) {
      hv2_wms_buffer buf;
      hv2_init_wms_buffer(&buf);
      hv2_wms_xml_to_text(&buf, first);
      if (buf.length > 0 && !buf.error) {
        // Appends one zero byte, because the buffer counts its length and the value is used as a C
        // string.
        hv2_append_wms_buffer(&buf, "", 1);
        if (!buf.error) {
          value = reinterpret_cast<char *>(buf.data);
          // The memory now belongs to value; with the pointer cleared, the reset below does not
          // free it.
          buf.data = nullptr;
        }
      }
      hv2_reset_wms_buffer(&buf);
    } else {
      continue;
    }
    if (!f) {
      try {
        f = new_feature(list, name_of(el));
      } catch (...) {
        // add_attribute has not taken the value yet, so it has to be freed here before the
        // exception goes on.
        std::free(value);
        throw;
      }
    }
    if (!f) {
      std::free(value);
      return;
    }
    add_attribute(f, name_of(ch), value);
  }
}

// Searches at any depth, but does not look inside a match: an element of the same name nested in a
// feature is not a feature of its own.
void find_features(hv2_wms_feature_list *list, xmlNode *node, const std::string &name) {
  for (xmlNode *n = node->children; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    if (name == name_of(n))
      feature_from_element(list, n);
    else
      find_features(list, n, name);
  }
}

void destroy_list(hv2_wms_feature_list *list) {
  for (auto *f : list->features) free_feature(f);
  delete list;
}

// Lets parse_answer hold the list in a unique_ptr, so that an exception midway frees the features
// built so far.
struct ListDeleter {
  void operator()(hv2_wms_feature_list *list) const { destroy_list(list); }
};

// The features of an answer; what it built so far goes when an exception leaves it.
hv2_wms_feature_list *parse_answer(const char *cleaned, std::string *reason) {
  const std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(hv2wms::parse_xml(cleaned, "GetFeatureInfo.xml", reason),
                                                           &xmlFreeDoc);
  if (!doc) return nullptr;
  std::unique_ptr<hv2_wms_feature_list, ListDeleter> list(new (std::nothrow) hv2_wms_feature_list());
  xmlNode *root = xmlDocGetRootElement(doc.get());
  if (list && root) {
    const char *rn = name_of(root);
    if (!std::strcmp(rn, "FeatureInfoResponse")) {
      for (xmlNode *el = root->children; el; el = el->next) {
        // In this form the values are XML attributes: <ROW NAME="Po" ID="7"/> gives a feature ROW
        // with two attributes. Elements without attributes carry nothing and are passed over.
        if (el->type != XML_ELEMENT_NODE || !el->properties || !std::strcmp(name_of(el), "Fields")) continue;
        hv2_wms_feature *f = new_feature(list.get(), name_of(el));
        if (!f) continue;
        for (xmlAttr *a = el->properties; a; a = a->next) {
          char *value = nullptr;
          // An empty attribute gives an empty text and not null, so that it counts as having a
          // value.
          if (!a->children)
            value = hv2wms::dup_text("");
          else if (a->children->type == XML_TEXT_NODE)
            value = hv2wms::dup_text(
                reinterpret_cast<const char *>(a->children->content ? a->children->content : BAD_CAST ""));
          add_attribute(f, reinterpret_cast<const char *>(a->name), value);
        }
      }
    } else if (!std::strcmp(rn, "msGMLOutput")) {
      xmlNode *start = nullptr;
      std::string feature_name;
      for (xmlNode *el = root->children; el; el = el->next) {
        if (el->type != XML_ELEMENT_NODE) continue;
        size_t n = std::strlen(name_of(el));
        // The suffix has 6 characters, and something must stand before it. For rivers_layer the
        // length is 12, the first 6 characters are kept, and the features looked for are called
        // rivers_feature.
        if (n > 6 && !std::strcmp(name_of(el) + n - 6, "_layer")) {
          feature_name.assign(name_of(el), n - 6);
          feature_name += "_feature";
          start = el;
          break;
        }
      }
      // Begins at the layer element itself and goes on with its siblings. If no layer element was
      // found, start is null and nothing is searched.
      for (xmlNode *el = start; el; el = el->next) {
        if (el->type != XML_ELEMENT_NODE) continue;
        if (feature_name == name_of(el))
          feature_from_element(list.get(), el);
        else
          find_features(list.get(), el, feature_name);
      }
    } else if (!std::strcmp(rn, "FeatureCollection")) {
      for (xmlNode *m = root->children; m; m = m->next) {
        // Each element inside a featureMember is one feature. The name is compared without its
        // prefix, so gml:featureMember matches.
        if (m->type != XML_ELEMENT_NODE || std::strcmp(name_of(m), "featureMember")) continue;
        for (xmlNode *el = m->children; el; el = el->next)
          if (el->type == XML_ELEMENT_NODE) feature_from_element(list.get(), el);
      }
    }
  }
  // An empty list becomes null, so callers have a single test for no features, and features_of can
  // move on to the next part.
  if (list && list->features.empty()) {
    list.reset();
    if (reason) *reason = "the GetFeatureInfo answer holds no features";
  }
  return list.release();
}

// A GetFeatureInfo answer's header block and body, freed however the call ends.
struct AnswerBuffers {
  hv2_wms_buffer headers, body;
  // Both buffers are set up before anything can fail, so the destructor may reset them even if the
  // transfer never filled them.
  AnswerBuffers() {
    hv2_init_wms_buffer(&headers);
    hv2_init_wms_buffer(&body);
  }
  ~AnswerBuffers() {
    hv2_reset_wms_buffer(&headers);
    hv2_reset_wms_buffer(&body);
  }
  // A copy would hold the same memory and free it a second time.
  AnswerBuffers(const AnswerBuffers &) = delete;
  AnswerBuffers &operator=(const AnswerBuffers &) = delete;
};

using OwnedText = std::unique_ptr<char, decltype(&std::free)>;

// The parts of a multipart answer (a NULL-terminated array of texts), freed with it.
struct Parts {
  char **texts;
  explicit Parts(char **t) : texts(t) {}
  ~Parts() {
    // The terminating null ends the loop; an answer that could not be split leaves texts null,
    // which is accepted too.
    for (char **p = texts; p != nullptr && *p != nullptr; p++) std::free(*p);
    std::free(texts);
  }
  Parts(const Parts &) = delete;
  Parts &operator=(const Parts &) = delete;
};

// The features of the answer: of its first part that holds any (a multipart answer), else of
// the whole body; NULL with the reason when there are none.
hv2_wms_feature_list *features_of(const hv2_wms_buffer *headers, hv2_wms_buffer *body, std::string *reason) {
  // Owns the cleaned text during the parse and frees it on every way out. A null text counts as no
  // features.
  const auto parse = [reason](char *cleaned /* owned */) -> hv2_wms_feature_list * {
    const OwnedText text(cleaned, &std::free);
    return text ? parse_answer(text.get(), reason) : nullptr;
  };
  const OwnedText boundary(hv2_get_multipart_boundary(headers), &std::free);
  if (!boundary) {
    if (char *cleaned = hv2_clean_wms_xml_buffer(body)) return parse(cleaned);
    *reason = "the GetFeatureInfo answer is empty";
    return nullptr;
  }
  *reason = "the multipart GetFeatureInfo answer has no part";
  // The reason is set beforehand for an answer with no usable part; a part that parses but holds
  // no features replaces it with its own.
  const Parts parts(hv2_split_multipart(body, boundary.get()));
  if (parts.texts == nullptr) return nullptr;
  // Parts are tried in order and the first with features wins; the remaining ones are not read.
  for (char **p = parts.texts; *p != nullptr; p++)
    if (hv2_wms_feature_list *list = parse(hv2_clean_wms_xml_text(*p))) return list;
  return nullptr;
}

char *hv2_wms_lookup_proj4text(sqlite3 *db, int srid) {
  if (!db) return nullptr;
  char *sql = sqlite3_mprintf("SELECT proj4text FROM spatial_ref_sys WHERE srid = %d", srid);
  if (!sql) return nullptr;
  char **results = nullptr;
  int rows = 0, cols = 0;
  char *err = nullptr;
  int rc = sqlite3_get_table(db, sql, &results, &rows, &cols, &err);
  sqlite3_free(sql);
  if (rc != SQLITE_OK) {
    hv2msg::error("unknown SRID: %d\t<%s>\n", srid, err ? err : "");
    sqlite3_free(err);
    return nullptr;
  }
  char *out = nullptr;
  // sqlite3_get_table puts the column names in row 0, so the data begins at row 1: with one
  // column, results[1] is the first value. Should several rows have a text, the last is kept and
  // the earlier copy freed.
  for (int i = 1; i <= rows; i++) {
    const char *v = results[i * cols];
    if (v) {
      std::free(out);
      out = hv2wms::dup_text(v);
    }
  }
  sqlite3_free_table(results);
  // Reached when the query ran but gave no text, so that a missing definition is reported like a
  // failed query.
  if (!out) hv2msg::error("unknown SRID: %d\n", srid);
  return out;
}

// One vertex stands for the whole geometry: a point if there is one, else the start of the first
// line, else of the first polygon's outer ring. X and Y open each coordinate array, so the
// positions 0 and 1 hold for any dimension.
bool first_vertex(const veskGeomColl *g, double *x, double *y) {
  if (g->FirstPoint) {
    *x = g->FirstPoint->X;
    *y = g->FirstPoint->Y;
    return true;
  }
  if (g->FirstLinestring && g->FirstLinestring->Points > 0) {
    *x = g->FirstLinestring->Coords[0];
    *y = g->FirstLinestring->Coords[1];
    return true;
  }
  if (g->FirstPolygon && g->FirstPolygon->Exterior && g->FirstPolygon->Exterior->Points > 0) {
    *x = g->FirstPolygon->Exterior->Coords[0];
    *y = g->FirstPolygon->Exterior->Coords[1];
    return true;
  }
  return false;
}

// Judges by distance to the clicked point. For a click at (10, 50) and a vertex at (50, 10) the
// distance is about 56.6 as given and 0 when swapped, so the answer is 1. A tie, or a geometry
// without vertices, keeps the order.
int hv2_wms_axes_look_swapped(const veskGeomColl *g, double x, double y) {
  double X, Y;
  if (!g || !first_vertex(g, &X, &Y)) return 0;
  double straight = std::hypot(X - x, Y - y);
  double swapped = std::hypot(Y - x, X - y);
  return straight > swapped ? 1 : 0;
}

// Builds a new geometry, leaves g unchanged and gives the result to the caller. Null means that
// one of the two definitions was not found or that the transformation failed.
veskGeomColl *hv2_wms_reproject_geometry(const veskGeomColl *g, int target, sqlite3 *db) {
  char *from = hv2_wms_lookup_proj4text(db, g->Srid);
  char *to = hv2_wms_lookup_proj4text(db, target);
  veskGeomColl *out = nullptr;
  if (from && to) {
    out = veskTransform(g, from, to);
    // Marks the result with the system that its coordinates are now in.
    if (out) out->Srid = target;
  }
  std::free(from);
  std::free(to);
  return out;
}

}  // namespace

extern "C" {

// Parses a text that the caller already has, without request or multipart handling. No reason is
// passed on, so null may mean an unreadable text as well as one without features.
hv2_wms_feature_list *hv2_parse_wms_feature_info(const char *text) {
  if (!text) return nullptr;
  try {
    return parse_answer(text, nullptr);
  } catch (...) {
    hv2wms::report_handled_failure("hv2_parse_wms_feature_info");
    return nullptr;
  }
}

void hv2_destroy_wms_feature_list(hv2_wms_feature_list *list) {
  if (list) destroy_list(list);
}

hv2_wms_feature_list *hv2_get_wms_feature_info_ex(const char *url, const char *proxy, const char *version,
                                                  const char *info_format, const char *layers, const char *crs,
                                                  int swap_axes, double minx, double miny, double maxx, double maxy,
                                                  int width, int height, int x, int y,
                                                  const hv2_wms_request_options *options, char **error) {
  // Cleared first, so that the caller finds null there after a success and never an old text.
  if (error) *error = nullptr;
  try {
    std::string request = hv2wms::map_request_start("GetFeatureInfo", url, version, layers, true, crs, swap_axes, minx,
                                                    miny, maxx, maxy, width, height);
    // The pixel is I and J from 1.3.0 on, X and Y before.
    const bool ij = std::strcmp(or_empty(version), "1.3.0") >= 0;
    // Pixel 12, 34 is sent as I=12 and J=34 for version 1.3.0, and as X=12 and Y=34 for 1.1.1. A
    // null version counts as an empty text, which sorts before 1.3.0 and so takes X and Y.
    request += ij ? "&I=" : "&X=";
    request += std::to_string(x);
    request += ij ? "&J=" : "&Y=";
    request += std::to_string(y);
    request += "&INFO_FORMAT=";
    hv2wms::append_query_value(request, or_empty(info_format));
    // Asks for up to 50 features, since a server may otherwise return just one.
    request += "&FEATURE_COUNT=50";
    // Lives inside the try block, so both buffers are freed on each return and also when an
    // exception is thrown.
    AnswerBuffers answer;
    std::string reason;
    if (!hv2wms::transfer(request.c_str(), proxy, options, &answer.headers, &answer.body, &reason)) {
      hv2wms::set_error(error, reason);
      return nullptr;
    }
    hv2::faultPoint("wms_feature_info_answer");
    hv2_wms_feature_list *list = features_of(&answer.headers, &answer.body, &reason);
    if (!list) hv2wms::set_error(error, reason);
    return list;
  } catch (...) {
    hv2wms::set_handled_failure(error);
    return nullptr;
  }
}

// The same request without options, and so without an abort callback.
hv2_wms_feature_list *hv2_get_wms_feature_info(const char *url, const char *proxy, const char *version,
                                               const char *info_format, const char *layers, const char *crs,
                                               int swap_axes, double minx, double miny, double maxx, double maxy,
                                               int width, int height, int x, int y, char **error) {
  return hv2_get_wms_feature_info_ex(url, proxy, version, info_format, layers, crs, swap_axes, minx, miny, maxx, maxy,
                                     width, height, x, y, nullptr, error);
}

// x and y are the clicked point in the map's reference system, by which the axis order is judged.
// A value that does not parse as GML leaves its attribute without a geometry, which is no error.
void hv2_build_wms_feature_geometries(hv2_wms_feature_list *list, int map_srid, double x, double y, sqlite3 *db) {
  if (!list) return;
  for (auto *f : list->features) {
    for (auto &attr : f->attributes) {
      hv2_wms_feature_attribute *a = &attr;
      if (!a->value) continue;
      // Lets the step run again, for instance for another map system: the earlier geometry is
      // freed before the value is parsed anew.
      if (a->geometry) {
        veskFreeGeomColl(a->geometry);
        a->geometry = nullptr;
      }
      veskGeomColl *g = veskParseGml(a->value, db);
      if (!g) continue;
      // With the same system on both sides, or an unknown one on either, there is nothing to
      // transform; only the axis order is settled, and the geometry keeps its own SRID.
      if (g->Srid <= 0 || map_srid <= 0 || g->Srid == map_srid) {
        if (hv2_wms_axes_look_swapped(g, x, y)) veskSwapCoords(g);
        a->geometry = g;
        continue;
      }
      veskGeomColl *r = hv2_wms_reproject_geometry(g, map_srid, db);
      // Geometry and click can be compared only after the transformation, once both are in the
      // map's system. If the order looks wrong, the source coordinates are swapped and transformed
      // again, because swapping the result would not undo a transformation fed with the wrong
      // axes.
      if (r && hv2_wms_axes_look_swapped(r, x, y)) {
        veskFreeGeomColl(r);
        veskSwapCoords(g);
        r = hv2_wms_reproject_geometry(g, map_srid, db);
      }
      // The source is no longer needed in any case. If the transformation failed, r is null and
      // the attribute has no geometry.
      veskFreeGeomColl(g);
      a->geometry = r;
    }
  }
}

int hv2_get_wms_feature_count(hv2_wms_feature_list *list) {
  if (!list) return -1;
  return static_cast<int>(list->features.size());
}

hv2_wms_feature *hv2_get_wms_feature(hv2_wms_feature_list *list, int index) {
  if (!list || index < 0 || static_cast<size_t>(index) >= list->features.size()) return nullptr;
  return list->features[static_cast<size_t>(index)];
}

const char *hv2_get_wms_feature_name(hv2_wms_feature *feature) { return feature ? feature->name : nullptr; }

int hv2_get_wms_feature_attribute_count(hv2_wms_feature *feature) {
  if (!feature) return -1;
  return static_cast<int>(feature->attributes.size());
}

// Shared bounds check of the three attribute accessors. The pointer leads into the feature's
// vector and is not the caller's to free.
static hv2_wms_feature_attribute *nth_attribute(hv2_wms_feature *feature, int index) {
  if (!feature || index < 0 || static_cast<size_t>(index) >= feature->attributes.size()) return nullptr;
  return &feature->attributes[static_cast<size_t>(index)];
}

const char *hv2_get_wms_feature_attribute_name(hv2_wms_feature *f, int i) {
  auto *a = nth_attribute(f, i);
  return a ? a->name : nullptr;
}
const char *hv2_get_wms_feature_attribute_value(hv2_wms_feature *f, int i) {
  auto *a = nth_attribute(f, i);
  return a ? a->value : nullptr;
}
// The geometry belongs to the attribute. Building the geometries again frees it, so a pointer kept
// from before must not be used afterwards.
const veskGeomColl *hv2_get_wms_feature_attribute_geometry(hv2_wms_feature *f, int i) {
  auto *a = nth_attribute(f, i);
  return a ? a->geometry : nullptr;
}

}  // extern "C"
