// Sizes of the dialogs' controls: the widths the dialogs were laid out for stay as least
// widths, and the toolkit's best size decides the height and anything wider, so that no control
// is drawn smaller than it needs (GTK 3 draws a spin control of 80x20 without its "+" button and
// reports Gtk-CRITICAL, and a 22-pixel text field cuts its text).
#ifndef ORVANTA_APP_UI_CONTROL_SIZES_H
#define ORVANTA_APP_UI_CONTROL_SIZES_H

#include <wx/spinctrl.h>
#include <wx/wx.h>

#include <algorithm>

// The size to create a text field or combo box with: this width, the toolkit's height.
inline wxSize LeastWidth(int width) { return wxSize(width, wxDefaultCoord); }

// A control (a combo box filled with its entries) gets `width`, or its best size when that is
// wider; the best size is followed as it changes, e.g. once the toolkit has styled the control.
inline void KeepBestSize(wxWindow *control, int width) {
  control->SetMinSize(control->GetBestSize().x >= width ? wxDefaultSize : wxSize(width, wxDefaultCoord));
}

// The toolkit measures some controls anew when the dialog is first shown (GTK 3 styles them only
// then): the dialog is fitted to its sizer once more at that moment when it has grown.
inline void FitAgainWhenShown(wxDialog *dialog) {
  dialog->Bind(wxEVT_SHOW, [dialog](wxShowEvent &event) {
    event.Skip();
    if (!event.IsShown() || dialog->GetSizer() == nullptr) return;
    const wxSize need = dialog->GetSizer()->GetMinSize();
    const wxSize have = dialog->GetClientSize();
    if (need.x > have.x || need.y > have.y) {
      dialog->GetSizer()->SetSizeHints(dialog);
      dialog->GetSizer()->Fit(dialog);
    }
  });
}

// A size laid out for the toolkit's usual 10 pt font, grown in proportion for a larger one
// (never shrunk): for windows that show text but have no best size of their own (trees, HTML).
inline wxSize ForFontOf(const wxWindow *window, wxSize size) {
  const double points = window->GetFont().GetFractionalPointSize();
  const double factor = points > 10.0 ? points / 10.0 : 1.0;
  return wxSize(static_cast<int>(size.x * factor + 0.5), static_cast<int>(size.y * factor + 0.5));
}

// A spin control sized for its widest value (`widest` digits shown) with both of its buttons.
inline void FitSpinControl(wxSpinCtrl *spin, const wxString &widest) {
  const wxSize text = spin->GetSizeFromTextSize(spin->GetTextExtent(widest).x);
  const wxSize best = spin->GetBestSize();
  spin->SetMinSize(wxSize(std::max(text.x, best.x), std::max(text.y, best.y)));
}

// The width a window manager's title bar needs to show `dialog`'s whole title: the title in the
// dialog's font made bold (title bars draw it bold, and seldom larger than the dialog's text),
// and beside it the window's icon, three buttons and the margins, each button taken as a square
// a little taller than a line of text. Openbox's default theme takes 110 pixels beside an 8 pt
// title, less than this gives at the usual 10 pt.
inline int TitleBarWidth(const wxDialog *dialog) {
  const wxFont bold = dialog->GetFont().Bold();
  int width = 0, height = 0;
  dialog->GetTextExtent(dialog->GetTitle(), &width, &height, nullptr, nullptr, &bold);
  return width + 4 * (height + 8) + 24;
}

// A dialog laid out by its top sizer is never narrower than its title needs (a window manager
// cuts a longer title short): the sizer's least width becomes that width. Called before the
// dialog is fitted to its sizer.
inline void FitTitle(wxDialog *dialog) {
  wxSizer *top = dialog->GetSizer();
  if (top == nullptr) return;
  top->SetMinSize(wxSize(std::max(top->GetMinSize().x, TitleBarWidth(dialog)), top->GetMinSize().y));
}

#endif
