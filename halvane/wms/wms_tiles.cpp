// Tiled services: loading and parsing the GetTileService document, tile patterns (a
// GetMap query with a fixed size and grid box) and the URL of one tile.
#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <vector>
#include <string>

#include <sqlite3.h>

#include "halvane/raster/test_fault.h"
#include "halvane/wms/wms_internal.h"

namespace {

char *dup_range(const char *s, size_t n) {
  auto *out = static_cast<char *>(std::malloc(n + 1));
  if (!out) return nullptr;
  std::memcpy(out, s, n);
  out[n] = 0;
  return out;
}

bool same_key(const char *key, const char *name);

// A pattern piece as the server reads it once it decodes the query: each "%XX" escape the byte
// it stands for (the text stays as written in the tile URL, so what is judged here is what the
// server is sent).
std::string unescaped(const char *text) {
  const auto hex = [](char ch) {
    return ch >= '0' && ch <= '9'   ? ch - '0'
           : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
           : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                    : -1;
  };
  std::string out;
  for (const char *p = text; *p; p++) {
    if (*p == '%' && hex(p[1]) >= 0 && hex(p[2]) >= 0) {
      out += static_cast<char>(hex(p[1]) * 16 + hex(p[2]));
      p += 2;
    } else {
      out += *p;
    }
  }
  return out;
}

// A pair's value as a number of pixels, as the server reads it.
int read_side(const char *value) { return value ? hv2wms::read_int(unescaped(value).c_str()) : 0; }

}  // namespace

// Why a pattern's tile size is refused ("" when both sides are within 0 ...
// HV2_WMS_MAX_TILE_SIDE; 0 is a side the pattern does not give), quoting the sides as the
// pattern writes them: a server's forged size never becomes a buffer or a grid of that size.

std::string hv2wms::tile_size_refusal(const hv2_wms_tile_pattern *p) {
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

namespace {

void free_args(hv2_wms_tile_pattern_arg *a) {
  while (a) {
    auto *n = a->next;
    std::free(a->key);
    std::free(a->value);
    delete a;
    a = n;
  }
}

// A pattern may be a whole GetMap URL, so its first piece holds the address as well
// ("http://host/wms?WIDTH"): the parameter's name is what stands behind the query's '?'.
// Names compare in any case, with their escapes decoded ("WID%54H" is the width).
bool same_key(const char *key, const char *name) {
  if (!key) return false;
  const char *query = std::strrchr(key, '?');
  return sqlite3_stricmp(unescaped(query ? query + 1 : key).c_str(), name) == 0;
}

// Where the query of a piece starts: behind the last '?' of its key (of its text when it has
// no '='), or at its start.
const char *query_start(const hv2_wms_tile_pattern_arg *a) {
  const char *text = a->key ? a->key : a->value;
  const char *q = text ? std::strrchr(text, '?') : nullptr;
  return q ? q + 1 : text;
}

// Appends the pairs of a pattern as written: key=value, key= without value, and the bare
// value of a piece that had no '='. For a tile URL (`bbox` given) the pieces form a query:
// the address in front of a whole-URL pattern's first piece stands only where there is no
// base URL (kept in URL form); behind a base the pattern's query alone follows it.
void write_pairs(std::string &out, const hv2_wms_tile_pattern *p, const double *bbox, bool base = false) {
  bool firstp = true;
  for (auto *a = p->first_arg; a; a = a->next) {
    const char *key = a->key;
    const char *value = a->value;
    if (bbox && a == p->first_arg) {
      const char *query = query_start(a);
      const char *text = key ? key : value;
      if (!base && text != nullptr && query != text) {
        hv2wms::append_query_text(out, std::string(text, static_cast<size_t>(query - text - 1)).c_str());
        out += '?';
      }
      if (key)
        key = query;
      else
        value = query;
      if (!key && (value == nullptr || *value == 0)) continue;  // nothing but the address
    }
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
    if (key) {
      put(key);
      out += '=';
      if (bbox && same_key(a->key, "bbox")) {
        char *v = sqlite3_mprintf("%1.6f,%1.6f,%1.6f,%1.6f", bbox[0], bbox[1], bbox[2], bbox[3]);
        if (v) out += v;
        sqlite3_free(v);
      } else if (value) {
        put(value);
      }
    } else if (value) {
      put(value);
    }
  }
}


}  // namespace

extern "C" {

void hv2_parse_wms_tile_service(hv2_wms_catalog *catalog, const char *text) {
  if (!catalog || !text) return;
  try {
    hv2::faultPoint("wms.tiles.parse");
    hv2wms::DocumentReader reader(hv2wms::DocumentKind::tile_service, nullptr);
    hv2wms::read_text(reader, text, std::strlen(text));
    std::string reason;
    hv2wms::CapabilitiesFailure failure = hv2wms::CapabilitiesFailure::none;
    reader.finish_tile_service(catalog, &reason, &failure);
  } catch (...) {
    // Nothing was added to the catalogue: this entry has no error output.
  }
}

int hv2_load_wms_tile_service_ex(hv2_wms_cache *cache, hv2_wms_catalog *catalog, const char *proxy,
                                 const hv2_wms_request_options *options, char **error) {
  if (error) *error = nullptr;
  if (!catalog || !catalog->get_tile_service_get) {
    hv2wms::set_error(error, "the service announces no GetTileService address");
    return 0;
  }
  try {
    hv2::faultPoint("wms.tiles.load");
    std::string url = catalog->get_tile_service_get;
    url += hv2wms::query_separator(catalog->get_tile_service_get);
    url += "request=GetTileService";
    std::string reason;
    hv2wms::CapabilitiesFailure failure = hv2wms::CapabilitiesFailure::none;
    bool read = false;
    size_t stored_length = 0;
    if (char *stored = hv2wms::find_cached_response(cache, url.c_str(), &stored_length)) {
      std::unique_ptr<char, decltype(&std::free)> owned(stored, &std::free);
      hv2wms::DocumentReader reader(hv2wms::DocumentKind::tile_service, options);
      hv2wms::read_text(reader, stored, stored_length);
      read = reader.finish_tile_service(catalog, &reason, &failure);
    } else {
      // Read inside the transfer as the bytes arrive (GetTileService follows no redirect).
      hv2wms::StreamedDocument streamed(hv2wms::DocumentKind::tile_service, options, cache);
      hv2_wms_buffer headers;
      hv2_init_wms_buffer(&headers);
      const bool fetched = streamed.fetch(url.c_str(), proxy, options, &headers, &reason);
      hv2_reset_wms_buffer(&headers);
      if (!fetched) {
        hv2wms::set_error(error, reason);
        return 0;
      }
      read = streamed.reader.finish_tile_service(catalog, &reason, &failure);
      if (streamed.whole() && streamed.raw().size() <= static_cast<size_t>(INT32_MAX) &&
          (read || failure == hv2wms::CapabilitiesFailure::malformed))
        hv2wms::add_cached_response(cache, url.c_str(), reinterpret_cast<const unsigned char *>(streamed.raw().data()),
                                    static_cast<int>(streamed.raw().size()), hv2wms::kSessionLifetime);
    }
    // A document that is no well-formed XML gives a catalogue without tiled groups, as one
    // without any does; an empty one, a bound, an abort or a failure of the reader fail the load.
    if (read || failure == hv2wms::CapabilitiesFailure::malformed) return 1;
    hv2wms::set_error(error, reason);
    return 0;
  } catch (...) {
    hv2wms::set_error_text(error, hv2wms::failure_text());
    return 0;
  }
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
      p->tile_width = read_side(a->value);
    else if (same_key(a->key, "height"))
      p->tile_height = read_side(a->value);
    else if (same_key(a->key, "bbox")) {
      double v[4] = {DBL_MAX, DBL_MAX, DBL_MAX, DBL_MAX};
      if (a->value) {
        const std::string box = unescaped(a->value);
        const char *q = box.c_str();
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
    hv2::faultPoint("wms.tiles.check");
    const std::string why = hv2wms::tile_size_refusal(pattern);
    if (why.empty()) return 1;
    hv2wms::set_error(reason, why);
  } catch (...) {
    hv2wms::set_error_text(reason, hv2wms::failure_text());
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
    const bool base = base_url && *base_url;
    if (base) out += hv2wms::query_separator(base_url);
    double bbox[4] = {x, y, x + pattern->extent_x, y + pattern->extent_y};
    write_pairs(out, pattern, bbox, base);
    return hv2wms::to_sqlite_text(out);
  } catch (...) {
    return nullptr;
  }
}

}  // extern "C"
