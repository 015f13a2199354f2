// GetCapabilities: loading (raw-document cache or HTTP), parsing with libxml2 and the walk
// that fills the catalogue; one walk reads the element names of WMS 1.1.x and 1.3.0.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <new>

#include "halvane/wms/wms_internal.h"

using hv2wms::attribute_text;
using hv2wms::element_text;
using hv2wms::is_element;
using hv2wms::replace_text;

namespace {

void text_into(xmlNode *n, char **field) { replace_text(field, element_text(n)); }

void read_dcp(xmlNode *dcp, char **get, char **post) {
  HV2_WMS_FOR_ELEMENTS(http, dcp) {
    if (!is_element(http, "HTTP")) continue;
    HV2_WMS_FOR_ELEMENTS(method, http) {
      char **target = is_element(method, "Get") ? get : is_element(method, "Post") ? post : nullptr;
      if (!target) continue;
      HV2_WMS_FOR_ELEMENTS(res, method) {
        if (!is_element(res, "OnlineResource")) continue;
        replace_text(target, attribute_text(res, "href"));
      }
    }
  }
}

void read_request(hv2_wms_catalog *c, xmlNode *req) {
  HV2_WMS_FOR_ELEMENTS(op, req) {
    if (is_element(op, "GetMap")) {
      HV2_WMS_FOR_ELEMENTS(ch, op) {
        if (is_element(ch, "Format")) {
          const char *t = element_text(ch);
          if (!t) continue;
          auto *f = new (std::nothrow) hv2_wms_format_entry();
          if (!f) continue;
          f->mime = hv2wms::dup_text(t);
          if (!f->mime) {
            delete f;
            continue;
          }
          f->code = hv2wms::format_code(t);
          if (c->last_format) c->last_format->next = f; else c->first_format = f;
          c->last_format = f;
        } else if (is_element(ch, "DCPType")) {
          read_dcp(ch, &c->get_map_get, &c->get_map_post);
        }
      }
    } else if (is_element(op, "GetFeatureInfo")) {
      HV2_WMS_FOR_ELEMENTS(ch, op) {
        if (is_element(ch, "Format")) {
          const char *t = element_text(ch);
          if (!t) continue;
          if (!c->gml_mime_type && (!std::strcmp(t, "text/gml") || !std::strcmp(t, "application/vnd.ogc.gml") ||
                                    !std::strcmp(t, "application/vnd.ogc.gml/3.1.1")))
            replace_text(&c->gml_mime_type, t);
          if (!std::strcmp(t, "text/xml")) replace_text(&c->xml_mime_type, t);
        } else if (is_element(ch, "DCPType")) {
          read_dcp(ch, &c->get_feature_info_get, &c->get_feature_info_post);
        }
      }
    } else if (is_element(op, "GetTileService")) {
      HV2_WMS_FOR_ELEMENTS(ch, op) {
        if (is_element(ch, "DCPType")) read_dcp(ch, &c->get_tile_service_get, &c->get_tile_service_post);
      }
    }
  }
}

void read_number(xmlNode *n, const char *attr, double *field) {
  const char *t = attr ? attribute_text(n, attr) : element_text(n);
  if (t) *field = hv2wms::read_double(t);
}

hv2_wms_layer *new_layer(hv2_wms_layer *parent) {
  auto *l = new (std::nothrow) hv2_wms_layer();
  if (!l) return nullptr;
  l->queryable = l->opaque = -1;
  l->min_scale = l->max_scale = DBL_MAX;
  l->geo_south = l->geo_north = l->geo_west = l->geo_east = DBL_MAX;
  l->parent = parent;
  return l;
}

void read_layer(hv2_wms_catalog *c, hv2_wms_layer *parent, xmlNode *node) {
  hv2_wms_layer *l = new_layer(parent);
  if (!l) return;
  if (parent) {
    if (parent->last_child) parent->last_child->next = l; else parent->first_child = l;
    parent->last_child = l;
  } else {
    if (c->last_layer) c->last_layer->next = l; else c->first_layer = l;
    c->last_layer = l;
  }
  if (const char *q = attribute_text(node, "queryable")) l->queryable = hv2wms::read_int(q);
  if (const char *o = attribute_text(node, "opaque")) l->opaque = hv2wms::read_int(o);
  HV2_WMS_FOR_ELEMENTS(ch, node) {
    if (is_element(ch, "Name")) text_into(ch, &l->name);
    else if (is_element(ch, "Title")) text_into(ch, &l->title);
    else if (is_element(ch, "Abstract")) text_into(ch, &l->abstract);
    else if (is_element(ch, "CRS") || is_element(ch, "SRS")) {
      const char *t = element_text(ch);
      if (!t) continue;
      auto *e = new (std::nothrow) hv2_wms_crs();
      if (!e) continue;
      e->name = hv2wms::dup_text(t);
      if (!e->name) {
        delete e;
        continue;
      }
      if (l->last_crs) l->last_crs->next = e; else l->first_crs = e;
      l->last_crs = e;
    } else if (is_element(ch, "EX_GeographicBoundingBox")) {
      HV2_WMS_FOR_ELEMENTS(g, ch) {
        if (is_element(g, "westBoundLongitude")) read_number(g, nullptr, &l->geo_west);
        else if (is_element(g, "eastBoundLongitude")) read_number(g, nullptr, &l->geo_east);
        else if (is_element(g, "southBoundLatitude")) read_number(g, nullptr, &l->geo_south);
        else if (is_element(g, "northBoundLatitude")) read_number(g, nullptr, &l->geo_north);
      }
    } else if (is_element(ch, "LatLonBoundingBox")) {
      read_number(ch, "minx", &l->geo_west);
      read_number(ch, "maxx", &l->geo_east);
      read_number(ch, "miny", &l->geo_south);
      read_number(ch, "maxy", &l->geo_north);
    } else if (is_element(ch, "BoundingBox")) {
      // The later of the CRS and SRS attributes wins.
      const char *crs = nullptr;
      for (xmlAttr *a = ch->properties; a; a = a->next) {
        const char *an = reinterpret_cast<const char *>(a->name);
        if (std::strcmp(an, "CRS") && std::strcmp(an, "SRS")) continue;
        if (a->children && a->children->type == XML_TEXT_NODE) crs = reinterpret_cast<const char *>(a->children->content);
      }
      if (!crs) continue;
      auto *b = new (std::nothrow) hv2_wms_bbox();
      if (!b) continue;
      b->crs = hv2wms::dup_text(crs);
      if (!b->crs) {
        delete b;
        continue;
      }
      b->minx = b->miny = b->maxx = b->maxy = DBL_MAX;
      read_number(ch, "minx", &b->minx);
      read_number(ch, "miny", &b->miny);
      read_number(ch, "maxx", &b->maxx);
      read_number(ch, "maxy", &b->maxy);
      if (l->last_bbox) l->last_bbox->next = b; else l->first_bbox = b;
      l->last_bbox = b;
    } else if (is_element(ch, "Style")) {
      auto *s = new (std::nothrow) hv2_wms_style();
      if (!s) continue;
      HV2_WMS_FOR_ELEMENTS(sc, ch) {
        if (is_element(sc, "Name")) text_into(sc, &s->name);
        else if (is_element(sc, "Title")) text_into(sc, &s->title);
        else if (is_element(sc, "Abstract")) text_into(sc, &s->abstract);
      }
      if (l->last_style) l->last_style->next = s; else l->first_style = s;
      l->last_style = s;
    } else if (is_element(ch, "MinScaleDenominator")) {
      read_number(ch, nullptr, &l->min_scale);
    } else if (is_element(ch, "MaxScaleDenominator")) {
      read_number(ch, nullptr, &l->max_scale);
    } else if (is_element(ch, "Layer")) {
      read_layer(c, l, ch);
    }
  }
}

void read_positive(xmlNode *n, int *field) {
  const char *t = element_text(n);
  if (!t) return;
  int v = hv2wms::read_int(t);
  if (v > 0) *field = v;
}

void read_service(hv2_wms_catalog *c, xmlNode *svc) {
  HV2_WMS_FOR_ELEMENTS(ch, svc) {
    if (is_element(ch, "Name")) text_into(ch, &c->name);
    else if (is_element(ch, "Title")) text_into(ch, &c->title);
    else if (is_element(ch, "Abstract")) text_into(ch, &c->abstract);
    else if (is_element(ch, "Fees")) text_into(ch, &c->fees);
    else if (is_element(ch, "AccessConstraints")) text_into(ch, &c->access_constraints);
    else if (is_element(ch, "LayerLimit")) read_positive(ch, &c->layer_limit);
    else if (is_element(ch, "MaxWidth")) read_positive(ch, &c->max_width);
    else if (is_element(ch, "MaxHeight")) read_positive(ch, &c->max_height);
    else if (is_element(ch, "ContactInformation")) {
      HV2_WMS_FOR_ELEMENTS(ci, ch) {
        if (is_element(ci, "ContactPersonPrimary")) {
          HV2_WMS_FOR_ELEMENTS(p, ci) {
            if (is_element(p, "ContactPerson")) text_into(p, &c->contact_person);
            else if (is_element(p, "ContactOrganization")) text_into(p, &c->contact_organization);
          }
        } else if (is_element(ci, "ContactPosition")) text_into(ci, &c->contact_position);
        else if (is_element(ci, "ContactAddress")) {
          HV2_WMS_FOR_ELEMENTS(a, ci) {
            if (is_element(a, "Address")) text_into(a, &c->postal_address);
            else if (is_element(a, "City")) text_into(a, &c->city);
            else if (is_element(a, "StateOrProvince")) text_into(a, &c->state_province);
            else if (is_element(a, "PostCode")) text_into(a, &c->post_code);
            else if (is_element(a, "Country")) text_into(a, &c->country);
          }
        } else if (is_element(ci, "ContactVoiceTelephone")) text_into(ci, &c->voice_telephone);
        else if (is_element(ci, "ContactFacsimileTelephone")) text_into(ci, &c->fax_telephone);
        else if (is_element(ci, "ContactElectronicMailAddress")) text_into(ci, &c->email_address);
      }
    }
  }
}

hv2_wms_catalog *new_catalog() {
  auto *c = new (std::nothrow) hv2_wms_catalog();
  if (!c) return nullptr;
  c->layer_limit = c->max_width = c->max_height = -1;
  return c;
}

}  // namespace

extern "C" {

hv2_wms_catalog *hv2_parse_wms_capabilities(const char *text) {
  if (!text) return nullptr;
  xmlDoc *doc = hv2wms::parse_xml(text, "GetCapabilities.xml");
  if (!doc) return nullptr;
  hv2_wms_catalog *c = new_catalog();
  xmlNode *root = xmlDocGetRootElement(doc);
  if (c && root) {
    replace_text(&c->version, attribute_text(root, "version"));
    HV2_WMS_FOR_ELEMENTS(ch, root) {
      if (is_element(ch, "Service")) read_service(c, ch);
      else if (is_element(ch, "Capability")) {
        HV2_WMS_FOR_ELEMENTS(cap, ch) {
          if (is_element(cap, "Request")) read_request(c, cap);
          else if (is_element(cap, "Layer")) read_layer(c, nullptr, cap);
        }
      }
    }
  }
  xmlFreeDoc(doc);
  return c;
}

hv2_wms_catalog *hv2_create_wms_catalog(hv2_wms_cache *cache, const char *url, const char *proxy, char **error) {
  if (error) *error = nullptr;
  if (!url) return nullptr;
  char *cleaned = nullptr;
  hv2_wms_buffer headers, body;
  hv2_init_wms_buffer(&headers);
  hv2_init_wms_buffer(&body);
  bool downloaded = false;
  if (char *stored = hv2_find_wms_cached_response(cache, url)) {
    cleaned = hv2_clean_wms_xml_text(stored);
    std::free(stored);
  } else {
    int status = -1;
    if (!hv2_wms_transfer(url, proxy, 0, &status, &headers, &body)) return nullptr;
    downloaded = true;
    cleaned = hv2_clean_wms_xml_buffer(&body);
  }
  hv2_wms_catalog *c = nullptr;
  if (cleaned) {
    c = hv2_parse_wms_capabilities(cleaned);
    std::free(cleaned);
  }
  if (c && c->get_tile_service_get) {
    bool loaded = false;
    for (int attempt = 0; attempt < 5 && !loaded; attempt++) loaded = hv2_load_wms_tile_service(cache, c, proxy) == 1;
    if (!loaded) {
      hv2_destroy_wms_catalog(c);
      c = nullptr;
    }
  }
  if (c && downloaded && body.length <= static_cast<size_t>(INT32_MAX))
    hv2_add_wms_cached_response(cache, url, body.data, static_cast<int>(body.length));
  hv2_reset_wms_buffer(&headers);
  hv2_reset_wms_buffer(&body);
  return c;
}

}  // extern "C"
