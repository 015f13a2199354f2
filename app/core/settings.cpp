/*
 * Copies the viewer's settings between their struct and a key-value store. Loading and saving use
 * the same keys, so a setting added to one must be added to the other.
 */
#include "app/core/settings.h"

#include <cstdint>

namespace orvanta {
namespace {

// Gives -1 for a missing key and for a number that int cannot hold: 2147483648 becomes -1 instead
// of wrapping. HasUsableGeometry then refuses the geometry.
int ReadPaneValue(SettingsStore &store, const char *key) {
  long long value = -1;
  if (!store.ReadInteger(key, &value)) return -1;
  if (value < INT32_MIN || value > INT32_MAX) return -1;
  return static_cast<int>(value);
}

}  // namespace

void LoadSettings(SettingsStore &store, ViewerSettings &settings) {
  // A read that finds no key leaves its target alone, so without this a missing layout would keep
  // the previous one.
  settings.perspective.clear();
  store.ReadString(kKeyLayout, &settings.perspective);
  settings.pane_x = ReadPaneValue(store, kKeyPaneX);
  settings.pane_y = ReadPaneValue(store, kKeyPaneY);
  settings.pane_width = ReadPaneValue(store, kKeyPaneWidth);
  settings.pane_height = ReadPaneValue(store, kKeyPaneHeight);
  store.ReadString(kKeyHttpProxy, &settings.http_proxy);
  store.ReadString(kKeyLastDirectory, &settings.last_directory);
  long long maximized = 0;
  // Only a stored 1 counts as maximised; any other number reads as false.
  settings.maximized = store.ReadInteger(kKeyMaximized, &maximized) && maximized == 1;
  store.ReadString(kKeyWmsUrl, &settings.wms_url);
}

void SaveSettings(SettingsStore &store, const ViewerSettings &settings) {
  store.WriteString(kKeyLayout, settings.perspective);
  store.WriteInteger(kKeyPaneX, settings.pane_x);
  store.WriteInteger(kKeyPaneY, settings.pane_y);
  store.WriteInteger(kKeyPaneWidth, settings.pane_width);
  store.WriteInteger(kKeyPaneHeight, settings.pane_height);
  store.WriteString(kKeyHttpProxy, settings.http_proxy);
  store.WriteString(kKeyLastDirectory, settings.last_directory);
  store.WriteInteger(kKeyMaximized, settings.maximized ? 1 : 0);
  store.WriteString(kKeyWmsUrl, settings.wms_url);
}

}  // namespace orvanta
