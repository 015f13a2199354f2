/*
 * The services and layers on the map, without any window: the stack of layers (newest on top),
 * the shared services, the current layer, the CRS names every layer supports, and the view
 * arithmetic (extent, ratio, scale) that the map view and the export jobs share.
 * GUI thread only.
 */
#ifndef ORVANTA_APP_CORE_MAP_STACK_H
#define ORVANTA_APP_CORE_MAP_STACK_H

#include <map>
#include <string>
#include <vector>

#include "app/core/map_model.h"

namespace orvanta {

// What CheckNewLayer found when comparing a candidate with every layer on the map.
struct NewLayerCheck {
  bool duplicate = false;
  bool different_crs = false;
  bool different_zoom = false;
};

// Layer links: GetNext is the next older layer, GetPrev the next newer one.
class MapStack {
 public:
  MapStack() = default;
  ~MapStack();
  MapStack(const MapStack &) = delete;
  MapStack &operator=(const MapStack &) = delete;

  // Takes `fresh`; returns the equal service already on the map (and frees `fresh`) or `fresh`.
  MapService *AddService(MapService *fresh);
  MapService *FindService(const MapService *service) const;
  MapService *GetFirstService() const { return first_service_; }

  NewLayerCheck CheckNewLayer(const MapLayer *candidate) const;
  // Puts the layer on top of the stack (the view owns it from now on).
  void PushLayer(MapLayer *layer);
  // Unlinks and destroys the layer, drops its service when no layer uses it, rebuilds the CRS list.
  void RemoveLayer(MapLayer *layer);
  // Empties the list without destroying any layer; AppendLayer puts one at the bottom.
  void ClearLayerList();
  void AppendLayer(MapLayer *layer);
  int CountLayers() const;
  bool Contains(const MapLayer *layer) const;
  MapLayer *GetNewest() const { return newest_; }
  MapLayer *GetOldest() const { return oldest_; }

  MapLayer *GetCurrentLayer() const { return current_; }
  void SetCurrentLayer(MapLayer *layer) { current_ = layer; }

  // The CRS of the oldest layer; null for an empty map.
  const char *GetMapCrs() const;
  void BuildMapCrsList();
  void ClearMapCrsList();
  MapCrs *GetFirstMapCrs() const { return first_crs_; }
  // Switches every layer; true when any of them changed.
  bool SetMapCrs(ReferenceSystems &systems, const char *crs);

  // The union of the layers' boxes in map x/y; false for an empty map.
  bool GetFullBox(double *minx, double *miny, double *maxx, double *maxy) const;
  // The first tile-service layer from the newest: its resolutions, else empty.
  std::vector<double> GetAllowedResolutions() const;

  // Why the last completed refresh left a layer without (some of) its images, as the WMS
  // client gave it (credentials masked); empty when the layer got them all. The map view sets
  // it when a refresh ends (an aborted refresh changes nothing); the layer tree and the
  // status bar show it.
  const std::string &GetLayerError(const MapLayer *layer) const;
  void SetLayerError(const MapLayer *layer, std::string reason);
  // How many layers have a reason.
  int CountLayerErrors() const { return static_cast<int>(layer_errors_.size()); }

 private:
  MapService *first_service_ = nullptr, *last_service_ = nullptr;
  MapLayer *newest_ = nullptr, *oldest_ = nullptr;
  MapLayer *current_ = nullptr;
  MapCrs *first_crs_ = nullptr, *last_crs_ = nullptr;
  std::map<const MapLayer *, std::string> layer_errors_;
};

// A layer's box in map x/y (the tiled group's for a tile-service layer; exchanged back for swapped axes).
void LayerMapBox(const MapLayer *layer, double *minx, double *miny, double *maxx, double *maxy);

// The SRID of a CRS name (defined in app/core/crs.cpp): "CRS:84" 4326, EPSG codes, else -1.
int GetSridFromCrs(const char *crs);

// A point of the map, in the map's reference system.
struct MapPoint {
  double x, y;
};
// The map point under pixel (x, y) of a view whose upper-left corner is (minx, maxy), at `ratio`
// map units a pixel (pixel rows go down, map y goes up).
inline MapPoint PixelToMap(double minx, double maxy, double ratio, double x, double y) {
  return MapPoint{minx + x * ratio, maxy - y * ratio};
}

// The ratio that shows a box of width x height in a window of w x h pixels.
double FitExtentRatio(double width, double height, int w, int h);
// The ratio of a rubber-band zoom over w x h map units in a window of w x h pixels.
double FitRectangleRatio(double width, double height, int w, int h);
// The finest allowed level not finer than x, clamped to the list (the list's own order).
double SnapResolution(const std::vector<double> &levels, double x);
// The scale denominator of an extent `width` map units wide shown over `pixels` pixels.
int ScaleDenominator(bool geographic, double width, int pixels);
// The wheel factor after `notches` (negative: toward the user, zoom in); keeps the ratio positive.
double WheelRatio(double ratio, int notches);

}  // namespace orvanta

#endif
