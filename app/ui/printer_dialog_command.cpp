// The export command's questions; apart from the dialog so that the dialog itself needs
// nothing of the main window.
#include <wx/filedlg.h>

#include "app/ui/frame.h"
#include "app/ui/printer_dialog.h"

bool AskExportSettings(MyFrame *frame, orvanta::ExportSettings *settings, std::string *path) {
  PrinterDialog dialog;
  if (!dialog.Create(frame) || dialog.ShowModal() != wxID_OK) return false;
  const orvanta::ExportFileTexts texts = orvanta::ExportFileTextsFor(dialog.IsPdf());
  wxFileDialog file_dialog(frame, texts.message, "", texts.default_file, texts.wildcard,
                           wxFD_SAVE | wxFD_OVERWRITE_PROMPT, wxDefaultPosition, wxDefaultSize, "filedlg");
  if (frame != nullptr && !frame->GetLastDirectory().empty()) file_dialog.SetDirectory(frame->GetLastDirectory());
  if (file_dialog.ShowModal() != wxID_OK) return false;
  *settings = dialog.GetSettings();
  *path = std::string(file_dialog.GetPath().ToUTF8());
  return true;
}
