// Opening the reference-system dialog on the map's own list; apart from the dialog so that
// the dialog itself needs nothing of the map.
#include "app/ui/crs_dialog.h"

bool WmsMapCrsDialog::Create(wxWindow *parent, const orvanta::FrameServices *services) {
  const orvanta::MapStack *map = services != nullptr ? services->GetMapModel() : nullptr;
  Sqlite = services != nullptr ? services->GetSqlite() : nullptr;
  return Create(parent, map != nullptr ? map->GetFirstMapCrs() : nullptr, map != nullptr ? map->GetMapCrs() : nullptr);
}
