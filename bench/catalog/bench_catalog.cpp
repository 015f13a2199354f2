// The datasource dialog over a big real-like server (tests/fixtures/wms/make_big_capabilities.py:
// 1,018 layers, a root listing 7,000 reference systems, 1.6 MB), from "&Load" to the painted
// catalogue tree, the dialog's own loopback transfer, parsing, tree, lists and layout included;
// against libcurl fetching the same document from the same server, libxml2 reading it into a
// tree, and a plain wxTreeCtrl of the dialog tree's size and style (in a dialog shown before the
// clock, as ours is) filled with every layer's title as the layers nest, expanded and painted:
// both sides paint. Each round asks a fresh address (the server ignores the query), so that
// neither side reads a cache. On a private X display with openbox: without
// a display the program runs itself under tests/app/with_xvfb.py.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wx/wx.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "app/ui/frame.h"
#include "app/ui/wms_dialog.h"
#include "bench/bench_compare.h"
#include "bench/scratch_dir.h"

namespace {

// Serves `document` as text/xml to every request, one connection at a time, until it goes.
class DocumentServer {
 public:
  explicit DocumentServer(std::string document) : document_(std::move(document)) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(fd_, 16) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length) != 0)
      return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~DocumentServer() {
    stop_.store(true);
    if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
  }
  bool Ok() const { return port_ > 0; }
  std::string Url(int round) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/caps?REQUEST=GetCapabilities&round=" + std::to_string(round);
  }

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
      const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\nContent-Length: " +
                               std::to_string(document_.size()) + "\r\n\r\n";
      const std::string answer = head + document_;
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
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class BenchApp : public wxApp {
 public:
  bool OnInit() override { return true; }
};

void Pump() {
  wxTheApp->ProcessPendingEvents();
  wxTheApp->Yield(true);
}

// Pumps until done() holds (at most `seconds`); false when it never did.
template <typename Done>
bool PumpUntil(Done &&done, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Waits until `window` has been painted after this call.
bool Painted(wxWindow *window) {
  int paints = 0;
  const auto count = [&paints](wxPaintEvent &event) {
    ++paints;
    event.Skip();
  };
  window->Bind(wxEVT_PAINT, count);
  window->Refresh();
  const bool ok = PumpUntil([&] { return paints > 0; }, 30);
  window->Unbind(wxEVT_PAINT, count);
  return ok;
}

bool IsElement(const xmlNode *node, const char *name) {
  return node->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char *>(node->name), name) == 0;
}

// Every Layer element below node, as an item under parent (the first one found the tree's root)
// titled with its Title; the layers below a layer become its children.
void AddLayers(wxTreeCtrl *tree, xmlNode *node, wxTreeItemId parent) {
  for (xmlNode *c = node; c != nullptr; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    if (!IsElement(c, "Layer")) {
      AddLayers(tree, c->children, parent);
      continue;
    }
    wxString title;
    for (xmlNode *t = c->children; t != nullptr; t = t->next)
      if (IsElement(t, "Title")) {
        xmlChar *text = xmlNodeGetContent(t);
        if (text != nullptr) title = wxString::FromUTF8(reinterpret_cast<const char *>(text));
        xmlFree(text);
        break;
      }
    const wxTreeItemId item = parent.IsOk() ? tree->AppendItem(parent, title) : tree->AddRoot(title);
    AddLayers(tree, c->children, item);
  }
}

size_t Collect(char *data, size_t size, size_t count, void *out) {
  static_cast<std::string *>(out)->append(data, size * count);
  return size * count;
}

}  // namespace

int main(int argc, char **argv) {
  if (std::getenv("DISPLAY") == nullptr) {
    if (std::getenv("BENCH_CATALOG_UNDER_X") != nullptr) {
      std::fprintf(stderr, "bench_catalog: no display even under with_xvfb.py\n");
      return 1;
    }
    setenv("BENCH_CATALOG_UNDER_X", "1", 1);
    const std::string runner = std::string(ORVANTA_SOURCE_DIR) + "/tests/app/with_xvfb.py";
    execl(BENCH_PYTHON, BENCH_PYTHON, runner.c_str(), argv[0], static_cast<char *>(nullptr));
    std::fprintf(stderr, "bench_catalog: cannot run under %s\n", runner.c_str());
    return 1;
  }
  benchcmp::ScratchDir scratch("bench_catalog");
  if (!scratch.ok()) return 1;
  const std::string path = scratch.path() + "/caps.xml";
  const std::string make = std::string(BENCH_PYTHON) + " " + ORVANTA_SOURCE_DIR +
                           "/tests/fixtures/wms/make_big_capabilities.py " + path + " 1018 7000";
  if (std::system(make.c_str()) != 0) {
    std::fprintf(stderr, "bench_catalog: the document was not written\n");
    return 1;
  }
  std::string document;
  {
    std::ifstream in(path, std::ios::binary);
    document.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  DocumentServer server(document);
  if (!server.Ok()) return 1;
  setenv("no_proxy", "127.0.0.1", 1);
  setenv("NO_PROXY", "127.0.0.1", 1);
  setenv("HOME", scratch.path().c_str(), 1);  // no settings of the user's

  wxApp::SetInstance(new BenchApp);
  if (!wxEntryStart(argc, argv)) return 1;
  wxTheApp->CallOnInit();
  wxLog::SetLogLevel(wxLOG_Warning);
  auto *frame = new MyFrame("Orvanta      [free WMS viewer]", wxPoint(0, 0), wxSize(1600, 1000));
  frame->Show(true);
  wxTheApp->SetTopWindow(frame);
  frame->CreateDatabase();
  PumpUntil([frame] { return frame->GetToolBar() != nullptr && frame->GetToolBar()->IsShown(); }, 20);

  int round = 0;
  wxSize treeSize(330, 250);  // the dialog tree's, once our side has made one
  const auto ours = [&] {
    WmsDialog dialog;
    benchcmp::check(dialog.Create(frame, frame, "", false), "the datasource dialog was not made");
    static_cast<wxTextCtrl *>(dialog.FindWindow(wms_dialog_ids::ID_URL))->SetValue(server.Url(++round));
    dialog.Show(true);
    benchcmp::check(Painted(&dialog), "the datasource dialog was not painted");
    auto *tree = dynamic_cast<wxTreeCtrl *>(dialog.FindWindow("treeCtrl"));
    if (tree != nullptr) treeSize = tree->GetSize();  // the peer's tree gets the same size
    const double t = benchcmp::seconds([&] {
      dialog.StartLoad();
      benchcmp::check(PumpUntil([&] { return !dialog.IsLoading(); }, 60), "the load did not end");
      benchcmp::check(tree != nullptr && Painted(tree), "the catalogue tree was not painted");
    });
    benchcmp::check(dialog.GetCatalog() != nullptr && tree->GetCount() == 1018u, "the catalogue is not whole");
    dialog.Show(false);
    return t;
  };
  const auto peer = [&] {
    wxDialog dialog(frame, wxID_ANY, "peer", wxDefaultPosition, wxDefaultSize);
    auto *tree = new wxTreeCtrl(&dialog, wxID_ANY, wxDefaultPosition, treeSize, wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT);
    dialog.Fit();
    dialog.Show(true);
    benchcmp::check(Painted(&dialog), "the peer's dialog was not painted");
    const double t = benchcmp::seconds([&] {
      std::string body;
      CURL *curl = curl_easy_init();
      const std::string url = server.Url(++round);
      curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
      curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
      curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
      const bool fetched = curl_easy_perform(curl) == CURLE_OK;
      curl_easy_cleanup(curl);
      xmlDoc *doc = fetched ? xmlReadMemory(body.data(), static_cast<int>(body.size()), "caps.xml", nullptr,
                                            XML_PARSE_NONET | XML_PARSE_HUGE)
                            : nullptr;
      if (doc != nullptr) AddLayers(tree, xmlDocGetRootElement(doc), wxTreeItemId());
      if (doc != nullptr) xmlFreeDoc(doc);
      tree->ExpandAll();
      benchcmp::check(Painted(tree), "the peer's tree was not painted");
    });
    benchcmp::check(tree->GetCount() == 1018u, "the peer's tree does not hold 1,018 layers");
    dialog.Show(false);
    return t;
  };
  const benchcmp::Pair p = benchcmp::interleave(ours, peer);
  benchcmp::report("datasource dialog: 1,018-layer capabilities (7,000 systems) from loopback to the painted tree",
                   "libcurl fetch + libxml2 tree + wxTreeCtrl filled, expanded, painted", p);
  std::printf("goal: the painted tree within 1 s of the load; median %s\n", benchcmp::timeText(p.ours.median).c_str());
  frame->Destroy();
  for (int i = 0; i < 5; ++i) wxTheApp->ProcessIdle();
  wxEntryCleanup();
  return benchcmp::exitStatus();
}
