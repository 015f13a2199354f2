/*
 * Runs the datasource dialog modally and, once it is accepted, turns its catalogue and choice into
 * a service and a layer handed to the map view. The service goes in first, because the layer is
 * built against the pointer that AddService returns. The proxy and URL are stored before the
 * catalogue is looked at, so they are kept even when nothing was loaded.
 */
#include "app/ui/add_layer_flow.h"

#include "app/core/add_layer.h"
#include "app/ui/map_view.h"
#include "app/ui/wms_dialog.h"

std::unique_ptr<orvanta::MapLayer> BuildLayerFromDialog(WmsDialog &dialog, orvanta::MapService *service) {
  if (dialog.IsTileService()) {
    // A tile service is described by its group alone, so the plain-layer options are not read on
    // this path.
    if (dialog.GetTiledGroup() == nullptr) return nullptr;
    return orvanta::BuildTiledLayer(service, dialog.GetTiledGroup());
  }
  if (dialog.GetLayer() == nullptr) return nullptr;
  orvanta::PlainLayerChoices choices;
  CopyLayerOptions(dialog, choices);
  return orvanta::BuildPlainLayer(service, dialog.GetLayer(), choices);
}

void AddWmsDatasource(MyMapView *view, bool preload) {
  if (view == nullptr) return;
  orvanta::FrameServices *services = view->GetServices();
  WmsDialog dialog;
  if (!dialog.Create(view->GetMainFrame(), services, wxString::FromUTF8(services->GetHttpProxy().c_str()), preload))
    return;
  if (dialog.ShowModal() != wxID_OK) return;
  services->SetHttpProxy(dialog.GetHttpProxy().ToStdString(wxConvUTF8));
  services->SetWmsUrl(dialog.GetURL().ToStdString(wxConvUTF8));
  if (dialog.GetCatalog() == nullptr) return;
  orvanta::MapService *service = view->AddService(orvanta::BuildMapService(dialog.GetCatalog()));
  if (service == nullptr) return;
  orvanta::AddServiceFormats(service, dialog.GetCatalog());
  if (std::unique_ptr<orvanta::MapLayer> layer = BuildLayerFromDialog(dialog, service)) {
    view->AddLayer(std::move(layer));
    view->BuildMapCrsList();
  }
}
