// Tiled services: loading and parsing the GetTileService document, tile patterns (a
// GetMap query with a fixed size and grid box) and the URL of one tile.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <sqlite3.h>

#include "halvane/wms/wms_internal.h"

using hv2wms::attribute_text;
using hv2wms::element_text;
using hv2wms::is_element;
using hv2wms::replace_text;

namespace {

char *dup_range(const char *s, size_t n) {
  auto *out = static_cast<char *>(std::malloc(n + 1));
  if (!out) return nullptr;
  std::memcpy(out, s, n);
  out[n] = 0;
  return out;
}

hv2_wms_tiled_group *new_group() {
  auto *g = new (std::nothrow) hv2_wms_tiled_group();
  if (!g) return nullptr;
  g->miny = g->maxy = g->minx = g->maxx = DBL_MAX;
  return g;
}

void append_group(hv2_wms_tiled_group *g, hv2_wms_tiled_group **first, hv2_wms_tiled_group **last) {
  if (*last) (*last)->next = g; else *first = g;
  *last = g;
}

void read_names(hv2_wms_tiled_group *g, xmlNode *ch) {
  if (is_element(ch, "Name")) replace_text(&g->name, element_text(ch));
  else if (is_element(ch, "Title")) replace_text(&g->title, element_text(ch));
  else if (is_element(ch, "Abstract")) replace_text(&g->abstract, element_text(ch));
}

void read_group(xmlNode *node, hv2_wms_tiled_group **first, hv2_wms_tiled_group **last) {
  hv2_wms_tiled_group *g = new_group();
  if (!g) return;
  append_group(g, first, last);
  HV2_WMS_FOR_ELEMENTS(ch, node) {
    read_names(g, ch);
    if (is_element(ch, "LatLonBoundingBox")) {
      if (const char *t = attribute_text(ch, "minx")) g->minx = hv2wms::read_double(t);
      if (const char *t = attribute_text(ch, "miny")) g->miny = hv2wms::read_double(t);
      if (const char *t = attribute_text(ch, "maxx")) g->maxx = hv2wms::read_double(t);
      if (const char *t = attribute_text(ch, "maxy")) g->maxy = hv2wms::read_double(t);
    } else if (is_element(ch, "Pad")) replace_text(&g->pad, element_text(ch));
    else if (is_element(ch, "Bands")) replace_text(&g->bands, element_text(ch));
    else if (is_element(ch, "DataType")) replace_text(&g->data_type, element_text(ch));
    else if (is_element(ch, "TilePattern")) {
      const char *t = element_text(ch);
      if (!t) continue;
      size_t n = std::strcspn(t, " \t\r\n");
      if (n == 0) continue;
      char *text = dup_range(t, n);
      if (!text) continue;
      hv2_wms_tile_pattern *p = hv2_create_wms_tile_pattern(text);
      if (!p) continue;
      if (g->last_pattern) g->last_pattern->next = p; else g->first_pattern = p;
      g->last_pattern = p;
    }
  }
}

void read_container(xmlNode *node, hv2_wms_tiled_group **first, hv2_wms_tiled_group **last) {
  hv2_wms_tiled_group *g = new_group();
  if (!g) return;
  append_group(g, first, last);
  HV2_WMS_FOR_ELEMENTS(ch, node) {
    read_names(g, ch);
    if (is_element(ch, "TiledGroup")) read_group(ch, &g->first_child, &g->last_child);
    else if (is_element(ch, "TiledGroups")) read_container(ch, &g->first_child, &g->last_child);
  }
}

void free_args(hv2_wms_tile_pattern_arg *a) {
  while (a) {
    auto *n = a->next;
    std::free(a->key);
    std::free(a->value);
    delete a;
    a = n;
  }
}

bool same_key(const char *key, const char *name) { return key && sqlite3_stricmp(key, name) == 0; }

// Appends the pairs of a pattern as written: key=value, key= without value, and the bare
// value of a piece that had no '='.
void write_pairs(std::string &out, const hv2_wms_tile_pattern *p, const double *bbox) {
  bool firstp = true;
  for (auto *a = p->first_arg; a; a = a->next) {
    if (!firstp) out += '&';
    firstp = false;
    if (a->key) {
      out += a->key;
      out += '=';
      if (bbox && same_key(a->key, "bbox")) {
        char *v = sqlite3_mprintf("%1.6f,%1.6f,%1.6f,%1.6f", bbox[0], bbox[1], bbox[2], bbox[3]);
        if (v) out += v;
        sqlite3_free(v);
      } else if (a->value) {
        out += a->value;
      }
    } else if (a->value) {
      out += a->value;
    }
  }
}

char *to_sqlite_text(const std::string &s) {
  auto *out = static_cast<char *>(sqlite3_malloc64(s.size() + 1));
  if (!out) return nullptr;
  std::memcpy(out, s.data(), s.size() + 1);
  return out;
}

}  // namespace

namespace hv2wms {

void walk_tile_service(hv2_wms_catalog *c, xmlNode *root) {
  HV2_WMS_FOR_ELEMENTS(ch, root) {
    if (is_element(ch, "Service")) {
      HV2_WMS_FOR_ELEMENTS(s, ch) {
        if (is_element(s, "Name")) replace_text(&c->tile_service_name, element_text(s));
        else if (is_element(s, "Title")) replace_text(&c->tile_service_title, element_text(s));
        else if (is_element(s, "Abstract")) replace_text(&c->tile_service_abstract, element_text(s));
      }
    } else if (is_element(ch, "TiledPatterns")) {
      HV2_WMS_FOR_ELEMENTS(t, ch) {
        if (is_element(t, "TiledGroup")) read_group(t, &c->first_group, &c->last_group);
        else if (is_element(t, "TiledGroups")) read_container(t, &c->first_group, &c->last_group);
      }
    }
  }
}

}  // namespace hv2wms

extern "C" {

void hv2_parse_wms_tile_service(hv2_wms_catalog *catalog, const char *text) {
  if (!catalog || !text) return;
  xmlDoc *doc = hv2wms::parse_xml(text, "GetTileService.xml");
  if (!doc) return;
  if (xmlNode *root = xmlDocGetRootElement(doc)) hv2wms::walk_tile_service(catalog, root);
  xmlFreeDoc(doc);
}

int hv2_load_wms_tile_service(hv2_wms_cache *cache, hv2_wms_catalog *catalog, const char *proxy) {
  if (!catalog || !catalog->get_tile_service_get) return 0;
  char *url = sqlite3_mprintf("%srequest=GetTileService", catalog->get_tile_service_get);
  if (!url) return 0;
  char *cleaned = nullptr;
  if (char *stored = hv2_find_wms_cached_response(cache, url)) {
    cleaned = hv2_clean_wms_xml_text(stored);
    std::free(stored);
  } else {
    hv2_wms_buffer headers, body;
    hv2_init_wms_buffer(&headers);
    hv2_init_wms_buffer(&body);
    int status = -1;
    if (!hv2_wms_transfer(url, proxy, 0, &status, &headers, &body)) {
      sqlite3_free(url);
      return 0;
    }
    cleaned = hv2_clean_wms_xml_buffer(&body);
    if (body.length <= static_cast<size_t>(INT32_MAX))
      hv2_add_wms_cached_response(cache, url, body.data, static_cast<int>(body.length));
    hv2_reset_wms_buffer(&headers);
    hv2_reset_wms_buffer(&body);
  }
  sqlite3_free(url);
  if (!cleaned) return 0;
  hv2_parse_wms_tile_service(catalog, cleaned);
  std::free(cleaned);
  return 1;
}

hv2_wms_tile_pattern *hv2_create_wms_tile_pattern(char *text) {
  if (!text) return nullptr;
  auto *p = new (std::nothrow) hv2_wms_tile_pattern();
  if (!p) {
    std::free(text);
    return nullptr;
  }
  p->text = text;
  p->origin_x = p->origin_y = p->extent_x = p->extent_y = DBL_MAX;
  const char *s = text;
  for (;;) {
    const char *amp = std::strchr(s, '&');
    size_t n = amp ? static_cast<size_t>(amp - s) : std::strlen(s);
    auto *a = new (std::nothrow) hv2_wms_tile_pattern_arg();
    if (a) {
      const char *eq = nullptr;
      for (size_t i = 0; i < n; i++)
        if (s[i] == '=') eq = s + i;
      if (eq) {
        size_t kl = static_cast<size_t>(eq - s);
        size_t vl = n - kl - 1;
        if (kl) a->key = dup_range(s, kl);
        if (vl) a->value = dup_range(eq + 1, vl);
      } else if (n) {
        a->value = dup_range(s, n);  // written back as it stood
      }
      if (p->last_arg) p->last_arg->next = a; else p->first_arg = a;
      p->last_arg = a;
    }
    if (!amp) break;
    s = amp + 1;
  }
  for (auto *a = p->first_arg; a; a = a->next) {
    if (!a->key) continue;
    if (same_key(a->key, "format")) p->format = a->value;
    else if (same_key(a->key, "srs")) p->srs = a->value;
    else if (same_key(a->key, "styles")) p->styles = a->value;
    else if (same_key(a->key, "width")) p->tile_width = a->value ? hv2wms::read_int(a->value) : 0;
    else if (same_key(a->key, "height")) p->tile_height = a->value ? hv2wms::read_int(a->value) : 0;
    else if (same_key(a->key, "bbox")) {
      double v[4] = {DBL_MAX, DBL_MAX, DBL_MAX, DBL_MAX};
      if (a->value) {
        const char *q = a->value;
        for (int i = 0; i < 4; i++) {
          v[i] = hv2wms::read_double(q);
          const char *comma = std::strchr(q, ',');
          if (!comma) break;
          q = comma + 1;
        }
      }
      p->origin_x = v[0];
      p->origin_y = v[3];
      p->extent_x = v[2] - v[0];
      p->extent_y = v[3] - v[1];
    }
  }
  return p;
}

hv2_wms_tile_pattern *hv2_clone_wms_tile_pattern(const hv2_wms_tile_pattern *pattern) {
  if (!pattern) return nullptr;
  char *text = hv2wms::dup_text(pattern->text);
  return text ? hv2_create_wms_tile_pattern(text) : nullptr;
}

void hv2_destroy_wms_tile_pattern(hv2_wms_tile_pattern *pattern) {
  if (!pattern) return;
  free_args(pattern->first_arg);
  std::free(pattern->text);
  delete pattern;
}

char *hv2_get_wms_tile_pattern_request(const hv2_wms_tile_pattern *pattern) {
  if (!pattern || !pattern->first_arg) return nullptr;
  try {
    std::string out;
    write_pairs(out, pattern, nullptr);
    return to_sqlite_text(out);
  } catch (...) {
    return nullptr;
  }
}

char *hv2_build_wms_tile_url(const hv2_wms_tile_pattern *pattern, const char *base_url, double x, double y) {
  if (!pattern) return nullptr;
  try {
    std::string out = base_url ? base_url : "";
    double bbox[4] = {x, y, x + pattern->extent_x, y + pattern->extent_y};
    write_pairs(out, pattern, bbox);
    return to_sqlite_text(out);
  } catch (...) {
    return nullptr;
  }
}

}  // extern "C"
