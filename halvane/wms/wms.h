/*
 * Halvane WMS client: the image cache, HTTP transport, GetMap and tile requests, the
 * GetCapabilities and GetTileService catalogue with its accessors, and GetFeatureInfo.
 *
 * Requests speak http and https only; GetMap, tile and GetFeatureInfo requests follow 302
 * redirects (at most 5), GetCapabilities and GetTileService none; every request ends on a connect
 * time-out, a low-speed limit, a size cap or the caller's abort check. A failed request
 * sets its error-text out-parameter to the reason (a new text, freed with free) and
 * writes nothing to standard error. Texts handed out by accessors point into their
 * object; new texts built with SQLite's formatter are freed with sqlite3_free, others
 * with free.
 */
#ifndef HALVANE_WMS_H
#define HALVANE_WMS_H

#include "halvane/halvane_export.h"
#include <stddef.h>

#include <sqlite3.h>

#include "quorvex/geometry/geometry.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Image format codes, from a MIME text by exact comparison. */
#define HV2_WMS_FORMAT_UNKNOWN 0
#define HV2_WMS_FORMAT_GIF 1
#define HV2_WMS_FORMAT_PNG 2
#define HV2_WMS_FORMAT_PNG8 3
#define HV2_WMS_FORMAT_PNG24 4
#define HV2_WMS_FORMAT_PNG32 5
#define HV2_WMS_FORMAT_JPEG 6
#define HV2_WMS_FORMAT_TIFF 7

/* ---- request limits and cancellation ---- */
/* Returns non-zero when the request must stop now; called often during a transfer and
 * from the requesting thread only. */
typedef int (*hv2_wms_abort_func)(void *context);

typedef struct hv2_wms_request_options {
  hv2_wms_abort_func abort; /* NULL: never aborted */
  void *abort_context;
  long connect_timeout; /* seconds; 0 gives HV2_WMS_CONNECT_TIMEOUT */
  long low_speed_time;  /* seconds below low_speed_limit before failing; 0 gives HV2_WMS_LOW_SPEED_TIME */
  long low_speed_limit; /* bytes per second; 0 gives HV2_WMS_LOW_SPEED_LIMIT */
  const char *ca_file;  /* PEM file of the certificates to trust instead of the system's; NULL: system */
  long deadline_ms;     /* the whole request, redirects included; 0: chosen from the request (see below) */
} hv2_wms_request_options;

#define HV2_WMS_CONNECT_TIMEOUT 20
#define HV2_WMS_LOW_SPEED_TIME 30
#define HV2_WMS_LOW_SPEED_LIMIT 100
#define HV2_WMS_MAX_REDIRECTS 5
#define HV2_WMS_MAX_RESPONSE_BYTES 268435456
/* The largest GetCapabilities or GetTileService document read, in decoded bytes: it is parsed
 * as it arrives, and an answer past it is refused. */
#define HV2_WMS_MAX_DOCUMENT_BYTES 134217728
/* Overall deadlines: documents (capabilities, tile service, feature info) get
 * HV2_WMS_DOCUMENT_DEADLINE_MS; an image of w x h pixels 20 s plus 1 ms per 100 bytes of its
 * w * h * 4 RGBA size, at most HV2_WMS_IMAGE_DEADLINE_MAX_MS. An image answer may hold at most
 * 2 * w * h * 4 + 1 MiB bytes (room for any codec's overhead), never more than
 * HV2_WMS_MAX_RESPONSE_BYTES. */
#define HV2_WMS_DOCUMENT_DEADLINE_MS 120000
#define HV2_WMS_IMAGE_DEADLINE_BASE_MS 20000
#define HV2_WMS_IMAGE_DEADLINE_MAX_MS 120000

HV2_API void hv2_init_wms_request_options(hv2_wms_request_options *options);

/* ---- growable byte buffer and HTTP transport ---- */
typedef struct hv2_wms_buffer {
  unsigned char *data; /* owned; NULL while empty */
  size_t length;       /* bytes used */
  size_t capacity;     /* bytes allocated */
  int error;           /* 1 once an allocation failed (or the size bound was reached) */
} hv2_wms_buffer;

HV2_API void hv2_init_wms_buffer(hv2_wms_buffer *buffer);
HV2_API void hv2_reset_wms_buffer(hv2_wms_buffer *buffer);
HV2_API void hv2_append_wms_buffer(hv2_wms_buffer *buffer, const void *bytes, size_t count);
HV2_API size_t hv2_wms_write_callback(void *bytes, size_t size, size_t count, void *buffer);

/* One GET. Returns 1 when the final status is 200 (the caller owns and resets both
 * buffers), else 0 with both buffers reset. *status gets the last status read (-1 none).
 * When follow_redirects is set, a 302 answer with a Location is followed (relative ones too):
 * http and https only, at most HV2_WMS_MAX_REDIRECTS; other statuses (301, 303, 307, 308) are
 * the answer. gzip and deflate answers are decoded; the decoded body is what the size caps
 * bound. */
HV2_API int hv2_wms_transfer(const char *url, const char *proxy, int follow_redirects, int *status,
                             hv2_wms_buffer *headers, hv2_wms_buffer *body);
/* The same with limits and abort check (options may be NULL) and the reason of a failure
 * in *error (NULL on success; free). */
HV2_API int hv2_wms_transfer_ex(const char *url, const char *proxy, int follow_redirects,
                                const hv2_wms_request_options *options, int *status, hv2_wms_buffer *headers,
                                hv2_wms_buffer *body, char **error);
HV2_API void hv2_parse_status_line(const hv2_wms_buffer *headers, int *code, char **phrase);
HV2_API char *hv2_get_content_type_header(const hv2_wms_buffer *headers);
HV2_API char *hv2_get_location_header(const hv2_wms_buffer *headers);
HV2_API char *hv2_get_multipart_boundary(const hv2_wms_buffer *headers);
/* A NULL-terminated array of new texts (free each and the array), or NULL. */
HV2_API char **hv2_split_multipart(hv2_wms_buffer *body, const char *boundary);

/* ---- image cache (thread-safe; one mutex held by every operation) ---- */
typedef struct hv2_wms_cache hv2_wms_cache;

HV2_API hv2_wms_cache *hv2_create_wms_cache(void);
HV2_API void hv2_destroy_wms_cache(hv2_wms_cache *cache);
HV2_API void hv2_reset_wms_cache(hv2_wms_cache *cache);
HV2_API int hv2_get_wms_cache_max_size(hv2_wms_cache *cache);
HV2_API int hv2_get_wms_cache_items(hv2_wms_cache *cache);
HV2_API int hv2_get_wms_cache_current_size(hv2_wms_cache *cache);
HV2_API int hv2_get_wms_cache_hits(hv2_wms_cache *cache);
HV2_API int hv2_get_wms_cache_misses(hv2_wms_cache *cache);
HV2_API int hv2_get_wms_cache_flushed(hv2_wms_cache *cache);
HV2_API double hv2_get_wms_cache_total_download(hv2_wms_cache *cache);
HV2_API void hv2_set_wms_cache_max_size(hv2_wms_cache *cache, int size);
/* 1 on a hit with a malloc'ed copy of the bytes (free), their size and format code; 0 on a miss. */
HV2_API int hv2_find_wms_cached_image(hv2_wms_cache *cache, const char *url, unsigned char **bytes, int *size,
                                      int *format);
HV2_API void hv2_add_wms_cached_image(hv2_wms_cache *cache, const char *url, const unsigned char *bytes, int size,
                                      const char *content_type);
HV2_API char *hv2_find_wms_cached_response(hv2_wms_cache *cache, const char *url);
HV2_API void hv2_add_wms_cached_response(hv2_wms_cache *cache, const char *url, const unsigned char *bytes, int length);
HV2_API void hv2_flush_wms_cache(hv2_wms_cache *cache, int target);

/* ---- GetMap and tiles: new RGBA buffers of width * height * 4 bytes (free), or NULL ---- */
HV2_API unsigned char *hv2_get_wms_map(hv2_wms_cache *cache, const char *url, const char *proxy, const char *version,
                                       const char *layers, const char *crs, int swap_axes, double minx, double miny,
                                       double maxx, double maxy, int width, int height, const char *styles,
                                       const char *format, int opaque, int cache_only, char **error);
HV2_API unsigned char *hv2_get_wms_tile(hv2_wms_cache *cache, const char *tile_url, const char *proxy, int width,
                                        int height, int cache_only, char **error);
HV2_API unsigned char *hv2_get_wms_map_ex(hv2_wms_cache *cache, const char *url, const char *proxy, const char *version,
                                          const char *layers, const char *crs, int swap_axes, double minx, double miny,
                                          double maxx, double maxy, int width, int height, const char *styles,
                                          const char *format, int opaque, int cache_only,
                                          const hv2_wms_request_options *options, char **error);
HV2_API unsigned char *hv2_get_wms_tile_ex(hv2_wms_cache *cache, const char *tile_url, const char *proxy, int width,
                                           int height, int cache_only, const hv2_wms_request_options *options,
                                           char **error);
/* The GetMap request URL (the cache key); sqlite3_free. */
HV2_API char *hv2_build_wms_map_url(const char *url, const char *version, const char *layers, const char *crs,
                                    int swap_axes, double minx, double miny, double maxx, double maxy, int width,
                                    int height, const char *styles, const char *format, int opaque);

/* The text of a service exception report (a WMS ServiceExceptionReport or an OWS
 * ExceptionReport) that a server sent instead of what was asked for: one line per exception,
 * "[code] text" (or whichever of the two it has). A new text (free), or NULL when the bytes are
 * no such report or it holds no text. The reasons of the requests below quote it. */
HV2_API char *hv2_get_wms_exception_text(const char *document, size_t length);

/* ---- catalogue ---- */
typedef struct hv2_wms_catalog hv2_wms_catalog;
typedef struct hv2_wms_layer hv2_wms_layer;
typedef struct hv2_wms_tiled_group hv2_wms_tiled_group;
typedef struct hv2_wms_tile_pattern hv2_wms_tile_pattern;

HV2_API hv2_wms_catalog *hv2_create_wms_catalog(hv2_wms_cache *cache, const char *url, const char *proxy, char **error);
HV2_API hv2_wms_catalog *hv2_create_wms_catalog_ex(hv2_wms_cache *cache, const char *url, const char *proxy,
                                                   const hv2_wms_request_options *options, char **error);
HV2_API hv2_wms_catalog *hv2_parse_wms_capabilities(const char *text);
HV2_API void hv2_destroy_wms_catalog(hv2_wms_catalog *catalog);
HV2_API char *hv2_clean_wms_xml_buffer(const hv2_wms_buffer *buffer);
HV2_API char *hv2_clean_wms_xml_text(const char *text);
HV2_API void hv2_wms_xml_error_collector(void *buffer, const char *format, ...);

HV2_API const char *hv2_get_wms_version(hv2_wms_catalog *catalog);
HV2_API const char *hv2_get_wms_name(hv2_wms_catalog *catalog);
HV2_API const char *hv2_get_wms_title(hv2_wms_catalog *catalog);
HV2_API const char *hv2_get_wms_abstract(hv2_wms_catalog *catalog);
HV2_API const char *hv2_get_wms_contact_person(hv2_wms_catalog *catalog);
HV2_API const char *hv2_get_wms_contact_organization(hv2_wms_catalog *catalog);
HV2_API const char *hv2_get_wms_contact_position(hv2_wms_catalog *catalog);
HV2_API const char *hv2_get_wms_postal_address(hv2_wms_catalog *catalog);
HV2_API const char *hv2_get_wms_city(hv2_wms_catalog *catalog);
HV2_API const char *hv2_get_wms_state_province(hv2_wms_catalog *catalog);
HV2_API const char *hv2_get_wms_post_code(hv2_wms_catalog *catalog);
HV2_API const char *hv2_get_wms_country(hv2_wms_catalog *catalog);
HV2_API const char *hv2_get_wms_voice_telephone(hv2_wms_catalog *catalog);
HV2_API const char *hv2_get_wms_fax_telephone(hv2_wms_catalog *catalog);
HV2_API const char *hv2_get_wms_email_address(hv2_wms_catalog *catalog);
HV2_API const char *hv2_get_wms_fees(hv2_wms_catalog *catalog);
HV2_API const char *hv2_get_wms_access_constraints(hv2_wms_catalog *catalog);
HV2_API int hv2_get_wms_layer_limit(hv2_wms_catalog *catalog);
HV2_API int hv2_get_wms_max_width(hv2_wms_catalog *catalog);
HV2_API int hv2_get_wms_max_height(hv2_wms_catalog *catalog);
HV2_API const char *hv2_get_wms_url_get_map_get(hv2_wms_catalog *catalog);
HV2_API const char *hv2_get_wms_url_get_map_post(hv2_wms_catalog *catalog);
HV2_API const char *hv2_get_wms_url_get_feature_info_get(hv2_wms_catalog *catalog);
HV2_API const char *hv2_get_wms_url_get_feature_info_post(hv2_wms_catalog *catalog);
HV2_API const char *hv2_get_wms_url_get_tile_service_get(hv2_wms_catalog *catalog);
HV2_API const char *hv2_get_wms_url_get_tile_service_post(hv2_wms_catalog *catalog);
HV2_API const char *hv2_get_wms_gml_mime_type(hv2_wms_catalog *catalog);
HV2_API const char *hv2_get_wms_xml_mime_type(hv2_wms_catalog *catalog);
HV2_API int hv2_get_wms_format_count(hv2_wms_catalog *catalog, int known_only);
HV2_API const char *hv2_get_wms_format(hv2_wms_catalog *catalog, int index, int known_only);
HV2_API int hv2_get_wms_layers_count(hv2_wms_catalog *catalog);
HV2_API hv2_wms_layer *hv2_get_wms_layer(hv2_wms_catalog *catalog, int index);
HV2_API int hv2_is_wms_tile_service(hv2_wms_catalog *catalog);
HV2_API const char *hv2_get_wms_tile_service_name(hv2_wms_catalog *catalog);
HV2_API const char *hv2_get_wms_tile_service_title(hv2_wms_catalog *catalog);
HV2_API const char *hv2_get_wms_tile_service_abstract(hv2_wms_catalog *catalog);
HV2_API int hv2_get_wms_tiled_groups_count(hv2_wms_catalog *catalog);
HV2_API hv2_wms_tiled_group *hv2_get_wms_tiled_group(hv2_wms_catalog *catalog, int index);

HV2_API int hv2_has_wms_layer_children(hv2_wms_layer *layer);
HV2_API int hv2_get_wms_layer_children_count(hv2_wms_layer *layer);
HV2_API hv2_wms_layer *hv2_get_wms_layer_child(hv2_wms_layer *layer, int index);
HV2_API const char *hv2_get_wms_layer_name(hv2_wms_layer *layer);
HV2_API const char *hv2_get_wms_layer_title(hv2_wms_layer *layer);
HV2_API const char *hv2_get_wms_layer_abstract(hv2_wms_layer *layer);
HV2_API int hv2_get_wms_layer_crs_count(hv2_wms_layer *layer);
HV2_API const char *hv2_get_wms_layer_crs(hv2_wms_layer *layer, int index);
HV2_API int hv2_get_wms_layer_style_count(hv2_wms_layer *layer);
HV2_API const char *hv2_get_wms_layer_style_name(hv2_wms_layer *layer, int index);
HV2_API const char *hv2_get_wms_layer_style_title(hv2_wms_layer *layer, int index);
HV2_API const char *hv2_get_wms_layer_style_abstract(hv2_wms_layer *layer, int index);
HV2_API int hv2_is_wms_layer_opaque(hv2_wms_layer *layer);
HV2_API int hv2_is_wms_layer_queryable(hv2_wms_layer *layer);
HV2_API double hv2_get_wms_layer_min_scale_denominator(hv2_wms_layer *layer);
HV2_API double hv2_get_wms_layer_max_scale_denominator(hv2_wms_layer *layer);
HV2_API int hv2_get_wms_layer_geo_bbox(hv2_wms_layer *layer, double *minx, double *maxx, double *miny, double *maxy);
HV2_API int hv2_get_wms_layer_bbox(hv2_wms_layer *layer, const char *crs, double *minx, double *maxx, double *miny,
                                   double *maxy);

/* ---- tile service ---- */
HV2_API int hv2_load_wms_tile_service(hv2_wms_cache *cache, hv2_wms_catalog *catalog, const char *proxy);
HV2_API int hv2_load_wms_tile_service_ex(hv2_wms_cache *cache, hv2_wms_catalog *catalog, const char *proxy,
                                         const hv2_wms_request_options *options, char **error);
HV2_API void hv2_parse_wms_tile_service(hv2_wms_catalog *catalog, const char *text);
HV2_API hv2_wms_tile_pattern *hv2_create_wms_tile_pattern(char *text); /* takes the malloc'ed text */
HV2_API hv2_wms_tile_pattern *hv2_clone_wms_tile_pattern(const hv2_wms_tile_pattern *pattern);
HV2_API void hv2_destroy_wms_tile_pattern(hv2_wms_tile_pattern *pattern);
HV2_API char *hv2_get_wms_tile_pattern_request(const hv2_wms_tile_pattern *pattern);
HV2_API char *hv2_build_wms_tile_url(const hv2_wms_tile_pattern *pattern, const char *base_url, double x, double y);
/* The largest side of a tile, in pixels: a tile pattern whose width or height is negative or
 * above HV2_WMS_MAX_TILE_SIDE is refused (the tile service walk leaves it out of its group, and
 * hv2_get_wms_tile refuses such a size) before anything of that size is allocated. A side the
 * pattern does not give reads 0. */
#define HV2_WMS_MAX_TILE_SIDE 4096
/* 1 when the pattern's tile size is within 0 ... HV2_WMS_MAX_TILE_SIDE a side; else 0 with the
 * reason (free), which quotes the sides as the pattern writes them. */
HV2_API int hv2_check_wms_tile_pattern(const hv2_wms_tile_pattern *pattern, char **reason);
/* The patterns the last tile service walk refused, one reason a line ("group: why"), or NULL;
 * the text belongs to the catalogue. */
HV2_API const char *hv2_get_wms_tile_service_refusals(hv2_wms_catalog *catalog);

HV2_API const char *hv2_get_wms_tiled_group_name(hv2_wms_tiled_group *group);
HV2_API const char *hv2_get_wms_tiled_group_title(hv2_wms_tiled_group *group);
HV2_API const char *hv2_get_wms_tiled_group_abstract(hv2_wms_tiled_group *group);
HV2_API const char *hv2_get_wms_tiled_group_pad(hv2_wms_tiled_group *group);
HV2_API const char *hv2_get_wms_tiled_group_bands(hv2_wms_tiled_group *group);
HV2_API const char *hv2_get_wms_tiled_group_data_type(hv2_wms_tiled_group *group);
HV2_API int hv2_get_wms_tiled_group_bbox(hv2_wms_tiled_group *group, double *minx, double *miny, double *maxx,
                                         double *maxy);
HV2_API int hv2_get_wms_tiled_group_tile_size(hv2_wms_tiled_group *group, int *width, int *height);
HV2_API const char *hv2_get_wms_tiled_group_srs(hv2_wms_tiled_group *group);
HV2_API const char *hv2_get_wms_tiled_group_format(hv2_wms_tiled_group *group);
HV2_API const char *hv2_get_wms_tiled_group_style(hv2_wms_tiled_group *group);
HV2_API int hv2_has_wms_tiled_group_children(hv2_wms_tiled_group *group);
HV2_API int hv2_get_wms_tiled_group_children_count(hv2_wms_tiled_group *group);
HV2_API hv2_wms_tiled_group *hv2_get_wms_tiled_group_child(hv2_wms_tiled_group *group, int index);
HV2_API int hv2_get_wms_tile_pattern_count(hv2_wms_tiled_group *group);
HV2_API hv2_wms_tile_pattern *hv2_get_wms_tile_pattern(hv2_wms_tiled_group *group, int index);
HV2_API const char *hv2_get_wms_tile_pattern_srs(hv2_wms_tiled_group *group, int index);
HV2_API int hv2_get_wms_tile_pattern_tile_width(hv2_wms_tiled_group *group, int index);
HV2_API int hv2_get_wms_tile_pattern_tile_height(hv2_wms_tiled_group *group, int index);
HV2_API double hv2_get_wms_tile_pattern_origin_x(hv2_wms_tiled_group *group, int index);
HV2_API double hv2_get_wms_tile_pattern_origin_y(hv2_wms_tiled_group *group, int index);
HV2_API double hv2_get_wms_tile_pattern_extent_x(hv2_wms_tiled_group *group, int index);
HV2_API double hv2_get_wms_tile_pattern_extent_y(hv2_wms_tiled_group *group, int index);

/* ---- GetFeatureInfo ---- */
typedef struct hv2_wms_feature_list hv2_wms_feature_list;
typedef struct hv2_wms_feature hv2_wms_feature;

HV2_API hv2_wms_feature_list *hv2_get_wms_feature_info(const char *url, const char *proxy, const char *version,
                                                       const char *info_format, const char *layers, const char *crs,
                                                       int swap_axes, double minx, double miny, double maxx,
                                                       double maxy, int width, int height, int x, int y, char **error);
HV2_API hv2_wms_feature_list *hv2_get_wms_feature_info_ex(const char *url, const char *proxy, const char *version,
                                                          const char *info_format, const char *layers, const char *crs,
                                                          int swap_axes, double minx, double miny, double maxx,
                                                          double maxy, int width, int height, int x, int y,
                                                          const hv2_wms_request_options *options, char **error);
HV2_API hv2_wms_feature_list *hv2_parse_wms_feature_info(const char *text);
HV2_API void hv2_destroy_wms_feature_list(hv2_wms_feature_list *list);
HV2_API void hv2_build_wms_feature_geometries(hv2_wms_feature_list *list, int map_srid, double x, double y,
                                              sqlite3 *db);
HV2_API int hv2_get_wms_feature_count(hv2_wms_feature_list *list);
HV2_API hv2_wms_feature *hv2_get_wms_feature(hv2_wms_feature_list *list, int index);
HV2_API const char *hv2_get_wms_feature_name(hv2_wms_feature *feature);
HV2_API int hv2_get_wms_feature_attribute_count(hv2_wms_feature *feature);
HV2_API const char *hv2_get_wms_feature_attribute_name(hv2_wms_feature *feature, int index);
HV2_API const char *hv2_get_wms_feature_attribute_value(hv2_wms_feature *feature, int index);
HV2_API const veskGeomColl *hv2_get_wms_feature_attribute_geometry(hv2_wms_feature *feature, int index);

#ifdef __cplusplus
}
#endif

#endif
