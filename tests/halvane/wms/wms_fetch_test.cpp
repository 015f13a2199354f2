// The fetcher against servers on loopback (each a port of its own, so a host of its own): hosts
// that stall or never accept hold back no healthy one; images queued behind slow answers of
// their own host get their whole deadline; busy answers (503, 429) space the passes; every
// connection made counts. Outcomes are judged by the order of events and by what the servers
// saw, never by how long a step took.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "halvane/codecs/codecs.h"
#include "halvane/wms/wms_fetch_many.h"
#include "halvane/wms/wms_internal.h"
#include "tests/halvane/wms/loopback_wms.h"
#include "tests/halvane/wms/script_server.h"

using namespace wmstest;

// {k stalled hosts, k hosts that never accept} beside two healthy ones, whose images come last
// in the call: every healthy image arrives, and before any other host's request has ended.
TEST(WmsFetchFairness, HealthyHostsArriveWhateverTheOthersDo) {
  for (const int k : {1, 8, 20, 40}) {
    for (const Mode bad : {Mode::stall, Mode::never_accept}) {
      SCOPED_TRACE("k " + std::to_string(k) + (bad == Mode::stall ? " stalled" : " never accepting"));
      std::vector<std::unique_ptr<Server>> bad_hosts, healthy;
      for (int i = 0; i < k; ++i) bad_hosts.push_back(std::make_unique<Server>(bad));
      for (int i = 0; i < 2; ++i) healthy.push_back(std::make_unique<Server>(Mode::healthy));
      std::vector<std::string> urls;
      for (auto &h : bad_hosts)
        for (int i = 0; i < 4; ++i) urls.push_back(h->Url(i));
      const size_t first_healthy = urls.size();
      for (auto &h : healthy)
        for (int i = 0; i < 4; ++i) urls.push_back(h->Url(i));
      std::vector<hv2_wms_fetch_item> items;
      for (const std::string &u : urls) items.push_back({u.c_str(), 16, 16, nullptr});
      hv2_wms_fetch_session *session = Session(2500, 2);
      Calls run;
      const int images = Fetch(session, items, &run);
      EXPECT_EQ(images, 8);
      ASSERT_EQ(run.events.size(), items.size());
      // Every healthy image is reported before the first report of any other host.
      size_t healthy_seen = 0;
      for (const Event &e : run.events) {
        if (e.item >= first_healthy) {
          EXPECT_TRUE(e.image) << e.reason;
          healthy_seen++;
          continue;
        }
        EXPECT_FALSE(e.image);
        EXPECT_EQ(healthy_seen, 8u) << "a blocked host's request ended before the healthy images came";
        break;
      }
      // What the call held: the healthy answers only.
      EXPECT_EQ(hv2_get_wms_fetch_session_received(session), static_cast<long long>(8 * healthy.front()->ImageBytes()));
      hv2_destroy_wms_fetch_session(session);
    }
  }
}

// One host answering each image in 0.6 of the deadline: the images queued behind the first
// four (the host's connections) are handed out only as those end, so every one arrives.
TEST(WmsFetchQueue, ImagesQueuedBehindSlowAnswersGetTheirWholeDeadline) {
  for (const int count : {8, 16}) {
    SCOPED_TRACE(std::to_string(count) + " images");
    Server slow(Mode::slow, 600);
    std::vector<std::string> urls;
    for (int i = 0; i < count; ++i) urls.push_back(slow.Url(i));
    std::vector<hv2_wms_fetch_item> items;
    for (const std::string &u : urls) items.push_back({u.c_str(), 16, 16, nullptr});
    hv2_wms_fetch_session *session = Session(1000, 2);
    Calls run;
    EXPECT_EQ(Fetch(session, items, &run), count);
    for (const Event &e : run.events) EXPECT_TRUE(e.image) << e.reason;
    // Never more requests at the server at once than the host's connections.
    EXPECT_LE(slow.Accepted(), 4);
    hv2_destroy_wms_fetch_session(session);
  }
}

// The path of a request's header block ("/map?i=3" of "GET /map?i=3 HTTP/1.1...").
std::string PathOf(const std::string &request) {
  const size_t start = request.find(' ');
  const size_t end = request.find(' ', start + 1);
  return start == std::string::npos || end == std::string::npos ? "" : request.substr(start + 1, end - start - 1);
}

std::string PngAnswer(const std::string &png) {
  return "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " + std::to_string(png.size()) + "\r\n\r\n" +
         png;
}

// k of n requests of a server stall, the stalled ones first, one connection to it: each that
// times out frees the connection for the next, so every healthy image arrives in the call and
// every request reaches the server.
TEST(WmsFetchQueue, RequestsThatStallHoldBackNoneOfTheRest) {
  const std::string image = png_16x16();
  for (const int k : {1, 4, 6}) {
    SCOPED_TRACE(std::to_string(k) + " of 8 stall");
    Server server([&](const std::string &request) {
      return PathOf(request).find("stall") != std::string::npos ? "" : PngAnswer(image);
    });
    std::vector<std::string> urls;
    for (int i = 0; i < 8; ++i) urls.push_back(server.Url(i) + (i < k ? "&stall" : ""));
    std::vector<hv2_wms_fetch_item> items;
    for (const std::string &u : urls) items.push_back({u.c_str(), 16, 16, nullptr});
    hv2_wms_fetch_session *session = Session(400, 2, 1);
    Calls run;
    EXPECT_EQ(Fetch(session, items, &run), 8 - k);
    ASSERT_EQ(run.events.size(), 8u);
    for (const Event &e : run.events) {
      if (e.item >= static_cast<size_t>(k)) {
        EXPECT_TRUE(e.image) << "item " << e.item << ": " << e.reason;
        continue;
      }
      EXPECT_FALSE(e.image);
      EXPECT_EQ(e.permanent, 1);
      EXPECT_NE(e.reason.find("(timed out)"), std::string::npos) << e.reason;
    }
    EXPECT_EQ(server.Requests().size(), 8u);
    hv2_destroy_wms_fetch_session(session);
  }
}

// An HTTP date `seconds` from now ("Tue, 29 Dec 2026 21:30:00 GMT").
std::string HttpDate(long seconds) {
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()) + seconds;
  std::tm tm{};
  gmtime_r(&t, &tm);
  static const char *const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday], tm.tm_mday,
                kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

// The passes of a refresh (one call after the other on one session, each for what is still
// worth asking, at most five) over a single server: which items gave an image, which failed
// for good, and every reason seen.
struct Refresh {
  std::vector<bool> image, given_up;
  std::vector<std::string> reasons;
  int passes = 0;
};

Refresh RunPasses(hv2_wms_fetch_session *session, const std::vector<hv2_wms_fetch_item> &all) {
  Refresh r;
  r.image.assign(all.size(), false);
  r.given_up.assign(all.size(), false);
  r.reasons.assign(all.size(), "");
  for (int pass = 0; pass < 5; ++pass) {
    std::vector<hv2_wms_fetch_item> items;
    std::vector<size_t> index;
    for (size_t i = 0; i < all.size(); ++i)
      if (!r.image[i] && !r.given_up[i]) items.push_back(all[i]), index.push_back(i);
    if (items.empty()) break;
    r.passes++;
    Calls run;
    Fetch(session, items, &run);
    EXPECT_EQ(run.events.size(), items.size());
    for (const Event &e : run.events) {
      const size_t i = index[e.item];
      if (e.image) {
        r.image[i] = true;
        continue;
      }
      r.reasons[i] = e.reason;
      if (e.permanent) r.given_up[i] = true;
    }
  }
  return r;
}

// The busy table, through the passes of a refresh: {one layer always 503 beside a healthy
// layer of the same server; the whole server 503 with Retry-After 2, 3600 or garbage; 429}.
// A status decides only the request it answered: every healthy image arrives, every busy one
// ends failed with its own status, final once it was sent after the server's one pause; the
// server sees each healthy request once and each busy one at most twice (before the pause and
// after it), and nothing of a wholly busy server reaches it during the pause.
TEST(WmsFetchBusy, EachRequestFailsOnlyWithItsOwnAnswer) {
  struct Case {
    const char *what;
    int status;
    std::string retry_after;
    int busy_tiles, healthy_tiles;
    int gap_ms;  // the pause a wholly busy server gets (0: not checked)
  } cases[] = {
      {"one layer busy, one healthy", 503, "", 4, 12, 0},
      {"one layer busy (2 tiles), one healthy", 503, "", 2, 12, 0},
      {"whole server, Retry-After 2", 503, "2", 12, 0, 2000},
      {"whole server, Retry-After 3600", 503, "3600", 12, 0, 3000},  // bounded by the deadline
      {"whole server, Retry-After garbage", 503, "soon", 12, 0, 1000},
      {"whole server, 429", 429, "", 12, 0, 1000},
  };
  const std::string image = png_16x16();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::mutex mutex;
    std::map<std::string, int> asked;
    Server server([&](const std::string &request) {
      const std::string path = PathOf(request);
      {
        std::lock_guard<std::mutex> lock(mutex);
        asked[path]++;
      }
      if (path.find("layer=ok") != std::string::npos) return PngAnswer(image);
      std::string out = "HTTP/1.1 " + std::to_string(c.status) + " Busy\r\nContent-Type: text/plain\r\n";
      if (!c.retry_after.empty()) out += "Retry-After: " + c.retry_after + "\r\n";
      return out + "Content-Length: 4\r\n\r\nbusy";
    });
    std::vector<std::string> urls;
    for (int i = 0; i < c.busy_tiles; ++i) urls.push_back(server.Url(i) + "&layer=busy");
    for (int i = 0; i < c.healthy_tiles; ++i) urls.push_back(server.Url(i) + "&layer=ok");
    std::vector<hv2_wms_fetch_item> all;
    for (const std::string &u : urls) all.push_back({u.c_str(), 16, 16, nullptr});
    hv2_wms_fetch_session *session = Session(3000, 2);
    const Refresh r = RunPasses(session, all);
    for (size_t i = 0; i < all.size(); ++i) {
      if (static_cast<int>(i) >= c.busy_tiles) {
        EXPECT_TRUE(r.image[i]) << "healthy tile " << i << ": " << r.reasons[i];
        continue;
      }
      EXPECT_TRUE(r.given_up[i]) << "busy tile " << i << " not given up: " << r.reasons[i];
      EXPECT_NE(r.reasons[i].find(std::to_string(c.status)), std::string::npos) << r.reasons[i];
    }
    for (const auto &[path, n] : asked) {
      if (path.find("layer=ok") != std::string::npos)
        EXPECT_EQ(n, 1) << path;
      else
        EXPECT_LE(n, 2) << path;
    }
    if (c.gap_ms > 0) {
      const std::vector<Clock::time_point> seen = server.Requests();
      ASSERT_GT(seen.size(), 4u);
      // The first round is at most the server's four connections; the fifth request comes
      // after the pause.
      EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(seen[4] - seen[0]).count(), c.gap_ms);
    }
    hv2_destroy_wms_fetch_session(session);
  }
}

// The pause a busy server asks for is kept: after its first busy answer the next request
// reaches it only after the Retry-After (at most the deadline), or a second without one. The
// answer to a request sent before the pause may change when asked again; one to a request sent
// after it is final for that request, which is still asked whenever a call asks for it.
TEST(WmsFetchBusy, ThePauseIsTheServersThenEachRequestIsAsked) {
  struct Case {
    int status;
    std::string retry_after;
    long deadline_ms;
    int gap_ms;
  } cases[] = {
      {503, "", 5000, 1000},
      {429, "", 5000, 1000},
      {503, "2", 5000, 2000},
      {503, "3600", 1500, 1500},  // bounded by the deadline
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " Retry-After '" + c.retry_after + "'");
    Server busy(Mode::busy, 0, c.status, c.retry_after);
    const std::string url = busy.Url(0);
    const std::vector<hv2_wms_fetch_item> items{{url.c_str(), 16, 16, nullptr}};
    hv2_wms_fetch_session *session = Session(c.deadline_ms, 2);
    const int want_permanent[] = {0, 1, 1};
    for (const int permanent : want_permanent) {
      Calls run;
      EXPECT_EQ(Fetch(session, items, &run), 0);
      ASSERT_EQ(run.events.size(), 1u);
      EXPECT_EQ(run.events[0].permanent, permanent) << run.events[0].reason;
      EXPECT_NE(run.events[0].reason.find(std::to_string(c.status)), std::string::npos) << run.events[0].reason;
    }
    const std::vector<Clock::time_point> seen = busy.Requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(seen[1] - seen[0]).count(), c.gap_ms);
    hv2_destroy_wms_fetch_session(session);
  }
}

// The dead-server table: {never accepts (its queue full), refuses, unknown host} beside a
// healthy server, the 12 tiles of a 1024 x 768 view each: the healthy tiles all arrive, the
// dead server's all fail, permanent, with the reason of its first failed connection, and the
// call ends within one connect time-out instead of each tile waiting out its deadline. And
// servers that answer, however slowly or only for some tiles, keep every tile they answer.
TEST(WmsFetchDead, ADeadServerEndsWithinOneConnectTimeout) {
  const std::string image = png_16x16();
  // A port whose accept queue is full, so that no connection to it completes.
  const int full = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(full, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(full, 0), 0);
  socklen_t len = sizeof addr;
  getsockname(full, reinterpret_cast<sockaddr *>(&addr), &len);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    const int c = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    (void)connect(c, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    fillers.push_back(c);
  }
  const std::string full_base = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/map?i=";
  // A port nothing listens on.
  const int closed = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in gone{};
  gone.sin_family = AF_INET;
  gone.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(closed, reinterpret_cast<sockaddr *>(&gone), sizeof gone), 0);
  len = sizeof gone;
  getsockname(closed, reinterpret_cast<sockaddr *>(&gone), &len);
  const std::string refused_base = "http://127.0.0.1:" + std::to_string(ntohs(gone.sin_port)) + "/map?i=";
  close(closed);
  Server slow(Mode::slow, 300);
  Server some_stall([&](const std::string &request) {
    return PathOf(request).find("stall") != std::string::npos ? "" : PngAnswer(image);
  });
  const auto slow_url = [&](int i) { return slow.Url(i); };
  const auto stall_url = [&](int i) { return some_stall.Url(i) + (i % 4 == 0 ? "&stall" : ""); };
  struct Case {
    const char *what;
    std::function<std::string(int)> url;
    bool dead;
    int answered;  // tiles of the second server that give an image
    const char *reason;
  } cases[] = {
      {"never accepts", [&](int i) { return full_base + std::to_string(i); }, true, 0, "CURL error"},
      {"refuses", [&](int i) { return refused_base + std::to_string(i); }, true, 0, "Couldn't connect"},
      {"unknown host", [](int i) { return "http://nosuch-host.invalid/map?i=" + std::to_string(i); }, true, 0,
       "resolve"},
      {"slow", slow_url, false, 12, ""},
      {"stalls on some tiles", stall_url, false, 9, "(timed out)"},
  };
  const long connect_timeout_s = 3;
  const long deadline_ms = 5000;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Server healthy(Mode::healthy);
    std::vector<std::string> urls;
    for (int i = 0; i < 12; ++i) urls.push_back(c.url(i));
    for (int i = 0; i < 12; ++i) urls.push_back(healthy.Url(i));
    std::vector<hv2_wms_fetch_item> items;
    for (const std::string &u : urls) items.push_back({u.c_str(), 16, 16, nullptr});
    hv2_wms_fetch_session *session = Session(deadline_ms, connect_timeout_s);
    Calls run;
    const auto start = Clock::now();
    const int images = Fetch(session, items, &run);
    const long long elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_EQ(images, 12 + c.answered);
    ASSERT_EQ(run.events.size(), items.size());
    int answered = 0;
    for (const Event &e : run.events) {
      if (e.item >= 12) {
        EXPECT_TRUE(e.image) << "healthy tile " << e.item - 12 << ": " << e.reason;
        continue;
      }
      if (e.image) {
        answered++;
        continue;
      }
      EXPECT_EQ(e.permanent, 1) << e.reason;
      EXPECT_NE(e.reason.find(c.reason), std::string::npos) << e.reason;
    }
    EXPECT_EQ(answered, c.answered);
    if (c.dead) {
      // Each of the 12 tiles waiting out its connect time-out, four at a time, would take at
      // least 3 x 3 s; one time-out is 3 s. The bound sits between them with room for a loaded
      // machine.
      std::printf("%s: the call ended after %lld ms\n", c.what, elapsed);
      EXPECT_LT(elapsed, 3 * connect_timeout_s * 1000 - 1000) << "the dead server's tiles waited one after the other";
    }
    hv2_destroy_wms_fetch_session(session);
  }
  for (const int c : fillers) close(c);
  close(full);
}

int64_t capabilities_now = 1767052800;
int64_t CapabilitiesClock() { return capabilities_now; }

// Capabilities documents are kept for the session, whatever the answer's headers say about
// their age: {no header, no-store, no-cache, max-age=0, max-age=5, an Expires in the past,
// Expires: 0, s-maxage=0} x a second load two days later: served from the cache, the server
// asked once. They stay in the cache's budget: a reset drops them, and a document larger
// than the cache's limit is not kept.
TEST(WmsCapabilitiesCache, KeptForTheSessionWhateverTheHeaders) {
  const std::string doc =
      "<WMS_Capabilities version=\"1.3.0\"><Service><Name>WMS</Name></Service><Capability><Layer><Name>a</Name>"
      "</Layer></Capability></WMS_Capabilities>";
  const char *const headers[] = {"",
                                 "Cache-Control: no-store\r\n",
                                 "Cache-Control: no-cache\r\n",
                                 "Cache-Control: max-age=0\r\n",
                                 "Cache-Control: max-age=5\r\n",
                                 "Expires: Mon, 29 Dec 2025 00:00:00 GMT\r\n",
                                 "Expires: 0\r\n",
                                 "Cache-Control: s-maxage=0\r\n"};
  for (const char *h : headers) {
    SCOPED_TRACE(std::string("headers '") + h + "'");
    std::atomic<int> asked{0};
    const std::string body = doc;
    Server server([&](const std::string &) {
      asked++;
      return "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n" + std::string(h) +
             "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    });
    const std::string url = server.Url(0);
    hv2_wms_cache *cache = hv2_create_wms_cache();
    hv2wms::set_cache_clock(cache, CapabilitiesClock);
    for (int load = 0; load < 3; ++load) {
      char *err = nullptr;
      hv2_wms_catalog *c = hv2_create_wms_catalog_ex(cache, url.c_str(), nullptr, nullptr, &err);
      EXPECT_NE(c, nullptr) << (err ? err : "");
      std::free(err);
      hv2_destroy_wms_catalog(c);
      capabilities_now += 2 * 86400;
    }
    EXPECT_EQ(asked.load(), 1) << "the document was asked for again";
    // A reset drops it: the next load asks the server.
    hv2_reset_wms_cache(cache);
    char *err = nullptr;
    hv2_destroy_wms_catalog(hv2_create_wms_catalog_ex(cache, url.c_str(), nullptr, nullptr, &err));
    std::free(err);
    EXPECT_EQ(asked.load(), 2);
    hv2_destroy_wms_cache(cache);
  }
  // Within the budget: a document of 5 MiB in a cache of 4 MiB is not kept.
  std::string big = doc;
  big.insert(big.find("</Service>"), "<Abstract>" + std::string(5 << 20, 'x') + "</Abstract>");
  std::atomic<int> asked{0};
  Server server([&](const std::string &) {
    asked++;
    return "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(big.size()) + "\r\n\r\n" +
           big;
  });
  const std::string url = server.Url(0);
  hv2_wms_cache *cache = hv2_create_wms_cache();
  hv2_set_wms_cache_max_size(cache, 4 << 20);
  for (int load = 0; load < 2; ++load) {
    char *err = nullptr;
    hv2_wms_catalog *c = hv2_create_wms_catalog_ex(cache, url.c_str(), nullptr, nullptr, &err);
    EXPECT_NE(c, nullptr) << (err ? err : "");
    std::free(err);
    hv2_destroy_wms_catalog(c);
  }
  EXPECT_EQ(asked.load(), 2);
  EXPECT_LE(hv2wms::cache_held_bytes(cache), 4 << 20);
  hv2_destroy_wms_cache(cache);
}

// The redirect table through the fetcher: a tile request follows a 302 (relative or not, up
// to five hops) and nothing else: {301, 303, 307, 308} are the answer; a sixth hop and a 302
// to another scheme are refused with their reasons, and the target of a refused redirect is
// never asked.
TEST(WmsFetchRedirects, OnlyA302IsFollowed) {
  const std::string image = png_16x16();
  std::atomic<int> targets{0};
  Server server([&](const std::string &request) {
    const std::string path = PathOf(request);
    const auto value = [&](const char *key) {
      const size_t at = path.find(std::string(key) + "=");
      if (at == std::string::npos) return std::string();
      const size_t end = path.find('&', at);
      return path.substr(at + std::strlen(key) + 1,
                         end == std::string::npos ? std::string::npos : end - at - 1 - std::strlen(key));
    };
    if (path.find("/target") == 0) {
      targets++;
      return PngAnswer(image);
    }
    const std::string code = value("code");
    const int hops = std::atoi(value("n").c_str());
    std::string location = value("loc");
    if (location.empty()) location = hops > 1 ? "/hop?code=" + code + "&n=" + std::to_string(hops - 1) : "/target";
    return "HTTP/1.1 " + code + " Moved\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n";
  });
  struct Case {
    std::string query;
    bool image;
    const char *reason;
  } cases[] = {
      {"code=302&n=1", true, ""},
      {"code=302&n=5", true, ""},
      {"code=302&n=6", false, "too many redirects (more than 5)"},
      {"code=301&n=1", false, "Invalid HTTP status code: 301"},
      {"code=303&n=1", false, "Invalid HTTP status code: 303"},
      {"code=307&n=1", false, "Invalid HTTP status code: 307"},
      {"code=308&n=1", false, "Invalid HTTP status code: 308"},
      {"code=302&n=1&loc=file:///etc/passwd", false, "redirect refused: the scheme \"file\""},
      {"code=302&n=1&loc=gopher://127.0.0.1:1/x", false, "redirect refused: the scheme \"gopher\""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.query);
    const int before = targets.load();
    const std::string url = server.Url(0) + "&" + c.query;
    const std::vector<hv2_wms_fetch_item> items{{url.c_str(), 16, 16, nullptr}};
    hv2_wms_fetch_session *session = Session(5000, 2);
    Calls run;
    EXPECT_EQ(Fetch(session, items, &run), c.image ? 1 : 0);
    ASSERT_EQ(run.events.size(), 1u);
    EXPECT_EQ(run.events[0].image, c.image) << run.events[0].reason;
    if (!c.image) {
      EXPECT_NE(run.events[0].reason.find(c.reason), std::string::npos) << run.events[0].reason;
      EXPECT_EQ(run.events[0].permanent, 1);
    }
    EXPECT_EQ(targets.load() - before, c.image ? 1 : 0);
    hv2_destroy_wms_fetch_session(session);
  }
}

// Server A answers 200 junk bodies, 500s with big bodies and gzip that inflates to its cap,
// together more than the call's whole byte limit; server B answers its tiles slowly: each
// server has its own share and failed answers give their bytes back, so every B tile arrives.
TEST(WmsFetchBudget, OneServersJunkFailsNoOtherServersTiles) {
  const size_t cap = 2 * 256 * 256 * 4 + 1048576;  // the largest answer to a 256 x 256 tile
  const std::string junk(cap - 4096, 'j');
  const std::string bomb = Gzip(std::string(cap * 4, '\0'));
  Server a([&](const std::string &request) {
    const std::string path = PathOf(request);
    if (path.find("kind=junk") != std::string::npos)
      return "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " + std::to_string(junk.size()) +
             "\r\n\r\n" + junk;
    if (path.find("kind=error") != std::string::npos)
      return "HTTP/1.1 500 Oops\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(junk.size()) +
             "\r\n\r\n" + junk;
    return "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Encoding: gzip\r\nContent-Length: " +
           std::to_string(bomb.size()) + "\r\n\r\n" + bomb;
  });
  const std::string image = png_16x16();
  Server b([&](const std::string &) {
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    return PngAnswer(image);
  });
  std::vector<std::string> urls;
  const char *const kinds[] = {"junk", "error", "gzip"};
  for (int i = 0; i < 200; ++i) urls.push_back(a.Url(i) + "&kind=" + kinds[i % 3]);
  for (int i = 0; i < 24; ++i) urls.push_back(b.Url(i));
  std::vector<hv2_wms_fetch_item> items;
  for (size_t i = 0; i < urls.size(); ++i)
    items.push_back({urls[i].c_str(), i < 200 ? 256 : 16, i < 200 ? 256 : 16, nullptr});
  hv2_wms_fetch_session *session = Session(20000, 2);
  Calls run;
  EXPECT_EQ(Fetch(session, items, &run), 24);
  ASSERT_EQ(run.events.size(), items.size());
  for (const Event &e : run.events) {
    if (e.item >= 200) {
      EXPECT_TRUE(e.image) << "B tile " << e.item - 200 << ": " << e.reason;
    }
  }
  EXPECT_GT(hv2_get_wms_fetch_session_received(session), static_cast<long long>(HV2_WMS_MAX_RESPONSE_BYTES));
  hv2_destroy_wms_fetch_session(session);
}

// A PNG of w x h pixels of one colour (small whatever its size).
std::string FlatPng(int w, int h) {
  std::vector<unsigned char> rgb(static_cast<size_t>(w) * h * 3, 0x80);
  unsigned char *png = nullptr;
  int size = 0;
  if (hv2_encode_rgb_png(w, h, rgb.data(), &png, &size) != 0 || png == nullptr) return "";
  std::string out(reinterpret_cast<const char *>(png), static_cast<size_t>(size));
  std::free(png);
  return out;
}

// The share table: {0, 8, 98 stalled servers} beside two healthy servers whose 8 answers each
// are 4 MiB (an image padded with a trailing chunk the decoder skips): the stalled servers send
// nothing, so they take no part of the byte limit and all 16 images arrive. Then answers
// over a real share: two of 100 MiB at once from one server, alone (its share is the whole
// limit) and beside a server that has begun to send (half of it, raised to one answer's cap of
// 129 MiB): one of the two is refused, quoting the share, and the other goes on.
TEST(WmsFetchBudget, SharesCountOnlyTheServersStillSending) {
  std::string padded = FlatPng(1024, 1024);
  {
    // A private chunk ("prVt") before IEND: ancillary, so the decoder passes over it.
    const size_t iend = padded.size() - 12;
    const size_t n = (size_t{4} << 20) - padded.size() - 12;
    std::string chunk;
    const char len[4] = {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                         static_cast<char>(n)};
    chunk.append(len, 4);
    const std::string body = "prVt" + std::string(n, '\0');
    chunk += body;
    const uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(body.data()), body.size()));
    const char cc[4] = {static_cast<char>(crc >> 24), static_cast<char>(crc >> 16), static_cast<char>(crc >> 8),
                        static_cast<char>(crc)};
    chunk.append(cc, 4);
    padded.insert(iend, chunk);
  }
  for (const int stalled : {0, 8, 98}) {
    SCOPED_TRACE(std::to_string(stalled) + " stalled servers");
    std::vector<std::unique_ptr<Server>> bad, good;
    for (int i = 0; i < stalled; ++i) bad.push_back(std::make_unique<Server>(Mode::stall));
    for (int i = 0; i < 2; ++i)
      good.push_back(std::make_unique<Server>([&](const std::string &) { return PngAnswer(padded); }));
    std::vector<std::string> urls;
    for (auto &b : bad) urls.push_back(b->Url(0));
    const size_t first_good = urls.size();
    for (auto &g : good)
      for (int i = 0; i < 8; ++i) urls.push_back(g->Url(i));
    std::vector<hv2_wms_fetch_item> items;
    for (size_t i = 0; i < urls.size(); ++i) items.push_back({urls[i].c_str(), 1024, 1024, nullptr});
    hv2_wms_fetch_session *session = Session(3000, 2);
    Calls run;
    EXPECT_EQ(Fetch(session, items, &run), 16);
    for (const Event &e : run.events) {
      if (e.item >= first_good) {
        EXPECT_TRUE(e.image) << "tile " << e.item - first_good << ": " << e.reason;
      }
    }
    hv2_destroy_wms_fetch_session(session);
  }
  // Answers that pass a real share together: 100 MiB each (within the 129 MiB an image of
  // 4096 x 4096 may take), junk, so nothing is decoded; what counts is the bytes they hold.
  const std::string junk((size_t{100} << 20), 'j');
  const std::string junk_answer = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                                  std::to_string(junk.size()) + "\r\n\r\n" + junk;
  for (const bool other_sending : {false, true}) {
    SCOPED_TRACE(other_sending ? "beside a server sending" : "alone beside a stalled server");
    // Set by the fetcher's abort check (on the fetching thread) once it has counted B's byte.
    std::atomic<bool> b_counted{false};
    // B sends its header block and a first byte of its body, then nothing.
    Server b([&](const std::string &) {
      if (!other_sending) return std::string();
      return std::string("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 1000\r\n\r\nx");
    });
    Server a([&](const std::string &) {
      // A answers once the fetcher has counted B's byte (B is then one of the servers sending).
      const auto limit = Clock::now() + std::chrono::seconds(20);
      while (other_sending && !b_counted.load() && Clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return junk_answer;
    });
    std::vector<std::string> urls{b.Url(0), a.Url(0), a.Url(1)};
    std::vector<hv2_wms_fetch_item> items;
    for (const std::string &u : urls) items.push_back({u.c_str(), 4096, 4096, nullptr});
    hv2_wms_fetch_session *session = Session(3000, 2);
    // The largest cache: what the call may hold then passes the shares.
    hv2_wms_cache *cache = hv2_create_wms_cache();
    hv2_set_wms_cache_max_size(cache, 268435456);
    Calls run;
    run.abort = [&] {
      if (hv2_get_wms_fetch_session_received(session) >= 1) b_counted = true;
      return false;
    };
    EXPECT_EQ(Fetch(session, items, &run, cache), 0);
    if (other_sending) {
      EXPECT_TRUE(b_counted.load());
    }
    hv2_destroy_wms_cache(cache);
    int refused = 0;
    const size_t cap = size_t{2} * 4096 * 4096 * 4 + 1048576;
    const std::string share = "its share of " + std::to_string(std::max(size_t{HV2_WMS_MAX_RESPONSE_BYTES / 2}, cap)) +
                              " bytes";
    for (const Event &e : run.events) {
      if (e.item == 0) continue;
      if (e.reason.find("exceed its share") == std::string::npos) continue;
      refused++;
      EXPECT_NE(e.reason.find(share), std::string::npos) << e.reason;
    }
    // Alone, 200 MiB is within the whole limit; beside a sender, it passes the share.
    EXPECT_EQ(refused, other_sending ? 1 : 0);
    hv2_destroy_wms_fetch_session(session);
  }
}

// A 2048 x 2048 PNG whose rows all use the Paeth filter over noise: a whole image that takes
// a while to decode.
std::string CostlyPng() {
  const int side = 2048;
  std::string rows;
  rows.reserve(static_cast<size_t>(side) * (side * 4 + 1));
  uint32_t x = 12345;
  for (int y = 0; y < side; y++) {
    rows.push_back('\x04');
    for (int i = 0; i < side * 4; i++) {
      x = x * 1664525u + 1013904223u;
      rows.push_back(static_cast<char>(x >> 24));
    }
  }
  std::string z(compressBound(rows.size()), '\0');
  uLongf zsize = z.size();
  compress2(reinterpret_cast<Bytef *>(z.data()), &zsize, reinterpret_cast<const Bytef *>(rows.data()), rows.size(), 1);
  z.resize(zsize);
  std::string png("\x89PNG\r\n\x1a\n", 8);
  const auto chunk = [&png](const char *type, const std::string &data) {
    const uint32_t n = static_cast<uint32_t>(data.size());
    const char len[4] = {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                         static_cast<char>(n)};
    png.append(len, 4);
    const std::string body = std::string(type, 4) + data;
    png += body;
    const uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(body.data()), body.size()));
    const char c[4] = {static_cast<char>(crc >> 24), static_cast<char>(crc >> 16), static_cast<char>(crc >> 8),
                       static_cast<char>(crc)};
    png.append(c, 4);
  };
  chunk("IHDR", std::string("\x00\x00\x08\x00\x00\x00\x08\x00\x08\x06\x00\x00\x00", 13));
  chunk("IDAT", z);
  chunk("IEND", "");
  return png;
}

// Server A answers one costly image, server B its tiles only once A's answer is sent: B's
// images all come while A's is still being decoded (decoding holds back no transfer and no
// other server's images); an abort asked for then ends the call with A's decode given up.
TEST(WmsFetchDecode, AnImageBeingDecodedHoldsBackNoOtherServer) {
  const std::string costly = CostlyPng();
  const std::string image = png_16x16();
  for (const bool abort_then : {false, true}) {
    SCOPED_TRACE(abort_then ? "aborted once B's tiles came" : "to the end");
    std::atomic<bool> a_sent{false};
    Server a([&](const std::string &) { return PngAnswer(costly); });
    Server b([&](const std::string &) {
      for (int i = 0; i < 20000 && !a_sent.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return PngAnswer(image);
    });
    std::vector<std::string> urls{a.Url(0)};
    for (int i = 0; i < 8; ++i) urls.push_back(b.Url(i));
    std::vector<hv2_wms_fetch_item> items;
    for (size_t i = 0; i < urls.size(); ++i)
      items.push_back({urls[i].c_str(), i == 0 ? 2048 : 16, i == 0 ? 2048 : 16, nullptr});
    hv2_wms_fetch_session *session = Session(20000, 2);
    Calls run;
    int polls_after_b = 0;
    run.abort = [&] {
      // A's whole answer has been received once its transfer counts all its bytes.
      if (!a_sent.load() && hv2_get_wms_fetch_session_received(session) >= static_cast<long long>(costly.size()))
        a_sent = true;
      size_t b_images = 0;
      for (const Event &e : run.events) b_images += e.image && e.item > 0 ? 1 : 0;
      if (b_images == 8) polls_after_b++;
      return abort_then && b_images == 8;
    };
    Fetch(session, items, &run);
    ASSERT_EQ(run.events.size(), items.size());
    size_t b_seen = 0;
    for (const Event &e : run.events) {
      if (e.item > 0) {
        EXPECT_TRUE(e.image) << e.reason;
        b_seen++;
        continue;
      }
      EXPECT_EQ(b_seen, 8u) << "A's image came before B's tiles";
      if (abort_then) {
        EXPECT_FALSE(e.image);
        EXPECT_EQ(e.reason, "the request was aborted");
        EXPECT_EQ(polls_after_b, 1) << "the call went on after the abort";
      } else {
        EXPECT_TRUE(e.image) << e.reason;
      }
    }
    hv2_destroy_wms_fetch_session(session);
  }
}

// A header line of 10 MB: libcurl refuses it, and the reason says so (not "out of memory"),
// final for the refresh.
TEST(WmsFetchHeaders, AHeaderLinePastLibcurlsLimitSaysSo) {
  const std::string line = "X-Junk: " + std::string(10u << 20, 'h') + "\r\n";
  Server server([&](const std::string &) { return "HTTP/1.1 200 OK\r\n" + line + "Content-Length: 0\r\n\r\n"; });
  const std::string url = server.Url(0);
  const std::vector<hv2_wms_fetch_item> items{{url.c_str(), 16, 16, nullptr}};
  hv2_wms_fetch_session *session = Session(5000, 2);
  Calls run;
  EXPECT_EQ(Fetch(session, items, &run), 0);
  ASSERT_EQ(run.events.size(), 1u);
  EXPECT_EQ(run.events[0].reason, "the answer has a header line longer than libcurl's limit of 102400 bytes");
  EXPECT_EQ(run.events[0].permanent, 1);
  hv2_destroy_wms_fetch_session(session);
}

// Connections of transfers that were aborted count as well as those of finished ones: the
// session's count equals what the servers accepted.
TEST(WmsFetchConnections, EveryConnectionMadeCounts) {
  Server stalled(Mode::stall);
  Server healthy(Mode::healthy);
  std::vector<std::string> urls;
  for (int i = 0; i < 4; ++i) urls.push_back(stalled.Url(i));
  for (int i = 0; i < 3; ++i) urls.push_back(healthy.Url(i));
  std::vector<hv2_wms_fetch_item> items;
  for (const std::string &u : urls) items.push_back({u.c_str(), 16, 16, nullptr});
  hv2_wms_fetch_session *session = Session(60000, 10);
  Calls run;
  // Abort once the stalled server holds four requests and the healthy images are in.
  run.abort = [&] {
    int images = 0;
    for (const Event &e : run.events) images += e.image ? 1 : 0;
    return stalled.Requests().size() == 4 && images == 3;
  };
  EXPECT_EQ(Fetch(session, items, &run), 3);
  for (const Event &e : run.events)
    if (!e.image) {
      EXPECT_EQ(e.reason, "the request was aborted");
    }
  EXPECT_EQ(hv2_get_wms_fetch_session_connections(session), stalled.Accepted() + healthy.Accepted());
  EXPECT_GE(stalled.Accepted(), 4);
  hv2_destroy_wms_fetch_session(session);
}

namespace {

std::string Base64(const std::string &in) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < in.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(in[i]) << 16;
    if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
    if (i + 2 < in.size()) v |= static_cast<unsigned char>(in[i + 2]);
    out += digits[(v >> 18) & 63];
    out += digits[(v >> 12) & 63];
    out += i + 1 < in.size() ? digits[(v >> 6) & 63] : '=';
    out += i + 2 < in.size() ? digits[v & 63] : '=';
  }
  return out;
}

}  // namespace

// A server that echoes the password (as written in the URL, percent-decoded, or as the Basic
// authorisation's base64) into its status phrase just where a reason is cut: no piece of three
// characters of any of those forms is left in the reason of a single request or of the fetcher.
TEST(WmsFetchSecrets, MaskedBeforeAnyTextIsCut) {
  const std::string user = "user", written = "Px%21Secret77Lo", decoded = "Px!Secret77Lo";
  const std::vector<std::string> forms = {written, decoded, Base64(user + ":" + written), Base64(user + ":" + decoded)};
  for (size_t filler = 180; filler < 200; ++filler) {
    for (const std::string &form : forms) {
      SCOPED_TRACE("filler " + std::to_string(filler) + " then " + form);
      Server server(Mode::busy, 0, 404, "", std::string(filler, '.') + form + " end");
      std::string url = server.Url(0);
      url.insert(std::strlen("http://"), user + ":" + written + "@");
      std::vector<std::string> reasons;
      hv2_wms_buffer headers, body;
      hv2_init_wms_buffer(&headers);
      hv2_init_wms_buffer(&body);
      int status = 0;
      char *error = nullptr;
      EXPECT_EQ(hv2_wms_transfer_ex(url.c_str(), nullptr, 1, nullptr, &status, &headers, &body, &error), 0);
      reasons.push_back(error != nullptr ? error : "");
      std::free(error);
      hv2_wms_fetch_session *session = Session(5000, 2);
      const std::vector<hv2_wms_fetch_item> items{{url.c_str(), 16, 16, nullptr}};
      Calls run;
      EXPECT_EQ(Fetch(session, items, &run), 0);
      hv2_destroy_wms_fetch_session(session);
      ASSERT_EQ(run.events.size(), 1u);
      reasons.push_back(run.events[0].reason);
      for (const std::string &reason : reasons) {
        EXPECT_NE(reason.find("Invalid HTTP status code: 404"), std::string::npos) << reason;
        for (const std::string &secret : forms)
          for (size_t at = 0; at + 3 <= secret.size(); ++at)
            EXPECT_EQ(reason.find(secret.substr(at, 3)), std::string::npos)
                << "\"" << secret.substr(at, 3) << "\" of " << secret << " in " << reason;
      }
    }
  }
}

// A service exception report whose words are those of the fetcher's own reasons (out of
// memory, aborted, timed out, not sent) is what that server answers, nothing else: each such
// image fails permanent with the server's text, on both paths, the call is not taken for
// aborted, and the healthy image after them on the same connection still arrives. The
// outcome is told beside the reason, so no wording can change it.
TEST(WmsFetchOutcome, AServersWordsDecideNothing) {
  const std::string image = png_16x16();
  const std::vector<std::string> words = {
      "out of memory for the decoded image",
      "the request was aborted",
      "the request took longer than its limit of 1.0 s (timed out)",
      "not sent before the fetch was aborted",
      "Operation timed out: transient, retry later",
      "CURL error: the transfers could not go on",
  };
  const auto report = [](const std::string &text) {
    return "<?xml version=\"1.0\"?><ServiceExceptionReport version=\"1.3.0\"><ServiceException>" + text +
           "</ServiceException></ServiceExceptionReport>";
  };
  // Path "/map?i=N&as=TYPE&status=S": word N as an exception report of that media type and
  // status; N past the words: the image.
  Server server([&](const std::string &request) {
    const std::string path = PathOf(request);
    const size_t i_at = path.find("i=");
    const size_t n = i_at == std::string::npos ? words.size() : std::strtoul(path.c_str() + i_at + 2, nullptr, 10);
    if (n >= words.size()) return PngAnswer(image);
    const std::string type = path.find("as=png") != std::string::npos ? "image/png" : "application/vnd.ogc.se_xml";
    const std::string status = path.find("status=500") != std::string::npos ? "500 Internal Server Error" : "200 OK";
    const std::string body = report(words[n]);
    return "HTTP/1.1 " + status + "\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
  });
  for (const bool argb : {false, true}) {
    for (const char *form : {"&as=xml", "&as=png", "&as=xml&status=500"}) {
      SCOPED_TRACE(std::string(argb ? "argb" : "rgba") + " " + form);
      std::vector<std::string> urls;
      for (size_t i = 0; i <= words.size(); ++i) urls.push_back(server.Url(static_cast<int>(i)) + form);
      std::vector<hv2_wms_fetch_item> items;
      for (const std::string &u : urls) items.push_back({u.c_str(), 16, 16, nullptr});
      const size_t asked_before = server.Requests().size();
      // One connection: the image is asked for after every report was answered.
      hv2_wms_fetch_session *session = Session(5000, 2, 1);
      Calls run;
      run.first = items.data();
      int images = 0;
      if (argb) {
        images = hv2_wms_fetch_many_argb(
            session, nullptr, nullptr, items.data(), static_cast<int>(items.size()), 0,
            [](const hv2_wms_fetch_item *item, hv2_wms_argb *decoded, void *context) {
              auto *r = static_cast<Calls *>(context);
              r->events.push_back({static_cast<size_t>(item - r->first), true, 0, ""});
              hv2_release_wms_argb(decoded);
            },
            [](const hv2_wms_fetch_item *item, const char *reason, int permanent, void *context) {
              auto *r = static_cast<Calls *>(context);
              r->events.push_back({static_cast<size_t>(item - r->first), false, permanent, reason});
            },
            nullptr, &run);
      } else {
        images = Fetch(session, items, &run);
      }
      hv2_destroy_wms_fetch_session(session);
      EXPECT_EQ(images, 1);
      ASSERT_EQ(run.events.size(), items.size());
      for (const Event &e : run.events) {
        if (e.item == words.size()) {
          EXPECT_TRUE(e.image) << e.reason;
          continue;
        }
        ASSERT_LT(e.item, words.size());
        EXPECT_FALSE(e.image);
        EXPECT_EQ(e.permanent, 1) << e.reason;
        EXPECT_NE(e.reason.find(words[e.item]), std::string::npos) << e.reason;
      }
      // Each was asked once: no word made the fetcher ask again or stop asking.
      EXPECT_EQ(server.Requests().size() - asked_before, items.size());
    }
  }
}

// A capabilities server whose exception reports (or whose answers that are no XML) use the
// words of the reader's own reasons: the load says what the server answered. An abort, a
// malformed document and the rest are told by the reader beside its reason, never read back
// from it, so neither the server's "aborted" nor its "XML parsing error" is taken for one.
TEST(WmsFetchOutcome, ACapabilitiesServersWordsDecideNothing) {
  struct Case {
    const char *name;
    std::string type;
    std::string body;
    std::string error;  // what the load's error is (begins with, for `also`)
    std::string also;   // and holds
  };
  const auto report = [](const std::string &text) {
    return "<?xml version=\"1.0\"?><ServiceExceptionReport version=\"1.3.0\"><ServiceException>" + text +
           "</ServiceException></ServiceExceptionReport>";
  };
  const std::string exception = "the service answered with an exception:\n";
  const std::vector<Case> cases = {
      {"aborted", "text/xml", report("the request was aborted"), exception + "the request was aborted", ""},
      {"timed out", "text/xml", report("the request took longer than its limit of 1.0 s (timed out)"),
       exception + "the request took longer than its limit of 1.0 s (timed out)", ""},
      {"parse error", "application/vnd.ogc.se_xml", report("XML parsing error: Premature end of data (line 1)"),
       exception + "XML parsing error: Premature end of data (line 1)", ""},
      {"no memory", "text/xml", report("out of memory while reading the capabilities"),
       exception + "out of memory while reading the capabilities", ""},
      {"refused", "text/xml", report("the capabilities document is refused: it holds more than 1 layers"),
       exception + "the capabilities document is refused: it holds more than 1 layers", ""},
      // Text that reads like a reason is what it is: no XML, or XML that does not parse.
      {"plain text", "text/plain", "XML parsing error: the request was aborted",
       "the GetCapabilities answer is not XML: text/plain", "beginning \"XML parsing error"},
      {"the request was aborted", "text/xml", "<Service>the request was aborted</Servic>",
       "XML parsing error: ", "(text/xml, "},
  };
  size_t which = 0;
  Server server([&](const std::string &) {
    const Case &k = cases[which];
    return "HTTP/1.1 200 OK\r\nContent-Type: " + k.type + "\r\nContent-Length: " + std::to_string(k.body.size()) +
           "\r\n\r\n" + k.body;
  });
  for (which = 0; which < cases.size(); ++which) {
    const Case &k = cases[which];
    SCOPED_TRACE(k.name);
    hv2_wms_cache *cache = hv2_create_wms_cache();
    const std::string url = server.Url(static_cast<int>(which)) + "&SERVICE=WMS&REQUEST=GetCapabilities";
    char *error = nullptr;
    hv2_wms_catalog *c = hv2_create_wms_catalog_ex(cache, url.c_str(), nullptr, nullptr, &error);
    const std::string got = error != nullptr ? error : "";
    std::free(error);
    EXPECT_EQ(c, nullptr);
    hv2_destroy_wms_catalog(c);
    hv2_destroy_wms_cache(cache);
    if (k.also.empty()) {
      EXPECT_EQ(got, k.error);
    } else {
      EXPECT_EQ(got.rfind(k.error, 0), 0u) << got;
      EXPECT_NE(got.find(k.also), std::string::npos) << got;
    }
  }
}

// One session, two threads: while a call runs on the session (its stalled server asked), a
// call from another thread fails each of its items with the reason and leaves the first alone,
// which then ends by its abort; afterwards the session serves a call as before.
TEST(WmsFetchSession, ASecondCallAtOnceIsRefused) {
  Server stalled(Mode::stall);
  Server healthy(Mode::healthy);
  hv2_wms_fetch_session *session = Session(20000, 2);
  const std::string slow_url = stalled.Url(0);
  std::vector<hv2_wms_fetch_item> first{{slow_url.c_str(), 16, 16, nullptr}};
  std::atomic<bool> second_done{false};
  Calls first_run;
  first_run.abort = [&] { return second_done.load(); };
  std::thread a([&] { Fetch(session, first, &first_run); });
  // The first call is under way once its server has been asked.
  const auto limit = Clock::now() + std::chrono::seconds(20);
  while (stalled.Requests().empty() && Clock::now() < limit) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_FALSE(stalled.Requests().empty());
  const std::string u0 = healthy.Url(0), u1 = healthy.Url(1);
  std::vector<hv2_wms_fetch_item> second{{u0.c_str(), 16, 16, nullptr}, {u1.c_str(), 16, 16, nullptr}};
  Calls second_run;
  EXPECT_EQ(Fetch(session, second, &second_run), -1);
  second_done = true;
  a.join();
  ASSERT_EQ(second_run.events.size(), 2u);
  for (const Event &e : second_run.events) {
    EXPECT_FALSE(e.image);
    EXPECT_EQ(e.reason, "the fetch session is in use by another call");
    EXPECT_EQ(e.permanent, 0);
  }
  EXPECT_EQ(healthy.Accepted(), 0);
  ASSERT_EQ(first_run.events.size(), 1u);
  EXPECT_EQ(first_run.events[0].reason, "the request was aborted");
  // Then the session is the next call's.
  Calls again;
  EXPECT_EQ(Fetch(session, second, &again), 2);
  hv2_destroy_wms_fetch_session(session);
}

// A capabilities URL answering a redirect: capabilities follow none, and the reason says where
// it points. A gzip answer of two members, or of one followed by junk: refused whole with a
// content-encoding error naming the encoding and the document, for a document and an image.
TEST(WmsFetchReasons, ARedirectAndABrokenGzipSayWhatHappened) {
  for (const int status : {301, 302, 307, 308}) {
    SCOPED_TRACE(status);
    Server server([&](const std::string &) {
      return "HTTP/1.1 " + std::to_string(status) +
             " Moved\r\nLocation: http://127.0.0.1:9/elsewhere?x=1\r\nContent-Length: 0\r\n\r\n";
    });
    const std::string url = server.Url(0);
    char *err = nullptr;
    hv2_wms_catalog *c = hv2_create_wms_catalog_ex(nullptr, url.c_str(), nullptr, nullptr, &err);
    EXPECT_EQ(c, nullptr);
    ASSERT_NE(err, nullptr);
    EXPECT_NE(std::string(err).find("moved to http://127.0.0.1:9/elsewhere?x=1; capabilities are not redirected"),
              std::string::npos)
        << err;
    std::free(err);
  }
  const std::string doc =
      "<WMS_Capabilities version=\"1.3.0\"><Service><Name>WMS</Name></Service><Capability><Layer><Name>a</Name>"
      "</Layer></Capability></WMS_Capabilities>";
  const std::string image = png_16x16();
  const std::string half = doc.substr(0, doc.size() / 2), rest = doc.substr(doc.size() / 2);
  for (const bool junk : {false, true}) {
    SCOPED_TRACE(junk ? "a member and junk" : "two members");
    const std::string doc_body = junk ? Gzip(doc) + "JUNKJUNK" : Gzip(half) + Gzip(rest);
    const std::string image_body = junk ? Gzip(image) + "JUNKJUNK" : Gzip(image.substr(0, 40)) + Gzip(image.substr(40));
    Server server([&](const std::string &request) {
      const bool is_image = PathOf(request).find("i=1") != std::string::npos;
      const std::string &body = is_image ? image_body : doc_body;
      return std::string("HTTP/1.1 200 OK\r\nContent-Type: ") + (is_image ? "image/png" : "text/xml") +
             "\r\nContent-Encoding: gzip\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    });
    const std::string url = server.Url(0);
    char *err = nullptr;
    hv2_wms_catalog *c = hv2_create_wms_catalog_ex(nullptr, url.c_str(), nullptr, nullptr, &err);
    EXPECT_EQ(c, nullptr);
    ASSERT_NE(err, nullptr);
    const std::string expected = "content-encoding error: the gzip data of " + url;
    EXPECT_NE(std::string(err).find(expected), std::string::npos) << err;
    std::free(err);
    hv2_destroy_wms_catalog(c);
    const std::string image_url = server.Url(1);
    std::vector<hv2_wms_fetch_item> items{{image_url.c_str(), 16, 16, nullptr}};
    hv2_wms_fetch_session *session = Session(10000, 2);
    Calls run;
    EXPECT_EQ(Fetch(session, items, &run), 0);
    ASSERT_EQ(run.events.size(), 1u);
    EXPECT_EQ(run.events[0].reason.find("content-encoding error: the gzip data of " + image_url), 0u)
        << run.events[0].reason;
    hv2_destroy_wms_fetch_session(session);
  }
}
