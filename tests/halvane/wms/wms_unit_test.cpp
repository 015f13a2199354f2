// WMS client: cache accounting and eviction, byte buffer growth, HTTP header parsing,
// multipart splitting, request URLs, XML cleaning, catalogue walk and inheritance, tile
// patterns and the GetFeatureInfo answer forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "halvane/codecs/codec_internal.h"
#include "halvane/raster/raster.h"
#include "halvane/tiff/tiff.h"
#include "halvane/wms/wms_fetch_many.h"
#include "halvane/wms/wms_internal.h"
#include "halvane/wms/wms_mapped_bytes.h"

namespace {

// Takes over a malloc'd C string and frees it. A null pointer becomes "<null>", so a comparison
// can tell "no answer" from an empty string; freeing null does nothing, so that path needs no
// branch of its own.
std::string take(char *s) {
  std::string out = s ? s : "<null>";
  std::free(s);
  return out;
}
// The counterpart of `take` for text from SQLite's allocator, such as the built URLs. The two must
// not be swapped: memory from SQLite has to go back through sqlite3_free and malloc'd memory
// through free.
std::string take_sqlite(char *s) {
  std::string out = s ? s : "<null>";
  sqlite3_free(s);
  return out;
}

// Wraps text as a received body or header block. Only s.size() bytes go in, without the
// terminating zero, so a parser under test has to respect the buffer's length. The caller owns the
// result and must reset it.
hv2_wms_buffer buffer_of(const std::string &s) {
  hv2_wms_buffer b;
  hv2_init_wms_buffer(&b);
  hv2_append_wms_buffer(&b, s.data(), s.size());
  return b;
}

// An int, since the cache's limits and sizes are ints. The largest multiple used here, 1024 * MiB
// = 1073741824, still fits in 32 bits; 2048 * MiB would overflow.
constexpr int MiB = 1048576;

// Inserts an image of which only the URL and the size matter. The bytes are a filler and no real
// PNG, so this suits the accounting tests and not one that decodes what it finds.
void add_sized(hv2_wms_cache *c, const std::string &url, int size) {
  std::vector<unsigned char> bytes(static_cast<size_t>(size), 7);
  hv2_add_wms_cached_image(c, url.c_str(), bytes.data(), size, "image/png");
}

TEST(WmsCache, CountersAndLookups) {
  hv2_wms_cache *c = hv2_create_wms_cache();
  EXPECT_EQ(hv2_get_wms_cache_max_size(c), 64 * MiB);
  unsigned char *bytes = nullptr;
  int size = 0, format = -1;
  // Empty cache: not found, and no counter changes.
  EXPECT_EQ(hv2_find_wms_cached_image(c, "u", &bytes, &size, &format), 0);
  EXPECT_EQ(hv2_get_wms_cache_misses(c), 0);
  EXPECT_EQ(hv2_get_wms_cache_hits(c), 0);
  const unsigned char img[] = {1, 2, 3};
  // The two URLs go in out of alphabetical order, so the lookups below also show that finding an
  // image does not depend on inserting them sorted. Their lengths differ (3 and 2) to tell the
  // entries apart.
  hv2_add_wms_cached_image(c, "http://a/1", img, 3, "image/jpeg");
  hv2_add_wms_cached_image(c, "http://a/0", img, 2, "image/png; mode=8bit");
  // The same kind of failed lookup as at the start, but the cache now holds images, so this one
  // counts: misses go from 0 to 1.
  EXPECT_EQ(hv2_find_wms_cached_image(c, "http://a/2", &bytes, &size, &format), 0);
  EXPECT_EQ(hv2_get_wms_cache_misses(c), 1);
  ASSERT_EQ(hv2_find_wms_cached_image(c, "http://a/1", &bytes, &size, &format), 1);
  EXPECT_EQ(size, 3);
  EXPECT_EQ(format, HV2_WMS_FORMAT_JPEG);
  EXPECT_EQ(std::memcmp(bytes, img, 3), 0);
  std::free(bytes);
  ASSERT_EQ(hv2_find_wms_cached_image(c, "http://a/0", &bytes, &size, &format), 1);
  EXPECT_EQ(format, HV2_WMS_FORMAT_PNG);  // the media type before any parameter counts
  std::free(bytes);
  EXPECT_EQ(hv2_get_wms_cache_hits(c), 2);
  // The same URL twice counts twice.
  hv2_add_wms_cached_image(c, "http://a/1", img, 3, "image/gif");
  EXPECT_EQ(hv2_get_wms_cache_items(c), 3);
  EXPECT_EQ(hv2_get_wms_cache_current_size(c), 8);
  // Raw documents: the later of one URL replaces the earlier; no effect on size or items.
  const char doc1[] = "<a/>", doc2[] = "<b/>";
  hv2_add_wms_cached_response(c, "cap", reinterpret_cast<const unsigned char *>(doc1), 4);
  hv2_add_wms_cached_response(c, "cap", reinterpret_cast<const unsigned char *>(doc2), 4);
  EXPECT_EQ(take(hv2_find_wms_cached_response(c, "cap")), "<b/>");
  EXPECT_EQ(take(hv2_find_wms_cached_response(c, "cap2")), "<null>");
  EXPECT_EQ(hv2_get_wms_cache_items(c), 3);
  // The total is of bytes ever added, not of bytes held: 8 for the images plus 4 for each of the
  // two documents, the replaced one included, gives 16.
  EXPECT_DOUBLE_EQ(hv2_get_wms_cache_total_download(c), 16.0);
  // Checks two rules in one pass: 1000 MiB is clamped to 256 MiB, and the reset that follows
  // clears contents and counters but leaves the limit as it was set, not back at the default of 64
  // MiB.
  hv2_set_wms_cache_max_size(c, 1000 * MiB);
  hv2_reset_wms_cache(c);
  EXPECT_EQ(hv2_get_wms_cache_max_size(c), 256 * MiB);
  EXPECT_EQ(hv2_get_wms_cache_items(c), 0);
  EXPECT_EQ(hv2_get_wms_cache_hits(c), 0);
  EXPECT_EQ(hv2_get_wms_cache_misses(c), 0);
  EXPECT_DOUBLE_EQ(hv2_get_wms_cache_total_download(c), 0.0);
  EXPECT_EQ(take(hv2_find_wms_cached_response(c, "cap")), "<null>");
  hv2_destroy_wms_cache(c);
}

// The counters of lookups, as the cache dialog shows them: {empty cache, before the first
// insert, after a reset, after every image was evicted, one image in} x {the URL held, another}.
// A cache that holds no image finds nothing and changes no counter; once an image is in, a
// lookup of another URL counts one miss and of its own URL one hit.
TEST(WmsCache, EmptyCacheLookupsChangeNoCounter) {
  // One starting state of the cache. `prepare` brings a new cache into that state; it is a
  // std::function because some rows capture `img` and others capture nothing.
  struct Case {
    const char *what;
    std::function<void(hv2_wms_cache *)> prepare;
    bool holds;  // an image of "http://a/1" is in
  };
  const unsigned char img[] = {1, 2, 3};
  const Case cases[] = {
      {"new cache", [](hv2_wms_cache *) {}, false},
      {"only documents",
       [](hv2_wms_cache *c) {
         hv2_add_wms_cached_response(c, "cap", reinterpret_cast<const unsigned char *>("<a/>"), 4);
       },
       false},
      {"after a reset",
       [&](hv2_wms_cache *c) {
         hv2_add_wms_cached_image(c, "http://a/1", img, 3, "image/png");
         hv2_reset_wms_cache(c);
       },
       false},
      {"every image evicted",
       [&](hv2_wms_cache *c) {
         hv2_add_wms_cached_image(c, "http://a/1", img, 3, "image/png");
         // A target of 1 byte leaves no room for the 3-byte image, so the cache ends without one.
         // It must then behave like a cache that never held any, though it got there by eviction
         // and not by a reset.
         hv2_flush_wms_cache(c, 1);
       },
       false},
      {"one image in", [&](hv2_wms_cache *c) { hv2_add_wms_cached_image(c, "http://a/1", img, 3, "image/png"); }, true},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    for (const char *url : {"http://a/1", "http://a/2"}) {
      hv2_wms_cache *c = hv2_create_wms_cache();
      k.prepare(c);
      // Read after `prepare`, so the expectations below are differences and do not depend on what
      // the preparation itself did to the counters.
      const int hits = hv2_get_wms_cache_hits(c), misses = hv2_get_wms_cache_misses(c);
      unsigned char *bytes = nullptr;
      int size = 0, format = -1;
      const int found = hv2_find_wms_cached_image(c, url, &bytes, &size, &format);
      std::free(bytes);
      const bool held = k.holds && std::strcmp(url, "http://a/1") == 0;
      EXPECT_EQ(found, held ? 1 : 0) << url;
      EXPECT_EQ(hv2_get_wms_cache_hits(c), hits + (held ? 1 : 0)) << url;
      EXPECT_EQ(hv2_get_wms_cache_misses(c), misses + (k.holds && !held ? 1 : 0)) << url;
      // The tile path counts as the lookup does, cache-only included.
      char *err = nullptr;
      // The last 1 asks for the cache only, so nothing goes out on the network. This is the second
      // lookup of the same URL, hence the 2 below: one miss from the direct lookup and one from
      // here. The returned image is not checked, only freed, because the stored bytes are no real
      // PNG.
      std::free(hv2_get_wms_tile(c, url, nullptr, 1, 1, 1, &err));
      std::free(err);
      EXPECT_EQ(hv2_get_wms_cache_misses(c), misses + (k.holds && !held ? 2 : 0)) << url;
      hv2_destroy_wms_cache(c);
    }
  }
}

// Every counter answers -1 for a null cache, which a caller can tell from the 0 of an empty one.
// The setter, the reset and the destroy have no result to check; the test passes them by not
// crashing.
TEST(WmsCache, NullCache) {
  EXPECT_EQ(hv2_get_wms_cache_max_size(nullptr), -1);
  EXPECT_EQ(hv2_get_wms_cache_items(nullptr), -1);
  EXPECT_EQ(hv2_get_wms_cache_current_size(nullptr), -1);
  EXPECT_EQ(hv2_get_wms_cache_hits(nullptr), -1);
  EXPECT_EQ(hv2_get_wms_cache_misses(nullptr), -1);
  EXPECT_EQ(hv2_get_wms_cache_flushed(nullptr), -1);
  EXPECT_DOUBLE_EQ(hv2_get_wms_cache_total_download(nullptr), -1.0);
  hv2_set_wms_cache_max_size(nullptr, 5);
  hv2_reset_wms_cache(nullptr);
  hv2_destroy_wms_cache(nullptr);
  EXPECT_EQ(hv2_find_wms_cached_response(nullptr, "x"), nullptr);
}

TEST(WmsCache, LimitsClampAndEvictOldestFirst) {
  struct Case {
    // The accepted range is 4 to 256 MiB. Zero, negative and too small requests all rise to the
    // lower end, too large ones drop to the upper end, and 10 MiB passes unchanged.
    int asked, expected;
  } cases[] = {{0, 4 * MiB}, {-5, 4 * MiB}, {MiB, 4 * MiB}, {1024 * MiB, 256 * MiB}, {10 * MiB, 10 * MiB}};
  for (const auto &k : cases) {
    hv2_wms_cache *c = hv2_create_wms_cache();
    hv2_set_wms_cache_max_size(c, k.asked);
    EXPECT_EQ(hv2_get_wms_cache_max_size(c), k.expected) << k.asked;
    hv2_destroy_wms_cache(c);
  }
  // 60 MiB held, 5 MiB arriving under 64 MiB: evict until below 59 MiB.
  hv2_wms_cache *c = hv2_create_wms_cache();
  // Twelve images named img10 to img21 make 60 MiB, which fits under the default limit of 64 MiB,
  // so nothing is evicted while the cache fills.
  for (int i = 0; i < 12; i++) add_sized(c, "img" + std::to_string(10 + i), 5 * MiB);
  // A lookup makes the first image the most recently used: it must survive.
  {
    unsigned char *hit = nullptr;
    int hit_size = 0, hit_format = 0;
    ASSERT_EQ(hv2_find_wms_cached_image(c, "img10", &hit, &hit_size, &hit_format), 1);
    std::free(hit);
  }
  add_sized(c, "new", 5 * MiB);
  EXPECT_LT(hv2_get_wms_cache_current_size(c), 64 * MiB);
  EXPECT_EQ(hv2_get_wms_cache_flushed(c), 1);  // 60 - 5 MiB is already below 59 MiB
  // The insert finds 60 + 5 = 65 MiB wanted, drops one image to reach 55 and adds the new one: 12
  // - 1 + 1 = 12 items, 60 MiB again.
  EXPECT_EQ(hv2_get_wms_cache_items(c), 12);
  unsigned char *b = nullptr;
  int s = 0, f = 0;
  EXPECT_EQ(hv2_find_wms_cached_image(c, "img10", &b, &s, &f), 1);
  std::free(b);
  // img11 is the one evicted: the lookup of img10 moved that image to the recent end and left
  // img11 as the oldest. This lookup and those around it reorder the list too, so any further
  // check that relies on the order has to count them in.
  EXPECT_EQ(hv2_find_wms_cached_image(c, "img11", &b, &s, &f), 0);
  EXPECT_EQ(hv2_find_wms_cached_image(c, "img12", &b, &s, &f), 1);
  std::free(b);
  EXPECT_EQ(hv2_find_wms_cached_image(c, "img13", &b, &s, &f), 1);
  std::free(b);
  // A lower limit evicts until below it.
  hv2_set_wms_cache_max_size(c, 20 * MiB);
  EXPECT_LT(hv2_get_wms_cache_current_size(c), 20 * MiB);
  // "Below" is strict. Of the 60 MiB held, eight evictions leave exactly 20 MiB, which is not
  // below the limit, so a ninth image goes and 3 images with 15 MiB remain.
  EXPECT_EQ(hv2_get_wms_cache_items(c), 3);
  // An image larger than the limit empties the cache and is kept anyway.
  add_sized(c, "huge", 30 * MiB);
  // The room left for 30 MiB under a limit of 20 MiB is negative, so every older image goes and
  // still the new one is stored. The current size can therefore stand above the limit, but only
  // with a single oversized image in the cache.
  EXPECT_EQ(hv2_get_wms_cache_items(c), 1);
  EXPECT_EQ(hv2_get_wms_cache_current_size(c), 30 * MiB);
  EXPECT_EQ(hv2_find_wms_cached_image(c, "huge", &b, &s, &f), 1);
  std::free(b);
  hv2_destroy_wms_cache(c);
}

// Eviction against a model of least-recently-used order, over a seeded sequence of inserts
// (duplicates and sizes nobody chose), lookups and lower limits: after every step the cache
// holds exactly the model's images, under its budget, with consistent counters.
TEST(WmsCache, EvictsLeastRecentlyUsedFirstAndKeepsTheBudget) {
  // One image in the model. The contents play no part in eviction, so URL and size are enough.
  struct Entry {
    std::string url;
    int size;
  };
  for (const unsigned seed : {1u, 7u, 2024u}) {
    hv2_wms_cache *c = hv2_create_wms_cache();
    // The smallest limit the cache accepts. Inserts average about 30000 bytes, so some 140 images
    // fill it, and the roughly 1800 inserts of a run keep eviction busy.
    hv2_set_wms_cache_max_size(c, 4 * MiB);
    int limit = 4 * MiB;
    std::vector<Entry> model;  // least recently used first
    unsigned state = seed;
    // A linear congruential generator, kept here so that a seed gives the same steps on every
    // platform. The unsigned arithmetic wraps by definition, and the shift drops the low bits,
    // which repeat with short periods in such a generator. Adding or removing a call changes the
    // whole sequence after it.
    const auto next = [&state](unsigned n) {
      state = state * 1103515245u + 12345u;
      return (state >> 8) % n;
    };
    int evicted = 0;
    // Drops entries from the front until the held size is strictly below `target` or nothing is
    // left. It recounts the held bytes at each call instead of keeping a sum, so the model shares
    // no running total with the cache it checks.
    const auto evict_model = [&](int target) {
      long long held = 0;
      for (const Entry &e : model) held += e.size;
      while (!model.empty() && held >= target) {
        held -= model.front().size;
        model.erase(model.begin());
        evicted++;
      }
    };
    for (int step = 0; step < 3000; ++step) {
      const unsigned op = next(10);
      const std::string url = "http://h/" + std::to_string(next(400));
      if (op < 6) {
        const int size = 1 + static_cast<int>(next(60000));
        long long held = 0;
        for (const Entry &e : model) held += e.size;
        // Eviction starts only when the new image would pass the limit, so an exact fit evicts
        // nothing. Once started it goes further than needed: with a limit of 4194304, 4180000
        // bytes held and 30000 arriving, it runs until less than 4164304 is held. It comes before
        // the push, so the new image can never be its own victim.
        if (held + size > limit) evict_model(limit - size);
        model.push_back({url, size});
        add_sized(c, url, size);
      } else if (op < 9) {
        unsigned char *b = nullptr;
        int s = 0, f = 0;
        const int found = hv2_find_wms_cached_image(c, url.c_str(), &b, &s, &f);
        std::free(b);
        // The model's first entry of that URL (the cache may hold it twice; either is one of
        // them, and both have to be kept as the cache keeps them).
        auto it = std::find_if(model.begin(), model.end(), [&](const Entry &e) { return e.url == url; });
        ASSERT_EQ(found, it != model.end() ? 1 : 0) << "seed " << seed << " step " << step;
        if (it != model.end()) {
          // Which duplicate the cache found is its own: move the one of that size.
          auto hit =
              std::find_if(model.begin(), model.end(), [&](const Entry &e) { return e.url == url && e.size == s; });
          ASSERT_NE(hit, model.end());
          // Copied out first, because the erase invalidates `hit`. Pushing the copy at the end
          // makes it the most recently used, which is what a hit does in the cache.
          const Entry e = *hit;
          model.erase(hit);
          model.push_back(e);
        }
      } else {
        // 4, 5 or 6 MiB, so the limit moves both up and down. Raising it must evict nothing, and
        // neither must a limit equal to the held size, hence the strict comparison below.
        limit = (4 + static_cast<int>(next(3))) * MiB;
        hv2_set_wms_cache_max_size(c, limit);
        long long held = 0;
        for (const Entry &e : model) held += e.size;
        if (limit < held) evict_model(limit);
      }
      long long held = 0;
      for (const Entry &e : model) held += e.size;
      ASSERT_EQ(hv2_get_wms_cache_current_size(c), held) << "seed " << seed << " step " << step;
      ASSERT_EQ(hv2_get_wms_cache_items(c), static_cast<int>(model.size()));
      // Holds because no insert exceeds 60000 bytes and the limit is at least 4 MiB; the oversized
      // image that may stand above the limit cannot occur in this sequence.
      ASSERT_LE(held, limit);
      ASSERT_EQ(hv2_get_wms_cache_flushed(c), evicted);
    }
    // The list order is the model's order.
    size_t i = 0;
    // Reads the cache's own linked list, whose head is the oldest image. The assert inside stops a
    // list that is longer than the model before it indexes past the end; the count after the loop
    // catches one that is shorter.
    for (auto *img = c->first_image; img; img = img->next, ++i) {
      ASSERT_LT(i, model.size());
      EXPECT_EQ(model[i].url, img->url);
      EXPECT_EQ(model[i].size, img->size);
    }
    EXPECT_EQ(i, model.size());
    hv2_destroy_wms_cache(c);
  }
}

TEST(WmsBuffer, GrowthSteps) {
  hv2_wms_buffer b;
  hv2_init_wms_buffer(&b);
  char ten[10] = {};
  hv2_append_wms_buffer(&b, ten, 10);
  // An empty buffer has no capacity to double, so it gets what is needed plus 1024: 0 + 10 + 1024
  // = 1034.
  EXPECT_EQ(b.capacity, 1034u);
  // Geometric growth: a full buffer doubles, or grows to what is needed (plus 1024) when
  // that is more.
  struct Case {
    // Each buffer starts full and receives 10 bytes. At 4196 the need is 4196 + 10 + 1024 = 5230,
    // less than the doubled 8392, so doubling wins; at 4 doubling gives only 8, so the need of
    // 1038 wins.
    size_t capacity, expected;
  } cases[] = {{4196, 2 * 4196}, {65536, 2 * 65536}, {70000, 140000}, {4, 4 + 10 + 1024}};
  for (const auto &k : cases) {
    hv2_wms_buffer full;
    hv2_init_wms_buffer(&full);
    std::vector<char> fill(k.capacity, 'x');
    // The buffer is filled in by hand to make length and capacity equal, a state that appending
    // alone would not reach at a chosen size. The block passes to the buffer, and the reset at the
    // end of the loop is what releases it.
    full.data = static_cast<unsigned char *>(std::malloc(k.capacity));
    full.capacity = full.length = k.capacity;
    hv2_append_wms_buffer(&full, ten, 10);
    EXPECT_EQ(full.capacity, k.expected);
    EXPECT_EQ(full.length, k.capacity + 10);
    hv2_reset_wms_buffer(&full);
  }
  hv2_reset_wms_buffer(&b);
  EXPECT_EQ(b.data, nullptr);
}

// The fetcher's answer buffer in pages of its own, against std::string over seeded runs of
// appends (some after a reserve, as from an announced length; some growing past it by
// remapping), moves and clears.
TEST(WmsMappedBytes, SameBytesAsAStringWhateverTheGrowth) {
  // A fixed seed makes every run of the test see the same sizes and bytes, so a failure can be
  // repeated.
  uint32_t seed = 76;
  const auto next = [&seed](uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  for (int run = 0; run < 40; ++run) {
    hv2wms::MappedBytes bytes;
    std::string peer;
    if (run % 2 == 0) {
      const size_t announced = next(300000);
      // Every second run starts with room reserved, the others start unmapped. The capacity comes
      // in whole pages, so an announced 5000 bytes would give at least 8192.
      ASSERT_TRUE(bytes.Reserve(announced));
      EXPECT_GE(bytes.capacity(), announced);
      EXPECT_EQ(bytes.capacity() % 4096, 0u);
    }
    const int appends = 1 + static_cast<int>(next(60));
    for (int i = 0; i < appends; ++i) {
      std::string piece(next(run % 3 == 0 ? 70000 : 3000), '\0');
      // Every byte value can occur, zeros included, so code that treated the contents as a C
      // string would be caught.
      for (char &c : piece) c = static_cast<char>(next(256));
      // Address and capacity are noted before the append, since the check below is about the room
      // there was then. It is skipped for a null address: the first append to an unmapped buffer
      // has to move from nothing to a real one.
      const unsigned char *before = bytes.data();
      const size_t room = bytes.capacity();
      ASSERT_TRUE(bytes.Append(piece.data(), piece.size()));
      peer += piece;
      // Within the room the bytes stay where they are.
      if (before != nullptr && peer.size() <= room) {
        EXPECT_EQ(bytes.data(), before);
      }
      ASSERT_EQ(bytes.size(), peer.size());
      ASSERT_GE(bytes.capacity(), bytes.size());
    }
    ASSERT_EQ(bytes.empty(), peer.empty());
    if (!peer.empty()) {
      EXPECT_EQ(std::memcmp(bytes.data(), peer.data(), peer.size()), 0);
    }
    // A move must leave its source null and empty, otherwise both objects would hold the same
    // pages and release them twice.
    hv2wms::MappedBytes moved(std::move(bytes));
    EXPECT_EQ(bytes.data(), nullptr);
    EXPECT_EQ(bytes.size(), 0u);
    EXPECT_EQ(moved.size(), peer.size());
    hv2wms::MappedBytes other;
    ASSERT_TRUE(other.Append("x", 1));
    other = std::move(moved);  // the old pages of `other` go
    EXPECT_EQ(other.size(), peer.size());
    if (!peer.empty()) {
      EXPECT_EQ(std::memcmp(other.data(), peer.data(), peer.size()), 0);
    }
    other.Clear();
    EXPECT_EQ(other.data(), nullptr);
    EXPECT_EQ(other.capacity(), 0u);
    EXPECT_TRUE(other.Append("", 0));
    EXPECT_EQ(other.data(), nullptr);  // nothing to hold maps nothing
  }
  // A reserve no size can hold fails and leaves the bytes as they were.
  hv2wms::MappedBytes held;
  ASSERT_TRUE(held.Append("abc", 3));
  // Rounding this size up to whole pages would wrap around to zero, so the overflow has to be
  // noticed before the rounding; a request taken for zero bytes would appear to succeed.
  EXPECT_FALSE(held.Reserve(SIZE_MAX - 1));
  // The held 3 bytes plus SIZE_MAX wrap to 2, which would seem to fit. The refusal also has to
  // come before any copying, since the source is a two-byte literal.
  EXPECT_FALSE(held.Append("d", SIZE_MAX));
  ASSERT_EQ(held.size(), 3u);
  EXPECT_EQ(std::memcmp(held.data(), "abc", 3), 0);
}

TEST(WmsHttp, StatusLinesAndHeaders) {
  struct Case {
    // The header block, then the code and the phrase it must give. A line that is not understood
    // gives -1 and no phrase; a line that ends after the code still gives the code, as "HTTP/1.1
    // 302" shows, with a null phrase.
    const char *headers;
    int code;
    const char *phrase;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nX: y\r\n", 200, "OK"},
      {"HTTP/1.0 404 Not Found\r\n", 404, "Not Found"},
      {"HTTP/2 200\r\n\r\n", -1, nullptr},
      {"HTTP/1.1 ", -1, nullptr},
      {"HTTP/1.1 302", 302, nullptr},
  };
  for (const auto &k : cases) {
    hv2_wms_buffer b = buffer_of(k.headers);
    // Starts at 0, a value no row expects, so a parser that forgets to write the code fails every
    // row.
    int code = 0;
    char *phrase = nullptr;
    hv2_parse_status_line(&b, &code, &phrase);
    EXPECT_EQ(code, k.code) << k.headers;
    EXPECT_EQ(take(phrase), k.phrase ? k.phrase : "<null>") << k.headers;
    hv2_reset_wms_buffer(&b);
  }
  hv2_wms_buffer h =
      buffer_of("HTTP/1.1 302 Found\r\nContent-Type: image/png; mode=8bit\r\nLocation: http://x/y?a=1\r\n\r\n");
  EXPECT_EQ(take(hv2_get_content_type_header(&h)), "image/png; mode=8bit");
  EXPECT_EQ(take(hv2_get_location_header(&h)), "http://x/y?a=1");
  EXPECT_EQ(take(hv2_get_multipart_boundary(&h)), "<null>");
  hv2_reset_wms_buffer(&h);
  // Header names in any case, as HTTP has them.
  h = buffer_of("HTTP/1.1 200 OK\r\ncontent-type: image/png\r\nLOCATION: /x\r\n\r\n");
  EXPECT_EQ(take(hv2_get_content_type_header(&h)), "image/png");
  EXPECT_EQ(take(hv2_get_location_header(&h)), "/x");
  hv2_reset_wms_buffer(&h);
  h = buffer_of("HTTP/1.1 200 OK\r\nContent-Type: multipart/mixed; boundary=\"xy\"; q=1\r\n\r\n");
  // The boundary is all that follows "boundary=" in the header, with its quotes and any later
  // parameter still on it.
  EXPECT_EQ(take(hv2_get_multipart_boundary(&h)), "\"xy\"; q=1");
  hv2_reset_wms_buffer(&h);
}

TEST(WmsHttp, MultipartSplit) {
  hv2_wms_buffer body = buffer_of("--b\r\nContent-Type: text/plain\r\n\r\nABC\r\n--b--\r\n");
  // The result is a null-terminated array in which the array and each part are separate
  // allocations: `take` frees the parts and the plain free below it the array. A part runs from
  // the blank line after its headers to the next delimiter, so the line break before the delimiter
  // stays in it.
  char **parts = hv2_split_multipart(&body, "b");
  ASSERT_NE(parts, nullptr);
  EXPECT_EQ(take(parts[0]), "ABC\r\n");
  EXPECT_EQ(parts[1], nullptr);
  std::free(parts);
  hv2_reset_wms_buffer(&body);
  body = buffer_of("--b\r\nA: 1\r\n\r\n<html/>\r\n--b\r\nA: 2\r\n\r\n<x/>\r\n--b\r\nA: 3\r\n\r\n--b--\r\n");
  parts = hv2_split_multipart(&body, "b");
  ASSERT_NE(parts, nullptr);
  EXPECT_EQ(take(parts[0]), "<html/>\r\n");
  EXPECT_EQ(take(parts[1]), "<x/>\r\n");
  // The third part has headers but no body and gets no entry, so the null that ends the array
  // stands at index 2. An index into the result is therefore not always the number of the part in
  // the body.
  EXPECT_EQ(parts[2], nullptr);
  std::free(parts);
  hv2_reset_wms_buffer(&body);
  // No header end, no closing delimiter: nothing.
  for (const char *bad : {"--b\r\nA: 1\r\nABC", "--b\r\nA: 1\r\n\r\nABC", "plain"}) {
    body = buffer_of(bad);
    EXPECT_EQ(hv2_split_multipart(&body, "b"), nullptr) << bad;
    hv2_reset_wms_buffer(&body);
  }
}

TEST(WmsRequests, MapUrl) {
  // The 1 after the reference system swaps the axes: the box passed as 10, 40, 11, 41 is written
  // 40, 10, 41, 11. The last argument is the opaque flag, so 0 gives TRANSPARENT=TRUE.
  std::string u = take_sqlite(hv2_build_wms_map_url("http://h/wms", "1.3.0", "roads", "EPSG:4326", 1, 10, 40, 11, 41,
                                                    512, 256, "", "image/png", 0));
  EXPECT_EQ(u,
            "http://h/wms?SERVICE=WMS&REQUEST=GetMap&VERSION=1.3.0&LAYERS=roads&CRS=EPSG:4326&BBOX=40.000000,10.000000,"
            "41.000000,11.000000&WIDTH=512&HEIGHT=256&STYLES=&FORMAT=image/png&TRANSPARENT=TRUE&BGCOLOR=0xFFFFFF");
  // The reverse of the first call on each point: the base already has a query, so the parameters
  // are joined with '&'; the axes stay as passed; the version is older, so the key is SRS; and the
  // opaque flag is 1.
  u = take_sqlite(
      hv2_build_wms_map_url("http://h/wms?map=x", "1.1.1", "a", "EPSG:3003", 0, 10, 40, 11, 41, 1, 2, "s", "f", 1));
  EXPECT_EQ(u,
            "http://h/wms?map=x&SERVICE=WMS&REQUEST=GetMap&VERSION=1.1.1&LAYERS=a&SRS=EPSG:3003&BBOX=10.000000,"
            "40.000000,11.000000,41.000000&WIDTH=1&HEIGHT=2&STYLES=s&FORMAT=f&TRANSPARENT=FALSE&BGCOLOR=0xFFFFFF");
  struct Case {
    // From 1.3.0 on the key is CRS, below it SRS. An empty or null version counts as an old one.
    const char *version, *key;
  } cases[] = {{"1.3.0", "&CRS="}, {"2.0.0", "&CRS="}, {"1.1.1", "&SRS="}, {"1.1.0", "&SRS="},
               {"1.0.0", "&SRS="}, {"", "&SRS="},      {nullptr, "&SRS="}};
  for (const auto &k : cases) {
    u = take_sqlite(hv2_build_wms_map_url("http://h/?", k.version, "a", "c", 0, 0, 0, 1, 1, 1, 1, "", "", 0));
    EXPECT_NE(u.find(k.key), std::string::npos) << (k.version ? k.version : "null");
    // The base already ends in '?', so no separator is added. A search from the end limited to
    // position 0 is a prefix test here.
    EXPECT_EQ(u.rfind("http://h/?SERVICE=WMS&REQUEST=GetMap", 0), 0u);
  }
  // Values from servers and users are percent-encoded where they enter the query; the
  // characters WMS values commonly hold (':', '/', ',') stay as they are.
  struct Encoded {
    // Encoding works byte by byte, so one accented letter in UTF-8 becomes two escapes, %C3%A9. A
    // '%' is itself encoded to %25, so values must be passed in plain; one already escaped would
    // come out escaped twice. Tile patterns, tested further down, follow the opposite rule.
    const char *layers, *crs, *styles, *format, *expect;
  } encoded[] = {
      {"a&b=c", "EPSG:4326", "", "image/png", "&LAYERS=a%26b%3Dc&CRS=EPSG:4326&"},
      {"roads,rails", "EPSG:4326#f", "x y", "image/png; mode=8bit",
       "&LAYERS=roads,rails&CRS=EPSG:4326%23f&BBOX=0.000000,0.000000,1.000000,1.000000&WIDTH=1&HEIGHT=1&STYLES=x%20y"
       "&FORMAT=image/png;%20mode%3D8bit&"},
      {"caf\xc3\xa9+%", "CRS:84", "", "", "&LAYERS=caf%C3%A9%2B%25&CRS=CRS:84&"},
  };
  for (const auto &k : encoded) {
    u = take_sqlite(
        hv2_build_wms_map_url("http://h/", "1.3.0", k.layers, k.crs, 0, 0, 0, 1, 1, 1, 1, k.styles, k.format, 0));
    EXPECT_NE(u.find(k.expect), std::string::npos) << u;
  }
  // Cache-only without a cache, and a cache-only miss that counts.
  char *err = nullptr;
  EXPECT_EQ(hv2_get_wms_map(nullptr, "http://h/", nullptr, "1.1.1", "a", "c", 0, 0, 0, 1, 1, 1, 1, "", "", 0, 1, &err),
            nullptr);
  ASSERT_NE(err, nullptr);
  EXPECT_STREQ(err, "cache-only request without a cache");
  std::free(err);
  hv2_wms_cache *c = hv2_create_wms_cache();
  // An unrelated image has to be in the cache first, because a lookup in an empty cache counts no
  // miss and the check below expects one.
  add_sized(c, "other", 10);
  err = nullptr;
  EXPECT_EQ(hv2_get_wms_tile(c, "http://h/t", nullptr, 1, 1, 1, &err), nullptr);
  EXPECT_STREQ(err, "the image is not in the cache");
  std::free(err);
  EXPECT_EQ(hv2_get_wms_cache_misses(c), 1);
  hv2_destroy_wms_cache(c);
}

TEST(WmsXml, Cleaning) {
  struct Case {
    // White space is trimmed where text meets a tag and kept within the text, inside tags and
    // before the first tag. A CDATA section becomes ordinary text with its special characters
    // escaped, so `a<b & c` turns into `a&lt;b &amp; c`; one that never closes runs to the end of
    // the document. An empty document gives null and not an empty string.
    const char *in, *out;
  } cases[] = {
      {"<a> x  y </a>", "<a>x  y</a>"},
      {"<a>\n  <b>1</b>\n</a>", "<a><b>1</b></a>"},
      {"<t><![CDATA[a<b & c]]></t>", "<t>a&lt;b &amp; c</t>"},
      {"<t><![CDATA[say \"hi\"]]></t>", "<t>say &quot;hi&quot;</t>"},
      {"<t><![CDATA[   x]]></t>", "<t>x</t>"},
      {" <a/>", " <a/>"},
      {"<a  b='1'  >", "<a  b='1'  >"},
      {"<t><![CDATA[open", "<t>open"},
  };
  for (const auto &k : cases) EXPECT_EQ(take(hv2_clean_wms_xml_text(k.in)), k.out) << k.in;
  EXPECT_EQ(hv2_clean_wms_xml_text(""), nullptr);
}

// The shared capabilities document. Its odd spots are deliberate and tied to checks below: a
// padded title, a layer limit of 0, an image format the client does not offer, two GML types, a
// layer with a partial box beside one with none, and a top-level layer that lies outside the tree
// of Root.
const char *kCaps = R"(<?xml version="1.0"?>
<WMS_Capabilities version="1.3.0" xmlns:xlink="http://www.w3.org/1999/xlink">
 <Service><Name>WMS</Name><Title> Demo </Title><LayerLimit>0</LayerLimit><MaxWidth>2048</MaxWidth>
  <ContactInformation><ContactPersonPrimary><ContactPerson>Ann</ContactPerson><ContactOrganization>Org</ContactOrganization></ContactPersonPrimary>
  <ContactAddress><City>Town</City></ContactAddress><ContactElectronicMailAddress>a@b</ContactElectronicMailAddress></ContactInformation>
 </Service>
 <Capability><Request>
  <GetMap><Format>image/png; mode=8bit</Format><Format>image/x-foo</Format><Format>image/jpeg</Format>
   <DCPType><HTTP><Get><OnlineResource xlink:href="http://h/map?"/></Get><Post><OnlineResource xlink:href="http://h/post"/></Post></HTTP></DCPType></GetMap>
  <GetFeatureInfo><Format>text/html</Format><Format>application/vnd.ogc.gml</Format><Format>text/gml</Format><Format>text/xml</Format>
   <DCPType><HTTP><Get><OnlineResource xlink:href="http://h/fi?"/></Get></HTTP></DCPType></GetFeatureInfo>
 </Request>
 <Layer opaque="1" queryable="1"><Title>Root</Title><CRS>EPSG:4326</CRS><CRS>EPSG:3857</CRS><CRS>CRS:84</CRS>
  <EX_GeographicBoundingBox><westBoundLongitude>-10</westBoundLongitude><eastBoundLongitude>20.5</eastBoundLongitude>
   <southBoundLatitude>30</southBoundLatitude><northBoundLatitude>60</northBoundLatitude></EX_GeographicBoundingBox>
  <BoundingBox CRS="EPSG:4326" minx="30" miny="-10" maxx="60" maxy="20.5"/>
  <Layer queryable="0"><Name>roads</Name><SRS>EPSG:32632</SRS>
   <Style><Name>default</Name><Title>Default</Title></Style><MinScaleDenominator>1000</MinScaleDenominator>
   <LatLonBoundingBox maxy="50"/></Layer>
  <Layer><Name>rivers</Name></Layer>
 </Layer>
 <Layer opaque="0"><Name>solo</Name></Layer>
</Capability></WMS_Capabilities>)";

TEST(WmsCatalog, WalkAndInheritance) {
  char *cleaned = hv2_clean_wms_xml_text(kCaps);
  hv2_wms_catalog *c = hv2_parse_wms_capabilities(cleaned);
  std::free(cleaned);
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(hv2_get_wms_version(c), "1.3.0");
  EXPECT_STREQ(hv2_get_wms_title(c), "Demo");
  // A limit of 0 in the document reads as -1, the same answer as for the height, which is absent
  // altogether.
  EXPECT_EQ(hv2_get_wms_layer_limit(c), -1);
  EXPECT_EQ(hv2_get_wms_max_width(c), 2048);
  EXPECT_EQ(hv2_get_wms_max_height(c), -1);
  EXPECT_STREQ(hv2_get_wms_contact_person(c), "Ann");
  EXPECT_STREQ(hv2_get_wms_contact_organization(c), "Org");
  EXPECT_STREQ(hv2_get_wms_city(c), "Town");
  EXPECT_STREQ(hv2_get_wms_email_address(c), "a@b");
  EXPECT_STREQ(hv2_get_wms_url_get_map_get(c), "http://h/map?");
  EXPECT_STREQ(hv2_get_wms_url_get_map_post(c), "http://h/post");
  EXPECT_STREQ(hv2_get_wms_url_get_feature_info_get(c), "http://h/fi?");
  EXPECT_STREQ(hv2_get_wms_gml_mime_type(c), "application/vnd.ogc.gml");
  EXPECT_STREQ(hv2_get_wms_xml_mime_type(c), "text/xml");
  // The second argument filters the list: 0 counts all formats, 1 leaves out image/x-foo. The
  // index of the getter below runs over the same filtered list, so index 1 is image/jpeg with the
  // filter and image/x-foo without it. Count and getter must be called with the same flag.
  EXPECT_EQ(hv2_get_wms_format_count(c, 0), 3);
  EXPECT_EQ(hv2_get_wms_format_count(c, 1), 2);
  EXPECT_STREQ(hv2_get_wms_format(c, 1, 1), "image/jpeg");
  EXPECT_STREQ(hv2_get_wms_format(c, 1, 0), "image/x-foo");
  EXPECT_EQ(hv2_get_wms_format(c, 2, 1), nullptr);
  EXPECT_EQ(hv2_is_wms_tile_service(c), 0);
  EXPECT_EQ(hv2_is_wms_tile_service(nullptr), -1);
  ASSERT_EQ(hv2_get_wms_layers_count(c), 2);
  hv2_wms_layer *root = hv2_get_wms_layer(c, 0);
  ASSERT_EQ(hv2_get_wms_layer_children_count(root), 2);
  hv2_wms_layer *roads = hv2_get_wms_layer_child(root, 0);
  hv2_wms_layer *rivers = hv2_get_wms_layer_child(root, 1);
  // One SRS of its own plus three CRS entries from Root. The older and the newer element name feed
  // one list.
  EXPECT_EQ(hv2_get_wms_layer_crs_count(roads), 4);
  EXPECT_STREQ(hv2_get_wms_layer_crs(roads, 0), "EPSG:32632");
  EXPECT_STREQ(hv2_get_wms_layer_crs(roads, 3), "CRS:84");
  EXPECT_EQ(hv2_get_wms_layer_crs(roads, 4), nullptr);
  EXPECT_EQ(hv2_get_wms_layer_crs(roads, -1), nullptr);
  // `opaque` comes from Root, since roads does not declare it, while its own queryable="0"
  // overrides Root's 1. Each flag is resolved on its own.
  EXPECT_EQ(hv2_is_wms_layer_opaque(roads), 1);
  EXPECT_EQ(hv2_is_wms_layer_queryable(roads), 0);
  EXPECT_EQ(hv2_is_wms_layer_queryable(hv2_get_wms_layer(c, 1)), -1);  // declared nowhere
  EXPECT_EQ(hv2_is_wms_layer_opaque(hv2_get_wms_layer(c, 1)), 0);      // its own opaque="0"
  EXPECT_EQ(hv2_get_wms_layer_style_count(roads), 1);
  EXPECT_STREQ(hv2_get_wms_layer_style_title(roads, 0), "Default");
  EXPECT_EQ(hv2_get_wms_layer_style_count(rivers), 0);
  EXPECT_DOUBLE_EQ(hv2_get_wms_layer_min_scale_denominator(roads), 1000.0);
  EXPECT_EQ(hv2_get_wms_layer_max_scale_denominator(roads), DBL_MAX);
  // The getters fill minx, maxx, miny, maxy, while the XML lists minx, miny, maxx, maxy. All four
  // are doubles, so a mistaken order compiles and only shows in the values.
  double minx, maxx, miny, maxy;
  // roads has only its north value: its own box, the rest absent.
  ASSERT_EQ(hv2_get_wms_layer_geo_bbox(roads, &minx, &maxx, &miny, &maxy), 1);
  EXPECT_EQ(maxy, 50.0);
  // A layer with any box of its own takes nothing from its ancestors: Root's west value of -10
  // does not fill the gap, and DBL_MAX marks the side as absent.
  EXPECT_EQ(minx, DBL_MAX);
  ASSERT_EQ(hv2_get_wms_layer_geo_bbox(rivers, &minx, &maxx, &miny, &maxy), 1);
  EXPECT_EQ(minx, -10.0);
  EXPECT_EQ(maxx, 20.5);
  EXPECT_EQ(miny, 30.0);
  EXPECT_EQ(maxy, 60.0);
  // rivers has no box and gets Root's, with the numbers as they stand in the document. For this
  // system minx is therefore 30, a latitude; no axes are swapped here.
  ASSERT_EQ(hv2_get_wms_layer_bbox(rivers, "EPSG:4326", &minx, &maxx, &miny, &maxy), 1);
  EXPECT_EQ(minx, 30.0);
  EXPECT_EQ(maxy, 20.5);
  // The system's name is compared exactly, so a different case finds no box, neither on the layer
  // nor on its ancestors.
  EXPECT_EQ(hv2_get_wms_layer_bbox(rivers, "epsg:4326", &minx, &maxx, &miny, &maxy), 0);
  hv2_destroy_wms_catalog(c);
  // Not XML: no catalogue.
  EXPECT_EQ(hv2_parse_wms_capabilities("<a><b></a>"), nullptr);
}

TEST(WmsCatalog, OlderFamilyAndAddressReplacement) {
  const char *doc =
      "<WMT_MS_Capabilities version=\"1.1.1\" xmlns:xlink=\"http://www.w3.org/1999/xlink\"><Capability><Request>"
      "<GetMap><DCPType><HTTP><Get><OnlineResource xlink:href=\"http://m/\"/></Get></HTTP></DCPType></GetMap>"
      "<GetTileService><DCPType><HTTP><Get><OnlineResource xlink:href=\"http://t/1?\"/></Get>"
      "<Get><OnlineResource xlink:href=\"http://t/2?\"/></Get></HTTP></DCPType></GetTileService></Request>"
      "<Layer><Name>a</Name><SRS>EPSG:4326</SRS><LatLonBoundingBox minx=\"-10\" miny=\"30\" maxx=\"20.5\" "
      "maxy=\"60\"/><BoundingBox SRS=\"EPSG:4326\" CRS=\"EPSG:3857\" minx=\"1\" miny=\"2\" maxx=\"3\" "
      "maxy=\"4\"/><BoundingBox minx=\"9\"/></Layer></Capability></WMT_MS_Capabilities>";
  hv2_wms_catalog *c = hv2_parse_wms_capabilities(doc);
  ASSERT_NE(c, nullptr);
  // The document gives two Get addresses for the tile service; the later one replaces the earlier.
  EXPECT_STREQ(hv2_get_wms_url_get_tile_service_get(c), "http://t/2?");
  EXPECT_STREQ(hv2_get_wms_url_get_map_get(c), "http://m/");
  hv2_wms_layer *l = hv2_get_wms_layer(c, 0);
  double minx, maxx, miny, maxy;
  hv2_get_wms_layer_geo_bbox(l, &minx, &maxx, &miny, &maxy);
  EXPECT_EQ(minx, -10.0);
  EXPECT_EQ(maxx, 20.5);
  EXPECT_EQ(miny, 30.0);
  EXPECT_EQ(maxy, 60.0);
  // The later of SRS and CRS names the box; a box with neither is ignored.
  EXPECT_EQ(hv2_get_wms_layer_bbox(l, "EPSG:3857", &minx, &maxx, &miny, &maxy), 1);
  EXPECT_EQ(hv2_get_wms_layer_bbox(l, "EPSG:4326", &minx, &maxx, &miny, &maxy), 0);
  EXPECT_EQ(l->bboxes.size(), 1u);
  hv2_destroy_wms_catalog(c);
}

// The inherited flags: the nearest declaration on the way up, -1 where none is (and for NULL);
// both flags follow one rule, each on its own attribute.
TEST(WmsCatalog, InheritedFlagsAnswerMinusOneWhereNothingDeclaresThem) {
  // The attribute value on the parent and on the child, and the answer expected for the child.
  struct Row {
    const char *name;
    const char *parent;  // the parent's attribute value, or NULL
    const char *child;
    int expected;
  } rows[] = {
      {"nothing declared", nullptr, nullptr, -1},
      {"parent 0", "0", nullptr, 0},
      {"parent 1", "1", nullptr, 1},
      {"child 1 under parent 0", "0", "1", 1},
  };
  for (const char *flag : {"queryable", "opaque"}) {
    const char *other = std::strcmp(flag, "queryable") == 0 ? "opaque" : "queryable";
    // Both accessors have the same signature, so one pointer serves the whole table and the two
    // flags cannot drift apart in what is tested.
    const auto accessor = std::strcmp(flag, "queryable") == 0 ? hv2_is_wms_layer_queryable : hv2_is_wms_layer_opaque;
    for (const Row &row : rows) {
      SCOPED_TRACE(std::string(flag) + ": " + row.name);
      // Null leaves the attribute out of the document altogether. Writing it with an empty value
      // would test something else, since the attribute would then be present.
      const auto attribute = [flag](const char *value) {
        return value != nullptr ? std::string(" ") + flag + "=\"" + value + "\"" : std::string();
      };
      // The other flag is declared everywhere: it never stands in for this one.
      const std::string doc = std::string("<WMS_Capabilities><Capability><Layer ") + other + "=\"1\"" +
                              attribute(row.parent) + "><Title>p</Title><Layer" + attribute(row.child) +
                              "><Name>c</Name></Layer></Layer></Capability></WMS_Capabilities>";
      hv2_wms_catalog *c = hv2_parse_wms_capabilities(doc.c_str());
      ASSERT_NE(c, nullptr);
      hv2_wms_layer *parent = hv2_get_wms_layer(c, 0);
      EXPECT_EQ(accessor(hv2_get_wms_layer_child(parent, 0)), row.expected);
      EXPECT_EQ(accessor(parent), row.parent != nullptr ? std::atoi(row.parent) : -1);
      hv2_destroy_wms_catalog(c);
    }
    SCOPED_TRACE(std::string(flag) + ": NULL layer");
    EXPECT_EQ(accessor(nullptr), -1);
  }
}

// A layer's reference systems: its own list first, then each ancestor's, as written: names
// repeated along the way (in any case) are not merged, and the counts add up.
TEST(WmsCatalog, ReferenceSystemListsKeepRepeatsAndTheLayersOwnListFirst) {
  const char *doc =
      "<WMS_Capabilities><Capability><Layer><Title>root</Title><CRS>EPSG:4326</CRS><CRS>EPSG:4326</CRS>"
      "<CRS>epsg:4326</CRS><Layer><Title>child</Title><CRS>EPSG:4326</CRS><CRS>EPSG:3857</CRS><Layer><Name>g</Name>"
      "<SRS>EPSG:3857</SRS></Layer><Layer><Name>bare</Name></Layer></Layer></Layer></Capability></WMS_Capabilities>";
  hv2_wms_catalog *c = hv2_parse_wms_capabilities(doc);
  ASSERT_NE(c, nullptr);
  hv2_wms_layer *root = hv2_get_wms_layer(c, 0);
  hv2_wms_layer *child = hv2_get_wms_layer_child(root, 0);
  // Collects the whole list by index and checks on the way that the index just past the count
  // gives null, for every layer it is used on.
  const auto list = [](hv2_wms_layer *l) {
    std::vector<std::string> out;
    for (int i = 0; i < hv2_get_wms_layer_crs_count(l); i++) out.push_back(hv2_get_wms_layer_crs(l, i));
    EXPECT_EQ(hv2_get_wms_layer_crs(l, hv2_get_wms_layer_crs_count(l)), nullptr);
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(list(root), (V{"EPSG:4326", "EPSG:4326", "epsg:4326"}));
  // Two entries of its own, then the three of the root. The grandchild below adds its one in front
  // of these five, which makes six, although EPSG:3857 is by then in the list twice.
  EXPECT_EQ(list(child), (V{"EPSG:4326", "EPSG:3857", "EPSG:4326", "EPSG:4326", "epsg:4326"}));
  EXPECT_EQ(list(hv2_get_wms_layer_child(child, 0)),
            (V{"EPSG:3857", "EPSG:4326", "EPSG:3857", "EPSG:4326", "EPSG:4326", "epsg:4326"}));
  EXPECT_EQ(list(hv2_get_wms_layer_child(child, 1)), list(child));
  EXPECT_EQ(hv2_get_wms_layer_crs_count(nullptr), -1);
  hv2_destroy_wms_catalog(c);
}

// A document that does not parse gives no catalogue and says why through the message handler.
TEST(WmsCatalog, ABrokenDocumentSaysWhyThroughTheMessageHandler) {
  std::string said;
  // The handler appends to `said`, so everything reported since the last clear is collected;
  // clearing between the parses keeps the messages apart.
  hv2_set_message_handler([](void *context, const char *message) { *static_cast<std::string *>(context) += message; },
                          &said);
  EXPECT_EQ(hv2_parse_wms_capabilities("<WMS_Capabilities><a></b></WMS_Capabilities>"), nullptr);
  const std::string broken = said;
  said.clear();
  EXPECT_EQ(hv2_parse_wms_capabilities(""), nullptr);
  const std::string empty = said;
  said.clear();
  hv2_wms_catalog *c = hv2_parse_wms_capabilities("<WMS_Capabilities/>");
  // The handler has to go before `said` leaves scope, or a message from a later test would be
  // written to a destroyed string. It is removed before the checks, so that a failing ASSERT,
  // which returns early, cannot leave it installed.
  hv2_set_message_handler(nullptr, nullptr);
  EXPECT_NE(c, nullptr);
  hv2_destroy_wms_catalog(c);
  // Only the beginning is compared, because the rest of the line is the XML parser's own detail.
  EXPECT_EQ(broken.rfind("XML parsing error: Opening and ending tag mismatch: a", 0), 0u) << broken;
  ASSERT_FALSE(broken.empty());
  EXPECT_EQ(broken.back(), '\n');
  EXPECT_EQ(empty, "XML parsing error: Document is empty\n");
  EXPECT_EQ(said, "") << "a document that parses says nothing";
}

// A tile pattern is usually a whole GetMap URL: its parameters are read from the query wherever
// they stand (the first one too), in any case, and give the same sizes, box and refusals.
TEST(WmsTiles, PatternParametersAreReadWhereverTheyStand) {
  // The sides as written in the pattern and the reason the check must give for them.
  struct Row {
    const char *name;
    const char *width;
    const char *height;
    const char *refusal;  // "" when the pattern is kept
  } rows[] = {
      {"too wide", "5000", "16", "the tile pattern's width (\"5000\") is not within 0 ... 4096 pixels"},
      {"a tile", "256", "256", ""},
      {"too high", "256", "4097", "the tile pattern's height (\"4097\") is not within 0 ... 4096 pixels"},
  };
  for (const Row &row : rows) {
    for (const bool upper : {false, true}) {
      const std::string w = std::string(upper ? "WIDTH=" : "width=") + row.width;
      const std::string h = std::string(upper ? "HEIGHT=" : "height=") + row.height;
      const std::string b = std::string(upper ? "BBOX=" : "bbox=") + "10,20,12,21";
      // Every order of the three, after the address and after another parameter.
      std::vector<std::string> pieces = {w, h, b};
      // next_permutation ends its cycle at the last order in sorted sequence, so only a sorted
      // start visits all six.
      std::sort(pieces.begin(), pieces.end());
      do {
        for (const char *start : {"http://h/wms?", "http://h/wms?layers=a&", "layers=a&"}) {
          const std::string text = start + pieces[0] + "&" + pieces[1] + "&" + pieces[2];
          SCOPED_TRACE(text);
          hv2_wms_tile_pattern *p = hv2_create_wms_tile_pattern(hv2wms::dup_text(text.c_str()));
          ASSERT_NE(p, nullptr);
          EXPECT_EQ(p->tile_width, std::atoi(row.width));
          EXPECT_EQ(p->tile_height, std::atoi(row.height));
          // The origin is the top left corner: from the box 10,20,12,21 it takes minx = 10 and
          // maxy = 21. The extents are 12 - 10 = 2 and 21 - 20 = 1. They are read even when the
          // size is refused, since refusing is a separate call.
          EXPECT_EQ(p->origin_x, 10.0);
          EXPECT_EQ(p->origin_y, 21.0);
          EXPECT_EQ(p->extent_x, 2.0);
          EXPECT_EQ(p->extent_y, 1.0);
          char *reason = nullptr;
          EXPECT_EQ(hv2_check_wms_tile_pattern(p, &reason), *row.refusal == 0 ? 1 : 0);
          EXPECT_EQ(reason != nullptr ? std::string(reason) : std::string(), row.refusal);
          std::free(reason);
          // The tile's box replaces the pattern's, the pieces otherwise as written.
          std::string url = take_sqlite(hv2_build_wms_tile_url(p, "", 5, 6));
          const std::string box = std::string(upper ? "BBOX=" : "bbox=") + "5.000000,6.000000,7.000000,7.000000";
          EXPECT_NE(url.find(box), std::string::npos) << url;
          EXPECT_EQ(url.find("10,20"), std::string::npos) << url;
          EXPECT_EQ(take_sqlite(hv2_get_wms_tile_pattern_request(p)), text);
          hv2_destroy_wms_tile_pattern(p);
        }
      } while (std::next_permutation(pieces.begin(), pieces.end()));
    }
  }
}

TEST(WmsTiles, PatternsAndUrls) {
  const char *text =
      "request=GetMap&layers=m&srs=EPSG:4326&format=image/jpeg&styles=&width=512&height=256&"
      "bbox=-180,-38,-52,90";
  // The pattern takes over the duplicated text: the test never frees it, and destroying the
  // pattern is what ends its use.
  hv2_wms_tile_pattern *p = hv2_create_wms_tile_pattern(hv2wms::dup_text(text));
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p->format, "image/jpeg");
  EXPECT_STREQ(p->srs, "EPSG:4326");
  EXPECT_EQ(p->styles, nullptr);
  EXPECT_EQ(p->tile_width, 512);
  EXPECT_EQ(p->tile_height, 256);
  EXPECT_EQ(p->origin_x, -180.0);
  EXPECT_EQ(p->origin_y, 90.0);
  // -52 - (-180) = 128 and 90 - (-38) = 128.
  EXPECT_EQ(p->extent_x, 128.0);
  EXPECT_EQ(p->extent_y, 128.0);
  EXPECT_EQ(take_sqlite(hv2_get_wms_tile_pattern_request(p)), text);
  EXPECT_EQ(take_sqlite(hv2_build_wms_tile_url(p, "http://t/?", 0, 10)),
            "http://t/?request=GetMap&layers=m&srs=EPSG:4326&format=image/jpeg&styles=&width=512&height=256&"
            "bbox=0.000000,10.000000,128.000000,138.000000");
  hv2_wms_tile_pattern *q = hv2_clone_wms_tile_pattern(p);
  // The original goes first, so the clone can only pass the next check if it does not lean on the
  // original's memory.
  hv2_destroy_wms_tile_pattern(p);
  EXPECT_EQ(q->tile_width, 512);
  hv2_destroy_wms_tile_pattern(q);
  p = hv2_create_wms_tile_pattern(hv2wms::dup_text("WIDTH=2&BBOX=1,2,3"));
  EXPECT_EQ(p->tile_width, 2);
  EXPECT_EQ(p->extent_x, 2.0);
  // The box has three numbers. The first and third give the width, 3 - 1 = 2; the missing fourth
  // stays at DBL_MAX, and the height is computed from it.
  EXPECT_EQ(p->extent_y, DBL_MAX - 2.0);
  // Only the start of the URL is compared, since the missing side makes a later number of the box
  // enormous.
  EXPECT_EQ(take_sqlite(hv2_build_wms_tile_url(p, "b?", 1, 1)).substr(0, 18), "b?WIDTH=2&BBOX=1.0");
  // Without a query the base gets '?', with one that does not end in '&' an '&'.
  EXPECT_EQ(take_sqlite(hv2_build_wms_tile_url(p, "http://t/tiles", 1, 1)).substr(0, 24), "http://t/tiles?WIDTH=2&B");
  EXPECT_EQ(take_sqlite(hv2_build_wms_tile_url(p, "http://t/?m=1", 1, 1)).substr(0, 21), "http://t/?m=1&WIDTH=2");
  hv2_destroy_wms_tile_pattern(p);
  // Pattern pieces keep their escapes; what would start a fragment or break the query is
  // escaped; the request text shown to the user stays as written.
  p = hv2_create_wms_tile_pattern(hv2wms::dup_text("format=image/png; mode=8bit&layers=a%2Cb#x&bbox=0,0,1,1"));
  // The space becomes %20 and '#' becomes %23, but %2C is not turned into %252C and the '=' in the
  // format stays: the text is taken as a query already written, not as plain values.
  EXPECT_EQ(take_sqlite(hv2_build_wms_tile_url(p, "http://t/?", 0, 0)),
            "http://t/?format=image/png;%20mode=8bit&layers=a%2Cb%23x&bbox=0.000000,0.000000,1.000000,1.000000");
  EXPECT_EQ(take_sqlite(hv2_get_wms_tile_pattern_request(p)),
            "format=image/png; mode=8bit&layers=a%2Cb#x&bbox=0,0,1,1");
  hv2_destroy_wms_tile_pattern(p);
  EXPECT_EQ(hv2_build_wms_tile_url(nullptr, "b", 0, 0), nullptr);

  // Any well-formed document gives a catalogue, even one without layers. The tile service needs an
  // existing one to attach its groups to.
  hv2_wms_catalog *c = hv2_parse_wms_capabilities("<r/>");
  ASSERT_NE(c, nullptr);
  char *doc = hv2_clean_wms_xml_text(
      "<WMS_Tile_Service><Service><Name>T</Name><Title>Tiles</Title></Service><TiledPatterns>"
      "<TiledGroup><Name>g1</Name><LatLonBoundingBox minx=\"-180\" miny=\"-90\" maxx=\"180\" maxy=\"90\"/>"
      "<Pad>0</Pad><TilePattern>a=1&amp;width=256&amp;height=128&amp;bbox=0,0,1,1\nb=2&amp;width=9</TilePattern>"
      "</TiledGroup><TiledGroups><Name>box</Name><TiledGroup><Name>inner</Name></TiledGroup></TiledGroups>"
      "</TiledPatterns></WMS_Tile_Service>");
  hv2_parse_wms_tile_service(c, doc);
  std::free(doc);
  EXPECT_EQ(hv2_is_wms_tile_service(c), 1);
  EXPECT_STREQ(hv2_get_wms_tile_service_title(c), "Tiles");
  ASSERT_EQ(hv2_get_wms_tiled_groups_count(c), 2);
  hv2_wms_tiled_group *g = hv2_get_wms_tiled_group(c, 0);
  // The element holds two lines of text but gives one pattern, and the tile size below comes from
  // the first line: 256 x 128, not the 9 of the second.
  EXPECT_EQ(hv2_get_wms_tile_pattern_count(g), 1);
  int w = 0, h = 0;
  EXPECT_EQ(hv2_get_wms_tiled_group_tile_size(g, &w, &h), 1);
  EXPECT_EQ(w, 256);
  EXPECT_EQ(h, 128);
  EXPECT_STREQ(hv2_get_wms_tiled_group_pad(g), "0");
  double a, b, cc, d;
  hv2_get_wms_tiled_group_bbox(g, &a, &b, &cc, &d);
  EXPECT_EQ(a, -180.0);
  EXPECT_EQ(d, 90.0);
  hv2_wms_tiled_group *box = hv2_get_wms_tiled_group(c, 1);
  EXPECT_EQ(hv2_has_wms_tiled_group_children(box), 1);
  EXPECT_STREQ(hv2_get_wms_tiled_group_name(hv2_get_wms_tiled_group_child(box, 0)), "inner");
  // A group without patterns of its own has no tile size and answers 0; `w` and `h` are not looked
  // at after that.
  EXPECT_EQ(hv2_get_wms_tiled_group_tile_size(box, &w, &h), 0);
  hv2_destroy_wms_catalog(c);
}

// The tile-size table: a pattern's width (and, apart, its height) of {256, 4096, 4097, 16384,
// 2^31-1, 99999999999, negative}: accepted up to 4096 pixels a side, refused above it with the
// reason quoting the size as written, by the check, by the tile service walk (the pattern is
// left out of its group) and by the tile request, before any allocation of that size.
TEST(WmsTiles, TileSidesBeyondTheBoundAreRefused) {
  // The side is kept as text because the reason must quote it as written, and 99999999999 does not
  // fit in an int.
  struct Case {
    const char *side;
    bool accepted;
  } cases[] = {{"256", true},         {"4096", true},         {"4097", false}, {"16384", false},
               {"2147483647", false}, {"99999999999", false}, {"-256", false}};
  for (const Case &k : cases) {
    for (const bool as_width : {true, false}) {
      SCOPED_TRACE(std::string(as_width ? "width " : "height ") + k.side);
      // The other side stays at 256, so a refusal can only come from the side under test.
      const std::string w = as_width ? k.side : "256", h = as_width ? "256" : k.side;
      const std::string text = "layers=a&width=" + w + "&height=" + h + "&bbox=0,0,1,1";
      hv2_wms_tile_pattern *p = hv2_create_wms_tile_pattern(hv2wms::dup_text(text.c_str()));
      ASSERT_NE(p, nullptr);
      char *reason = nullptr;
      EXPECT_EQ(hv2_check_wms_tile_pattern(p, &reason), k.accepted ? 1 : 0);
      if (k.accepted) {
        EXPECT_EQ(reason, nullptr);
      } else {
        ASSERT_NE(reason, nullptr);
        EXPECT_NE(std::string(reason).find(std::string("\"") + k.side + "\""), std::string::npos) << reason;
        EXPECT_NE(std::string(reason).find("4096"), std::string::npos) << reason;
      }
      std::free(reason);
      hv2_destroy_wms_tile_pattern(p);

      hv2_wms_catalog *c = hv2_parse_wms_capabilities("<r/>");
      ASSERT_NE(c, nullptr);
      const std::string doc =
          "<WMS_Tile_Service><TiledPatterns><TiledGroup><Name>g</Name><TilePattern>layers=a&amp;width=" + w +
          "&amp;height=" + h + "&amp;bbox=0,0,1,1</TilePattern></TiledGroup></TiledPatterns>" + "</WMS_Tile_Service>";
      char *clean = hv2_clean_wms_xml_text(doc.c_str());
      hv2_parse_wms_tile_service(c, clean);
      std::free(clean);
      // The group stays in the catalogue even when its only pattern is refused. The refusals text
      // names the group in front of the reason, hence the prefix "g: " checked below.
      ASSERT_EQ(hv2_get_wms_tiled_groups_count(c), 1);
      hv2_wms_tiled_group *g = hv2_get_wms_tiled_group(c, 0);
      EXPECT_EQ(hv2_get_wms_tile_pattern_count(g), k.accepted ? 1 : 0);
      const char *refusals = hv2_get_wms_tile_service_refusals(c);
      if (k.accepted) {
        EXPECT_EQ(refusals, nullptr);
      } else {
        ASSERT_NE(refusals, nullptr);
        EXPECT_EQ(std::string(refusals).rfind("g: the tile pattern's ", 0), 0u) << refusals;
      }
      hv2_destroy_wms_catalog(c);
    }
    // The request of a tile of that size: refused before anything is fetched or allocated (a
    // cache-only lookup in an empty cache answers an accepted size).
    const int side = hv2wms::read_int(k.side);
    hv2_wms_cache *cache = hv2_create_wms_cache();
    char *err = nullptr;
    EXPECT_EQ(hv2_get_wms_tile(cache, "http://t/tile", nullptr, side, 256, 1, &err), nullptr);
    ASSERT_NE(err, nullptr);
    // The branch goes by the number read and not by `k.accepted`: -256 is refused as a pattern
    // side but is not above the bound, so its request must fail with some other reason than the
    // size limit.
    if (side > HV2_WMS_MAX_TILE_SIDE) {
      EXPECT_NE(std::string(err).find("beyond the 4096 pixels a side"), std::string::npos) << err;
    } else {
      EXPECT_EQ(std::string(err).find("beyond the 4096 pixels a side"), std::string::npos) << err;
    }
    std::free(err);
    hv2_destroy_wms_cache(cache);
  }
}

TEST(WmsFeatureInfo, AnswerForms) {
  struct Case {
    // The answer forms by row: FIELDS elements, matched by exact case, so `Fields` does not count;
    // elements ending in _feature inside a _layer, at any depth, so the one within `q` counts;
    // children of featureMember only, so the one in `other` does not; a feature with no value
    // anywhere; and a document of no known form.
    const char *doc;
    int features;
  } cases[] = {
      {"<FeatureInfoResponse><FIELDS a=\"1\" b=\"\"/><FIELDS c=\"x\"/><Fields d=\"1\"/><E/></FeatureInfoResponse>", 2},
      {"<msGMLOutput><x/><roads_layer><gml:name xmlns:gml=\"g\">r</gml:name><roads_feature><id>1</id></roads_feature>"
       "<roads_feature><id>2</id></roads_feature><q><roads_feature><id>3</id></roads_feature></q></roads_layer>"
       "</msGMLOutput>",
       3},
      {"<FeatureCollection><featureMember><f><n>1</n></f></featureMember><featureMember><f><n>2</n></f>"
       "</featureMember><other><f><n>3</n></f></other></FeatureCollection>",
       2},
      {"<FeatureCollection><featureMember><f><empty/></f></featureMember></FeatureCollection>", 0},
      {"<html/>", 0},
  };
  for (const auto &k : cases) {
    hv2_wms_feature_list *l = hv2_parse_wms_feature_info(k.doc);
    if (k.features == 0) {
      // No features gives a null list and not an empty one, so a caller has to test the pointer
      // before it asks for a count, which would be -1.
      EXPECT_EQ(l, nullptr) << k.doc;
    } else {
      EXPECT_EQ(hv2_get_wms_feature_count(l), k.features) << k.doc;
    }
    hv2_destroy_wms_feature_list(l);
  }
  hv2_wms_feature_list *l = hv2_parse_wms_feature_info(
      "<FeatureCollection xmlns:gml=\"http://www.opengis.net/gml\"><featureMember><lake><name>L</name><geom>"
      "<gml:Point srsName=\"EPSG:4326\"><gml:coordinates>45,10</gml:coordinates></gml:Point></geom></lake>"
      "</featureMember></FeatureCollection>");
  ASSERT_NE(l, nullptr);
  hv2_wms_feature *f = hv2_get_wms_feature(l, 0);
  EXPECT_STREQ(hv2_get_wms_feature_name(f), "lake");
  // `name` holds plain text and `geom` holds an element. Each becomes one attribute; the second
  // has its inner markup, written back as XML, as its value.
  ASSERT_EQ(hv2_get_wms_feature_attribute_count(f), 2);
  EXPECT_STREQ(hv2_get_wms_feature_attribute_value(f, 0), "L");
  EXPECT_STREQ(hv2_get_wms_feature_attribute_value(f, 1),
               "<gml:Point srsName=\"EPSG:4326\"><gml:coordinates>45,10</gml:coordinates></gml:Point>");
  EXPECT_EQ(hv2_get_wms_feature_attribute_value(f, 2), nullptr);
  hv2_destroy_wms_feature_list(l);
  l = hv2_parse_wms_feature_info("<FeatureInfoResponse><FIELDS a=\"1\" b=\"\"/></FeatureInfoResponse>");
  f = hv2_get_wms_feature(l, 0);
  EXPECT_STREQ(hv2_get_wms_feature_attribute_name(f, 1), "b");
  // An empty attribute is kept with an empty value. That differs from the null given for an index
  // out of range.
  EXPECT_STREQ(hv2_get_wms_feature_attribute_value(f, 1), "");
  hv2_destroy_wms_feature_list(l);
  EXPECT_EQ(hv2_get_wms_feature_count(nullptr), -1);
}

}  // namespace

// The decoders' pool of pixel blocks gives its memory back when an image cache shrinks (to at
// most the new size) or goes (all of it).
TEST(WmsCache, ThePixelPoolShrinksWithTheCache) {
  // Hands over 24 blocks of 1 MiB. The pool takes ownership, so they are not freed here. No cache
  // is passed in: the pool belongs to the process and not to one cache.
  const auto fill_pool = [] {
    for (int i = 0; i < 24; ++i) hv2_wms_recycle_rgba(std::malloc(size_t{1} << 20));
  };
  hv2_wms_cache *cache = hv2_create_wms_cache();
  fill_pool();
  // At least 24 MiB and not exactly, because decoding in earlier tests of the same process may
  // have left blocks in the pool.
  EXPECT_GE(hv2_codec_rgba_pool_bytes(), size_t{24} << 20);
  hv2_set_wms_cache_max_size(cache, 16 << 20);
  EXPECT_LE(hv2_codec_rgba_pool_bytes(), size_t{16} << 20);
  // Filled again so that the destroy has more to give back than the shrunken pool held; after it
  // the pool must be at exactly 0.
  fill_pool();
  hv2_destroy_wms_cache(cache);
  EXPECT_EQ(hv2_codec_rgba_pool_bytes(), 0u);
}

// A TIFF answer larger than the image asked for is refused before it is decoded, as the other
// formats are: its header's size is the reason, and the pixels are never allocated. One of the
// size asked for decodes.
TEST(WmsDecode, ATiffLargerThanAskedIsRefusedBeforeDecoding) {
  // Encodes a plain grey image of the given size and returns it as a vector, so that the encoder's
  // own block is freed here and no caller has to think of it.
  const auto tiff = [](unsigned w, unsigned h) {
    std::vector<unsigned char> gray(static_cast<size_t>(w) * h, 77);
    unsigned char *blob = nullptr;
    int size = 0;
    EXPECT_EQ(hv2_encode_gray_tiff(w, h, gray.data(), &blob, &size), 0);
    std::vector<unsigned char> out(blob, blob + size);
    std::free(blob);
    return out;
  };
  for (const bool argb : {false, true}) {
    SCOPED_TRACE(argb ? "argb" : "rgba");
    const std::vector<unsigned char> big = tiff(2048, 1024), fits = tiff(4, 3);
    std::string reason;
    int opaque = 0;
    // The two decoders return different pointer types, so the first is cast to void* to give the
    // conditional one common type. The same checks then serve both.
    void *image = argb ? static_cast<void *>(hv2wms::decode_answer_argb("image/tiff", big.data(), big.size(), 4, 3,
                                                                        &opaque, &reason, {}))
                       : hv2wms::decode_answer("image/tiff", big.data(), big.size(), 4, 3, &reason, {});
    EXPECT_EQ(image, nullptr);
    std::free(image);
    // The bound is a number of pixels, 4 x 3 = 12, against the 2048 x 1024 = 2097152 that the
    // header declares.
    EXPECT_EQ(reason,
              "the TIFF image does not decode (or holds more than the 4x3 pixels asked for): an image of 2048 x 1024 "
              "pixels is beyond the 12 pixels asked for");
    // Cleared so that a failure of the second decode prints its own reason and not the one left
    // from the refused image.
    reason.clear();
    image = argb ? static_cast<void *>(
                       hv2wms::decode_answer_argb("image/tiff", fits.data(), fits.size(), 4, 3, &opaque, &reason, {}))
                 : hv2wms::decode_answer("image/tiff", fits.data(), fits.size(), 4, 3, &reason, {});
    EXPECT_NE(image, nullptr) << reason;
    std::free(image);
  }
}
