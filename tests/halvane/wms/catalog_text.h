// A whole catalogue as text, for comparing the catalogues of one document read different ways:
// every field of the catalogue, its layers and its tiled groups ("null" for no catalogue).
#ifndef TESTS_HALVANE_WMS_CATALOG_TEXT_H
#define TESTS_HALVANE_WMS_CATALOG_TEXT_H

#include <cfloat>
#include <ostream>
#include <sstream>
#include <string>

#include "halvane/wms/wms_internal.h"

namespace wmstest {

// Flattens a catalogue into one string, so that two catalogues can be compared as text.
// CatalogText writes the catalogue's own fields, then lets DumpLayer and DumpGroup walk the layer
// and group trees, all into one stream through the two Put overloads. Values carry no labels and
// are told apart by position, so a null text is written as a marker of its own, distinct from an
// empty one.
inline void Put(std::ostream &o, const char *text) { o << (text != nullptr ? text : "<null>") << '|'; }
// DBL_MAX gets a word of its own. Other values use the stream's default six significant digits:
// 500000.25 prints as 500000.
inline void Put(std::ostream &o, double v) {
  if (v == DBL_MAX)
    o << "max|";
  else
    o << v << '|';
}

inline void DumpLayer(std::ostream &o, const hv2_wms_layer *l) {
  o << "L(";
  Put(o, l->name);
  Put(o, l->title);
  Put(o, l->abstract);
  o << l->queryable << ',' << l->opaque << ',' << l->inherited_queryable << ',' << l->inherited_opaque << '|';
  for (double v : {l->min_scale, l->max_scale, l->geo_south, l->geo_north, l->geo_west, l->geo_east}) Put(o, v);
  for (const char *c : l->crs) Put(o, c);
  for (const auto &b : l->bboxes) {
    Put(o, b.crs);
    for (double v : {b.minx, b.miny, b.maxx, b.maxy}) Put(o, v);
  }
  for (const auto &s : l->styles) {
    Put(o, s.name);
    Put(o, s.title);
    Put(o, s.abstract);
  }
  // Children are written before the closing bracket, so a nested layer, L(a|L(b|)), reads
  // differently from a sibling, L(a|)L(b|), with the other fields left out here.
  for (const hv2_wms_layer *c : l->children) DumpLayer(o, c);
  o << ')';
}

inline void DumpGroup(std::ostream &o, const hv2_wms_tiled_group *g) {
  o << "G(";
  // The braces form an initializer list, whose members must share one type; a number needs a loop
  // or a line of its own.
  for (const char *t : {g->name, g->title, g->abstract, g->pad, g->bands, g->data_type}) Put(o, t);
  for (double v : {g->minx, g->miny, g->maxx, g->maxy}) Put(o, v);
  for (const hv2_wms_tile_pattern *p : g->patterns) Put(o, p->text);
  for (const hv2_wms_tiled_group *c : g->children) DumpGroup(o, c);
  o << ')';
}

inline std::string CatalogText(const hv2_wms_catalog *c) {
  // Two reads that both gave no catalogue compare equal.
  if (c == nullptr) return "null";
  std::ostringstream o;
  // A field added to the catalogue is not compared until it is listed here too.
  for (const char *t : {c->version,
                        c->name,
                        c->title,
                        c->abstract,
                        c->get_map_get,
                        c->get_map_post,
                        c->get_feature_info_get,
                        c->get_feature_info_post,
                        c->get_tile_service_get,
                        c->get_tile_service_post,
                        c->gml_mime_type,
                        c->xml_mime_type,
                        c->contact_person,
                        c->contact_organization,
                        c->contact_position,
                        c->postal_address,
                        c->city,
                        c->state_province,
                        c->post_code,
                        c->country,
                        c->voice_telephone,
                        c->fax_telephone,
                        c->email_address,
                        c->fees,
                        c->access_constraints,
                        c->tile_service_name,
                        c->tile_service_title,
                        c->tile_service_abstract})
    Put(o, t);
  o << c->layer_limit << ',' << c->max_width << ',' << c->max_height << '|';
  for (const auto &f : c->formats) o << f.code << ':' << f.mime << '|';
  for (const hv2_wms_layer *l : c->layers) DumpLayer(o, l);
  for (const hv2_wms_tiled_group *g : c->groups) DumpGroup(o, g);
  o << c->tile_refusals;
  return o.str();
}

}  // namespace wmstest

#endif
