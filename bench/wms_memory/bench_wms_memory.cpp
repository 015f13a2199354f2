// The fetcher's memory whatever the number of servers: {1, 20, 100} loopback servers x 2 tiles of
// 2048 x 2048 pixels (16 MiB of pixels each) with a 16 MiB image cache, as a refresh asks them
// (one session, the decoded images handed to a callback that drops them at once). Printed for
// each row: the peak resident memory of the call above the level before it, the resident
// memory after the session and the cache are gone and the most threads seen during the call.
// The peer is the same tiles from one server, in the same run: the figures of many servers
// should stay near it. Then the held-bound table: {5, 6, 8, 10, 20} servers x caches of {16,
// 32, 64} MiB, each server answering one tile of noise (12.6 MB) at once, the peak against the
// bound wms_fetch_many.h documents (with the cache itself and the answer it is storing), with
// the allocator as the host has it (no mallopt, no MALLOC_ environment of ours; run it with
// MALLOC_MMAP_THRESHOLD_ set to see a fixed threshold). Each measure runs in a process of its
// own, and the servers in a child of it, so that their threads and memory are not counted.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "halvane/codecs/codecs.h"
#include "halvane/wms/wms_fetch_many.h"

namespace {

constexpr int kSide = 2048;

// The tile's PNG (RGB, kSide x kSide).
std::string EncodePng(const std::vector<unsigned char> &rgb) {
  unsigned char *png = nullptr;
  int size = 0;
  if (hv2_encode_rgb_png(kSide, kSide, rgb.data(), &png, &size) != 0) return "";
  std::string out(reinterpret_cast<const char *>(png), static_cast<size_t>(size));
  std::free(png);
  return out;
}

std::string TilePng() {
  std::vector<unsigned char> rgb(static_cast<size_t>(kSide) * kSide * 3);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x)
      for (int b = 0; b < 3; ++b)
        rgb[(static_cast<size_t>(y) * kSide + x) * 3 + b] = static_cast<unsigned char>((x >> 2) + (y >> 3) + b * 40);
  return EncodePng(rgb);
}

// A tile of noise, which hardly compresses: its answer is about as large as its pixels' RGB.
std::string NoisePng() {
  std::vector<unsigned char> rgb(static_cast<size_t>(kSide) * kSide * 3);
  uint32_t x = 2024;
  for (unsigned char &b : rgb) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<unsigned char>(x >> 24);
  }
  return EncodePng(rgb);
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM") or as a count ("Threads").
long Status(const char *field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.compare(0, prefix.size(), prefix) == 0) return std::atol(line.c_str() + prefix.size());
  return -1;
}

// Resets the peak resident figure (VmHWM) to the current one.
void ResetPeak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
}

// The child: n servers on loopback, each answering every request with the tile.
struct Servers {
  pid_t pid = -1;
  std::vector<int> ports;
};

Servers StartServers(int n, const std::string &png) {
  Servers s;
  std::vector<int> fds;
  for (int i = 0; i < n; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    listen(fd, 64);
    fds.push_back(fd);
    s.ports.push_back(ntohs(a.sin_port));
  }
  s.pid = fork();
  if (s.pid != 0) {
    for (const int fd : fds) close(fd);
    return s;
  }
  const std::string answer =
      "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " + std::to_string(png.size()) + "\r\n\r\n" + png;
  const auto serve = [&answer](int c) {
    std::string in;
    char buf[4096];
    for (;;) {
      const ssize_t got = recv(c, buf, sizeof buf, 0);
      if (got <= 0) break;
      in.append(buf, static_cast<size_t>(got));
      size_t end;
      while ((end = in.find("\r\n\r\n")) != std::string::npos) {
        in.erase(0, end + 4);
        if (send(c, answer.data(), answer.size(), MSG_NOSIGNAL) < 0) break;
      }
    }
    close(c);
  };
  std::vector<pollfd> polls;
  for (const int fd : fds) polls.push_back({fd, POLLIN, 0});
  for (;;) {
    if (poll(polls.data(), polls.size(), 1000) <= 0) continue;
    for (const pollfd &p : polls)
      if (p.revents & POLLIN) {
        const int c = accept(p.fd, nullptr, nullptr);
        if (c >= 0) std::thread(serve, c).detach();  // the child ends by its signal
      }
  }
}

struct Row {
  long peak_kib = 0, after_kib = 0, threads = 0;
  int images = 0;
};


std::atomic<long> max_threads{0};

Row Measure(int servers, int tiles_each, const std::string &png, int cache_mib) {
  Servers s = StartServers(servers, png);
  std::vector<std::string> urls;
  for (int t = 0; t < tiles_each; ++t)
    for (int i = 0; i < servers; ++i)
      urls.push_back("http://127.0.0.1:" + std::to_string(s.ports[i]) + "/tile?t=" + std::to_string(t));
  std::vector<hv2_wms_fetch_item> items;
  for (const std::string &u : urls) items.push_back({u.c_str(), kSide, kSide, nullptr});
  Row row;
  const long before = Status("VmRSS");
  ResetPeak();
  max_threads = Status("Threads");
  hv2_wms_cache *cache = hv2_create_wms_cache();
  hv2_set_wms_cache_max_size(cache, cache_mib << 20);
  hv2_wms_fetch_session *session = hv2_create_wms_fetch_session(4);
  row.images = hv2_wms_fetch_many_argb(
      session, cache, nullptr, items.data(), static_cast<int>(items.size()), 0,
      [](const hv2_wms_fetch_item *, hv2_wms_argb *image, void *) {
        max_threads = std::max(max_threads.load(), Status("Threads"));
        hv2_release_wms_argb(image);
      },
      nullptr, nullptr, nullptr);
  row.peak_kib = Status("VmHWM") - before;
  hv2_destroy_wms_fetch_session(session);
  hv2_destroy_wms_cache(cache);
  row.after_kib = Status("VmRSS") - before;
  row.threads = max_threads.load();
  kill(s.pid, SIGKILL);
  waitpid(s.pid, nullptr, 0);
  return row;
}

// Measure in a process of its own, so that no row inherits what an earlier one left behind.
Row MeasureApart(int servers, int tiles_each, const std::string &png, int cache_mib = 16) {
  int fds[2];
  Row row;
  if (pipe(fds) != 0) return row;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const Row r = Measure(servers, tiles_each, png, cache_mib);
    const ssize_t n = write(fds[1], &r, sizeof r);
    _exit(n == static_cast<ssize_t>(sizeof r) ? 0 : 1);
  }
  close(fds[1]);
  if (pid > 0 && read(fds[0], &row, sizeof row) != static_cast<ssize_t>(sizeof row)) row = Row{};
  close(fds[0]);
  if (pid > 0) waitpid(pid, nullptr, 0);
  return row;
}

}  // namespace

int main() {
  const std::string png = TilePng();
  if (png.empty()) return 1;
  const unsigned pool = std::clamp(std::thread::hardware_concurrency(), 2u, 16u);
  const double bound_mib = 16.0 + HV2_WMS_FETCH_HELD_ALLOWANCE / 1048576.0;
  std::printf("fetcher memory: tiles of %d x %d (PNG of %zu bytes), 16 MiB cache, %u decoder threads\n", kSide, kSide,
              png.size(), pool);
  std::printf("the pause bound (cache limit + allowance): %.0f MiB\n", bound_mib);
  bool ok = true;
  for (const int servers : {1, 20, 100}) {
    // The peer: the same tiles from one server.
    const Row peer = MeasureApart(1, servers * 2, png);
    const Row r = MeasureApart(servers, 2, png);
    const bool whole = r.images == servers * 2 && peer.images == servers * 2;
    ok = ok && whole;
    std::printf(
        "%d servers x 2 tiles: peak +%.1f MiB, after the session +%.1f MiB, at most %ld threads; "
        "one server x %d: peak +%.1f MiB, after +%.1f MiB, %ld threads\n",
        servers, r.peak_kib / 1024.0, r.after_kib / 1024.0, r.threads, servers * 2, peer.peak_kib / 1024.0,
        peer.after_kib / 1024.0, peer.threads);
    std::printf(
        "ours/peer %s peak resident memory, %d servers x 2 tiles of 2048^2 | ours %.1f MiB | one server %.1f MiB"
        "\n",
        whole && peer.peak_kib > 0 ? std::to_string(static_cast<double>(r.peak_kib) / peer.peak_kib).c_str() : "FAILED",
        servers, r.peak_kib / 1024.0, peer.peak_kib / 1024.0);
  }
  // The held-bound table: {5, 6, 8, 10, 20} servers answering one tile of noise each at once
  // (answers of about 12.6 MB, so that the bodies meet the bound), with a
  // cache of 16, 32 and 64 MiB. The bound of the resident memory the call adds: the cache itself
  // (its limit, and the answer it is storing, which it copies before it makes room) and what
  // the call holds beside it (see wms_fetch_many.h): the limit, the allowance, one answer past
  // the bound (its cap: 2 x 16 MiB + 1 MiB) and one decode's pixels.
  const double pixels_mib = kSide * static_cast<double>(kSide) * 4 / 1048576.0;
  const std::string noise = NoisePng();
  const double stored_mib = static_cast<double>(noise.size()) / 1048576.0;
  std::printf(
      "held-bound table: tiles of noise, PNG of %zu bytes; bound 2 L + %.0f MiB + %.0f MiB (cap) + %.0f MiB "
      "(pixels) + %.1f MiB (the answer being stored)\n",
      noise.size(), HV2_WMS_FETCH_HELD_ALLOWANCE / 1048576.0, 2 * pixels_mib + 1, pixels_mib, stored_mib);
  for (const int cache_mib : {16, 32, 64})
    for (const int servers : {5, 6, 8, 10, 20}) {
      const Row r = MeasureApart(servers, 1, noise, cache_mib);
      const double bound = 2.0 * cache_mib + HV2_WMS_FETCH_HELD_ALLOWANCE / 1048576.0 + (2 * pixels_mib + 1) +
                           pixels_mib + stored_mib;
      const bool whole = r.images == servers;
      const bool within = r.peak_kib / 1024.0 <= bound;
      ok = ok && whole && within;
      std::printf(
          "held bound: %2d servers x 1 tile, cache %2d MiB: %d images, peak +%.1f MiB, bound %.0f MiB (%+.1f): %s\n",
          servers, cache_mib, r.images, r.peak_kib / 1024.0, bound, r.peak_kib / 1024.0 - bound,
          !whole   ? "IMAGES LOST"
          : within ? "within"
                   : "PAST THE BOUND");
    }
  return ok ? 0 : 1;
}
