// The fetcher's held-bytes bound and pause rule against answers chosen to break them: full-size
// answers of many servers, many answers of one server, a server that stalls once its paused
// transfer is resumed, gzip answers whose decoded bodies are large, and calls on one session
// from a callback or from two threads. What such calls hold in memory at their peak is measured
// by bench/wms_memory.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "halvane/wms/wms_answer_decoder.h"
#include "halvane/wms/wms_fetch_many.h"
#include "halvane/wms/wms_internal.h"
#include "tests/halvane/wms/answer_images.h"
#include "tests/halvane/wms/loopback_wms.h"

using namespace wmstest;

namespace {

// One call over `items` with a session and cache of their own: the deadline, the low-speed
// time, the allowance (0: the default) and the cache's limit.
struct Limits {
  long deadline_ms = 60000;
  long low_speed_time = 10;
  size_t allowance = 0;
  int cache_limit = 16 << 20;
};

int FetchWith(const std::vector<hv2_wms_fetch_item> &items, const Limits &limits, Calls *run) {
  hv2_wms_fetch_session *session = Session(limits.deadline_ms, 5, 4, limits.low_speed_time);
  if (limits.allowance != 0) hv2wms::set_fetch_held_allowance(session, limits.allowance);
  hv2_wms_cache *cache = hv2_create_wms_cache();
  hv2_set_wms_cache_max_size(cache, limits.cache_limit);
  const int got = Fetch(session, items, run, cache);
  hv2_destroy_wms_cache(cache);
  hv2_destroy_wms_fetch_session(session);
  return got;
}

// The bound of the cases below that meet it with few bytes: the cache's 4 MiB (its least) and
// an allowance of 1 MiB.
Limits SmallBound(long deadline_ms, long low_speed_time) {
  Limits l;
  l.deadline_ms = deadline_ms;
  l.low_speed_time = low_speed_time;
  l.allowance = size_t{1} << 20;
  l.cache_limit = 4 << 20;
  return l;
}

// A server that sends its header block and the first `bytes` of a 2048 x 2048 answer, then
// nothing until the call is over: the reason its item fails with, deadline 2 s, low-speed 8 s.
std::string StalledAnswerReason(size_t bytes, const Limits &limits) {
  constexpr int kSide = 2048;
  const std::string image = StoredPng(kSide);
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  Server host(Streamer([&](const std::string &, const SendBytes &send) {
    if (!send(PngHead(image.size()) + image.substr(0, bytes))) return;
    std::unique_lock<std::mutex> lock(m);
    cv.wait_for(lock, std::chrono::seconds(60), [&] { return done; });
  }));
  const std::vector<std::string> urls{host.Url(0)};
  Calls run;
  const int got = FetchWith(Items(urls, kSide), limits, &run);
  {
    std::lock_guard<std::mutex> lock(m);
    done = true;
  }
  cv.notify_all();
  if (got != 0 || run.events.size() != 1) return "not one failure";
  return run.events[0].reason;
}

}  // namespace

// Twenty servers answer one 2048 x 2048 RGBA image each (16.8 MB, half its cap) at once, with
// the viewer's 16 MiB cache: an equal part of 256 MiB would be 12.8 MiB, but no share is less
// than the answer's cap, and the held bound pauses what passes it, so every image comes.
TEST(WmsFetchAttack, TwentyServersOfFullSizeAnswersTogetherAllArrive) {
  constexpr int kSide = 2048;
  constexpr int kServers = 20;
  const std::string image = StoredPng(kSide);
  ASSERT_GT(image.size(), size_t{16} << 20);
  const ServersAnsweringTogether hosts(kServers, PngHead(image.size()) + image);
  const std::vector<std::string> urls = hosts.Urls();
  const std::vector<hv2_wms_fetch_item> items = Items(urls, kSide);
  Calls run;
  EXPECT_EQ(FetchWith(items, Limits{}, &run), kServers);
  for (const Event &e : run.events) EXPECT_TRUE(e.image) << "server " << e.item << ": " << e.reason;
}

// One server answers twenty 2048 x 2048 images (16.8 MB each, one at a time per connection),
// 336 MB in all, more than the 256 MiB a server may hold: only four are received at once, and
// each answer's bytes leave the server's share when it ends, so every image arrives.
TEST(WmsFetchAttack, OneServerManyFullSizeAnswersInOneCallAllArrive) {
  constexpr int kSide = 2048;
  constexpr int kItems = 20;
  const std::string image = StoredPng(kSide);
  const std::string answer = PngHead(image.size()) + image;
  Server host(Streamer([&](const std::string &, const SendBytes &send) { send(answer); }));
  std::vector<std::string> urls;
  for (int k = 0; k < kItems; ++k) urls.push_back(host.Url(k));
  const std::vector<hv2_wms_fetch_item> items = Items(urls, kSide);
  Calls run;
  EXPECT_EQ(FetchWith(items, Limits{}, &run), kItems);
  for (const Event &e : run.events) EXPECT_TRUE(e.image) << "item " << e.item << ": " << e.reason;
}

// A server sends its header block and part of its answer, past the call's bound, then nothing
// (as one that sends all but its last bytes). Its transfer pauses at the bound and is resumed
// as the leader at once; its clock, stopped at the pause, runs again from the resume, so the
// deadline (2 s) ends it with its own reason, long before the low-speed rule (8 s here).
TEST(WmsFetchAttack, ResumedTransferWhoseServerStallsMeetsItsDeadline) {
  // One byte past the bound: the write that passes it is the last, so no byte flows after the
  // pause.
  EXPECT_EQ(StalledAnswerReason((size_t{5} << 20) + 1, SmallBound(2000, 8)), hv2wms::deadline_reason(2000));
}

// The same stall without a pause (the default bound, far away) ends by the deadline: the
// control of the case above.
TEST(WmsFetchAttack, StalledTransferNeverPausedMeetsItsDeadline) {
  Limits l;
  l.deadline_ms = 2000;
  l.low_speed_time = 8;
  EXPECT_EQ(StalledAnswerReason((size_t{5} << 20) + 1, l), hv2wms::deadline_reason(2000));
}

// A call made from inside the image callback of another call on the same session is refused
// with the reason and leaves the running call whole; the next call on the session works.
TEST(WmsFetchAttack, CallFromInsideACallbackIsRefused) {
  Server host(Mode::healthy);
  std::vector<std::string> urls;
  for (int k = 0; k < 4; ++k) urls.push_back(host.Url(k));
  const std::vector<hv2_wms_fetch_item> items = Items(urls, 16);
  const std::string inner_url = host.Url(99);
  const hv2_wms_fetch_item inner{inner_url.c_str(), 16, 16, nullptr};
  struct Context {
    hv2_wms_fetch_session *session = nullptr;
    const hv2_wms_fetch_item *inner = nullptr;
    int outer_images = 0;
    int inner_result = 0;
    std::vector<std::string> inner_reasons;
  } c;
  c.session = Session(10000, 5, 4, 5);
  c.inner = &inner;
  const int got = hv2_wms_fetch_many_ex(
      c.session, nullptr, nullptr, items.data(), static_cast<int>(items.size()), 0,
      [](const hv2_wms_fetch_item *, unsigned char *rgba, void *context) {
        auto *cx = static_cast<Context *>(context);
        std::free(rgba);
        if (cx->outer_images++ != 0) return;
        cx->inner_result = hv2_wms_fetch_many_ex(
            cx->session, nullptr, nullptr, cx->inner, 1, 0,
            [](const hv2_wms_fetch_item *, unsigned char *p, void *) { std::free(p); },
            [](const hv2_wms_fetch_item *, const char *reason, int, void *ctx) {
              static_cast<Context *>(ctx)->inner_reasons.push_back(reason);
            },
            nullptr, cx);
      },
      nullptr, nullptr, &c);
  EXPECT_EQ(got, 4);
  EXPECT_EQ(c.inner_result, -1);
  ASSERT_EQ(c.inner_reasons.size(), 1u);
  EXPECT_EQ(c.inner_reasons[0], "the fetch session is in use by another call");
  Calls again;
  const std::vector<std::string> again_urls{inner_url};
  EXPECT_EQ(Fetch(c.session, Items(again_urls, 16), &again), 1);
  hv2_destroy_wms_fetch_session(c.session);
}

// Two threads call on one session at once, over many rounds: each call either runs whole or
// is refused whole with the reason, each item hears exactly once, and no callback gets an item
// of the other thread's call.
TEST(WmsFetchAttack, TwoThreadsRacingOneSession) {
  Server host(Mode::healthy);
  std::vector<std::string> urls;
  for (int k = 0; k < 6; ++k) urls.push_back(host.Url(k));
  hv2_wms_fetch_session *session = Session(10000, 5, 4, 5);
  struct Side {
    std::vector<hv2_wms_fetch_item> items;
    std::vector<int> heard;
    int foreign = 0;
    int refused = 0;
    int result = 0;
  };
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Side sides[2];
    for (int s = 0; s < 2; ++s) {
      for (int k = 0; k < 3; ++k)
        sides[s].items.push_back({urls[static_cast<size_t>(s * 3 + k)].c_str(), 16, 16, nullptr});
      sides[s].heard.assign(3, 0);
    }
    std::atomic<int> ready{0};
    auto run = [&](Side *side) {
      ready++;
      while (ready.load() < 2) std::this_thread::yield();
      side->result = hv2_wms_fetch_many_ex(
          session, nullptr, nullptr, side->items.data(), 3, 0,
          [](const hv2_wms_fetch_item *item, unsigned char *rgba, void *context) {
            auto *sd = static_cast<Side *>(context);
            std::free(rgba);
            const ptrdiff_t i = item - sd->items.data();
            if (i < 0 || i >= 3) {
              sd->foreign++;
              return;
            }
            sd->heard[static_cast<size_t>(i)]++;
          },
          [](const hv2_wms_fetch_item *item, const char *reason, int, void *context) {
            auto *sd = static_cast<Side *>(context);
            const ptrdiff_t i = item - sd->items.data();
            if (i < 0 || i >= 3) {
              sd->foreign++;
              return;
            }
            sd->heard[static_cast<size_t>(i)]++;
            if (std::string(reason) == "the fetch session is in use by another call") sd->refused++;
          },
          nullptr, side);
    };
    std::thread a(run, &sides[0]), b(run, &sides[1]);
    a.join();
    b.join();
    for (Side &sd : sides) {
      EXPECT_EQ(sd.foreign, 0);
      for (int h : sd.heard) EXPECT_EQ(h, 1);
      EXPECT_TRUE((sd.result == 3 && sd.refused == 0) || (sd.result == -1 && sd.refused == 3))
          << sd.result << " " << sd.refused;
    }
    EXPECT_FALSE(sides[0].result == -1 && sides[1].result == -1);
  }
  hv2_destroy_wms_fetch_session(session);
}

// A call from a second thread while the first is surely under way (held in its image
// callback until the second has returned) is refused with the reason, and the first goes on
// whole.
TEST(WmsFetchAttack, CallFromAnotherThreadDuringACallIsRefused) {
  Server host(Mode::healthy);
  std::vector<std::string> urls;
  for (int k = 0; k < 3; ++k) urls.push_back(host.Url(k));
  const std::vector<hv2_wms_fetch_item> items = Items(urls, 16);
  const std::vector<std::string> other_urls{host.Url(50), host.Url(51)};
  const std::vector<hv2_wms_fetch_item> other_items = Items(other_urls, 16);
  hv2_wms_fetch_session *session = Session(10000, 5, 4, 5);
  Gate inside, other_done;
  struct Outer {
    Gate *inside;
    Gate *other_done;
    int images = 0;
    bool waited = false;
  } outer{&inside, &other_done};
  int other_result = 0;
  std::vector<std::string> other_reasons;
  std::thread other([&] {
    if (!inside.WaitFor(1)) return;
    other_result = hv2_wms_fetch_many_ex(
        session, nullptr, nullptr, other_items.data(), 2, 0,
        [](const hv2_wms_fetch_item *, unsigned char *rgba, void *) { std::free(rgba); },
        [](const hv2_wms_fetch_item *, const char *reason, int, void *context) {
          static_cast<std::vector<std::string> *>(context)->push_back(reason);
        },
        nullptr, &other_reasons);
    other_done.Add();
  });
  const int got = hv2_wms_fetch_many_ex(
      session, nullptr, nullptr, items.data(), 3, 0,
      [](const hv2_wms_fetch_item *, unsigned char *rgba, void *context) {
        auto *o = static_cast<Outer *>(context);
        std::free(rgba);
        if (o->images++ != 0) return;
        o->inside->Add();
        o->waited = o->other_done->WaitFor(1);
      },
      nullptr, nullptr, &outer);
  inside.Add();  // lets the other thread end should the first image never have come
  other.join();
  EXPECT_TRUE(outer.waited);
  EXPECT_EQ(got, 3);
  EXPECT_EQ(other_result, -1);
  ASSERT_EQ(other_reasons.size(), 2u);
  for (const std::string &r : other_reasons) EXPECT_EQ(r, "the fetch session is in use by another call");
  hv2_destroy_wms_fetch_session(session);
}

// Cancel from another thread once the first image of a slow call is in: the call ends, every
// item hears once, those not in are aborted.
TEST(WmsFetchAttack, CancelFromAnotherThreadMidCall) {
  Server fast(Mode::healthy);
  Server slow(Mode::stall);
  std::vector<std::string> urls{fast.Url(0)};
  for (int k = 0; k < 4; ++k) urls.push_back(slow.Url(k));
  const std::vector<hv2_wms_fetch_item> items = Items(urls, 16);
  hv2_wms_fetch_session *session = Session(60000, 5, 4, 5);
  std::atomic<bool> cancel{false};
  Gate first;
  std::thread canceller([&] {
    if (first.WaitFor(1)) cancel = true;
  });
  Calls run;
  run.abort = [&] {
    if (!run.events.empty()) first.Add();
    return cancel.load();
  };
  EXPECT_EQ(Fetch(session, items, &run), 1);
  first.Add();
  canceller.join();
  ASSERT_EQ(run.events.size(), items.size());
  for (const Event &e : run.events) {
    if (e.image) continue;
    EXPECT_NE(e.reason.find("aborted"), std::string::npos) << e.reason;
  }
  hv2_destroy_wms_fetch_session(session);
}

namespace {

// A server that closes each connection once its handler returns (a body that ends with the
// connection, one cut short): the handler writes to the socket itself.
class ClosingServer {
 public:
  explicit ClosingServer(std::function<void(int fd)> handler) : handler_(std::move(handler)) {
    fd_ = ListenOnLoopback(16, &port_);
    acceptor_ = std::thread([this] {
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        const int c = accept(fd_, nullptr, nullptr);
        if (c < 0) continue;
        connections_.emplace_back([this, c] {
          std::string in;
          char buf[4096];
          while (in.find("\r\n\r\n") == std::string::npos) {
            pollfd q{c, POLLIN, 0};
            if (stop_ || poll(&q, 1, 20) < 0) break;
            if (q.revents == 0) continue;
            const ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            in.append(buf, static_cast<size_t>(n));
          }
          if (in.find("\r\n\r\n") != std::string::npos) handler_(c);
          close(c);
        });
      }
    });
  }
  ~ClosingServer() {
    stop_ = true;
    acceptor_.join();
    for (auto &t : connections_) t.join();
    close(fd_);
  }
  std::string Url(int i) const { return "http://127.0.0.1:" + std::to_string(port_) + "/map?i=" + std::to_string(i); }
  static bool Send(int fd, const std::string &bytes) {
    return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }

 private:
  std::function<void(int)> handler_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  std::vector<std::thread> connections_;
};

}  // namespace

// Six servers sending 2048 x 2048 answers at full speed past the bound (4 MiB cache, 1 MiB
// allowance), beside one server for each odd answer: a 0-byte body, a service exception in
// place of the image, a body cut short by the connection's end, a Content-Length larger than
// the body (the connection ends), one smaller than it, a chunked body, a body that ends with
// the connection, and an answer over its cap. Every full-speed and whole answer gives its
// image; each odd one fails once with its own reason, never a time-out.
TEST(WmsFetchAttack, OddAnswersBesideFullSpeedServersPastTheBound) {
  constexpr int kSide = 2048;
  constexpr int kHealthy = 6;
  const std::string image = StoredPng(kSide);
  Gate asked;
  std::vector<std::unique_ptr<ClosingServer>> hosts;
  struct Kind {
    const char *name;
    bool image;
    std::function<void(int)> answer;
  };
  const std::string report =
      "<?xml version=\"1.0\"?><ServiceExceptionReport version=\"1.1.1\"><ServiceException>"
      "layer not known</ServiceException></ServiceExceptionReport>";
  std::vector<Kind> kinds;
  for (int i = 0; i < kHealthy; ++i)
    kinds.push_back({"full speed", true, [&](int fd) { ClosingServer::Send(fd, PngHead(image.size()) + image); }});
  kinds.push_back({"0 bytes", false, [&](int fd) { ClosingServer::Send(fd, PngHead(0)); }});
  kinds.push_back({"exception", false, [&](int fd) {
                     ClosingServer::Send(fd,
                                         "HTTP/1.1 200 OK\r\nContent-Type: application/vnd.ogc.se_xml\r\n"
                                         "Content-Length: " +
                                             std::to_string(report.size()) + "\r\n\r\n" + report);
                   }});
  kinds.push_back({"cut short", false, [&](int fd) {
                     ClosingServer::Send(fd, PngHead(image.size()) + image.substr(0, image.size() / 2));
                   }});
  kinds.push_back(
      {"length larger", false, [&](int fd) { ClosingServer::Send(fd, PngHead(image.size() + 1000) + image); }});
  kinds.push_back(
      {"length smaller", false, [&](int fd) { ClosingServer::Send(fd, PngHead(image.size() - 1000) + image); }});
  kinds.push_back({"chunked", true, [&](int fd) {
                     std::string out =
                         "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nTransfer-Encoding: chunked\r\n\r\n";
                     char size[32];
                     for (size_t at = 0; at < image.size(); at += 100000) {
                       const size_t n = std::min<size_t>(100000, image.size() - at);
                       std::snprintf(size, sizeof size, "%zx\r\n", n);
                       out += size + image.substr(at, n) + "\r\n";
                     }
                     ClosingServer::Send(fd, out + "0\r\n\r\n");
                   }});
  kinds.push_back({"to the end", true, [&](int fd) {
                     ClosingServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\n\r\n" +
                                                 image);
                   }});
  const size_t servers = kinds.size();
  for (const Kind &k : kinds)
    hosts.push_back(std::make_unique<ClosingServer>([&, answer = k.answer](int fd) {
      asked.Add();
      if (asked.WaitFor(static_cast<int>(servers + 1))) answer(fd);
    }));
  // Over its cap: a 64 x 64 image asked, the 2048 x 2048 answer sent.
  hosts.push_back(std::make_unique<ClosingServer>([&](int fd) {
    asked.Add();
    if (asked.WaitFor(static_cast<int>(servers + 1))) ClosingServer::Send(fd, PngHead(image.size()) + image);
  }));
  std::vector<std::string> urls;
  for (auto &h : hosts) urls.push_back(h->Url(0));
  std::vector<hv2_wms_fetch_item> items = Items(urls, kSide);
  items.back().width = items.back().height = 64;
  Calls run;
  EXPECT_EQ(FetchWith(items, SmallBound(30000, 10), &run), kHealthy + 2);
  std::vector<int> heard(items.size(), 0);
  for (const Event &e : run.events) {
    heard[e.item]++;
    const char *name = e.item < servers ? kinds[e.item].name : "over its cap";
    const bool wanted = e.item < servers && kinds[e.item].image;
    EXPECT_EQ(e.image, wanted) << name << ": " << e.reason;
    EXPECT_EQ(e.reason.find("timed out"), std::string::npos) << name << ": " << e.reason;
    EXPECT_TRUE(e.image || !e.reason.empty()) << name;
  }
  for (size_t i = 0; i < heard.size(); ++i) EXPECT_EQ(heard[i], 1) << i;
}

// Six servers answer 302 to a server of their own that sends a 2048 x 2048 answer at full
// speed, all together past the bound (4 MiB cache, 1 MiB allowance): every redirect is
// followed and every image arrives, none timed out.
TEST(WmsFetchAttack, FollowedRedirectsPastTheBound) {
  constexpr int kSide = 2048;
  constexpr int kServers = 6;
  const std::string image = StoredPng(kSide);
  Gate asked;
  std::vector<std::unique_ptr<ClosingServer>> targets, fronts;
  for (int i = 0; i < kServers; ++i) {
    targets.push_back(std::make_unique<ClosingServer>([&](int fd) {
      asked.Add();
      if (asked.WaitFor(kServers)) ClosingServer::Send(fd, PngHead(image.size()) + image);
    }));
    const std::string to = targets.back()->Url(7);
    fronts.push_back(std::make_unique<ClosingServer>([to](int fd) {
      ClosingServer::Send(fd, "HTTP/1.1 302 Found\r\nLocation: " + to + "\r\nContent-Length: 0\r\n\r\n");
    }));
  }
  std::vector<std::string> urls;
  for (auto &h : fronts) urls.push_back(h->Url(0));
  const std::vector<hv2_wms_fetch_item> items = Items(urls, kSide);
  Calls run;
  EXPECT_EQ(FetchWith(items, SmallBound(30000, 10), &run), kServers);
  for (const Event &e : run.events) EXPECT_TRUE(e.image) << "server " << e.item << ": " << e.reason;
}

// A 302 whose body passes the bound (5 MiB and a byte) points to a server that accepts and
// never answers. The transfer paused on the body's last byte is resumed as the leader and sent
// on to the target as a new answer, its clock running and no longer the leader: its 2 s
// deadline ends it with its own reason, long before the low-speed rule (8 s).
TEST(WmsFetchAttack, RedirectFromAPausedTransferMeetsItsDeadline) {
  constexpr int kSide = 2048;
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  ClosingServer target([&](int) {
    std::unique_lock<std::mutex> lock(m);
    cv.wait_for(lock, std::chrono::seconds(60), [&] { return done; });
  });
  const std::string to = target.Url(7);
  const std::string filler((size_t{5} << 20) + 1, 'x');
  ClosingServer front([&](int fd) {
    ClosingServer::Send(fd, "HTTP/1.1 302 Found\r\nLocation: " + to +
                                "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(filler.size()) +
                                "\r\n\r\n" + filler);
  });
  const std::vector<std::string> urls{front.Url(0)};
  const std::vector<hv2_wms_fetch_item> items = Items(urls, kSide);
  Calls run;
  EXPECT_EQ(FetchWith(items, SmallBound(2000, 8), &run), 0);
  {
    std::lock_guard<std::mutex> lock(m);
    done = true;
  }
  cv.notify_all();
  ASSERT_EQ(run.events.size(), 1u);
  EXPECT_EQ(run.events[0].reason, hv2wms::deadline_reason(2000));
}
