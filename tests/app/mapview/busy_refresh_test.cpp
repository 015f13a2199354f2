// The view's refresh (its worker, and a reader that takes the images over as the progress timer
// does) beside busy and dead servers, two refreshes in a row each: every healthy layer's images
// arrive and are drawn, the busy layers fail with their own status and are not asked again
// after their server's pause has passed, and a dead server ends its refresh within one
// connect time-out. The servers are loopback stubs (tests/app/mapview/busy_stub.py) that answer
// per path.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cfloat>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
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
using Clock = std::chrono::steady_clock;

using plain_get::PlainGet;

class BusyStub {
 public:
  BusyStub() : server_(std::string(ORVANTA_SOURCE_DIR) + "/tests/app/mapview/busy_stub.py") {}
  bool Ok() const { return server_.Ok(); }
  // The GetMap base of one of the stub's paths ("/ok", "/s503", ...).
  std::string Url(const char *path) const { return server_.address(std::string(path) + "?"); }
  // GetMap requests the path got so far.
  int Count(const char *path) const {
    return std::atoi(PlainGet(server_.port(), std::string("/count?path=") + path).c_str());
  }

 private:
  LoopbackServer server_;
};

// A layer in EPSG:3857 over (0, 0)-(width, height), asked for in viewer tiles of `tile` px.
MapLayer *TiledLayer(MapService *service, const char *name, double width, double height, int tile) {
  MapLayerInfo info = layer_fixture::BoxInfo(name, "EPSG:3857", {.minx = 0, .miny = 0, .maxx = width, .maxy = height});
  info.title = name;
  info.request.tiled = 1;
  info.request.tile_width = tile;
  info.request.tile_height = tile;
  info.min_scale_denominator = DBL_MAX;
  info.max_scale_denominator = DBL_MAX;
  return new MapLayer(service, std::move(info));
}

// What one refresh gave each layer.
struct LayerOutcome {
  int requests = 0;
  int drawn = 0;         // images the reader took over
  int right_colour = 0;  // of those, drawn from the box the request named
  int given_up = 0;
  std::string failure;  // LayerFailure after the run
};

struct RefreshOutcome {
  std::map<std::string, LayerOutcome> layers;
  double seconds = 0;  // from the worker's start to its notice
};

// One refresh of a w x h view at one map unit a pixel over the stack, as the map view runs it:
// view requests of every visible layer, the worker started with `limits`, images taken over
// as they are ready, the layers' failures read after the worker's notice. Each refresh has an
// image cache of its own, so that every one asks the servers.
RefreshOutcome Refresh(const MapStack &stack, const hv2_wms_request_options &limits, int w, int h) {
  std::unique_ptr<hv2_wms_cache, void (*)(hv2_wms_cache *)> own(hv2_create_wms_cache(), hv2_destroy_wms_cache);
  hv2_wms_cache *cache = own.get();
  RequestList requests;
  RequestOptions view;
  view.for_view = true;
  AddVisibleLayerRequests(requests, stack.GetOldest(), cache, nullptr, 0, 0, w, h, 1.0, w, h,
                          [&](const MapLayer &) { return view; });
  std::atomic<bool> abort{false};
  std::atomic<bool> done{false};
  const auto take = [&] {
    for (const auto &r : requests)
      if (!r->IsWaiting() && r->IsReady()) r->DrawArgb();
  };
  RefreshOutcome out;
  const auto start = Clock::now();
  {
    RequestWorker worker;
    worker.Start(
        LayerKeysBottomUp(stack.GetOldest()), &requests, &abort, [&] { done.store(true, std::memory_order_release); },
        &limits);
    // Bounded by the worker: its transfers all have deadlines (the test's own time-out is the
    // last resort).
    while (!done.load(std::memory_order_acquire)) {
      take();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    worker.Join();
  }
  take();
  for (const MapLayer *l = stack.GetOldest(); l != nullptr; l = l->GetPrev()) {
    const LayerKey key{l->GetName(), false};
    LayerOutcome &o = out.layers[l->GetName()];
    for (const auto &r : requests) {
      if (!RequestMatches(*r, key)) continue;
      ++o.requests;
      o.given_up += r->IsGivenUp() ? 1 : 0;
      const uint32_t *argb = r->GetDrawnArgb();
      if (argb == nullptr) continue;
      ++o.drawn;
      // The last pixel tells the box the server drew: opaque, red and green from its corner.
      const uint32_t last = argb[static_cast<size_t>(r->GetWidth()) * r->GetHeight() - 1];
      const uint32_t want = 0xFF000000u | (static_cast<uint32_t>(static_cast<int>(r->GetMinX()) % 256) << 16) |
                            (static_cast<uint32_t>(static_cast<int>(r->GetMinY()) % 256) << 8) | 7u;
      o.right_colour += last == want ? 1 : 0;
    }
    o.failure = LayerFailure(requests, key);
  }
  return out;
}

class BusyRefresh : public ::testing::Test {
 protected:
  void SetUp() override {
    // Loopback and an unknown host only: no proxy of the environment takes part.
    setenv("no_proxy", "*", 1);
    setenv("NO_PROXY", "*", 1);
    a_ = std::make_unique<BusyStub>();
    b_ = std::make_unique<BusyStub>();
    ASSERT_TRUE(a_->Ok() && b_->Ok()) << "the loopback servers did not start";
  }

  std::unique_ptr<BusyStub> a_, b_;
};

// A server's 503 or 429 decides only the requests it answered: the healthy layer beside a busy
// one on the same server, or on another server beside a wholly busy one, draws every image in
// every refresh; the busy layers fail with their own status, each request asked once and again
// after the pause only if it was in flight when the pause began, however many passes the
// refresh makes.
TEST_F(BusyRefresh, HealthyLayersDrawBesideBusyOnes) {
  struct Case {
    const char *what;
    bool same_server;  // the busy layers on the healthy layer's server (else on their own)
    const char *path;
    int busy_layers;
    const char *status;
  } cases[] = {
      {"one layer always 503 beside a healthy one", true, "/s503", 1,
       "Invalid HTTP status code: 503 Service Unavailable"},
      {"a whole server 503, Retry-After 2", false, "/ra2", 2, "Invalid HTTP status code: 503 Service Unavailable"},
      {"a whole server 503, Retry-After 3600", false, "/ra3600", 2,
       "Invalid HTTP status code: 503 Service Unavailable"},
      {"a whole server 503, Retry-After garbage", false, "/ragarbage", 2,
       "Invalid HTTP status code: 503 Service Unavailable"},
      {"a whole server 429", false, "/s429", 2, "Invalid HTTP status code: 429 Too Many Requests"},
  };
  // A deadline that bounds the Retry-After of 3600 s (the pause is at most a request's
  // deadline) and leaves loopback answers of 100 x 100 px ample time.
  hv2_wms_request_options limits;
  hv2_init_wms_request_options(&limits);
  limits.deadline_ms = 4000;
  constexpr int kTiles = 8;  // a 400 x 200 view in tiles of 100 px, for each layer
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const BusyStub &busy_server = c.same_server ? *a_ : *b_;
    MapStack stack;
    MapService *healthy = stack.AddService(new MapService(layer_fixture::ServiceInfo(a_->Url("/ok").c_str(), "ok")));
    MapService *busy =
        stack.AddService(new MapService(layer_fixture::ServiceInfo(busy_server.Url(c.path).c_str(), "busy")));
    // The healthy layer at the bottom and on top, the busy ones between them.
    stack.PushLayer(TiledLayer(healthy, "healthy_bottom", 400, 200, 100));
    const char *busy_names[] = {"busy_a", "busy_b"};
    for (int i = 0; i < c.busy_layers; ++i) stack.PushLayer(TiledLayer(busy, busy_names[i], 400, 200, 100));
    stack.PushLayer(TiledLayer(healthy, "healthy_top", 400, 200, 100));
    for (int refresh = 0; refresh < 2; ++refresh) {
      SCOPED_TRACE("refresh " + std::to_string(refresh + 1));
      const int healthy_before = a_->Count("/ok");
      const int busy_before = busy_server.Count(c.path);
      const RefreshOutcome out = Refresh(stack, limits, 400, 200);
      for (const char *name : {"healthy_bottom", "healthy_top"}) {
        const LayerOutcome &o = out.layers.at(name);
        EXPECT_EQ(o.requests, kTiles) << name;
        EXPECT_EQ(o.drawn, kTiles) << name << ": " << o.failure;
        EXPECT_EQ(o.right_colour, kTiles) << name;
        EXPECT_EQ(o.failure, "") << name;
      }
      // Every healthy image was asked for once.
      EXPECT_EQ(a_->Count("/ok") - healthy_before, 2 * kTiles);
      for (int i = 0; i < c.busy_layers; ++i) {
        const LayerOutcome &o = out.layers.at(busy_names[i]);
        EXPECT_EQ(o.drawn, 0) << busy_names[i];
        EXPECT_EQ(o.given_up, kTiles) << busy_names[i] << ": " << o.failure;
        EXPECT_EQ(o.failure, std::to_string(kTiles) + " of " + std::to_string(kTiles) + " images failed: " + c.status)
            << busy_names[i];
      }
      // Each busy request asked once; again only those in flight when the first busy answer
      // came (at most one a connection), once, after the pause.
      const int asked = busy_server.Count(c.path) - busy_before;
      EXPECT_GE(asked, c.busy_layers * kTiles);
      EXPECT_LE(asked, c.busy_layers * kTiles + kMaxConnectionsPerHost)
          << "busy requests were asked again after their final answer";
      // Measured: 1.0 s (no or an unreadable Retry-After), 2.0 s and 4.0 s (3600 s cut to the
      // deadline). A refresh lasts one pause, at most a deadline, and one round of fast answers:
      // twice the deadline is far above that and far below a refresh that asks again and again.
      EXPECT_LT(out.seconds, 2.0 * limits.deadline_ms / 1000.0) << "the busy server held the refresh";
    }
  }
}

// A port whose queue is full, so that connections to it never complete; closed when it goes.
class FullPort {
 public:
  FullPort() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(listener_, 0) != 0) return;
    socklen_t len = sizeof addr;
    getsockname(listener_, reinterpret_cast<sockaddr *>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    for (int i = 0; i < 4; ++i) {
      int c = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      (void)connect(c, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
      fillers_.push_back(c);
    }
  }
  ~FullPort() {
    for (int f : fillers_) close(f);
    close(listener_);
  }
  FullPort(const FullPort &) = delete;
  FullPort &operator=(const FullPort &) = delete;
  int port() const { return port_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::vector<int> fillers_;
};

// A loopback port nothing listens on.
int RefusingPort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
    close(s);
    return 0;
  }
  socklen_t len = sizeof addr;
  getsockname(s, reinterpret_cast<sockaddr *>(&addr), &len);
  close(s);
  return ntohs(addr.sin_port);
}

// A server to which no connection can be made fails all its images at once with that reason:
// beside it the healthy layer of a 1024 x 768 view draws every image, and the refresh ends
// within one connect time-out instead of one for every four of the dead server's tiles.
TEST_F(BusyRefresh, DeadServerEndsWithinOneConnectTimeout) {
  FullPort full;
  ASSERT_GT(full.port(), 0);
  const int refusing = RefusingPort();
  ASSERT_GT(refusing, 0);
  struct Case {
    const char *what;
    std::string url;
    const char *reason;
  } cases[] = {
      {"a host that never accepts", "http://127.0.0.1:" + std::to_string(full.port()) + "/wms?", "Timeout was reached"},
      {"a host that refuses", "http://127.0.0.1:" + std::to_string(refusing) + "/wms?", "Couldn't connect"},
      {"an unknown host", "http://no-such-host.invalid/wms?", "Could not resolve host: no-such-host.invalid"},
  };
  constexpr long kConnectTimeout = 3;  // seconds
  hv2_wms_request_options limits;
  hv2_init_wms_request_options(&limits);
  limits.connect_timeout = kConnectTimeout;
  constexpr int kTiles = 8 * 6;  // 1024 x 768 in tiles of 128 px
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    MapStack stack;
    MapService *healthy = stack.AddService(new MapService(layer_fixture::ServiceInfo(a_->Url("/ok").c_str(), "ok")));
    MapService *dead = stack.AddService(new MapService(layer_fixture::ServiceInfo(c.url.c_str(), "dead")));
    stack.PushLayer(TiledLayer(dead, "dead", 1024, 768, 128));
    stack.PushLayer(TiledLayer(healthy, "healthy", 1024, 768, 128));
    for (int refresh = 0; refresh < 2; ++refresh) {
      SCOPED_TRACE("refresh " + std::to_string(refresh + 1));
      const RefreshOutcome out = Refresh(stack, limits, 1024, 768);
      const LayerOutcome &good = out.layers.at("healthy");
      EXPECT_EQ(good.requests, kTiles);
      EXPECT_EQ(good.drawn, kTiles) << good.failure;
      EXPECT_EQ(good.right_colour, kTiles);
      EXPECT_EQ(good.failure, "");
      const LayerOutcome &gone = out.layers.at("dead");
      EXPECT_EQ(gone.requests, kTiles);
      EXPECT_EQ(gone.drawn, 0);
      EXPECT_EQ(gone.given_up, kTiles);
      EXPECT_NE(gone.failure.find(std::to_string(kTiles) + " of " + std::to_string(kTiles) + " images failed: "),
                std::string::npos)
          << gone.failure;
      EXPECT_NE(gone.failure.find(c.reason), std::string::npos) << gone.failure;
      // Measured: 3.0 s for the host that never accepts (its first four transfers end on the
      // connect time-out together, the other 44 at once), 0.15 s for the others. Twice the
      // time-out leaves a loaded machine a whole time-out of slack and is still far below the
      // 12 time-outs (36 s) of a dead server whose tiles each wait their own, four at a time.
      EXPECT_LT(out.seconds, 2.0 * kConnectTimeout) << "the dead server held the refresh";
    }
  }
}

}  // namespace
