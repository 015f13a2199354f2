/*
 * Forwards the cache and tile-pattern calls to the WMS library when ORVANTA_HAVE_WMS_CLIENT is
 * defined, and otherwise supplies versions that return null or do nothing. Callers therefore link
 * either way and ask HasWmsClient which set they have.
 */
#include "app/core/wms_cache_seam.h"

#if defined(ORVANTA_HAVE_WMS_CLIENT)
#include "halvane/wms/wms.h"
#endif

namespace orvanta {

#if defined(ORVANTA_HAVE_WMS_CLIENT)
hv2_wms_cache *CreateWmsCache() { return hv2_create_wms_cache(); }
void DestroyWmsCache(hv2_wms_cache *cache) {
  if (cache != nullptr) hv2_destroy_wms_cache(cache);
}
hv2_wms_tile_pattern *CloneTilePattern(const hv2_wms_tile_pattern *pattern) {
  return pattern != nullptr ? hv2_clone_wms_tile_pattern(pattern) : nullptr;
}
void DestroyTilePattern(hv2_wms_tile_pattern *pattern) {
  if (pattern != nullptr) hv2_destroy_wms_tile_pattern(pattern);
}
// A null pattern gives null without reaching the library; a text that is returned belongs to the
// caller, who releases it with sqlite3_free.
char *TilePatternRequest(const hv2_wms_tile_pattern *pattern) {
  return pattern != nullptr ? hv2_get_wms_tile_pattern_request(pattern) : nullptr;
}
bool HasWmsClient() { return true; }
#else
hv2_wms_cache *CreateWmsCache() { return nullptr; }
void DestroyWmsCache(hv2_wms_cache *) {}
hv2_wms_tile_pattern *CloneTilePattern(const hv2_wms_tile_pattern *) { return nullptr; }
void DestroyTilePattern(hv2_wms_tile_pattern *) {}
char *TilePatternRequest(const hv2_wms_tile_pattern *) { return nullptr; }
bool HasWmsClient() { return false; }
#endif

}  // namespace orvanta
