// The centre pane of the main window. The map itself (layers, refresh workers, mouse
// modes) joins here; until then the view holds no valid map and no job ever runs.
#ifndef ORVANTA_APP_UI_MAP_VIEW_H
#define ORVANTA_APP_UI_MAP_VIEW_H

#include <wx/wx.h>

#include <atomic>

class MyFrame;

class MyMapView : public wxPanel {
 public:
  MyMapView(MyFrame *parent, wxWindowID id);

  bool IsValidMap() const { return false; }
  bool IsRefreshRunning() const { return false; }
  bool IsExportRunning() const { return false; }
  bool CanIdentify() const { return false; }
  const char *GetMapCrs() const { return nullptr; }
  int GetCurrentScale() const { return 0; }
  void RequestAbort() { abort_.store(true, std::memory_order_release); }

 MyFrame *GetFrame() const { return frame_; }

 private:
  MyFrame *frame_;
  std::atomic<bool> abort_{false};
};

#endif
