// Shared start-up and helpers for the tests that build the viewer's windows for real on an X
// display (tests/app/with_xvfb.py provides one): the toolkit's start and end around the test
// run, a private HOME, an optional loopback server, event pumping and a modal-dialog hook.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <wx/modalhook.h>
#include <wx/wx.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "halvane/wms/wms.h"
#include "tests/app/http_get.h"
#include "tests/app/loopback_server.h"
#include "tests/ci_skip.h"

namespace gui_harness {

// Runs the pending events for about `ms` milliseconds.
inline void Pump(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Pumps in steps of 10 ms until `done` holds, at most `steps` times. The steps are the poll of
// a condition wait: it ends as soon as `done` holds, and the limit only bounds a wait that fails.
inline bool WaitFor(const std::function<bool()> &done, int steps) {
  for (int i = 0; i < steps; ++i) {
    if (done()) return true;
    Pump(10);
  }
  return done();
}

// Counts the times the toolkit draws a window, from its creation until it goes (before the
// window does).
class PaintCount {
 public:
  explicit PaintCount(wxWindow *window) : window_(window) { window_->Bind(wxEVT_PAINT, &PaintCount::OnPaint, this); }
  ~PaintCount() { window_->Unbind(wxEVT_PAINT, &PaintCount::OnPaint, this); }
  PaintCount(const PaintCount &) = delete;
  PaintCount &operator=(const PaintCount &) = delete;
  int count() const { return count_; }

 private:
  void OnPaint(wxPaintEvent &event) {
    ++count_;
    event.Skip();
  }
  wxWindow *window_;
  int count_ = 0;
};

// Waits until the toolkit has drawn `window` after this call: it is on the screen then, and its
// children have the sizes of the layout that was pending, which the toolkit does before drawing.
inline bool WaitPainted(wxWindow *window, int steps = 500) {
  PaintCount paints(window);
  window->Refresh();
  return WaitFor([&paints] { return paints.count() > 0; }, steps);
}

using test_http::HttpGet;

// Sends a mouse event of `type` at (x, y) of `window`, as the pointer would (`left_down`: with
// the left button held).
inline void MouseAt(wxWindow *window, wxEventType type, int x, int y, bool left_down = false) {
  wxMouseEvent event(type);
  event.SetEventObject(window);
  event.m_x = x;
  event.m_y = y;
  event.m_leftDown = left_down;
  window->GetEventHandler()->ProcessEvent(event);
}

// Sends a menu command to a window as a click on its menu would.
inline void Command(wxWindow *target, int id) {
  wxCommandEvent event(wxEVT_MENU, id);
  target->GetEventHandler()->ProcessEvent(event);
}

// Destroys a top-level window and lets the toolkit finish deleting it.
inline void CloseWindow(wxWindow *window) {
  window->Destroy();
  for (int i = 0; i < 5; ++i) wxTheApp->ProcessIdle();
}

// Every modal dialog goes through `enter`, which answers it (or returns wxID_NONE to let
// it run).
class DialogHook : public wxModalDialogHook {
 public:
  std::function<int(wxDialog *)> enter = [](wxDialog *) { return wxID_CANCEL; };

 protected:
  int Enter(wxDialog *dialog) override { return enter(dialog); }
  void Exit(wxDialog *) override {}
};

struct Options {
  const char *home = nullptr;         // mkdtemp template for a private HOME, or none
  const char *server = nullptr;       // loopback server script, or none
  wxModalDialogHook *hook = nullptr;  // registered while the tests run
};

// Filled in by RunTests before the first test.
inline std::string &Home() {
  static std::string home;
  return home;
}
inline LoopbackServer &Server() {
  static LoopbackServer server;
  return server;
}

// The body of a GET of `path` (a control path, from its slash) on the loopback server.
inline std::string ServerGet(const std::string &path) { return HttpGet(Server().address(path)); }

namespace detail {
// A toolkit assertion fails the test instead of opening a dialog that nobody closes.
inline void FailOnAssert(const wxString &file, int line, const wxString &func, const wxString &cond,
                         const wxString &msg) {
  ADD_FAILURE() << file << ":" << line << " " << func << ": " << cond << " " << msg;
}

class TestApp : public wxApp {
 public:
  bool OnInit() override { return true; }
};
}  // namespace detail

// The test program's main: without a display, or when the server does not start, the program
// cannot run (orvanta_test::SkipOrFail).
inline int RunTests(int argc, char **argv, const Options &options) {
  ::testing::InitGoogleTest(&argc, argv);
  if (std::getenv("DISPLAY") == nullptr) {
    return orvanta_test::SkipOrFail("no X display");
  }
  std::string home_template;
  auto clean_home = [&] {
    if (home_template.empty()) return;
    std::remove((home_template + "/.Orvanta").c_str());
    rmdir(home_template.c_str());
  };
  if (options.home != nullptr) {
    home_template = options.home;
    if (mkdtemp(home_template.data()) == nullptr) return 1;
    Home() = home_template;
    setenv("HOME", home_template.c_str(), 1);
  }
  if (options.server != nullptr) {
    setenv("no_proxy", "127.0.0.1", 1);
    setenv("NO_PROXY", "127.0.0.1", 1);
    if (!Server().Start(options.server)) {
      Server().Stop();
      clean_home();
      return orvanta_test::SkipOrFail("loopback server did not start");
    }
  }
  wxApp::SetInstance(new detail::TestApp);
  int rc = 1;
  if (wxEntryStart(argc, argv)) {
    wxSetAssertHandler(detail::FailOnAssert);
    wxLog::SetLogLevel(wxLOG_Warning);
    // A logged message goes to standard error: a log window would wait for a click.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    wxTheApp->CallOnInit();
    if (options.hook != nullptr) options.hook->Register();
    rc = RUN_ALL_TESTS();
    if (options.hook != nullptr) options.hook->Unregister();
    wxEntryCleanup();
  } else {
    std::printf("FAIL: the toolkit did not start\n");
  }
  Server().Stop();
  clean_home();
  return rc;
}

}  // namespace gui_harness
