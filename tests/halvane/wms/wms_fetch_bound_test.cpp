// The bound on what one fetch call holds, against loopback servers whose answers together pass
// it: every image arrives whatever the number of servers, the cache's limit and the order in
// which the answers come, and no server that was sending fails by a time-out. The bound is
// scaled down with the images (a sixteenth: 592 x 592 answers of 1.05 MB against an allowance of
// 4 MiB and caches of 1, 2 and 4 MiB stand for 2048 x 2048 answers of 16 MiB against 64 MiB
// and caches of 16, 32 and 64 MiB; the cache takes no limit below 4 MiB, so the cache stays at
// 4 MiB and the allowance carries the rest of each row's bound), so that the table stays cheap;
// full-size answers past the
// real bound have a test of their own. The slow-server table runs
// at full size: answers of 12 MiB, each sent over about 6 s, whose transfers spend much of
// their time paused at the bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "halvane/codecs/codecs.h"
#include "halvane/wms/wms_answer_decoder.h"
#include "halvane/wms/wms_fetch_many.h"
#include "tests/halvane/wms/answer_images.h"
#include "tests/halvane/wms/loopback_wms.h"

using namespace wmstest;

namespace {

// A session of 4 connections per server, a deadline of 15 s and, when given, a low-speed time.
hv2_wms_fetch_session *BoundSession(long low_speed_time = 0) { return Session(15000, 5, 4, low_speed_time); }

enum class Order { together, in_turn, one_stalled };

const char *OrderName(Order o) {
  return o == Order::together ? "together" : o == Order::in_turn ? "in turn" : "one stalled";
}

}  // namespace

// {5, 6, 8, 10, 20 servers} x {cache of 1, 2, 4 MiB} x {answers arriving together, in turn, one
// stalled}, each server answering one image of 592 x 592 (1.05 MB): from 6 servers with the
// smallest cache on, the servers together send more than the bound (the cache's limit plus
// 4 MiB: 5, 6 and 8 MiB) before any answer has ended, yet every image arrives, and only the
// stalled server fails.
TEST(WmsFetchHeldBound, EveryImageArrivesWhateverTheCountTheCacheAndTheOrder) {
  constexpr int kSide = 592;  // 1.05 MB of noise, as 2048 x 2048 RGBA is 16.8 MB
  const std::string image = NoisePng(kSide, 7);
  ASSERT_GT(image.size(), size_t{kSide} * kSide * 3);
  const std::string head = PngHead(image.size());
  const size_t half = image.size() / 2;
  for (const int servers : {5, 6, 8, 10, 20})
    for (const int cache_mib : {1, 2, 4})
      for (const Order order : {Order::together, Order::in_turn, Order::one_stalled}) {
        SCOPED_TRACE(std::to_string(servers) + " servers, cache " + std::to_string(cache_mib) + " MiB, " +
                     OrderName(order));
        Gate asked, first_halves, whole;
        std::atomic<bool> done{false};
        std::vector<std::unique_ptr<Server>> hosts;
        for (int i = 0; i < servers; ++i)
          hosts.push_back(std::make_unique<Server>(Streamer([&, i](const std::string &, const SendBytes &send) {
            asked.Add();
            if (order == Order::in_turn) {
              // Each server begins once the one before it has sent half its answer, and ends
              // once that one has sent all of it.
              if (!first_halves.WaitFor(i)) return;
              if (!send(head + image.substr(0, half))) return;
              first_halves.Add();
              if (!whole.WaitFor(i)) return;
              if (send(image.substr(half))) whole.Add();
              return;
            }
            // Together: every server begins once all have been asked.
            if (!asked.WaitFor(servers + (order == Order::one_stalled ? 1 : 0))) return;
            send(head + image);
          })));
        // The stalled server sends its header block and half its answer, then nothing.
        std::unique_ptr<Server> stalled;
        if (order == Order::one_stalled)
          stalled = std::make_unique<Server>(Streamer([&](const std::string &, const SendBytes &send) {
            asked.Add();
            send(head + image.substr(0, half));
            while (!done.load()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }));
        std::vector<std::string> urls;
        for (auto &h : hosts) urls.push_back(h->Url(0));
        if (stalled) urls.insert(urls.begin() + static_cast<long>(urls.size() / 2), stalled->Url(0));
        const std::vector<hv2_wms_fetch_item> items = Items(urls, kSide);
        hv2_wms_fetch_session *session = BoundSession(2);  // the low-speed time ends the stalled server
        // The cache raises any limit below 4 MiB to 4 MiB: it is kept there, and the row's bound
        // (its cache's limit plus 4 MiB) is reached through the allowance.
        constexpr int kLeastCache = 4 << 20;
        hv2wms::set_fetch_held_allowance(session, (size_t{4} << 20) + (size_t(cache_mib) << 20) - kLeastCache);
        hv2_wms_cache *cache = hv2_create_wms_cache();
        hv2_set_wms_cache_max_size(cache, kLeastCache);
        ASSERT_EQ(hv2_get_wms_cache_max_size(cache), kLeastCache);
        Calls run;
        const int got = Fetch(session, items, &run, cache);
        done = true;
        EXPECT_EQ(got, servers);
        ASSERT_EQ(run.events.size(), items.size());
        for (const Event &e : run.events) {
          const bool is_stalled = stalled && urls[e.item] == stalled->Url(0);
          if (is_stalled) {
            EXPECT_FALSE(e.image);
            continue;
          }
          EXPECT_TRUE(e.image) << "server " << e.item << ": " << e.reason;
        }
        hv2_destroy_wms_cache(cache);
        hv2_destroy_wms_fetch_session(session);
      }
}

// At full size, the default allowance and a 16 MiB cache: {8, 10} servers answering one 2048 x
// 2048 tile of noise (12.6 MB) each at once, together past the bound (80 MiB): every image
// arrives.
TEST(WmsFetchHeldBound, FullSizeAnswersPastTheBoundTogether) {
  constexpr int kSide = 2048;
  const std::string image = NoisePng(kSide, 5);
  const std::string answer = PngHead(image.size()) + image;
  for (const int servers : {8, 10}) {
    SCOPED_TRACE(std::to_string(servers) + " servers");
    const ServersAnsweringTogether hosts(servers, answer);
    const std::vector<std::string> urls = hosts.Urls();
    const std::vector<hv2_wms_fetch_item> items = Items(urls, kSide);
    hv2_wms_fetch_session *session = BoundSession();
    hv2_wms_cache *cache = hv2_create_wms_cache();
    hv2_set_wms_cache_max_size(cache, 16 << 20);
    Calls run;
    EXPECT_EQ(Fetch(session, items, &run, cache), servers);
    for (const Event &e : run.events) EXPECT_TRUE(e.image) << "server " << e.item << ": " << e.reason;
    hv2_destroy_wms_cache(cache);
    hv2_destroy_wms_fetch_session(session);
  }
}

// {2, 5 servers} x {cache of 4, 64 MiB}: each server answers its four images (its connections)
// with 12 MiB each, sent over about 6 s, deadline 15 s. What the servers send together passes
// the bound, so transfers wait paused at it for much of the call; their waits cost them none of
// their deadline, and every image arrives.
TEST(WmsFetchHeldBound, SlowAnswersPausedAtTheBoundKeepTheirDeadline) {
  constexpr int kSide = 2048;
  const std::string image = NoisePng(kSide, 11);
  ASSERT_GT(image.size(), size_t{12} << 20);
  const std::string head = PngHead(image.size());
  constexpr int kPieces = 60;  // a piece each 100 ms
  for (const int servers : {2, 5})
    for (const int cache_mib : {4, 64}) {
      SCOPED_TRACE(std::to_string(servers) + " servers, cache " + std::to_string(cache_mib) + " MiB");
      std::vector<std::unique_ptr<Server>> hosts;
      for (int i = 0; i < servers; ++i)
        hosts.push_back(std::make_unique<Server>(Streamer([&](const std::string &, const SendBytes &send) {
          if (!send(head)) return;
          const size_t piece = image.size() / kPieces + 1;
          for (size_t at = 0; at < image.size(); at += piece) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the pace of a slow server
            if (!send(image.substr(at, piece))) return;
          }
        })));
      std::vector<std::string> urls;
      for (auto &h : hosts)
        for (int k = 0; k < 4; ++k) urls.push_back(h->Url(k));
      const std::vector<hv2_wms_fetch_item> items = Items(urls, kSide);
      hv2_wms_fetch_session *session = BoundSession();
      hv2_wms_cache *cache = hv2_create_wms_cache();
      hv2_set_wms_cache_max_size(cache, cache_mib << 20);
      Calls run;
      EXPECT_EQ(Fetch(session, items, &run, cache), static_cast<int>(items.size()));
      for (const Event &e : run.events) EXPECT_TRUE(e.image) << "image " << e.item << ": " << e.reason;
      hv2_destroy_wms_cache(cache);
      hv2_destroy_wms_fetch_session(session);
    }
}

// A process in which nothing has set libxml2 up: the first answers of a call are service
// exception reports from many servers at once, parsed on the pool's first threads together
// (the library sets libxml2 up itself first: wms_xml_setup_test reads libxml2's own state for
// that, which ThreadSanitizer cannot see into).
TEST(WmsFetchFirstParse, ExceptionReportsOfManyServersAtOnce) {
  const std::string report =
      "<?xml version=\"1.0\"?><ServiceExceptionReport version=\"1.1.1\"><ServiceException code=\"Busy\">"
      "try later</ServiceException></ServiceExceptionReport>";
  Gate asked;
  constexpr int kServers = 16;
  std::vector<std::unique_ptr<Server>> hosts;
  for (int i = 0; i < kServers; ++i)
    hosts.push_back(std::make_unique<Server>(Streamer([&](const std::string &, const SendBytes &send) {
      asked.Add();
      if (!asked.WaitFor(kServers)) return;
      send("HTTP/1.1 200 OK\r\nContent-Type: application/vnd.ogc.se_xml\r\nContent-Length: " +
           std::to_string(report.size()) + "\r\n\r\n" + report);
    })));
  std::vector<std::string> urls;
  for (auto &h : hosts) urls.push_back(h->Url(0));
  const std::vector<hv2_wms_fetch_item> items = Items(urls, 16);
  hv2_wms_fetch_session *session = BoundSession();
  Calls run;
  EXPECT_EQ(Fetch(session, items, &run), 0);
  ASSERT_EQ(run.events.size(), items.size());
  for (const Event &e : run.events) EXPECT_NE(e.reason.find("try later"), std::string::npos) << e.reason;
  hv2_destroy_wms_fetch_session(session);
}
