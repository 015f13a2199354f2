/* Internal layout of the WMS client's objects, shared by its source files and its tests. */
#ifndef HALVANE_WMS_INTERNAL_H
#define HALVANE_WMS_INTERNAL_H

#include <cfloat>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "halvane/wms/wms.h"

struct hv2_wms_cached_image {
  char *url;
  int64_t last_access;
  int size;
  unsigned char *bytes;
  int format;
  hv2_wms_cached_image *prev;
  hv2_wms_cached_image *next;
};

struct hv2_wms_cached_response {
  char *url;
  unsigned char *bytes; /* followed by a NUL */
  int length;
  hv2_wms_cached_response *next;
};

struct hv2_wms_cache {
  int max_size;
  int current_size;
  hv2_wms_cached_response *first_response;
  hv2_wms_cached_response *last_response;
  hv2_wms_cached_image *first_image;
  hv2_wms_cached_image *last_image;
  int item_count;
  std::vector<hv2_wms_cached_image *> *url_index; /* NULL until the first insert */
  std::vector<hv2_wms_cached_image *> *time_index; /* only during an eviction */
  int hits;
  int misses;
  int flushed;
  double total_download;
  std::mutex mutex;
};

struct hv2_wms_format_entry {
  int code;
  char *mime;
  hv2_wms_format_entry *next;
};

struct hv2_wms_bbox {
  char *crs;
  double minx, maxx, miny, maxy;
  hv2_wms_bbox *next;
};

struct hv2_wms_crs {
  char *name;
  hv2_wms_crs *next;
};

struct hv2_wms_style {
  char *name, *title, *abstract;
  hv2_wms_style *next;
};

struct hv2_wms_layer {
  int queryable;
  int opaque;
  char *name, *title, *abstract;
  double min_scale, max_scale;
  double geo_south, geo_north, geo_west, geo_east;
  hv2_wms_bbox *first_bbox, *last_bbox;
  hv2_wms_crs *first_crs, *last_crs;
  hv2_wms_style *first_style, *last_style;
  hv2_wms_layer *parent;
  hv2_wms_layer *first_child, *last_child;
  hv2_wms_layer *next;
};

struct hv2_wms_tile_pattern_arg {
  char *key;
  char *value;
  hv2_wms_tile_pattern_arg *next;
};

struct hv2_wms_tile_pattern {
  char *text;
  const char *format, *srs, *styles;
  int tile_width, tile_height;
  double origin_x, origin_y, extent_x, extent_y;
  hv2_wms_tile_pattern_arg *first_arg, *last_arg;
  hv2_wms_tile_pattern *next;
};

struct hv2_wms_tiled_group {
  char *name, *title, *abstract;
  double miny, maxy, minx, maxx;
  char *pad, *bands, *data_type;
  hv2_wms_tile_pattern *first_pattern, *last_pattern;
  hv2_wms_tiled_group *first_child, *last_child;
  hv2_wms_tiled_group *next;
};

struct hv2_wms_catalog {
  char *version;
  char *name, *title, *abstract;
  char *get_map_get, *get_map_post;
  char *get_feature_info_get, *get_feature_info_post;
  char *get_tile_service_get, *get_tile_service_post;
  char *gml_mime_type, *xml_mime_type;
  char *contact_person, *contact_organization, *contact_position;
  char *postal_address, *city, *state_province, *post_code, *country;
  char *voice_telephone, *fax_telephone, *email_address;
  char *fees, *access_constraints;
  int layer_limit, max_width, max_height;
  hv2_wms_format_entry *first_format, *last_format;
  hv2_wms_layer *first_layer, *last_layer;
  char *tile_service_name, *tile_service_title, *tile_service_abstract;
  hv2_wms_tiled_group *first_group, *last_group;
};

struct hv2_wms_feature_attribute {
  char *name;
  char *value;
  veskGeomColl *geometry;
  hv2_wms_feature_attribute *next;
};

struct hv2_wms_feature {
  char *name;
  hv2_wms_feature_attribute *first, *last;
  hv2_wms_feature *next;
};

struct hv2_wms_feature_list {
  hv2_wms_feature *first, *last;
};

namespace hv2wms {

/* Largest body or header block accepted from one answer. */
constexpr size_t kMaxResponseBytes = 256u * 1024u * 1024u;

int format_code(const char *mime);
char *dup_text(const char *text);
/* Numbers of outside texts, independent of the locale. */
double read_double(const char *text);
int read_int(const char *text);
/* Parses a cleaned XML text with the error collection of the client; NULL on failure. */
struct _xmlDoc *parse_xml(const char *text, const char *document_name);
void walk_tile_service(hv2_wms_catalog *catalog, struct _xmlNode *root);
/* Text of an element (its first child's content when that is a text node), or NULL. */
const char *element_text(struct _xmlNode *node);
const char *attribute_text(struct _xmlNode *node, const char *name);
/* Whether node is an element of that (unprefixed) name. */
bool is_element(struct _xmlNode *node, const char *name);
void replace_text(char **field, const char *text);
/* The start that GetMap and GetFeatureInfo requests share, up to HEIGHT (sqlite3_malloc'ed):
 * the URL with its query separator, the version's CRS or SRS key and the box in the axis
 * order asked for; QUERY_LAYERS repeats LAYERS when query_layers is set. */
char *map_request_start(const char *request, const char *url, const char *version, const char *layers,
                        bool query_layers, const char *crs, int swap_axes, double minx, double miny, double maxx,
                        double maxy, int width, int height);

}  // namespace hv2wms

/* The element children of an element (for files that include libxml/tree.h). */
#define HV2_WMS_FOR_ELEMENTS(child, parent) \
  for (xmlNode *child = (parent)->children; child; child = child->next) \
    if (child->type == XML_ELEMENT_NODE)

#endif
