// The export command's questions; apart from the dialog so that the dialog itself needs
// nothing of the main window.
#include <wx/filedlg.h>

#include "app/ui/printer_dialog.h"

bool AskExportSettings(wxWindow *parent, orvanta::FrameServices *services, orvanta::ExportSettings *settings,
                       std::string *path) {
  PrinterDialog dialog;
  if (!dialog.Create(parent) || dialog.ShowModal() != wxID_OK) return false;
  const orvanta::ExportFileTexts texts = orvanta::ExportFileTextsFor(dialog.IsPdf());
  wxFileDialog file_dialog(parent, texts.message, "", texts.default_file, texts.wildcard,
                           wxFD_SAVE | wxFD_OVERWRITE_PROMPT, wxDefaultPosition, wxDefaultSize, "filedlg");
  const std::string directory = services != nullptr ? services->GetLastDirectory() : std::string();
  if (!directory.empty()) file_dialog.SetDirectory(wxString::FromUTF8(directory.c_str()));
  if (file_dialog.ShowModal() != wxID_OK) return false;
  *settings = dialog.GetSettings();
  // The next export starts in the folder the file goes to (a path typed into the name field
  // goes elsewhere than the folder the dialog showed), in this run and the next.
  const orvanta::ExportTarget target = orvanta::ResolveExportTarget(std::string(file_dialog.GetPath().ToUTF8()),
                                                                    std::string(file_dialog.GetDirectory().ToUTF8()));
  *path = target.path;
  if (services != nullptr && !target.folder.empty()) services->SetLastDirectory(target.folder);
  return true;
}
