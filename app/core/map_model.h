/*
 * The viewer's own descriptors of what is on the map: services (shared by their layers and
 * counted), layers (plain WMS or tile-service), and the small lists that hang off them.
 * Texts are owned UTF-8 copies; an optional text may be null. Each list owns its entries in
 * append order with constant-time index access, and links every entry to the next one for the
 * walkers that follow GetNext; entries are destroyed with their owner.
 * GUI thread only; workers read descriptors that nobody changes while they run.
 */
#ifndef ORVANTA_APP_CORE_MAP_MODEL_H
#define ORVANTA_APP_CORE_MAP_MODEL_H

#include <cfloat>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "halvane/wms/wms.h"

namespace orvanta {

// An owned optional text: null stays null, anything else is copied. Converts from a C text so
// that a field table can be filled with plain literals.
class OwnedText {
 public:
  OwnedText() = default;
  OwnedText(const char *text) { Set(text); }
  void Set(const char *text) {
    if (text != nullptr)
      value_ = text;
    else
      value_.reset();
  }
  const char *Get() const { return value_ ? value_->c_str() : nullptr; }
  bool IsNull() const { return !value_; }

 private:
  std::optional<std::string> value_;
};

// The entries of one list of a descriptor, owned in append order. Addresses stay put while the
// list grows (requests and dialogs keep pointers to entries), and each entry's GetNext leads to
// the entry appended after it.
template <typename T>
class EntryList {
 public:
  T *Append(std::unique_ptr<T> entry) {
    T *added = entry.get();
    added->SetNext(nullptr);
    if (!entries_.empty()) entries_.back()->SetNext(added);
    entries_.push_back(std::move(entry));
    return added;
  }
  int Count() const { return static_cast<int>(entries_.size()); }
  bool Empty() const { return entries_.empty(); }
  // Null when the index is out of range.
  T *At(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= entries_.size()) return nullptr;
    return entries_[static_cast<std::size_t>(index)].get();
  }
  T *First() const { return entries_.empty() ? nullptr : entries_.front().get(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  std::vector<std::unique_ptr<T>> entries_;
};

// Both null, or both set and equal byte for byte.
bool SameText(const char *a, const char *b);

// What the descriptors need to know about reference systems (the main window answers).
class ReferenceSystems {
 public:
  virtual ~ReferenceSystems() = default;
  virtual bool IsLongLatEpsg(const char *crs) = 0;
  virtual int BBoxFromLongLat(const char *crs, double *minx, double *maxx, double *miny, double *maxy) = 0;
};

class MapFormat {
 public:
  explicit MapFormat(const char *format) : format_(format != nullptr ? format : "") {}
  const char *GetFormat() const { return format_.Get(); }
  MapFormat *GetNext() const { return next_; }
  void SetNext(MapFormat *next) { next_ = next; }

 private:
  OwnedText format_;
  MapFormat *next_ = nullptr;
};

// What a service descriptor keeps of its server's capabilities, field by field. Every text is
// optional except the service name (a null name is kept as an empty text); the three limits are
// -1 when the server gives none.
struct MapServiceInfo {
  OwnedText version;  // of the capabilities document
  OwnedText name, title, abstract;
  OwnedText tile_service_name, tile_service_title, tile_service_abstract;
  OwnedText url_map_get, url_map_post;  // the Get address is the base of every GetMap and tile request
  OwnedText url_tile_service_get, url_tile_service_post;
  OwnedText url_feature_info_get, url_feature_info_post;
  OwnedText gml_mime_type, xml_mime_type;  // GetFeatureInfo formats
  OwnedText contact_person, contact_organization, contact_position;
  OwnedText postal_address, city, state_province, post_code, country;
  OwnedText voice_telephone, fax_telephone, email_address;
  OwnedText fees, access_constraints;
  int layer_limit = -1;
  int max_width = -1;
  int max_height = -1;
};

class MapService {
 public:
  explicit MapService(MapServiceInfo info);
  ~MapService() = default;
  MapService(const MapService &) = delete;
  MapService &operator=(const MapService &) = delete;

  const char *GetVersion() const { return info_.version.Get(); }
  const char *GetName() const { return info_.name.Get(); }
  const char *GetTitle() const { return info_.title.Get(); }
  const char *GetAbstract() const { return info_.abstract.Get(); }
  const char *GetTileServiceName() const { return info_.tile_service_name.Get(); }
  const char *GetTileServiceTitle() const { return info_.tile_service_title.Get(); }
  const char *GetTileServiceAbstract() const { return info_.tile_service_abstract.Get(); }
  const char *GetURLMapGet() const { return info_.url_map_get.Get(); }
  const char *GetURLMapPost() const { return info_.url_map_post.Get(); }
  const char *GetURLTileServiceGet() const { return info_.url_tile_service_get.Get(); }
  const char *GetURLTileServicePost() const { return info_.url_tile_service_post.Get(); }
  const char *GetURLFeatureInfoGet() const { return info_.url_feature_info_get.Get(); }
  const char *GetURLFeatureInfoPost() const { return info_.url_feature_info_post.Get(); }
  // The bases of the GetMap and GetFeatureInfo requests: the Get addresses without the
  // parameters those requests set themselves (RequestBaseUrl); null when there is no address.
  const char *GetMapRequestBase() const { return map_request_base_.Get(); }
  const char *GetFeatureInfoRequestBase() const { return feature_info_request_base_.Get(); }
  const char *GetGmlMimeType() const { return info_.gml_mime_type.Get(); }
  const char *GetXmlMimeType() const { return info_.xml_mime_type.Get(); }
  const char *GetContactPerson() const { return info_.contact_person.Get(); }
  const char *GetContactOrganization() const { return info_.contact_organization.Get(); }
  const char *GetContactPosition() const { return info_.contact_position.Get(); }
  const char *GetPostalAddress() const { return info_.postal_address.Get(); }
  const char *GetCity() const { return info_.city.Get(); }
  const char *GetStateProvince() const { return info_.state_province.Get(); }
  const char *GetPostCode() const { return info_.post_code.Get(); }
  const char *GetCountry() const { return info_.country.Get(); }
  const char *GetVoiceTelephone() const { return info_.voice_telephone.Get(); }
  const char *GetFaxTelephone() const { return info_.fax_telephone.Get(); }
  const char *GetEMailAddress() const { return info_.email_address.Get(); }
  const char *GetFees() const { return info_.fees.Get(); }
  const char *GetAccessConstraints() const { return info_.access_constraints.Get(); }
  int GetLayerLimit() const { return info_.layer_limit; }
  int GetMaxWidth() const { return info_.max_width; }
  int GetMaxHeight() const { return info_.max_height; }

  int GetRefCount() const { return ref_count_; }
  void AddRef() { ++ref_count_; }
  void Release() { --ref_count_; }

  void AddFormat(const char *format);
  bool HasFormat(const char *format) const;
  int GetFormatsCount() const { return formats_.Count(); }
  const char *GetFormatByIndex(int index) const;

  bool IsEqual(const MapService *other) const;

  MapService *GetPrev() const { return prev_; }
  MapService *GetNext() const { return next_; }
  void SetPrev(MapService *prev) { prev_ = prev; }
  void SetNext(MapService *next) { next_ = next; }

 private:
  OwnedText map_request_base_, feature_info_request_base_;
  MapServiceInfo info_;
  int ref_count_ = 0;
  EntryList<MapFormat> formats_;
  MapService *prev_ = nullptr;
  MapService *next_ = nullptr;
};

class MapStyle {
 public:
  MapStyle(const char *name, const char *title, const char *abstract)
      : name_(name != nullptr ? name : ""), title_(title), abstract_(abstract) {}
  const char *GetName() const { return name_.Get(); }
  const char *GetTitle() const { return title_.Get(); }
  const char *GetAbstract() const { return abstract_.Get(); }
  MapStyle *GetNext() const { return next_; }
  void SetNext(MapStyle *next) { next_ = next; }

 private:
  OwnedText name_, title_, abstract_;
  MapStyle *next_ = nullptr;
};

class MapBbox {
 public:
  MapBbox(double minx, double miny, double maxx, double maxy) : minx_(minx), miny_(miny), maxx_(maxx), maxy_(maxy) {}
  double GetMinX() const { return minx_; }
  double GetMinY() const { return miny_; }
  double GetMaxX() const { return maxx_; }
  double GetMaxY() const { return maxy_; }

 private:
  double minx_, miny_, maxx_, maxy_;
};

class MapCrs {
 public:
  explicit MapCrs(const char *name) : name_(name != nullptr ? name : "") {}
  MapCrs(const MapCrs &) = delete;
  MapCrs &operator=(const MapCrs &) = delete;
  const char *GetName() const { return name_.Get(); }
  const MapBbox *GetBBox() const { return bbox_ ? &*bbox_ : nullptr; }
  // Replaces an earlier box.
  void SetBBox(const MapBbox &bbox) { bbox_ = bbox; }
  MapCrs *GetNext() const { return next_; }
  void SetNext(MapCrs *next) { next_ = next; }

 private:
  OwnedText name_;
  std::optional<MapBbox> bbox_;
  MapCrs *next_ = nullptr;
};

class MapChildLayer {
 public:
  MapChildLayer(const char *name, const char *title) : name_(name), title_(title) {}
  const char *GetName() const { return name_.Get(); }
  const char *GetTitle() const { return title_.Get(); }
  MapChildLayer *GetNext() const { return next_; }
  void SetNext(MapChildLayer *next) { next_ = next; }

 private:
  OwnedText name_, title_;
  MapChildLayer *next_ = nullptr;
};

class MapTilePattern {
 public:
  MapTilePattern(const hv2_wms_tile_pattern *pattern, const char *srs, int tile_width, int tile_height, double origin_x,
                 double origin_y, double extent_x, double extent_y);
  ~MapTilePattern();
  MapTilePattern(const MapTilePattern &) = delete;
  MapTilePattern &operator=(const MapTilePattern &) = delete;
  hv2_wms_tile_pattern *GetPattern() const { return pattern_; }
  const char *GetSrs() const { return srs_.Get(); }
  int GetTileWidth() const { return tile_width_; }
  int GetTileHeight() const { return tile_height_; }
  double GetTileOriginX() const { return origin_x_; }
  double GetTileOriginY() const { return origin_y_; }
  double GetTileExtentX() const { return extent_x_; }
  double GetTileExtentY() const { return extent_y_; }
  // The pattern's request text (key=value pairs joined by '&'), UTF-8; empty when none.
  std::string GetRequest() const;
  MapTilePattern *GetNext() const { return next_; }
  void SetNext(MapTilePattern *next) { next_ = next; }

 private:
  hv2_wms_tile_pattern *pattern_;
  OwnedText srs_;
  int tile_width_, tile_height_;
  double origin_x_, origin_y_, extent_x_, extent_y_;
  MapTilePattern *next_ = nullptr;
};

// A box in one reference system, corner by corner.
struct MapBounds {
  double minx = 0, miny = 0, maxx = 0, maxy = 0;
};

// How a plain layer is requested: everything the layer dialog may change later.
struct MapLayerRequest {
  int tiled = 0;  // asked for in tiles of tile_width x tile_height pixels
  int tile_width = 0, tile_height = 0;
  int opaque = 0;
  OwnedText version;  // the WMS version the requests are sent with
  OwnedText style_name, style_title, style_abstract;
  OwnedText format, crs;
  int swap_xy = 0;
  // In `crs`, in the order the requests write it: with swap_xy its x values are the map's y values.
  MapBounds bbox;
};

// What a plain layer descriptor is made from. A null name is kept as an empty text.
struct MapLayerInfo {
  OwnedText name, title, abstract;
  int queryable = 0;
  MapLayerRequest request;
  // West, south, east, north in EPSG:4326 longitude/latitude; DBL_MAX when the server gives none.
  MapBounds geo_bbox;
  double min_scale_denominator = 0, max_scale_denominator = 0;
};

// What a tile-service layer descriptor is made from: the tiled group's texts and box.
struct MapTiledLayerInfo {
  OwnedText name, title, abstract;
  MapBounds bbox;
  OwnedText pad, bands, data_type;
};

// The outputs of MapTiledGroup::FindTilePattern.
struct TileGridOrigin {
  int tile_width = -1;
  int tile_height = -1;
  double extent_x = DBL_MAX;
  double extent_y = DBL_MAX;
  double origin_x = DBL_MAX;
  double origin_y = DBL_MAX;
  MapTilePattern *pattern = nullptr;
};

class MapTiledGroup {
 public:
  explicit MapTiledGroup(const MapTiledLayerInfo &group);
  ~MapTiledGroup() = default;
  MapTiledGroup(const MapTiledGroup &) = delete;
  MapTiledGroup &operator=(const MapTiledGroup &) = delete;

  const char *GetName() const { return name_.Get(); }
  const char *GetTitle() const { return title_.Get(); }
  const char *GetAbstract() const { return abstract_.Get(); }
  double GetMinY() const { return miny_; }
  double GetMaxY() const { return maxy_; }
  double GetMinX() const { return minx_; }
  double GetMaxX() const { return maxx_; }
  const char *GetPad() const { return pad_.Get(); }
  const char *GetBands() const { return bands_.Get(); }
  const char *GetDataType() const { return data_type_.Get(); }
  int GetResolutionsCount() const { return static_cast<int>(resolutions_.size()); }
  const double *GetResolutions() const { return resolutions_.empty() ? nullptr : resolutions_.data(); }
  MapTilePattern *GetFirstTilePattern() const { return patterns_.First(); }

  // Appends a copy of the pattern. One whose tile size is beyond what a tile service may give
  // (hv2_check_wms_tile_pattern on the copy, then the sizes given here, 0 ...
  // HV2_WMS_MAX_TILE_SIDE) is refused before anything of that size is laid: false, its reason
  // in *reason (when given) and as a line of GetTilePatternRefusals. A pattern that comes
  // another way than the tile service walk (a copy, a descriptor built again) is checked here.
  bool AddTilePattern(const hv2_wms_tile_pattern *pattern, const char *srs, int tile_width, int tile_height,
                      double origin_x, double origin_y, double extent_x, double extent_y,
                      std::string *reason = nullptr);
  // The reasons of the patterns AddTilePattern refused, one a line; empty when none was.
  const std::string &GetTilePatternRefusals() const { return refusals_; }
  void UpdateResolutions();
  bool HasSameResolutions(const MapTiledGroup *other) const;
  bool IsEqual(const MapTiledGroup *other) const;
  // The pattern of exactly resolution r and the grid edge nearest (x, y); 1 found, 0 not.
  int FindTilePattern(double r, double x, double y, TileGridOrigin *out) const;

 private:
  OwnedText name_, title_, abstract_;
  double miny_, maxy_, minx_, maxx_;
  OwnedText pad_, bands_, data_type_;
  std::vector<double> resolutions_;
  EntryList<MapTilePattern> patterns_;
  std::string refusals_;
};

class MapLayer {
 public:
  // A plain WMS layer.
  MapLayer(MapService *service, MapLayerInfo info);
  // A tile-service layer over one tiled group.
  MapLayer(MapService *service, const MapTiledLayerInfo &group);
  ~MapLayer();
  MapLayer(const MapLayer &) = delete;
  MapLayer &operator=(const MapLayer &) = delete;

  MapService *GetService() const { return service_; }
  MapTiledGroup *GetTiledGroup() const { return tiled_group_.get(); }
  const char *GetName() const { return info_.name.Get(); }
  const char *GetTitle() const { return info_.title.Get(); }
  const char *GetAbstract() const { return info_.abstract.Get(); }
  const MapLayerRequest &GetRequest() const { return info_.request; }
  bool IsTiled() const { return info_.request.tiled != 0; }
  int GetTileWidth() const { return info_.request.tile_width; }
  int GetTileHeight() const { return info_.request.tile_height; }
  bool IsQueryable() const { return info_.queryable != 0; }
  bool IsOpaque() const { return info_.request.opaque != 0; }
  const char *GetVersion() const { return info_.request.version.Get(); }
  const char *GetStyleName() const { return info_.request.style_name.Get(); }
  const char *GetFormat() const { return info_.request.format.Get(); }
  const char *GetCrs() const;
  bool IsSwapXY() const { return info_.request.swap_xy != 0; }
  double GetMinX() const { return info_.request.bbox.minx; }
  double GetMaxX() const { return info_.request.bbox.maxx; }
  double GetMinY() const { return info_.request.bbox.miny; }
  double GetMaxY() const { return info_.request.bbox.maxy; }
  double GetGeoMinX() const { return info_.geo_bbox.minx; }
  double GetGeoMaxX() const { return info_.geo_bbox.maxx; }
  double GetGeoMinY() const { return info_.geo_bbox.miny; }
  double GetGeoMaxY() const { return info_.geo_bbox.maxy; }
  double GetMinScaleDenominator() const { return info_.min_scale_denominator; }
  double GetMaxScaleDenominator() const { return info_.max_scale_denominator; }
  bool IsVisible() const { return visible_ != 0; }
  void Show() { visible_ = 1; }
  void Hide() { visible_ = 0; }

  MapStyle *GetFirstStyle() const { return styles_.First(); }
  void AddStyle(const char *name, const char *title, const char *abstract);
  bool HasStyle(const char *name, const char *title, const char *abstract) const;
  int GetStylesCount() const { return styles_.Count(); }
  int GetStyleByIndex(int index, const char **name, const char **title, const char **abstract) const;

  MapCrs *AddCrs(const char *name);
  bool HasCrs(const char *name) const;
  int GetCrsCount() const { return crs_list_.Count(); }
  const char *GetCrsByIndex(int index) const;
  bool HasCrsBBox(const char *name) const;
  void GetCrsBBox(const char *name, double *minx, double *miny, double *maxx, double *maxy) const;

  MapChildLayer *GetFirstChildLayer() const { return children_.First(); }
  bool HasChildLayers() const { return !children_.Empty(); }
  void AddChildLayer(const char *name, const char *title);

  int ChangeCrs(ReferenceSystems &systems, const char *crs);
  // The dialog's new request options replace the old ones.
  void Reconfigure(MapLayerRequest request) { info_.request = std::move(request); }
  bool IsEqual(const MapLayer *other) const;
  bool Intersects(double minx, double miny, double maxx, double maxy) const;
  void ClipMaxCorner(double *maxx, double *maxy) const;

  MapLayer *GetPrev() const { return prev_; }
  MapLayer *GetNext() const { return next_; }
  void SetPrev(MapLayer *prev) { prev_ = prev; }
  void SetNext(MapLayer *next) { next_ = next; }

 private:
  // The CRS box in map x/y: exchanged back when the requests write it with swapped axes.
  void MapBox(double *minx, double *miny, double *maxx, double *maxy) const;

  MapService *service_;
  std::unique_ptr<MapTiledGroup> tiled_group_;
  MapLayerInfo info_;
  int visible_ = 1;
  // The entry of a name, or null.
  const MapCrs *FindCrs(const char *name) const;

  EntryList<MapStyle> styles_;
  EntryList<MapCrs> crs_list_;
  // Every CRS name of crs_list_, viewing the entry's own text: a server may list thousands.
  std::unordered_map<std::string_view, MapCrs *> crs_by_name_;
  EntryList<MapChildLayer> children_;
  MapLayer *prev_ = nullptr;
  MapLayer *next_ = nullptr;
};

}  // namespace orvanta

#endif
