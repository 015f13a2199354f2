#include "app/ui/layer_choice_controls.h"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "app/core/add_layer.h"
#include "app/ui/control_sizes.h"

namespace orvanta {

std::string ToUtf8(const wxString &text) {
  const wxScopedCharBuffer utf8 = text.ToUTF8();
  return std::string(utf8.data(), utf8.length());
}

void ApplyTileChoice(bool tiles, wxSpinCtrl *width, wxSpinCtrl *height, int max_width, int max_height) {
  if (tiles) {
    width->SetRange(256, max_width < 256 ? 256 : max_width);
    width->SetValue("512");
    height->SetRange(256, max_height < 256 ? 256 : max_height);
    height->SetValue("512");
  } else {
    width->SetRange(0, 0);
    width->SetValue(wxEmptyString);
    height->SetRange(0, 0);
    height->SetValue(wxEmptyString);
  }
  width->Enable(tiles);
  height->Enable(tiles);
  // GTK measures a spin button by the digits of its range: 256..2048 needs more room than the
  // empty 0..0, and the toolkit complained on every drawing of a button squeezed below its
  // minimum. Each takes the size its new range needs and the window lays itself out again
  // before it is drawn.
  for (wxSpinCtrl *spin : {width, height}) {
    spin->InvalidateBestSize();
    FitSpinControl(spin, "88888");
  }
  if (wxWindow *window = wxGetTopLevelParent(width)) {
    window->Layout();
    if (wxSizer *sizer = window->GetSizer()) {
      const wxSize least = sizer->GetMinSize(), now = window->GetClientSize();
      if (least.x > now.x || least.y > now.y)
        window->SetClientSize(wxSize(std::max(least.x, now.x), std::max(least.y, now.y)));
    }
  }
}

void AppendEachOnce(wxComboBox *box, const std::vector<const char *> &texts) {
  std::unordered_set<std::wstring> seen;
  for (unsigned i = 0; i < box->GetCount(); ++i) seen.insert(box->GetString(i).Lower().ToStdWstring());
  wxArrayString fresh;
  for (const char *text : texts) {
    const wxString value = text != nullptr ? wxString::FromUTF8(text) : wxString();
    if (seen.insert(value.Lower().ToStdWstring()).second) fresh.Add(value);
  }
  if (!fresh.IsEmpty()) box->Append(fresh);
}

int ApplySwapXY(const wxRadioBox *version, const wxString &crs, wxCheckBox *swap, ReferenceSystems *systems) {
  const std::string code = ToUtf8(crs);
  const bool on = systems != nullptr && SwapXYFor(version->GetSelection(), code.c_str(), *systems);
  swap->SetValue(on);
  return on ? 1 : 0;
}

}  // namespace orvanta
