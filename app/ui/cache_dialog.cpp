/*
 * Shows the counters and sizes of a WMS cache and lets the user empty it or change its limit. The
 * cache is borrowed and must outlive the dialog. ShowFigures fills the text fields by control id,
 * both while the dialog is being built and after a reset. A reset acts at once, whereas the
 * slider's value reaches the cache only through OnOk.
 */
#include "app/ui/cache_dialog.h"

#include <wx/slider.h>
#include <wx/statbox.h>

#include <algorithm>

#include "app/ui/control_sizes.h"
#include "app/ui/dialog_keys.h"
#include "app/ui/dialog_layout.h"

#include "app/core/cache_dialog_figures.h"
#include "halvane/wms/wms_fetch_many.h"

using namespace cache_dialog_ids;

bool WmsCacheDialog::Create(wxWindow *parent, hv2_wms_cache *cache) {
  // Stored before the dialog is built, since CreateControls already reads the cache for the
  // figures and the slider's start position.
  cache_ = cache;
  return BuildDialog(this, parent, "WMS internal Cache", [this](wxBoxSizer *top) { CreateControls(top); });
}

void WmsCacheDialog::CreateControls(wxBoxSizer *top) {
  auto *box = new wxBoxSizer(wxVERTICAL);
  top->Add(box, 0, wxALL | wxALIGN_CENTRE_HORIZONTAL, 5);

  // The sizes share one unit, shown beside each; the decoded copies the cache keeps for the
  // view are named apart from the downloaded bytes.
  const std::pair<int, const char *> rows[] = {
      {ID_CACHE_ITEMS, "&Cached Items:"},
      {ID_CACHE_FLUSHED, "&Flushed Items:"},
      {ID_CACHE_HITS, "Total Cache &Hits:"},
      {ID_CACHE_MISSES, "Total Cache &Misses:"},
      {ID_CACHE_SIZE, "Current &Size:"},
      {ID_CACHE_DECODED, "Decoded &Copies Size:"},
      {ID_CACHE_DOWNLOAD, "Total &Download Size:"},
  };
  // Wide enough for the widest figure with its unit at the dialog's font.
  const int figure_width = std::max(100, GetTextExtent("4294967295.99 MB").GetWidth() + 16);
  const LabelledRowLook figure_row{.row_border = 5, .control_border = 0, .label_style = 0};
  for (const auto &[id, label] : rows) {
    LabelledRow row(this, box, label, figure_row);
    row.Add(new wxTextCtrl(this, id, "", wxDefaultPosition, LeastWidth(figure_width), wxTE_READONLY | wxTE_RIGHT));
  }
  // Has to follow the loop above: ShowFigures looks the fields up by id and passes over one that
  // does not exist yet.
  ShowFigures();

  AddButtonBar(this, box, {{ID_CACHE_RESET, "&Reset WMS Cache"}});

  auto *size_row = new wxBoxSizer(wxHORIZONTAL);
  box->Add(size_row, 0, wxALL, 5);
  auto *group =
      new wxStaticBox(this, wxID_STATIC, "Max WMS Cache Size (MB)", wxDefaultPosition, wxDefaultSize, 0, "groupBox");
  auto *group_sizer = new wxStaticBoxSizer(group, wxHORIZONTAL);
  size_row->Add(group_sizer, 0, wxALL, 0);  // a horizontal row centres nothing across
  // The slider holds an int between the two MiB bounds while the cache counts bytes. OnOk converts
  // back, so the two conversion helpers must keep using the same unit.
  const int mib = orvanta::CacheSliderFromBytes(hv2_get_wms_cache_max_size(cache_));
  group_sizer->Add(new wxSlider(this, ID_CACHE_MAX_SIZE, mib, orvanta::kCacheSliderMinMiB, orvanta::kCacheSliderMaxMiB,
                                wxDefaultPosition, LeastWidth(252), wxSL_HORIZONTAL | wxSL_AUTOTICKS | wxSL_LABELS,
                                wxDefaultValidator, "slider"),
                   0, wxALL | wxALIGN_CENTRE_VERTICAL, 0);

  AddOkCancelBar(this, box);

  Connect(ID_CACHE_RESET, wxEVT_BUTTON, wxCommandEventHandler(WmsCacheDialog::OnReset));
  // OnOk does not skip the event, so the toolkit's own handling of the OK button does not follow
  // it and OnOk has to close the dialog itself.
  Connect(wxID_OK, wxEVT_BUTTON, wxCommandEventHandler(WmsCacheDialog::OnOk));
  BindDialogKeys(this, wxID_OK);
}

void WmsCacheDialog::ShowFigures() {
  const std::pair<int, int> counts[] = {
      {ID_CACHE_ITEMS, hv2_get_wms_cache_items(cache_)},
      {ID_CACHE_FLUSHED, hv2_get_wms_cache_flushed(cache_)},
      {ID_CACHE_HITS, hv2_get_wms_cache_hits(cache_)},
      {ID_CACHE_MISSES, hv2_get_wms_cache_misses(cache_)},
  };
  for (const auto &[id, value] : counts) {
    // The cast gives null both for a missing window and for one of another type, and that row is
    // then left as it is.
    if (auto *text = dynamic_cast<wxTextCtrl *>(FindWindow(id)))
      text->SetValue(wxString::FromUTF8(orvanta::FormatCacheCount(value).c_str()));
  }
  // Without a cache the decoded size is given as -1.0, which cannot affect the common unit because
  // the search for the largest starts at 0.0.
  const std::pair<int, double> sizes[] = {
      {ID_CACHE_SIZE, hv2_get_wms_cache_current_size(cache_)},
      {ID_CACHE_DECODED, cache_ != nullptr ? static_cast<double>(hv2_get_wms_cache_decoded_size(cache_)) : -1.0},
      {ID_CACHE_DOWNLOAD, hv2_get_wms_cache_total_download(cache_)},
  };
  double largest = 0.0;
  // One unit is chosen from the largest value so that the rows compare directly: with 2048, 512
  // and 5000000 bytes, largest goes 2048, 2048, 5000000, and all three are formatted in the unit
  // for 5000000.
  for (const auto &[id, value] : sizes) largest = std::max(largest, value);
  for (const auto &[id, value] : sizes) {
    if (auto *text = dynamic_cast<wxTextCtrl *>(FindWindow(id)))
      text->SetValue(wxString::FromUTF8(orvanta::FormatSizeInUnitOf(value, largest).c_str()));
  }
}

void WmsCacheDialog::OnReset(wxCommandEvent &) {
  hv2_reset_wms_cache(cache_);
  ShowFigures();
}

void WmsCacheDialog::OnOk(wxCommandEvent &) {
  // The limit is set before the modal loop ends, so it is in force when ShowModal returns.
  if (auto *slider = dynamic_cast<wxSlider *>(FindWindow(ID_CACHE_MAX_SIZE)))
    hv2_set_wms_cache_max_size(cache_, orvanta::CacheBytesFromSlider(slider->GetValue()));
  EndModal(wxID_OK);
}
