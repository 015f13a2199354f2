// The base of the GetMap and GetFeatureInfo requests from a service's online resource. A server
// may give an online resource that already carries request parameters (".../wms?SERVICE=WMS&"):
// the request adds its own, and a parameter sent twice is an error for strict servers.
#ifndef ORVANTA_APP_CORE_REQUEST_URL_H
#define ORVANTA_APP_CORE_REQUEST_URL_H

#include <string>

namespace orvanta {

// `online_resource` without the query parameters that a GetMap or GetFeatureInfo request sets
// itself (SERVICE, REQUEST, VERSION, LAYERS, QUERY_LAYERS, STYLES, SRS, CRS, BBOX, WIDTH,
// HEIGHT, FORMAT, INFO_FORMAT, TRANSPARENT, BGCOLOR, EXCEPTIONS, X, Y, I, J, FEATURE_COUNT; their
// names without case) and without a fragment. Other parameters stay, in their order and as
// written, and the address then ends in '?' or '&' (the request follows). An address without a
// query is returned as it is; a null one gives the empty text.
std::string RequestBaseUrl(const char *online_resource);

}  // namespace orvanta

#endif
