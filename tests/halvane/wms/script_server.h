// A loopback server of scripted answers for the document tests: each path has its script, the
// n-th request of a path gets the n-th reply (the last one repeats), one connection at a time,
// each closed after its answer. The bytes of gzip members for answers sent gzip-encoded.
#ifndef TESTS_HALVANE_WMS_SCRIPT_SERVER_H
#define TESTS_HALVANE_WMS_SCRIPT_SERVER_H

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/halvane/wms/loopback_wms.h"

namespace wmstest {

// How one answer goes out.
enum class Deliver {
  length,    // 200, the body with its Content-Length
  chunked,   // 200, the body in chunks of 1 to 13 bytes first (mid-tag, mid-character), then up to 64 KiB
  busy,      // 503 with a short text body
  reset,     // the connection closed with a reset, before any answer
  hang,      // nothing, until the client closes or the server stops
  redirect,  // 302 to this server's address followed by the body (a path and query)
};

struct Reply {
  Deliver how = Deliver::length;
  std::string body;
};

using Script = std::vector<Reply>;

// One body delivered in turn as each of `hows` says.
inline Script Replies(const std::string &body, const std::vector<Deliver> &hows) {
  Script out;
  for (const Deliver how : hows) out.push_back({how, body});
  return out;
}

class ScriptServer {
 public:
  // Listens at once (so that documents can name the address); answers from Start on.
  ScriptServer() { fd_ = ListenOnLoopback(16, &port_); }
  ScriptServer(const ScriptServer &) = delete;
  ScriptServer &operator=(const ScriptServer &) = delete;
  ~ScriptServer() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    close(fd_);
  }

  // The scripts by path ("/caps"); a path without one is answered 404. `encoding` names a
  // Content-Encoding the bodies of 200 answers are already in.
  void Start(const std::map<std::string, Script> &scripts, std::string encoding = "") {
    for (const auto &[path, script] : scripts)
      if (!script.empty()) paths_[path].script = script;
    encoding_ = std::move(encoding);
    thread_ = std::thread([this] { Serve(); });
  }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string Url(const std::string &path_and_query) const { return Base() + path_and_query; }
  // The requests of a path so far.
  int Requests(const std::string &path) const {
    const auto p = paths_.find(path);
    return p != paths_.end() ? p->second.requests.load() : 0;
  }
  int port() const { return port_; }

 private:
  struct Path {
    Script script;
    std::atomic<int> requests{0};
  };

  static void SendAll(int c, const std::string &bytes) {
    for (size_t at = 0; at < bytes.size();) {
      const ssize_t sent = send(c, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (sent <= 0) return;
      at += static_cast<size_t>(sent);
    }
  }
  void Answer(int c, const Reply &reply) {
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n" +
                             (encoding_.empty() ? std::string() : "Content-Encoding: " + encoding_ + "\r\n");
    const std::string &body = reply.body;
    switch (reply.how) {
      case Deliver::busy:
        SendAll(c,
                "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\nContent-Length: 4\r\n"
                "Connection: close\r\n\r\nbusy");
        return;
      case Deliver::redirect:
        SendAll(c, "HTTP/1.1 302 Found\r\nContent-Type: text/xml\r\nConnection: close\r\nLocation: " + Url(body) +
                       "\r\nContent-Length: 0\r\n\r\n");
        return;
      case Deliver::reset: {
        linger l{1, 0};
        setsockopt(c, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        return;
      }
      case Deliver::hang: {
        // Until the client gives up (its deadline) or the server stops: bounded by both.
        char buffer[4096];
        pollfd p{c, POLLIN, 0};
        while (!stop_ && poll(&p, 1, 100) >= 0) {
          if ((p.revents & (POLLIN | POLLHUP | POLLERR)) != 0 && recv(c, buffer, sizeof buffer, 0) <= 0) break;
        }
        return;
      }
      case Deliver::length:
        SendAll(c, head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        return;
      case Deliver::chunked: {
        SendAll(c, head + "Transfer-Encoding: chunked\r\n\r\n");
        std::mt19937 random(76);
        for (size_t at = 0; at < body.size();) {
          const size_t most = at < 4096 ? 13 : 65536;
          const size_t n = std::min(body.size() - at, 1 + random() % most);
          char size[32];
          std::snprintf(size, sizeof size, "%zx\r\n", n);
          SendAll(c, size + body.substr(at, n) + "\r\n");
          at += n;
        }
        SendAll(c, "0\r\n\r\n");
        return;
      }
    }
  }
  void Serve() {
    while (!stop_) {
      const int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = recv(c, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        request.append(buffer, static_cast<size_t>(got));
      }
      // "GET /path?query HTTP/1.1": the path alone.
      std::string path;
      if (const size_t at = request.find(' '); at != std::string::npos)
        path = request.substr(at + 1, request.find_first_of("? \r", at + 1) - at - 1);
      const auto p = paths_.find(path);
      if (p == paths_.end()) {
        SendAll(c, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      } else {
        const size_t n = static_cast<size_t>(p->second.requests++);
        const Script &script = p->second.script;
        Answer(c, script[std::min(n, script.size() - 1)]);
      }
      close(c);
    }
  }

  std::map<std::string, Path> paths_;  // fixed before the serving thread starts
  std::string encoding_;
  std::atomic<bool> stop_{false};
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// `bytes` deflated with zlib's window bits: 31 one gzip member, 15 zlib-wrapped, -15 raw.
inline std::string Deflated(const std::string &bytes, int window_bits) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, window_bits, 9, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, bytes.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef *>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The bytes of one gzip member of `bytes`.
inline std::string Gzip(const std::string &bytes) { return Deflated(bytes, 31); }

}  // namespace wmstest

#endif
