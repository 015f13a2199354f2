// Opening the reference-system dialog on the map view's own list; apart from the dialog so
// that the dialog itself needs nothing of the map view.
#include "app/ui/crs_dialog.h"
#include "app/ui/frame.h"
#include "app/ui/map_view.h"

bool WmsMapCrsDialog::Create(MyFrame *parent) {
  MyMapView *view = parent != nullptr ? parent->GetMapView() : nullptr;
  return Create(parent, view != nullptr ? view->GetFirstMapCrs() : nullptr,
                view != nullptr ? view->GetMapCrs() : nullptr);
}
