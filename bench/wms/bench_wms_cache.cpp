// The image cache at 1,000, 10,000 and 40,000 images of 2,250 bytes (small tiles) in the default
// 64 MiB: 2,000 inserts and 2,000 lookups into a cache that already holds that many (the largest
// is full, so that every insert also evicts), against a plain least-recently-used map of the
// standard library (std::unordered_map over a std::list) with the same byte budget, in the same
// run. Both sides must end holding the same images and find the same ones. The per-insert cost
// at each size is printed with its ratio to the smallest size's.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/bench_compare.h"
#include "halvane/wms/wms.h"

namespace {

constexpr int kImageBytes = 2250;
constexpr int kBudget = 64 * 1048576;
constexpr int kTimed = 2000;

// A GetMap URL of the usual length, one per index.
std::string url_of(int i) {
  return "http://tiles.example.org/wms?SERVICE=WMS&REQUEST=GetMap&VERSION=1.1.1&LAYERS=roads,rivers&SRS=EPSG:4326"
         "&BBOX=" +
         std::to_string(i % 360 - 180) + "," + std::to_string(i / 360 % 180 - 90) +
         ",0,0&WIDTH=256&HEIGHT=256&I=" + std::to_string(i);
}

// The peer: the textbook least-recently-used cache under a byte budget.
struct ReferenceLru {
  struct Item {
    std::string url;
    std::vector<unsigned char> bytes;
  };
  std::list<Item> order;  // most recent first
  std::unordered_map<std::string, std::list<Item>::iterator> index;
  long long held = 0;
  void add(const std::string &url, const unsigned char *bytes, int size) {
    while (!order.empty() && held + size > kBudget) {
      held -= static_cast<long long>(order.back().bytes.size());
      index.erase(order.back().url);
      order.pop_back();
    }
    order.push_front(Item{url, std::vector<unsigned char>(bytes, bytes + size)});
    index[url] = order.begin();
    held += size;
  }
  bool find(const std::string &url, std::vector<unsigned char> *copy) {
    auto it = index.find(url);
    if (it == index.end()) return false;
    order.splice(order.begin(), order, it->second);
    *copy = it->second->bytes;
    return true;
  }
};

struct Outcome {
  int items = 0;
  long long bytes = 0;
  int found = 0;
};

double elapsed(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main() {
  std::vector<std::string> urls;
  const int largest = 40000;
  for (int i = 0; i < largest + kTimed; ++i) urls.push_back(url_of(i));
  const std::vector<unsigned char> image(kImageBytes, 0x5a);
  double first_insert = 0;
  for (const int n : {1000, 10000, largest}) {
    Outcome ours_out, peer_out;
    // Inserts into a cache holding n images.
    const benchcmp::Pair inserts = benchcmp::interleave(
        [&] {
          hv2_wms_cache *c = hv2_create_wms_cache();
          for (int i = 0; i < n; ++i)
            hv2_add_wms_cached_image(c, urls[i].c_str(), image.data(), kImageBytes, "image/png");
          const auto t0 = std::chrono::steady_clock::now();
          for (int i = n; i < n + kTimed; ++i)
            hv2_add_wms_cached_image(c, urls[i].c_str(), image.data(), kImageBytes, "image/png");
          const double t = elapsed(t0);
          ours_out.items = hv2_get_wms_cache_items(c);
          ours_out.bytes = hv2_get_wms_cache_current_size(c);
          hv2_destroy_wms_cache(c);
          return t;
        },
        [&] {
          ReferenceLru r;
          for (int i = 0; i < n; ++i) r.add(urls[i], image.data(), kImageBytes);
          const auto t0 = std::chrono::steady_clock::now();
          for (int i = n; i < n + kTimed; ++i) r.add(urls[i], image.data(), kImageBytes);
          const double t = elapsed(t0);
          peer_out.items = static_cast<int>(r.order.size());
          peer_out.bytes = r.held;
          benchcmp::check(ours_out.items == peer_out.items && ours_out.bytes == peer_out.bytes,
                          "both caches hold the same images after the inserts");
          return t;
        });
    benchcmp::report(std::to_string(kTimed) + " cache inserts at " + std::to_string(n) + " images of 2,250 bytes",
                     "std::unordered_map + std::list LRU", inserts);
    // Lookups of images the cache holds (the newest ones, which no eviction has reached).
    const benchcmp::Pair lookups = benchcmp::interleave(
        [&] {
          hv2_wms_cache *c = hv2_create_wms_cache();
          for (int i = 0; i < n; ++i)
            hv2_add_wms_cached_image(c, urls[i].c_str(), image.data(), kImageBytes, "image/png");
          int found = 0;
          const auto t0 = std::chrono::steady_clock::now();
          for (int k = 0; k < kTimed; ++k) {
            unsigned char *bytes = nullptr;
            int size = 0, format = 0;
            found += hv2_find_wms_cached_image(c, urls[n - 1 - k % 1000].c_str(), &bytes, &size, &format);
            std::free(bytes);
          }
          const double t = elapsed(t0);
          ours_out.found = found;
          hv2_destroy_wms_cache(c);
          return t;
        },
        [&] {
          ReferenceLru r;
          for (int i = 0; i < n; ++i) r.add(urls[i], image.data(), kImageBytes);
          int found = 0;
          std::vector<unsigned char> copy;
          const auto t0 = std::chrono::steady_clock::now();
          for (int k = 0; k < kTimed; ++k) found += r.find(urls[n - 1 - k % 1000], &copy) ? 1 : 0;
          const double t = elapsed(t0);
          peer_out.found = found;
          benchcmp::check(ours_out.found == peer_out.found && found == kTimed,
                          "both caches find every image asked for");
          return t;
        });
    benchcmp::report(std::to_string(kTimed) + " cache lookups at " + std::to_string(n) + " images of 2,250 bytes",
                     "std::unordered_map + std::list LRU", lookups);
    const double per_insert = inserts.ours.median / kTimed;
    if (first_insert == 0) first_insert = per_insert;
    std::printf(
        "cache at %d images (%d held): %.2f us per insert, %.2f us per lookup, insert cost %.2f times "
        "the cost at 1,000\n",
        n, ours_out.items, per_insert * 1e6, lookups.ours.median / kTimed * 1e6, per_insert / first_insert);
  }
  return benchcmp::exitStatus();
}
