#include "app/ui/config_store.h"

#include <wx/fileconf.h>
#include <wx/mstream.h>

#include <charconv>
#include <cstdio>
#include <string>

#include "app/core/private_file.h"

ToolkitSettingsStore::ToolkitSettingsStore() {
#if defined(__WXMSW__)
  config_ = std::make_unique<wxConfig>("Orvanta", "", "", "", wxCONFIG_USE_GLOBAL_FILE);
#else
  // Off Windows the global file is read-only; the per-user file is where settings persist.
  // It is kept private because the proxy text may carry credentials: the destructor writes it
  // itself (the toolkit's own flush keeps the mode of a file that exists).
  auto file = std::make_unique<wxFileConfig>(orvanta::kSettingsApplication, "", "", "",
                                             wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_GLOBAL_FILE);
  file->SetUmask(0077);
  file->DisableAutoSave();
  file_ = file.get();
  config_ = std::move(file);
#endif
}

std::string SettingsSaveFailureText(const std::string &reason) {
  return "The settings could not be saved.\n\n" + reason;
}

ToolkitSettingsStore::~ToolkitSettingsStore() {
  if (failed_) return;
  std::string error;
  // The settings go with the process: a save that fails is told on standard error, the old
  // file staying as it was.
  if (!Save(&error)) std::fprintf(stderr, "Orvanta: the settings could not be saved: %s\n", error.c_str());
}

bool ToolkitSettingsStore::Save(std::string *error) {
  std::string reason;
  failed_ = !Write(&reason);
  if (failed_ && error) *error = reason;
  return !failed_;
}

bool ToolkitSettingsStore::Write(std::string *error) {
  if (!config_) return true;
  if (!file_) {
    if (config_->Flush()) return true;
    if (error) *error = "the configuration could not be written";
    return false;
  }
  if (!dirty_) return true;
  wxMemoryOutputStream bytes;
  if (!file_->Save(bytes, wxConvUTF8)) {
    if (error) *error = "the settings could not be formatted";
    return false;
  }
  const wxStreamBuffer *buffer = bytes.GetOutputStreamBuffer();
  const std::string_view text(static_cast<const char *>(buffer->GetBufferStart()), buffer->GetIntPosition());
  const wxString path = wxFileConfig::GetLocalFileName(orvanta::kSettingsApplication, wxCONFIG_USE_LOCAL_FILE);
  if (!orvanta::ReplaceFilePrivately(path.ToStdString(wxConvFile), text, error)) return false;
  dirty_ = false;
  return true;
}

bool ToolkitSettingsStore::ReadString(const char *key, std::string *value) {
  wxString text;
  if (!config_->Read(wxString::FromUTF8(key), &text)) return false;
  *value = text.ToStdString(wxConvUTF8);
  return true;
}

bool ToolkitSettingsStore::ReadInteger(const char *key, long long *value) {
  wxString text;
  if (!config_->Read(wxString::FromUTF8(key), &text)) return false;
  const std::string digits = text.ToStdString(wxConvUTF8);
  long long number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error != std::errc() || end != digits.data() + digits.size()) return false;
  *value = number;
  return true;
}

void ToolkitSettingsStore::WriteString(const char *key, const std::string &value) {
  dirty_ = true;
  config_->Write(wxString::FromUTF8(key), wxString::FromUTF8(value.c_str()));
}

void ToolkitSettingsStore::WriteInteger(const char *key, long long value) {
  dirty_ = true;
  config_->Write(wxString::FromUTF8(key), static_cast<long>(value));
}
