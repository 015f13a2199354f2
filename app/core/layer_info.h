/*
 * The metadata page of one layer on the map and its service, as one UTF-8 HTML text built
 * from the viewer's descriptors only (no request to the server). The descriptors' texts come
 * from the server and are inserted as HTML text (escaped), links included.
 */
#ifndef ORVANTA_APP_CORE_LAYER_INFO_H
#define ORVANTA_APP_CORE_LAYER_INFO_H

#include <string>

#include "app/core/map_model.h"

namespace orvanta {

std::string BuildLayerInfoPage(const MapLayer &layer);

// The number forms of the page: "%d" for 1 or more else empty; "%1.6f"; a scale denominator
// truncated to an int when that gives 1 to 2147483647, else empty.
std::string InfoInteger(int value);
std::string InfoCoordinate(double value);
std::string InfoScale(double value);

}  // namespace orvanta

#endif
