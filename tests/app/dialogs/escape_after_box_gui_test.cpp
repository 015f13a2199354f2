// Escape in the datasource dialog right after one of its message boxes closed, with real key
// events (XTest, from answer_box_keys.py) on a display with a window manager: the box is
// answered with Enter, keypad Enter or Space on its button, then Escape must close the dialog,
// whichever control had the focus before the box and whether the box came at once (no URL) or
// after a load that failed (its controls disabled meanwhile). Every wait has a limit: a dialog
// that Escape does not close is ended with the reason, and a box that never closes ends the
// program with the step it hung at.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <wx/msgdlg.h>
#include <wx/wx.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>
#include <functional>
#include <string>
#include <utility>

#include "app/ui/frame.h"
#include "app/ui/wms_dialog.h"
#include "tests/app/frame_harness.h"
#include "tests/app/keyboard_user.h"

namespace {

using namespace wms_dialog_ids;

using keyboard_user::KeyboardUser;
using keyboard_user::Watchdog;

// Lets every modal window run and notes the message boxes opened and closed.
class BoxWatch : public wxModalDialogHook {
 public:
  int opened = 0, closed = 0;
  wxString last_text;

 protected:
  int Enter(wxDialog *dialog) override {
    if (auto *box = dynamic_cast<wxMessageDialogBase *>(dialog)) {
      ++opened;
      last_text = box->GetMessage();
    }
    return wxID_NONE;
  }
  void Exit(wxDialog *dialog) override {
    if (dynamic_cast<wxMessageDialogBase *>(dialog) != nullptr) ++closed;
  }
};

// Runs a callable once from its own timer, so that a modal box it opens blocks only that timer.
class Later : public wxTimer {
 public:
  explicit Later(std::function<void()> run) : run_(std::move(run)) {}
  void Notify() override { run_(); }

 private:
  std::function<void()> run_;
};

struct Case {
  const char *name;
  bool refused_load;   // a load that fails, else no URL at all
  int focus_id;        // the control with the focus before the box
  const char *answer;  // the key that answers the box (an X key name)
};

constexpr int kTickMs = 20;
constexpr int kStepTicks = 500;  // 10 s for each step of the driver

// Brings the dialog to the state before the box (on the screen, the chosen control focused),
// starts the keyboard user and the load; ends the dialog with the user's reason when the user
// gave up while the dialog still runs.
class Driver : public wxTimer {
 public:
  Driver(WmsDialog *dialog, const Case &c, KeyboardUser *user, Watchdog *dog)
      : dialog_(dialog), case_(c), user_(user), dog_(dog), click_([this] { Click(); }) {}
  std::string failure;

  void Notify() override {
    switch (step_) {
      case 0:
        if (dialog_->IsShownOnScreen() && dialog_->IsActive()) {
          dialog_->FindWindow(case_.focus_id)->SetFocus();
          Next("the control to start from takes the focus");
        }
        break;
      case 1:
        if (wxWindow::FindFocus() == dialog_->FindWindow(case_.focus_id)) {
          user_->Start("answer_box_keys.py", std::string("Orvanta 'Open a WMS datasource' ") + case_.answer + " 10");
          click_.StartOnce(1);
          Next("the box is answered and Escape closes the dialog");
        }
        break;
      default:
        if (user_->Done() && dialog_->IsModal()) {
          failure = "the dialog still runs; the keyboard user: " + user_->Output();
          Stop();
          dialog_->EndModal(wxID_ABORT);
        }
        return;
    }
    if (++ticks_ > kStepTicks) {
      failure = std::string("no progress at \"") + dog_->step.load() + "\"";
      Stop();
      dialog_->EndModal(wxID_ABORT);
    }
  }

 private:
  void Next(const char *what) {
    ++step_;
    ticks_ = 0;
    dog_->step.store(what);
  }
  void Click() {
    if (case_.refused_load)
      static_cast<wxTextCtrl *>(dialog_->FindWindow(ID_URL))
          ->SetValue("http://127.0.0.1:1/wms?REQUEST=GetCapabilities");
    wxCommandEvent load(wxEVT_BUTTON, ID_LOAD);
    load.SetEventObject(dialog_->FindWindow(ID_LOAD));
    dialog_->FindWindow(ID_LOAD)->GetEventHandler()->ProcessEvent(load);
  }

  WmsDialog *dialog_;
  Case case_;
  KeyboardUser *user_;
  Watchdog *dog_;
  Later click_;
  int step_ = 0;
  int ticks_ = 0;
};

TEST(DatasourceDialogKeys, EscapeClosesTheDialogRightAfterAMessageBox) {
  const Case cases[] = {
      {"no URL, focus on the URL, Enter", false, ID_URL, "Return"},
      {"no URL, focus on Load, keypad Enter", false, ID_LOAD, "KP_Enter"},
      {"no URL, focus on Quit, Space on the box's button", false, wxID_CANCEL, "space"},
      {"refused load, focus on the URL, Enter", true, ID_URL, "Return"},
      {"refused load, focus on Load, Space on the box's button", true, ID_LOAD, "space"},
      {"refused load, focus on Quit, keypad Enter", true, wxID_CANCEL, "KP_Enter"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Titled apart from the message box ("Orvanta") that the keyboard user looks for.
    gui_harness::FrameHolder window(false, "Orvanta main window");
    KeyboardUser user;
    Watchdog dog(c.name, &user, 50);
    BoxWatch watch;
    watch.Register();
    int answer = wxID_NONE;
    std::string failure;
    {
      WmsDialog dialog;
      ASSERT_TRUE(dialog.Create(window.frame, window.frame, "", false));
      Driver driver(&dialog, c, &user, &dog);
      driver.Start(kTickMs);
      answer = dialog.ShowModal();
      driver.Stop();
      failure = driver.failure;
    }
    watch.Unregister();
    EXPECT_EQ(failure, "");
    EXPECT_TRUE(gui_harness::WaitFor([&] { return user.Done(); }, 1500));
    EXPECT_EQ(user.Output(), "OK\n");
    EXPECT_EQ(answer, wxID_CANCEL);
    EXPECT_EQ(watch.opened, 1);
    EXPECT_EQ(watch.closed, 1);
    const wxString want = c.refused_load ? "unable to get a WMS Catalog"
                                         : "You must specify some WMS GetCapabilities URL";
    EXPECT_TRUE(watch.last_text.StartsWith(want)) << watch.last_text;
  }
}

// A loopback HTTP server on its own thread: "silent" accepts and never answers (a load that
// runs until it is cancelled), else it answers every request with `document` as text/xml.
class TinyServer {
 public:
  explicit TinyServer(std::string document, bool silent) : document_(std::move(document)), silent_(silent) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(fd_, 8) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length) != 0)
      return;
    port_ = ntohs(address.sin_port);
    if (!silent_) thread_ = std::thread([this] { Serve(); });
  }
  ~TinyServer() {
    stop_.store(true);
    if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/wms?REQUEST=GetCapabilities"; }
  bool Ok() const { return port_ > 0; }

 private:
  void Serve() {
    while (!stop_.load()) {
      const int client = accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      char buffer[4096];
      std::string request;
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = read(client, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, static_cast<size_t>(n));
      }
      const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\nContent-Length: " +
                                 std::to_string(document_.size()) + "\r\n\r\n" + document_;
      size_t sent = 0;
      while (sent < answer.size()) {
        const ssize_t n = write(client, answer.data() + sent, answer.size() - sent);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      close(client);
    }
  }
  std::string document_;
  bool silent_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Escape with real keys closes the datasource dialog while its load runs and right after a
// load, with the focus on the URL field that the load disabled: Escape is Quit whatever has the
// focus (it reached no handler before) and whatever is loading.
TEST(DatasourceDialogKeys, EscapeClosesTheDialogDuringAndAfterALoad) {
  std::string document;
  {
    std::ifstream in(std::string(ORVANTA_SOURCE_DIR) + "/tests/app/addlayer/caps_130.xml");
    document.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ASSERT_FALSE(document.empty());
  for (const bool during : {true, false}) {
    SCOPED_TRACE(during ? "during a load" : "right after a load");
    TinyServer server(document, during);
    ASSERT_TRUE(server.Ok());
    gui_harness::FrameHolder window(false, "Orvanta main window");
    KeyboardUser user;
    Watchdog dog(during ? "Escape during a load" : "Escape after a load", &user, 50);
    int answer = wxID_NONE;
    bool loading_at_escape = false, loaded = false;
    int step = 0, ticks = 0;
    {
      WmsDialog dialog;
      ASSERT_TRUE(dialog.Create(window.frame, window.frame, "", false));
      static_cast<wxTextCtrl *>(dialog.FindWindow(ID_URL))->SetValue(server.url());
      wxTimer tick;
      tick.Bind(wxEVT_TIMER, [&](wxTimerEvent &) {
        ++ticks;
        if (step == 0 && dialog.IsShownOnScreen() && dialog.IsActive()) {
          dialog.FindWindow(ID_URL)->SetFocus();
          step = 1;
        } else if (step == 1 && wxWindow::FindFocus() == dialog.FindWindow(ID_URL)) {
          wxCommandEvent load(wxEVT_BUTTON, ID_LOAD);
          load.SetEventObject(dialog.FindWindow(ID_LOAD));
          dialog.FindWindow(ID_LOAD)->GetEventHandler()->ProcessEvent(load);
          step = 2;
        } else if (step == 2 && (during ? dialog.IsLoading() : !dialog.IsLoading())) {
          loading_at_escape = dialog.IsLoading();
          loaded = dialog.GetCatalog() != nullptr;
          user.Start("escape_keys.py", "'Open a WMS datasource' 10");
          step = 3;
        } else if (step == 3 && user.Done() && dialog.IsModal()) {
          dialog.EndModal(wxID_ABORT);
        }
        if (ticks > 2500 && dialog.IsModal()) dialog.EndModal(wxID_ABORT);
      });
      tick.Start(kTickMs);
      answer = dialog.ShowModal();
      tick.Stop();
    }
    EXPECT_TRUE(gui_harness::WaitFor([&] { return user.Done(); }, 1500));
    EXPECT_EQ(user.Output(), "OK\n");
    EXPECT_EQ(answer, wxID_CANCEL);
    EXPECT_EQ(loading_at_escape, during);
    EXPECT_EQ(loaded, !during);
  }
}

}  // namespace

int main(int argc, char **argv) {
  return gui_harness::RunTests(argc, argv, {.home = "/tmp/orvanta-escape-test-XXXXXX"});
}
