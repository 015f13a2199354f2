// The image cache over a long session of refreshes, driven through the calls the viewer makes
// (hv2_wms_fetch_many_argb from the cache, the answers stored as the fetcher stores them), and
// the expiry of its raw documents.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "halvane/codecs/codec_internal.h"
#include "halvane/codecs/codecs.h"
#include "halvane/wms/wms_fetch_many.h"
#include "halvane/wms/wms_internal.h"

namespace {

constexpr int kTile = 64;
constexpr int MiB = 1048576;
using Bytes = std::vector<unsigned char>;

// What the server answers for each tile: a PNG whose size depends on its noise (about 0.2 to
// 12 KiB), the same bytes every time it is asked.
Bytes server_tile(int x, int y) {
  std::mt19937 gen(static_cast<unsigned>(x * 7919 + y * 104729 + 1));
  const int noise = static_cast<int>(gen() % 4);  // 0: flat, 3: every pixel random
  std::vector<unsigned char> rgb(kTile * kTile * 3);
  for (size_t i = 0; i < rgb.size(); ++i)
    rgb[i] = static_cast<unsigned char>(((i / 3) % kTile < static_cast<size_t>(noise * 16)) ? gen() : (x * 13 + y));
  unsigned char *png = nullptr;
  int size = 0;
  EXPECT_EQ(hv2_encode_rgb_png(kTile, kTile, rgb.data(), &png, &size), 0);
  Bytes out(png, png + size);
  std::free(png);
  return out;
}

std::string tile_url(int x, int y) {
  return "http://127.0.0.1/tiles?x=" + std::to_string(x) + "&y=" + std::to_string(y);
}

struct Server {
  std::map<std::string, Bytes> tiles;
  const Bytes &Get(int x, int y) {
    auto &b = tiles[tile_url(x, y)];
    if (b.empty()) b = server_tile(x, y);
    return b;
  }
};

// The plain path: the server's bytes decoded with no cache.
std::vector<uint32_t> plain_decode(const Bytes &png) {
  unsigned int w = 0, h = 0;
  int opaque = 0;
  uint32_t *argb = hv2wms::decode_image_argb(HV2_WMS_FORMAT_PNG, png.data(), static_cast<int>(png.size()),
                                             kTile * kTile, &w, &h, &opaque);
  EXPECT_NE(argb, nullptr);
  std::vector<uint32_t> out;
  if (argb != nullptr) out.assign(argb, argb + w * h);
  hv2_codec_rgba_recycle(argb);
  return out;
}

struct Drawn {
  std::map<std::string, hv2_wms_argb *> images;
  std::vector<std::string> missing;
  ~Drawn() {
    for (auto &[url, image] : images) hv2_release_wms_argb(image);
  }
};

// One draw of the items from the cache only, as a refresh's first pass does.
void draw(hv2_wms_fetch_session *session, hv2_wms_cache *cache, const std::vector<std::string> &urls, Drawn *out) {
  std::vector<hv2_wms_fetch_item> items;
  for (const auto &u : urls) items.push_back({u.c_str(), kTile, kTile, nullptr});
  hv2_wms_fetch_many_argb(
      session, cache, nullptr, items.data(), static_cast<int>(items.size()), 1,
      [](const hv2_wms_fetch_item *item, hv2_wms_argb *image, void *context) {
        auto *d = static_cast<Drawn *>(context);
        auto [it, fresh] = d->images.emplace(item->url, image);
        if (!fresh) {
          hv2_release_wms_argb(it->second);
          it->second = image;
        }
      },
      [](const hv2_wms_fetch_item *item, const char *, int, void *context) {
        static_cast<Drawn *>(context)->missing.push_back(item->url);
      },
      nullptr, out);
}

TEST(WmsCacheSession, CurrentViewKeepsItsDecodedCopiesWithinTheBudget) {
  hv2_wms_cache *cache = hv2_create_wms_cache();
  hv2_set_wms_cache_max_size(cache, 4 * MiB);
  const int64_t budget = hv2_get_wms_cache_max_size(cache);
  hv2_wms_fetch_session *session = hv2_create_wms_fetch_session(4);
  Server server;
  std::map<std::string, std::vector<uint32_t>> plain;
  std::map<std::string, std::string> documents;  // what the 60 capabilities servers answer
  std::mt19937 gen(20261229);
  int vx = 100, vy = 100, hits_checked = 0, documents_found = 0;
  for (int refresh = 0; refresh < 2000; ++refresh) {
    // The view moves: mostly a pan by a tile, sometimes a jump, sometimes it stays.
    const unsigned move = gen() % 10;
    if (move < 6) {
      vx += static_cast<int>(gen() % 3) - 1;
      vy += static_cast<int>(gen() % 3) - 1;
    } else if (move < 8) {
      vx = static_cast<int>(gen() % 200);
      vy = static_cast<int>(gen() % 200);
    }
    const int cols = 4 + static_cast<int>(gen() % 3), rows = 3 + static_cast<int>(gen() % 2);
    std::vector<std::string> view;
    for (int y = vy; y < vy + rows; ++y)
      for (int x = vx; x < vx + cols; ++x) view.push_back(tile_url(x, y));
    // Tiles of other layers that no view shows later arrive in between (small answers).
    for (int k = 0; k < 12; ++k) {
      const int x = 1000 + static_cast<int>(gen() % 5000), y = static_cast<int>(gen() % 50);
      const Bytes &b = server.Get(x, y);
      hv2_add_wms_cached_image(cache, tile_url(x, y).c_str(), b.data(), static_cast<int>(b.size()), "image/png");
    }
    Drawn first;
    draw(session, cache, view, &first);
    // What the cache lacks comes from the server and is stored, then drawn from the cache.
    for (int y = vy; y < vy + rows; ++y)
      for (int x = vx; x < vx + cols; ++x) {
        if (first.images.count(tile_url(x, y))) continue;
        const Bytes &fresh = server.Get(x, y);
        hv2_add_wms_cached_image(cache, tile_url(x, y).c_str(), fresh.data(), static_cast<int>(fresh.size()),
                                 "image/png");
      }
    if (!first.missing.empty()) {
      Drawn fill;
      draw(session, cache, first.missing, &fill);
      ASSERT_TRUE(fill.missing.empty()) << "refresh " << refresh;
      for (auto &[url, image] : fill.images) {
        hv2_retain_wms_argb(image);
        auto [it, fresh] = first.images.emplace(url, image);
        if (!fresh) hv2_release_wms_argb(image);
      }
    }
    ASSERT_EQ(first.images.size(), view.size()) << "refresh " << refresh;
    // Every image equals the server's bytes decoded without a cache; the bytes the cache
    // gives equal the server's.
    for (const auto &u : view) {
      auto &want = plain[u];
      if (want.empty()) want = plain_decode(server.tiles[u]);
      const hv2_wms_argb *got = first.images[u];
      ASSERT_EQ(std::memcmp(hv2_get_wms_argb_pixels(got), want.data(), want.size() * 4), 0) << u;
    }
    if (refresh % 7 == 0) {
      const std::string &u = view[gen() % view.size()];
      unsigned char *bytes = nullptr;
      int size = 0, format = 0;
      ASSERT_EQ(hv2_find_wms_cached_image(cache, u.c_str(), &bytes, &size, &format), 1) << u;
      EXPECT_EQ(Bytes(bytes, bytes + size), server.tiles[u]);
      EXPECT_EQ(format, HV2_WMS_FORMAT_PNG);
      std::free(bytes);
    }
    // A redraw of the same view (a paint, a resize) decodes nothing: the same shared images.
    Drawn again;
    draw(session, cache, view, &again);
    ASSERT_TRUE(again.missing.empty()) << "refresh " << refresh;
    for (const auto &u : view)
      ASSERT_EQ(hv2_get_wms_argb_id(again.images[u]), hv2_get_wms_argb_id(first.images[u]))
          << "refresh " << refresh << ": " << u << " was decoded again";
    hits_checked += static_cast<int>(view.size());
    // Now and then a capabilities document of one of 60 servers is loaded.
    if (refresh % 10 == 0) {
      const std::string url = "http://127.0.0.1/caps" + std::to_string(gen() % 60) + "?request=GetCapabilities";
      char *stored = hv2_find_wms_cached_response(cache, url.c_str());
      if (stored != nullptr) {
        EXPECT_EQ(documents[url], stored);
        ++documents_found;
        std::free(stored);
      } else {
        std::string &doc = documents[url];
        if (doc.empty()) doc = "<WMS_Capabilities>" + std::string(20000 + gen() % 180000, 'x') + "</WMS_Capabilities>";
        hv2_add_wms_cached_response(cache, url.c_str(), reinterpret_cast<const unsigned char *>(doc.data()),
                                    static_cast<int>(doc.size()));
      }
    }
    const int64_t held = hv2wms::cache_held_bytes(cache);
    ASSERT_LE(held, budget) << "refresh " << refresh;
    ASSERT_EQ(held - hv2_get_wms_cache_current_size(cache) - hv2_get_wms_cache_decoded_size(cache),
              cache->document_size);
  }
  EXPECT_GT(hits_checked, 2000 * 12);
  EXPECT_GT(documents_found, 0) << "no document was ever found again";
  EXPECT_GT(hv2_get_wms_cache_flushed(cache), 0);
  hv2_destroy_wms_fetch_session(session);
  hv2_destroy_wms_cache(cache);
}

int64_t fake_now = 1000000;
int64_t fake_clock() { return fake_now; }

TEST(WmsCacheSession, DocumentsExpireAndCountInTheBudget) {
  hv2_wms_cache *cache = hv2_create_wms_cache();
  hv2_set_wms_cache_max_size(cache, 4 * MiB);
  hv2wms::set_cache_clock(cache, fake_clock);
  const std::string doc(MiB, 'd');
  const auto *bytes = reinterpret_cast<const unsigned char *>(doc.data());
  hv2wms::add_cached_response(cache, "http://h/a", bytes, MiB, 10);
  EXPECT_EQ(hv2wms::cache_held_bytes(cache), MiB + 1);
  fake_now += 9;
  char *found = hv2_find_wms_cached_response(cache, "http://h/a");
  ASSERT_NE(found, nullptr);
  std::free(found);
  fake_now += 1;
  EXPECT_EQ(hv2_find_wms_cached_response(cache, "http://h/a"), nullptr) << "asked again once past its age";
  EXPECT_EQ(hv2wms::cache_held_bytes(cache), 0);
  // No lifetime, or larger than the budget: not kept.
  hv2wms::add_cached_response(cache, "http://h/b", bytes, MiB, 0);
  EXPECT_EQ(hv2_find_wms_cached_response(cache, "http://h/b"), nullptr);
  const std::string big(5 * MiB, 'b');
  hv2_add_wms_cached_response(cache, "http://h/c", reinterpret_cast<const unsigned char *>(big.data()), 5 * MiB);
  EXPECT_EQ(hv2wms::cache_held_bytes(cache), 0);
  // Five documents of 1 MiB in a 4 MiB cache: the least recently used go; a later one of the
  // same URL replaces the earlier.
  for (const char *u : {"http://h/1", "http://h/2", "http://h/3"}) hv2_add_wms_cached_response(cache, u, bytes, MiB);
  std::free(hv2_find_wms_cached_response(cache, "http://h/1"));
  hv2_add_wms_cached_response(cache, "http://h/4", bytes, MiB);
  hv2_add_wms_cached_response(cache, "http://h/4", reinterpret_cast<const unsigned char *>("<new/>"), 6);
  hv2_add_wms_cached_response(cache, "http://h/5", bytes, MiB);
  EXPECT_LE(hv2wms::cache_held_bytes(cache), 4 * MiB);
  EXPECT_EQ(hv2_find_wms_cached_response(cache, "http://h/2"), nullptr);
  found = hv2_find_wms_cached_response(cache, "http://h/4");
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found, "<new/>");
  std::free(found);
  for (const char *u : {"http://h/1", "http://h/5"}) {
    found = hv2_find_wms_cached_response(cache, u);
    EXPECT_NE(found, nullptr) << u;
    std::free(found);
  }
  hv2_destroy_wms_cache(cache);
}

}  // namespace
