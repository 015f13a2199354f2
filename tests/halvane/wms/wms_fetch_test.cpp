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
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "halvane/codecs/codecs.h"
#include "halvane/wms/wms_fetch_many.h"

namespace {

using Clock = std::chrono::steady_clock;

enum class Mode {
  healthy,       // answers every request at once with the image
  stall,         // accepts and reads, answers nothing
  never_accept,  // listens, never accepts
  slow,          // answers every request with the image after delay_ms
  busy,          // answers 503 (or status, with phrase) with Retry-After when one is set
};

std::string png_16x16() {
  std::vector<unsigned char> rgb(16 * 16 * 3, 0x40);
  unsigned char *png = nullptr;
  int size = 0;
  if (hv2_encode_rgb_png(16, 16, rgb.data(), &png, &size) != 0 || png == nullptr) return "";
  std::string out(reinterpret_cast<const char *>(png), static_cast<size_t>(size));
  std::free(png);
  return out;
}

// One loopback server on a port of its own.
class Server {
 public:
  explicit Server(Mode mode, int delay_ms = 0, int status = 503, std::string retry_after = "",
                  std::string phrase = "Busy")
      : mode_(mode),
        delay_ms_(delay_ms),
        status_(status),
        retry_after_(std::move(retry_after)),
        phrase_(std::move(phrase)),
        image_(png_16x16()) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len);
    port_ = ntohs(a.sin_port);
    listen(fd_, mode == Mode::never_accept ? 0 : 64);
    if (mode != Mode::never_accept) acceptor_ = std::thread([this] { Accept(); });
  }
  ~Server() {
    stop_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    for (auto &t : connections_) t.join();
    close(fd_);
  }
  std::string Url(int i) const { return "http://127.0.0.1:" + std::to_string(port_) + "/map?i=" + std::to_string(i); }
  int Accepted() const { return accepted_.load(); }
  std::vector<Clock::time_point> Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  size_t ImageBytes() const { return image_.size(); }

 private:
  void Accept() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      const int c = accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      accepted_++;
      connections_.emplace_back([this, c] { Serve(c); });
    }
  }
  // Waits for readable input up to `ms` (or until stopped); false when none came.
  bool Readable(int c, int ms) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (!stop_ && Clock::now() < until) {
      pollfd p{c, POLLIN, 0};
      if (poll(&p, 1, 20) > 0) return true;
    }
    return false;
  }
  void Serve(int c) {
    std::string in;
    while (!stop_) {
      if (!Readable(c, 60000)) break;
      char buf[4096];
      const ssize_t n = recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      in.append(buf, static_cast<size_t>(n));
      size_t end;
      while ((end = in.find("\r\n\r\n")) != std::string::npos) {
        in.erase(0, end + 4);
        {
          std::lock_guard<std::mutex> lock(mutex_);
          requests_.push_back(Clock::now());
        }
        if (mode_ == Mode::stall) continue;
        if (mode_ == Mode::slow) {
          const auto until = Clock::now() + std::chrono::milliseconds(delay_ms_);
          while (!stop_ && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::string out;
        if (mode_ == Mode::busy) {
          out = "HTTP/1.1 " + std::to_string(status_) + " " + phrase_ +
                "\r\nContent-Type: text/plain\r\nContent-Length: 4\r\n";
          if (!retry_after_.empty()) out += "Retry-After: " + retry_after_ + "\r\n";
          out += "\r\nbusy";
        } else {
          out = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " + std::to_string(image_.size()) +
                "\r\n\r\n" + image_;
        }
        if (send(c, out.data(), out.size(), MSG_NOSIGNAL) < 0) break;
      }
    }
    close(c);
  }

  Mode mode_;
  int delay_ms_;
  int status_;
  std::string retry_after_;
  std::string phrase_;
  std::string image_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::thread acceptor_;
  std::vector<std::thread> connections_;  // touched by the acceptor only, joined after it
  std::mutex mutex_;
  std::vector<Clock::time_point> requests_;
};

// What one fetch call reported, in the order it reported it.
struct Event {
  size_t item;
  bool image;
  int permanent;
  std::string reason;
};

struct Calls {
  std::vector<Event> events;
  const hv2_wms_fetch_item *first = nullptr;
  std::function<bool()> abort;
};

int Fetch(hv2_wms_fetch_session *session, const std::vector<hv2_wms_fetch_item> &items, Calls *run) {
  run->first = items.data();
  return hv2_wms_fetch_many_ex(
      session, nullptr, nullptr, items.data(), static_cast<int>(items.size()), 0,
      [](const hv2_wms_fetch_item *item, unsigned char *rgba, void *context) {
        auto *r = static_cast<Calls *>(context);
        r->events.push_back({static_cast<size_t>(item - r->first), true, 0, ""});
        std::free(rgba);
      },
      [](const hv2_wms_fetch_item *item, const char *reason, int permanent, void *context) {
        auto *r = static_cast<Calls *>(context);
        r->events.push_back({static_cast<size_t>(item - r->first), false, permanent, reason});
      },
      [](void *context) {
        auto *r = static_cast<Calls *>(context);
        return r->abort && r->abort() ? 1 : 0;
      },
      run);
}

hv2_wms_fetch_session *Session(long deadline_ms, long connect_timeout_s) {
  hv2_wms_fetch_session *s = hv2_create_wms_fetch_session(4);
  hv2_wms_request_options o;
  hv2_init_wms_request_options(&o);
  o.deadline_ms = deadline_ms;
  o.connect_timeout = connect_timeout_s;
  hv2_set_wms_fetch_session_options(s, &o);
  return s;
}

}  // namespace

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

// A server that stalls past the deadline with more images queued than it has connections: the
// first ones time out, the rest are not sent after them (each would wait out one more deadline)
// and fail as given up in the same call.
TEST(WmsFetchQueue, AServerThatTimedOutIsSentNoMoreOfTheCall) {
  Server stalled(Mode::stall);
  std::vector<std::string> urls;
  for (int i = 0; i < 12; ++i) urls.push_back(stalled.Url(i));
  std::vector<hv2_wms_fetch_item> items;
  for (const std::string &u : urls) items.push_back({u.c_str(), 16, 16, nullptr});
  hv2_wms_fetch_session *session = Session(1000, 2);
  Calls run;
  EXPECT_EQ(Fetch(session, items, &run), 0);
  ASSERT_EQ(run.events.size(), 12u);
  int timed_out = 0, not_sent = 0;
  for (const Event &e : run.events) {
    EXPECT_EQ(e.permanent, 1) << e.reason;
    if (e.reason.find("took longer than its limit") != std::string::npos) timed_out++;
    if (e.reason == "not sent: an earlier request to the same server timed out") not_sent++;
  }
  EXPECT_EQ(timed_out, 4);
  EXPECT_EQ(not_sent, 8);
  EXPECT_EQ(stalled.Requests().size(), 4u);
  hv2_destroy_wms_fetch_session(session);
}

// A busy server, asked in passes as the view asks (one call after the other on one session):
// with Retry-After each pass waits that long (at most the deadline), without it 0.5, 1, 2 s.
TEST(WmsFetchBusy, PassesAreSpacedAsTheServerAsksOrBackOff) {
  struct Case {
    int status;
    std::string retry_after;
    long deadline_ms;
    std::vector<int> gaps_ms;  // lower bounds between the requests the server sees
  } cases[] = {
      {503, "", 5000, {500, 1000, 2000}},
      {429, "", 5000, {500, 1000, 2000}},
      {503, "1", 5000, {1000, 1000, 1000}},
      {503, "3600", 1500, {1500, 1500}},  // bounded by the deadline
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " Retry-After '" + c.retry_after + "'");
    Server busy(Mode::busy, 0, c.status, c.retry_after);
    const std::string url = busy.Url(0);
    const std::vector<hv2_wms_fetch_item> items{{url.c_str(), 16, 16, nullptr}};
    hv2_wms_fetch_session *session = Session(c.deadline_ms, 2);
    for (size_t pass = 0; pass <= c.gaps_ms.size(); ++pass) {
      Calls run;
      EXPECT_EQ(Fetch(session, items, &run), 0);
      ASSERT_EQ(run.events.size(), 1u);
      EXPECT_EQ(run.events[0].permanent, 0) << run.events[0].reason;
      EXPECT_NE(run.events[0].reason.find(std::to_string(c.status)), std::string::npos) << run.events[0].reason;
    }
    const std::vector<Clock::time_point> seen = busy.Requests();
    ASSERT_EQ(seen.size(), c.gaps_ms.size() + 1);
    for (size_t i = 0; i < c.gaps_ms.size(); ++i)
      EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(seen[i + 1] - seen[i]).count(), c.gaps_ms[i])
          << "between requests " << i << " and " << i + 1;
    hv2_destroy_wms_fetch_session(session);
  }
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
