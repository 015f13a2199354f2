#include "app/ui/wms_dialog.h"

#include <wx/statbox.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/core/service_exception.h"
#include "app/core/add_layer.h"
#include "app/core/crs.h"
#include "app/core/html_text.h"
#include "app/ui/catalog_tree.h"
#include "app/ui/control_sizes.h"
#include "app/ui/dialog_layout.h"
#include "app/ui/layer_choice_controls.h"
#include "app/ui/safe_html.h"

using namespace wms_dialog_ids;

namespace {

// The GetCapabilities URL goes on in a buffer of this size, terminator included.
constexpr std::size_t kUrlBuffer = 1024;
// The longest image format that servers commonly list among those the viewer reads.
constexpr const char *kLongUsualFormat = "image/png; mode=8bit";

wxString FromUtf8(const char *text) { return text != nullptr ? wxString::FromUTF8(text) : wxString(); }

// A server's title or abstract as its page, markup and all: the window opens nothing it names.
wxString HtmlPage(const char *text) { return wxString::FromUTF8(orvanta::MarkupPage(text).c_str()); }

void SelectText(wxItemContainer *box, const char *text) {
  const int at = box->FindString(FromUtf8(text));
  box->SetSelection(at != wxNOT_FOUND ? at : 0);
}

// The entries of one of the three choice lists (the reference systems have a list of their own).
wxItemContainer *Entries(wxWindow *window) { return dynamic_cast<wxItemContainer *>(window); }

wxHtmlWindow *NewHtml(wxWindow *parent, int id, const wxSize &size) {
  return new SafeHtmlWindow(parent, id, wxDefaultPosition, size, wxHW_SCROLLBAR_AUTO, "htmlWindow");
}

}  // namespace

// One GetCapabilities on a worker thread. The worker fills `catalog` and `error`, then sets
// `done` (release) and queues ID_LOAD_DONE to the dialog; the dialog reads them after
// seeing `done` (acquire). The dialog joins the thread before it goes.
struct CatalogLoad {
  std::atomic<bool> abort{false};
  std::atomic<bool> done{false};
  hv2_wms_catalog *catalog = nullptr;
  std::string error;
  std::thread thread;
  bool busy = false;  // the dialog's busy cursor is shown for this load
};

namespace {

int LoadAborted(void *context) {
  return static_cast<CatalogLoad *>(context)->abort.load(std::memory_order_relaxed) ? 1 : 0;
}

}  // namespace

WmsDialog::WmsDialog()
    : Services(nullptr),
      Tree(nullptr),
      Catalog(nullptr),
      CurrentLayer(nullptr),
      CurrentTiledGroup(nullptr),
      ProxyEnabled(false) {}

WmsDialog::~WmsDialog() {
  // A load still running is stopped: the abort check ends its transfer at once.
  if (Load) {
    Load->abort.store(true, std::memory_order_relaxed);
    if (Load->thread.joinable()) Load->thread.join();
    if (Load->catalog != nullptr) hv2_destroy_wms_catalog(Load->catalog);
    if (Load->busy) wxEndBusyCursor();
    Load.reset();
  }
  // The tree's items point into the catalogue: empty it first.
  if (Tree != nullptr) Tree->FlushAll();
  if (Catalog != nullptr) hv2_destroy_wms_catalog(Catalog);
}

bool WmsDialog::Create(wxWindow *parent, orvanta::FrameServices *services, const wxString &proxy, bool autoload) {
  Services = services;
  Systems = services;
  HttpProxy = proxy;
  ProxyEnabled = !HttpProxy.IsEmpty();
  if (!BuildDialog(this, parent, "Open a WMS datasource", [this](wxBoxSizer *top) { CreateControls(top); }))
    return false;
  if (autoload) StartLoad();
  return true;
}

void WmsDialog::CreateControls(wxBoxSizer *top) {
  // 1. proxy
  auto *proxy_box = new wxStaticBoxSizer(wxHORIZONTAL, this, "HTTP Proxy");
  top->Add(proxy_box, 0, wxALL | wxEXPAND, 3);
  auto *enable = new wxCheckBox(this, ID_PROXY_ENABLE, "Enable");
  enable->SetValue(ProxyEnabled);
  proxy_box->Add(enable, 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
  auto *proxy = new wxTextCtrl(this, ID_PROXY, HttpProxy, wxDefaultPosition, wxSize(600, -1));
  proxy->Enable(ProxyEnabled);
  proxy_box->Add(proxy, 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);

  // 2. URL and catalogue buttons
  auto *url_box = new wxStaticBoxSizer(wxVERTICAL, this, "WMS URL - GetCapabilities");
  top->Add(url_box, 0, wxALL | wxEXPAND, 3);
  const wxString url = Services != nullptr ? wxString::FromUTF8(Services->GetWmsUrl().c_str()) : wxString();
  // The URL takes the dialog's whole width (the beginning of a long address stays in view).
  url_box->Add(new wxTextCtrl(this, ID_URL, url, wxDefaultPosition, wxSize(680, -1)), 0, wxEXPAND | wxALL, 3);
  auto *catalog_box = new wxStaticBoxSizer(wxHORIZONTAL, this, "WMS Catalog");
  url_box->Add(catalog_box, 0, wxALIGN_RIGHT | wxALL, 3);
  auto *load = new wxButton(this, ID_LOAD, "&Load");
  catalog_box->Add(load, 0, wxALL, 3);
  // Enter in the URL field loads it; once loaded, Enter opens the chosen layer.
  load->SetDefault();
  // Ends a load in flight; enabled only while one runs.
  auto *cancel = new wxButton(this, ID_CANCEL_LOAD, "&Cancel");
  cancel->Enable(false);
  catalog_box->Add(cancel, 0, wxALL, 3);
  auto *reset = new wxButton(this, ID_RESET, "&Reset");
  reset->Enable(false);
  catalog_box->Add(reset, 0, wxALL, 3);
  catalog_box->Add(new wxButton(this, wxID_CANCEL, "&Quit"), 0, wxALL, 3);

  // 3. tree with title and abstract
  auto *tree_row = new wxBoxSizer(wxHORIZONTAL);
  top->Add(tree_row, 0, wxALL | wxEXPAND, 3);
  Tree = new MyCatalogTree(this, this, ForFontOf(this, wxSize(330, 250)), wxID_ANY);
  tree_row->Add(Tree, 0, wxALL | wxEXPAND, 3);
  auto *texts = new wxBoxSizer(wxVERTICAL);
  tree_row->Add(texts, 0, wxALL, 0);
  auto *title_box = new wxStaticBoxSizer(wxVERTICAL, this, "Layer Title");
  texts->Add(title_box, 0, wxALL, 3);
  title_box->Add(NewHtml(this, ID_LAYER_TITLE, ForFontOf(this, wxSize(350, 75))), 0, wxALL, 3);
  auto *abstract_box = new wxStaticBoxSizer(wxVERTICAL, this, "Layer Abstract");
  texts->Add(abstract_box, 0, wxALL, 3);
  abstract_box->Add(NewHtml(this, ID_LAYER_ABSTRACT, ForFontOf(this, wxSize(350, 120))), 0, wxALL, 3);

  // 4. the selected layer and its request options
  auto *selected = new wxStaticBoxSizer(wxVERTICAL, this, "Selected WMS Layer");
  top->Add(selected, 0, wxALL | wxEXPAND, 3);
  const LayerOptionControls options = AddLayerOptionControls(this, selected, wxEmptyString,
                                                             {.name_caption = "Layer Name",
                                                              .combo_style = wxCB_DROPDOWN | wxCB_READONLY | wxCB_SORT,
                                                              .fit_spins = false});
  // Room from the start for the longest image format servers usually list, so that the dialog
  // does not widen when a catalogue fills the list.
  // (GTK measures the list a little narrower before it has styled it, when the dialog shows:
  // a tenth more covers that.)
  options.format->Append(kLongUsualFormat);
  FormatLeastWidth = std::max(150, options.format->GetBestSize().x * 11 / 10);
  options.format->Clear();
  options.format->InvalidateBestSize();
  options.format->SetMinSize(wxSize(FormatLeastWidth, -1));
  // Nothing to choose before a layer is: the version shows 1.3.0, the layer is opaque.
  options.version->SetSelection(3);
  options.transparent->SetSelection(1);
  for (wxWindow *control :
       std::initializer_list<wxWindow *>{options.swap_xy, options.version, options.crs, options.style, options.format,
                                         options.transparent, options.tiles, options.tile_width, options.tile_height})
    control->Enable(false);
  auto *open = new wxButton(this, ID_OPEN, "&Open");
  open->Enable(false);
  options.choices_row->Add(open, 0, wxALL | wxALIGN_BOTTOM, 3);

  Connect(ID_PROXY_ENABLE, wxEVT_CHECKBOX, wxCommandEventHandler(WmsDialog::OnProxy));
  ConnectOptionRules();
  Connect(ID_LOAD, wxEVT_BUTTON, wxCommandEventHandler(WmsDialog::OnLoad));
  Connect(ID_RESET, wxEVT_BUTTON, wxCommandEventHandler(WmsDialog::OnReset));
  Connect(ID_OPEN, wxEVT_BUTTON, wxCommandEventHandler(WmsDialog::OnOk));
  Connect(wxID_CANCEL, wxEVT_BUTTON, wxCommandEventHandler(WmsDialog::OnQuit));
  Connect(ID_CANCEL_LOAD, wxEVT_BUTTON, wxCommandEventHandler(WmsDialog::OnCancelLoad));
  Bind(wxEVT_THREAD, &WmsDialog::OnLoadDone, this, ID_LOAD_DONE);
  // Escape is Quit whatever has the focus and whether a load runs or not (Quit ends it).
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent &event) {
    if (event.GetKeyCode() == WXK_ESCAPE && event.GetModifiers() == wxMOD_NONE) {
      wxCommandEvent quit(wxEVT_BUTTON, wxID_CANCEL);
      OnQuit(quit);
      return;
    }
    event.Skip();
  });
}

void WmsDialog::KeepFocusUsable() {
  // A control disabled while it had the focus keeps it under GTK, and then no key reaches the
  // dialog (Escape did nothing during a load and after it): the focus goes to a control that
  // takes keys, the first of these that is enabled.
  wxWindow *focus = wxWindow::FindFocus();
  if (focus != nullptr && wxGetTopLevelParent(focus) == this && focus->IsEnabled() && focus->IsShownOnScreen()) return;
  wxWindow *order[] = {IsLoading() ? FindWindow(ID_CANCEL_LOAD) : nullptr,
                       Catalog != nullptr ? static_cast<wxWindow *>(Tree) : nullptr,
                       FindWindow(ID_URL),
                       FindWindow(ID_LOAD),
                       FindWindow(ID_OPEN),
                       FindWindow(wxID_CANCEL)};
  for (wxWindow *control : order) {
    if (control != nullptr && control->IsEnabled() && control->IsShownOnScreen()) {
      control->SetFocus();
      return;
    }
  }
}

void WmsDialog::ShowMessage(const wxString &text, long style) {
  wxMessageBox(text, "Orvanta", style, this);
  // The box gives the focus back to no control of the dialog (the one that had it may be
  // disabled meanwhile), and keys then reach no handler of it: Escape and Enter did nothing
  // until a control was clicked. The first control that takes the focus gets it.
  wxWindow *focus = wxWindow::FindFocus();
  if (focus != nullptr && wxGetTopLevelParent(focus) == this) return;
  const int ids[] = {ID_URL, ID_LOAD, wxID_CANCEL};
  for (int id : ids) {
    wxWindow *control = FindWindow(id);
    if (control != nullptr && control->IsEnabled() && control->IsShownOnScreen()) {
      control->SetFocus();
      return;
    }
  }
  SetFocus();
}

void WmsDialog::StartLoad() {
  if (IsLoading()) return;
  auto *proxy_text = static_cast<wxTextCtrl *>(FindWindow(ID_PROXY));
  auto *url_text = static_cast<wxTextCtrl *>(FindWindow(ID_URL));
  if (ProxyEnabled) {
    HttpProxy = proxy_text->GetValue();
    if (HttpProxy.IsEmpty()) {
      ShowMessage("You must specify some HTTP Proxy URL !!!", wxOK | wxICON_EXCLAMATION);
      return;
    }
  }
  const wxString url = url_text->GetValue();
  if (url.IsEmpty()) {
    ShowMessage("You must specify some WMS GetCapabilities URL !!!", wxOK | wxICON_EXCLAMATION);
    return;
  }
  // A cut URL would ask another server or another document: refuse it instead.
  std::string utf8_url = orvanta::ToUtf8(url);
  if (utf8_url.size() >= kUrlBuffer) {
    ShowMessage("unable to get a WMS Catalog\n\nthe URL is longer than 1023 bytes", wxOK | wxICON_ERROR);
    return;
  }
  const bool use_proxy = ProxyEnabled && !HttpProxy.IsEmpty();
  std::string utf8_proxy = use_proxy ? orvanta::ToUtf8(HttpProxy) : std::string();
  hv2_wms_cache *cache = Services != nullptr ? Services->GetWmsCache() : nullptr;

  auto load = std::make_shared<CatalogLoad>();
  wxBeginBusyCursor(wxHOURGLASS_CURSOR);
  load->busy = true;
  Load = load;
  FindWindow(ID_CANCEL_LOAD)->Enable(true);
  FindWindow(ID_LOAD)->Enable(false);
  FindWindow(ID_URL)->Enable(false);
  KeepFocusUsable();
  CatalogLoad *job = load.get();
  wxEvtHandler *target = this;
  job->thread = std::thread([job, target, cache, utf8_url, utf8_proxy, use_proxy] {
    hv2_wms_request_options options;
    hv2_init_wms_request_options(&options);
    options.abort = LoadAborted;
    options.abort_context = job;
    char *error = nullptr;
    job->catalog =
        hv2_create_wms_catalog_ex(cache, utf8_url.c_str(), use_proxy ? utf8_proxy.c_str() : nullptr, &options, &error);
    if (error != nullptr) job->error = error;
    std::free(error);
    // A document that parses but offers nothing (a service exception, mostly) is a failed load
    // too: the user learns why from the document itself, which the cache keeps as received.
    if (job->catalog != nullptr && !orvanta::CatalogHasContent(job->catalog)) {
      hv2_destroy_wms_catalog(job->catalog);
      job->catalog = nullptr;
      char *document = hv2_find_wms_cached_response(cache, utf8_url.c_str());
      job->error = orvanta::EmptyCatalogReason(document != nullptr ? document : "");
      std::free(document);
    }
    job->done.store(true, std::memory_order_release);
    wxQueueEvent(target, new wxThreadEvent(wxEVT_THREAD, ID_LOAD_DONE));
  });
}

bool WmsDialog::IsLoading() const { return Load != nullptr; }

void WmsDialog::CancelLoad() {
  if (Load) Load->abort.store(true, std::memory_order_relaxed);
}

void WmsDialog::DoLoad() {
  StartLoad();
  while (IsLoading()) {
    wxTheApp->ProcessPendingEvents();
    if (!IsLoading()) break;
    wxTheApp->Yield(true);
    wxMilliSleep(5);
  }
}

void WmsDialog::OnCancelLoad(wxCommandEvent &) { CancelLoad(); }

void WmsDialog::FinishLoad() {
  if (Load->thread.joinable()) Load->thread.join();
  if (Load->busy) wxEndBusyCursor();
  Load->busy = false;
  FindWindow(ID_CANCEL_LOAD)->Enable(false);
}

void WmsDialog::OnLoadDone(wxThreadEvent &) {
  if (!Load || !Load->done.load(std::memory_order_acquire)) return;
  std::shared_ptr<CatalogLoad> load = Load;
  FinishLoad();
  Load.reset();
  hv2_wms_catalog *loaded = load->catalog;
  load->catalog = nullptr;
  const bool aborted = load->abort.load(std::memory_order_relaxed);
  if (loaded == nullptr) {
    // A failed or cancelled load leaves the dialog as it was before.
    FindWindow(ID_LOAD)->Enable(Catalog == nullptr);
    FindWindow(ID_URL)->Enable(Catalog == nullptr);
    KeepFocusUsable();
    if (!aborted) {
      ShowMessage("unable to get a WMS Catalog\n\n" + wxString::FromUTF8(orvanta::TransferReason(load->error).c_str()),
                  wxOK | wxICON_ERROR);
    }
    return;
  }
  if (aborted) {
    hv2_destroy_wms_catalog(loaded);
    FindWindow(ID_LOAD)->Enable(Catalog == nullptr);
    FindWindow(ID_URL)->Enable(Catalog == nullptr);
    KeepFocusUsable();
    return;
  }
  ShowCatalog(loaded);
}

void WmsDialog::ShowCatalog(hv2_wms_catalog *loaded) {
  // A second load replaces the first: the tree lets go of the old catalogue before it goes.
  Tree->FlushAll();
  CurrentLayer = nullptr;
  CurrentTiledGroup = nullptr;
  if (Catalog != nullptr) hv2_destroy_wms_catalog(Catalog);
  Catalog = loaded;
  SetTileLimits(hv2_get_wms_max_width(Catalog), hv2_get_wms_max_height(Catalog));
  Tree->Show(false);
  Tree->FlushAll();
  if (hv2_is_wms_tile_service(Catalog) != 0) {
    const char *label = hv2_get_wms_tile_service_name(Catalog);
    if (label == nullptr) label = hv2_get_wms_tile_service_title(Catalog);
    if (label == nullptr) label = "TileService";
    Tree->AddTileServiceRoot(FromUtf8(label));
    const int count = hv2_get_wms_tiled_groups_count(Catalog);
    for (int i = 0; i < count; ++i) {
      hv2_wms_tiled_group *group = hv2_get_wms_tiled_group(Catalog, i);
      Tree->AddTiledGroup(group, FromUtf8(hv2_get_wms_tiled_group_name(group)));
    }
  } else {
    const int count = hv2_get_wms_layers_count(Catalog);
    for (int i = 0; i < count; ++i) {
      hv2_wms_layer *layer = hv2_get_wms_layer(Catalog, i);
      Tree->AddLayer(layer, FromUtf8(hv2_get_wms_layer_title(layer)));
    }
  }
  Tree->ExpandAll();
  Tree->Show(true);
  Tree->SelectRootLayer();
  FindWindow(ID_URL)->Enable(false);
  FindWindow(ID_LOAD)->Enable(false);
  FindWindow(ID_RESET)->Enable(true);
  static_cast<wxButton *>(FindWindow(ID_OPEN))->SetDefault();
  UpdateSwapXY();
  KeepFocusUsable();
}

void WmsDialog::ShowTitleAbstract(const char *title, const char *abstract) {
  static_cast<wxHtmlWindow *>(FindWindow(ID_LAYER_TITLE))->SetPage(HtmlPage(title));
  static_cast<wxHtmlWindow *>(FindWindow(ID_LAYER_ABSTRACT))->SetPage(HtmlPage(abstract));
}

void WmsDialog::ApplyVersions(const char *declared, bool enable) {
  auto *version = static_cast<wxRadioBox *>(FindWindow(ID_VERSION));
  const orvanta::VersionChoice choice = orvanta::VersionChoiceFor(declared);
  for (int i = 0; i < orvanta::kVersionItems; ++i) version->Enable(i, enable && choice.allowed[i]);
  version->SetSelection(choice.chosen);
}

void WmsDialog::SelectLayer(hv2_wms_layer *layer) {
  const bool e = hv2_get_wms_layer_name(layer) != nullptr;
  CurrentLayer = layer;
  CurrentTiledGroup = nullptr;
  static_cast<wxTextCtrl *>(FindWindow(ID_LAYER_NAME))->SetValue(FromUtf8(hv2_get_wms_layer_name(layer)));
  ShowTitleAbstract(hv2_get_wms_layer_title(layer), hv2_get_wms_layer_abstract(layer));

  auto *crs = static_cast<CrsChoice *>(FindWindow(ID_CRS));
  crs->Clear();
  const int crs_count = hv2_get_wms_layer_crs_count(layer);
  if (crs_count >= 1) {
    std::vector<const char *> names;
    names.reserve(static_cast<size_t>(crs_count));
    for (int i = 0; i < crs_count; ++i) names.push_back(hv2_get_wms_layer_crs(layer, i));
    crs->SetNames(names);
    const char *map_crs = nullptr;
    if (Services != nullptr && Services->GetMapModel() != nullptr) map_crs = Services->GetMapModel()->GetMapCrs();
    if (map_crs == nullptr || !crs->SetStringSelection(FromUtf8(map_crs)))
      SelectText(crs, FirstDrawableCrs(layer, names, e));
    crs->Enable(e);
  }
  auto *format = static_cast<wxComboBox *>(FindWindow(ID_FORMAT));
  format->Clear();
  const int format_count = hv2_get_wms_format_count(Catalog, 1);
  if (format_count >= 1) {
    std::vector<const char *> formats;
    for (int i = 0; i < format_count; ++i) formats.push_back(hv2_get_wms_format(Catalog, i, 1));
    orvanta::AppendEachOnce(format, formats);
    SelectText(format, hv2_get_wms_format(Catalog, 0, 1));
    format->Enable(e);
  }
  auto *style = static_cast<wxComboBox *>(FindWindow(ID_STYLE));
  style->Clear();
  const int style_count = hv2_get_wms_layer_style_count(layer);
  if (style_count >= 1) {
    std::vector<const char *> styles;
    for (int i = 0; i < style_count; ++i) styles.push_back(hv2_get_wms_layer_style_name(layer, i));
    orvanta::AppendEachOnce(style, styles);
    SelectText(style, hv2_get_wms_layer_style_name(layer, 0));
    style->Enable(e);
  }
  // A layer the server draws opaque cannot be asked for transparent.
  const bool opaque = hv2_is_wms_layer_opaque(layer) >= 1;
  ShowTransparencyAndTiles({.opaque = opaque, .opaque_free = !opaque && e, .tiled = false, .tiles_free = e});
  ShowChosen(e, e);
}

void WmsDialog::FitChoices() {
  // The combo boxes were measured empty: now as wide as their longest entry, and the dialog
  // grows when it no longer holds them.
  // The reference-system list keeps its width (its entries open in a list as wide as they need).
  // Never narrower than they were made: a list of short entries leaves every control after
  // them where it stood, whatever document was shown before.
  for (int id : {ID_FORMAT, ID_STYLE}) {
    wxWindow *box = FindWindow(id);
    box->InvalidateBestSize();
    const int least = id == ID_FORMAT ? FormatLeastWidth : 150;
    box->SetMinSize(wxSize(std::max(least, box->GetBestSize().x), wxDefaultCoord));
  }
  wxSizer *sizer = GetSizer();
  if (sizer == nullptr) return;
  const wxSize need = sizer->GetMinSize(), have = GetClientSize();
  sizer->SetSizeHints(this);
  if (need.x > have.x || need.y > have.y) sizer->Fit(this);
  Layout();
}

void WmsDialog::SelectTiledGroup(hv2_wms_tiled_group *group) {
  const bool e = hv2_get_wms_tiled_group_name(group) != nullptr && hv2_get_wms_tiled_group_data_type(group) == nullptr;
  CurrentLayer = nullptr;
  CurrentTiledGroup = group;
  static_cast<wxTextCtrl *>(FindWindow(ID_LAYER_NAME))->SetValue(FromUtf8(hv2_get_wms_tiled_group_name(group)));
  ShowTitleAbstract(hv2_get_wms_tiled_group_title(group), hv2_get_wms_tiled_group_abstract(group));
  const struct {
    int id;
    const char *value;
  } single[] = {{ID_CRS, hv2_get_wms_tiled_group_srs(group)},
                {ID_FORMAT, hv2_get_wms_tiled_group_format(group)},
                {ID_STYLE, hv2_get_wms_tiled_group_style(group)}};
  for (const auto &s : single) {
    wxItemContainer *box = Entries(FindWindow(s.id));
    box->Clear();
    box->Append(FromUtf8(s.value));
    box->SetSelection(0);
    FindWindow(s.id)->Enable(false);
  }
  ShowTransparencyAndTiles({.opaque = true, .opaque_free = false, .tiled = true, .tiles_free = false});
  // A group without patterns has no tile size: the spin controls show 0.
  int w = 0, h = 0;
  if (hv2_get_wms_tiled_group_tile_size(group, &w, &h) != 1) w = h = 0;
  auto *width = static_cast<wxSpinCtrl *>(FindWindow(ID_TILE_WIDTH));
  auto *height = static_cast<wxSpinCtrl *>(FindWindow(ID_TILE_HEIGHT));
  width->SetRange(w, w);
  width->SetValue(wxString::Format("%d", w));
  width->Enable(true);
  height->SetRange(h, h);
  height->SetValue(wxString::Format("%d", h));
  height->Enable(true);
  ShowChosen(e, false);
}

void WmsDialog::ShowTransparencyAndTiles(const TransparencyAndTiles &shown) {
  auto *transparent = static_cast<wxRadioBox *>(FindWindow(ID_TRANSPARENT));
  transparent->SetSelection(shown.opaque ? 1 : 0);
  transparent->Enable(shown.opaque_free);
  auto *tiles = static_cast<wxCheckBox *>(FindWindow(ID_TILES));
  tiles->SetValue(shown.tiled);
  tiles->Enable(shown.tiles_free);
}

void WmsDialog::ShowChosen(bool usable, bool swappable) {
  FindWindow(ID_VERSION)->Enable(usable);
  FindWindow(ID_SWAP_XY)->Enable(swappable);
  FindWindow(ID_OPEN)->Enable(usable);
  ApplyVersions(hv2_get_wms_version(Catalog), usable);
  UpdateSwapXY();
  FitChoices();
}

void WmsDialog::ClearSelection() {
  CurrentLayer = nullptr;
  CurrentTiledGroup = nullptr;
  auto *name = static_cast<wxTextCtrl *>(FindWindow(ID_LAYER_NAME));
  name->SetValue(wxEmptyString);
  name->Enable(false);
  for (int id : {ID_LAYER_TITLE, ID_LAYER_ABSTRACT}) {
    static_cast<wxHtmlWindow *>(FindWindow(id))->SetPage("<html><body></body></html>");
    FindWindow(id)->Enable(false);
  }
  for (int id : {ID_CRS, ID_FORMAT, ID_STYLE}) {
    Entries(FindWindow(id))->Clear();
    FindWindow(id)->Enable(false);
  }
  for (int id : {ID_TRANSPARENT, ID_TILES, ID_VERSION, ID_SWAP_XY, ID_OPEN}) FindWindow(id)->Enable(false);
  KeepFocusUsable();
}

void WmsDialog::OnProxy(wxCommandEvent &) {
  ProxyEnabled = !ProxyEnabled;
  auto *proxy = static_cast<wxTextCtrl *>(FindWindow(ID_PROXY));
  proxy->Enable(ProxyEnabled);
  if (!ProxyEnabled) {
    HttpProxy = wxEmptyString;
    proxy->SetValue(wxEmptyString);
  }
}

void WmsDialog::OnLoad(wxCommandEvent &) { StartLoad(); }

void WmsDialog::OnReset(wxCommandEvent &) {
  if (IsLoading()) return;
  static_cast<wxButton *>(FindWindow(ID_LOAD))->SetDefault();
  Tree->FlushAll();
  CurrentLayer = nullptr;
  CurrentTiledGroup = nullptr;
  if (Catalog != nullptr) hv2_destroy_wms_catalog(Catalog);
  Catalog = nullptr;
  FindWindow(ID_URL)->Enable(true);
  FindWindow(ID_LOAD)->Enable(true);
  FindWindow(ID_RESET)->Enable(false);
  for (int id : {ID_LAYER_TITLE, ID_LAYER_ABSTRACT})
    static_cast<wxHtmlWindow *>(FindWindow(id))->SetPage("<html><body></body></html>");
  static_cast<wxTextCtrl *>(FindWindow(ID_LAYER_NAME))->SetValue(wxEmptyString);
  for (int id : {ID_CRS, ID_FORMAT, ID_STYLE}) {
    wxItemContainer *box = Entries(FindWindow(id));
    box->Clear();
    box->SetSelection(wxNOT_FOUND);
    FindWindow(id)->Enable(false);
  }
  ShowTransparencyAndTiles({.opaque = true, .opaque_free = false, .tiled = false, .tiles_free = false});
  for (int id : {ID_VERSION, ID_SWAP_XY, ID_OPEN}) FindWindow(id)->Enable(false);
  KeepFocusUsable();
}

void WmsDialog::OnOk(wxCommandEvent &) {
  if (IsLoading()) return;
  // A system the map cannot be drawn in would leave the map blank: the user chooses another.
  if (CurrentLayer != nullptr) {
    const std::string refused = CrsRefusal(GetCrs());
    if (!refused.empty()) {
      ShowMessage(wxString::FromUTF8(refused.c_str()), wxOK | wxICON_EXCLAMATION);
      return;
    }
  }
  HttpProxy = ProxyEnabled ? static_cast<wxTextCtrl *>(FindWindow(ID_PROXY))->GetValue() : wxString();
  URL = static_cast<wxTextCtrl *>(FindWindow(ID_URL))->GetValue();
  EndModal(wxID_OK);
}

void WmsDialog::OnQuit(wxCommandEvent &) {
  // Closing ends a load in flight at once; the destructor collects the worker.
  CancelLoad();
  if (IsModal()) EndModal(wxID_CANCEL);
}


orvanta::MapBbox *WmsDialog::GetBBoxByCrs(const char *crs) const {
  double minx, maxx, miny, maxy;
  if (CurrentLayer == nullptr || crs == nullptr ||
      hv2_get_wms_layer_bbox(CurrentLayer, crs, &minx, &maxx, &miny, &maxy) != 1)
    return nullptr;
  return new orvanta::MapBbox(minx, miny, maxx, maxy);
}

double WmsDialog::GeoBox(int which) const {
  double box[4];  // west, east, south, north
  if (hv2_get_wms_layer_geo_bbox(CurrentLayer, &box[0], &box[1], &box[2], &box[3]) != 1) return DBL_MAX;
  return box[which];
}
double WmsDialog::GetGeoMinX() const { return GeoBox(0); }
double WmsDialog::GetGeoMaxY() const { return GeoBox(3); }

double WmsDialog::TiledGroupBox(int which) const {
  double box[4];  // minx, miny, maxx, maxy
  if (hv2_get_wms_tiled_group_bbox(CurrentTiledGroup, &box[0], &box[1], &box[2], &box[3]) != 1) return DBL_MAX;
  return box[which];
}

const char *WmsDialog::GetCrs() const {
  return orvanta::FindLayerCrs(CurrentLayer, orvanta::ToUtf8(static_cast<CrsChoice *>(FindWindow(ID_CRS))->GetValue()));
}

std::string WmsDialog::CrsRefusal(const char *crs) const {
  // Without the reference-system catalogue nothing is known to refuse.
  sqlite3 *db = Services != nullptr ? Services->GetSqlite() : nullptr;
  if (db == nullptr || crs == nullptr) return std::string();
  return orvanta::UndrawableCrsReason(db, crs);
}

const char *WmsDialog::FirstDrawableCrs(hv2_wms_layer *layer, const std::vector<const char *> &names,
                                        bool with_box) const {
  // The layer's own first system, unless the map cannot be drawn in it: then the first of its
  // list (in the document's order) that it can, and the first after all when none can. A layer
  // that can be opened must also have a box in it (its listed one, or its geographic box inside
  // the system's area of use): a system of another part of the world would leave the map blank.
  const char *known = nullptr;
  for (const char *name : names) {
    if (name == nullptr || !CrsRefusal(name).empty()) continue;
    if (!with_box || Services == nullptr) return name;
    if (known == nullptr) known = name;
    const orvanta::RequestBox box = orvanta::RequestBoxFor(layer, name, false, *Services, hv2_get_wms_version(Catalog));
    if (box.minx != DBL_MAX && box.maxx != DBL_MAX && box.miny != DBL_MAX && box.maxy != DBL_MAX) return name;
  }
  if (known != nullptr) return known;
  return names.empty() ? nullptr : names.front();
}

const char *WmsDialog::GetFormat() const {
  return orvanta::FindKnownFormat(Catalog,
                                  orvanta::ToUtf8(static_cast<wxComboBox *>(FindWindow(ID_FORMAT))->GetValue()));
}

int WmsDialog::StyleIndex() const {
  return orvanta::FindLayerStyle(CurrentLayer,
                                 orvanta::ToUtf8(static_cast<wxComboBox *>(FindWindow(ID_STYLE))->GetValue()));
}
const char *WmsDialog::GetStyleName() const {
  const int i = StyleIndex();
  return i < 0 ? nullptr : hv2_get_wms_layer_style_name(CurrentLayer, i);
}
const char *WmsDialog::GetStyleTitle() const {
  const int i = StyleIndex();
  return i < 0 ? nullptr : hv2_get_wms_layer_style_title(CurrentLayer, i);
}
const char *WmsDialog::GetStyleAbstract() const {
  const int i = StyleIndex();
  return i < 0 ? nullptr : hv2_get_wms_layer_style_abstract(CurrentLayer, i);
}

orvanta::RequestBox WmsDialog::ChosenRequestBox() const {
  if (Services == nullptr) return {};
  return orvanta::RequestBoxFor(CurrentLayer, GetCrs(), SwapXY == 1, *Services, hv2_get_wms_version(Catalog));
}

bool WmsDialog::PatternIndexOk(int index) const { return index >= 0 && index < GetTilePatternsCount(); }
hv2_wms_tile_pattern *WmsDialog::GetTilePattern(int index) const {
  return PatternIndexOk(index) ? hv2_get_wms_tile_pattern(CurrentTiledGroup, index) : nullptr;
}
int WmsDialog::GetTilePatternTileWidth(int index) const {
  return PatternIndexOk(index) ? hv2_get_wms_tile_pattern_tile_width(CurrentTiledGroup, index) : -1;
}
double WmsDialog::GetTilePatternTileExtentX(int index) const {
  return PatternIndexOk(index) ? hv2_get_wms_tile_pattern_extent_x(CurrentTiledGroup, index) : DBL_MAX;
}
