// The main window for the window tests (see gui_harness.h), opened as the viewer opens it.
#pragma once

#include "app/ui/frame.h"
#include "app/ui/map_view.h"
#include "tests/app/gui_harness.h"
#include "tests/app/layer_fixture.h"

namespace gui_harness {

inline MyFrame *OpenFrame(const char *title = "Orvanta      [free WMS viewer]") {
  auto *frame = new MyFrame(title, wxPoint(0, 0), wxSize(800, 600));
  frame->Show(true);
  wxTheApp->SetTopWindow(frame);
  frame->CreateDatabase();
  // Laid out at its size: the frame shows its bars once it is on the screen.
  WaitFor([frame] { return frame->GetToolBar() != nullptr && frame->GetToolBar()->IsShown(); }, 500);
  return frame;
}

// The main window for one test, destroyed at its end.
struct FrameHolder {
  MyFrame *frame = nullptr;
  explicit FrameHolder(bool load_config = true, const char *title = "Orvanta      [free WMS viewer]")
      : frame(OpenFrame(title)) {
    if (load_config) frame->LoadConfig();
  }
  ~FrameHolder() { CloseWindow(frame); }
  FrameHolder(const FrameHolder &) = delete;
  FrameHolder &operator=(const FrameHolder &) = delete;
  void Command(int id) { gui_harness::Command(frame, id); }
};

// A GetMap-only service on the loopback server, owned by the view.
inline orvanta::MapService *AddStubService(MyMapView *view, const char *title = "stub") {
  const std::string url = Server().url();
  return view->AddService(std::make_unique<orvanta::MapService>(layer_fixture::ServiceInfo(url.c_str(), title, 4096)));
}

// Waits until the map view's refresh has ended.
inline bool WaitIdle(MyMapView *view) {
  return WaitFor([view] { return !view->IsRefreshRunning(); }, 1000);
}

}  // namespace gui_harness
