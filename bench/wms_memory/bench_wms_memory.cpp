// The fetcher's memory whatever the number of servers: {1, 20, 100} loopback servers x 2 tiles of
// 2048 x 2048 pixels (16 MiB of pixels each) with a 16 MiB image cache, as a refresh asks them
// (one session, the decoded images handed to a callback that drops them at once). Printed for
// each row: the peak resident memory of the call above the level before it, the resident
// memory after the session and the cache are gone and the most threads seen during the call.
// The peer is the same tiles from one server, in the same run: the figures of many servers
// should stay near it. Then the held-bound table: {5, 6, 8, 10, 20} servers x caches of {16,
// 32, 64} MiB, each server answering one tile of noise (12.6 MB) at once, and the answers that
// meet the bound unusually (gzip-encoded answers a thousand times larger decoded, progressive
// JPEGs whose decodes hold their coefficients, plain answers as large as their pixels on both
// decoding paths): each row's peak against the bound wms_fetch_many.h documents (with the cache
// itself and the answer it is storing), with the allocator as the host has it (no mallopt, no
// MALLOC_ environment of ours; run it with MALLOC_MMAP_THRESHOLD_ set to see a fixed
// threshold). A row past its bound or with an image lost fails the benchmark. Each measure runs
// in a process of its own, and the servers in a child of it, so that their threads and memory
// are not counted.
#include <malloc.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>  // jpeglib.h needs FILE

#include <jpeglib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "halvane/codecs/codec_internal.h"
#include "halvane/codecs/codecs.h"
#include "halvane/wms/wms_fetch_many.h"
#include "halvane/wms/wms_internal.h"
#include "tests/halvane/codecs/jpeg_encoder.h"
#include "tests/halvane/wms/answer_images.h"
#include "tests/halvane/wms/loopback_wms.h"
#include "tests/halvane/wms/script_server.h"

namespace {

constexpr int kSide = 2048;
constexpr double kMiB = 1048576.0;

// The tile's PNG (RGB, kSide x kSide), a gradient that compresses well.
std::string TilePng() {
  std::vector<unsigned char> rgb(static_cast<size_t>(kSide) * kSide * 3);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x)
      for (int b = 0; b < 3; ++b)
        rgb[(static_cast<size_t>(y) * kSide + x) * 3 + b] = static_cast<unsigned char>((x >> 2) + (y >> 3) + b * 40);
  unsigned char *png = nullptr;
  int size = 0;
  if (hv2_encode_rgb_png(kSide, kSide, rgb.data(), &png, &size) != 0) return "";
  std::string out(reinterpret_cast<const char *>(png), static_cast<size_t>(size));
  std::free(png);
  return out;
}

// A progressive JPEG of one colour, side x side, its three components at full resolution (no
// subsampling): a few tens of KB, and a decoder keeps every coefficient of the image (side x
// side x 3 x 2 bytes) beside the pixels until the last scan.
std::string ProgressiveJpeg(int side) {
  return jpegtest::EncodeJpeg(
      side, side, 3,
      [](jpeg_compress_struct &c) {
        for (int i = 0; i < 3; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
        jpeg_simple_progression(&c);
      },
      [side](uint32_t, unsigned char *row) {
        for (int x = 0; x < side * 3; x += 3) row[x] = 200, row[x + 1] = 40, row[x + 2] = 90;
      });
}

// A whole answer: the header block (its media type, gzip-encoded when asked) and the body.
std::string Answer(const std::string &body, const char *type = "image/png", bool gzip = false) {
  std::string answer = wmstest::PngHead(body.size(), gzip) + body;
  answer.replace(answer.find("image/png"), 9, type);
  return answer;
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

// One measured call: `servers` servers on loopback, each asked for `tiles_each` images of side x
// side, answering every request with `answer` (a whole answer), at once or once every request
// of the call has come to them (together: the answers then arrive at once); the cache's limit;
// the images decoded for drawing (ARGB) or as RGBA.
struct Work {
  int servers = 1;
  int tiles_each = 1;
  int side = kSide;
  const std::string *answer = nullptr;
  int cache_bytes = 16 << 20;
  bool argb = true;
  bool together = false;
};

// The child: the servers, their ports sent to the parent; it ends by its signal.
struct Servers {
  pid_t pid = -1;
  std::vector<int> ports;
};

Servers StartServers(const Work &w) {
  Servers s;
  int fds[2];
  if (pipe(fds) != 0) return s;
  s.pid = fork();
  if (s.pid == 0) {
    close(fds[0]);
    const wmstest::ServersAnsweringTogether hosts(w.servers, *w.answer, w.together ? w.servers * w.tiles_each : 0);
    const std::vector<int> ports = hosts.Ports();
    const ssize_t size = static_cast<ssize_t>(ports.size() * sizeof(int));
    if (write(fds[1], ports.data(), static_cast<size_t>(size)) != size) _exit(1);
    close(fds[1]);
    for (;;) pause();
  }
  close(fds[1]);
  s.ports.resize(static_cast<size_t>(w.servers));
  const ssize_t size = static_cast<ssize_t>(s.ports.size() * sizeof(int));
  if (s.pid < 0 || read(fds[0], s.ports.data(), static_cast<size_t>(size)) != size) s.ports.clear();
  close(fds[0]);
  return s;
}

// What the allocator held when the resident memory was highest (sampled each millisecond while
// ORVANTA_WMS_MEMORY_TRACE is set): its arenas, its blocks mapped apart, what of those was in
// use, and the pool of recycled pixel blocks; the rest of the resident memory is the answers'
// own pages, the threads' stacks and the libraries.
struct PeakTrace {
  long rss_kib = 0;
  double call_ms = 0;  // the fetch call's own time
  double arenas = 0, mapped = 0, used = 0, free = 0, pool = 0;
  char heaps[2048] = {};  // each arena's free bytes (malloc_info), "arena:free MiB"
};

// "<arena>:<free MiB>" for each arena holding a MiB or more free, from malloc_info's report.
void ArenaFree(char *out, size_t room) {
  char *xml = nullptr;
  size_t size = 0;
  FILE *f = open_memstream(&xml, &size);
  if (f == nullptr) return;
  malloc_info(0, f);
  std::fclose(f);
  std::string text(xml, size), list;
  std::free(xml);
  for (size_t at = text.find("<heap nr=\""); at != std::string::npos; at = text.find("<heap nr=\"", at + 1)) {
    const int nr = std::atoi(text.c_str() + at + 10);
    const size_t rest = text.find("<total type=\"rest\"", at);
    const size_t end = text.find("</heap>", at);
    if (rest == std::string::npos || rest > end) continue;
    const size_t sz = text.find("size=\"", rest);
    const double free_mib = std::atof(text.c_str() + sz + 6) / kMiB;
    const size_t fast = text.find("<total type=\"fast\"", at);
    (void)fast;
    if (free_mib >= 1) list += std::to_string(nr) + ":" + std::to_string(static_cast<int>(free_mib + 0.5)) + " ";
  }
  std::snprintf(out, room, "%s", list.c_str());
}

struct Row {
  long peak_kib = 0, after_kib = 0, threads = 0;
  int images = 0;
  PeakTrace trace;
};

bool Tracing() { return std::getenv("ORVANTA_WMS_MEMORY_TRACE") != nullptr; }

long RssKib() {
  long pages = 0, resident = 0;
  FILE *f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return -1;
  const int n = std::fscanf(f, "%ld %ld", &pages, &resident);
  std::fclose(f);
  return n == 2 ? resident * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

// Samples the allocator until `stop`, keeping the sample of the highest resident memory.
void TracePeak(const std::atomic<bool> *stop, PeakTrace *peak) {
  while (!stop->load()) {
    const long rss = RssKib();
    if (rss > peak->rss_kib) {
      const struct mallinfo2 m = mallinfo2();
      peak->rss_kib = rss;
      peak->arenas = static_cast<double>(m.arena);
      peak->mapped = static_cast<double>(m.hblkhd);
      peak->used = static_cast<double>(m.uordblks + m.hblkhd);
      peak->free = static_cast<double>(m.fordblks);
      peak->pool = static_cast<double>(hv2_codec_rgba_pool_bytes());
      ArenaFree(peak->heaps, sizeof peak->heaps);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::atomic<long> max_threads{0};

void SeeThreads() { max_threads = std::max(max_threads.load(), Status("Threads")); }

Row Measure(const Work &w) {
  Row row;
  Servers s = StartServers(w);
  if (s.ports.empty()) return row;
  std::vector<std::string> urls;
  for (int t = 0; t < w.tiles_each; ++t)
    for (const int port : s.ports)
      urls.push_back("http://127.0.0.1:" + std::to_string(port) + "/tile?t=" + std::to_string(t));
  const std::vector<hv2_wms_fetch_item> items = wmstest::Items(urls, w.side);
  const long before = Status("VmRSS");
  std::atomic<bool> traced{false};
  std::thread tracer;
  const struct mallinfo2 base = mallinfo2();
  if (Tracing()) tracer = std::thread(TracePeak, &traced, &row.trace);
  ResetPeak();
  max_threads = Status("Threads");
  hv2_wms_cache *cache = hv2_create_wms_cache();
  hv2_set_wms_cache_max_size(cache, w.cache_bytes);
  hv2_wms_fetch_session *session = hv2_create_wms_fetch_session(4);
  const int count = static_cast<int>(items.size());
  const auto started = std::chrono::steady_clock::now();
  if (w.argb)
    row.images = hv2_wms_fetch_many_argb(
        session, cache, nullptr, items.data(), count, 0,
        [](const hv2_wms_fetch_item *, hv2_wms_argb *image, void *) {
          SeeThreads();
          hv2_release_wms_argb(image);
        },
        nullptr, nullptr, nullptr);
  else
    row.images = hv2_wms_fetch_many(
        session, cache, nullptr, items.data(), count, 0,
        [](const hv2_wms_fetch_item *, unsigned char *rgba, void *) {
          SeeThreads();
          std::free(rgba);
        },
        nullptr, nullptr);
  row.trace.call_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  row.peak_kib = Status("VmHWM") - before;
  if (tracer.joinable()) {
    traced = true;
    tracer.join();
    row.trace.rss_kib -= before;
    row.trace.arenas -= static_cast<double>(base.arena);
    row.trace.mapped -= static_cast<double>(base.hblkhd);
    row.trace.used -= static_cast<double>(base.uordblks + base.hblkhd);
    row.trace.free -= static_cast<double>(base.fordblks);
  }
  hv2_destroy_wms_fetch_session(session);
  hv2_destroy_wms_cache(cache);
  row.after_kib = Status("VmRSS") - before;
  row.threads = max_threads.load();
  kill(s.pid, SIGKILL);
  waitpid(s.pid, nullptr, 0);
  return row;
}

// Measure in a process of its own, so that no row inherits what an earlier one left behind.
Row MeasureApart(const Work &w) {
  int fds[2];
  Row row;
  if (pipe(fds) != 0) return row;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const Row r = Measure(w);
    const ssize_t n = write(fds[1], &r, sizeof r);
    _exit(n == static_cast<ssize_t>(sizeof r) ? 0 : 1);
  }
  close(fds[1]);
  if (pid > 0 && read(fds[0], &row, sizeof row) != static_cast<ssize_t>(sizeof row)) row = Row{};
  close(fds[0]);
  if (pid > 0) waitpid(pid, nullptr, 0);
  return row;
}

// The bound wms_fetch_many.h and docs/limits.md give for the resident memory one call adds, the
// cache included, term by term in bytes: 2 L + the allowance + C + P + S beside the state of
// libcurl, TLS and the threads, L the cache's limit as the cache takes it, C the cap of the
// largest answer (the fetcher's own), P its pixels and working memory and S the answer being stored (the cache
// copies it before it makes room). The cache's own L is what it may hold: its limit, or the one
// answer it keeps alone when that answer is larger than the limit (it empties itself and keeps
// it anyway), or all the call can have given it when that is less (it starts empty, and keeps
// each answer's bytes and, for drawing, the decoded copy). The rows all judge their peak by this
// one formula.
struct Bound {
  double limit = 0, cache = 0, allowance = HV2_WMS_FETCH_HELD_ALLOWANCE, cap = 0, pixels = 0, stored = 0;
  double beside = 10 * kMiB;  // libcurl's, TLS's and the threads' own state: 5 to 10 MiB
  double Total() const { return limit + cache + allowance + cap + pixels + stored + beside; }
};

// The bound docs/limits.md gives for a row whose answers carry `image`: P is the largest decode's
// pixels and working memory (of this bench's answers, only a JPEG read in several scans holds
// memory of the pixels' order: its coefficients).
Bound DocumentedBound(const Work &w, const std::string &image) {
  const size_t stored = image.size();
  Bound b;
  hv2_wms_cache *cache = hv2_create_wms_cache();
  hv2_set_wms_cache_max_size(cache, w.cache_bytes);
  b.limit = static_cast<double>(hv2_get_wms_cache_max_size(cache));
  hv2_destroy_wms_cache(cache);
  b.cap = static_cast<double>(hv2wms::image_limits(w.side, w.side).max_body);
  uint64_t coefficients = 0;
  if (hv2_jpeg_decode_memory(reinterpret_cast<const unsigned char *>(image.data()), static_cast<int>(image.size()),
                             nullptr, nullptr, &coefficients) != 0)
    coefficients = 0;
  const double rgba = 4.0 * w.side * w.side;
  b.pixels = rgba + static_cast<double>(coefficients);
  b.stored = static_cast<double>(stored);
  const double given = static_cast<double>(w.servers) * w.tiles_each * (b.stored + (w.argb ? rgba : 0));
  b.cache = std::min(std::max(b.limit, b.stored), given);
  return b;
}

// Measures one row of the bound and prints it against its bound; false when an image was lost or
// the peak passed the bound.
// ORVANTA_WMS_MEMORY_ROWS: only the rows of the unusual answers whose names it lists, each
// ending with a comma ("plain,for drawing,": the plain rows); the others are not run.
const char *RowFilter() { return std::getenv("ORVANTA_WMS_MEMORY_ROWS"); }

bool HeldBoundRow(const char *what, const Work &w, const std::string &image) {
  if (RowFilter() != nullptr) {
    std::string name(what);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    const std::string list = std::string(",") + RowFilter();
    if (name.empty() || list.find("," + name.substr(name.find_first_not_of(' '))) == std::string::npos) return true;
  }
  const Row r = MeasureApart(w);
  const Bound b = DocumentedBound(w, image);
  const int asked = w.servers * w.tiles_each;
  const bool whole = r.images == asked;
  const double peak = r.peak_kib / 1024.0, bound = b.Total() / kMiB;
  const bool within = r.peak_kib > 0 && peak <= bound;
  std::printf(
      "held bound: %s%2d servers x %d tile of %d^2, cache %3.0f MiB: %d images, peak +%.1f MiB, bound %.0f MiB "
      "(%+.1f; L %.0f, cache %.1f, C %.0f, P %.0f, S %.1f): %s\n",
      what, w.servers, w.tiles_each, w.side, b.limit / kMiB, r.images, peak, bound, peak - bound, b.limit / kMiB,
      b.cache / kMiB, b.cap / kMiB, b.pixels / kMiB, b.stored / kMiB,
      !whole   ? "IMAGES LOST"
      : within ? "within"
               : "PAST THE BOUND");
  if (Tracing()) {
    const PeakTrace &t = r.trace;
    std::printf(
        "  call %.0f ms; at the sampled peak +%.1f MiB: malloc arenas +%.1f MiB (in use +%.1f of arenas and mapped blocks, free +"
        "%.1f), blocks mapped apart %.1f, pixel pool %.1f, the rest %.1f; free MiB by arena: %s\n",
        t.call_ms, t.rss_kib / 1024.0, t.arenas / kMiB, t.used / kMiB, t.free / kMiB, t.mapped / kMiB, t.pool / kMiB,
        t.rss_kib / 1024.0 - (t.arenas + t.mapped) / kMiB, t.heaps);
  }
  return whole && within;
}

}  // namespace

int main() {
  const std::string png = TilePng();
  if (png.empty()) return 1;
  const std::string tile = Answer(png);
  const unsigned pool = std::clamp(std::thread::hardware_concurrency(), 2u, 16u);
  const double bound_mib = 16.0 + HV2_WMS_FETCH_HELD_ALLOWANCE / kMiB;
  std::printf("fetcher memory: tiles of %d x %d (PNG of %zu bytes), 16 MiB cache, %u decoder threads\n", kSide, kSide,
              png.size(), pool);
  std::printf("the pause bound (cache limit + allowance): %.0f MiB\n", bound_mib);
  bool ok = true;
  for (const int servers : {1, 20, 100}) {
    if (RowFilter() != nullptr) break;
    // The peer: the same tiles from one server.
    Work peer_work;
    peer_work.tiles_each = servers * 2;
    peer_work.answer = &tile;
    Work work = peer_work;
    work.servers = servers;
    work.tiles_each = 2;
    const Row peer = MeasureApart(peer_work);
    const Row r = MeasureApart(work);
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
  // (answers of about 12.6 MB, so that the bodies meet the bound), with a cache of 16, 32 and
  // 64 MiB.
  const std::string noise = wmstest::NoisePng(kSide, 2024);
  const std::string noise_answer = Answer(noise);
  std::printf(
      "held-bound table: tiles of noise, PNG of %zu bytes; bound 2 L + %.0f MiB + C + P + S + %.0f MiB beside, "
      "the cache's own L its limit or the one larger answer it keeps, no more than the call gives it\n",
      noise.size(), HV2_WMS_FETCH_HELD_ALLOWANCE / kMiB, Bound{}.beside / kMiB);
  for (const int cache_mib : {16, 32, 64})
    for (const int servers : {5, 6, 8, 10, 20}) {
      Work w;
      w.servers = servers;
      w.answer = &noise_answer;
      w.cache_bytes = cache_mib << 20;
      ok = HeldBoundRow("", w, noise) && ok;
    }
  // Answers that meet the bound unusually, each server answering once every server has been
  // asked. 15 servers (each within its share) answering a 2048 x 2048 stored PNG (16.8 MB), with
  // a cache of 1 MiB (taken as 4 MiB): gzip-encoded (20 KB on the wire), which the fetcher
  // inflates in counted steps, so that a few KB on the wire become the whole answer; plain, as
  // RGBA and for drawing. 32 servers answering a 4096 x 4096 progressive JPEG (tens of KB)
  // with the largest cache (256 MiB), whose decodes each hold the image's coefficients (96 MiB)
  // beside its pixels until the last scan.
  const std::string stored = wmstest::StoredPng(kSide);
  const std::string stored_answer = Answer(stored), gzip_answer = Answer(wmstest::Gzip(stored), "image/png", true);
  const std::string jpeg = ProgressiveJpeg(2 * kSide);
  const std::string jpeg_answer = Answer(jpeg, "image/jpeg");
  std::printf("answers that meet the bound unusually: stored PNG of %zu bytes (%zu gzip-encoded), JPEG of %zu bytes\n",
              stored.size(), gzip_answer.size() - wmstest::PngHead(0, true).size(), jpeg.size());
  Work odd;
  odd.servers = 15;
  odd.cache_bytes = 1 << 20;
  odd.argb = false;
  odd.together = true;
  odd.answer = &gzip_answer;
  ok = HeldBoundRow("gzip-encoded, ", odd, stored) && ok;
  odd.answer = &stored_answer;
  ok = HeldBoundRow("plain, ", odd, stored) && ok;
  odd.argb = true;
  ok = HeldBoundRow("plain, for drawing, ", odd, stored) && ok;
  Work progressive = odd;
  progressive.servers = 32;
  progressive.side = 2 * kSide;
  progressive.cache_bytes = 256 << 20;
  progressive.argb = false;
  progressive.answer = &jpeg_answer;
  ok = HeldBoundRow("progressive JPEG, ", progressive, jpeg) && ok;
  return ok ? 0 : 1;
}
