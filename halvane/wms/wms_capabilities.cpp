// GetCapabilities: loading (raw-document cache or HTTP), parsing with libxml2 and the walk
// that fills the catalogue; one walk reads the element names of WMS 1.1.x and 1.3.0.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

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
          char *mime = hv2wms::dup_text(t);
          if (!mime) continue;
          c->formats.push_back({hv2wms::format_code(t), mime});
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

void read_layer(hv2_wms_catalog *c, hv2_wms_layer *parent, xmlNode *node) {
  auto owned = std::make_unique<hv2_wms_layer>();
  hv2_wms_layer *l = owned.get();
  l->parent = parent;
  if (parent)
    parent->children.push_back(l);
  else
    c->layers.push_back(l);
  owned.release();
  if (const char *q = attribute_text(node, "queryable")) l->queryable = hv2wms::read_int(q);
  if (const char *o = attribute_text(node, "opaque")) l->opaque = hv2wms::read_int(o);
  HV2_WMS_FOR_ELEMENTS(ch, node) {
    const char *n = reinterpret_cast<const char *>(ch->name);
    if (!std::strcmp(n, "Name"))
      text_into(ch, &l->name);
    else if (!std::strcmp(n, "Title"))
      text_into(ch, &l->title);
    else if (!std::strcmp(n, "Abstract"))
      text_into(ch, &l->abstract);
    else if (!std::strcmp(n, "CRS") || !std::strcmp(n, "SRS")) {
      const char *t = element_text(ch);
      if (!t) continue;
      char *name = hv2wms::dup_text(t);
      if (name) l->crs.push_back(name);
    } else if (!std::strcmp(n, "EX_GeographicBoundingBox")) {
      HV2_WMS_FOR_ELEMENTS(g, ch) {
        if (is_element(g, "westBoundLongitude"))
          read_number(g, nullptr, &l->geo_west);
        else if (is_element(g, "eastBoundLongitude"))
          read_number(g, nullptr, &l->geo_east);
        else if (is_element(g, "southBoundLatitude"))
          read_number(g, nullptr, &l->geo_south);
        else if (is_element(g, "northBoundLatitude"))
          read_number(g, nullptr, &l->geo_north);
      }
    } else if (!std::strcmp(n, "LatLonBoundingBox")) {
      read_number(ch, "minx", &l->geo_west);
      read_number(ch, "maxx", &l->geo_east);
      read_number(ch, "miny", &l->geo_south);
      read_number(ch, "maxy", &l->geo_north);
    } else if (!std::strcmp(n, "BoundingBox")) {
      // The later of the CRS and SRS attributes wins.
      const char *crs = nullptr;
      for (xmlAttr *a = ch->properties; a; a = a->next) {
        const char *an = reinterpret_cast<const char *>(a->name);
        if (std::strcmp(an, "CRS") && std::strcmp(an, "SRS")) continue;
        if (a->children && a->children->type == XML_TEXT_NODE)
          crs = reinterpret_cast<const char *>(a->children->content);
      }
      if (!crs) continue;
      hv2_wms_bbox b{hv2wms::dup_text(crs), DBL_MAX, DBL_MAX, DBL_MAX, DBL_MAX};
      if (!b.crs) continue;
      read_number(ch, "minx", &b.minx);
      read_number(ch, "miny", &b.miny);
      read_number(ch, "maxx", &b.maxx);
      read_number(ch, "maxy", &b.maxy);
      l->bboxes.push_back(b);
    } else if (!std::strcmp(n, "Style")) {
      hv2_wms_style st{nullptr, nullptr, nullptr};
      HV2_WMS_FOR_ELEMENTS(sc, ch) {
        if (is_element(sc, "Name"))
          text_into(sc, &st.name);
        else if (is_element(sc, "Title"))
          text_into(sc, &st.title);
        else if (is_element(sc, "Abstract"))
          text_into(sc, &st.abstract);
      }
      try {
        l->styles.push_back(st);
      } catch (...) {
        std::free(st.name);
        std::free(st.title);
        std::free(st.abstract);
        throw;
      }
    } else if (!std::strcmp(n, "MinScaleDenominator")) {
      read_number(ch, nullptr, &l->min_scale);
    } else if (!std::strcmp(n, "MaxScaleDenominator")) {
      read_number(ch, nullptr, &l->max_scale);
    } else if (!std::strcmp(n, "Layer")) {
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
    if (is_element(ch, "Name"))
      text_into(ch, &c->name);
    else if (is_element(ch, "Title"))
      text_into(ch, &c->title);
    else if (is_element(ch, "Abstract"))
      text_into(ch, &c->abstract);
    else if (is_element(ch, "Fees"))
      text_into(ch, &c->fees);
    else if (is_element(ch, "AccessConstraints"))
      text_into(ch, &c->access_constraints);
    else if (is_element(ch, "LayerLimit"))
      read_positive(ch, &c->layer_limit);
    else if (is_element(ch, "MaxWidth"))
      read_positive(ch, &c->max_width);
    else if (is_element(ch, "MaxHeight"))
      read_positive(ch, &c->max_height);
    else if (is_element(ch, "ContactInformation")) {
      HV2_WMS_FOR_ELEMENTS(ci, ch) {
        if (is_element(ci, "ContactPersonPrimary")) {
          HV2_WMS_FOR_ELEMENTS(p, ci) {
            if (is_element(p, "ContactPerson"))
              text_into(p, &c->contact_person);
            else if (is_element(p, "ContactOrganization"))
              text_into(p, &c->contact_organization);
          }
        } else if (is_element(ci, "ContactPosition"))
          text_into(ci, &c->contact_position);
        else if (is_element(ci, "ContactAddress")) {
          HV2_WMS_FOR_ELEMENTS(a, ci) {
            if (is_element(a, "Address"))
              text_into(a, &c->postal_address);
            else if (is_element(a, "City"))
              text_into(a, &c->city);
            else if (is_element(a, "StateOrProvince"))
              text_into(a, &c->state_province);
            else if (is_element(a, "PostCode"))
              text_into(a, &c->post_code);
            else if (is_element(a, "Country"))
              text_into(a, &c->country);
          }
        } else if (is_element(ci, "ContactVoiceTelephone"))
          text_into(ci, &c->voice_telephone);
        else if (is_element(ci, "ContactFacsimileTelephone"))
          text_into(ci, &c->fax_telephone);
        else if (is_element(ci, "ContactElectronicMailAddress"))
          text_into(ci, &c->email_address);
      }
    }
  }
}

hv2_wms_catalog *parse_capabilities(const char *text, std::string *reason) {
  xmlDoc *doc = hv2wms::parse_xml(text, "GetCapabilities.xml", reason);
  if (!doc) return nullptr;
  hv2_wms_catalog *c = nullptr;
  try {
    c = new hv2_wms_catalog();
    xmlNode *root = xmlDocGetRootElement(doc);
    if (root) {
      replace_text(&c->version, attribute_text(root, "version"));
      HV2_WMS_FOR_ELEMENTS(ch, root) {
        if (is_element(ch, "Service"))
          read_service(c, ch);
        else if (is_element(ch, "Capability")) {
          HV2_WMS_FOR_ELEMENTS(cap, ch) {
            if (is_element(cap, "Request"))
              read_request(c, cap);
            else if (is_element(cap, "Layer"))
              read_layer(c, nullptr, cap);
          }
        }
      }
    }
    hv2wms::finish_catalog(c);
  } catch (...) {
    delete c;
    c = nullptr;
    if (reason) *reason = "out of memory while reading the capabilities";
  }
  xmlFreeDoc(doc);
  return c;
}

hv2_wms_catalog *create_catalog(hv2_wms_cache *cache, const char *url, const char *proxy,
                                const hv2_wms_request_options *options, std::string *reason) {
  if (!url || !*url) {
    *reason = "no GetCapabilities URL";
    return nullptr;
  }
  char *cleaned = nullptr;
  hv2_wms_buffer headers, body;
  hv2_init_wms_buffer(&headers);
  hv2_init_wms_buffer(&body);
  bool downloaded = false;
  if (char *stored = hv2_find_wms_cached_response(cache, url)) {
    cleaned = hv2_clean_wms_xml_text(stored);
    std::free(stored);
  } else {
    if (!hv2wms::transfer(url, proxy, options, &headers, &body, reason)) return nullptr;
    downloaded = true;
    cleaned = hv2_clean_wms_xml_buffer(&body);
  }
  hv2_wms_catalog *c = nullptr;
  if (!cleaned) {
    *reason = "the GetCapabilities answer is empty";
  } else {
    c = parse_capabilities(cleaned, reason);
    std::free(cleaned);
  }
  if (c && c->get_tile_service_get) {
    bool loaded = false;
    std::string last;
    // One attempt: a server that failed to answer (or stalled until the deadline) is not
    // asked again while the user waits for the catalogue.
    char *why = nullptr;
    loaded = hv2_load_wms_tile_service_ex(cache, c, proxy, options, &why) == 1;
    if (why) last = why;
    std::free(why);
    if (!loaded) {
      hv2_destroy_wms_catalog(c);
      c = nullptr;
      *reason = "the GetTileService document could not be loaded: " + last;
    }
  }
  if (c && downloaded && body.length <= static_cast<size_t>(INT32_MAX))
    hv2_add_wms_cached_response(cache, url, body.data, static_cast<int>(body.length));
  hv2_reset_wms_buffer(&headers);
  hv2_reset_wms_buffer(&body);
  return c;
}

}  // namespace

extern "C" {

hv2_wms_catalog *hv2_parse_wms_capabilities(const char *text) {
  if (!text) return nullptr;
  return parse_capabilities(text, nullptr);
}

hv2_wms_catalog *hv2_create_wms_catalog_ex(hv2_wms_cache *cache, const char *url, const char *proxy,
                                           const hv2_wms_request_options *options, char **error) {
  if (error) *error = nullptr;
  try {
    std::string reason;
    hv2_wms_catalog *c = create_catalog(cache, url, proxy, options, &reason);
    if (!c) hv2wms::set_error(error, reason);
    return c;
  } catch (...) {
    hv2wms::set_error(error, "out of memory");
    return nullptr;
  }
}

hv2_wms_catalog *hv2_create_wms_catalog(hv2_wms_cache *cache, const char *url, const char *proxy, char **error) {
  return hv2_create_wms_catalog_ex(cache, url, proxy, nullptr, error);
}

}  // extern "C"
