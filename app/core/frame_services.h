/*
 * What the map view, the layer tree, the dialogs and the export jobs need of the main window,
 * without any window type: the objects it owns (WMS cache, database), the session's settings,
 * the mouse tool, its commands and status bar, the map model and the refresh request. The main
 * window implements it; the others hold a pointer to it, so that each reads (and is tested)
 * without the main window's own header. GUI thread only.
 */
#ifndef ORVANTA_APP_CORE_FRAME_SERVICES_H
#define ORVANTA_APP_CORE_FRAME_SERVICES_H

#include <sqlite3.h>

#include <string>

#include "app/core/map_model.h"
#include "app/core/map_stack.h"
#include "halvane/wms/wms.h"

namespace orvanta {

// The mouse tool chosen in the menu and the toolbar: at most one at a time.
enum class MouseTool { kNone, kIdentify, kZoomIn, kZoomOut, kPan };

// The main window's status bar fields.
enum StatusField { kStatusCrs = 0, kStatusScale = 1, kStatusCoords = 2, kStatusProgress = 3, kStatusFieldCount = 4 };

class FrameServices : public ReferenceSystems {
 public:
  // The process-wide objects the main window owns.
  virtual hv2_wms_cache *GetWmsCache() const = 0;
  virtual sqlite3 *GetSqlite() const = 0;
  // The services and layers on the map; null while the map view does not exist yet.
  virtual const MapStack *GetMapModel() const = 0;

  // The session's settings, as UTF-8 texts.
  virtual std::string GetHttpProxy() const = 0;
  virtual void SetHttpProxy(const std::string &proxy) = 0;
  virtual std::string GetWmsUrl() const = 0;
  virtual void SetWmsUrl(const std::string &url) = 0;
  // The folder of the last export; kept between runs.
  virtual std::string GetLastDirectory() const = 0;
  virtual void SetLastDirectory(const std::string &directory) = 0;

  virtual MouseTool GetMouseTool() const = 0;
  bool IsIdentifyMode() const { return GetMouseTool() == MouseTool::kIdentify; }
  bool IsZoomInMode() const { return GetMouseTool() == MouseTool::kZoomIn; }
  bool IsZoomOutMode() const { return GetMouseTool() == MouseTool::kZoomOut; }
  bool IsPanMode() const { return GetMouseTool() == MouseTool::kPan; }

  // Commands: the map commands follow the map's state; abort and printer are set by the jobs.
  virtual void UpdateTools() = 0;
  virtual void EnableAbortRefresh(bool enable) = 0;
  virtual void EnablePrinter(bool enable) = 0;
  // Status bar: the map CRS, the scale, and the coordinates under the mouse (UTF-8).
  virtual void UpdateCrsStatus() = 0;
  virtual void UpdateScaleStatus() = 0;
  virtual void SetCoordsStatus(const std::string &text) = 0;
  virtual bool IsGeographic(const char *crs) = 0;

  // The map: redraw it (a refresh asked for while one runs starts once it ends), and a layer
  // that joined it (the layer tree shows it).
  virtual void RequestMapRefresh() = 0;
  virtual void OnLayerAdded(MapLayer *layer) = 0;
  // A refresh completed and set each layer's reason (MapStack::GetLayerError): the layer tree
  // marks the layers that got no image.
  virtual void ShowLayerFailures() = 0;
};

}  // namespace orvanta

#endif
