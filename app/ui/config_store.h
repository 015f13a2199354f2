// The settings store of the running viewer: the toolkit's per-user configuration.
#ifndef ORVANTA_APP_UI_CONFIG_STORE_H
#define ORVANTA_APP_UI_CONFIG_STORE_H

#include <wx/config.h>
#include <wx/fileconf.h>

#include <memory>
#include <string>

#include "app/core/settings.h"

class ToolkitSettingsStore : public orvanta::SettingsStore {
 public:
  ToolkitSettingsStore();
  ~ToolkitSettingsStore() override;  // saves unless Save failed, telling a failure on standard error
  // Writes the settings when they changed; false with the reason when they could not be (the
  // caller tells the user: the destructor then neither tries again nor prints).
  bool Save(std::string *error);
  bool ReadString(const char *key, std::string *value) override;
  bool ReadInteger(const char *key, long long *value) override;
  void WriteString(const char *key, const std::string &value) override;
  void WriteInteger(const char *key, long long value) override;

 private:
  bool Write(std::string *error);
  std::unique_ptr<wxConfigBase> config_;
  // The per-user file when the store is one (written privately and atomically when it goes).
  wxFileConfig *file_ = nullptr;
  bool dirty_ = false;
  bool failed_ = false;
};

// What the user is told when the settings could not be saved, the reason after a blank line.
std::string SettingsSaveFailureText(const std::string &reason);

#endif
