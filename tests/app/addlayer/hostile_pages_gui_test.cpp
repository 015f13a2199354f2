// A server's titles and abstracts shown in the viewer's HTML windows load nothing: no local
// file, no other host, no other page. Two probes watch: a file-system handler asked first for
// every location the toolkit opens (it records and refuses), and inotify on a real local file
// the hostile markup names. A plain toolkit window given the same markup shows that both probes
// see what such a page asks for.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <wx/filesys.h>
#include <wx/html/htmlwin.h>
#include <wx/treectrl.h>
#include <wx/wx.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/core/html_text.h"
#include "app/ui/frame.h"
#include "app/ui/layer_info_dialog.h"
#include "app/ui/safe_html.h"
#include "app/ui/wms_dialog.h"
#include "tests/app/frame_harness.h"

namespace {

namespace wms_ids = wms_dialog_ids;

std::string g_base;  // the loopback server's base URL

// Asked before every other handler; records each location and opens none of them, so that a
// refused location still reaches the local handler behind it (which the inotify probe sees).
class ProbeHandler : public wxFileSystemHandler {
 public:
  bool CanOpen(const wxString &location) override {
    asked.push_back(location.ToStdString(wxConvUTF8));
    return false;
  }
  wxFSFile *OpenFile(wxFileSystem &, const wxString &) override { return nullptr; }
  std::vector<std::string> asked;
};

// Puts a handler at the front of the toolkit's list (AddHandler appends, after the local one).
struct HandlerList : wxFileSystem {
  static void PutFirst(wxFileSystemHandler *handler) { m_Handlers.Insert(handler); }
};

// A private folder with one file, watched for opens and reads.
class WatchedFile {
 public:
  WatchedFile() {
    char folder[] = "/tmp/orvanta-hostile-page-XXXXXX";
    if (mkdtemp(folder) == nullptr) return;
    folder_ = folder;
    path_ = folder_ + "/x.png";
    if (FILE *f = std::fopen(path_.c_str(), "wb")) {
      std::fputs("not an image", f);
      std::fclose(f);
    }
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0 && inotify_add_watch(fd_, folder_.c_str(), IN_OPEN | IN_ACCESS) < 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~WatchedFile() {
    if (fd_ >= 0) close(fd_);
    std::remove(path_.c_str());
    rmdir(folder_.c_str());
  }
  WatchedFile(const WatchedFile &) = delete;
  WatchedFile &operator=(const WatchedFile &) = delete;
  bool IsWatched() const { return fd_ >= 0; }
  const std::string &Path() const { return path_; }
  // Events since the last call (the kernel queues them when the open happens).
  int TakeEvents() {
    int events = 0;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n <= 0) return events;
      for (ssize_t at = 0; at < n;) {
        const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
        ++events;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

 private:
  std::string folder_, path_;
  int fd_ = -1;
};

std::string Replaced(std::string text, const std::string &from, const std::string &to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

struct Probes {
  ProbeHandler *handler = new ProbeHandler;
  WatchedFile file;
  Probes() { HandlerList::PutFirst(handler); }
  ~Probes() { delete wxFileSystem::RemoveHandler(handler); }
  Probes(const Probes &) = delete;
  Probes &operator=(const Probes &) = delete;
  // What the probes saw since the last call, as one text ("" when nothing).
  std::string Take() {
    std::string seen;
    for (const std::string &a : handler->asked) seen += "asked " + a + "; ";
    handler->asked.clear();
    if (const int events = file.TakeEvents(); events > 0) seen += std::to_string(events) + " file events";
    return seen;
  }
};

// What a hostile server may put into a title or an abstract; "{file}" is the watched file.
struct HostileText {
  const char *text;
  bool plain_window_loads;  // a plain toolkit window given it as markup opens something
  const char *link;         // a link the text holds, clicked in each window (or null)
};
const HostileText kHostile[] = {
    {.text = "<img src=\"file://{file}\">", .plain_window_loads = true, .link = nullptr},
    {.text = "<img src=\"{file}\">", .plain_window_loads = true, .link = nullptr},
    {.text = "<IMG SRC='probe:image'>", .plain_window_loads = true, .link = nullptr},
    {.text = "<img src=\"http://127.0.0.1:9/x.png\">", .plain_window_loads = true, .link = nullptr},
    {.text = "<body background=\"{file}\">text", .plain_window_loads = true, .link = nullptr},
    {.text = "</body></html><html><body background=\"probe:late\">", .plain_window_loads = true, .link = nullptr},
    {.text = "<a href=\"{file}\">a local page</a>", .plain_window_loads = false, .link = "{file}"},
    {.text = "<a href=\"probe:page\">another page</a>", .plain_window_loads = false, .link = "probe:page"},
    {.text = "<meta http-equiv=\"refresh\" content=\"0; url=probe:meta\">",
     .plain_window_loads = false,
     .link = nullptr},
};

// Counts the link events the windows send (their handlers and parents get them as ever).
struct LinkEvents : wxEventFilter {
  int count = 0;
  LinkEvents() { wxEvtHandler::AddFilter(this); }
  ~LinkEvents() override { wxEvtHandler::RemoveFilter(this); }
  LinkEvents(const LinkEvents &) = delete;
  LinkEvents &operator=(const LinkEvents &) = delete;
  int FilterEvent(wxEvent &event) override {
    if (event.GetEventType() == wxEVT_HTML_LINK_CLICKED) ++count;
    return Event_Skip;
  }
};

// Clicks `href` in `window` the way the toolkit reports a click on a link cell.
void Click(wxHtmlWindow *window, const std::string &href) {
  wxLogNull quiet;  // a plain window logs the page it could not open
  window->OnLinkClicked(wxHtmlLinkInfo(wxString::FromUTF8(href.c_str())));
}

// The dialogs' windows, and a plain one beside them for the probes' own check.
TEST(HostilePages, NoWindowLoadsWhatTheMarkupNames) {
  gui_harness::FrameHolder holder(false);
  WmsDialog dialog;
  ASSERT_TRUE(dialog.Create(holder.frame, holder.frame, "", false));
  WmsInfoDialog info;
  ASSERT_TRUE(info.Create(holder.frame, nullptr));
  Probes probes;
  ASSERT_TRUE(probes.file.IsWatched());
  const std::vector<std::pair<const char *, wxWindow *>> windows = {
      {"datasource title", dialog.FindWindow(wms_ids::ID_LAYER_TITLE)},
      {"datasource abstract", dialog.FindWindow(wms_ids::ID_LAYER_ABSTRACT)},
      {"layer infos", info.FindWindow("htmlWindow")},
  };
  auto *plain = new wxHtmlWindow(&dialog, wxID_ANY, wxDefaultPosition, wxSize(300, 200));
  for (const auto &[name, window] : windows) ASSERT_NE(dynamic_cast<SafeHtmlWindow *>(window), nullptr) << name;
  LinkEvents links;
  probes.Take();
  for (const HostileText &h : kHostile) {
    const std::string text = Replaced(h.text, "{file}", probes.file.Path());
    const std::string link = h.link != nullptr ? Replaced(h.link, "{file}", probes.file.Path()) : "";
    SCOPED_TRACE(text);
    // The probes see what the markup asks for in a plain window.
    plain->SetPage(wxString::FromUTF8(text.c_str()));
    if (!link.empty()) Click(plain, link);
    if (h.plain_window_loads || !link.empty())
      EXPECT_NE(probes.Take(), "") << "the probes missed what a plain window opened";
    else
      probes.Take();
    for (const auto &[name, window] : windows) {
      SCOPED_TRACE(name);
      auto *html = static_cast<wxHtmlWindow *>(window);
      // The page as a metadata page builds it: the text is shown, as written.
      html->SetPage(wxString::FromUTF8(orvanta::TextPage(text.c_str()).c_str()));
      EXPECT_EQ(probes.Take(), "");
      EXPECT_NE(html->ToText().Find(wxString::FromUTF8(text.substr(0, 6).c_str())), wxNOT_FOUND) << html->ToText();
      // As a title or abstract page: the markup with its line breaks, and nothing opened.
      html->SetPage(wxString::FromUTF8(orvanta::MarkupPage(text.c_str()).c_str()));
      EXPECT_EQ(probes.Take(), "");
      // The markup itself: the window still opens nothing, and a link is only reported.
      html->SetPage(wxString::FromUTF8(text.c_str()));
      const int reported = links.count;
      if (!link.empty()) Click(html, link);
      EXPECT_EQ(probes.Take(), "");
      EXPECT_EQ(links.count, reported + (link.empty() ? 0 : 1));
    }
  }
}

wxTreeItemId ChildNamed(wxTreeCtrl *tree, wxTreeItemId item, const wxString &text) {
  wxTreeItemIdValue cookie;
  for (wxTreeItemId c = tree->GetFirstChild(item, cookie); c.IsOk(); c = tree->GetNextChild(item, cookie))
    if (tree->GetItemText(c) == text) return c;
  return wxTreeItemId();
}

// The page a title or abstract is shown as: its text as markup, each line break made "<br>".
wxString PageOf(const std::string &text) {
  std::string page = "<html><body>";
  for (const char c : text) page += c == '\n' ? std::string("<br>") : std::string(1, c);
  return wxString::FromUTF8((page + "</body></html>").c_str());
}

// The whole way: a capabilities document from a loopback server, its layers chosen in the tree.
// Each title and abstract is shown as its own page (what a window that opens nothing makes of
// that page), and nothing the markup names is opened.
TEST(HostilePages, LoadedDocumentShowsTitlesAndAbstractsAsTheirPages) {
  gui_harness::FrameHolder holder(false);
  holder.frame->SetWmsUrl(g_base + "hostile_caps.xml");
  Probes probes;
  WmsDialog dialog;
  ASSERT_TRUE(dialog.Create(holder.frame, holder.frame, "", true));
  ASSERT_TRUE(gui_harness::WaitFor([&] { return !dialog.IsLoading(); }, 2000)) << "the load did not end";
  ASSERT_NE(dialog.GetCatalog(), nullptr);
  auto *tree = dynamic_cast<wxTreeCtrl *>(dialog.FindWindow("treeCtrl"));
  ASSERT_NE(tree, nullptr);
  auto *title = static_cast<wxHtmlWindow *>(dialog.FindWindow(wms_ids::ID_LAYER_TITLE));
  auto *abstract = static_cast<wxHtmlWindow *>(dialog.FindWindow(wms_ids::ID_LAYER_ABSTRACT));
  // The same pages in a window of the same kind: what the dialog must show.
  auto *reference = new SafeHtmlWindow(&dialog, wxID_ANY, wxDefaultPosition, wxSize(300, 200), 0, "reference");
  const auto shown_as = [&](const std::string &text) {
    reference->SetPage(PageOf(text));
    return reference->ToText();
  };
  const std::string base = g_base;
  const std::string root_abstract = "<body background=\"probe:root-background\"><img src=\"" + base +
                                    "wms?REQUEST=GetMap&WIDTH=1&HEIGHT=1\">\n<a href=\"probe:root-link\">here</a>"
                                    "<meta http-equiv=\"refresh\" content=\"0; url=probe:root-meta\">";
  // The root is chosen once loaded.
  EXPECT_EQ(title->ToText(), shown_as("<img src=\"probe:root-title\">Root"));
  EXPECT_EQ(title->ToText().Find("<img"), wxNOT_FOUND) << "the title's markup shown as text";
  EXPECT_EQ(abstract->ToText(), shown_as(root_abstract));
  EXPECT_NE(abstract->ToText().Find("here"), wxNOT_FOUND) << abstract->ToText();
  EXPECT_EQ(probes.Take(), "");
  const wxTreeItemId roads = ChildNamed(tree, tree->GetRootItem(), "<img src=\"file:///etc/passwd\">");
  ASSERT_TRUE(roads.IsOk());
  tree->SelectItem(roads);
  EXPECT_EQ(title->ToText(), shown_as("<img src=\"file:///etc/passwd\">"));
  EXPECT_EQ(abstract->ToText(), shown_as("<img src=\"/etc/hostname\"><IMG SRC='probe:roads'></body></html><html><body "
                                         "background=probe:late>"));
  EXPECT_EQ(abstract->ToText().Find("IMG"), wxNOT_FOUND) << abstract->ToText();
  EXPECT_EQ(probes.Take(), "");
}

}  // namespace

int main(int argc, char **argv) {
  const char *base = std::getenv("ORVANTA_CAPS_URL");
  if (base == nullptr) return orvanta_test::SkipOrFail("no capabilities server (ORVANTA_CAPS_URL)");
  g_base = base;
  return gui_harness::RunTests(argc, argv, {.home = "/tmp/orvanta-hostile-pages-test-XXXXXX"});
}
