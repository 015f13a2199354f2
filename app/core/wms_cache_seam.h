/*
 * The main window's WMS image cache, reached through these two calls so that the window
 * builds whether or not the WMS client is part of this checkout (without it the cache is
 * null and nothing that needs it is offered).
 */
#ifndef ORVANTA_APP_CORE_WMS_CACHE_SEAM_H
#define ORVANTA_APP_CORE_WMS_CACHE_SEAM_H

extern "C" {
typedef struct hv2_wms_cache hv2_wms_cache;
}

namespace orvanta {

hv2_wms_cache *CreateWmsCache();
void DestroyWmsCache(hv2_wms_cache *cache);
// True when this build carries the WMS client.
bool HasWmsClient();

}  // namespace orvanta

#endif
