// The road from the datasource dialog to the map: run the dialog, copy what the map needs
// out of its catalogue into the viewer's own descriptors, hand them to the map view.
#ifndef ORVANTA_APP_UI_ADD_LAYER_FLOW_H
#define ORVANTA_APP_UI_ADD_LAYER_FLOW_H

#include <memory>

#include "app/core/map_model.h"

class MyMapView;
class WmsDialog;

// preload: the URL was just picked from the predefined services, so it is loaded at once.
// The dialog opens over the view's main frame and starts from the session's proxy and URL.
void AddWmsDatasource(MyMapView *view, bool preload);
// The layer descriptor for the dialog's choice (a tiled group or a plain layer), for `service`.
std::unique_ptr<orvanta::MapLayer> BuildLayerFromDialog(WmsDialog &dialog, orvanta::MapService *service);

#endif
