/*
 * The remembered settings of the viewer and the small store interface they go
 * through. The main window reads them once at start-up and writes them once when it goes;
 * the toolkit's configuration backs the store in the running program.
 */
#ifndef ORVANTA_APP_CORE_SETTINGS_H
#define ORVANTA_APP_CORE_SETTINGS_H

#include <string>

namespace orvanta {

inline constexpr const char *kSettingsApplication = "Orvanta";
inline constexpr const char *kKeyLayout = "Layout";
inline constexpr const char *kKeyPaneX = "PaneX";
inline constexpr const char *kKeyPaneY = "PaneY";
inline constexpr const char *kKeyPaneWidth = "PaneWidth";
inline constexpr const char *kKeyPaneHeight = "PaneHeight";
inline constexpr const char *kKeyHttpProxy = "HttpProxy";
inline constexpr const char *kKeyLastDirectory = "LastDirectory";
inline constexpr const char *kKeyMaximized = "Maximized";
inline constexpr const char *kKeyWmsUrl = "WmsUrl";

// Texts are UTF-8. A read that finds no key returns false and leaves *value alone.
class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  virtual bool ReadString(const char *key, std::string *value) = 0;
  virtual bool ReadInteger(const char *key, long long *value) = 0;
  virtual void WriteString(const char *key, const std::string &value) = 0;
  virtual void WriteInteger(const char *key, long long value) = 0;
};

struct ViewerSettings {
  std::string perspective;  // "Layout": the pane arrangement
  // "PaneX" ... "PaneHeight": despite the names, the main window's position and size.
  int pane_x = -1;
  int pane_y = -1;
  int pane_width = -1;
  int pane_height = -1;
  std::string http_proxy;      // "HttpProxy"
  std::string last_directory;  // "LastDirectory"
  bool maximized = false;      // "Maximized": the window was maximised (the geometry is its normal one)
  std::string wms_url;         // "WmsUrl": the last GetCapabilities URL loaded or chosen

  // True when the saved geometry may be applied: a position on the screen's positive side
  // and a non-empty size.
  bool HasUsableGeometry() const { return pane_x >= 0 && pane_y >= 0 && pane_width > 0 && pane_height > 0; }
};

// Clears the perspective, then reads the keys: layout, pane x, y, width, height, proxy, last
// directory, then the maximised state and the last capabilities URL. Missing integers (and
// integers beyond 32 bits) give -1; a missing maximised state gives false; missing texts leave
// the values that were there.
void LoadSettings(SettingsStore &store, ViewerSettings &settings);
// Writes the keys in the same order.
void SaveSettings(SettingsStore &store, const ViewerSettings &settings);

}  // namespace orvanta

#endif
