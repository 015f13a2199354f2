// The datasource dialog on an X display, loading capabilities over HTTP from a loopback
// server: control states, the catalogue tree, the version and axis-order rules, tiles,
// reset, and the descriptors built from the choices.
#include <gtest/gtest.h>
#include <wx/html/htmlwin.h>
#include <wx/radiobox.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/treectrl.h>
#include <wx/wx.h>

#include <cfloat>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/core/map_model.h"
#include "app/ui/add_layer_flow.h"
#include "app/ui/catalog_tree.h"
#include "app/ui/crs_choice.h"
#include "app/ui/frame.h"
#include "app/ui/layer_dialog.h"
#include "app/ui/layer_info_dialog.h"
#include "app/ui/map_view.h"
#include "app/ui/wms_dialog.h"
#include "tests/app/addlayer/wms_dialog_driver.h"
#include "tests/app/frame_harness.h"

namespace {

namespace layer_ids = layer_dialog_ids;
namespace wms_ids = wms_dialog_ids;
using wms_dialog_driver::Press;
using wms_dialog_driver::RunAddCommand;

std::string g_base;  // the loopback server's base URL

// Without the settings file, as a first start.
struct FrameHolder : gui_harness::FrameHolder {
  FrameHolder() : gui_harness::FrameHolder(false, "Orvanta") {}
};

template <typename T>
T *Find(wxDialog &dialog, int id) {
  auto *window = dynamic_cast<T *>(dialog.FindWindow(id));
  EXPECT_NE(window, nullptr) << "control " << id;
  return window;
}

template <typename Box>
void Choose(Box *box, const wxString &value) {
  ASSERT_TRUE(box->SetStringSelection(value)) << value;
  wxCommandEvent event(wxEVT_COMBOBOX, box->GetId());
  event.SetEventObject(box);
  event.SetString(value);
  box->GetEventHandler()->ProcessEvent(event);
}

void ChooseItem(wxRadioBox *box, int item) {
  box->SetSelection(item);
  wxCommandEvent event(wxEVT_RADIOBOX, box->GetId());
  event.SetEventObject(box);
  event.SetInt(item);
  box->GetEventHandler()->ProcessEvent(event);
}

void Click(wxCheckBox *box, bool value) {
  box->SetValue(value);
  wxCommandEvent event(wxEVT_CHECKBOX, box->GetId());
  event.SetEventObject(box);
  event.SetInt(value ? 1 : 0);
  box->GetEventHandler()->ProcessEvent(event);
}

std::vector<wxString> Entries(wxItemContainer *box) {
  std::vector<wxString> out;
  for (unsigned i = 0; i < box->GetCount(); ++i) out.push_back(box->GetString(i));
  return out;
}

std::vector<wxString> Children(wxTreeCtrl *tree, wxTreeItemId item) {
  std::vector<wxString> out;
  wxTreeItemIdValue cookie;
  for (wxTreeItemId c = tree->GetFirstChild(item, cookie); c.IsOk(); c = tree->GetNextChild(item, cookie))
    out.push_back(tree->GetItemText(c));
  return out;
}

wxTreeItemId ChildNamed(wxTreeCtrl *tree, wxTreeItemId item, const wxString &text) {
  wxTreeItemIdValue cookie;
  for (wxTreeItemId c = tree->GetFirstChild(item, cookie); c.IsOk(); c = tree->GetNextChild(item, cookie))
    if (tree->GetItemText(c) == text) return c;
  return wxTreeItemId();
}

// The load runs on a worker: the events run until its result is in.
void WaitLoaded(WmsDialog *dialog) {
  ASSERT_TRUE(gui_harness::WaitFor([&] { return !dialog->IsLoading(); }, 2000)) << "the load did not end";
}

TEST(WmsDialog, CreatedState) {
  FrameHolder holder;
  holder.frame->SetWmsUrl("http://example.invalid/caps");
  WmsDialog dialog;
  ASSERT_TRUE(dialog.Create(holder.frame, holder.frame, "", false));
  EXPECT_EQ(dialog.wxDialog::GetTitle(), "Open a WMS datasource");
  EXPECT_EQ(Find<wxTextCtrl>(dialog, wms_ids::ID_URL)->GetValue(), "http://example.invalid/caps");
  EXPECT_FALSE(Find<wxCheckBox>(dialog, wms_ids::ID_PROXY_ENABLE)->GetValue());
  EXPECT_FALSE(Find<wxTextCtrl>(dialog, wms_ids::ID_PROXY)->IsEnabled());
  EXPECT_EQ(Find<wxButton>(dialog, wms_ids::ID_LOAD)->GetLabel(), "&Load");
  EXPECT_TRUE(Find<wxButton>(dialog, wms_ids::ID_LOAD)->IsEnabled());
  EXPECT_FALSE(Find<wxButton>(dialog, wms_ids::ID_RESET)->IsEnabled());
  EXPECT_EQ(Find<wxButton>(dialog, wxID_CANCEL)->GetLabel(), "&Quit");
  EXPECT_EQ(Find<wxCheckBox>(dialog, wms_ids::ID_SWAP_XY)->GetLabel(), "Swap Y,X");
  auto *version = Find<wxRadioBox>(dialog, wms_ids::ID_VERSION);
  EXPECT_EQ(version->GetCount(), 4u);
  EXPECT_EQ(wxStripMenuCodes(version->GetString(3)), "WMS 1.3.0");  // GTK keeps no mnemonic in the text
  EXPECT_EQ(version->GetSelection(), 3);
  EXPECT_EQ(Find<wxRadioBox>(dialog, wms_ids::ID_TRANSPARENT)->GetSelection(), 1);
  for (int id :
       {wms_ids::ID_SWAP_XY, wms_ids::ID_VERSION, wms_ids::ID_CRS, wms_ids::ID_STYLE, wms_ids::ID_FORMAT,
        wms_ids::ID_TRANSPARENT, wms_ids::ID_TILES, wms_ids::ID_TILE_WIDTH, wms_ids::ID_TILE_HEIGHT, wms_ids::ID_OPEN})
    EXPECT_FALSE(dialog.FindWindow(id)->IsEnabled()) << id;
  EXPECT_EQ(Find<wxButton>(dialog, wms_ids::ID_OPEN)->GetLabel(), "&Open");
  auto *tree = dynamic_cast<wxTreeCtrl *>(dialog.FindWindow("treeCtrl"));
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->GetCount(), 0u);

  // A proxy text given at creation enables the proxy; unticking empties it.
  WmsDialog with_proxy;
  ASSERT_TRUE(with_proxy.Create(holder.frame, holder.frame, "http://proxy:3128", false));
  EXPECT_TRUE(Find<wxCheckBox>(with_proxy, wms_ids::ID_PROXY_ENABLE)->GetValue());
  EXPECT_TRUE(Find<wxTextCtrl>(with_proxy, wms_ids::ID_PROXY)->IsEnabled());
  Click(Find<wxCheckBox>(with_proxy, wms_ids::ID_PROXY_ENABLE), false);
  EXPECT_EQ(with_proxy.GetHttpProxy(), "");
  EXPECT_EQ(Find<wxTextCtrl>(with_proxy, wms_ids::ID_PROXY)->GetValue(), "");
  EXPECT_FALSE(Find<wxTextCtrl>(with_proxy, wms_ids::ID_PROXY)->IsEnabled());
}

TEST(WmsDialog, LoadTreeAndChoices) {
  FrameHolder holder;
  holder.frame->SetWmsUrl(g_base + "caps_130.xml");
  WmsDialog dialog;
  ASSERT_TRUE(dialog.Create(holder.frame, holder.frame, "", true));  // starts the load at once
  EXPECT_TRUE(dialog.IsLoading());
  WaitLoaded(&dialog);
  ASSERT_NE(dialog.GetCatalog(), nullptr);
  EXPECT_FALSE(Find<wxTextCtrl>(dialog, wms_ids::ID_URL)->IsEnabled());
  EXPECT_FALSE(Find<wxButton>(dialog, wms_ids::ID_LOAD)->IsEnabled());
  EXPECT_TRUE(Find<wxButton>(dialog, wms_ids::ID_RESET)->IsEnabled());

  // Two top-level layers: the first is the root, the second joins after its children.
  auto *tree = dynamic_cast<wxTreeCtrl *>(dialog.FindWindow("treeCtrl"));
  ASSERT_NE(tree, nullptr);
  const wxTreeItemId root = tree->GetRootItem();
  ASSERT_TRUE(root.IsOk());
  EXPECT_EQ(tree->GetItemText(root), "Root & all");
  EXPECT_EQ(Children(tree, root), (std::vector<wxString>{"Roads", "Water", "Base"}));
  const wxTreeItemId water = ChildNamed(tree, root, "Water");
  EXPECT_EQ(Children(tree, water), (std::vector<wxString>{"Rivers"}));
  EXPECT_EQ(tree->GetItemImage(root), 1);
  EXPECT_EQ(tree->GetItemImage(water), 1);
  EXPECT_EQ(tree->GetItemImage(ChildNamed(tree, root, "Roads")), 2);
  EXPECT_TRUE(tree->IsBold(root));
  EXPECT_TRUE(tree->IsSelected(root));

  // The nameless root fills title and abstract, but nothing can be requested.
  EXPECT_EQ(Find<wxTextCtrl>(dialog, wms_ids::ID_LAYER_NAME)->GetValue(), "");
  EXPECT_FALSE(Find<wxButton>(dialog, wms_ids::ID_OPEN)->IsEnabled());
  EXPECT_FALSE(Find<CrsChoice>(dialog, wms_ids::ID_CRS)->IsEnabled());
  auto *abstract = Find<wxHtmlWindow>(dialog, wms_ids::ID_LAYER_ABSTRACT);
  EXPECT_EQ(abstract->GetName(), "htmlWindow");
  EXPECT_NE(abstract->ToText().Find("line two"), wxNOT_FOUND);

  // A grandchild leaves every first-level item in normal weight.
  tree->SelectItem(ChildNamed(tree, water, "Rivers"));
  EXPECT_STREQ(dialog.GetLayerName(), "rivers");
  for (const char *first : {"Roads", "Water", "Base"}) EXPECT_FALSE(tree->IsBold(ChildNamed(tree, root, first)));
  EXPECT_TRUE(tree->IsBold(root));

  // A named child: CRS list sorted (the root's inherited), EPSG:4326 first and Y,X.
  tree->SelectItem(ChildNamed(tree, root, "Roads"));
  EXPECT_TRUE(tree->IsBold(ChildNamed(tree, root, "Roads")));
  EXPECT_FALSE(tree->IsBold(water));
  EXPECT_EQ(Find<wxTextCtrl>(dialog, wms_ids::ID_LAYER_NAME)->GetValue(), "roads");
  EXPECT_STREQ(dialog.GetLayerName(), "roads");
  auto *crs = Find<CrsChoice>(dialog, wms_ids::ID_CRS);
  EXPECT_EQ(Entries(crs), (std::vector<wxString>{"CRS:84", "EPSG:3857", "EPSG:4326"}));
  EXPECT_EQ(crs->GetValue(), "EPSG:4326");
  EXPECT_TRUE(crs->IsEnabled());
  EXPECT_EQ(Find<wxComboBox>(dialog, wms_ids::ID_STYLE)->GetValue(), "thin");
  EXPECT_EQ(Find<wxComboBox>(dialog, wms_ids::ID_FORMAT)->GetValue(), "image/png");
  EXPECT_EQ(Find<wxRadioBox>(dialog, wms_ids::ID_TRANSPARENT)->GetSelection(), 0);  // not opaque: "yes"
  EXPECT_TRUE(Find<wxButton>(dialog, wms_ids::ID_OPEN)->IsEnabled());
  auto *swap = Find<wxCheckBox>(dialog, wms_ids::ID_SWAP_XY);
  EXPECT_TRUE(swap->GetValue());
  EXPECT_TRUE(dialog.IsSwapXY());
  auto *version = Find<wxRadioBox>(dialog, wms_ids::ID_VERSION);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(version->IsItemEnabled(i)) << i;
  EXPECT_STREQ(dialog.GetVersion(), "1.3.0");
  EXPECT_STREQ(dialog.GetCrs(), "EPSG:4326");
  // The listed box is taken as listed.
  EXPECT_EQ(dialog.GetMinX(), 30);
  EXPECT_EQ(dialog.GetMaxY(), 20);
  // And so the new layer's choices take it, with the version.
  orvanta::PlainLayerChoices choices;
  CopyLayerOptions(dialog, choices);
  EXPECT_EQ(choices.box.minx, 30);
  EXPECT_EQ(choices.box.maxy, 20);
  EXPECT_EQ(choices.box.maxx, dialog.GetMaxX());
  EXPECT_EQ(choices.box.miny, dialog.GetMinY());
  EXPECT_EQ(choices.version, "1.3.0");
  std::unique_ptr<orvanta::MapBbox> listed(dialog.GetBBoxByCrs("EPSG:4326"));
  ASSERT_NE(listed, nullptr);
  EXPECT_EQ(listed->GetMaxX(), 60);
  EXPECT_EQ(dialog.GetBBoxByCrs("EPSG:3857"), nullptr);
  EXPECT_EQ(dialog.GetGeoMinX(), -10);
  EXPECT_EQ(dialog.GetGeoMaxY(), 60);

  Choose(crs, "CRS:84");
  EXPECT_FALSE(swap->GetValue());
  Choose(crs, "EPSG:3857");
  EXPECT_FALSE(dialog.IsSwapXY());
  EXPECT_NEAR(dialog.GetMinX(), -1113194.9079, 1e-3);  // projected geographic box, x first
  Choose(crs, "EPSG:4326");
  EXPECT_TRUE(swap->GetValue());
  ChooseItem(version, 2);
  EXPECT_FALSE(swap->GetValue());
  EXPECT_STREQ(dialog.GetVersion(), "1.1.1");
  Choose(Find<wxComboBox>(dialog, wms_ids::ID_STYLE), "bold");
  EXPECT_STREQ(dialog.GetStyleName(), "bold");
  EXPECT_STREQ(dialog.GetStyleTitle(), "Bold");

  // Tiles within the default service limit of 2048.
  auto *tiles = Find<wxCheckBox>(dialog, wms_ids::ID_TILES);
  // Ticked on the screen: the spin buttons must take the room their new range needs before
  // they are drawn (squeezed, GTK complains on every drawing, and this test fails on that).
  dialog.Show();
  ASSERT_TRUE(gui_harness::WaitPainted(&dialog));
  Click(tiles, true);
  ASSERT_TRUE(gui_harness::WaitPainted(&dialog));
  ASSERT_TRUE(gui_harness::WaitPainted(&dialog));
  dialog.Hide();
  auto *width = Find<wxSpinCtrl>(dialog, wms_ids::ID_TILE_WIDTH);
  EXPECT_TRUE(width->IsEnabled());
  EXPECT_EQ(width->GetMin(), 256);
  EXPECT_EQ(width->GetMax(), 2048);
  EXPECT_EQ(width->GetValue(), 512);
  EXPECT_TRUE(dialog.IsTiled());

  // The layer descriptor built from these choices.
  orvanta::MapService service([&] {
    orvanta::MapServiceInfo info;
    info.version = "1.3.0";
    return info;
  }());
  std::unique_ptr<orvanta::MapLayer> layer(BuildLayerFromDialog(dialog, &service));
  ASSERT_NE(layer, nullptr);
  EXPECT_STREQ(layer->GetName(), "roads");
  EXPECT_STREQ(layer->GetVersion(), "1.1.1");
  EXPECT_STREQ(layer->GetStyleName(), "bold");
  EXPECT_STREQ(layer->GetCrs(), "EPSG:4326");
  EXPECT_FALSE(layer->IsSwapXY());
  EXPECT_TRUE(layer->IsTiled());
  EXPECT_EQ(layer->GetTileWidth(), 512);
  EXPECT_TRUE(layer->IsQueryable());
  EXPECT_FALSE(layer->IsOpaque());
  EXPECT_EQ(layer->GetCrsCount(), 3);
  layer.reset();

  // An opaque layer: "opaque" chosen and fixed.
  tree->SelectItem(ChildNamed(tree, root, "Base"));
  EXPECT_EQ(Find<wxRadioBox>(dialog, wms_ids::ID_TRANSPARENT)->GetSelection(), 1);
  EXPECT_FALSE(Find<wxRadioBox>(dialog, wms_ids::ID_TRANSPARENT)->IsEnabled());
  EXPECT_FALSE(tiles->GetValue());

  // Reset: back to the created state, ready for another URL.
  wxCommandEvent reset(wxEVT_BUTTON, wms_ids::ID_RESET);
  dialog.GetEventHandler()->ProcessEvent(reset);
  EXPECT_EQ(dialog.GetCatalog(), nullptr);
  EXPECT_EQ(dialog.GetLayer(), nullptr);
  EXPECT_EQ(tree->GetCount(), 0u);
  EXPECT_TRUE(Find<wxTextCtrl>(dialog, wms_ids::ID_URL)->IsEnabled());
  EXPECT_TRUE(Find<wxButton>(dialog, wms_ids::ID_LOAD)->IsEnabled());
  EXPECT_FALSE(Find<wxButton>(dialog, wms_ids::ID_RESET)->IsEnabled());
  EXPECT_FALSE(Find<wxButton>(dialog, wms_ids::ID_OPEN)->IsEnabled());
  EXPECT_EQ(crs->GetCount(), 0u);

  // An older document: 1.3.0 is not offered, 1.1.1 is chosen; MaxWidth bounds the tiles.
  Find<wxTextCtrl>(dialog, wms_ids::ID_URL)->SetValue(wxString::FromUTF8(g_base + "caps_111.xml"));
  dialog.DoLoad();
  ASSERT_NE(dialog.GetCatalog(), nullptr);
  EXPECT_STREQ(dialog.GetLayerName(), "only");
  EXPECT_EQ(version->GetSelection(), 2);
  EXPECT_FALSE(version->IsItemEnabled(3));
  EXPECT_TRUE(version->IsItemEnabled(2));
  EXPECT_FALSE(swap->GetValue());
  EXPECT_STREQ(dialog.GetVersion(), "1.1.1");
  Click(tiles, true);
  EXPECT_EQ(width->GetMax(), 1024);
  EXPECT_EQ(Find<wxSpinCtrl>(dialog, wms_ids::ID_TILE_HEIGHT)->GetMax(), 2048);
}

TEST(WmsDialog, TileServiceGroups) {
  FrameHolder holder;
  holder.frame->SetWmsUrl(g_base + "caps_tiles.xml");
  WmsDialog dialog;
  ASSERT_TRUE(dialog.Create(holder.frame, holder.frame, "", false));
  dialog.DoLoad();
  ASSERT_NE(dialog.GetCatalog(), nullptr);
  ASSERT_TRUE(dialog.IsTileService());
  auto *tree = dynamic_cast<wxTreeCtrl *>(dialog.FindWindow("treeCtrl"));
  ASSERT_NE(tree, nullptr);
  const wxTreeItemId root = tree->GetRootItem();
  EXPECT_EQ(tree->GetItemText(root), "TileSvc");
  EXPECT_EQ(tree->GetItemImage(root), 1);
  EXPECT_EQ(Children(tree, root), (std::vector<wxString>{"global", "elevation"}));
  // The root of a tile service stands for no group: nothing to open.
  EXPECT_EQ(dialog.GetTiledGroup(), nullptr);
  EXPECT_FALSE(Find<wxButton>(dialog, wms_ids::ID_OPEN)->IsEnabled());

  tree->SelectItem(ChildNamed(tree, root, "global"));
  ASSERT_NE(dialog.GetTiledGroup(), nullptr);
  EXPECT_STREQ(dialog.GetTiledGroupName(), "global");
  auto *crs = Find<CrsChoice>(dialog, wms_ids::ID_CRS);
  EXPECT_EQ(Entries(crs), (std::vector<wxString>{"EPSG:4326"}));
  EXPECT_FALSE(crs->IsEnabled());
  EXPECT_EQ(Find<wxComboBox>(dialog, wms_ids::ID_FORMAT)->GetValue(), "image/jpeg");
  EXPECT_EQ(Find<wxComboBox>(dialog, wms_ids::ID_STYLE)->GetValue(), "visual");
  EXPECT_TRUE(Find<wxCheckBox>(dialog, wms_ids::ID_TILES)->GetValue());
  EXPECT_FALSE(Find<wxCheckBox>(dialog, wms_ids::ID_TILES)->IsEnabled());
  auto *width = Find<wxSpinCtrl>(dialog, wms_ids::ID_TILE_WIDTH);
  EXPECT_EQ(width->GetValue(), 512);
  EXPECT_EQ(width->GetMin(), 512);
  EXPECT_EQ(width->GetMax(), 512);
  EXPECT_TRUE(Find<wxButton>(dialog, wms_ids::ID_OPEN)->IsEnabled());
  EXPECT_FALSE(Find<wxCheckBox>(dialog, wms_ids::ID_SWAP_XY)->IsEnabled());
  EXPECT_EQ(dialog.GetCrs(), nullptr);  // the lists are a layer's, and no layer is chosen
  EXPECT_STREQ(dialog.GetFormat(), "image/jpeg");
  // The pattern of 99999 px the walk left out is not in the group; the abstract window shows the
  // group's abstract only (the refusal is the library's and the message handler's).
  EXPECT_EQ(dialog.GetTilePatternsCount(), 2);
  auto *abstract = Find<wxHtmlWindow>(dialog, wms_ids::ID_LAYER_ABSTRACT);
  const wxString shown = abstract->ToText();
  EXPECT_NE(shown.Find("every zoom"), wxNOT_FOUND) << shown;
  EXPECT_EQ(shown.Find("the tile pattern's"), wxNOT_FOUND) << shown;
  EXPECT_EQ(dialog.GetTilePatternTileWidth(1), 512);
  EXPECT_EQ(dialog.GetTilePatternTileWidth(2), -1);
  EXPECT_EQ(dialog.GetTilePattern(-1), nullptr);
  EXPECT_EQ(dialog.GetTilePatternTileExtentX(5), DBL_MAX);
  EXPECT_EQ(dialog.GetTiledGroupMinX(), -180);
  EXPECT_EQ(dialog.GetTiledGroupMaxY(), 90);

  orvanta::MapService service([&] {
    orvanta::MapServiceInfo info;
    info.version = "1.1.1";
    info.tile_service_name = "TileSvc";
    return info;
  }());
  std::unique_ptr<orvanta::MapLayer> layer(BuildLayerFromDialog(dialog, &service));
  ASSERT_NE(layer, nullptr);
  ASSERT_NE(layer->GetTiledGroup(), nullptr);
  EXPECT_STREQ(layer->GetTiledGroup()->GetName(), "global");
  EXPECT_EQ(layer->GetTiledGroup()->GetResolutionsCount(), 2);

  // A page for it, as the layer tree's information command shows it.
  {
    WmsInfoDialog info;
    ASSERT_TRUE(info.Create(holder.frame, layer.get()));
    EXPECT_EQ(info.wxDialog::GetTitle(), "WMS Layer Infos");
    auto *html = dynamic_cast<wxHtmlWindow *>(info.FindWindow("htmlWindow"));
    ASSERT_NE(html, nullptr);
    EXPECT_EQ(html->GetOpenedPageTitle(), "WMS Metadata");
    const wxString text = html->ToText();
    EXPECT_NE(text.Find("Tile Service info"), wxNOT_FOUND);
    EXPECT_NE(text.Find("Global mosaic"), wxNOT_FOUND);
    EXPECT_EQ(info.FindWindow(wxID_CANCEL)->GetLabel(), "&Close");
  }
  layer.reset();

  // A group that declares a data type cannot be opened.
  tree->SelectItem(ChildNamed(tree, root, "elevation"));
  EXPECT_FALSE(Find<wxButton>(dialog, wms_ids::ID_OPEN)->IsEnabled());
  EXPECT_EQ(width->GetValue(), 150);
  EXPECT_EQ(abstract->ToText().Find("the tile pattern's"), wxNOT_FOUND);  // none of it refused
  // Back to the root: everything cleared and disabled.
  tree->SelectItem(root);
  EXPECT_EQ(dialog.GetTiledGroup(), nullptr);
  EXPECT_EQ(crs->GetCount(), 0u);
  EXPECT_FALSE(Find<wxTextCtrl>(dialog, wms_ids::ID_LAYER_NAME)->IsEnabled());
  EXPECT_FALSE(Find<wxButton>(dialog, wms_ids::ID_OPEN)->IsEnabled());
}

std::unique_ptr<orvanta::MapService> ServiceOf(const char *version, int max_height) {
  return std::make_unique<orvanta::MapService>([&] {
    orvanta::MapServiceInfo info;
    info.version = version;
    info.max_width = 1024;
    info.max_height = max_height;
    return info;
  }());
}

TEST(WmsLayerDialog, FilledFromTheLayer) {
  FrameHolder holder;
  auto service = ServiceOf("1.3.0", -1);
  service->AddFormat("image/png");
  service->AddFormat("image/jpeg");
  // Stored without Y,X, though 1.3.0 with EPSG:4326 asks for it.
  orvanta::MapLayer layer(service.get(), [&] {
    orvanta::MapLayerInfo info;
    info.name = "roads";
    info.title = "Roads";
    info.request.tiled = 1;
    info.request.tile_width = 384;
    info.request.tile_height = 256;
    info.request.version = "1.3.0";
    info.request.style_name = "b";
    info.request.format = "image/jpeg";
    info.request.crs = "EPSG:4326";
    info.request.bbox = {.minx = 30, .miny = -10, .maxx = 60, .maxy = 20};
    info.geo_bbox = {.minx = -10, .miny = 30, .maxx = 20, .maxy = 60};
    info.min_scale_denominator = DBL_MAX;
    info.max_scale_denominator = DBL_MAX;
    return info;
  }());
  layer.AddCrs("EPSG:3857");
  layer.AddCrs("EPSG:4326")->SetBBox(orvanta::MapBbox(30, -10, 60, 20));
  layer.AddStyle("a", "A", nullptr);
  layer.AddStyle("b", "B", "second");
  WmsLayerDialog dialog;
  ASSERT_TRUE(dialog.Create(holder.frame, holder.frame, &layer));
  EXPECT_EQ(dialog.wxDialog::GetTitle(), "WMS Layer configuration");
  EXPECT_EQ(Find<wxTextCtrl>(dialog, layer_ids::ID_LAYER_NAME)->GetValue(), "roads");
  EXPECT_EQ(Find<wxButton>(dialog, layer_ids::ID_APPLY)->GetLabel(), "&Apply Changes");
  auto *crs = Find<CrsChoice>(dialog, layer_ids::ID_CRS);
  EXPECT_EQ(Entries(crs), (std::vector<wxString>{"EPSG:3857", "EPSG:4326"}));  // list order, not sorted
  EXPECT_EQ(crs->GetValue(), "EPSG:4326");
  EXPECT_EQ(Find<wxComboBox>(dialog, layer_ids::ID_STYLE)->GetValue(), "b");
  EXPECT_EQ(Find<wxComboBox>(dialog, layer_ids::ID_FORMAT)->GetValue(), "image/jpeg");
  auto *swap = Find<wxCheckBox>(dialog, layer_ids::ID_SWAP_XY);
  EXPECT_TRUE(swap->GetValue());
  EXPECT_TRUE(swap->IsEnabled());
  auto *version = Find<wxRadioBox>(dialog, layer_ids::ID_VERSION);
  EXPECT_EQ(version->GetSelection(), 3);
  ChooseItem(version, 2);
  EXPECT_FALSE(swap->GetValue());
  ChooseItem(version, 3);
  EXPECT_TRUE(swap->GetValue());
  // A listed box is kept as listed even with Y,X; another CRS gets the projected box.
  EXPECT_EQ(dialog.GetMinX(), 30);
  EXPECT_EQ(dialog.GetMaxY(), 20);
  Choose(crs, "EPSG:3857");
  EXPECT_FALSE(dialog.IsSwapXY());
  EXPECT_NEAR(dialog.GetMinX(), -1113194.9079, 1e-3);
  EXPECT_STREQ(dialog.GetCrs(), "EPSG:3857");
  EXPECT_STREQ(dialog.GetStyleAbstract(), "second");
  EXPECT_STREQ(dialog.GetFormat(), "image/jpeg");
  EXPECT_STREQ(dialog.GetVersion(), "1.3.0");
  EXPECT_FALSE(dialog.IsOpaque());
  // The layer's request takes the projected box, each corner in its own field.
  orvanta::MapLayerRequest request;
  CopyLayerOptions(dialog, request);
  EXPECT_NEAR(request.bbox.minx, -1113194.9079, 1e-3);
  EXPECT_EQ(request.bbox.maxx, dialog.GetMaxX());
  EXPECT_EQ(request.bbox.miny, dialog.GetMinY());
  EXPECT_EQ(request.bbox.maxy, dialog.GetMaxY());
  EXPECT_STREQ(request.version.Get(), "1.3.0");

  auto *tiles = Find<wxCheckBox>(dialog, layer_ids::ID_TILES);
  auto *width = Find<wxSpinCtrl>(dialog, layer_ids::ID_TILE_WIDTH);
  auto *height = Find<wxSpinCtrl>(dialog, layer_ids::ID_TILE_HEIGHT);
  EXPECT_TRUE(tiles->GetValue());
  EXPECT_EQ(width->GetValue(), 384);
  EXPECT_EQ(height->GetValue(), 256);
  EXPECT_EQ(width->GetMax(), 1024);
  EXPECT_EQ(height->GetMax(), 2048);  // no MaxHeight
  Click(tiles, false);
  EXPECT_FALSE(width->IsEnabled());
  EXPECT_FALSE(dialog.IsTiled());
  Click(tiles, true);
  EXPECT_EQ(width->GetValue(), 512);
  EXPECT_EQ(height->GetValue(), 512);
  // Nothing of the layer changed.
  EXPECT_STREQ(layer.GetCrs(), "EPSG:4326");
  EXPECT_EQ(layer.GetTileWidth(), 384);
}

TEST(WmsLayerDialog, VersionSwitchPutsAListedGeographicBoxInTheRequestOrder) {
  FrameHolder holder;
  auto service = ServiceOf("1.3.0", -1);
  service->AddFormat("image/png");
  // The 1.3.0 document lists EPSG:4326 latitude first: latitude -60..70, longitude -170..160.
  orvanta::MapLayer layer(service.get(), [&] {
    orvanta::MapLayerInfo info =
        layer_fixture::BoxInfo("world", "EPSG:4326", {.minx = -60, .miny = -170, .maxx = 70, .maxy = 160}, "1.3.0");
    info.request.swap_xy = 1;
    info.geo_bbox = {.minx = -170, .miny = -60, .maxx = 160, .maxy = 70};
    return info;
  }());
  layer.AddCrs("EPSG:4326")->SetBBox(orvanta::MapBbox(-60, -170, 70, 160));
  WmsLayerDialog dialog;
  ASSERT_TRUE(dialog.Create(holder.frame, holder.frame, &layer));
  auto *version = Find<wxRadioBox>(dialog, layer_ids::ID_VERSION);
  auto *swap = Find<wxCheckBox>(dialog, layer_ids::ID_SWAP_XY);
  struct Case {
    int item;
    bool swapped;
    double minx, maxx, miny, maxy;
  } cases[] = {
      {3, true, -60, 70, -170, 160},   // 1.3.0: as listed, latitude first
      {2, false, -170, 160, -60, 70},  // 1.1.1: longitude first, latitude within +-90
      {1, false, -170, 160, -60, 70},  // 1.1.0
      {3, true, -60, 70, -170, 160},   // and back
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.item);
    ChooseItem(version, c.item);
    EXPECT_EQ(swap->GetValue(), c.swapped);
    EXPECT_EQ(dialog.GetMinX(), c.minx);
    EXPECT_EQ(dialog.GetMaxX(), c.maxx);
    EXPECT_EQ(dialog.GetMinY(), c.miny);
    EXPECT_EQ(dialog.GetMaxY(), c.maxy);
  }
  // The user's own Y,X choice decides the order of the box too.
  ChooseItem(version, 3);
  Click(swap, false);
  EXPECT_EQ(dialog.GetMinY(), -60);
  EXPECT_EQ(dialog.GetMaxY(), 70);
}

TEST(WmsLayerDialog, VersionsOfAnOlderService) {
  FrameHolder holder;
  struct Case {
    const char *service_version;
    int last_enabled;
  } cases[] = {{"1.1.1", 2}, {"1.1.0", 1}, {nullptr, 0}};
  for (const auto &k : cases) {
    SCOPED_TRACE(k.service_version ? k.service_version : "(none)");
    auto service = ServiceOf(k.service_version, 500);
    orvanta::MapLayer layer(service.get(), [&] {
      orvanta::MapLayerInfo info;
      info.name = "l";
      info.request.opaque = 1;
      info.request.version = "1.1.0";
      info.request.bbox = {.minx = 0, .miny = 0, .maxx = 0, .maxy = 0};
      info.geo_bbox = {.minx = 0, .miny = 0, .maxx = 0, .maxy = 0};
      info.min_scale_denominator = 1;
      info.max_scale_denominator = 2;
      return info;
    }());
    WmsLayerDialog dialog;
    ASSERT_TRUE(dialog.Create(holder.frame, holder.frame, &layer));
    auto *version = Find<wxRadioBox>(dialog, layer_ids::ID_VERSION);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(version->IsItemEnabled(i), i <= k.last_enabled) << i;
    EXPECT_EQ(version->GetSelection(), 1);
    EXPECT_FALSE(Find<wxCheckBox>(dialog, layer_ids::ID_TILES)->GetValue());
    EXPECT_FALSE(Find<wxSpinCtrl>(dialog, layer_ids::ID_TILE_WIDTH)->IsEnabled());
    EXPECT_EQ(Find<wxRadioBox>(dialog, layer_ids::ID_TRANSPARENT)->GetSelection(), 1);
    EXPECT_EQ(dialog.GetCrs(), nullptr);
    EXPECT_EQ(dialog.GetStyleName(), nullptr);
    EXPECT_EQ(dialog.GetMinX(), DBL_MAX);
  }
}

// Records the message boxes shown meanwhile and answers them.
struct MessageRecorder {
  gui_harness::DialogHook hook;
  std::vector<wxString> messages;
  MessageRecorder() {
    hook.enter = [this](wxDialog *dialog) {
      if (auto *box = dynamic_cast<wxMessageDialogBase *>(dialog)) {
        messages.push_back(box->GetMessage());
        return static_cast<int>(wxID_OK);
      }
      return static_cast<int>(wxID_NONE);
    };
    hook.Register();
  }
  ~MessageRecorder() { hook.Unregister(); }
};

TEST(WmsDialog, FailedLoadShowsItsReason) {
  FrameHolder holder;
  WmsDialog dialog;
  ASSERT_TRUE(dialog.Create(holder.frame, holder.frame, "", false));
  struct Case {
    std::string url;
    const char *reason;
  } cases[] = {
      {g_base + "missing.xml", "Invalid HTTP status code: 404"},
      {"gopher://127.0.0.1:9/x", "request refused: the scheme \"gopher\" is not http or https"},
      {"http://127.0.0.1:1/caps.xml", "the server could not be reached: "},
      // Answers that parse but offer nothing to add: the exception's own words, or why not.
      {g_base + "exception.xml", "the service answered with an exception:\nunknown WMS request type 'None'"},
      {g_base + "no_layers.xml", "the service's answer lists no layer"},
  };
  for (const auto &k : cases) {
    MessageRecorder recorder;
    Find<wxTextCtrl>(dialog, wms_ids::ID_URL)->SetValue(wxString::FromUTF8(k.url));
    dialog.DoLoad();
    EXPECT_EQ(dialog.GetCatalog(), nullptr) << k.url;
    ASSERT_EQ(recorder.messages.size(), 1u) << k.url;
    const wxString shown = recorder.messages[0];
    EXPECT_TRUE(shown.StartsWith("unable to get a WMS Catalog\n\n")) << shown;
    EXPECT_NE(shown.Find(wxString::FromUTF8(k.reason)), wxNOT_FOUND) << shown;
    EXPECT_GT(shown.length(), wxString("unable to get a WMS Catalog\n\n").length()) << "no reason";
    EXPECT_EQ(shown.Find("CURL"), wxNOT_FOUND) << shown;  // the reason, not the library's name
    // The dialog stays as it was: another URL can be loaded.
    EXPECT_TRUE(Find<wxButton>(dialog, wms_ids::ID_LOAD)->IsEnabled());
    EXPECT_TRUE(Find<wxTextCtrl>(dialog, wms_ids::ID_URL)->IsEnabled());
    EXPECT_FALSE(Find<wxButton>(dialog, wms_ids::ID_CANCEL_LOAD)->IsEnabled());
    EXPECT_FALSE(wxIsBusy());
  }
}

TEST(WmsDialog, SlowServerKeepsTheWindowResponsiveAndCancelEndsTheLoad) {
  FrameHolder holder;
  WmsDialog dialog;
  ASSERT_TRUE(dialog.Create(holder.frame, holder.frame, "", false));
  dialog.Show();
  int ticks = 0;
  wxTimer timer;
  timer.Bind(wxEVT_TIMER, [&](wxTimerEvent &) { ++ticks; });
  timer.Start(100);
  MessageRecorder recorder;

  // Cancelled while the server still holds its answer (three seconds late): the load ends
  // before the answer exists, which the server's count of late answers sent shows.
  const auto late_done = [] { return gui_harness::HttpGet(g_base + "late_done"); };
  const std::string sent_before = late_done();
  ASSERT_FALSE(sent_before.empty());
  Find<wxTextCtrl>(dialog, wms_ids::ID_URL)->SetValue(wxString::FromUTF8(g_base + "late_caps_130.xml"));
  Press(&dialog, wms_ids::ID_LOAD);
  EXPECT_TRUE(dialog.IsLoading());
  EXPECT_TRUE(wxIsBusy());
  EXPECT_TRUE(Find<wxButton>(dialog, wms_ids::ID_CANCEL_LOAD)->IsEnabled());
  EXPECT_FALSE(Find<wxButton>(dialog, wms_ids::ID_LOAD)->IsEnabled());
  // The window stays responsive: the timer fires several times while the load waits.
  EXPECT_TRUE(gui_harness::WaitFor([&] { return ticks >= 5; }, 300)) << "the timer did not fire while loading";
  EXPECT_TRUE(dialog.IsLoading());
  Press(&dialog, wms_ids::ID_CANCEL_LOAD);  // "&Cancel"
  WaitLoaded(&dialog);
  EXPECT_EQ(late_done(), sent_before) << "the load was not ended before the server answered";
  EXPECT_EQ(dialog.GetCatalog(), nullptr);
  EXPECT_TRUE(recorder.messages.empty()) << "a cancelled load shows no message";
  EXPECT_FALSE(wxIsBusy());
  EXPECT_TRUE(Find<wxButton>(dialog, wms_ids::ID_LOAD)->IsEnabled());
  EXPECT_FALSE(Find<wxButton>(dialog, wms_ids::ID_CANCEL_LOAD)->IsEnabled());

  // Left to finish, the same load fills the tree while the timer keeps firing.
  ticks = 0;
  Press(&dialog, wms_ids::ID_LOAD);
  WaitLoaded(&dialog);
  EXPECT_GE(ticks, 20) << "the timer did not fire while loading";
  ASSERT_NE(dialog.GetCatalog(), nullptr);
  EXPECT_TRUE(Find<wxButton>(dialog, wms_ids::ID_RESET)->IsEnabled());
  timer.Stop();

  // Quitting during a load ends it too: the dialog goes without waiting for the server.
  auto *quitting = new WmsDialog;
  ASSERT_TRUE(quitting->Create(holder.frame, holder.frame, "", false));
  Find<wxTextCtrl>(*quitting, wms_ids::ID_URL)->SetValue(wxString::FromUTF8(g_base + "late_caps_130.xml"));
  Press(quitting, wms_ids::ID_LOAD);
  EXPECT_TRUE(quitting->IsLoading());
  const std::string sent_by_then = late_done();
  Press(quitting, wxID_CANCEL);
  delete quitting;
  EXPECT_EQ(late_done(), sent_by_then) << "the dialog waited for the server's answer";
  EXPECT_FALSE(wxIsBusy());
}

// At the toolkit's default font every control gets at least its best size: no text is cut.
TEST(WmsDialog, LayoutGivesEveryControlItsBestSize) {
  FrameHolder holder;
  WmsDialog dialog;
  ASSERT_TRUE(dialog.Create(holder.frame, holder.frame, "", false));
  dialog.Show();
  ASSERT_TRUE(gui_harness::WaitPainted(&dialog));
  int checked = 0;
  std::function<void(wxWindow *)> walk = [&](wxWindow *w) {
    for (wxWindow *child : w->GetChildren()) {
      if (dynamic_cast<wxControl *>(child) != nullptr && !dynamic_cast<wxStaticBox *>(child) &&
          !dynamic_cast<wxTreeCtrl *>(child)) {
        const wxSize size = child->GetSize(), best = child->GetBestSize();
        EXPECT_GE(size.x, best.x) << child->GetName() << " " << child->GetId() << " " << child->GetLabel();
        EXPECT_GE(size.y, best.y) << child->GetName() << " " << child->GetId() << " " << child->GetLabel();
        ++checked;
      }
      walk(child);
    }
  };
  const auto inside = [&dialog] {
    // Nothing lies outside the dialog's client area.
    const wxSize client = dialog.GetClientSize();
    for (wxWindow *child : dialog.GetChildren()) {
      const wxRect r = child->GetRect();
      EXPECT_LE(r.GetRight(), client.x) << child->GetName() << " " << child->GetId();
      EXPECT_LE(r.GetBottom(), client.y) << child->GetName() << " " << child->GetId();
    }
  };
  walk(&dialog);
  EXPECT_GE(checked, 20);
  inside();
  // Enter in the URL field loads: "&Load" is the default button until a catalogue is in.
  EXPECT_EQ(dialog.GetDefaultItem(), dialog.FindWindow(wms_ids::ID_LOAD));
  // Filled from a catalogue, the choices still show their whole texts (a combo box as wide as
  // its longest entry, the tree as wide as its titles).
  Find<wxTextCtrl>(dialog, wms_ids::ID_URL)->SetValue(wxString::FromUTF8(g_base + "caps_130.xml"));
  dialog.DoLoad();
  WaitLoaded(&dialog);
  ASSERT_NE(dialog.GetCatalog(), nullptr);
  ASSERT_NE(dialog.GetLayer(), nullptr);
  ASSERT_TRUE(gui_harness::WaitPainted(&dialog));  // laid out anew with the catalogue's entries
  SCOPED_TRACE("loaded");
  EXPECT_EQ(dialog.GetDefaultItem(), dialog.FindWindow(wms_ids::ID_OPEN));  // then Enter opens the layer
  checked = 0;
  walk(&dialog);
  inside();
  // (The reference-system list keeps its width: its entries open in a list as wide as they need.)
  for (int id : {wms_ids::ID_FORMAT, wms_ids::ID_STYLE}) {
    auto *box = Find<wxComboBox>(dialog, id);
    for (unsigned i = 0; i < box->GetCount(); ++i)
      EXPECT_GE(box->GetSize().x, box->GetSizeFromTextSize(box->GetTextExtent(box->GetString(i)).x).x)
          << id << " cuts \"" << box->GetString(i) << "\"";
  }
}

void WaitForRefresh(MyMapView *view) { EXPECT_TRUE(gui_harness::WaitIdle(view)); }

TEST(AddWmsDatasource, CancelKeepsOpenAddsAndSharesTheService) {
  FrameHolder holder;
  MyFrame *frame = holder.frame;
  const wxString url = wxString::FromUTF8(g_base + "caps_130.xml");
  frame->SetWmsUrl(url.utf8_string());
  MyMapView *view = frame->GetMapView();
  ASSERT_NE(view, nullptr);

  RunAddCommand(frame, [](WmsDialog *dialog) {
    static_cast<wxTextCtrl *>(dialog->FindWindow(wms_ids::ID_URL))->SetValue("http://elsewhere.invalid/");
    Press(dialog, wxID_CANCEL);
  });
  EXPECT_EQ(frame->GetWmsUrl(), url.utf8_string());
  EXPECT_EQ(frame->GetHttpProxy(), "");
  EXPECT_EQ(view->CountLayers(), 0);

  auto open = [](const wxString &title) {
    return [title](WmsDialog *dialog) {
      Press(dialog, wms_ids::ID_LOAD);  // "&Load"
      WaitLoaded(dialog);
      auto *tree = dynamic_cast<wxTreeCtrl *>(dialog->FindWindow("treeCtrl"));
      ASSERT_NE(tree, nullptr);
      const wxTreeItemId item = ChildNamed(tree, tree->GetRootItem(), title);
      ASSERT_TRUE(item.IsOk());
      tree->SelectItem(item);
      Choose(static_cast<CrsChoice *>(dialog->FindWindow(wms_ids::ID_CRS)), "EPSG:3857");
      Press(dialog, wms_ids::ID_OPEN);  // "&Open"
    };
  };
  RunAddCommand(frame, open("Roads"));
  WaitForRefresh(view);
  ASSERT_EQ(view->CountLayers(), 1);
  orvanta::MapLayer *roads = view->GetNewestLayer();
  EXPECT_STREQ(roads->GetName(), "roads");
  EXPECT_STREQ(roads->GetCrs(), "EPSG:3857");
  EXPECT_FALSE(roads->IsSwapXY());
  EXPECT_STREQ(roads->GetService()->GetTitle(), "Loopback service");
  EXPECT_EQ(frame->GetWmsUrl(), url.utf8_string());

  RunAddCommand(frame, open("Base"));
  WaitForRefresh(view);
  ASSERT_EQ(view->CountLayers(), 2);
  EXPECT_STREQ(view->GetNewestLayer()->GetName(), "base");
  EXPECT_EQ(view->GetNewestLayer()->GetService(), roads->GetService());  // one service for both
  EXPECT_EQ(roads->GetService()->GetFormatsCount(), 2);
}

}  // namespace

int main(int argc, char **argv) {
  const char *base = std::getenv("ORVANTA_CAPS_URL");
  if (base == nullptr) return orvanta_test::SkipOrFail("no capabilities server (ORVANTA_CAPS_URL)");
  g_base = base;
  return gui_harness::RunTests(argc, argv, {.home = "/tmp/orvanta-addlayer-test-XXXXXX"});
}
