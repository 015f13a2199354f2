// The main window: owner of the WMS cache, the in-memory database, the settings, the map
// view and the layer tree; menu, toolbar and status bar with their command rules.
#ifndef ORVANTA_APP_UI_FRAME_H
#define ORVANTA_APP_UI_FRAME_H

#include <wx/aui/aui.h>
#include <wx/wx.h>

#include <sqlite3.h>

#include <string>
#include <vector>

#include "app/core/database.h"
#include "app/core/frame_services.h"
#include "app/core/map_model.h"
#include "app/core/settings.h"
#include "halvane/wms/wms.h"

class MyMapView;
class MyLayerTree;

// Command ids, shared by menu items and toolbar tools.
enum {
  ID_ADD_WMS = 1,
  ID_PREDEFINED_WMS = 2,
  ID_ZOOM_FULL_EXTENT = 3,
  ID_IDENTIFY = 4,
  ID_ZOOM_IN = 5,
  ID_ZOOM_OUT = 6,
  ID_USER_SCALE = 7,
  ID_PAN = 8,
  ID_WMS_CACHE = 9,
  ID_ABORT_REFRESH = 10,
  ID_PRINTER = 11,
  ID_CLOSE_TIMER = 12,  // while closing: looks whether the cancelled jobs have ended
};

// The frame's pane manager. A repaint that lies wholly inside one docked pane's window (the
// map view's after each drawing step) leaves no pane decoration to draw: that window covers it.
// Any other repaint draws only the decorations that reach into the area repainted (the toolkit
// clips the rest away): a gripper beside the layer tree costs nothing while the map repaints.
//
// Panes stay reachable: a floating pane dragged (by its window's title bar) and dropped with the
// pointer over the main window docks again where it was docked, and a saved arrangement that
// leaves a pane off every display, of no size, hidden or not dockable gives way to the built-in
// arrangement (RememberBuiltInLayout, LoadReachableLayout).
class FramePaneManager : public wxAuiManager {
 public:
  FramePaneManager();

  // Keeps the current arrangement as the built-in one (call once the panes are added).
  void RememberBuiltInLayout();
  // Loads `layout` (a saved perspective), or the built-in arrangement when `layout` leaves a
  // pane unreachable; false then.
  bool LoadReachableLayout(const wxString &layout);
  // Whether every pane of the built-in arrangement is shown, as dockable as it was built, and
  // docked or floating whole on a display.
  bool PanesReachable();

 protected:
  wxAuiFloatingFrame *CreateFloatingFrame(wxWindow *parent, const wxAuiPaneInfo &pane) override;

 private:
  void OnFramePaint(wxPaintEvent &event);
  // Docks the pane of `floating` again when the drag of its window ended over the main window.
  void DockDroppedPane(wxAuiFloatingFrame *floating);

  wxString built_in_layout_;
  struct BuiltInPane {
    wxString name;
    bool left, right, top, bottom, floatable;
  };
  std::vector<BuiltInPane> built_in_panes_;
};

// The main window's status bar. A changed text is painted by the event loop's next pass, with
// whatever else waits to be painted, rather than at once in a pass of its own: the map view's
// refresh sets the scale text and then has its own picture painted.
class FrameStatusBar : public wxStatusBar {
 public:
  explicit FrameStatusBar(wxWindow *parent);

 protected:
  void DoUpdateStatusText(int field) override;
  // Draws only a field that the repaint reaches: the toolkit clips away what is drawn elsewhere.
  void DrawField(wxDC &dc, int field, int text_height) override;
};

class MyFrame : public wxFrame, public orvanta::FrameServices {
 public:
  MyFrame(const wxString &title, const wxPoint &pos, const wxSize &size);
  ~MyFrame() override;

  void CreateDatabase();
  void LoadConfig();
  void SaveConfig();

  MyMapView *GetMapView() const { return map_view_; }
  MyLayerTree *GetLayerTree() const { return layer_tree_; }
  FramePaneManager &GetPaneManager() { return manager_; }
  // The status bar's progress field.
  bool GetProgressRect(wxRect &rect);
  void SetLastDirectory(const std::string &directory) override {
    last_directory_ = wxString::FromUTF8(directory.c_str());
  }
  char *GetProj4Text(int srid);

  // What the map view, the layer tree, the dialogs and the jobs use (orvanta::FrameServices).
  hv2_wms_cache *GetWmsCache() const override { return wms_cache_; }
  sqlite3 *GetSqlite() const override { return database_.GetSqlite(); }
  const orvanta::MapStack *GetMapModel() const override;
  std::string GetHttpProxy() const override { return http_proxy_.ToStdString(wxConvUTF8); }
  void SetHttpProxy(const std::string &proxy) override { http_proxy_ = wxString::FromUTF8(proxy.c_str()); }
  std::string GetWmsUrl() const override { return wms_url_.ToStdString(wxConvUTF8); }
  void SetWmsUrl(const std::string &url) override { wms_url_ = wxString::FromUTF8(url.c_str()); }
  std::string GetLastDirectory() const override { return last_directory_.ToStdString(wxConvUTF8); }
  orvanta::MouseTool GetMouseTool() const override;
  void UpdateTools() override;
  void EnableAbortRefresh(bool enable) override;
  void EnablePrinter(bool enable) override;
  void UpdateCrsStatus() override;
  void UpdateScaleStatus() override;
  void SetCoordsStatus(const std::string &text) override;
  bool IsGeographic(const char *crs) override;
  void RequestMapRefresh() override;
  void ShowLayerFailures() override;
  void OnLayerAdded(orvanta::MapLayer *layer) override;
  bool IsLongLatEpsg(const char *crs) override;
  int BBoxFromLongLat(const char *crs, double *minx, double *maxx, double *miny, double *maxy) override;

 private:
  void CreateBitmaps();
  void BuildMenu();
  void BuildToolBar();
  void OnFirstPaint(wxPaintEvent &event);
  bool toolbar_pending_ = false;
  // The size the frame was given (at construction, or from the settings) before it first showed.
  wxSize intended_size_ = wxDefaultSize;
  // The saved position, once the window is on the screen (none: where the window manager puts it).
  wxPoint intended_position_ = wxDefaultPosition;
  // The window's last position and size while it was neither maximised nor iconised: what a
  // maximised window saves, also one that was never seen otherwise in this run.
  wxRect normal_rect_;
  void OnGeometryChanged(wxEvent &event);
  void ClearLayerTree();
  void EnableCommand(int id, bool enable);
  void SetMode(int id);

  // When a command may be used; UpdateTools, EnableAbortRefresh and EnablePrinter apply it.
  enum class CommandState {
    kAlways,
    kValidMap,      // the map view holds a valid map
    kIdentifiable,  // and its current layer can be identified
    kNoExport,      // and no export runs
    kJobRunning,    // a refresh or an export runs (switched by the map view)
  };
  // One command of the menu and the toolbar, in their order: the single place a command is
  // spelled. Rows without a tool label are in the menu only.
  // Rows name their fields; a field a row leaves out has the value given here.
  struct CommandRow {
    int id;
    const char *menu_label;
    const char *tool_label = nullptr;  // null: no tool
    wxItemKind menu_kind = wxITEM_NORMAL;
    wxItemKind tool_kind = wxITEM_NORMAL;
    int icon = -1;                  // the tool's picture (IconRole)
    bool menu_icon = false;         // the menu item shows it too
    bool separator_before = false;  // in both the menu and the toolbar
    void (MyFrame::*handler)(wxCommandEvent &) = nullptr;
    CommandState state = CommandState::kAlways;
    bool MyFrame::*mode = nullptr;  // the mouse mode a radio command selects, or null
  };
  static const std::vector<CommandRow> &Commands();
  bool CommandEnabled(const CommandRow &row) const;
  void ShowMessage(orvanta::MessageKind kind, const std::string &text);

  void OnPredefinedWms(wxCommandEvent &event);
  void OnAddWmsDatasource(wxCommandEvent &event);
  void OnZoomFullExtent(wxCommandEvent &event);
  void OnZoomIn(wxCommandEvent &event);
  void OnZoomOut(wxCommandEvent &event);
  void OnUserScale(wxCommandEvent &event);
  void OnPan(wxCommandEvent &event);
  void OnIdentify(wxCommandEvent &event);
  void OnWmsCache(wxCommandEvent &event);
  void OnAbortRefresh(wxCommandEvent &event);
  void OnPrinter(wxCommandEvent &event);
  void OnAbout(wxCommandEvent &event);
  void OnQuit(wxCommandEvent &event);
  void OnClose(wxCloseEvent &event);
  void OnCloseTimer(wxTimerEvent &event);
  // GTK 3 holds a motion event back, until its window's next frame, while another event is
  // queued before it: a fast move into the map (an entry and a motion read together) leaves the
  // pointer's point unshown, the status bar showing the previous one. Once the pointer has
  // rested a moment in the map where no motion was reported, the map is told of its place.
  void OnMapPointer(wxMouseEvent &event);
  void OnPointerRest(wxTimerEvent &event);

  FramePaneManager manager_;
  orvanta::ViewerSettings settings_;  // perspective and the four geometry values
  wxString http_proxy_;
  MyLayerTree *layer_tree_ = nullptr;
  MyMapView *map_view_ = nullptr;
  wxString last_directory_;
  wxString wms_url_;
  orvanta::ViewerDatabase database_;
  enum { kBitmapCount = 12 };
  wxBitmap *bitmaps_[kBitmapCount] = {};
  bool identify_mode_ = false;
  bool zoom_in_mode_ = false;
  bool zoom_out_mode_ = false;
  bool pan_mode_ = false;
  hv2_wms_cache *wms_cache_ = nullptr;
  wxTimer close_timer_;
  wxTimer pointer_rest_timer_;
  wxPoint last_motion_ = wxDefaultPosition;  // in the map's client area
};

#endif
