// The seven settings through the store: order of reads and writes, defaults of missing keys,
// the geometry rule, and a round trip.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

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

const std::vector<std::string> kOrder = {"Layout",     "PaneX",     "PaneY",        "PaneWidth",
                                         "PaneHeight", "HttpProxy", "LastDirectory"};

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

}  // namespace
