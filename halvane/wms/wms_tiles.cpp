// Tiled services: loading and parsing the GetTileService document, tile patterns (a
// GetMap query with a fixed size and grid box) and the URL of one tile.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <vector>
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

using GroupList = std::vector<hv2_wms_tiled_group *>;

bool same_key(const char *key, const char *name);

// Why a pattern's tile size is refused ("" when both sides are within 0 ...
// HV2_WMS_MAX_TILE_SIDE; 0 is a side the pattern does not give), quoting the sides as the
// pattern writes them: a server's forged size never becomes a buffer or a grid of that size.
std::string tile_size_refusal(const hv2_wms_tile_pattern *p) {
  const char *width = nullptr, *height = nullptr;
  for (auto *a = p->first_arg; a; a = a->next) {
    if (same_key(a->key, "width")) width = a->value;
    if (same_key(a->key, "height")) height = a->value;
  }
  const auto side = [](const char *name, int value, const char *text) -> std::string {
    if (value >= 0 && value <= HV2_WMS_MAX_TILE_SIDE) return "";
    const std::string written = text != nullptr ? "\"" + hv2wms::shown_text(text, 40) + "\"" : std::string("none");
    return std::string("the tile pattern's ") + name + " (" + written + ") is not within 0 ... " +
           std::to_string(HV2_WMS_MAX_TILE_SIDE) + " pixels";
  };
  std::string why = side("width", p->tile_width, width);
  if (why.empty()) why = side("height", p->tile_height, height);
  return why;
}

hv2_wms_tiled_group *new_group(GroupList &list) {
  auto owned = std::make_unique<hv2_wms_tiled_group>();
  list.push_back(owned.get());
  return owned.release();
}

void read_names(hv2_wms_tiled_group *g, xmlNode *ch) {
  if (is_element(ch, "Name"))
    replace_text(&g->name, element_text(ch));
  else if (is_element(ch, "Title"))
    replace_text(&g->title, element_text(ch));
  else if (is_element(ch, "Abstract"))
    replace_text(&g->abstract, element_text(ch));
}

// A pattern whose tile size is refused is not added to its group; the reason is kept with the
// catalogue (`refusals`).
void read_group(xmlNode *node, GroupList &list, std::string &refusals) {
  hv2_wms_tiled_group *g = new_group(list);
  HV2_WMS_FOR_ELEMENTS(ch, node) {
    read_names(g, ch);
    if (is_element(ch, "LatLonBoundingBox")) {
      if (const char *t = attribute_text(ch, "minx")) g->minx = hv2wms::read_double(t);
      if (const char *t = attribute_text(ch, "miny")) g->miny = hv2wms::read_double(t);
      if (const char *t = attribute_text(ch, "maxx")) g->maxx = hv2wms::read_double(t);
      if (const char *t = attribute_text(ch, "maxy")) g->maxy = hv2wms::read_double(t);
    } else if (is_element(ch, "Pad"))
      replace_text(&g->pad, element_text(ch));
    else if (is_element(ch, "Bands"))
      replace_text(&g->bands, element_text(ch));
    else if (is_element(ch, "DataType"))
      replace_text(&g->data_type, element_text(ch));
    else if (is_element(ch, "TilePattern")) {
      const char *t = element_text(ch);
      if (!t) continue;
      size_t n = std::strcspn(t, " \t\r\n");
      if (n == 0) continue;
      char *text = dup_range(t, n);
      if (!text) continue;
      hv2_wms_tile_pattern *p = hv2_create_wms_tile_pattern(text);
      if (!p) continue;
      if (const std::string why = tile_size_refusal(p); !why.empty()) {
        try {
          refusals += (g->name != nullptr ? std::string(g->name) : std::string("a tiled group")) + ": " + why + "\n";
        } catch (...) {
        }
        hv2_destroy_wms_tile_pattern(p);
        continue;
      }
      try {
        g->patterns.push_back(p);
      } catch (...) {
        hv2_destroy_wms_tile_pattern(p);
        throw;
      }
    }
  }
}

void read_container(xmlNode *node, GroupList &list, std::string &refusals) {
  hv2_wms_tiled_group *g = new_group(list);
  HV2_WMS_FOR_ELEMENTS(ch, node) {
    read_names(g, ch);
    if (is_element(ch, "TiledGroup"))
      read_group(ch, g->children, refusals);
    else if (is_element(ch, "TiledGroups"))
      read_container(ch, g->children, refusals);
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
    // The pieces come from the server: each is kept in query form, so that nothing it
    // holds starts another parameter, a fragment or a broken escape.
    auto put = [&](const char *text) {
      if (bbox)
        hv2wms::append_query_text(out, text);
      else
        out += text;  // the request text as the pattern spells it
    };
    if (a->key) {
      put(a->key);
      out += '=';
      if (bbox && same_key(a->key, "bbox")) {
        char *v = sqlite3_mprintf("%1.6f,%1.6f,%1.6f,%1.6f", bbox[0], bbox[1], bbox[2], bbox[3]);
        if (v) out += v;
        sqlite3_free(v);
      } else if (a->value) {
        put(a->value);
      }
    } else if (a->value) {
      put(a->value);
    }
  }
}


}  // namespace

namespace hv2wms {

void walk_tile_service(hv2_wms_catalog *c, xmlNode *root) {
  HV2_WMS_FOR_ELEMENTS(ch, root) {
    if (is_element(ch, "Service")) {
      HV2_WMS_FOR_ELEMENTS(s, ch) {
        if (is_element(s, "Name"))
          replace_text(&c->tile_service_name, element_text(s));
        else if (is_element(s, "Title"))
          replace_text(&c->tile_service_title, element_text(s));
        else if (is_element(s, "Abstract"))
          replace_text(&c->tile_service_abstract, element_text(s));
      }
    } else if (is_element(ch, "TiledPatterns")) {
      HV2_WMS_FOR_ELEMENTS(t, ch) {
        if (is_element(t, "TiledGroup"))
          read_group(t, c->groups, c->tile_refusals);
        else if (is_element(t, "TiledGroups"))
          read_container(t, c->groups, c->tile_refusals);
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
  try {
    if (xmlNode *root = xmlDocGetRootElement(doc)) hv2wms::walk_tile_service(catalog, root);
  } catch (...) {
  }
  xmlFreeDoc(doc);
}

int hv2_load_wms_tile_service_ex(hv2_wms_cache *cache, hv2_wms_catalog *catalog, const char *proxy,
                                 const hv2_wms_request_options *options, char **error) {
  if (error) *error = nullptr;
  if (!catalog || !catalog->get_tile_service_get) {
    hv2wms::set_error(error, "the service announces no GetTileService address");
    return 0;
  }
  char *cleaned = nullptr;
  try {
    std::string url = catalog->get_tile_service_get;
    url += hv2wms::query_separator(catalog->get_tile_service_get);
    url += "request=GetTileService";
    if (char *stored = hv2_find_wms_cached_response(cache, url.c_str())) {
      cleaned = hv2_clean_wms_xml_text(stored);
      std::free(stored);
    } else {
      hv2_wms_buffer headers, body;
      hv2_init_wms_buffer(&headers);
      hv2_init_wms_buffer(&body);
      std::string reason;
      // GetTileService follows no redirect.
      if (!hv2wms::transfer(url.c_str(), proxy, options, &headers, &body, &reason, hv2wms::TransferLimits(), false)) {
        hv2wms::set_error(error, reason);
        return 0;
      }
      cleaned = hv2_clean_wms_xml_buffer(&body);
      if (body.length <= static_cast<size_t>(INT32_MAX))
        hv2wms::add_cached_response(cache, url.c_str(), body.data, static_cast<int>(body.length),
                                    hv2wms::kSessionLifetime);
      hv2_reset_wms_buffer(&headers);
      hv2_reset_wms_buffer(&body);
    }
  } catch (...) {
    std::free(cleaned);
    hv2wms::set_error(error, "out of memory");
    return 0;
  }
  if (!cleaned) {
    hv2wms::set_error(error, "the GetTileService answer is empty");
    return 0;
  }
  hv2_parse_wms_tile_service(catalog, cleaned);
  std::free(cleaned);
  return 1;
}

int hv2_load_wms_tile_service(hv2_wms_cache *cache, hv2_wms_catalog *catalog, const char *proxy) {
  return hv2_load_wms_tile_service_ex(cache, catalog, proxy, nullptr, nullptr);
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
      if (p->last_arg)
        p->last_arg->next = a;
      else
        p->first_arg = a;
      p->last_arg = a;
    }
    if (!amp) break;
    s = amp + 1;
  }
  for (auto *a = p->first_arg; a; a = a->next) {
    if (!a->key) continue;
    if (same_key(a->key, "format"))
      p->format = a->value;
    else if (same_key(a->key, "srs"))
      p->srs = a->value;
    else if (same_key(a->key, "styles"))
      p->styles = a->value;
    else if (same_key(a->key, "width"))
      p->tile_width = a->value ? hv2wms::read_int(a->value) : 0;
    else if (same_key(a->key, "height"))
      p->tile_height = a->value ? hv2wms::read_int(a->value) : 0;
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

int hv2_check_wms_tile_pattern(const hv2_wms_tile_pattern *pattern, char **reason) {
  if (reason) *reason = nullptr;
  if (!pattern) {
    hv2wms::set_error(reason, "no tile pattern");
    return 0;
  }
  try {
    const std::string why = tile_size_refusal(pattern);
    if (why.empty()) return 1;
    hv2wms::set_error(reason, why);
  } catch (...) {
    hv2wms::set_error(reason, "out of memory");
  }
  return 0;
}

const char *hv2_get_wms_tile_service_refusals(hv2_wms_catalog *catalog) {
  return catalog != nullptr && !catalog->tile_refusals.empty() ? catalog->tile_refusals.c_str() : nullptr;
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
    return hv2wms::to_sqlite_text(out);
  } catch (...) {
    return nullptr;
  }
}

char *hv2_build_wms_tile_url(const hv2_wms_tile_pattern *pattern, const char *base_url, double x, double y) {
  if (!pattern) return nullptr;
  try {
    std::string out = base_url ? base_url : "";
    if (base_url && *base_url) out += hv2wms::query_separator(base_url);
    double bbox[4] = {x, y, x + pattern->extent_x, y + pattern->extent_y};
    write_pairs(out, pattern, bbox);
    return hv2wms::to_sqlite_text(out);
  } catch (...) {
    return nullptr;
  }
}

}  // extern "C"
