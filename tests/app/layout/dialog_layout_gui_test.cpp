// The viewer's dialogs laid out by the toolkit at its default font on a private X display:
// every control lies inside the dialog's client area, and none is drawn smaller than the toolkit
// needs to show it whole (a spin control narrower than its best width loses its "+" button).
// The launcher (no_toolkit_warnings.py) fails the run when GTK printed a warning meanwhile.
#include <gtest/gtest.h>
#include <wx/combobox.h>
#include <wx/html/htmlcell.h>
#include <wx/html/htmlwin.h>
#include <wx/radiobox.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/wx.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/core/map_model.h"
#include "app/ui/cache_dialog.h"
#include "app/ui/crs_dialog.h"
#include "app/ui/layer_dialog.h"
#include "app/ui/layer_info_dialog.h"
#include "app/ui/layer_tree.h"
#include "app/ui/predefined_dialog.h"
#include "app/ui/printer_dialog.h"
#include "app/ui/scale_dialog.h"
#include "app/ui/tiff_dialogs.h"
#include "halvane/wms/wms.h"
#include "tests/app/frame_harness.h"

namespace {

namespace layer_ids = layer_dialog_ids;
namespace scale_ids = scale_dialog_ids;

using orvanta::MapLayer;
using orvanta::MapService;

// Builds the label used in failure messages from class name, window id and text, so a control
// without a label can still be found by its id.
std::string Describe(wxWindow *control) {
  return std::string(wxString(control->GetClassInfo()->GetClassName()).utf8_str()) + " id " +
         std::to_string(control->GetId()) + " \"" + std::string(control->GetLabel().utf8_str()) + "\"";
}

// Controls whose best size is what they must get; the HTML page and the grid have sizes of
// their own and scroll.
bool MustKeepBestSize(wxWindow *control) {
  // A dynamic_cast also matches derived classes, so a wxBitmapButton counts as a wxButton. A
  // control of a class not named here is still checked for lying inside the client area, but may
  // be smaller than its best size.
  return dynamic_cast<wxSpinCtrl *>(control) != nullptr || dynamic_cast<wxTextCtrl *>(control) != nullptr ||
         dynamic_cast<wxComboBox *>(control) != nullptr || dynamic_cast<wxButton *>(control) != nullptr ||
         dynamic_cast<wxCheckBox *>(control) != nullptr || dynamic_cast<wxRadioBox *>(control) != nullptr ||
         dynamic_cast<wxSlider *>(control) != nullptr || dynamic_cast<wxStaticText *>(control) != nullptr;
}

// Shows the dialog (not modally), lets the toolkit lay it out, and checks every control.
void ExpectLaidOut(wxDialog &dialog, size_t least_controls) {
  // The trace adds the dialog's title to the failures below, since many tests share this helper. A
  // failed ASSERT returns from this function alone; the calling test runs on.
  SCOPED_TRACE(std::string(dialog.GetTitle().utf8_str()));
  dialog.Show();
  ASSERT_TRUE(gui_harness::WaitPainted(&dialog));
  // A rectangle made from a size starts at 0,0, and a child's GetRect is relative to its parent's
  // client area, so the two compare directly.
  const wxRect client(dialog.GetClientSize());
  wxWindow *lowest = nullptr;
  size_t controls = 0;
  for (wxWindow *control : dialog.GetChildren()) {
    // Hidden children are skipped before the count, so least_controls must be given in shown
    // direct children.
    if (!control->IsShown()) continue;
    ++controls;
    const wxRect rect = control->GetRect();
    EXPECT_TRUE(client.Contains(rect)) << Describe(control) << " at " << rect.x << "," << rect.y << " " << rect.width
                                       << "x" << rect.height << " outside the client area " << client.width << "x"
                                       << client.height;
    // GetBottom is the last row inside the rectangle: a control at y 75 with height 25 ends at 99,
    // which still fits a client area 100 high.
    if (lowest == nullptr || rect.GetBottom() > lowest->GetRect().GetBottom()) lowest = control;
    if (MustKeepBestSize(control)) {
      const wxSize best = control->GetBestSize();
      EXPECT_GE(rect.height, best.y) << Describe(control) << " is cut in height";
      EXPECT_GE(rect.width, best.x) << Describe(control) << " is cut in width";
    }
  }
  // Without a least count, a dialog that created no controls would pass, as the loop would have
  // had nothing to check.
  EXPECT_GE(controls, least_controls);
  // Stays null when no child was shown; the check stops here before the pointer is used.
  ASSERT_NE(lowest, nullptr);
  EXPECT_LE(lowest->GetRect().GetBottom(), client.GetBottom()) << "lowest: " << Describe(lowest);
  dialog.Hide();
}

// A main window with one service and one queryable layer, for the dialogs and menus that need a
// real layer. The service is handed to the map view and kept here as a plain pointer; the layer is
// not added to the view, so the fixture owns and deletes it.
struct Fixture {
  // Declared first, so it is built before the constructor body uses it and destroyed after the
  // destructor body has deleted the layer.
  gui_harness::FrameHolder window{false};
  MapService *service = nullptr;
  MapLayer *layer = nullptr;

  explicit Fixture(bool tiled) {
    EXPECT_TRUE(gui_harness::WaitPainted(window.frame->GetMapView()));  // the main window laid out first
    service = window.frame->GetMapView()->AddService(std::make_unique<MapService>([&] {
      orvanta::MapServiceInfo info;
      info.version = "1.3.0";
      info.name = "WMS";
      info.title = "A <demo> & service";
      info.abstract = "abstract";
      info.url_map_get = "http://127.0.0.1:9/wms?";
      info.url_feature_info_get = "http://127.0.0.1:9/wms?";
      info.gml_mime_type = "application/vnd.ogc.gml";
      // LayerConfiguration expects this number again as the upper limit of the tile width control.
      info.max_width = 4096;
      return info;
    }()));
    service->AddFormat("image/png");
    service->AddFormat("image/jpeg");
    layer = new MapLayer(service, [&] {
      // In WMS 1.3.0 the axes of EPSG:4326 run latitude first, so here x spans -90..90 and y spans
      // -180..180.
      orvanta::MapLayerInfo info = layer_fixture::BoxInfo("countries", "EPSG:4326",
                                                          {.minx = -90, .miny = -180, .maxx = 90, .maxy = 180},
                                                          "1.3.0");
      info.title = "Countries";
      info.queryable = 1;
      info.request.tiled = tiled ? 1 : 0;
      // Width and height differ, so a dialog that mixed them up would show 256 where the test
      // expects 384.
      info.request.tile_width = 384;
      info.request.tile_height = 256;
      info.request.style_name = "default";
      // BoxInfo copied the latitude-first numbers into the geographic box as well; this puts it
      // back to longitude in x and latitude in y.
      info.geo_bbox = {.minx = -180, .miny = -90, .maxx = 180, .maxy = 90};
      return info;
    }());
    layer->AddCrs("EPSG:4326");
    layer->AddCrs("EPSG:3857");
    layer->AddCrs("urn:ogc:def:crs:EPSG::32632");
    layer->AddStyle("default", nullptr, nullptr);
    layer->AddStyle("a much longer style name than the box is wide", nullptr, nullptr);
  }
  ~Fixture() { delete layer; }
};

TEST(DialogLayout, LayerConfiguration) {
  // Both passes build a new main window and layer, so nothing set in the tiled dialog carries over
  // to the other.
  for (bool tiled : {true, false}) {
    SCOPED_TRACE(tiled ? "tiled" : "whole");
    Fixture f(tiled);
    // Declared after the fixture and so destroyed before it: the dialog never outlives the layer
    // and frame passed to Create.
    WmsLayerDialog dialog;
    ASSERT_TRUE(dialog.Create(f.window.frame, f.window.frame, f.layer));
    ExpectLaidOut(dialog, 16);
    // The cast gives null both when no window has this id and when it is another kind of control,
    // so one assertion covers both.
    auto *width = dynamic_cast<wxSpinCtrl *>(dialog.FindWindow(layer_ids::ID_TILE_WIDTH));
    ASSERT_NE(width, nullptr);
    if (tiled) {
      EXPECT_EQ(width->GetValue(), 384);
      EXPECT_EQ(width->GetMax(), 4096);
    }
  }
}

TEST(DialogLayout, LayerMetadata) {
  Fixture f(false);
  WmsInfoDialog dialog;
  ASSERT_TRUE(dialog.Create(f.window.frame, f.layer));
  ExpectLaidOut(dialog, 2);
}

TEST(DialogLayout, Cache) {
  gui_harness::FrameHolder window(false);
  hv2_wms_cache *cache = hv2_create_wms_cache();
  {
    WmsCacheDialog dialog;
    // EXPECT rather than ASSERT: an ASSERT would return from the test and skip the
    // hv2_destroy_wms_cache call below.
    EXPECT_TRUE(dialog.Create(window.frame, cache));
    ExpectLaidOut(dialog, 17);
  }
  // The cache comes from a C interface and is freed by hand, after the inner block has destroyed
  // the dialog that was given it.
  hv2_destroy_wms_cache(cache);
}

TEST(DialogLayout, MapCrsAndUserScale) {
  gui_harness::FrameHolder window(false);
  orvanta::MapCrs first("EPSG:4326"), second("urn:ogc:def:crs:EPSG::3857");
  // The dialog receives the head of a linked list, so joining the two objects offers it both
  // reference systems.
  first.SetNext(&second);
  {
    WmsMapCrsDialog dialog;
    ASSERT_TRUE(dialog.Create(window.frame, &first, "EPSG:4326"));
    ExpectLaidOut(dialog, 4);
  }
  // Locals are destroyed in reverse order, second before first; unlinking keeps first from
  // pointing at a destroyed object. The dialog that was given the list is gone by then.
  first.SetNext(nullptr);
  UserScaleDialog scale;
  ASSERT_TRUE(scale.Create(window.frame, 100000000));
  ExpectLaidOut(scale, 5);
  auto *spin = dynamic_cast<wxSpinCtrl *>(scale.FindWindow(scale_ids::ID_USER_SCALE_SPIN));
  ASSERT_NE(spin, nullptr);
  // Fails if the control's range is too small, since a spin control clamps a value beyond its
  // limits.
  EXPECT_EQ(spin->GetValue(), 100000000);
}

TEST(DialogLayout, PredefinedServices) {
  gui_harness::FrameHolder window(false);
  PredefinedWmsDialog dialog;
  ASSERT_TRUE(dialog.Create(window.frame, window.frame->GetSqlite()));
  ExpectLaidOut(dialog, 6);
}

TEST(DialogLayout, ExportSettingsAndColourSpaces) {
  gui_harness::FrameHolder window(false);
  {
    PrinterDialog dialog;
    ASSERT_TRUE(dialog.Create(window.frame));
    ExpectLaidOut(dialog, 10);
  }
  {
    TiffMonochromeDialog dialog;
    ASSERT_TRUE(dialog.Create(window.frame));
    ExpectLaidOut(dialog, 4);
  }
  {
    TiffGrayscaleDialog dialog;
    ASSERT_TRUE(dialog.Create(window.frame, 0x23));
    ExpectLaidOut(dialog, 4);
  }
  {
    TiffPaletteDialog dialog;
    ASSERT_TRUE(dialog.Create(window.frame, 0x26));
    ExpectLaidOut(dialog, 4);
  }
}

// Walks the cells depth first, siblings in order and children after their parent, so the addresses
// come out in page order. Several cells can report the same link, such as the words of its text,
// so an address equal to the last one noted is dropped: A, A, B, A gives A, B, A.
void CollectLinks(const wxHtmlCell *cell, std::vector<std::string> &hrefs) {
  for (; cell != nullptr; cell = cell->GetNext()) {
    if (const wxHtmlLinkInfo *link = const_cast<wxHtmlCell *>(cell)->GetLink())
      if (hrefs.empty() || hrefs.back() != link->GetHref().utf8_string())
        hrefs.push_back(link->GetHref().utf8_string());
    // A cell without children passes null, which ends the nested call at once.
    CollectLinks(cell->GetFirstChild(), hrefs);
  }
}

// The server's texts are shown as text; its links open only when they are web addresses, in the
// system browser, and the page never follows one itself.
TEST(MetadataPage, EscapesTextsAndOpensOnlyWebLinksOutside) {
  gui_harness::FrameHolder window(false);
  MapService *service = window.frame->GetMapView()->AddService(std::make_unique<MapService>([&] {
    orvanta::MapServiceInfo info;
    info.version = "1.3.0";
    info.name = "WMS";
    info.title = "<i>x</i> & \"q\"";
    // The ampersand has to survive the trip through the page's markup: the href read back below
    // must hold the plain "&b=2".
    info.url_map_get = "http://127.0.0.1:9/wms?a=1&b=2";
    info.url_map_post = "javascript:alert(1)";
    info.url_feature_info_get = "file:///etc/passwd";
    // Written raw into an href attribute, the quote and bracket would end the attribute and the
    // tag. It is expected back whole, both as visible text and as the link's address.
    info.url_feature_info_post = "\"><b>bold</b>";
    return info;
  }()));
  MapLayer layer(service, [&] {
    orvanta::MapLayerInfo info =
        layer_fixture::BoxInfo("l", "EPSG:4326", {.minx = 0, .miny = 0, .maxx = 1, .maxy = 1}, "1.3.0");
    info.title = "<script>t</script>";
    info.queryable = 1;
    return info;
  }());
  std::vector<wxString> opened;
  // A copy, not a reference: the opener is shared by all info dialogs and is put back at the end.
  // The replacement records addresses instead of starting a browser and refers to the local
  // `opened`, so it must not stay installed after this test.
  const auto saved = WmsInfoDialog::BrowserOpener();
  WmsInfoDialog::BrowserOpener() = [&opened](const wxString &href) {
    opened.push_back(href);
    return true;
  };
  {
    WmsInfoDialog dialog;
    ASSERT_TRUE(dialog.Create(window.frame, &layer));
    auto *html = dynamic_cast<wxHtmlWindow *>(dialog.FindWindow("htmlWindow"));
    ASSERT_NE(html, nullptr);
    // ToText returns the text as rendered. Had a title been taken as markup, its tags would be
    // missing here.
    const std::string text = html->ToText().utf8_string();
    EXPECT_NE(text.find("<i>x</i> & \"q\""), std::string::npos) << text;
    EXPECT_NE(text.find("<script>t</script>"), std::string::npos);
    EXPECT_NE(text.find("\"><b>bold</b>"), std::string::npos);

    std::vector<std::string> hrefs;
    CollectLinks(html->GetInternalRepresentation(), hrefs);
    // All four addresses appear as links, in the order map GET, map POST, feature info GET,
    // feature info POST; which of them open is decided at the click.
    EXPECT_EQ(hrefs, (std::vector<std::string>{"http://127.0.0.1:9/wms?a=1&b=2", "javascript:alert(1)",
                                               "file:///etc/passwd", "\"><b>bold</b>"}));
    // Calls the click handler directly, without pointer events. Of these four addresses, just the
    // first may reach the opener.
    for (const std::string &href : hrefs) html->OnLinkClicked(wxHtmlLinkInfo(wxString::FromUTF8(href)));
    // The upper-case scheme must still count as a web address. The others must not open: another
    // scheme, a relative name, a scheme without a host, an anchor.
    for (const char *href : {"HTTPS://example.org/a", "ftp://example.org/", "relative.html", "http://", "#top"})
      html->OnLinkClicked(wxHtmlLinkInfo(href));
    EXPECT_TRUE(gui_harness::WaitFor([&] { return opened.size() >= 2; }, 100));
    // Comparing the whole list checks the order too, and that none of the refused addresses is
    // among those recorded.
    EXPECT_EQ(opened, (std::vector<wxString>{"http://127.0.0.1:9/wms?a=1&b=2", "HTTPS://example.org/a"}));
    // wxHtmlWindow notes a location when it loads a page itself, so an empty one shows that no
    // link was followed inside the dialog.
    EXPECT_TRUE(html->GetOpenedPage().empty()) << html->GetOpenedPage();
    EXPECT_NE(html->ToText().utf8_string().find("<script>t</script>"), std::string::npos);  // still the page
  }
  WmsInfoDialog::BrowserOpener() = saved;
}

// The entries of a context menu as "label" or "-" for a separator, and their pictures.
struct MenuEntries {
  std::vector<std::string> labels;
  // Separators add a label but no picture, so the indexes part after one: in the layer menu the
  // reference system is label 5 but picture 4.
  std::vector<wxImage> pictures;
};

MenuEntries EntriesOf(const wxMenu &menu) {
  MenuEntries out;
  for (const wxMenuItem *item : menu.GetMenuItems()) {
    if (item->IsSeparator()) {
      out.labels.push_back("-");
      continue;
    }
    out.labels.push_back(std::string(item->GetItemLabel().utf8_str()));
    // An entry without a bitmap gets an invalid image instead of being left out, which keeps later
    // pictures at their index and lets the IsOk check name the entry.
    out.pictures.push_back(item->GetBitmap().IsOk() ? item->GetBitmap().ConvertToImage() : wxImage());
  }
  return out;
}

// Compares pixels, not handles, as the menus may hold separate copies of a picture. Sizes must
// match first, because memcmp reads the same number of bytes from both: for 16x16, 768 of colour
// and 256 of alpha.
bool SamePicture(const wxImage &a, const wxImage &b) {
  if (a.GetSize() != b.GetSize()) return false;
  const size_t n = static_cast<size_t>(a.GetWidth()) * a.GetHeight();
  if (std::memcmp(a.GetData(), b.GetData(), n * 3) != 0) return false;
  // GetAlpha is null for an image without alpha, so both must have it before the alpha bytes are
  // compared.
  if (a.HasAlpha() != b.HasAlpha()) return false;
  return !a.HasAlpha() || std::memcmp(a.GetAlpha(), b.GetAlpha(), n) == 0;
}

// Every entry of both menus carries a 16x16 picture; one picture per role, the same one in
// both menus, and no two roles share one.
TEST(LayerTreeMenus, EveryEntryHasThePictureOfItsRole) {
  Fixture f(false);
  MyLayerTree *tree = f.window.frame->GetLayerTree();
  wxMenu tree_menu;
  // A null layer asks for the menu of the tree as a whole.
  tree->FillContextMenu(tree_menu, nullptr);
  const MenuEntries root = EntriesOf(tree_menu);
  EXPECT_EQ(root.labels,
            (std::vector<std::string>{"Hide All", "Show All", "Remove All", "Map Reference System [CRS]"}));

  wxMenu layer_menu;
  tree->FillContextMenu(layer_menu, f.layer);
  const MenuEntries layer = EntriesOf(layer_menu);
  EXPECT_EQ(layer.labels, (std::vector<std::string>{"Hide", "Configure", "WMS Metadata", "Remove", "-",
                                                    "Map Reference System [CRS]"}));
  for (const MenuEntries *menu : {&root, &layer})
    for (size_t i = 0; i < menu->pictures.size(); ++i) {
      EXPECT_TRUE(menu->pictures[i].IsOk()) << "entry " << i;
      EXPECT_EQ(menu->pictures[i].GetSize(), wxSize(16, 16)) << "entry " << i;
    }
  // The fixed indexes below need exactly these counts, so a mismatch ends the test here.
  ASSERT_EQ(root.pictures.size(), 4u);
  ASSERT_EQ(layer.pictures.size(), 5u);
  // Roles: hidden, visible, remove, reference system (tree menu); hidden, configure, metadata,
  // remove, reference system (layer menu).
  EXPECT_TRUE(SamePicture(root.pictures[0], layer.pictures[0]));
  EXPECT_TRUE(SamePicture(root.pictures[2], layer.pictures[3]));
  EXPECT_TRUE(SamePicture(root.pictures[3], layer.pictures[4]));
  // Six different roles: four from the tree menu, then configure and metadata, which that menu
  // lacks. The loops below compare each pair once, 15 in all.
  const std::vector<const wxImage *> roles = {&root.pictures[0], &root.pictures[1],  &root.pictures[2],
                                              &root.pictures[3], &layer.pictures[1], &layer.pictures[2]};
  for (size_t i = 0; i < roles.size(); ++i)
    for (size_t j = i + 1; j < roles.size(); ++j)
      EXPECT_FALSE(SamePicture(*roles[i], *roles[j])) << "roles " << i << " and " << j;

  // A hidden layer offers "Show" with the visible layer's picture; a tile-service layer has no
  // "Configure".
  f.layer->Hide();
  // The entries depend on the layer's state when the menu is filled, so the hidden layer needs a
  // menu filled anew.
  wxMenu hidden_menu;
  tree->FillContextMenu(hidden_menu, f.layer);
  const MenuEntries hidden = EntriesOf(hidden_menu);
  ASSERT_FALSE(hidden.labels.empty());
  EXPECT_EQ(hidden.labels[0], "Show");
  EXPECT_TRUE(SamePicture(hidden.pictures[0], root.pictures[1]));
  // The type the lambda returns selects the MapLayer constructor for tile services. This layer is
  // not added to the tree; the menu is built from the pointer alone.
  MapLayer tiled(f.service, [&] {
    orvanta::MapTiledLayerInfo info;
    info.name = "group";
    info.title = "Group";
    info.bbox = {.minx = -180, .miny = -90, .maxx = 180, .maxy = 90};
    return info;
  }());
  wxMenu tiled_menu;
  tree->FillContextMenu(tiled_menu, &tiled);
  EXPECT_EQ(EntriesOf(tiled_menu).labels,
            (std::vector<std::string>{"Hide", "WMS Metadata", "Remove", "-", "Map Reference System [CRS]"}));
}

}  // namespace

int main(int argc, char **argv) {
  gui_harness::Options options;
  options.home = "/tmp/orvanta-layout-XXXXXX";
  return gui_harness::RunTests(argc, argv, options);
}
