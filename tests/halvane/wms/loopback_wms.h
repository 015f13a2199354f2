// Servers on loopback for the fetcher's tests (each a port of its own, so a host of its own)
// and the calls that record what one fetch reported, in order.
#ifndef TESTS_HALVANE_WMS_LOOPBACK_WMS_H
#define TESTS_HALVANE_WMS_LOOPBACK_WMS_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "halvane/codecs/codecs.h"
#include "halvane/wms/wms_fetch_many.h"

namespace wmstest {

using Clock = std::chrono::steady_clock;

// A count that servers' threads (and the tests) wait on, with a limit, so that a test that goes
// wrong ends.
class Gate {
 public:
  void Add() {
    std::lock_guard<std::mutex> lock(mutex_);
    n_++;
    cv_.notify_all();
  }
  bool WaitFor(int n, int seconds = 60) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(seconds), [&] { return n_ >= n; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int n_ = 0;
};

// The header block of a 200 answer of a PNG of `length` bytes, gzip-encoded when asked.
inline std::string PngHead(size_t length, bool gzip = false) {
  return std::string("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n") + (gzip ? "Content-Encoding: gzip\r\n" : "") +
         "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

// The items of one image of side x side per URL.
inline std::vector<hv2_wms_fetch_item> Items(const std::vector<std::string> &urls, int side) {
  std::vector<hv2_wms_fetch_item> items;
  for (const std::string &u : urls) items.push_back({u.c_str(), side, side, nullptr});
  return items;
}

enum class Mode {
  healthy,       // answers every request at once with the image
  stall,         // accepts and reads, answers nothing
  never_accept,  // listens, never accepts
  slow,          // answers every request with the image after delay_ms
  busy,          // answers 503 (or status, with phrase) with Retry-After when one is set
  custom,        // answers what its handler makes of the request's header block (nothing: stall)
};

// A socket listening on a free port of 127.0.0.1 with the given backlog; its port in *port.
inline int ListenOnLoopback(int backlog, int *port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
  *port = ntohs(a.sin_port);
  listen(fd, backlog);
  return fd;
}

// The whole answer a custom server sends to a request (its header block), or "" to stall.
using Handler = std::function<std::string(const std::string &request)>;
// A server that sends its answer in pieces: `send` writes bytes to the connection (false once
// the client has gone); it returns when it has sent what it means to.
using SendBytes = std::function<bool(const std::string &bytes)>;
using Streamer = std::function<void(const std::string &request, const SendBytes &send)>;

inline std::string png_16x16() {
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
    Listen();
  }
  explicit Server(Handler handler) : mode_(Mode::custom), handler_(std::move(handler)) { Listen(); }
  explicit Server(Streamer streamer) : mode_(Mode::custom), streamer_(std::move(streamer)) { Listen(); }
  void Listen() {
    fd_ = ListenOnLoopback(mode_ == Mode::never_accept ? 0 : 64, &port_);
    if (mode_ != Mode::never_accept) acceptor_ = std::thread([this] { Accept(); });
  }
  ~Server() {
    stop_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    for (auto &t : connections_) t.join();
    close(fd_);
  }
  std::string Url(int i) const { return "http://127.0.0.1:" + std::to_string(port_) + "/map?i=" + std::to_string(i); }
  int Port() const { return port_; }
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
        const std::string request = in.substr(0, end);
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
        if (streamer_) {
          streamer_(request, [c](const std::string &bytes) {
            return send(c, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
          });
          continue;
        }
        if (mode_ == Mode::custom) {
          out = handler_(request);
          if (out.empty()) continue;
        } else if (mode_ == Mode::busy) {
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
  int delay_ms_ = 0;
  int status_ = 503;
  std::string retry_after_;
  std::string phrase_;
  std::string image_;
  Handler handler_;
  Streamer streamer_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::thread acceptor_;
  std::vector<std::thread> connections_;  // touched by the acceptor only, joined after it
  std::mutex mutex_;
  std::vector<Clock::time_point> requests_;
};

// Servers that each answer every request with `answer` (a whole answer, header block first) once
// `together` requests in all have come to them, so that their answers arrive at once.
class ServersAnsweringTogether {
 public:
  ServersAnsweringTogether(int servers, std::string answer, int together) : answer_(std::move(answer)) {
    for (int i = 0; i < servers; ++i)
      hosts_.push_back(std::make_unique<Server>(Streamer([this, together](const std::string &, const SendBytes &send) {
        asked_.Add();
        if (asked_.WaitFor(together)) send(answer_);
      })));
  }
  explicit ServersAnsweringTogether(int servers, std::string answer)
      : ServersAnsweringTogether(servers, std::move(answer), servers) {}
  ServersAnsweringTogether(const ServersAnsweringTogether &) = delete;
  ServersAnsweringTogether &operator=(const ServersAnsweringTogether &) = delete;
  // The URL of request i of each server, server by server.
  std::vector<std::string> Urls(int i = 0) const {
    std::vector<std::string> urls;
    for (const auto &h : hosts_) urls.push_back(h->Url(i));
    return urls;
  }
  std::vector<int> Ports() const {
    std::vector<int> ports;
    for (const auto &h : hosts_) ports.push_back(h->Port());
    return ports;
  }

 private:
  Gate asked_;
  std::string answer_;
  std::vector<std::unique_ptr<Server>> hosts_;  // ended first: their threads use the two above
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

inline int Fetch(hv2_wms_fetch_session *session, const std::vector<hv2_wms_fetch_item> &items, Calls *run,
                 hv2_wms_cache *cache = nullptr) {
  run->first = items.data();
  return hv2_wms_fetch_many_ex(
      session, cache, nullptr, items.data(), static_cast<int>(items.size()), 0,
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

// A session of per_host connections per server with the deadline, the connect time-out and the
// low-speed time given (0: the default).
inline hv2_wms_fetch_session *Session(long deadline_ms, long connect_timeout_s, int per_host = 4,
                                      long low_speed_time = 0) {
  hv2_wms_fetch_session *s = hv2_create_wms_fetch_session(per_host);
  hv2_wms_request_options o;
  hv2_init_wms_request_options(&o);
  o.deadline_ms = deadline_ms;
  o.connect_timeout = connect_timeout_s;
  o.low_speed_time = low_speed_time;
  hv2_set_wms_fetch_session_options(s, &o);
  return s;
}

}  // namespace wmstest

#endif
