// The main window and the predefined-services dialog, built for real on an X display: command
// states at start, mouse modes, settings applied at start-up, and the dialog's filters.
#include <gtest/gtest.h>
#include <wx/aui/aui.h>
#include <wx/combobox.h>
#include <wx/display.h>
#include <wx/grid.h>
#include <wx/wx.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "app/ui/frame.h"
#include "app/ui/layer_tree.h"
#include "app/ui/predefined_dialog.h"
#include "tests/app/frame_harness.h"

namespace {

namespace predefined_ids = predefined_dialog_ids;

using gui_harness::FrameHolder;

void WriteSettings(const std::string &text) {
  std::ofstream(gui_harness::Home() + "/.Orvanta", std::ios::trunc) << text;
}

TEST(MainWindow, CommandsAtStart) {
  std::remove((gui_harness::Home() + "/.Orvanta").c_str());
  FrameHolder holder;
  MyFrame *frame = holder.frame;
  ASSERT_NE(frame->GetSqlite(), nullptr);
  EXPECT_EQ(frame->GetSize(), wxSize(800, 600));
  wxMenuBar *bar = frame->GetMenuBar();
  wxToolBar *tools = frame->GetToolBar();
  ASSERT_NE(bar, nullptr);
  ASSERT_NE(tools, nullptr);
  EXPECT_EQ(bar->GetMenuCount(), 1u);
  EXPECT_EQ(bar->GetMenuLabel(0), "&Files");

  struct Command {
    int id;
    const char *label;
    bool enabled;
  };
  const Command menu[] = {
      {ID_PREDEFINED_WMS, "&Predefined WMS services", true},
      {ID_ADD_WMS, "&Add a WMS datasource", true},
      {ID_ZOOM_FULL_EXTENT, "Zoom to &Full Extent", false},
      {ID_USER_SCALE, "User defined &Scale", false},
      {ID_ZOOM_IN, "Zoom &In", false},
      {ID_ZOOM_OUT, "Zoom &Out", false},
      {ID_PAN, "&Pan", false},
      {ID_IDENTIFY, "Identify", false},
      {ID_WMS_CACHE, "&WMS Cache", true},
      {ID_ABORT_REFRESH, "WMS &Abort Refresh", false},
      {ID_PRINTER, "&Printer", false},
      {wxID_ABOUT, "&About ...", true},
      {wxID_EXIT, "&Quit", true},
  };
  wxMenu *files = bar->GetMenu(0);
  std::size_t next = 0;
  for (wxMenuItem *item : files->GetMenuItems()) {
    if (item->IsSeparator()) continue;
    ASSERT_LT(next, std::size(menu));
    SCOPED_TRACE(menu[next].label);
    EXPECT_EQ(item->GetId(), menu[next].id);
    EXPECT_EQ(item->GetItemLabel(), menu[next].label);
    EXPECT_EQ(item->IsEnabled(), menu[next].enabled);
    if (item->GetId() != wxID_ABOUT && item->GetId() != wxID_EXIT) {
      EXPECT_TRUE(item->GetHelp().empty());  // those two carry the toolkit's stock texts
    }
    if (item->GetId() != ID_PREDEFINED_WMS) {
      EXPECT_EQ(tools->GetToolEnabled(item->GetId()), menu[next].enabled) << "tool " << item->GetId();
    }
    ++next;
  }
  EXPECT_EQ(next, std::size(menu));
  EXPECT_EQ(files->GetMenuItemCount(), 19u);               // with the six separators
  EXPECT_EQ(tools->FindById(ID_PREDEFINED_WMS), nullptr);  // the predefined list has no tool
  EXPECT_TRUE(tools->GetToolState(ID_ZOOM_IN));            // zoom in leads the radio group
  EXPECT_EQ(tools->GetToolShortHelp(ID_ADD_WMS), "Add a WMS Layer");

  wxStatusBar *status = frame->GetStatusBar();
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->GetFieldsCount(), 4);
  EXPECT_EQ(frame->GetStatusBarPane(), -1);  // menu help never replaces the CRS text
  wxRect rect;
  EXPECT_TRUE(frame->GetProgressRect(rect));
  frame->UpdateCrsStatus();
  EXPECT_EQ(status->GetStatusText(0), "no current WMS Layer");

  // Without a valid map the mode flags stay clear; a mode command sets exactly one.
  frame->UpdateTools();
  EXPECT_FALSE(frame->IsZoomInMode());
  for (int pass = 0; pass < 2; ++pass) {  // the second identify changes nothing
    wxCommandEvent identify(wxEVT_MENU, ID_IDENTIFY);
    frame->GetEventHandler()->ProcessEvent(identify);
    EXPECT_TRUE(frame->IsIdentifyMode());
    EXPECT_FALSE(frame->IsZoomInMode() || frame->IsZoomOutMode() || frame->IsPanMode());
  }
  wxCommandEvent pan(wxEVT_MENU, ID_PAN);
  frame->GetEventHandler()->ProcessEvent(pan);
  EXPECT_TRUE(frame->IsPanMode());
  EXPECT_FALSE(frame->IsIdentifyMode());

  // The reference-system questions answer from the frame's database.
  EXPECT_TRUE(frame->IsGeographic("EPSG:4326"));
  EXPECT_FALSE(frame->IsGeographic("EPSG:3857"));
}

// The mouse tools are one radio group in the menu and in the tool bar: choosing any of them
// leaves exactly that one checked in both.
TEST(MainWindow, OneToolCheckedForEachTool) {
  FrameHolder holder(false);
  MyFrame *frame = holder.frame;
  MyMapView *view = frame->GetMapView();
  // Nothing listens there: the refreshes fail at once, which is all this test needs of them.
  orvanta::MapService *service = view->AddService(std::make_unique<orvanta::MapService>([&] {
    orvanta::MapServiceInfo info = layer_fixture::ServiceInfo("http://127.0.0.1:9/wms?");
    info.gml_mime_type = "text/gml";
    return info;
  }()));
  auto layer = std::make_unique<orvanta::MapLayer>(service, [] {
    orvanta::MapLayerInfo info =
        layer_fixture::BoxInfo("roads", "EPSG:4326", {.minx = 0, .miny = 0, .maxx = 10, .maxy = 10});
    info.queryable = 1;
    return info;
  }());
  orvanta::MapLayer *roads = layer.get();
  ASSERT_TRUE(view->AddLayer(std::move(layer)));
  view->SetCurrentLayer(roads);
  ASSERT_TRUE(gui_harness::WaitIdle(view));
  frame->UpdateTools();
  wxMenuBar *bar = frame->GetMenuBar();
  wxToolBar *tools = frame->GetToolBar();
  const int tool_ids[] = {ID_ZOOM_IN, ID_ZOOM_OUT, ID_PAN, ID_IDENTIFY};
  for (int id : tool_ids) {
    ASSERT_TRUE(bar->IsEnabled(id)) << id;
    EXPECT_EQ(bar->FindItem(id)->GetKind(), wxITEM_RADIO) << id;
  }
  // The scale command opens a dialog and leaves the tool alone: no radio item of its own.
  EXPECT_EQ(bar->FindItem(ID_USER_SCALE)->GetKind(), wxITEM_NORMAL);
  EXPECT_EQ(tools->FindById(ID_USER_SCALE)->GetKind(), wxITEM_NORMAL);
  for (int chosen : {ID_IDENTIFY, ID_ZOOM_OUT, ID_PAN, ID_ZOOM_IN, ID_IDENTIFY}) {
    SCOPED_TRACE(chosen);
    holder.Command(chosen);
    int menu_checked = 0, tools_checked = 0;
    for (int id : tool_ids) {
      const bool in_menu = bar->IsChecked(id);
      const bool in_tools = tools->GetToolState(id);
      EXPECT_EQ(in_menu, id == chosen) << "menu item " << id;
      EXPECT_EQ(in_tools, id == chosen) << "tool " << id;
      menu_checked += in_menu ? 1 : 0;
      tools_checked += in_tools ? 1 : 0;
    }
    EXPECT_EQ(menu_checked, 1);
    EXPECT_EQ(tools_checked, 1);
    EXPECT_EQ(frame->IsIdentifyMode(), chosen == ID_IDENTIFY);
  }
}

// A layer whose GetMap failed in the last refresh is marked in the layer tree, with the reason
// in the item's tool tip; the mark goes with the next refresh that brings its image.
TEST(MainWindow, FailedLayerMarkedWithItsReason) {
  FrameHolder holder(false);
  MyFrame *frame = holder.frame;
  MyMapView *view = frame->GetMapView();
  orvanta::MapService *service =
      view->AddService(std::make_unique<orvanta::MapService>(layer_fixture::ServiceInfo("http://127.0.0.1:9/wms?")));
  auto layer = std::make_unique<orvanta::MapLayer>(service, [] {
    orvanta::MapLayerInfo info =
        layer_fixture::BoxInfo("roads", "EPSG:4326", {.minx = 0, .miny = 0, .maxx = 10, .maxy = 10});
    info.title = "Roads";
    return info;
  }());
  orvanta::MapLayer *roads = layer.get();
  ASSERT_TRUE(view->AddLayer(std::move(layer)));
  ASSERT_TRUE(gui_harness::WaitIdle(view));
  MyLayerTree *tree = frame->GetLayerTree();
  wxTreeItemIdValue cookie;
  const wxTreeItemId item = tree->GetFirstChild(tree->GetRootItem(), cookie);
  ASSERT_TRUE(item.IsOk());
  ASSERT_EQ(tree->GetItemText(item), "Roads");
  const auto tool_tip = [&] {
    wxTreeEvent event(wxEVT_TREE_ITEM_GETTOOLTIP, tree, item);
    tree->GetEventHandler()->ProcessEvent(event);
    return event.GetToolTip();
  };
  struct Step {
    const char *reason;  // what the refresh left in the layer
    bool visible;
    int picture;  // 1 visible, 2 hidden, 3 failed
  } steps[] = {
      {"the server answered \"text/xml\": LayerNotDefined: no layer roads", true, 3},
      {"the server answered \"text/xml\": LayerNotDefined: no layer roads", false, 2},  // hidden: not asked
      {"", true, 1},
  };
  for (const auto &step : steps) {
    SCOPED_TRACE(step.reason);
    // Stands in for the refresh, which keeps the reason in the map model when it ends.
    const_cast<orvanta::MapStack &>(view->GetMapModel()).SetLayerError(roads, step.reason);
    if (step.visible)
      roads->Show();
    else
      roads->Hide();
    frame->ShowLayerFailures();
    EXPECT_EQ(tree->GetItemImage(item), step.picture);
    const wxString tip = tool_tip();
    // Every row tips its whole title and its name, a failed one its reason after them.
    EXPECT_TRUE(tip.StartsWith("Roads (roads)")) << tip;
    if (*step.reason != '\0') {
      EXPECT_NE(tip.Find(wxString::FromUTF8(step.reason)), wxNOT_FOUND) << tip;
    } else {
      EXPECT_EQ(tip, "Roads (roads)");
    }
  }
}

TEST(MainWindow, SavedGeometryRule) {
  struct Case {
    const char *text;
    wxPoint position;
    wxSize size;
    bool applied;
  };
  const Case cases[] = {
      {"PaneX=10\nPaneY=20\nPaneWidth=700\nPaneHeight=500\nHttpProxy=proxy.local:3128\n", {10, 20}, {700, 500}, true},
      {"PaneX=-10\nPaneY=20\nPaneWidth=700\nPaneHeight=500\n", {}, {800, 600}, false},
      {"PaneX=10\nPaneY=20\nPaneWidth=0\nPaneHeight=500\n", {}, {800, 600}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    WriteSettings(c.text);
    FrameHolder holder;
    EXPECT_EQ(holder.frame->GetSize(), c.size);
    if (c.applied) {
      EXPECT_EQ(holder.frame->GetPosition(), c.position);
      EXPECT_EQ(holder.frame->GetHttpProxy(), "proxy.local:3128");
    }
  }
}

std::string ReadSettings() {
  std::ifstream in(gui_harness::Home() + "/.Orvanta");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A window saved larger than the screen (or past its edge) opens inside the screen's work area.
TEST(MainWindow, SavedGeometryKeptOnTheScreen) {
  const wxRect area = wxDisplay(0u).GetClientArea();
  ASSERT_FALSE(area.IsEmpty());
  WriteSettings("PaneX=" + std::to_string(area.GetRight() - 100) +
                "\nPaneY=10\nPaneWidth=" + std::to_string(area.GetWidth() + 500) + "\nPaneHeight=600\n");
  FrameHolder holder;
  const wxRect rect = holder.frame->GetRect();
  EXPECT_LE(rect.GetWidth(), area.GetWidth());
  EXPECT_GE(rect.GetX(), area.GetX());
  EXPECT_LE(rect.GetRight(), area.GetRight());
}

// A maximised window opens maximised at the next start and keeps the normal geometry it had in
// the settings; the last capabilities URL is kept too.
TEST(MainWindow, MaximisedStateAndUrlKeptAcrossRuns) {
  WriteSettings("PaneX=30\nPaneY=40\nPaneWidth=700\nPaneHeight=500\n");
  const std::string url = "http://127.0.0.1:8080/pallisto?service=WMS&request=GetCapabilities";
  {
    FrameHolder holder;
    holder.frame->SetWmsUrl(url);
    holder.frame->Maximize(true);
    ASSERT_TRUE(gui_harness::WaitFor([&] { return holder.frame->IsMaximized(); }, 500));
  }
  const std::string saved = ReadSettings();
  EXPECT_NE(saved.find("Maximized=1"), std::string::npos) << saved;
  EXPECT_NE(saved.find("PaneWidth=700"), std::string::npos) << saved;
  {
    FrameHolder holder;
    EXPECT_TRUE(gui_harness::WaitFor([&] { return holder.frame->IsMaximized(); }, 500));
    EXPECT_EQ(holder.frame->GetWmsUrl(), url);
    holder.frame->Maximize(false);
    ASSERT_TRUE(gui_harness::WaitFor([&] { return !holder.frame->IsMaximized(); }, 500));
  }
  EXPECT_NE(ReadSettings().find("Maximized=0"), std::string::npos);
}

// The layer pane keeps the width the user gave it across runs (the pane arrangement is saved).
TEST(MainWindow, LayerPaneKeepsItsWidthAcrossRuns) {
  WriteSettings("PaneX=30\nPaneY=40\nPaneWidth=900\nPaneHeight=600\n");
  int widened = 0;
  {
    FrameHolder holder;
    wxAuiManager *manager = wxAuiManager::GetManager(holder.frame->GetLayerTree());
    ASSERT_NE(manager, nullptr);
    wxString layout = manager->SavePerspective();
    // The left dock (direction 4) as a user's drag of the sash leaves it.
    const int at = layout.Find("dock_size(4,");
    ASSERT_NE(at, wxNOT_FOUND) << layout;
    const int end = layout.find('|', static_cast<size_t>(at));
    const int equals = layout.find('=', static_cast<size_t>(at));
    layout = layout.Left(equals + 1) + "340" + layout.Mid(end);
    ASSERT_TRUE(manager->LoadPerspective(layout, true));
    ASSERT_TRUE(gui_harness::WaitFor([&] { return holder.frame->GetLayerTree()->GetSize().x > 300; }, 500));
    widened = holder.frame->GetLayerTree()->GetSize().x;
  }
  EXPECT_NE(ReadSettings().find("dock_size(4,"), std::string::npos);
  FrameHolder again;
  ASSERT_TRUE(gui_harness::WaitFor([&] { return again.frame->GetLayerTree()->GetSize().x == widened; }, 500))
      << "the pane is " << again.frame->GetLayerTree()->GetSize().x << " wide, it was " << widened;
}

void Choose(wxComboBox *box, const wxString &value) {
  box->SetStringSelection(value);
  wxCommandEvent event(wxEVT_COMBOBOX, box->GetId());
  event.SetEventObject(box);
  event.SetString(value);
  box->GetEventHandler()->ProcessEvent(event);
}

TEST(PredefinedServices, FiltersAndPick) {
  std::remove((gui_harness::Home() + "/.Orvanta").c_str());
  FrameHolder holder;
  PredefinedWmsDialog dialog;
  ASSERT_TRUE(dialog.Create(holder.frame, holder.frame->GetSqlite()));
  EXPECT_EQ(dialog.GetTitle(), "Select a pre-defined WMS datasource");
  auto *grid = dynamic_cast<wxGrid *>(dialog.FindWindow("grid"));
  auto *countries = dynamic_cast<wxComboBox *>(dialog.FindWindow(predefined_ids::ID_COUNTRY_BOX));
  auto *states = dynamic_cast<wxComboBox *>(dialog.FindWindow(predefined_ids::ID_STATE_BOX));
  auto *categories = dynamic_cast<wxComboBox *>(dialog.FindWindow(predefined_ids::ID_CATEGORY_BOX));
  ASSERT_TRUE(grid && countries && states && categories);
  EXPECT_FALSE(dialog.FindWindow(wxID_OK)->IsEnabled());
  ASSERT_EQ(grid->GetNumberRows(), 83);
  EXPECT_EQ(grid->GetCellValue(0, 0), "");
  EXPECT_EQ(grid->GetCellValue(0, 1), "Pallisto");
  EXPECT_EQ(grid->GetColLabelValue(3), "WMS GetCapabilities URL");
  EXPECT_EQ(countries->GetCount(), 7u);  // the empty entry and the six values
  EXPECT_EQ(countries->GetString(0), "");

  Choose(countries, "Italy");
  EXPECT_EQ(grid->GetNumberRows(), 28);
  EXPECT_EQ(states->GetCount(), 13u);
  Choose(states, "Toscana");
  EXPECT_EQ(grid->GetNumberRows(), 12);
  EXPECT_EQ(categories->GetCount(), 13u);
  Choose(categories, "roads");
  ASSERT_EQ(grid->GetNumberRows(), 1);
  Choose(countries, "USA");  // clears the state and category filters
  EXPECT_EQ(grid->GetNumberRows(), 51);
  EXPECT_EQ(states->GetValue(), "");
  Choose(countries, "");
  EXPECT_EQ(grid->GetNumberRows(), 83);

  // Picking a row fills the fields and enables OK.
  wxGridEvent click(grid->GetId(), wxEVT_GRID_CELL_LEFT_CLICK, grid, 0, 1);
  grid->GetEventHandler()->ProcessEvent(click);
  EXPECT_TRUE(dialog.FindWindow(wxID_OK)->IsEnabled());
  auto *url = dynamic_cast<wxTextCtrl *>(dialog.FindWindow(predefined_ids::ID_URL_FIELD));
  ASSERT_NE(url, nullptr);
  EXPECT_EQ(url->GetValue(), "http://127.0.0.1:8080/pallisto?service=WMS&request=GetCapabilities");
  EXPECT_EQ(dynamic_cast<wxTextCtrl *>(dialog.FindWindow(predefined_ids::ID_STATE_FIELD))->GetValue(), "Pallisto");
}

TEST(PredefinedServices, WithoutDatabase) {
  FrameHolder holder;
  PredefinedWmsDialog dialog;
  ASSERT_TRUE(dialog.Create(holder.frame, nullptr));
  auto *grid = dynamic_cast<wxGrid *>(dialog.FindWindow("grid"));
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->GetNumberRows(), 0);
  EXPECT_EQ(dynamic_cast<wxComboBox *>(dialog.FindWindow(predefined_ids::ID_COUNTRY_BOX))->GetCount(), 1u);
}

}  // namespace

int main(int argc, char **argv) {
  return gui_harness::RunTests(argc, argv, {.home = "/tmp/orvanta-frame-test-XXXXXX"});
}
