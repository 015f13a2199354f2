// The seven settings through the store: order of reads and writes, defaults of missing keys,
// the geometry rule, and a round trip.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/core/private_file.h"
#include "app/core/settings.h"

namespace {

using orvanta::ViewerSettings;

class MemoryStore : public orvanta::SettingsStore {
 public:
  bool ReadString(const char *key, std::string *value) override {
    reads.push_back(key);
    auto it = values.find(key);
    if (it == values.end()) return false;
    *value = it->second;
    return true;
  }
  bool ReadInteger(const char *key, long long *value) override {
    reads.push_back(key);
    auto it = values.find(key);
    if (it == values.end()) return false;
    try {
      std::size_t used = 0;
      *value = std::stoll(it->second, &used);
      return used == it->second.size();
    } catch (...) {
      return false;
    }
  }
  void WriteString(const char *key, const std::string &value) override {
    writes.push_back(key);
    values[key] = value;
  }
  void WriteInteger(const char *key, long long value) override {
    writes.push_back(key);
    values[key] = std::to_string(value);
  }
  std::map<std::string, std::string> values;
  std::vector<std::string> reads, writes;
};

const std::vector<std::string> kOrder = {"Layout",    "PaneX",         "PaneY",     "PaneWidth", "PaneHeight",
                                         "HttpProxy", "LastDirectory", "Maximized", "WmsUrl"};

TEST(Settings, FirstStartGivesDefaults) {
  MemoryStore store;
  ViewerSettings s;
  s.perspective = "stale";
  s.http_proxy = "kept";
  LoadSettings(store, s);
  EXPECT_EQ(store.reads, kOrder);
  EXPECT_EQ(s.perspective, "");
  EXPECT_EQ(s.pane_x, -1);
  EXPECT_EQ(s.pane_height, -1);
  EXPECT_EQ(s.http_proxy, "kept");  // a missing proxy leaves the current one
  EXPECT_EQ(s.last_directory, "");
  EXPECT_FALSE(s.maximized);
  EXPECT_EQ(s.wms_url, "");
  EXPECT_FALSE(s.HasUsableGeometry());
}

TEST(Settings, RoundTripThroughTheStore) {
  MemoryStore store;
  ViewerSettings out;
  out.perspective = "layout2|name=map_view;caption=;state=768;dir=5|";
  out.pane_x = 10;
  out.pane_y = 20;
  out.pane_width = 1024;
  out.pane_height = 700;
  out.http_proxy = "proxy.example:3128";
  out.last_directory = "/home/u/Karten \xc3\xa4";
  out.maximized = true;
  out.wms_url = "http://127.0.0.1:8080/pallisto?service=WMS&request=GetCapabilities";
  SaveSettings(store, out);
  EXPECT_EQ(store.writes, kOrder);
  ViewerSettings in;
  LoadSettings(store, in);
  EXPECT_EQ(in.perspective, out.perspective);
  EXPECT_EQ(in.pane_x, 10);
  EXPECT_EQ(in.pane_y, 20);
  EXPECT_EQ(in.pane_width, 1024);
  EXPECT_EQ(in.pane_height, 700);
  EXPECT_EQ(in.http_proxy, out.http_proxy);
  EXPECT_EQ(in.last_directory, out.last_directory);
  EXPECT_TRUE(in.maximized);
  EXPECT_EQ(in.wms_url, out.wms_url);
  EXPECT_TRUE(in.HasUsableGeometry());
}

TEST(Settings, GeometryRule) {
  struct Case {
    const char *x, *y, *w, *h;
    bool usable;
  };
  const Case cases[] = {
      {"0", "0", "800", "600", true},           {"-5", "10", "800", "600", false}, {"10", "-1", "800", "600", false},
      {"10", "10", "0", "600", false},          {"10", "10", "800", "0", false},   {"1", "1", "1", "1", true},
      {"10", "10", "4294968096", "600", false},  // beyond 32 bits: treated as missing
      {"10", "10", "wide", "600", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.x) + "," + c.y + "," + c.w + "," + c.h);
    MemoryStore store;
    store.values = {{"PaneX", c.x}, {"PaneY", c.y}, {"PaneWidth", c.w}, {"PaneHeight", c.h}};
    ViewerSettings s;
    LoadSettings(store, s);
    EXPECT_EQ(s.HasUsableGeometry(), c.usable);
  }
}

std::string ReadWhole(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct TempFolder {
  std::string path;
  TempFolder() {
    char name[] = "/tmp/orvanta-private-file-XXXXXX";
    path = mkdtemp(name);
  }
  ~TempFolder() {
    std::remove((path + "/.Orvanta").c_str());
    rmdir(path.c_str());
  }
};

// The settings carry proxy credentials: whatever mode an old file had (or none), the file
// written is private, and it replaces the old one whole.
TEST(PrivateFile, ModeIsPrivateWhateverTheOldMode) {
  const std::string secret = "HttpProxy=http://user:s3cret@proxy.local:3128\n";
  for (int old_mode : {0644, 0666, -1}) {
    SCOPED_TRACE(old_mode);
    TempFolder folder;
    const std::string path = folder.path + "/.Orvanta";
    if (old_mode >= 0) {
      std::ofstream(path) << "Layout=old\n";
      ASSERT_EQ(chmod(path.c_str(), static_cast<mode_t>(old_mode)), 0);
    }
    std::string error;
    ASSERT_TRUE(orvanta::ReplaceFilePrivately(path, secret, &error)) << error;
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(ReadWhole(path), secret);
  }
}

// A process that dies after writing the new file and before the rename leaves the old file as
// it was (readers never see a part of the new one).
TEST(PrivateFile, CrashBeforeRenameKeepsOldFile) {
  TempFolder folder;
  const std::string path = folder.path + "/.Orvanta";
  const std::string old_text = "Layout=old\nHttpProxy=\n";
  std::ofstream(path) << old_text;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    orvanta::ReplaceFilePrivately(path, std::string(100000, 'x'), nullptr, [] { _exit(7); });
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);  // it stopped between the write and the rename
  EXPECT_EQ(ReadWhole(path), old_text);
  // The abandoned new file is private too; it is removed here so that the folder can go.
  int leftovers = 0;
  DIR *dir = opendir(folder.path.c_str());
  ASSERT_NE(dir, nullptr);
  while (const dirent *entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || name == ".Orvanta") continue;
    ++leftovers;
    struct stat st {};
    ASSERT_EQ(stat((folder.path + "/" + name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << name;
    std::remove((folder.path + "/" + name).c_str());
  }
  closedir(dir);
  EXPECT_EQ(leftovers, 1);
}

// A folder that cannot be written: the old file stays and the error says why.
TEST(PrivateFile, FailureLeavesOldFile) {
  std::string error;
  EXPECT_FALSE(orvanta::ReplaceFilePrivately("/nonexistent-folder/.Orvanta", "x", &error));
  EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
}

// A settings file that is a symbolic link (to a file in another folder, or a dangling relative
// one): the link stays and the file it names gets the new text, made in that file's folder.
TEST(PrivateFile, ASymlinkedFileIsWrittenThroughTheLink) {
  for (const bool dangling : {false, true}) {
    SCOPED_TRACE(dangling ? "dangling relative link" : "link to a file elsewhere");
    TempFolder home, elsewhere;
    const std::string target = elsewhere.path + "/.Orvanta";
    const std::string link = home.path + "/.Orvanta";
    if (!dangling) std::ofstream(target) << "Layout=old\n";
    const std::string link_text = dangling ? "../" + elsewhere.path.substr(elsewhere.path.rfind('/') + 1) + "/.Orvanta"
                                           : target;
    ASSERT_EQ(symlink(link_text.c_str(), link.c_str()), 0);
    std::string error;
    ASSERT_TRUE(orvanta::ReplaceFilePrivately(link, "Layout=new\n", &error)) << error;
    struct stat st {};
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced";
    EXPECT_EQ(ReadWhole(target), "Layout=new\n");
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    std::remove(link.c_str());
  }
}

// Every entry below `root`, a link with its text and a file with its mode and bytes, sorted.
std::vector<std::string> EntriesBelow(const std::string &root) {
  namespace fs = std::filesystem;
  std::vector<std::string> out;
  for (const fs::directory_entry &e : fs::recursive_directory_iterator(root)) {
    const std::string name = e.path().lexically_relative(root).string();
    struct stat st {};
    if (lstat(e.path().c_str(), &st) != 0) {
      out.push_back(name + " (gone)");
    } else if (S_ISLNK(st.st_mode)) {
      out.push_back(name + " -> " + fs::read_symlink(e.path()).string());
    } else if (S_ISDIR(st.st_mode)) {
      out.push_back(name + "/");
    } else {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
      out.push_back(name + " " + mode + " = " + ReadWhole(e.path().string()));
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A chain of links is followed to the file its last link names, each relative text read from
// the folder of its own link as the system reads it (through a linked folder too): that file
// gets the text, private, made there when it was not yet, and every link stays as it was.
// Links that go round fail with ELOOP and nothing is written.
TEST(PrivateFile, LinkChainsReachTheirFileAndLoopsFail) {
  struct Case {
    const char *name;
    // The links below the case's folder, "name -> text" ("@" in a text: the folder's own
    // path); the first is the one written to.
    std::vector<std::pair<std::string, std::string>> links;
    const char *old_file;  // made before the save (mode 0644), or none
    const char *written;   // the file that gets the text; none: the save fails with ELOOP
  };
  const Case cases[] = {
      {"two relative links in other folders, to a file",
       {{"home/.Orvanta", "../links/second"}, {"links/second", "../files/settings"}},
       "files/settings",
       "files/settings"},
      {"two relative links in other folders, to no file yet",
       {{"home/.Orvanta", "../links/second"}, {"links/second", "../files/settings"}},
       nullptr,
       "files/settings"},
      {"an absolute link, then a relative one, to no file yet",
       {{"home/.Orvanta", "@/links/second"}, {"links/second", "../files/settings"}},
       nullptr,
       "files/settings"},
      {"a relative link through a linked folder, to no file yet",
       {{"home/.Orvanta", "../shelf/settings"}, {"shelf", "files"}},
       nullptr,
       "files/settings"},
      {"a link to itself", {{"home/.Orvanta", ".Orvanta"}}, nullptr, nullptr},
      {"two links that go round",
       {{"home/.Orvanta", "../links/back"}, {"links/back", "../home/.Orvanta"}},
       nullptr,
       nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    char name[] = "/tmp/orvanta-link-chain-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const std::string root = name;
    for (const char *folder : {"home", "links", "files"}) ASSERT_EQ(mkdir((root + "/" + folder).c_str(), 0755), 0);
    for (auto [link, text] : c.links) {
      for (std::size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, root);
      ASSERT_EQ(symlink(text.c_str(), (root + "/" + link).c_str()), 0) << link;
    }
    if (c.old_file != nullptr) {
      std::ofstream(root + "/" + c.old_file) << "old\n";
      ASSERT_EQ(chmod((root + "/" + c.old_file).c_str(), 0644), 0);
    }
    const std::vector<std::string> before = EntriesBelow(root);
    std::string error;
    const bool saved = orvanta::ReplaceFilePrivately(root + "/" + c.links[0].first, "new\n", &error);
    std::vector<std::string> want = before;
    if (c.written != nullptr) {
      EXPECT_TRUE(saved) << error;
      // The named file alone changes: it is there now, private, with the new text.
      const std::string written = c.written;
      std::erase_if(want, [&](const std::string &e) { return e.rfind(written + " ", 0) == 0; });
      want.push_back(written + " 0600 = new\n");
      std::sort(want.begin(), want.end());
    } else {
      EXPECT_FALSE(saved);
      const std::string reason = std::string(": ") + std::strerror(ELOOP);
      EXPECT_TRUE(error.size() > reason.size() &&
                  error.compare(error.size() - reason.size(), reason.size(), reason) == 0)
          << error;
      EXPECT_NE(error.find(root + "/" + c.links[0].first), std::string::npos) << error;
    }
    EXPECT_EQ(EntriesBelow(root), want);
    std::filesystem::remove_all(root);
  }
}

}  // namespace
