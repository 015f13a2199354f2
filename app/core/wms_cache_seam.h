/*
 * The main window's WMS image cache, reached through these two calls so that the window
 * builds whether or not the WMS client is part of this checkout (without it the cache is
 * null and nothing that needs it is offered).
 */
#ifndef ORVANTA_APP_CORE_WMS_CACHE_SEAM_H
#define ORVANTA_APP_CORE_WMS_CACHE_SEAM_H

extern "C" {
typedef struct hv2_wms_cache hv2_wms_cache;
typedef struct hv2_wms_tile_pattern hv2_wms_tile_pattern;
}

namespace orvanta {

hv2_wms_cache *CreateWmsCache();
void DestroyWmsCache(hv2_wms_cache *cache);
// A copy of a tile pattern (null for null), its release, and its request text as a new
// sqlite3_malloc text (or null).
hv2_wms_tile_pattern *CloneTilePattern(const hv2_wms_tile_pattern *pattern);
void DestroyTilePattern(hv2_wms_tile_pattern *pattern);
char *TilePatternRequest(const hv2_wms_tile_pattern *pattern);
// True when this build carries the WMS client.
bool HasWmsClient();

}  // namespace orvanta

#endif
