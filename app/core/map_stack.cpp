/*
 * Holds the map's layers and services in two linked lists and derives from them the shared CRS
 * names, the full box and the allowed resolutions. Adding a service comes down to one shared
 * object per equal service, and removing a layer also drops a service whose count has reached
 * zero. Pushing or appending a layer leaves the CRS list as it was, so a rebuild has to follow,
 * while removal rebuilds it itself. The free functions at the end turn boxes, window sizes and
 * wheel steps into ratios and scales without touching the stack.
 */
#include "app/core/map_stack.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace orvanta {

// Layers go before services, the order RemoveLayer also keeps, since it reads a service's count
// only after deleting the layer.
MapStack::~MapStack() {
  ClearMapCrsList();
  for (MapLayer *l = newest_; l != nullptr;) {
    MapLayer *older = l->GetNext();
    delete l;
    l = older;
  }
  for (MapService *s = first_service_; s != nullptr;) {
    MapService *next = s->GetNext();
    delete s;
    s = next;
  }
}

MapService *MapStack::FindService(const MapService *service) const {
  for (MapService *s = first_service_; s != nullptr; s = s->GetNext())
    if (s->IsEqual(service)) return s;
  return nullptr;
}

// The argument may be gone on return, so callers must go on with the returned pointer.
MapService *MapStack::AddService(MapService *fresh) {
  if (MapService *existing = FindService(fresh)) {
    delete fresh;
    return existing;
  }
  fresh->SetPrev(last_service_);
  fresh->SetNext(nullptr);
  if (last_service_ != nullptr)
    last_service_->SetNext(fresh);
  else
    first_service_ = fresh;
  last_service_ = fresh;
  return fresh;
}

// Runs through the whole stack without stopping early, because the three flags can come from
// different layers. Zoom levels are compared only where both layers have a tiled group.
NewLayerCheck MapStack::CheckNewLayer(const MapLayer *candidate) const {
  NewLayerCheck check;
  for (const MapLayer *l = newest_; l != nullptr; l = l->GetNext()) {
    if (l->IsEqual(candidate)) check.duplicate = true;
    if (!SameText(l->GetCrs(), candidate->GetCrs())) check.different_crs = true;
    if (l->GetTiledGroup() != nullptr && candidate->GetTiledGroup() != nullptr &&
        !l->GetTiledGroup()->HasSameResolutions(candidate->GetTiledGroup()))
      check.different_zoom = true;
  }
  return check;
}

void MapStack::PushLayer(MapLayer *layer) {
  layer->SetPrev(nullptr);
  layer->SetNext(newest_);
  if (newest_ != nullptr)
    newest_->SetPrev(layer);
  else
    oldest_ = layer;
  newest_ = layer;
}

// Services, the current layer, the errors and the layers' own links stay. To reorder, the caller
// must hold the layer pointers itself and append them from newest to oldest.
void MapStack::ClearLayerList() { newest_ = oldest_ = nullptr; }

// Overwrites both links, so a caller walking the old chain must read the next layer before this
// call.
void MapStack::AppendLayer(MapLayer *layer) {
  layer->SetPrev(oldest_);
  layer->SetNext(nullptr);
  if (oldest_ != nullptr)
    oldest_->SetNext(layer);
  else
    newest_ = layer;
  oldest_ = layer;
}

int MapStack::CountLayers() const {
  int n = 0;
  for (const MapLayer *l = newest_; l != nullptr; l = l->GetNext()) ++n;
  return n;
}

bool MapStack::Contains(const MapLayer *layer) const {
  for (const MapLayer *l = newest_; l != nullptr; l = l->GetNext())
    if (l == layer) return true;
  return false;
}

const std::string &MapStack::GetLayerError(const MapLayer *layer) const {
  // Static, so that the returned reference stays valid when there is no entry.
  static const std::string none;
  const auto it = layer_errors_.find(layer);
  return it != layer_errors_.end() ? it->second : none;
}

// An empty reason erases the entry, which keeps CountLayerErrors a plain map size. A reason for a
// layer no longer on the map is dropped, so no entry is made under a dead pointer.
void MapStack::SetLayerError(const MapLayer *layer, std::string reason) {
  if (layer == nullptr) return;
  if (reason.empty())
    layer_errors_.erase(layer);
  else if (Contains(layer))
    layer_errors_[layer] = std::move(reason);
}

void MapStack::RemoveLayer(MapLayer *layer) {
  // Contains compares addresses only, so a pointer to a layer already removed is turned away
  // without being read.
  if (layer == nullptr || !Contains(layer)) return;
  if (current_ == layer) current_ = nullptr;
  MapLayer *newer = layer->GetPrev();
  MapLayer *older = layer->GetNext();
  if (newer != nullptr)
    newer->SetNext(older);
  else
    newest_ = older;
  if (older != nullptr)
    older->SetPrev(newer);
  else
    oldest_ = newer;
  // Read now, because the layer is gone by the time the service's count is checked.
  MapService *service = layer->GetService();
  layer_errors_.erase(layer);
  delete layer;
  for (MapService *s = first_service_; s != nullptr; s = s->GetNext()) {
    if (s != service) continue;
    if (s->GetRefCount() <= 0) {
      if (s->GetPrev() != nullptr)
        s->GetPrev()->SetNext(s->GetNext());
      else
        first_service_ = s->GetNext();
      if (s->GetNext() != nullptr)
        s->GetNext()->SetPrev(s->GetPrev());
      else
        last_service_ = s->GetPrev();
      delete s;
    }
    break;
  }
  BuildMapCrsList();
}

const char *MapStack::GetMapCrs() const { return oldest_ != nullptr ? oldest_->GetCrs() : nullptr; }

void MapStack::ClearMapCrsList() {
  for (MapCrs *c = first_crs_; c != nullptr;) {
    MapCrs *next = c->GetNext();
    delete c;
    c = next;
  }
  first_crs_ = last_crs_ = nullptr;
}

// Counts how often each name is offered and keeps those whose count equals the number of layers.
// With three layers, a name counted 3 times stays and one counted twice goes. Kept names follow
// the order of first sight, from the newest layer down.
void MapStack::BuildMapCrsList() {
  ClearMapCrsList();
  struct Item {
    std::string name;
    int count;
  };
  std::vector<Item> items;
  int layers = 0;
  const auto count = [&items](const char *name) {
    if (name == nullptr) return;
    for (Item &item : items)
      if (item.name == name) {
        ++item.count;
        return;
      }
    items.push_back({name, 1});
  };
  for (const MapLayer *l = newest_; l != nullptr; l = l->GetNext()) {
    // Counted even when the layer offers no name, so such a layer still raises the number a name
    // has to reach.
    ++layers;
    if (const MapTiledGroup *group = l->GetTiledGroup()) {
      // A tiled layer offers one name, that of its first pattern.
      if (const MapTilePattern *p = group->GetFirstTilePattern()) count(p->GetSrs());
    } else {
      for (int i = 0; i < l->GetCrsCount(); ++i) count(l->GetCrsByIndex(i));
    }
  }
  for (const Item &item : items) {
    if (item.count != layers) continue;
    MapCrs *crs = new MapCrs(item.name.c_str());
    if (last_crs_ != nullptr)
      last_crs_->SetNext(crs);
    else
      first_crs_ = crs;
    last_crs_ = crs;
  }
}

bool MapStack::SetMapCrs(ReferenceSystems &systems, const char *crs) {
  bool changed = false;
  // No early exit: a layer that changed must not keep the rest from being switched.
  for (MapLayer *l = newest_; l != nullptr; l = l->GetNext())
    if (l->ChangeCrs(systems, crs) != 0) changed = true;
  return changed;
}

// With swapped axes the layer's X range is the map's y range: a layer minimum of X 50, Y 10 gives
// map minx 10, miny 50. A tiled group's box is taken as it is, without looking at the swap flag.
void LayerMapBox(const MapLayer *layer, double *minx, double *miny, double *maxx, double *maxy) {
  if (const MapTiledGroup *g = layer->GetTiledGroup()) {
    *minx = g->GetMinX();
    *miny = g->GetMinY();
    *maxx = g->GetMaxX();
    *maxy = g->GetMaxY();
  } else if (layer->IsSwapXY()) {
    *minx = layer->GetMinY();
    *maxx = layer->GetMaxY();
    *miny = layer->GetMinX();
    *maxy = layer->GetMaxX();
  } else {
    *minx = layer->GetMinX();
    *maxx = layer->GetMaxX();
    *miny = layer->GetMinY();
    *maxy = layer->GetMaxY();
  }
}

bool MapStack::GetFullBox(double *minx, double *miny, double *maxx, double *maxy) const {
  // The outputs are left unwritten here, so callers must test the result first.
  if (newest_ == nullptr) return false;
  LayerMapBox(newest_, minx, miny, maxx, maxy);
  for (const MapLayer *l = newest_; l != nullptr; l = l->GetNext()) {
    double x0, y0, x1, y1;
    LayerMapBox(l, &x0, &y0, &x1, &y1);
    if (x0 < *minx) *minx = x0;
    if (y0 < *miny) *miny = y0;
    if (x1 > *maxx) *maxx = x1;
    if (y1 > *maxy) *maxy = y1;
  }
  return true;
}

std::vector<double> MapStack::GetAllowedResolutions() const {
  for (const MapLayer *l = newest_; l != nullptr; l = l->GetNext()) {
    const MapTiledGroup *g = l->GetTiledGroup();
    if (g == nullptr) continue;
    if (g->GetResolutionsCount() > 0 && g->GetResolutions() != nullptr)
      return std::vector<double>(g->GetResolutions(), g->GetResolutions() + g->GetResolutionsCount());
    // The newest tiled layer decides alone; without resolutions it yields an empty list, and older
    // layers aren't asked.
    return {};
  }
  return {};
}

// In effect the larger of the two ratios, so both sides fit. A 200 x 100 box in a 100 x 100 window
// gives rx 2 and ry 1; at 2 it takes 100 x 50 pixels, so 2 is returned.
double FitExtentRatio(double width, double height, int w, int h) {
  const double rx = width / w;
  const double ry = height / h;
  if (w >= width / rx && h >= height / rx) return rx;
  if ((w >= width / ry && h >= height / ry) || rx <= ry) return ry;
  return rx;
}

double FitRectangleRatio(double width, double height, int w, int h) {
  const double rx = width / w;
  const double ry = height / h;
  if (width / rx <= w && height / rx <= h) return rx;
  if (width / ry <= w && height / ry <= h) return ry;
  // Reached when rounding makes a quotient land just above the window size and both tests fail.
  return rx > ry ? rx : ry;
}

// Expects levels from coarse to fine, largest first. With 100, 50, 20: 60 gives 100, 50 stays 50,
// 10 gives 20 and 500 gives 100.
double SnapResolution(const std::vector<double> &levels, double x) {
  if (levels.empty()) return x;
  const size_t n = levels.size();
  if (x <= levels[n - 1]) return levels[n - 1];
  for (size_t i = 1; i < n; ++i)
    if (x > levels[i]) return levels[i - 1];
  // Reached with a single level that x exceeds.
  return levels[0];
}

int ScaleDenominator(bool geographic, double width, int pixels) {
  const double metres = geographic ? 111319.4907932455 * width : width;
  // Zero pixels make this infinite or not a number; the negated range test below catches both
  // before the cast.
  const double value = metres / (pixels * 0.00028);
  // Out of range (an empty window, a runaway zoom) shows as 0 rather than undefined behaviour.
  if (!(value > -2147483648.0 && value < 2147483648.0)) return 0;
  return static_cast<int>(value);
}

double WheelRatio(double ratio, int notches) {
  // 40 notches would make the factor zero or negative: bound the gesture.
  if (notches > 39) notches = 39;
  if (notches < -39) notches = -39;
  // Four notches in multiply by 0.9 and four out divide by 0.9, so opposite turns cancel up to
  // rounding. At the bound of 39 the factor is still 0.025.
  if (notches <= 0) return ratio * (1.0 - 0.025 * -notches);
  return ratio / (1.0 - 0.025 * notches);
}

}  // namespace orvanta
