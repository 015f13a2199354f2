// How the viewer's dialogs are put together: the window itself with its top sizer, the fitting
// and centring once the controls are in, the rows of a label beside a control, and the bar of
// buttons at the foot. Each dialog says only what differs (titles, borders, which buttons).
// Inline, so that a dialog compiled on its own needs no more source than its own.
#ifndef ORVANTA_APP_UI_DIALOG_LAYOUT_H
#define ORVANTA_APP_UI_DIALOG_LAYOUT_H

#include <wx/wx.h>

#include <functional>
#include <initializer_list>
#include <vector>

#include "app/ui/control_sizes.h"

struct DialogLook {
  long style = wxDEFAULT_DIALOG_STYLE;
  // Fitted to its sizer once more when first shown (FitAgainWhenShown), for controls that the
  // toolkit measures anew only then (combo boxes filled with entries).
  bool refit_when_shown = false;
};

// Creates the dialog's window (false when the toolkit refused), has `fill` put the controls into
// the top sizer, a vertical box, then fits the dialog to them, never narrower than its title
// needs, takes that size as its least and centres the dialog over its parent.
inline bool BuildDialog(wxDialog *dialog, wxWindow *parent, const wxString &title,
                        const std::function<void(wxBoxSizer *top)> &fill, const DialogLook &look = {}) {
  if (!dialog->wxDialog::Create(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, look.style, "dialog"))
    return false;
  auto *top = new wxBoxSizer(wxVERTICAL);
  dialog->SetSizer(top);
  fill(top);
  FitTitle(dialog);
  top->Fit(dialog);
  top->SetSizeHints(dialog);
  if (look.refit_when_shown) FitAgainWhenShown(dialog);
  dialog->Centre(wxBOTH);
  return true;
}

// A row of a label and the control after it, the two centred on one line; the row lies at the
// right of its column, so that the labels of several rows end under each other.
struct LabelledRowLook {
  int row_border = 0;                // around the row in its column
  int label_border = 5;              // around the label
  int control_border = 5;            // around the control
  long label_style = wxALIGN_RIGHT;  // the label's text style
  wxWindowID label_id = wxID_STATIC;
};

class LabelledRow {
 public:
  // Adds the row to `column` and creates its label: create the control after it (the order of
  // creation is the order of the keyboard focus) and hand it to Add.
  LabelledRow(wxWindow *parent, wxSizer *column, const wxString &label, const LabelledRowLook &look = {})
      : row_(new wxBoxSizer(wxHORIZONTAL)), control_border_(look.control_border) {
    column->Add(row_, 0, wxALL | wxALIGN_RIGHT, look.row_border);
    row_->Add(new wxStaticText(parent, look.label_id, label, wxDefaultPosition, wxDefaultSize, look.label_style), 0,
              wxALL | wxALIGN_CENTRE_VERTICAL, look.label_border);
  }
  template <typename Control>
  Control *Add(Control *control) {
    row_->Add(control, 0, wxALL | wxALIGN_CENTRE_VERTICAL, control_border_);
    return control;
  }

 private:
  wxBoxSizer *row_;
  int control_border_;
};

// The buttons at the foot of a dialog, side by side.
struct DialogButton {
  wxWindowID id;
  const char *label;
};
struct ButtonBarLook {
  int align = wxALIGN_CENTRE_HORIZONTAL;               // where the bar lies in its column
  int bar_border = 0;                                  // around the bar
  int button_flags = wxALL | wxALIGN_CENTRE_VERTICAL;  // each button's place in the bar
  int button_border = 5;
};

// Creates the buttons in the order given and adds their bar to `column`; returns them in order.
inline std::vector<wxButton *> AddButtonBar(wxWindow *parent, wxSizer *column,
                                            std::initializer_list<DialogButton> buttons,
                                            const ButtonBarLook &look = {}) {
  auto *bar = new wxBoxSizer(wxHORIZONTAL);
  column->Add(bar, 0, wxALL | look.align, look.bar_border);
  std::vector<wxButton *> made;
  for (const DialogButton &button : buttons) {
    made.push_back(new wxButton(parent, button.id, button.label));
    bar->Add(made.back(), 0, look.button_flags, look.button_border);
  }
  return made;
}

// The usual "&OK" and cancel pair, centred; returns the OK button.
inline wxButton *AddOkCancelBar(wxWindow *parent, wxSizer *column, const char *cancel_label = "&Cancel") {
  return AddButtonBar(parent, column, {{wxID_OK, "&OK"}, {wxID_CANCEL, cancel_label}}).front();
}

#endif
