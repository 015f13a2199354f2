// "Open a WMS datasource": loads a server's capabilities into a catalogue, shows it in a tree,
// and lets the user pick one layer or tiled group with its request options. The caller reads
// the getters after wxID_OK; every text they give (except GetVersion's) belongs to the
// catalogue, which lives as long as the dialog.
#ifndef ORVANTA_APP_UI_WMS_DIALOG_H
#define ORVANTA_APP_UI_WMS_DIALOG_H

#include <wx/html/htmlwin.h>
#include <wx/radiobox.h>
#include <wx/spinctrl.h>
#include <wx/wx.h>

#include <memory>

#include "app/core/frame_services.h"
#include "app/core/map_model.h"
#include "app/ui/catalog_tree.h"
#include "halvane/wms/wms.h"

// The ids of the dialog's controls (the window tests find the controls by them too).
namespace wms_dialog_ids {
enum {
  ID_URL = 10000,
  ID_LOAD = 10001,
  ID_RESET = 10002,
  ID_VERSION = 10003,
  ID_TILES = 10004,
  ID_TILE_WIDTH = 10005,
  ID_TILE_HEIGHT = 10006,
  ID_LAYER_NAME = 10007,
  ID_LAYER_TITLE = 10008,
  ID_LAYER_ABSTRACT = 10009,
  ID_CRS = 10010,
  ID_FORMAT = 10011,
  ID_STYLE = 10012,
  ID_TRANSPARENT = 10013,
  ID_SWAP_XY = 10014,
  ID_OPEN = 10015,
  ID_PROXY_ENABLE = 10019,
  ID_PROXY = 10020,
  ID_CANCEL_LOAD = 10021,
  ID_LOAD_DONE = 10022,
};
}  // namespace wms_dialog_ids

class MyCatalogTree;
struct CatalogLoad;

class WmsDialog : public wxDialog, public CatalogChoice {
 public:
  WmsDialog();
  ~WmsDialog() override;

  bool Create(wxWindow *parent, orvanta::FrameServices *services, const wxString &proxy, bool autoload);

  const wxString &GetHttpProxy() const { return HttpProxy; }
  const wxString &GetURL() const { return URL; }
  const char *GetServiceVersion() const { return hv2_get_wms_version(Catalog); }
  // The window's own GetName and GetTitle keep their meaning: the service's are named apart.
  const char *GetServiceName() const { return hv2_get_wms_name(Catalog); }
  const char *GetServiceTitle() const { return hv2_get_wms_title(Catalog); }
  const char *GetAbstract() const { return hv2_get_wms_abstract(Catalog); }
  const char *GetTileServiceName() const { return hv2_get_wms_tile_service_name(Catalog); }
  const char *GetTileServiceTitle() const { return hv2_get_wms_tile_service_title(Catalog); }
  const char *GetTileServiceAbstract() const { return hv2_get_wms_tile_service_abstract(Catalog); }
  const char *GetURLMapGet() const { return hv2_get_wms_url_get_map_get(Catalog); }
  const char *GetURLMapPost() const { return hv2_get_wms_url_get_map_post(Catalog); }
  const char *GetURLTileServiceGet() const { return hv2_get_wms_url_get_tile_service_get(Catalog); }
  const char *GetURLTileServicePost() const { return hv2_get_wms_url_get_tile_service_post(Catalog); }
  const char *GetURLFeatureInfoGet() const { return hv2_get_wms_url_get_feature_info_get(Catalog); }
  const char *GetURLFeatureInfoPost() const { return hv2_get_wms_url_get_feature_info_post(Catalog); }
  const char *GetGmlMimeType() const { return hv2_get_wms_gml_mime_type(Catalog); }
  const char *GetXmlMimeType() const { return hv2_get_wms_xml_mime_type(Catalog); }
  const char *GetContactPerson() const { return hv2_get_wms_contact_person(Catalog); }
  const char *GetContactOrganization() const { return hv2_get_wms_contact_organization(Catalog); }
  const char *GetContactPosition() const { return hv2_get_wms_contact_position(Catalog); }
  const char *GetPostalAddress() const { return hv2_get_wms_postal_address(Catalog); }
  const char *GetCity() const { return hv2_get_wms_city(Catalog); }
  const char *GetStateProvince() const { return hv2_get_wms_state_province(Catalog); }
  const char *GetPostCode() const { return hv2_get_wms_post_code(Catalog); }
  const char *GetCountry() const { return hv2_get_wms_country(Catalog); }
  const char *GetVoiceTelephone() const { return hv2_get_wms_voice_telephone(Catalog); }
  const char *GetFaxTelephone() const { return hv2_get_wms_fax_telephone(Catalog); }
  const char *GetEMailAddress() const { return hv2_get_wms_email_address(Catalog); }
  const char *GetFees() const { return hv2_get_wms_fees(Catalog); }
  const char *GetAccessConstraints() const { return hv2_get_wms_access_constraints(Catalog); }
  int GetLayerLimit() const { return hv2_get_wms_layer_limit(Catalog); }
  int GetMaxWidth() const { return hv2_get_wms_max_width(Catalog); }
  int GetMaxHeight() const { return hv2_get_wms_max_height(Catalog); }
  int GetFormatsCount() const { return hv2_get_wms_format_count(Catalog, 1); }
  const char *GetFormatByIndex(int index) const { return hv2_get_wms_format(Catalog, index, 1); }
  bool IsTileService() const { return hv2_is_wms_tile_service(Catalog) == 1; }
  hv2_wms_catalog *GetCatalog() const { return Catalog; }

  hv2_wms_layer *GetLayer() const { return CurrentLayer; }
  const char *GetLayerName() const { return hv2_get_wms_layer_name(CurrentLayer); }
  const char *GetLayerTitle() const { return hv2_get_wms_layer_title(CurrentLayer); }
  const char *GetLayerAbstract() const { return hv2_get_wms_layer_abstract(CurrentLayer); }
  bool IsQueryable() const { return hv2_is_wms_layer_queryable(CurrentLayer) > 0; }
  int GetStylesCount() const { return hv2_get_wms_layer_style_count(CurrentLayer); }
  bool GetStyleByIndex(int index, const char **name, const char **title, const char **abstract) const;
  int GetCrsCount() const { return hv2_get_wms_layer_crs_count(CurrentLayer); }
  const char *GetCrsByIndex(int index) const { return hv2_get_wms_layer_crs(CurrentLayer, index); }
  orvanta::MapBbox *GetBBoxByCrs(const char *crs) const;
  double GetGeoMinX() const;
  double GetGeoMaxX() const;
  double GetGeoMinY() const;
  double GetGeoMaxY() const;
  double GetMinScaleDenominator() const { return hv2_get_wms_layer_min_scale_denominator(CurrentLayer); }
  double GetMaxScaleDenominator() const { return hv2_get_wms_layer_max_scale_denominator(CurrentLayer); }

  bool IsTiled() const;
  int GetTileWidth() const;
  int GetTileHeight() const;
  bool IsOpaque() const;
  const char *GetVersion();
  const char *GetCrs() const;
  const char *GetFormat() const;
  const char *GetStyleName() const;
  const char *GetStyleTitle() const;
  const char *GetStyleAbstract() const;
  bool IsSwapXY() const { return SwapXY != 0; }
  double GetMinX() const;
  double GetMaxX() const;
  double GetMinY() const;
  double GetMaxY() const;

  hv2_wms_tiled_group *GetTiledGroup() const { return CurrentTiledGroup; }
  const char *GetTiledGroupName() const { return hv2_get_wms_tiled_group_name(CurrentTiledGroup); }
  const char *GetTiledGroupTitle() const { return hv2_get_wms_tiled_group_title(CurrentTiledGroup); }
  const char *GetTiledGroupAbstract() const { return hv2_get_wms_tiled_group_abstract(CurrentTiledGroup); }
  const char *GetTiledGroupPad() const { return hv2_get_wms_tiled_group_pad(CurrentTiledGroup); }
  const char *GetTiledGroupBands() const { return hv2_get_wms_tiled_group_bands(CurrentTiledGroup); }
  const char *GetTiledGroupDataType() const { return hv2_get_wms_tiled_group_data_type(CurrentTiledGroup); }
  double GetTiledGroupMinX() const { return TiledGroupBox(0); }
  double GetTiledGroupMinY() const { return TiledGroupBox(1); }
  double GetTiledGroupMaxX() const { return TiledGroupBox(2); }
  double GetTiledGroupMaxY() const { return TiledGroupBox(3); }
  int GetTilePatternsCount() const { return hv2_get_wms_tile_pattern_count(CurrentTiledGroup); }
  hv2_wms_tile_pattern *GetTilePattern(int index) const;
  const char *GetTilePatternSrs(int index) const;
  int GetTilePatternTileWidth(int index) const;
  int GetTilePatternTileHeight(int index) const;
  double GetTilePatternTileOriginX(int index) const;
  double GetTilePatternTileOriginY(int index) const;
  double GetTilePatternTileExtentX(int index) const;
  double GetTilePatternTileExtentY(int index) const;

  // Called by the catalogue tree.
  void SelectLayer(hv2_wms_layer *layer) override;
  void SelectTiledGroup(hv2_wms_tiled_group *group) override;
  void ClearSelection() override;

  // The load behind "&Load": checks the inputs and starts GetCapabilities on a worker
  // thread under the busy cursor; the window stays responsive and "&Cancel" ends it. The
  // result arrives through OnLoadDone. Public so that the window tests drive it.
  void StartLoad();
  // Starts the load and runs the events until it has ended (for the window tests).
  void DoLoad();
  bool IsLoading() const;
  // Asks a running load to stop (the "&Cancel" button).
  void CancelLoad();

 private:
  void CreateControls();
  void UpdateSwapXY();
  void ApplyVersions(const char *declared, bool enable);
  void ShowTitleAbstract(const char *title, const char *abstract);
  double GeoBox(int which) const;
  double TiledGroupBox(int which) const;
  double RequestBox(int which) const;
  bool PatternIndexOk(int index) const;
  int StyleIndex() const;

  void OnProxy(wxCommandEvent &event);
  void OnCrsChanged(wxCommandEvent &event);
  void OnVersionChanged(wxCommandEvent &event);
  void OnSwapXY(wxCommandEvent &event);
  void OnTiles(wxCommandEvent &event);
  void OnLoad(wxCommandEvent &event);
  void OnReset(wxCommandEvent &event);
  void OnOk(wxCommandEvent &event);
  void OnQuit(wxCommandEvent &event);
  void OnCancelLoad(wxCommandEvent &event);
  void OnLoadDone(wxThreadEvent &event);
  void ShowCatalog(hv2_wms_catalog *loaded);
  void FinishLoad();

  orvanta::FrameServices *Services;
  wxString URL;
  MyCatalogTree *Tree;
  hv2_wms_catalog *Catalog;
  hv2_wms_layer *CurrentLayer;
  hv2_wms_tiled_group *CurrentTiledGroup;
  int MaxWidth;
  int MaxHeight;
  char *Version;
  int SwapXY;
  bool ProxyEnabled;
  wxString HttpProxy;
  // After the choices were filled: every combo box as wide as its entries, the dialog around them.
  void FitChoices();
  std::shared_ptr<CatalogLoad> Load;  // the running GetCapabilities, or none
};

#endif
