// The fetch worker against a loopback GetMap server (tests/app/mapview/wms_stub.py): pixels
// land in the right requests, a layer whose server answers no image is asked once a run, cached
// images need no server, abort stops before any request, and the detached worker's results
// are read from another thread the way the map view's timer reads them.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cfloat>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/core/image_request.h"
#include "app/core/map_stack.h"
#include "tests/app/layer_fixture.h"
#include "tests/app/loopback_server.h"
#include "tests/app/plain_get.h"

namespace {

using namespace orvanta;

// Polls `ready` until it holds or `limit` has passed; whether it held.
template <class Ready>
bool WaitUntil(Ready ready, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class StubServer {
 public:
  StubServer() : server_(std::string(ORVANTA_SOURCE_DIR) + "/tests/app/mapview/wms_stub.py") {}
  bool Ok() const { return server_.Ok(); }
  std::string Url() const { return server_.url(); }
  // GetMap requests the server got for a layer, over a plain socket (no client of ours).
  int Count(const char *layer) const { return std::atoi(Get(std::string("/count?layer=") + layer).c_str()); }
  // The server's connection figures: most open at once, opened in all (this query's own
  // connection left out), most requests at once.
  struct Stats {
    int max_open = -1, opened = -1, max_busy = -1;
  };
  Stats ConnectionStats() const {
    Stats s;
    if (std::sscanf(Get("/stats").c_str(), "%d %d %d", &s.max_open, &s.opened, &s.max_busy) == 3) s.opened -= 1;
    return s;
  }
  void ResetStats() const { Get("/reset"); }
  // Connections open at the server right now, this query's own one left out.
  int OpenNow() const {
    Stats s;
    int open = -1;
    if (std::sscanf(Get("/stats").c_str(), "%d %d %d %d", &s.max_open, &s.opened, &s.max_busy, &open) != 4) return -1;
    return open - 1;
  }

 private:
  std::string Get(const std::string &path) const { return plain_get::PlainGet(server_.port(), path); }

  LoopbackServer server_;
};

// A layer of the stub in EPSG:3857 whose box is (0, 0)-(width, height), asked for in 100-px viewer
// tiles unless `tiled` is 0.
MapLayer *TiledLayer(MapService *service, const char *name, double width, double height, int tiled = 1) {
  MapLayerInfo info;
  info.name = name;
  info.title = name;
  info.request.tiled = tiled;
  info.request.tile_width = 100;
  info.request.tile_height = 100;
  info.request.version = "1.1.1";
  info.request.format = "image/png";
  info.request.crs = "EPSG:3857";
  info.request.bbox = {.minx = 0, .miny = 0, .maxx = width, .maxy = height};
  info.geo_bbox = {.minx = 0, .miny = 0, .maxx = width, .maxy = height};
  info.min_scale_denominator = DBL_MAX;
  info.max_scale_denominator = DBL_MAX;
  return new MapLayer(service, std::move(info));
}

class FetchWorker : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("no_proxy", "127.0.0.1", 1);
    setenv("NO_PROXY", "127.0.0.1", 1);
    server_ = std::make_unique<StubServer>();
    ASSERT_TRUE(server_->Ok()) << "the loopback server did not start";
    cache_ = hv2_create_wms_cache();
    url_ = server_->Url();
    service_ = new MapService(layer_fixture::ServiceInfo(url_.c_str(), "stub", 2048));
    service_ = stack_.AddService(service_);
    // Bottom: 2 x 2 viewer tiles of 100 px over (0,0)-(200,200); top: one layer that never decodes.
    stack_.PushLayer(Layer("good", 1));
    stack_.PushLayer(Layer("broken", 0));
  }
  void TearDown() override {
    if (cache_ != nullptr) hv2_destroy_wms_cache(cache_);
  }
  MapLayer *Layer(const char *name, int tiled) { return TiledLayer(service_, name, 200, 200, tiled); }
  RequestList Requests() {
    RequestList list;
    for (MapLayer *l = stack_.GetOldest(); l != nullptr; l = l->GetPrev())
      AddLayerRequests(list, l, cache_, nullptr, 0, 0, 200, 200, 1.0, 200, 200);
    return list;
  }

  std::unique_ptr<StubServer> server_;
  hv2_wms_cache *cache_ = nullptr;
  std::string url_;
  MapStack stack_;
  MapService *service_ = nullptr;
};

TEST_F(FetchWorker, PassesPixelsAndCache) {
  RequestList list = Requests();
  ASSERT_EQ(list.size(), 5u);
  std::atomic<bool> abort{false};
  RunRequestPasses(LayerKeysBottomUp(stack_.GetOldest()), list, abort);
  for (const auto &r : list) {
    EXPECT_FALSE(r->IsWaiting());
    if (std::strcmp(r->GetName(), "broken") == 0) {
      EXPECT_FALSE(r->IsReady());
      continue;
    }
    ASSERT_TRUE(r->IsReady()) << r->GetMinX() << "," << r->GetMinY();
    const unsigned char *p = r->GetRgba();
    ASSERT_NE(p, nullptr);
    // Last pixel of the buffer: its colour tells which box the server drew.
    const unsigned char *last = p + (100 * 100 - 1) * 4;
    EXPECT_EQ(last[0], static_cast<int>(r->GetMinX()) % 256);
    EXPECT_EQ(last[1], static_cast<int>(r->GetMinY()) % 256);
    EXPECT_EQ(last[2], 7);
    EXPECT_EQ(last[3], 255);  // alpha 200 decodes through a mask: present
    EXPECT_EQ(r->GetPixelX(), static_cast<int>(r->GetMinX()));
    EXPECT_EQ(r->GetPixelY(), 100 - static_cast<int>(r->GetMinY()));
  }
  EXPECT_EQ(server_->Count("good"), 4);
  // No server call in the cache pass, then one: an answer that is no image is what the server
  // answers, so later passes do not ask again; its reason stays with the layer.
  EXPECT_EQ(server_->Count("broken"), 1);
  EXPECT_EQ(LayerFailure(list, LayerKey{"broken", false}),
            "the answer is not an image of a supported type: text/plain");
  EXPECT_EQ(LayerFailure(list, LayerKey{"good", false}), "");

  // The same view again: every good image comes from the cache.
  RequestList again = Requests();
  RunRequestPasses(LayerKeysBottomUp(stack_.GetOldest()), again, abort);
  int ready = 0;
  for (const auto &r : again) ready += r->IsReady() ? 1 : 0;
  EXPECT_EQ(ready, 4);
  EXPECT_EQ(server_->Count("good"), 4);
  EXPECT_EQ(server_->Count("broken"), 2);

  // Aborted before it starts: nothing is released or fetched.
  RequestList aborted = Requests();
  abort.store(true);
  RunRequestPasses(LayerKeysBottomUp(stack_.GetOldest()), aborted, abort);
  for (const auto &r : aborted) {
    EXPECT_TRUE(r->IsWaiting());
    EXPECT_FALSE(r->IsReady());
  }
  EXPECT_EQ(server_->Count("broken"), 2);
}

TEST_F(FetchWorker, ConcurrentFetchesReuseAtMostFourConnections) {
  // 8 x 8 viewer tiles of 100 px: one layer, one pass of 64 requests.
  auto *layer = TiledLayer(service_, "many", 800, 800);
  stack_.PushLayer(layer);
  RequestList list;
  ASSERT_EQ(AddLayerRequests(list, layer, cache_, nullptr, 0, 0, 800, 800, 1.0, 800, 800), 64);
  server_->ResetStats();
  std::atomic<bool> abort{false};
  const long opened = RunRequestPasses({LayerKey{"many", false}}, list, abort);
  const StubServer::Stats stats = server_->ConnectionStats();
  for (const auto &r : list) EXPECT_TRUE(r->IsReady()) << r->GetMinX() << "," << r->GetMinY();
  EXPECT_EQ(server_->Count("many"), 64);
  EXPECT_LE(stats.max_open, kMaxConnectionsPerHost);
  EXPECT_GE(stats.max_busy, 2) << "the requests of a pass were fetched one at a time";
  EXPECT_LE(stats.max_busy, kMaxConnectionsPerHost);
  // Kept open and reused: no more connections than the limit for all 64 requests.
  EXPECT_GE(stats.opened, 1);
  EXPECT_LE(stats.opened, kMaxConnectionsPerHost);
  EXPECT_EQ(opened, stats.opened);

  // A second view of the same layer comes from the cache alone.
  RequestList again;
  AddLayerRequests(again, layer, cache_, nullptr, 0, 0, 800, 800, 1.0, 800, 800);
  RunRequestPasses({LayerKey{"many", false}}, again, abort);
  for (const auto &r : again) EXPECT_TRUE(r->IsReady());
  EXPECT_EQ(server_->Count("many"), 64);
}

TEST_F(FetchWorker, CancelledRunEndsEarly) {
  // A slow layer of 16 tiles, cancelled while its first transfers are in flight.
  auto *layer = TiledLayer(service_, "slow", 400, 400);
  stack_.PushLayer(layer);
  RequestList list;
  ASSERT_EQ(AddLayerRequests(list, layer, cache_, nullptr, 0, 0, 400, 400, 1.0, 400, 400), 16);
  std::atomic<bool> abort{false};
  std::thread canceller([this, &abort] {
    // Cancelled once the server has the first transfers (each takes it 0.3 s to answer).
    EXPECT_TRUE(WaitUntil([this] { return server_->Count("slow") > 0; }, std::chrono::seconds(20)))
        << "no transfer reached the server";
    abort.store(true);
  });
  RunRequestPasses({LayerKey{"slow", false}}, list, abort);
  canceller.join();
  int ready = 0;
  for (const auto &r : list) ready += r->IsReady() ? 1 : 0;
  EXPECT_LT(ready, 16);
  // The transfers in flight ended and no later one started: once the server has closed every
  // connection of the run, it saw only the first few.
  EXPECT_TRUE(WaitUntil([this] { return server_->OpenNow() == 0; }, std::chrono::seconds(20)))
      << "connections of the cancelled run stayed open";
  EXPECT_LE(server_->Count("slow"), 2 * kMaxConnectionsPerHost);
}

TEST_F(FetchWorker, WorkerAndReader) {
  RequestList list = Requests();
  std::atomic<bool> abort{false};
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  RequestWorker worker;
  worker.Start(LayerKeysBottomUp(stack_.GetOldest()), &list, &abort, [&] {
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
    cv.notify_one();
  });
  // The reader takes images over as soon as they are ready, as the progress timer does.
  int drawn = 0;
  const auto take = [&] {
    for (const auto &r : list) {
      if (r->IsWaiting() || !r->IsReady() || r->IsDrawn()) continue;
      const orvanta::RgbaPixels pixels = r->SetDrawn();
      if (pixels != nullptr) {
        EXPECT_EQ(pixels[3], 255);
        ++drawn;
      }
    }
  };
  {
    std::unique_lock<std::mutex> lock(mutex);
    while (!done) {
      lock.unlock();
      take();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      lock.lock();
      cv.wait_for(lock, std::chrono::milliseconds(5));
    }
  }
  worker.Join();
  take();
  EXPECT_EQ(drawn, 4);
  for (const auto &r : list) {
    if (std::strcmp(r->GetName(), "good") == 0) {
      EXPECT_TRUE(r->IsDrawn());
    }
  }
  // Drawn images are not fetched again by later passes of their layer.
  EXPECT_EQ(server_->Count("good"), 4);
}

// A service of the stub at `url`.
MapService *StubService(const char *title, const std::string &url) {
  return new MapService(layer_fixture::ServiceInfo(url.c_str(), title, 2048));
}


// Servers that never answer end the run through the deadline of its transfers: every request
// is given up with the reason of its server, and none is asked again.
TEST_F(FetchWorker, StalledAndDeadServersEndOnTheirDeadlines) {
  hv2_wms_request_options limits;
  hv2_init_wms_request_options(&limits);
  limits.deadline_ms = 1500;
  limits.connect_timeout = 1;
  // A port that refuses, and one whose queue is full so that connections never complete.
  int full = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(full, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(full, 0), 0);
  socklen_t len = sizeof addr;
  getsockname(full, reinterpret_cast<sockaddr *>(&addr), &len);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    int c = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    (void)connect(c, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    fillers.push_back(c);
  }
  const std::string full_url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/wms?";
  int closed = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in gone{};
  gone.sin_family = AF_INET;
  gone.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(closed, reinterpret_cast<sockaddr *>(&gone), sizeof gone), 0);
  len = sizeof gone;
  getsockname(closed, reinterpret_cast<sockaddr *>(&gone), &len);
  const std::string refused_url = "http://127.0.0.1:" + std::to_string(ntohs(gone.sin_port)) + "/wms?";
  close(closed);  // nothing listens there now

  struct Case {
    const char *what;
    std::string url;
    const char *layer;
    double width;  // map units: tiles of 100
    const char *reason;
  } cases[] = {
      {"4 stalled tiles", url_, "stall", 400, "timed out"},
      {"12 stalled tiles", url_, "stall", 1200, "timed out"},
      {"a host that never completes a connection", full_url, "dead", 400, "CURL error"},
      {"a host that refuses", refused_url, "dead", 400, "Couldn't connect"},
  };
  for (const Case &c : cases) {
    const int before = server_->Count("stall");
    MapService *service = StubService(c.what, c.url);
    MapStack stack;
    service = stack.AddService(service);
    MapLayer *layer = TiledLayer(service, c.layer, c.width, 100);
    stack.PushLayer(layer);
    RequestList list;
    const int n =
        AddLayerRequests(list, layer, cache_, nullptr, 0, 0, c.width, 100, 1.0, static_cast<int>(c.width), 100);
    std::atomic<bool> abort{false};
    RunRequestPasses(LayerKeysBottomUp(stack.GetOldest()), list, abort, &limits);
    const std::string why = LayerFailure(list, LayerKey{c.layer, false});
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
    for (const auto &r : list) EXPECT_TRUE(r->IsGivenUp()) << c.what;
    // Asked once each at most (those still waiting for a connection at the deadline never
    // reach the server): a transfer that timed out is not asked again by later passes.
    if (std::strcmp(c.layer, "stall") == 0) {
      EXPECT_LE(server_->Count("stall") - before, n) << c.what;
    }
  }
  for (int f : fillers) close(f);
  close(full);
}

TEST_F(FetchWorker, StalledLayerDelaysNoOtherServer) {
  // The bottom layer stalls on this server; the top one is served by another.
  StubServer other;
  ASSERT_TRUE(other.Ok());
  const std::string other_url = other.Url();
  MapStack stack;
  MapService *a = stack.AddService(StubService("a", url_));
  MapService *b = stack.AddService(StubService("b", other_url));
  for (auto [service, name] : {std::pair{a, "stall"}, std::pair{b, "good"}})
    stack.PushLayer(TiledLayer(service, name, 400, 100));
  RequestList list;
  for (MapLayer *l = stack.GetOldest(); l != nullptr; l = l->GetPrev())
    AddLayerRequests(list, l, cache_, nullptr, 0, 0, 400, 100, 1.0, 400, 100);
  ASSERT_EQ(list.size(), 8u);
  hv2_wms_request_options limits;
  hv2_init_wms_request_options(&limits);
  limits.deadline_ms = 3000;
  std::atomic<bool> abort{false};
  std::atomic<bool> done{false};
  std::thread worker([&] {
    RunRequestPasses(LayerKeysBottomUp(stack.GetOldest()), list, abort, &limits);
    done.store(true, std::memory_order_release);
  });
  // Order, not seconds: every image of the healthy server is ready while the run still waits
  // for the stalled one (whose transfers end only on their deadline), and none of those is.
  bool healthy_first = false;
  int stalled_ready_then = -1;
  while (!done.load(std::memory_order_acquire)) {
    int ready = 0, stalled = 0;
    for (const auto &r : list) {
      const bool good = std::strcmp(r->GetName(), "good") == 0;
      ready += good && r->IsReady() ? 1 : 0;
      stalled += !good && r->IsReady() ? 1 : 0;
    }
    if (ready == 4 && !healthy_first && !done.load(std::memory_order_acquire)) {
      healthy_first = true;
      stalled_ready_then = stalled;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  worker.join();
  EXPECT_TRUE(healthy_first) << "the stalled layer held the other server's images back";
  EXPECT_EQ(stalled_ready_then, 0);
  EXPECT_NE(LayerFailure(list, LayerKey{"stall", false}).find("timed out"), std::string::npos);
  EXPECT_EQ(LayerFailure(list, LayerKey{"good", false}), "");
}

TEST_F(FetchWorker, OwnedWorkerIsJoinedBeforeItsRequestsGo) {
  RequestList list = Requests();
  std::atomic<bool> abort{false};
  std::atomic<int> notices{0};
  {
    RequestWorker worker;
    worker.Start(LayerKeysBottomUp(stack_.GetOldest()), &list, &abort, [&] { notices.fetch_add(1); });
    EXPECT_TRUE(worker.IsStarted());
    worker.Join();
    EXPECT_EQ(notices.load(), 1);
    int ready = 0;
    for (const auto &r : list) ready += r->IsReady() ? 1 : 0;
    EXPECT_EQ(ready, 4);
    // Started again over a slow layer and destroyed at once with the flag set: the destructor
    // waits for the thread, which ends within a poll step.
    MapLayer *slow = TiledLayer(service_, "slow", 400, 400);
    stack_.PushLayer(slow);
    RequestList more;
    AddLayerRequests(more, slow, cache_, nullptr, 0, 0, 400, 400, 1.0, 400, 400);
    list.swap(more);
    worker.Start({LayerKey{"slow", false}}, &list, &abort, [&] { notices.fetch_add(1); });
    abort.store(true);
  }
  EXPECT_EQ(notices.load(), 2);
}

TEST_F(FetchWorker, TileServiceLayer) {
  const char *request =
      "request=GetMap&layers=tiles&srs=EPSG:3857&format=image/png&styles=&width=100&height=100&"
      "bbox=0,0,100,100";
  char *text = static_cast<char *>(std::malloc(std::strlen(request) + 1));
  std::memcpy(text, request, std::strlen(request) + 1);
  hv2_wms_tile_pattern *pattern = hv2_create_wms_tile_pattern(text);
  ASSERT_NE(pattern, nullptr);
  auto *layer = new MapLayer(service_, [&] {
    MapTiledLayerInfo info;
    info.name = "tiles";
    info.title = "Tiles";
    info.bbox = {.minx = 0, .miny = 0, .maxx = 200, .maxy = 200};
    return info;
  }());
  // Two levels: 2 and 1 map units per pixel.
  layer->GetTiledGroup()->AddTilePattern(pattern, "EPSG:3857", 100, 100, 0, 200, 200, 200);
  layer->GetTiledGroup()->AddTilePattern(pattern, "EPSG:3857", 100, 100, 0, 200, 100, 100);
  hv2_destroy_wms_tile_pattern(pattern);
  layer->GetTiledGroup()->UpdateResolutions();
  stack_.PushLayer(layer);
  EXPECT_EQ(stack_.GetAllowedResolutions(), std::vector<double>({2.0, 1.0}));

  RequestList list;
  // Not a level of the group: no request at all.
  EXPECT_EQ(AddLayerRequests(list, layer, cache_, nullptr, 0, 0, 150, 150, 1.5, 100, 100), 0);
  ASSERT_EQ(AddLayerRequests(list, layer, cache_, nullptr, 0, 0, 200, 200, 1.0, 200, 200), 4);
  std::atomic<bool> abort{false};
  RunRequestPasses(LayerKeysBottomUp(stack_.GetOldest()), list, abort);
  for (const auto &r : list) {
    EXPECT_TRUE(r->IsTile());
    EXPECT_STREQ(r->GetName(), "tiles");  // the group's name is the key
    ASSERT_TRUE(r->IsReady()) << r->GetMinX() << "," << r->GetMinY();
    const unsigned char *last = r->GetRgba() + (100 * 100 - 1) * 4;
    // The server drew the box the tile URL named: the request's own box.
    EXPECT_EQ(last[0], static_cast<int>(r->GetMinX()) % 256);
    EXPECT_EQ(last[1], static_cast<int>(r->GetMinY()) % 256);
  }
  EXPECT_EQ(server_->Count("tiles"), 4);
}

}  // namespace
