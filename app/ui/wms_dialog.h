// "Open a WMS datasource": loads a server's capabilities into a catalogue, shows it in a tree,
// and lets the user pick one layer or tiled group with its request options. The caller reads
// the getters after wxID_OK; every text they give (except GetVersion's) belongs to the
// catalogue, which lives as long as the dialog.
#ifndef ORVANTA_APP_UI_WMS_DIALOG_H
#define ORVANTA_APP_UI_WMS_DIALOG_H

#include <wx/html/htmlwin.h>
#include <wx/wx.h>

#include <memory>
#include <string>
#include <vector>

#include "app/core/frame_services.h"
#include "app/core/map_model.h"
#include "app/ui/catalog_tree.h"
#include "app/ui/layer_options_dialog.h"
#include "halvane/wms/wms.h"

// The ids of the dialog's controls (the window tests find the controls by them too).
namespace wms_dialog_ids {
using namespace layer_option_ids;
inline constexpr auto ID_OPEN = ID_TAKE_OPTIONS;
enum {
  ID_URL = 10000,
  ID_LOAD = 10001,
  ID_RESET = 10002,
  ID_LAYER_TITLE = 10008,
  ID_LAYER_ABSTRACT = 10009,
  ID_PROXY_ENABLE = 10019,
  ID_PROXY = 10020,
  ID_CANCEL_LOAD = 10021,
  ID_LOAD_DONE = 10022,
};
}  // namespace wms_dialog_ids

class MyCatalogTree;
struct CatalogLoad;

class WmsDialog : public LayerOptionsDialog, public CatalogChoice {
 public:
  WmsDialog();
  ~WmsDialog() override;

  bool Create(wxWindow *parent, orvanta::FrameServices *services, const wxString &proxy, bool autoload);

  const wxString &GetHttpProxy() const { return HttpProxy; }
  const wxString &GetURL() const { return URL; }
  const char *GetAbstract() const { return hv2_get_wms_abstract(Catalog); }
  int GetMaxWidth() const { return hv2_get_wms_max_width(Catalog); }
  int GetMaxHeight() const { return hv2_get_wms_max_height(Catalog); }
  int GetFormatsCount() const { return hv2_get_wms_format_count(Catalog, 1); }
  const char *GetFormatByIndex(int index) const { return hv2_get_wms_format(Catalog, index, 1); }
  bool IsTileService() const { return hv2_is_wms_tile_service(Catalog) == 1; }
  hv2_wms_catalog *GetCatalog() const { return Catalog; }

  hv2_wms_layer *GetLayer() const { return CurrentLayer; }
  const char *GetLayerName() const { return hv2_get_wms_layer_name(CurrentLayer); }
  bool IsQueryable() const { return hv2_is_wms_layer_queryable(CurrentLayer) > 0; }
  int GetCrsCount() const { return hv2_get_wms_layer_crs_count(CurrentLayer); }
  const char *GetCrsByIndex(int index) const { return hv2_get_wms_layer_crs(CurrentLayer, index); }
  orvanta::MapBbox *GetBBoxByCrs(const char *crs) const;
  double GetGeoMinX() const;
  double GetGeoMaxY() const;

  const char *GetCrs() const override;
  const char *GetFormat() const override;
  const char *GetStyleName() const override;
  const char *GetStyleTitle() const override;
  const char *GetStyleAbstract() const override;

  hv2_wms_tiled_group *GetTiledGroup() const { return CurrentTiledGroup; }
  const char *GetTiledGroupName() const { return hv2_get_wms_tiled_group_name(CurrentTiledGroup); }
  double GetTiledGroupMinX() const { return TiledGroupBox(0); }
  double GetTiledGroupMaxY() const { return TiledGroupBox(3); }
  int GetTilePatternsCount() const { return hv2_get_wms_tile_pattern_count(CurrentTiledGroup); }
  hv2_wms_tile_pattern *GetTilePattern(int index) const;
  int GetTilePatternTileWidth(int index) const;
  double GetTilePatternTileExtentX(int index) const;

  // Called by the catalogue tree.
  void SelectLayer(hv2_wms_layer *layer) override;
  void SelectTiledGroup(hv2_wms_tiled_group *group) override;
  void ClearSelection() override;

  // The load behind "&Load": checks the inputs and starts GetCapabilities on a worker
  // thread under the busy cursor; the window stays responsive and "&Cancel" ends it. The
  // result arrives through OnLoadDone. Public so that the window tests drive it.
  void StartLoad();
  // A message box over the dialog; afterwards a control of the dialog has the focus again.
  void ShowMessage(const wxString &text, long style);
  // Starts the load and runs the events until it has ended (for the window tests).
  void DoLoad();
  bool IsLoading() const;
  // Asks a running load to stop (the "&Cancel" button).
  void CancelLoad();

 private:
  void CreateControls(wxBoxSizer *top);
  void ApplyVersions(const char *declared, bool enable);
  // What a selection leaves the transparency choice and the tiles box showing, and whether the
  // user may change them.
  struct TransparencyAndTiles {
    bool opaque, opaque_free, tiled, tiles_free;
  };
  void ShowTransparencyAndTiles(const TransparencyAndTiles &shown);
  // After a layer or group was chosen: the version, the axis swap and "&Open" offered when
  // usable (swappable), the version chosen by the document, the lists fitted.
  void ShowChosen(bool usable, bool swappable);
  void ShowTitleAbstract(const char *title, const char *abstract);
  double GeoBox(int which) const;
  double TiledGroupBox(int which) const;
  orvanta::RequestBox ChosenRequestBox() const override;
  bool PatternIndexOk(int index) const;
  int StyleIndex() const;

  void OnProxy(wxCommandEvent &event);
  void OnLoad(wxCommandEvent &event);
  void OnReset(wxCommandEvent &event);
  void OnOk(wxCommandEvent &event);
  void OnQuit(wxCommandEvent &event);
  void OnCancelLoad(wxCommandEvent &event);
  void OnLoadDone(wxThreadEvent &event);
  void ShowCatalog(hv2_wms_catalog *loaded);
  void FinishLoad();
  // After controls were disabled: the focus is on a control that takes keys.
  void KeepFocusUsable();
  // Why the map cannot be drawn in `crs` (empty when it can, or when there is nothing to ask).
  std::string CrsRefusal(const char *crs) const;
  const char *FirstDrawableCrs(hv2_wms_layer *layer, const std::vector<const char *> &names, bool with_box) const;

  orvanta::FrameServices *Services;
  wxString URL;
  MyCatalogTree *Tree;
  hv2_wms_catalog *Catalog;
  hv2_wms_layer *CurrentLayer;
  hv2_wms_tiled_group *CurrentTiledGroup;
  bool ProxyEnabled;
  wxString HttpProxy;
  // After the choices were filled: every combo box as wide as its entries, the dialog around them.
  void FitChoices();
  std::shared_ptr<CatalogLoad> Load;  // the running GetCapabilities, or none
  int FormatLeastWidth = 150;         // of the image format list
};

#endif
