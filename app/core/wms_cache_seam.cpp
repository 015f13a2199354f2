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
bool HasWmsClient() { return true; }
#else
hv2_wms_cache *CreateWmsCache() { return nullptr; }
void DestroyWmsCache(hv2_wms_cache *) {}
bool HasWmsClient() { return false; }
#endif

}  // namespace orvanta
