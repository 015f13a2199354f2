// The WMS catalogue: destruction and the accessors the viewer reads, with the inheritance
// of reference systems, flags, geographic and CRS boxes along the layer tree.
#include <cfloat>
#include <cstdlib>
#include <cstring>

#include "halvane/wms/wms_internal.h"

namespace {

void free_layer(hv2_wms_layer *l) {
  while (l) {
    hv2_wms_layer *next = l->next;
    std::free(l->name);
    std::free(l->title);
    std::free(l->abstract);
    for (auto *b = l->first_bbox; b;) {
      auto *n = b->next;
      std::free(b->crs);
      delete b;
      b = n;
    }
    for (auto *c = l->first_crs; c;) {
      auto *n = c->next;
      std::free(c->name);
      delete c;
      c = n;
    }
    for (auto *s = l->first_style; s;) {
      auto *n = s->next;
      std::free(s->name);
      std::free(s->title);
      std::free(s->abstract);
      delete s;
      s = n;
    }
    free_layer(l->first_child);
    delete l;
    l = next;
  }
}

void free_groups(hv2_wms_tiled_group *g) {
  while (g) {
    auto *next = g->next;
    std::free(g->name);
    std::free(g->title);
    std::free(g->abstract);
    std::free(g->pad);
    std::free(g->bands);
    std::free(g->data_type);
    for (auto *p = g->first_pattern; p;) {
      auto *n = p->next;
      hv2_destroy_wms_tile_pattern(p);
      p = n;
    }
    free_groups(g->first_child);
    delete g;
    g = next;
  }
}

template <typename T>
T *nth(T *first, int index) {
  if (index < 0) return nullptr;
  for (T *p = first; p; p = p->next)
    if (index-- == 0) return p;
  return nullptr;
}

template <typename T>
int count(T *first) {
  int n = 0;
  for (T *p = first; p; p = p->next) n++;
  return n;
}

bool has_geo(const hv2_wms_layer *l) {
  return l->geo_south != DBL_MAX || l->geo_north != DBL_MAX || l->geo_west != DBL_MAX || l->geo_east != DBL_MAX;
}

}  // namespace

extern "C" {

void hv2_destroy_wms_catalog(hv2_wms_catalog *c) {
  if (!c) return;
  char **texts[] = {&c->version, &c->name, &c->title, &c->abstract, &c->get_map_get, &c->get_map_post,
                    &c->get_feature_info_get, &c->get_feature_info_post, &c->get_tile_service_get,
                    &c->get_tile_service_post, &c->gml_mime_type, &c->xml_mime_type, &c->contact_person,
                    &c->contact_organization, &c->contact_position, &c->postal_address, &c->city,
                    &c->state_province, &c->post_code, &c->country, &c->voice_telephone, &c->fax_telephone,
                    &c->email_address, &c->fees, &c->access_constraints, &c->tile_service_name,
                    &c->tile_service_title, &c->tile_service_abstract};
  for (char **t : texts) std::free(*t);
  for (auto *f = c->first_format; f;) {
    auto *n = f->next;
    std::free(f->mime);
    delete f;
    f = n;
  }
  free_layer(c->first_layer);
  free_groups(c->first_group);
  delete c;
}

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
  int n = 0;
  for (auto *f = c->first_format; f; f = f->next)
    if (!known_only || f->code != HV2_WMS_FORMAT_UNKNOWN) n++;
  return n;
}

const char *hv2_get_wms_format(hv2_wms_catalog *c, int index, int known_only) {
  if (!c || index < 0) return nullptr;
  for (auto *f = c->first_format; f; f = f->next) {
    if (known_only && f->code == HV2_WMS_FORMAT_UNKNOWN) continue;
    if (index-- == 0) return f->mime;
  }
  return nullptr;
}

int hv2_get_wms_layers_count(hv2_wms_catalog *c) { return c ? count(c->first_layer) : -1; }
hv2_wms_layer *hv2_get_wms_layer(hv2_wms_catalog *c, int index) { return c ? nth(c->first_layer, index) : nullptr; }
int hv2_is_wms_tile_service(hv2_wms_catalog *c) { return c ? (c->first_group ? 1 : 0) : -1; }
int hv2_get_wms_tiled_groups_count(hv2_wms_catalog *c) { return c ? count(c->first_group) : -1; }
hv2_wms_tiled_group *hv2_get_wms_tiled_group(hv2_wms_catalog *c, int index) {
  return c ? nth(c->first_group, index) : nullptr;
}

int hv2_has_wms_layer_children(hv2_wms_layer *l) { return (l && l->first_child) ? 1 : 0; }
int hv2_get_wms_layer_children_count(hv2_wms_layer *l) { return l ? count(l->first_child) : -1; }
hv2_wms_layer *hv2_get_wms_layer_child(hv2_wms_layer *l, int index) { return l ? nth(l->first_child, index) : nullptr; }
const char *hv2_get_wms_layer_name(hv2_wms_layer *l) { return l ? l->name : nullptr; }
const char *hv2_get_wms_layer_title(hv2_wms_layer *l) { return l ? l->title : nullptr; }
const char *hv2_get_wms_layer_abstract(hv2_wms_layer *l) { return l ? l->abstract : nullptr; }

int hv2_get_wms_layer_crs_count(hv2_wms_layer *l) {
  if (!l) return -1;
  int n = 0;
  for (auto *p = l; p; p = p->parent) n += count(p->first_crs);
  return n;
}

const char *hv2_get_wms_layer_crs(hv2_wms_layer *l, int index) {
  if (!l || index < 0) return nullptr;
  for (auto *p = l; p; p = p->parent)
    for (auto *c = p->first_crs; c; c = c->next)
      if (index-- == 0) return c->name;
  return nullptr;
}

int hv2_get_wms_layer_style_count(hv2_wms_layer *l) { return l ? count(l->first_style) : -1; }
const char *hv2_get_wms_layer_style_name(hv2_wms_layer *l, int i) {
  auto *s = l ? nth(l->first_style, i) : nullptr;
  return s ? s->name : nullptr;
}
const char *hv2_get_wms_layer_style_title(hv2_wms_layer *l, int i) {
  auto *s = l ? nth(l->first_style, i) : nullptr;
  return s ? s->title : nullptr;
}
const char *hv2_get_wms_layer_style_abstract(hv2_wms_layer *l, int i) {
  auto *s = l ? nth(l->first_style, i) : nullptr;
  return s ? s->abstract : nullptr;
}

int hv2_is_wms_layer_opaque(hv2_wms_layer *l) {
  if (!l) return -1;
  for (auto *p = l; p; p = p->parent)
    if (p->opaque >= 0) return p->opaque;
  return -1;
}

int hv2_is_wms_layer_queryable(hv2_wms_layer *l) {
  if (!l) return -1;
  for (auto *p = l; p; p = p->parent)
    if (p->queryable >= 0) return p->queryable;
  return -1;
}

double hv2_get_wms_layer_min_scale_denominator(hv2_wms_layer *l) { return l ? l->min_scale : DBL_MAX; }
double hv2_get_wms_layer_max_scale_denominator(hv2_wms_layer *l) { return l ? l->max_scale : DBL_MAX; }

int hv2_get_wms_layer_geo_bbox(hv2_wms_layer *l, double *minx, double *maxx, double *miny, double *maxy) {
  if (!l) return 0;
  const hv2_wms_layer *src = l;
  if (!has_geo(l)) {
    for (auto *p = l->parent; p; p = p->parent)
      if (has_geo(p)) {
        src = p;
        break;
      }
  }
  if (minx) *minx = src->geo_west;
  if (maxx) *maxx = src->geo_east;
  if (miny) *miny = src->geo_south;
  if (maxy) *maxy = src->geo_north;
  return 1;
}

int hv2_get_wms_layer_bbox(hv2_wms_layer *l, const char *crs, double *minx, double *maxx, double *miny,
                           double *maxy) {
  if (!l || !crs) return 0;
  for (auto *p = l; p; p = p->parent)
    for (auto *b = p->first_bbox; b; b = b->next)
      if (b->crs && !std::strcmp(b->crs, crs)) {
        if (minx) *minx = b->minx;
        if (maxx) *maxx = b->maxx;
        if (miny) *miny = b->miny;
        if (maxy) *maxy = b->maxy;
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

int hv2_get_wms_tiled_group_bbox(hv2_wms_tiled_group *g, double *minx, double *miny, double *maxx, double *maxy) {
  if (!g) return 0;
  if (minx) *minx = g->minx;
  if (miny) *miny = g->miny;
  if (maxx) *maxx = g->maxx;
  if (maxy) *maxy = g->maxy;
  return 1;
}

int hv2_get_wms_tiled_group_tile_size(hv2_wms_tiled_group *g, int *width, int *height) {
  if (!g || !g->first_pattern) return 0;
  if (width) *width = g->first_pattern->tile_width;
  if (height) *height = g->first_pattern->tile_height;
  return 1;
}

const char *hv2_get_wms_tiled_group_srs(hv2_wms_tiled_group *g) {
  return (g && g->first_pattern) ? g->first_pattern->srs : nullptr;
}
const char *hv2_get_wms_tiled_group_format(hv2_wms_tiled_group *g) {
  return (g && g->first_pattern) ? g->first_pattern->format : nullptr;
}
const char *hv2_get_wms_tiled_group_style(hv2_wms_tiled_group *g) {
  return (g && g->first_pattern) ? g->first_pattern->styles : nullptr;
}
int hv2_has_wms_tiled_group_children(hv2_wms_tiled_group *g) { return (g && g->first_child) ? 1 : 0; }
int hv2_get_wms_tiled_group_children_count(hv2_wms_tiled_group *g) { return g ? count(g->first_child) : -1; }
hv2_wms_tiled_group *hv2_get_wms_tiled_group_child(hv2_wms_tiled_group *g, int index) {
  return g ? nth(g->first_child, index) : nullptr;
}
int hv2_get_wms_tile_pattern_count(hv2_wms_tiled_group *g) { return g ? count(g->first_pattern) : -1; }
hv2_wms_tile_pattern *hv2_get_wms_tile_pattern(hv2_wms_tiled_group *g, int index) {
  return g ? nth(g->first_pattern, index) : nullptr;
}
const char *hv2_get_wms_tile_pattern_srs(hv2_wms_tiled_group *g, int i) {
  auto *p = hv2_get_wms_tile_pattern(g, i);
  return p ? p->srs : nullptr;
}
int hv2_get_wms_tile_pattern_tile_width(hv2_wms_tiled_group *g, int i) {
  auto *p = hv2_get_wms_tile_pattern(g, i);
  return p ? p->tile_width : -1;
}
int hv2_get_wms_tile_pattern_tile_height(hv2_wms_tiled_group *g, int i) {
  auto *p = hv2_get_wms_tile_pattern(g, i);
  return p ? p->tile_height : -1;
}
double hv2_get_wms_tile_pattern_origin_x(hv2_wms_tiled_group *g, int i) {
  auto *p = hv2_get_wms_tile_pattern(g, i);
  return p ? p->origin_x : DBL_MAX;
}
double hv2_get_wms_tile_pattern_origin_y(hv2_wms_tiled_group *g, int i) {
  auto *p = hv2_get_wms_tile_pattern(g, i);
  return p ? p->origin_y : DBL_MAX;
}
double hv2_get_wms_tile_pattern_extent_x(hv2_wms_tiled_group *g, int i) {
  auto *p = hv2_get_wms_tile_pattern(g, i);
  return p ? p->extent_x : DBL_MAX;
}
double hv2_get_wms_tile_pattern_extent_y(hv2_wms_tiled_group *g, int i) {
  auto *p = hv2_get_wms_tile_pattern(g, i);
  return p ? p->extent_y : DBL_MAX;
}

}  // extern "C"
