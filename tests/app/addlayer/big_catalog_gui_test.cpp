// The datasource dialog over documents shaped like a big real server's (serve_caps.py's
// generated.xml: a root layer listing thousands of reference systems, automatic projections
// first, and a thousand named layers under it), from a loopback server: the first layer of such
// a server draws on an empty map whatever system the server lists first, or the user is told
// why not; the catalogue of 1,018 layers shows at once, without the dialog changing width, and
// the first click into its tree selects.
#include <gtest/gtest.h>
#include <wx/msgdlg.h>
#include <wx/treectrl.h>
#include <wx/uiaction.h>
#include <wx/wx.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/crs.h"
#include "app/ui/crs_choice.h"
#include "app/ui/frame.h"
#include "app/ui/map_view.h"
#include "app/ui/wms_dialog.h"
#include "tests/app/addlayer/wms_dialog_driver.h"
#include "tests/app/frame_harness.h"

namespace {

namespace wms_ids = wms_dialog_ids;
using gui_harness::FrameHolder;
using wms_dialog_driver::Press;

std::string g_base;  // the capabilities server, ending in '/'

// Answers the message boxes shown while it lives and keeps their texts.
struct MessageRecorder {
  gui_harness::DialogHook hook;
  std::vector<wxString> messages;
  MessageRecorder() {
    hook.enter = [this](wxDialog *dialog) {
      auto *box = dynamic_cast<wxMessageDialogBase *>(dialog);
      if (box == nullptr) return static_cast<int>(wxID_NONE);  // the datasource dialog runs
      messages.push_back(box->GetMessage());
      return static_cast<int>(wxID_OK);
    };
    hook.Register();
  }
  ~MessageRecorder() { hook.Unregister(); }
};

// Runs "Add a WMS datasource" on `url`; `act` drives the dialog inside its modal loop.
void RunAddCommand(MyFrame *frame, const std::string &url, std::function<void(WmsDialog *)> act) {
  frame->SetWmsUrl(url);
  wms_dialog_driver::RunAddCommand(frame, std::move(act));
}

bool Load(WmsDialog *dialog) {
  Press(dialog, wms_ids::ID_LOAD);
  return gui_harness::WaitFor([&] { return !dialog->IsLoading(); }, 3000) && dialog->GetCatalog() != nullptr;
}

// The first item under `parent` whose label starts with `prefix`.
wxTreeItemId ChildStarting(wxTreeCtrl *tree, wxTreeItemId parent, const wxString &prefix) {
  wxTreeItemIdValue cookie;
  for (wxTreeItemId i = tree->GetFirstChild(parent, cookie); i.IsOk(); i = tree->GetNextChild(parent, cookie))
    if (tree->GetItemText(i).StartsWith(prefix)) return i;
  return wxTreeItemId();
}

// The GetMap queries the server received so far.
std::vector<std::string> GetMaps() {
  const std::string text = gui_harness::HttpGet(g_base + "getmaps");
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

// On an empty map, the first layer of a server whose root lists `first` before everything
// else: it draws (a GetMap in a system the map can be drawn in is sent, its picture is on the
// screen), or, when the layer offers no such system, Open says why, naming the system.
TEST(BigCatalog, FirstLayerDrawsWhateverSystemComesFirst) {
  const struct {
    const char *first;
    int codes;
    bool draws;
  } cases[] = {
      {"AUTO:42001", 200, true}, {"AUTO2:42003", 200, true}, {"EPSG:999999", 200, true},
      {"EPSG:4326", 200, true},  {"AUTO:42001", 2, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.first) + " of " + std::to_string(c.codes));
    FrameHolder holder(false);
    MyMapView *view = holder.frame->GetMapView();
    MessageRecorder recorder;
    const std::size_t getmaps_before = GetMaps().size();
    wxString preselected;
    bool refused = false;
    const std::string url = g_base + "generated.xml?layers=30&codes=" + std::to_string(c.codes) + "&first=" + c.first;
    RunAddCommand(holder.frame, url, [&](WmsDialog *dialog) {
      ASSERT_TRUE(Load(dialog));
      auto *tree = dynamic_cast<wxTreeCtrl *>(dialog->FindWindow("treeCtrl"));
      ASSERT_NE(tree, nullptr);
      const wxTreeItemId theme = ChildStarting(tree, tree->GetRootItem(), "Theme 00");
      ASSERT_TRUE(theme.IsOk());
      const wxTreeItemId layer = ChildStarting(tree, theme, "Layer 0000");
      ASSERT_TRUE(layer.IsOk());
      tree->SelectItem(layer);
      preselected = static_cast<CrsChoice *>(dialog->FindWindow(wms_ids::ID_CRS))->GetValue();
      Press(dialog, wms_ids::ID_OPEN);
      refused = dialog->IsModal();
    });
    if (!c.draws) {
      EXPECT_TRUE(refused);
      EXPECT_EQ(view->CountLayers(), 0);
      ASSERT_EQ(recorder.messages.size(), 1u);
      EXPECT_NE(recorder.messages[0].Find(preselected), wxNOT_FOUND) << recorder.messages[0];
      EXPECT_EQ(GetMaps().size(), getmaps_before);
      continue;
    }
    EXPECT_TRUE(recorder.messages.empty()) << (recorder.messages.empty() ? wxString() : recorder.messages[0]);
    ASSERT_EQ(view->CountLayers(), 1);
    ASSERT_TRUE(gui_harness::WaitIdle(view));
    const char *crs = view->GetMapCrs();
    ASSERT_NE(crs, nullptr);
    EXPECT_TRUE(orvanta::IsDrawableCrs(holder.frame->GetSqlite(), crs)) << crs;
    EXPECT_EQ(wxString::FromUTF8(crs), preselected);
    // The layer's own first system where the map can be drawn in it, else a later one.
    if (std::string(c.first) == "EPSG:4326") {
      EXPECT_EQ(preselected, "EPSG:4326");
    } else {
      EXPECT_NE(preselected, c.first);
    }
    EXPECT_TRUE(view->IsValidMap());
    const std::vector<std::string> getmaps = GetMaps();
    ASSERT_GT(getmaps.size(), getmaps_before) << "no GetMap was sent";
    const std::string &last = getmaps.back();
    EXPECT_NE(last.find("SRS=" + std::string(crs)), std::string::npos) << last;
    // The server's picture (one colour) is on the screen, in the middle of the layer's box.
    ASSERT_TRUE(gui_harness::WaitPainted(view));
    int w = 0, h = 0;
    view->GetClientSize(&w, &h);
    const wxImage screen = view->GetScreenBitmap().ConvertToImage();
    bool found = false;
    for (int y = 0; y < h && !found; y += 4)
      for (int x = 0; x < w && !found; x += 4)
        found = screen.GetRed(x, y) == 30 && screen.GetGreen(x, y) == 120 && screen.GetBlue(x, y) == 200;
    EXPECT_TRUE(found) << "the server's picture is not on the screen";
  }
}

// The catalogue of a 1,018-layer document shows at once after it arrived, the dialog keeps its
// width, and a first real click on a row selects it. The bounds are far above the goal (a
// second), only to end a run that hangs; the figures are printed (bench/ measures them).
TEST(BigCatalog, ThousandLayersShowAtOnce) {
  FrameHolder holder(false);
  MessageRecorder recorder;
  RunAddCommand(holder.frame, g_base + "generated.xml", [&](WmsDialog *dialog) {
    ASSERT_TRUE(gui_harness::WaitPainted(dialog));
    const int width_before = dialog->GetSize().x;
    // Where the tile size box and "&Open" stand before any document: they stay there.
    const auto place_of = [dialog](int id) {
      wxRect rect = dialog->FindWindow(id)->GetScreenRect();
      rect.Offset(-dialog->GetScreenPosition());
      return rect;
    };
    const wxRect tile_before = place_of(wms_ids::ID_TILE_WIDTH), open_before = place_of(wms_ids::ID_OPEN);
    auto *tree = dynamic_cast<wxTreeCtrl *>(dialog->FindWindow("treeCtrl"));
    ASSERT_NE(tree, nullptr);
    const auto start = std::chrono::steady_clock::now();
    Press(dialog, wms_ids::ID_LOAD);
    ASSERT_TRUE(gui_harness::WaitFor([&] { return !dialog->IsLoading(); }, 3000));
    const auto arrived = std::chrono::steady_clock::now();
    ASSERT_NE(dialog->GetCatalog(), nullptr);
    ASSERT_TRUE(gui_harness::WaitPainted(tree));
    const auto painted = std::chrono::steady_clock::now();
    const double load = std::chrono::duration<double>(arrived - start).count();
    const double shown = std::chrono::duration<double>(painted - arrived).count();
    std::printf("1,018 layers: loaded in %.3f s, tree painted %.3f s later\n", load, shown);
    EXPECT_LT(shown, 20.0);
    EXPECT_EQ(tree->GetCount(), 1018u);
    EXPECT_EQ(static_cast<CrsChoice *>(dialog->FindWindow(wms_ids::ID_CRS))->GetCount(), 7000u);
    gui_harness::Pump(100);
    EXPECT_EQ(dialog->GetSize().x, width_before) << "the dialog changed its width after the load";

    // A real click (through the X server) on a row of the tree selects that row.
    const wxTreeItemId theme = ChildStarting(tree, tree->GetRootItem(), "Theme 01");
    ASSERT_TRUE(theme.IsOk());
    tree->ScrollTo(theme);
    gui_harness::Pump(50);
    wxRect row;
    ASSERT_TRUE(tree->GetBoundingRect(theme, row, true));
    wxUIActionSimulator user;
    user.MouseMove(tree->ClientToScreen(wxPoint(row.GetX() + 4, row.GetY() + row.GetHeight() / 2)));
    gui_harness::Pump(50);
    user.MouseClick();
    ASSERT_TRUE(gui_harness::WaitFor([&] { return tree->GetSelection() == theme; }, 300))
        << "the first click selected "
        << (tree->GetSelection().IsOk() ? tree->GetItemText(tree->GetSelection()) : "nothing");
    EXPECT_STREQ(dialog->GetLayerName(), "group_01");
    // The first click filled the layer's lists, and so does a layer of the group with its style:
    // the dialog keeps its width, its controls their places.
    gui_harness::Pump(100);
    EXPECT_EQ(dialog->GetSize().x, width_before) << "the dialog changed its width on the first layer click";
    EXPECT_EQ(place_of(wms_ids::ID_TILE_WIDTH), tile_before);
    EXPECT_EQ(place_of(wms_ids::ID_OPEN), open_before);
    wxTreeItemIdValue cookie;
    const wxTreeItemId leaf = tree->GetFirstChild(theme, cookie);
    ASSERT_TRUE(leaf.IsOk());
    tree->SelectItem(leaf);
    ASSERT_NE(dialog->GetLayerName(), nullptr);
    EXPECT_STRNE(dialog->GetLayerName(), "group_01");
    gui_harness::Pump(100);
    EXPECT_EQ(dialog->GetSize().x, width_before) << "the dialog changed its width on the first layer click";
    EXPECT_EQ(place_of(wms_ids::ID_TILE_WIDTH), tile_before);
    EXPECT_EQ(place_of(wms_ids::ID_OPEN), open_before);
  });
  EXPECT_TRUE(recorder.messages.empty());
}

}  // namespace

int main(int argc, char **argv) {
  const char *base = std::getenv("ORVANTA_CAPS_URL");
  if (base == nullptr) return orvanta_test::SkipOrFail("no capabilities server (ORVANTA_CAPS_URL)");
  g_base = base;
  return gui_harness::RunTests(argc, argv, {.home = "/tmp/orvanta-big-catalog-test-XXXXXX"});
}
