// Fuzzes the WMS client's parsers of outside input: XML cleaning, the capabilities and
// tile-service walks with every accessor, GetFeatureInfo answers and exception reports,
// multipart bodies and tile patterns. The first byte picks the parser; with its top bit set,
// a capabilities or tile-service document is handed to the streaming reader in pieces as a
// transfer hands them over (the piece's size from the same byte), which must read it as the
// whole text is read.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <libxml/parser.h>

#include "halvane/raster/raster.h"
#include "halvane/wms/wms.h"
#include "halvane/wms/wms_internal.h"

namespace {

void touch_layer(hv2_wms_layer *l, int depth) {
  if (!l || depth > 300) return;
  double a, b, c, d;
  hv2_get_wms_layer_geo_bbox(l, &a, &b, &c, &d);
  for (int i = 0; i < hv2_get_wms_layer_crs_count(l); i++)
    hv2_get_wms_layer_bbox(l, hv2_get_wms_layer_crs(l, i), &a, &b, &c, &d);
  for (int i = 0; i < hv2_get_wms_layer_style_count(l); i++) (void)hv2_get_wms_layer_style_name(l, i);
  (void)hv2_is_wms_layer_opaque(l);
  (void)hv2_is_wms_layer_queryable(l);
  for (int i = 0; i < hv2_get_wms_layer_children_count(l); i++) touch_layer(hv2_get_wms_layer_child(l, i), depth + 1);
}

void touch_group(hv2_wms_tiled_group *g, int depth) {
  if (!g || depth > 300) return;
  int w, h;
  hv2_get_wms_tiled_group_tile_size(g, &w, &h);
  for (int i = 0; i < hv2_get_wms_tile_pattern_count(g); i++) {
    hv2_wms_tile_pattern *p = hv2_get_wms_tile_pattern(g, i);
    sqlite3_free(hv2_get_wms_tile_pattern_request(p));
    sqlite3_free(hv2_build_wms_tile_url(p, "http://h/?", 1.5, -2.5));
  }
  for (int i = 0; i < hv2_get_wms_tiled_group_children_count(g); i++)
    touch_group(hv2_get_wms_tiled_group_child(g, i), depth + 1);
}

void quiet(void *, const char *, ...) {}

void touch_catalog(hv2_wms_catalog *c) {
  for (int i = 0; i < hv2_get_wms_layers_count(c); i++) touch_layer(hv2_get_wms_layer(c, i), 0);
  for (int i = 0; i < hv2_get_wms_tiled_groups_count(c); i++) touch_group(hv2_get_wms_tiled_group(c, i), 0);
  for (int i = 0; i < hv2_get_wms_format_count(c, 1); i++) (void)hv2_get_wms_format(c, i, 1);
}

// What a reading gives that the pieces' sizes must not change.
struct Read {
  bool read = false;
  int layers = 0, groups = 0, formats = 0;
  std::string reason;
  bool operator==(const Read &o) const {
    // libxml2 may word a refusal of the same bytes after other pieces otherwise: that there
    // is a reason is compared, not its words.
    return read == o.read && layers == o.layers && groups == o.groups && formats == o.formats &&
           reason.empty() == o.reason.empty();
  }
};

// The bytes as they would arrive from a server, in pieces of `piece` bytes.
Read read_in_pieces(hv2wms::DocumentKind kind, const uint8_t *bytes, size_t size, size_t piece) {
  hv2wms::DocumentReader reader(kind, nullptr);
  for (size_t at = 0; at < size; at += piece)
    if (!reader.feed(reinterpret_cast<const char *>(bytes) + at, std::min(piece, size - at))) break;
  Read out;
  std::string root;
  hv2wms::CapabilitiesFailure failure;
  hv2_wms_catalog *c = nullptr;
  if (kind == hv2wms::DocumentKind::capabilities) {
    c = reader.finish(&out.reason, &root, &failure);
    out.read = c != nullptr;
  } else {
    c = hv2_parse_wms_capabilities("<r/>");
    out.read = reader.finish_tile_service(c, &out.reason, &failure);
  }
  touch_catalog(c);
  out.layers = hv2_get_wms_layers_count(c);
  out.groups = hv2_get_wms_tiled_groups_count(c);
  out.formats = hv2_get_wms_format_count(c, 1);
  hv2_destroy_wms_catalog(c);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // libxml2's messages go to our collector during a parse; keep the default ones quiet, and the
  // library's own (a document that does not parse says why through the message handler).
  xmlSetGenericErrorFunc(nullptr, quiet);
  hv2_set_message_handler([](void *, const char *) {}, nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  int mode = data[0] % 4;
  if (mode <= 1 && (data[0] & 0x80) != 0) {
    const auto kind = mode == 0 ? hv2wms::DocumentKind::capabilities : hv2wms::DocumentKind::tile_service;
    const Read pieces = read_in_pieces(kind, data + 1, size - 1, 1 + ((data[0] >> 2) & 0x1F) * 7);
    const Read whole = read_in_pieces(kind, data + 1, size - 1, size);
    if (!(pieces == whole)) {
      std::fprintf(stderr, "in pieces: %d %d %d %d \"%s\"; whole: %d %d %d %d \"%s\"\n", pieces.read, pieces.layers,
                   pieces.groups, pieces.formats, pieces.reason.c_str(), whole.read, whole.layers, whole.groups,
                   whole.formats, whole.reason.c_str());
      std::abort();
    }
    return 0;
  }
  hv2_wms_buffer body;
  hv2_init_wms_buffer(&body);
  hv2_append_wms_buffer(&body, data + 1, size - 1);
  if (mode == 0 || mode == 1) {
    char *cleaned = hv2_clean_wms_xml_buffer(&body);
    if (cleaned) {
      hv2_wms_catalog *c = nullptr;
      if (mode == 0) {
        c = hv2_parse_wms_capabilities(cleaned);
      } else {
        c = hv2_parse_wms_capabilities("<r/>");
        hv2_parse_wms_tile_service(c, cleaned);
      }
      touch_catalog(c);
      hv2_destroy_wms_catalog(c);
      std::free(cleaned);
    }
  } else if (mode == 2) {
    // The same bytes as an exception report a server sends instead of an image or a document.
    std::free(hv2_get_wms_exception_text(reinterpret_cast<const char *>(data + 1), size - 1));
    char *cleaned = hv2_clean_wms_xml_buffer(&body);
    if (cleaned) {
      hv2_wms_feature_list *l = hv2_parse_wms_feature_info(cleaned);
      for (int i = 0; i < hv2_get_wms_feature_count(l); i++) {
        hv2_wms_feature *f = hv2_get_wms_feature(l, i);
        for (int j = 0; j < hv2_get_wms_feature_attribute_count(f); j++)
          (void)hv2_get_wms_feature_attribute_value(f, j);
      }
      hv2_destroy_wms_feature_list(l);
      std::free(cleaned);
    }
  } else {
    // Headers up to the first empty line, then a multipart body; also a tile pattern.
    std::string all(reinterpret_cast<const char *>(data + 1), size - 1);
    size_t cut = all.find("\r\n\r\n");
    std::string head = cut == std::string::npos ? all : all.substr(0, cut + 4);
    std::string rest = cut == std::string::npos ? "" : all.substr(cut + 4);
    hv2_wms_buffer headers, mp;
    hv2_init_wms_buffer(&headers);
    hv2_init_wms_buffer(&mp);
    hv2_append_wms_buffer(&headers, head.data(), head.size());
    hv2_append_wms_buffer(&mp, rest.data(), rest.size());
    int code;
    char *phrase = nullptr;
    hv2_parse_status_line(&headers, &code, &phrase);
    std::free(phrase);
    std::free(hv2_get_location_header(&headers));
    if (char *boundary = hv2_get_multipart_boundary(&headers)) {
      if (char **parts = hv2_split_multipart(&mp, boundary)) {
        for (char **p = parts; *p; p++) std::free(*p);
        std::free(parts);
      }
      std::free(boundary);
    }
    char *text = static_cast<char *>(std::malloc(rest.size() + 1));
    if (text) {
      std::copy(rest.begin(), rest.end(), text);
      text[rest.size()] = 0;
      hv2_wms_tile_pattern *pattern = hv2_create_wms_tile_pattern(text);
      // Whatever a server or a user gives, the request URL holds only query characters.
      std::string value(rest.c_str());
      char *tile = hv2_build_wms_tile_url(pattern, "http://h/t", 1.5, -2.5);
      char *map = hv2_build_wms_map_url("http://h/wms?a=1", value.c_str(), value.c_str(), value.c_str(), 0, 0, 0, 1, 1,
                                        1, 1, value.c_str(), value.c_str(), 0);
      for (const char *u : {static_cast<const char *>(tile), static_cast<const char *>(map)})
        for (const unsigned char *q = reinterpret_cast<const unsigned char *>(u); q && *q; q++)
          if (*q <= 0x20 || *q >= 0x7f || *q == '#') std::abort();
      sqlite3_free(tile);
      sqlite3_free(map);
      hv2_destroy_wms_tile_pattern(pattern);
    }
    hv2_reset_wms_buffer(&headers);
    hv2_reset_wms_buffer(&mp);
  }
  hv2_reset_wms_buffer(&body);
  return 0;
}
