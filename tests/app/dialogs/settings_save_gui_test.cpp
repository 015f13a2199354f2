// Quitting the viewer when its settings cannot be saved: one message box tells it, with the
// system's reason after a blank line, a real Return (XTest, from return_on_box.py) closes it,
// and the folders around ~/.Orvanta are as they were (no new file left behind). The failures
// are ones that no permission bypasses (the tests may run as root): a home below a plain file,
// a folder where the settings file goes, a link into a folder that does not exist, a write cut
// short by the process's file size limit (as a full disk cuts it), and links that go round.
// A link (or a chain of them) into a folder that exists is written through: every link stays
// and the file named gets the new settings, private. Every wait has a limit; a box that never
// closes ends the program with the step it hung at.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/wx.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "app/ui/frame.h"
#include "tests/app/frame_harness.h"
#include "tests/app/keyboard_user.h"

namespace {

namespace fs = std::filesystem;

using keyboard_user::KeyboardUser;
using keyboard_user::Watchdog;

// Notes the message boxes opened and closed and their texts; lets them run (for the keyboard
// user to answer), or answers them at once when no one is at the keyboard.
class BoxWatch : public wxModalDialogHook {
 public:
  explicit BoxWatch(bool let_run) : let_run_(let_run) {}
  int opened = 0, closed = 0;
  std::vector<std::string> texts;

 protected:
  int Enter(wxDialog *dialog) override {
    if (auto *box = dynamic_cast<wxMessageDialogBase *>(dialog)) {
      ++opened;
      texts.push_back(box->GetMessage().ToStdString(wxConvUTF8));
    }
    return let_run_ ? wxID_NONE : wxID_OK;
  }
  void Exit(wxDialog *dialog) override {
    if (dynamic_cast<wxMessageDialogBase *>(dialog) != nullptr) ++closed;
  }

 private:
  bool let_run_;
};

std::string ReadWhole(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWhole(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

// Every entry below `root` with its kind, a link's text and a file's bytes, in order.
std::string Listing(const std::string &root) {
  std::vector<std::string> lines;
  std::error_code code;
  for (auto it = fs::recursive_directory_iterator(root, code); !code && it != fs::recursive_directory_iterator();
       it.increment(code)) {
    const fs::path &path = it->path();
    const std::string name = path.lexically_relative(root).string();
    const fs::file_status status = fs::symlink_status(path);
    if (fs::is_symlink(status))
      lines.push_back(name + " -> " + fs::read_symlink(path).string());
    else if (fs::is_directory(status))
      lines.push_back(name + "/");
    else
      lines.push_back(name + " = " + ReadWhole(path.string()));
  }
  if (code) lines.push_back("(listing failed: " + code.message() + ")");
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string &line : lines) out += line + "\n";
  return out;
}

// A folder of its own for one case, below the harness's private home; HOME points into it
// while the case runs and back to the harness's home after it.
struct CaseFolder {
  std::string root;
  explicit CaseFolder(const char *name) : root(gui_harness::Home() + "/" + name) { fs::create_directories(root); }
  ~CaseFolder() {
    setenv("HOME", gui_harness::Home().c_str(), 1);
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  CaseFolder(const CaseFolder &) = delete;
  CaseFolder &operator=(const CaseFolder &) = delete;
};

// Quits the viewer through its Quit command and waits until its window is gone (the settings
// are saved, and a failure told, while it goes).
bool QuitViewer(MyFrame *frame) {
  bool gone = false;
  frame->Bind(wxEVT_DESTROY, [&gone, frame](wxWindowDestroyEvent &event) {
    if (event.GetEventObject() == frame) gone = true;
    event.Skip();
  });
  gui_harness::Command(frame, wxID_EXIT);
  return gui_harness::WaitFor(
      [&gone] {
        if (!gone) wxTheApp->ProcessIdle();
        return gone;
      },
      1500);
}

// One entry of a case's folder, its folders above it made as needed.
struct Entry {
  enum Kind { kFile, kLink } kind;
  std::string name;  // below the case's folder
  std::string text;  // a file's bytes, a link's text
};

void MakeEntries(const std::string &root, const std::vector<Entry> &entries) {
  for (const Entry &e : entries) {
    const fs::path path = fs::path(root) / e.name;
    fs::create_directories(path.parent_path());
    if (e.kind == Entry::kFile)
      WriteWhole(path.string(), e.text);
    else
      fs::create_symlink(e.text, path);
  }
}

struct FailureCase {
  const char *name;
  std::vector<Entry> entries;  // what the case's folder holds
  const char *home;            // the HOME to quit with, below the case's folder
  int code;                    // the errno whose text is the reason
  // When not 0, the most bytes a file of this process may have while the viewer quits: the
  // write of the new file stops part way, as on a full disk.
  rlim_t file_size_limit = 0;
};

// Sets the process's file size limit for as long as it lives (none when 0); a write beyond it
// fails with EFBIG instead of ending the process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) : active_(bytes != 0) {
    if (!active_) return;
    getrlimit(RLIMIT_FSIZE, &old_);
    old_signal_ = signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, old_.rlim_max};
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0) << std::strerror(errno);
  }
  ~FileSizeLimit() {
    if (!active_) return;
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, old_signal_);
  }
  FileSizeLimit(const FileSizeLimit &) = delete;
  FileSizeLimit &operator=(const FileSizeLimit &) = delete;

 private:
  bool active_;
  rlimit old_{};
  void (*old_signal_)(int) = SIG_DFL;
};

constexpr const char *kHeading = "The settings could not be saved.\n\n";

TEST(SettingsSave, AFailedSaveIsToldOnceAndLeavesTheFoldersAlone) {
  const FailureCase cases[] = {
      {"home below a plain file", {{Entry::kFile, "plain", "not a folder\n"}}, "plain/home", ENOTDIR},
      {"a folder where the settings file goes", {{Entry::kFile, "home/.Orvanta/inside", "kept\n"}}, "home", EISDIR},
      {"a link into a folder that does not exist",
       {{Entry::kLink, "home/.Orvanta", "../missing/.Orvanta"}},
       "home",
       ENOENT},
      {"a write that stops part way, an old file beside",
       {{Entry::kFile, "home/.Orvanta", "HttpProxy=http://old.example:8080\nLastDirectory=/srv/maps\n"}},
       "home",
       EFBIG,
       64},
      {"links that go round",
       {{Entry::kLink, "home/.Orvanta", "../loop/back"}, {Entry::kLink, "loop/back", "../home/.Orvanta"}},
       "home",
       ELOOP},
  };
  for (const FailureCase &c : cases) {
    SCOPED_TRACE(c.name);
    CaseFolder folder("failure");
    MakeEntries(folder.root, c.entries);
    const std::string home = folder.root + "/" + c.home;
    setenv("HOME", home.c_str(), 1);
    KeyboardUser user;
    Watchdog dog(c.name, &user, 60);
    dog.step.store("the viewer opens");
    MyFrame *frame = gui_harness::OpenFrame();
    frame->LoadConfig();
    const std::string before = Listing(folder.root);
    BoxWatch watch(true);
    watch.Register();
    user.Start("return_on_box.py", "Orvanta 20");
    dog.step.store("the viewer quits and Return closes the box");
    bool gone = false;
    {
      FileSizeLimit limit(c.file_size_limit);
      gone = QuitViewer(frame);
    }
    watch.Unregister();
    EXPECT_TRUE(gone) << "the main window did not go";
    EXPECT_TRUE(gui_harness::WaitFor([&] { return user.Done(); }, 2500));
    EXPECT_EQ(user.Output(), "OK\n");
    EXPECT_EQ(watch.opened, 1);
    EXPECT_EQ(watch.closed, 1);
    ASSERT_EQ(watch.texts.size(), 1u);
    const std::string &text = watch.texts[0];
    const std::string reason = std::string(": ") + std::strerror(c.code);
    EXPECT_EQ(text.rfind(kHeading, 0), 0u) << text;
    EXPECT_TRUE(text.size() > reason.size() && text.compare(text.size() - reason.size(), reason.size(), reason) == 0)
        << text;
    EXPECT_NE(text.find("/.Orvanta"), std::string::npos) << text;
    EXPECT_EQ(Listing(folder.root), before);
  }
}

struct LinkCase {
  const char *name;
  bool old_file;  // the file the links name is there at start (mode 0644), else made by the save
  // The links, each "name -> text" below the case's folder, the first one ~/.Orvanta.
  std::vector<std::pair<std::string, std::string>> links;
};

// A ~/.Orvanta that is a link to a file elsewhere (or the first of a chain of links): read
// through the link at start, written through it when the viewer quits, every link left as it
// was and the file it names private.
TEST(SettingsSave, ALinkedSettingsFileStaysALinkAndItsFileGetsTheSettings) {
  const LinkCase cases[] = {
      {"a link to a file in another folder", true, {{"home/.Orvanta", "../elsewhere/settings"}}},
      {"a chain of two links to a file not made yet",
       false,
       {{"home/.Orvanta", "../links/second"}, {"links/second", "../elsewhere/settings"}}},
  };
  for (const LinkCase &c : cases) {
    SCOPED_TRACE(c.name);
    CaseFolder folder("linked");
    const std::string home = folder.root + "/home";
    const std::string target = folder.root + "/elsewhere/settings";
    fs::create_directories(home);
    fs::create_directories(folder.root + "/elsewhere");
    fs::create_directories(folder.root + "/links");
    if (c.old_file) {
      WriteWhole(target, "HttpProxy=http://old.example:8080\nLastDirectory=/srv/maps\n");
      ASSERT_EQ(chmod(target.c_str(), 0644), 0);
    }
    for (const auto &[name, text] : c.links) fs::create_symlink(text, folder.root + "/" + name);
    setenv("HOME", home.c_str(), 1);

    Watchdog dog(c.name, nullptr, 60);
    dog.step.store("the viewer opens");
    MyFrame *frame = gui_harness::OpenFrame();
    frame->LoadConfig();
    if (c.old_file) {
      EXPECT_EQ(frame->GetHttpProxy(), "http://old.example:8080") << "the settings were not read through the link";
    }
    frame->SetHttpProxy("http://user:s3cret@proxy.example:3128");
    BoxWatch watch(false);
    watch.Register();
    dog.step.store("the viewer quits");
    const bool gone = QuitViewer(frame);
    watch.Unregister();
    EXPECT_TRUE(gone) << "the main window did not go";
    EXPECT_EQ(watch.opened, 0) << (watch.texts.empty() ? "" : watch.texts[0]);

    struct stat st {};
    for (const auto &[name, text] : c.links) {
      const std::string link = folder.root + "/" + name;
      ASSERT_EQ(lstat(link.c_str(), &st), 0) << name;
      EXPECT_TRUE(S_ISLNK(st.st_mode)) << name << ": the link was replaced";
      if (S_ISLNK(st.st_mode)) {
        EXPECT_EQ(fs::read_symlink(link).string(), text);
      }
    }
    ASSERT_EQ(lstat(target.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    const std::string saved = ReadWhole(target);
    EXPECT_NE(saved.find("HttpProxy=http://user:s3cret@proxy.example:3128\n"), std::string::npos) << saved;
    if (c.old_file) {
      EXPECT_NE(saved.find("LastDirectory=/srv/maps\n"), std::string::npos) << saved;
    }
    EXPECT_NE(saved.find("Layout="), std::string::npos) << saved;
    EXPECT_NE(saved.find("PaneWidth="), std::string::npos) << saved;
    // Nothing else in the folders: the new file was renamed over the old one (or to its name).
    std::string want = "elsewhere/\nelsewhere/settings = " + saved + "\nhome/\n";
    for (const auto &[name, text] : c.links)
      if (name.rfind("home/", 0) == 0) want += name + " -> " + text + "\n";
    want += "links/\n";
    for (const auto &[name, text] : c.links)
      if (name.rfind("links/", 0) == 0) want += name + " -> " + text + "\n";
    EXPECT_EQ(Listing(folder.root), want);
  }
}

}  // namespace

int main(int argc, char **argv) {
  // The toolkit's own caches and state go to a folder of their own, so that the listings of the
  // cases' folders hold only what the settings do.
  char xdg[] = "/tmp/orvanta-settings-save-xdg-XXXXXX";
  if (mkdtemp(xdg) == nullptr) return 1;
  for (const char *name : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
    setenv(name, xdg, 1);
  const int rc = gui_harness::RunTests(argc, argv, {.home = "/tmp/orvanta-settings-save-test-XXXXXX"});
  std::error_code ignored;
  fs::remove_all(xdg, ignored);
  return rc;
}
