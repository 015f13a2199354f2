#include "app/ui/frame.h"

#include <wx/aboutdlg.h>
#include <wx/display.h>

#include <algorithm>
#include <clocale>
#include <memory>

#include "app/core/crs.h"
#include "app/core/pane_layout.h"
#include "app/ui/config_store.h"
#include "app/ui/icons.h"
#include "app/ui/identify_panel.h"
#include "app/ui/layer_tree.h"
#include "app/ui/map_view.h"
#include "app/ui/cache_dialog.h"
#include "app/ui/printer_dialog.h"
#include "app/ui/scale_dialog.h"
#include "app/ui/add_layer_flow.h"
#include "app/ui/predefined_dialog.h"

namespace {

// The default decorations, each drawn only where it reaches into the box being repainted (no
// box: everywhere, as for the manager's own repaints outside a paint event).
class FrameDockArt : public wxAuiDefaultDockArt {
 public:
  void SetPaintBox(const wxRect &box) { box_ = box; }
  wxAuiDockArt *Clone() override { return new FrameDockArt(*this); }

  void DrawSash(wxDC &dc, wxWindow *window, int orientation, const wxRect &rect) override {
    if (Reaches(rect)) wxAuiDefaultDockArt::DrawSash(dc, window, orientation, rect);
  }
  void DrawBackground(wxDC &dc, wxWindow *window, int orientation, const wxRect &rect) override {
    if (Reaches(rect)) wxAuiDefaultDockArt::DrawBackground(dc, window, orientation, rect);
  }
  void DrawCaption(wxDC &dc, wxWindow *window, const wxString &text, const wxRect &rect, wxAuiPaneInfo &pane) override {
    if (Reaches(rect)) wxAuiDefaultDockArt::DrawCaption(dc, window, text, rect, pane);
  }
  void DrawGripper(wxDC &dc, wxWindow *window, const wxRect &rect, wxAuiPaneInfo &pane) override {
    if (Reaches(rect)) wxAuiDefaultDockArt::DrawGripper(dc, window, rect, pane);
  }
  void DrawBorder(wxDC &dc, wxWindow *window, const wxRect &rect, wxAuiPaneInfo &pane) override {
    // A box inside the pane, within its border lines, reaches none of them.
    const int width = GetMetric(wxAUI_DOCKART_PANE_BORDER_SIZE);
    if (Reaches(rect) && (box_.IsEmpty() || !wxRect(rect).Deflate(width).Contains(box_)))
      wxAuiDefaultDockArt::DrawBorder(dc, window, rect, pane);
  }
  void DrawPaneButton(wxDC &dc, wxWindow *window, int button, int state, const wxRect &rect,
                      wxAuiPaneInfo &pane) override {
    if (Reaches(rect)) wxAuiDefaultDockArt::DrawPaneButton(dc, window, button, state, rect, pane);
  }

 private:
  bool Reaches(const wxRect &rect) const { return box_.IsEmpty() || box_.Intersects(rect); }
  wxRect box_;
};

}  // namespace

FramePaneManager::FramePaneManager() : wxAuiManager(nullptr, wxAUI_MGR_DEFAULT) {
  SetArtProvider(new FrameDockArt);
  Bind(wxEVT_PAINT, &FramePaneManager::OnFramePaint, this);
}

void FramePaneManager::OnFramePaint(wxPaintEvent &event) {
  wxWindow *frame = GetManagedWindow();
  if (frame == nullptr) {
    event.Skip();
    return;
  }
  const wxRegion &update = frame->GetUpdateRegion();
  // The parts lie in client coordinates, the update region in the window's.
  wxPoint origin(0, 0);
  if (auto *frame_window = wxDynamicCast(frame, wxFrame)) origin = frame_window->GetClientAreaOrigin();
  wxAuiPaneInfoArray &panes = GetAllPanes();
  for (size_t i = 0; i < panes.GetCount(); ++i) {
    const wxAuiPaneInfo &pane = panes.Item(i);
    if (!pane.IsShown() || pane.window == nullptr || pane.window->GetParent() != frame) continue;
    wxRegion outside(update);
    outside.Offset(-origin.x, -origin.y);
    outside.Subtract(pane.window->GetRect());
    if (outside.IsEmpty()) {
#ifdef __WXMSW__
      wxPaintDC validate(frame);  // there the area stays invalid until a paint DC is made for it
#endif
      return;
    }
  }
  wxPaintDC dc(frame);
  wxRect box = update.GetBox();
  box.Offset(-origin);
  auto *art = dynamic_cast<FrameDockArt *>(GetArtProvider());
  if (art != nullptr && !box.IsEmpty()) art->SetPaintBox(box);
  Repaint(&dc);
  if (art != nullptr) art->SetPaintBox(wxRect());
}

void FramePaneManager::RememberBuiltInLayout() {
  built_in_layout_ = SavePerspective();
  built_in_panes_.clear();
  wxAuiPaneInfoArray &panes = GetAllPanes();
  for (size_t i = 0; i < panes.GetCount(); ++i) {
    const wxAuiPaneInfo &pane = panes.Item(i);
    built_in_panes_.push_back({pane.name, pane.IsLeftDockable(), pane.IsRightDockable(), pane.IsTopDockable(),
                               pane.IsBottomDockable(), pane.IsFloatable()});
  }
}

bool FramePaneManager::PanesReachable() {
  std::vector<orvanta::ScreenBox> areas;
  for (unsigned i = 0; i < wxDisplay::GetCount(); ++i) {
    const wxRect area = wxDisplay(i).GetClientArea();
    areas.push_back({area.x, area.y, area.width, area.height});
  }
  for (const BuiltInPane &built : built_in_panes_) {
    const wxAuiPaneInfo &pane = GetPane(built.name);
    if (!pane.IsOk() || !pane.IsShown()) return false;
    if (pane.IsLeftDockable() != built.left || pane.IsRightDockable() != built.right ||
        pane.IsTopDockable() != built.top || pane.IsBottomDockable() != built.bottom ||
        pane.IsFloatable() != built.floatable)
      return false;
    if (pane.IsFloating() && !orvanta::FloatingPaneReachable({pane.floating_pos.x, pane.floating_pos.y,
                                                              pane.floating_size.x, pane.floating_size.y},
                                                             areas))
      return false;
  }
  return true;
}

bool FramePaneManager::LoadReachableLayout(const wxString &layout) {
  if (!layout.empty() && LoadPerspective(layout, false) && PanesReachable()) {
    Update();
    return true;
  }
  LoadPerspective(built_in_layout_, true);
  return false;
}

wxAuiFloatingFrame *FramePaneManager::CreateFloatingFrame(wxWindow *parent, const wxAuiPaneInfo &pane) {
  wxAuiFloatingFrame *floating = wxAuiManager::CreateFloatingFrame(parent, pane);
  // The window's drag by its title bar or the window manager's Alt drag: some window managers
  // report the moves while the button is held (the drop is when it is up again), openbox only
  // one move once the button is up. Docking destroys the floating window: after the handler.
  auto dragging = std::make_shared<bool>(false);
  auto dock_later = [this, floating] {
    if (wxWindow *frame = GetManagedWindow()) frame->CallAfter([this, floating] { DockDroppedPane(floating); });
  };
  floating->Bind(wxEVT_MOVE, [dragging, dock_later](wxMoveEvent &event) {
    event.Skip();
    if (wxGetMouseState().LeftIsDown())
      *dragging = true;
    else
      dock_later();
  });
  floating->Bind(wxEVT_IDLE, [dragging, dock_later](wxIdleEvent &event) {
    event.Skip();
    if (!*dragging) return;
    if (wxGetMouseState().LeftIsDown()) {
      event.RequestMore();
      return;
    }
    *dragging = false;
    dock_later();
  });
  return floating;
}

void FramePaneManager::DockDroppedPane(wxAuiFloatingFrame *floating) {
  wxWindow *frame = GetManagedWindow();
  if (frame == nullptr || wxGetMouseState().LeftIsDown()) return;
  wxAuiPaneInfoArray &panes = GetAllPanes();
  for (size_t i = 0; i < panes.GetCount(); ++i) {
    wxAuiPaneInfo &pane = panes.Item(i);
    if (pane.frame != floating || !pane.IsFloating() || !pane.IsDockable()) continue;
    // Dropped: the pointer holds the floating window over the main window.
    const wxPoint pointer = wxGetMousePosition();
    if (!frame->GetScreenRect().Contains(pointer) || !floating->GetScreenRect().Contains(pointer)) return;
    pane.Dock();
    Update();
    return;
  }
}

FrameStatusBar::FrameStatusBar(wxWindow *parent) : wxStatusBar(parent, wxID_ANY, wxSTB_DEFAULT_STYLE, "statusBar") {}

void FrameStatusBar::DoUpdateStatusText(int field) {
  wxRect rect;
  if (GetFieldRect(field, rect)) RefreshRect(rect, true);
}

void FrameStatusBar::DrawField(wxDC &dc, int field, int text_height) {
  // A field's frame lines lie just outside its rectangle.
  constexpr int kFieldMargin = 4;
  const wxRegion &update = GetUpdateRegion();
  wxRect rect;
  if (!update.IsEmpty() && GetFieldRect(field, rect) && update.Contains(rect.Inflate(kFieldMargin)) == wxOutRegion)
    return;
  wxStatusBar::DrawField(dc, field, text_height);
}

// The least width and height of the main window.
constexpr int kLeastFrameSide = 400;

MyFrame::MyFrame(const wxString &title, const wxPoint &pos, const wxSize &size)
    : wxFrame(nullptr, -1, title, pos, size, wxDEFAULT_FRAME_STYLE, "frame"),
      database_([this](orvanta::MessageKind kind, const std::string &text) { ShowMessage(kind, text); }) {
  // Numbers in URLs, SQL texts and the status bar use a point whatever the user's locale.
  std::setlocale(LC_NUMERIC, "C");
  wms_cache_ = hv2_create_wms_cache();
  wxInitAllImageHandlers();
  identify_mode_ = zoom_in_mode_ = zoom_out_mode_ = pan_mode_ = false;
  CreateBitmaps();
  SetIcon(MakeFrameIcon());

  layer_tree_ = new MyLayerTree(this, this, -1);
  map_view_ = new MyMapView(this, this, -1);
  layer_tree_->SetMapView(map_view_);
  map_view_->SetIdentifyPresenter(&IdentifyPanelPresenter());

  manager_.SetManagedWindow(this);
  manager_.AddPane(map_view_, wxAuiPaneInfo()
                                  .Name("map_view")
                                  .Centre()
                                  .CaptionVisible(false)
                                  .Floatable(true)
                                  .Dockable(true)
                                  .Movable(true)
                                  .Gripper(false)
                                  .CloseButton(false));
  manager_.AddPane(layer_tree_,
                   wxAuiPaneInfo()
                       .Name("tree_view")
                       .Left()
                       .DefaultPane()
                       .CaptionVisible(false)
                       .Floatable(true)
                       .Dockable(true)
                       .Movable(true)
                       .Gripper(true)
                       .CloseButton(false)
                       .BestSize(wxSize(200, 480)),
                   wxPoint(0, 10));
  manager_.Update();
  manager_.RememberBuiltInLayout();
  Centre(wxBOTH);
  normal_rect_ = GetRect();
  Bind(wxEVT_SIZE, &MyFrame::OnGeometryChanged, this);
  Bind(wxEVT_MOVE, &MyFrame::OnGeometryChanged, this);
  ClearLayerTree();

  wxStatusBar *status = new FrameStatusBar(this);
  // Four fields of equal width, sharing the bar's whole width.
  const int widths[orvanta::kStatusFieldCount] = {-1, -1, -1, -1};
  status->SetFieldsCount(orvanta::kStatusFieldCount, widths);
  SetStatusBar(status);
  // No command has a help text; the toolkit's stock texts for About and Quit must not
  // overwrite the CRS field while the menu is open.
  SetStatusBarPane(-1);

  BuildMenu();
  BuildToolBar();
  for (const CommandRow &row : Commands())
    if (row.state != CommandState::kAlways) EnableCommand(row.id, false);
  // Never smaller than its tools and panes need (a saved size may be tiny): the toolkit would
  // otherwise give its widgets negative sizes.
  SetMinSize(wxSize(std::max(GetToolBar()->GetBestSize().x, kLeastFrameSide), kLeastFrameSide));

  for (const CommandRow &row : Commands()) Bind(wxEVT_MENU, row.handler, this, row.id);
  Connect(wxID_ANY, wxEVT_CLOSE_WINDOW, wxCloseEventHandler(MyFrame::OnClose));
  close_timer_.SetOwner(this, ID_CLOSE_TIMER);
  Connect(ID_CLOSE_TIMER, wxEVT_TIMER, wxTimerEventHandler(MyFrame::OnCloseTimer));
  map_view_->Bind(wxEVT_ENTER_WINDOW, &MyFrame::OnMapPointer, this);
  map_view_->Bind(wxEVT_MOTION, &MyFrame::OnMapPointer, this);
  pointer_rest_timer_.Bind(wxEVT_TIMER, &MyFrame::OnPointerRest, this);
}

MyFrame::~MyFrame() {
  settings_.perspective = manager_.SavePerspective().ToStdString(wxConvUTF8);
  settings_.maximized = IsMaximized();
  // A maximised window keeps the normal geometry it had, to come back to when unmaximised.
  const wxRect normal = settings_.maximized ? normal_rect_ : GetRect();
  if (normal.GetWidth() > 0 && normal.GetHeight() > 0) {
    settings_.pane_x = normal.GetX();
    settings_.pane_y = normal.GetY();
    settings_.pane_width = normal.GetWidth();
    settings_.pane_height = normal.GetHeight();
  }
  SaveConfig();
  manager_.UnInit();
  database_.CloseDatabase();
  if (wms_cache_ != nullptr) hv2_destroy_wms_cache(wms_cache_);
  wms_cache_ = nullptr;
  for (wxBitmap *&bitmap : bitmaps_) {
    delete bitmap;
    bitmap = nullptr;
  }
}

void MyFrame::ShowMessage(orvanta::MessageKind kind, const std::string &text) {
  const long icon = kind == orvanta::MessageKind::Information ? wxICON_INFORMATION : wxICON_ERROR;
  wxMessageBox(wxString::FromUTF8(text.c_str()), "Orvanta", wxOK | icon, this);
}

void MyFrame::CreateDatabase() { database_.CreateDatabase(); }

void MyFrame::LoadConfig() {
  ToolkitSettingsStore store;
  std::string proxy = http_proxy_.ToStdString(wxConvUTF8);
  std::string directory = last_directory_.ToStdString(wxConvUTF8);
  settings_.http_proxy = proxy;
  settings_.last_directory = directory;
  settings_.wms_url = wms_url_.ToStdString(wxConvUTF8);
  orvanta::LoadSettings(store, settings_);
  http_proxy_ = wxString::FromUTF8(settings_.http_proxy.c_str());
  last_directory_ = wxString::FromUTF8(settings_.last_directory.c_str());
  wms_url_ = wxString::FromUTF8(settings_.wms_url.c_str());
  // A saved arrangement that would leave a pane out of reach gives way to the built-in one.
  if (!settings_.perspective.empty()) manager_.LoadReachableLayout(wxString::FromUTF8(settings_.perspective.c_str()));
  if (settings_.HasUsableGeometry()) {
    // On the screen it opens on: a size saved on a larger screen is cut to this one's work
    // area, and the window is moved back inside it.
    wxRect rect(settings_.pane_x, settings_.pane_y, settings_.pane_width, settings_.pane_height);
    const int index = wxDisplay::GetFromPoint(rect.GetTopLeft());
    const wxRect area = wxDisplay(index != wxNOT_FOUND ? index : 0).GetClientArea();
    if (!area.IsEmpty()) {
      rect.SetWidth(std::min(rect.GetWidth(), area.GetWidth()));
      rect.SetHeight(std::min(rect.GetHeight(), area.GetHeight()));
      rect.SetX(std::clamp(rect.GetX(), area.GetX(), area.GetRight() + 1 - rect.GetWidth()));
      rect.SetY(std::clamp(rect.GetY(), area.GetY(), area.GetBottom() + 1 - rect.GetHeight()));
    }
    SetSize(rect);
    intended_size_ = GetSize();
    intended_position_ = rect.GetTopLeft();
    normal_rect_ = rect;
  }
  if (settings_.maximized) Maximize(true);
}

void MyFrame::SaveConfig() {
  settings_.http_proxy = http_proxy_.ToStdString(wxConvUTF8);
  settings_.last_directory = last_directory_.ToStdString(wxConvUTF8);
  settings_.wms_url = wms_url_.ToStdString(wxConvUTF8);
  ToolkitSettingsStore store;
  orvanta::SaveSettings(store, settings_);
  // A failed save reaches the user with its reason (the window may be going: no parent).
  std::string error;
  if (!store.Save(&error))
    wxMessageBox(wxString::FromUTF8(SettingsSaveFailureText(error).c_str()), "Orvanta", wxOK | wxICON_ERROR, nullptr);
}

void MyFrame::CreateBitmaps() {
  for (int i = 0; i < kBitmapCount; ++i) bitmaps_[i] = MakeCommandBitmap(static_cast<IconRole>(i));
}

const std::vector<MyFrame::CommandRow> &MyFrame::Commands() {
  using S = CommandState;
  // The four mouse tools form one run of radio items (anything between them would split it
  // into two groups with a checked item each), so the one-shot scale command comes first; on
  // the toolbar it stays outside the tools' radio group too.
  static const std::vector<CommandRow> rows = {
      {.id = ID_PREDEFINED_WMS, .menu_label = "&Predefined WMS services", .handler = &MyFrame::OnPredefinedWms},
      {.id = ID_ADD_WMS,
       .menu_label = "&Add a WMS datasource",
       .tool_label = "Add a WMS Layer",
       .icon = ICON_ADD_LAYER,
       .menu_icon = true,
       .handler = &MyFrame::OnAddWmsDatasource},
      {.id = ID_ZOOM_FULL_EXTENT,
       .menu_label = "Zoom to &Full Extent",
       .tool_label = "Zoom to Full Extent",
       .icon = ICON_FULL_EXTENT,
       .menu_icon = true,
       .separator_before = true,
       .handler = &MyFrame::OnZoomFullExtent,
       .state = S::kValidMap},
      {.id = ID_USER_SCALE,
       .menu_label = "User defined &Scale",
       .tool_label = "User defined Scale",
       .icon = ICON_USER_SCALE,
       .menu_icon = true,
       .handler = &MyFrame::OnUserScale,
       .state = S::kValidMap},
      {.id = ID_ZOOM_IN,
       .menu_label = "Zoom &In",
       .tool_label = "Zoom In",
       .menu_kind = wxITEM_RADIO,
       .tool_kind = wxITEM_RADIO,
       .icon = ICON_ZOOM_IN,
       .handler = &MyFrame::OnZoomIn,
       .state = S::kValidMap,
       .mode = &MyFrame::zoom_in_mode_},
      {.id = ID_ZOOM_OUT,
       .menu_label = "Zoom &Out",
       .tool_label = "Zoom Out",
       .menu_kind = wxITEM_RADIO,
       .tool_kind = wxITEM_RADIO,
       .icon = ICON_ZOOM_OUT,
       .handler = &MyFrame::OnZoomOut,
       .state = S::kValidMap,
       .mode = &MyFrame::zoom_out_mode_},
      {.id = ID_PAN,
       .menu_label = "&Pan",
       .tool_label = "Pan",
       .menu_kind = wxITEM_RADIO,
       .tool_kind = wxITEM_RADIO,
       .icon = ICON_PAN,
       .handler = &MyFrame::OnPan,
       .state = S::kValidMap,
       .mode = &MyFrame::pan_mode_},
      {.id = ID_IDENTIFY,
       .menu_label = "Identify",
       .tool_label = "Identify",
       .menu_kind = wxITEM_RADIO,
       .tool_kind = wxITEM_RADIO,
       .icon = ICON_IDENTIFY,
       .handler = &MyFrame::OnIdentify,
       .state = S::kIdentifiable,
       .mode = &MyFrame::identify_mode_},
      {.id = ID_WMS_CACHE,
       .menu_label = "&WMS Cache",
       .tool_label = "WMS Cache",
       .icon = ICON_WMS_CACHE,
       .menu_icon = true,
       .separator_before = true,
       .handler = &MyFrame::OnWmsCache},
      {.id = ID_ABORT_REFRESH,
       .menu_label = "WMS &Abort Refresh",
       .tool_label = "WMS Abort Refresh",
       .icon = ICON_ABORT,
       .menu_icon = true,
       .separator_before = true,
       .handler = &MyFrame::OnAbortRefresh,
       .state = S::kJobRunning},
      {.id = ID_PRINTER,
       .menu_label = "&Printer",
       .tool_label = "Printer",
       .icon = ICON_PRINTER,
       .menu_icon = true,
       .separator_before = true,
       .handler = &MyFrame::OnPrinter,
       .state = S::kNoExport},
      {.id = wxID_ABOUT,
       .menu_label = "&About ...",
       .tool_label = "About ...",
       .icon = ICON_ABOUT,
       .menu_icon = true,
       .separator_before = true,
       .handler = &MyFrame::OnAbout},
      {.id = wxID_EXIT,
       .menu_label = "&Quit",
       .tool_label = "Quit",
       .icon = ICON_QUIT,
       .menu_icon = true,
       .separator_before = true,
       .handler = &MyFrame::OnQuit},
  };
  return rows;
}

void MyFrame::BuildMenu() {
  auto *menu = new wxMenu;
  for (const CommandRow &row : Commands()) {
    if (row.separator_before) menu->AppendSeparator();
    auto *item = new wxMenuItem(menu, row.id, row.menu_label, "", row.menu_kind);
    if (row.menu_icon) item->SetBitmap(*bitmaps_[row.icon]);
    menu->Append(item);
  }
  auto *bar = new wxMenuBar;
  bar->Append(menu, "&Files");
  SetMenuBar(bar);
}

void MyFrame::BuildToolBar() {
  wxToolBar *tools = CreateToolBar(wxTB_DEFAULT_STYLE, -1, "toolbar");
  for (const CommandRow &row : Commands()) {
    if (row.tool_label == nullptr) continue;
    if (row.separator_before) tools->AddSeparator();
    tools->AddTool(row.id, row.tool_label, *bitmaps_[row.icon], wxNullBitmap, row.tool_kind, row.tool_label, "");
  }
  tools->Realize();
  SetToolBar(tools);
  // Under a window manager GTK lays the frame out once before it knows the frame's size and
  // decorations, giving the menu bar, the toolbar and the status bar a width of a few pixels (a negative
  // content width, criticals from their boxes, an invalid rectangle for pixman). Both stay
  // hidden until the frame shows at its own size.
  intended_size_ = GetSize();
  tools->Hide();
  if (GetStatusBar() != nullptr) GetStatusBar()->Hide();
  if (GetMenuBar() != nullptr) GetMenuBar()->Hide();
  map_view_->Bind(wxEVT_PAINT, &MyFrame::OnFirstPaint, this);
}

void MyFrame::OnFirstPaint(wxPaintEvent &event) {
  event.Skip();  // the map view paints as ever
  if (toolbar_pending_) return;
  toolbar_pending_ = true;
  // The frame is on the screen at its size: the toolbar can be laid out now.
  CallAfter([this] {
    // The frame keeps the size it was given: its first layout without the bars leaves it at its
    // least size under some window managers.
    const wxSize size = intended_size_.IsFullySpecified() ? intended_size_ : GetSize();
    if (wxToolBar *tools = GetToolBar(); tools != nullptr && !tools->IsShown()) tools->Show();
    if (wxStatusBar *status = GetStatusBar(); status != nullptr && !status->IsShown()) status->Show();
    if (wxMenuBar *bar = GetMenuBar(); bar != nullptr && !bar->IsShown()) bar->Show();
    if (!IsMaximized() && GetSize() != size) SetSize(size);
    // A move asked for before the window manager took the window is lost under some managers
    // (it places the window itself): asked again now that the window is on the screen.
    if (!IsMaximized() && intended_position_ != wxDefaultPosition && GetPosition() != intended_position_)
      Move(intended_position_);
    SendSizeEvent();
  });
}

void MyFrame::OnGeometryChanged(wxEvent &event) {
  event.Skip();
  // Asked once the events of this change have been handled: the toolkit learns that the window
  // was maximised a moment after its new size.
  CallAfter([this] {
    if (IsMaximized() || IsIconized() || IsFullScreen() || !IsShown()) return;
    const wxRect rect = GetRect();
    if (rect.GetWidth() > 0 && rect.GetHeight() > 0) normal_rect_ = rect;
  });
}

void MyFrame::ClearLayerTree() {
  layer_tree_->Hide();
  layer_tree_->DeleteLayers();
  layer_tree_->Show();
}

void MyFrame::EnableCommand(int id, bool enable) {
  if (wxMenuBar *bar = GetMenuBar()) bar->Enable(id, enable);
  if (wxToolBar *tools = GetToolBar()) tools->EnableTool(id, enable);
}

void MyFrame::EnableAbortRefresh(bool enable) { EnableCommand(ID_ABORT_REFRESH, enable); }

void MyFrame::EnablePrinter(bool enable) { EnableCommand(ID_PRINTER, enable); }

bool MyFrame::CommandEnabled(const CommandRow &row) const {
  switch (row.state) {
    case CommandState::kAlways: return true;
    case CommandState::kValidMap: return map_view_->IsValidMap();
    case CommandState::kIdentifiable: return map_view_->IsValidMap() && map_view_->IdentifyUnavailableReason().empty();
    case CommandState::kNoExport: return map_view_->IsValidMap() && !map_view_->IsExportRunning();
    case CommandState::kJobRunning: return map_view_->HasRunningJobs();
  }
  return false;
}

void MyFrame::UpdateTools() {
  // The abort command follows the jobs (EnableAbortRefresh), not the map.
  for (const CommandRow &row : Commands())
    if (row.state != CommandState::kAlways && row.state != CommandState::kJobRunning)
      EnableCommand(row.id, CommandEnabled(row));
  if (!map_view_->IsValidMap()) {
    if (wxToolBar *tools = GetToolBar()) tools->SetToolShortHelp(ID_IDENTIFY, "Identify: add a WMS layer first");
    identify_mode_ = zoom_in_mode_ = zoom_out_mode_ = pan_mode_ = false;
    return;
  }
  const std::string why_not = map_view_->IdentifyUnavailableReason();
  const bool identify = why_not.empty();
  // A greyed tool says why in its tool tip.
  if (wxToolBar *tools = GetToolBar())
    tools->SetToolShortHelp(ID_IDENTIFY,
                            identify ? wxString("Identify") : "Identify: " + wxString::FromUTF8(why_not.c_str()));
  // A disabled tool cannot stay the selected one: the default tool takes over.
  if (!identify && identify_mode_) identify_mode_ = false;
  if (!identify_mode_ && !pan_mode_ && !zoom_out_mode_) zoom_in_mode_ = true;
  for (const CommandRow &row : Commands()) {
    if (row.mode == nullptr || !(this->*row.mode)) continue;
    if (wxMenuBar *bar = GetMenuBar()) bar->Check(row.id, true);
    if (wxToolBar *tools = GetToolBar()) tools->ToggleTool(row.id, true);
  }
}

void MyFrame::SetMode(int id) {
  const auto &rows = Commands();
  const auto chosen = std::find_if(rows.begin(), rows.end(), [id](const CommandRow &r) { return r.id == id; });
  if (chosen == rows.end() || chosen->mode == nullptr || this->*chosen->mode) return;
  if (wxMenuBar *bar = GetMenuBar()) bar->Check(id, true);
  if (wxToolBar *tools = GetToolBar()) tools->ToggleTool(id, true);
  for (const CommandRow &row : rows)
    if (row.mode != nullptr) this->*row.mode = row.id == id;
}

void MyFrame::UpdateCrsStatus() {
  wxStatusBar *status = GetStatusBar();
  if (status == nullptr) return;
  const char *crs = map_view_->GetMapCrs();
  const wxString text = crs != nullptr ? "CRS " + wxString::FromUTF8(crs) : wxString("no current WMS Layer");
  if (status->GetStatusText(orvanta::kStatusCrs) == text) return;
  status->SetStatusText(text, orvanta::kStatusCrs);
}

void MyFrame::UpdateScaleStatus() {
  wxStatusBar *status = GetStatusBar();
  if (status == nullptr) return;
  const wxString text = map_view_->IsValidMap() ? wxString::Format("Scale 1:%d", map_view_->GetCurrentScale())
                                                : wxString();
  if (status->GetStatusText(orvanta::kStatusScale) == text) return;
  status->SetStatusText(text, orvanta::kStatusScale);
}

void MyFrame::SetCoordsStatus(const std::string &text) {
  wxStatusBar *status = GetStatusBar();
  if (status == nullptr) return;
  const wxString shown = wxString::FromUTF8(text.c_str());
  if (status->GetStatusText(orvanta::kStatusCoords) == shown) return;
  status->SetStatusText(shown, orvanta::kStatusCoords);
}

const orvanta::MapStack *MyFrame::GetMapModel() const {
  return map_view_ != nullptr ? &map_view_->GetMapModel() : nullptr;
}

orvanta::MouseTool MyFrame::GetMouseTool() const {
  if (identify_mode_) return orvanta::MouseTool::kIdentify;
  if (zoom_in_mode_) return orvanta::MouseTool::kZoomIn;
  if (zoom_out_mode_) return orvanta::MouseTool::kZoomOut;
  if (pan_mode_) return orvanta::MouseTool::kPan;
  return orvanta::MouseTool::kNone;
}

void MyFrame::RequestMapRefresh() {
  if (map_view_ != nullptr) map_view_->RefreshMap();
}

void MyFrame::OnLayerAdded(orvanta::MapLayer *layer) {
  if (layer_tree_ != nullptr) layer_tree_->AddLayer(layer);
}

void MyFrame::ShowLayerFailures() {
  if (layer_tree_ != nullptr) layer_tree_->ShowLayerFailures();
}

bool MyFrame::GetProgressRect(wxRect &rect) {
  wxStatusBar *status = GetStatusBar();
  if (status == nullptr) return false;
  status->GetFieldRect(orvanta::kStatusProgress, rect);
  return true;
}

bool MyFrame::IsGeographic(const char *crs) { return orvanta::IsGeographic(GetSqlite(), crs); }
bool MyFrame::IsLongLatEpsg(const char *crs) { return orvanta::IsLongLatEpsg(GetSqlite(), crs); }
char *MyFrame::GetProj4Text(int srid) { return orvanta::GetProj4Text(GetSqlite(), srid); }
int MyFrame::BBoxFromLongLat(const char *crs, double *minx, double *maxx, double *miny, double *maxy) {
  return orvanta::BBoxFromLongLat(GetSqlite(), crs, minx, maxx, miny, maxy);
}

void MyFrame::OnPredefinedWms(wxCommandEvent &) {
  PredefinedWmsDialog dialog;
  dialog.Create(this, GetSqlite());
  if (dialog.ShowModal() != wxID_OK) return;
  wms_url_ = dialog.GetUrl();
  AddWmsDatasource(map_view_, true);
}

// Adding layers, the map's zoom operations, the cache dialog and the export joins with the
// map view; until then these commands are either disabled or leave the map as it is.
void MyFrame::OnAddWmsDatasource(wxCommandEvent &) { AddWmsDatasource(map_view_, false); }
void MyFrame::OnZoomFullExtent(wxCommandEvent &) { map_view_->ZoomFullExtent(); }
void MyFrame::OnZoomIn(wxCommandEvent &) { SetMode(ID_ZOOM_IN); }
void MyFrame::OnZoomOut(wxCommandEvent &) { SetMode(ID_ZOOM_OUT); }
void MyFrame::OnUserScale(wxCommandEvent &) {
  const int scale = map_view_->GetCurrentScale();
  UserScaleDialog dialog;
  if (!dialog.Create(this, scale) || dialog.ShowModal() != wxID_OK) return;
  if (dialog.GetScale() != scale) map_view_->SetUserScale(dialog.GetScale());
}
void MyFrame::OnPan(wxCommandEvent &) { SetMode(ID_PAN); }
void MyFrame::OnIdentify(wxCommandEvent &) { SetMode(ID_IDENTIFY); }
void MyFrame::OnWmsCache(wxCommandEvent &) {
  WmsCacheDialog dialog;
  if (dialog.Create(this, wms_cache_)) dialog.ShowModal();
}
void MyFrame::OnAbortRefresh(wxCommandEvent &) { map_view_->RequestAbort(); }
void MyFrame::OnPrinter(wxCommandEvent &) {
  orvanta::ExportSettings settings;
  std::string path;
  if (!AskExportSettings(this, this, &settings, &path)) return;
  // Creates and starts the PDF or TIFF job (app/ui/pdf_print_job_start.cpp).
  bool StartPrinterExport(MyMapView *, const orvanta::ExportSettings &, const std::string &);
  StartPrinterExport(map_view_, settings, path);
}

void MyFrame::OnAbout(wxCommandEvent &) {
  wxAboutDialogInfo info;
  info.SetName("Orvanta");
  info.SetIcon(MakeAboutIcon());
  wxAboutBox(info, nullptr);
}

void MyFrame::OnQuit(wxCommandEvent &) { Close(true); }

// How often a closing window looks whether its cancelled jobs have ended.
constexpr int kCloseCheckMs = 20;

void MyFrame::OnClose(wxCloseEvent &event) {
  if (map_view_->HasRunningJobs()) {
    // Even a forced close waits: the workers read the layer model that the frame owns. The
    // jobs are cancelled and the window goes by itself once they have ended: one Quit is enough.
    map_view_->PrepareToClose();
    if (event.CanVeto()) event.Veto();
    if (!close_timer_.IsRunning()) close_timer_.StartOnce(kCloseCheckMs);
    return;
  }
  close_timer_.Stop();
  Destroy();
}

// How long the pointer rests in the map before its place is looked at.
constexpr int kPointerRestMs = 40;

void MyFrame::OnMapPointer(wxMouseEvent &event) {
  event.Skip();  // the map view shows the point of a motion itself
  if (event.GetEventType() == wxEVT_MOTION) last_motion_ = event.GetPosition();
  pointer_rest_timer_.StartOnce(kPointerRestMs);
}

void MyFrame::OnPointerRest(wxTimerEvent &) {
  const wxMouseState mouse = wxGetMouseState();
  // A held button is a drag, whose motions the map view follows on its own.
  if (mouse.ButtonIsDown(wxMOUSE_BTN_ANY)) return;
  const wxPoint at = map_view_->ScreenToClient(mouse.GetPosition());
  if (at == last_motion_ || !wxRect(map_view_->GetClientSize()).Contains(at)) return;
  // The motion the toolkit holds back, as the map view would have had it.
  wxMouseEvent motion(wxEVT_MOTION);
  motion.SetPosition(at);
  motion.SetEventObject(map_view_);
  motion.SetId(map_view_->GetId());
  map_view_->GetEventHandler()->ProcessEvent(motion);
}

void MyFrame::OnCloseTimer(wxTimerEvent &) {
  if (map_view_->HasRunningJobs()) {
    close_timer_.StartOnce(kCloseCheckMs);
    return;
  }
  Close(true);
}
