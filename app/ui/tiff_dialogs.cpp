/*
 * Asks one question in two radio boxes: which colour space to write and, unless it is RGB, with
 * which compression. The kind given at construction selects the texts and the compression list,
 * and the same kind later turns the picked position back into a compression code. The answer is
 * stored by OnOk alone, so it is to be read after the dialog has ended with wxID_OK.
 */
#include "app/ui/tiff_dialogs.h"
#include "app/ui/control_sizes.h"

#include <vector>

#include "app/ui/dialog_keys.h"
#include "app/ui/dialog_layout.h"

using namespace tiff_dialog_ids;

bool TiffColorSpaceDialog::CreateQuestion(wxWindow *parent, unsigned char job_compression) {
  const orvanta::ColorSpaceQuestion &question = orvanta::ColorSpaceQuestionOf(kind_);
  return BuildDialog(this, parent, question.title, [&](wxBoxSizer *top) { CreateControls(top, job_compression); });
}

void TiffColorSpaceDialog::CreateControls(wxBoxSizer *top, unsigned char job_compression) {
  const orvanta::ColorSpaceQuestion &question = orvanta::ColorSpaceQuestionOf(kind_);
  top->Add(new wxStaticText(this, wxID_STATIC, question.message), 0, wxALL, 5);

  // The proposed space has to stay at position 0: OnColorSpace and OnOk both recognise it by that
  // number. It is also preselected, which fits a compression box that starts enabled.
  const wxString spaces[] = {question.proposed, orvanta::kExportAsRgb};
  auto *space_box = new wxRadioBox(this, ID_TIFF_COLOR_SPACE, "Colorspace Selection", wxDefaultPosition, wxDefaultSize,
                                   2, spaces, 1, wxRA_SPECIFY_ROWS);
  space_box->SetSelection(0);
  top->Add(space_box, 0, wxALL | wxALIGN_CENTRE_HORIZONTAL, 5);

  std::vector<wxString> labels;
  for (std::size_t i = 0; i < question.compression_count; ++i) labels.emplace_back(question.compressions[i].label);
  auto *compression_box = new wxRadioBox(this, ID_TIFF_COMPRESSION, "Compression", wxDefaultPosition, wxDefaultSize,
                                         static_cast<int>(labels.size()), labels.data(), question.compression_rows,
                                         wxRA_SPECIFY_ROWS);
  // The list differs by kind, so the job's compression code is translated to a position here, and
  // CompressionOfIndex translates back in OnOk.
  compression_box->SetSelection(orvanta::InitialCompressionIndex(kind_, job_compression));
  top->Add(compression_box, 0, wxALL | wxALIGN_CENTRE_HORIZONTAL, 5);

  AddOkCancelBar(this, top, "&Abort");
  Connect(ID_TIFF_COLOR_SPACE, wxEVT_RADIOBOX, wxCommandEventHandler(TiffColorSpaceDialog::OnColorSpace));
  Connect(wxID_OK, wxEVT_BUTTON, wxCommandEventHandler(TiffColorSpaceDialog::OnOk));
  BindDialogKeys(this, wxID_OK);
}

void TiffColorSpaceDialog::OnColorSpace(wxCommandEvent &) {
  auto *space_box = dynamic_cast<wxRadioBox *>(FindWindow(ID_TIFF_COLOR_SPACE));
  if (wxWindow *compression_box = FindWindow(ID_TIFF_COMPRESSION))
    compression_box->Enable(space_box != nullptr && space_box->GetSelection() == 0);
}

// Choosing RGB leaves compression_ as it was, so GetCompression answers the question only when
// IsChosen is true.
void TiffColorSpaceDialog::OnOk(wxCommandEvent &) {
  auto *space_box = dynamic_cast<wxRadioBox *>(FindWindow(ID_TIFF_COLOR_SPACE));
  chosen_ = space_box != nullptr && space_box->GetSelection() == 0;
  if (chosen_) {
    auto *compression_box = dynamic_cast<wxRadioBox *>(FindWindow(ID_TIFF_COMPRESSION));
    compression_ = orvanta::CompressionOfIndex(kind_, compression_box != nullptr ? compression_box->GetSelection() : 0);
  }
  EndModal(wxID_OK);
}
