// The decoded images a view draws: PNG decoded straight to premultiplied ARGB must give the
// RGBA decoder's pixels premultiplied (and refuse what it refuses), and the image cache's
// decoded copies must follow a model of their budget and eviction order while never handing
// out pixels of bytes the entry no longer holds.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "halvane/codecs/codecs.h"
#include "halvane/wms/wms.h"
#include "halvane/wms/wms_fetch_many.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A small seeded generator (the same cases on every run and machine).
struct Lcg {
  uint32_t state;
  uint32_t Next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }
};

struct PngKind {
  const char *what;
  int colour, depth;
  bool interlaced, trns;
};

void WriteBytes(png_structp png, png_bytep data, png_size_t n) {
  auto *out = static_cast<Bytes *>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}
void NoFlush(png_structp) {}

// A w x h PNG of seeded samples of the kind asked for, written by libpng itself.
Bytes MakePng(const PngKind &k, int w, int h, uint32_t seed) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, WriteBytes, NoFlush);
  png_set_IHDR(png, info, w, h, k.depth, k.colour, k.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  Lcg r{seed};
  const int entries = k.colour == PNG_COLOR_TYPE_PALETTE ? 1 << k.depth : 0;
  std::vector<png_color> palette(entries);
  std::vector<png_byte> trans(entries);
  for (int i = 0; i < entries; ++i) {
    palette[i] = {static_cast<png_byte>(r.Below(256)), static_cast<png_byte>(r.Below(256)),
                  static_cast<png_byte>(r.Below(256))};
    trans[i] = static_cast<png_byte>(r.Below(256));
  }
  if (entries > 0) png_set_PLTE(png, info, palette.data(), entries);
  if (entries > 0 && k.trns) png_set_tRNS(png, info, trans.data(), entries, nullptr);
  png_write_info(png, info);
  const int channels = k.colour == PNG_COLOR_TYPE_RGB          ? 3
                       : k.colour == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                       : k.colour == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                               : 1;
  const size_t row_bytes = (static_cast<size_t>(w) * channels * k.depth + 7) / 8;
  std::vector<Bytes> rows(h, Bytes(row_bytes));
  for (Bytes &row : rows)
    for (unsigned char &b : row) b = static_cast<unsigned char>(r.Below(256));
  // A palette has every entry its depth can index, so any sample is a valid index.
  std::vector<png_bytep> pointers;
  for (Bytes &row : rows) pointers.push_back(row.data());
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

struct Decoded {
  bool ok = false;
  int width = 0, height = 0;
  bool opaque = false;
  std::vector<uint32_t> pixels;
};

// The view's decode: the bytes cached under a URL, fetched from the cache for drawing.
struct DrawFetch {
  hv2_wms_fetch_session *session = hv2_create_wms_fetch_session(4);
  ~DrawFetch() { hv2_destroy_wms_fetch_session(session); }
  // Takes the image (a reference the caller releases); null when none came.
  hv2_wms_argb *Take(hv2_wms_cache *cache, const std::string &url, int w, int h) {
    hv2_wms_fetch_item item{url.c_str(), w, h, nullptr};
    hv2_wms_argb *got = nullptr;
    const int images = hv2_wms_fetch_many_argb(
        session, cache, nullptr, &item, 1, 1,
        [](const hv2_wms_fetch_item *, hv2_wms_argb *image, void *context) {
          *static_cast<hv2_wms_argb **>(context) = image;
        },
        [](const hv2_wms_fetch_item *, const char *, int, void *) {}, nullptr, &got);
    EXPECT_EQ(images, got != nullptr ? 1 : 0);
    return got;
  }
};

Decoded ViaDrawFetch(const Bytes &png, int w, int h) {
  hv2_wms_cache *cache = hv2_create_wms_cache();
  hv2_add_wms_cached_image(cache, "http://h/t", png.data(), static_cast<int>(png.size()), "image/png");
  DrawFetch fetch;
  Decoded d;
  if (hv2_wms_argb *image = fetch.Take(cache, "http://h/t", w, h)) {
    d.ok = true;
    d.width = hv2_get_wms_argb_width(image);
    d.height = hv2_get_wms_argb_height(image);
    d.opaque = hv2_is_wms_argb_opaque(image) != 0;
    d.pixels.assign(hv2_get_wms_argb_pixels(image), hv2_get_wms_argb_pixels(image) + d.width * d.height);
    hv2_release_wms_argb(image);
  }
  hv2_destroy_wms_cache(cache);
  return d;
}

// The RGBA decoder's pixels as the view draws them: alpha 0 or 255, premultiplied.
Decoded ViaRgba(const Bytes &png) {
  Decoded d;
  unsigned int w = 0, h = 0;
  unsigned char *rgba = nullptr;
  int size = 0;
  if (png.empty() || hv2_decode_png_rgba(png.data(), static_cast<int>(png.size()), &w, &h, &rgba, &size) != 0) return d;
  d.ok = true;
  d.width = static_cast<int>(w);
  d.height = static_cast<int>(h);
  d.opaque = true;
  for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
    const unsigned char *p = rgba + i * 4;
    d.opaque = d.opaque && p[3] == 255;
    const uint32_t a = p[3];
    d.pixels.push_back(a == 0 ? 0u
                              : (a << 24) | (((uint32_t{p[0]} * a + 127) / 255) << 16) |
                                    (((uint32_t{p[1]} * a + 127) / 255) << 8) | ((uint32_t{p[2]} * a + 127) / 255));
  }
  std::free(rgba);
  return d;
}

void ExpectSame(const Decoded &argb, const Decoded &rgba, const std::string &what) {
  ASSERT_EQ(argb.ok, rgba.ok) << what;
  if (!argb.ok) return;
  ASSERT_EQ(argb.width, rgba.width) << what;
  ASSERT_EQ(argb.height, rgba.height) << what;
  EXPECT_EQ(argb.opaque, rgba.opaque) << what;
  for (size_t i = 0; i < argb.pixels.size(); ++i) ASSERT_EQ(argb.pixels[i], rgba.pixels[i]) << what << " pixel " << i;
}

const PngKind kKinds[] = {
    {"grey 1-bit", PNG_COLOR_TYPE_GRAY, 1, false, false},
    {"grey 2-bit interlaced", PNG_COLOR_TYPE_GRAY, 2, true, false},
    {"grey 4-bit", PNG_COLOR_TYPE_GRAY, 4, false, false},
    {"grey 8-bit", PNG_COLOR_TYPE_GRAY, 8, false, false},
    {"grey alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false},
    {"grey alpha interlaced", PNG_COLOR_TYPE_GRAY_ALPHA, 8, true, false},
    {"palette 1-bit", PNG_COLOR_TYPE_PALETTE, 1, false, false},
    {"palette 4-bit transparency", PNG_COLOR_TYPE_PALETTE, 4, false, true},
    {"palette 8-bit transparency interlaced", PNG_COLOR_TYPE_PALETTE, 8, true, true},
    {"palette 8-bit", PNG_COLOR_TYPE_PALETTE, 8, false, false},
    {"rgb", PNG_COLOR_TYPE_RGB, 8, false, false},
    {"rgb interlaced", PNG_COLOR_TYPE_RGB, 8, true, false},
    {"rgba", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false},
    {"rgba interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 8, true, false},
};

TEST(DecodedTiles, PngArgbIsTheRgbaDecodePremultiplied) {
  const struct { int w, h; } sizes[] = {{1, 1}, {7, 5}, {64, 33}, {256, 3}};
  uint32_t seed = 11;
  for (const PngKind &k : kKinds) {
    for (const auto &s : sizes) {
      const std::string what = std::string(k.what) + " " + std::to_string(s.w) + "x" + std::to_string(s.h);
      const Bytes png = MakePng(k, s.w, s.h, ++seed);
      ASSERT_FALSE(png.empty()) << what;
      const Decoded rgba = ViaRgba(png);
      // A palette holds every index its depth can write: each file decodes.
      EXPECT_TRUE(rgba.ok) << what;
      ExpectSame(ViaDrawFetch(png, s.w, s.h), rgba, what);
    }
  }
}

// Damaged files, hostile as a server's answer may be: cut short or with bytes changed, both
// decoders refuse the same files and agree on the pixels of every file they take.
TEST(DecodedTiles, DamagedPngRefusedAlike) {
  Lcg r{2027};
  int refused = 0, taken = 0;
  for (const PngKind &k : kKinds) {
    const Bytes png = MakePng(k, 40, 23, r.Next());
    ASSERT_FALSE(png.empty()) << k.what;
    for (int round = 0; round < 24; ++round) {
      Bytes bad = png;
      if (round < 6) {
        bad.resize(std::max<size_t>(1, bad.size() * round / 6));  // cut short
      } else {
        for (int flips = 1 + r.Below(3); flips > 0; --flips)
          bad[8 + r.Below(static_cast<int>(bad.size()) - 8)] ^= 1 << r.Below(8);
      }
      const std::string what = std::string(k.what) + " round " + std::to_string(round);
      const Decoded rgba = ViaRgba(bad);
      ExpectSame(ViaDrawFetch(bad, 40, 23), rgba, what);
      (rgba.ok ? taken : refused)++;
    }
  }
  // The rounds reach both outcomes (a check that the damage is not all caught by the CRCs).
  EXPECT_GT(refused, 0);
  EXPECT_GT(taken, 0);
}

// The cache's decoded copies against a model: entries in least-recently-used order; when bytes
// or a copy need room the least recently used entry gives up its copy, then its bytes (a copy
// makes room only from entries used before its own), and a copy goes with its entry. Seeded steps add
// images, fetch them for drawing (sometimes at a wrong size), add new bytes under URLs that
// were evicted, and empty the cache; every image handed out must be the decode of the bytes
// the model says the entry holds now, and the sizes must be the model's after every step.
TEST(DecodedTiles, CacheCopiesFollowTheModel) {
  constexpr int64_t kLimit = 4 << 20;
  for (const uint32_t seed : {3u, 17u, 2026u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Lcg r{seed};
    hv2_wms_cache *cache = hv2_create_wms_cache();
    hv2_set_wms_cache_max_size(cache, static_cast<int>(kLimit));
    ASSERT_EQ(hv2_get_wms_cache_max_size(cache), kLimit);
    DrawFetch fetch;
    struct Entry {
      std::string url;
      Bytes png;
      int w, h;
      bool decoded;
    };
    std::vector<Entry> entries;       // least recently used first
    std::vector<std::string> copies;  // urls with a copy, least recently used first
    std::map<std::string, int> versions;
    int64_t bytes = 0, decoded = 0;
    // What the steps reached: copies shed for room, entries evicted, images of re-added bytes.
    int shed_copies = 0, evicted = 0, renewed = 0;
    const auto find = [&](const std::string &url) {
      return std::find_if(entries.begin(), entries.end(), [&](const Entry &e) { return e.url == url; });
    };
    const auto drop_copy = [&](const std::string &url) {
      auto e = find(url);
      decoded -= static_cast<int64_t>(e->w) * e->h * 4;
      e->decoded = false;
      copies.erase(std::find(copies.begin(), copies.end(), url));
    };
    // One eviction from the least recently used end; `keep` and later entries stay.
    const auto evict_one = [&](const std::string *keep) {
      if (entries.empty() || (keep != nullptr && entries.front().url == *keep)) return false;
      if (entries.front().decoded) {
        drop_copy(entries.front().url);
        ++shed_copies;
        return true;
      }
      bytes -= static_cast<int64_t>(entries.front().png.size());
      entries.erase(entries.begin());
      ++evicted;
      return true;
    };
    const auto add = [&](const std::string &url) {
      const PngKind &k = kKinds[r.Below(static_cast<int>(std::size(kKinds)))];
      const int w = 16 + r.Below(500), h = 16 + r.Below(500);
      Entry e{url,
              MakePng(k.colour == PNG_COLOR_TYPE_PALETTE ? PngKind{"p", k.colour, 8, k.interlaced, k.trns} : k, w, h,
                      r.Next()),
              w, h, false};
      const int64_t size = static_cast<int64_t>(e.png.size());
      if (bytes + decoded + size > kLimit)
        while (bytes + decoded >= kLimit - size && evict_one(nullptr)) {
        }
      hv2_add_wms_cached_image(cache, url.c_str(), e.png.data(), static_cast<int>(size), "image/png");
      bytes += size;
      entries.push_back(std::move(e));
    };
    for (int step = 0; step < 600; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      const int op = r.Below(100);
      if (op < 30 || versions.empty()) {
        const std::string url = "http://h/tile?n=" + std::to_string(versions.size());
        versions[url] = 0;
        add(url);
      } else if (op < 38) {
        // New bytes under a URL the cache no longer holds: a later fetch must show them.
        for (const auto &[url, version] : versions)
          if (find(url) == entries.end()) {
            ++versions[url];
            add(url);
            break;
          }
      } else if (op < 39) {
        hv2_reset_wms_cache(cache);
        entries.clear();
        copies.clear();
        bytes = decoded = 0;
      } else {
        auto it = versions.begin();
        std::advance(it, r.Below(static_cast<int>(versions.size())));
        const std::string url = it->first;
        auto e = find(url);
        const bool wrong_size = r.Below(10) == 0;
        const int w = e != entries.end() ? e->w + (wrong_size ? 1 : 0) : 50, h = e != entries.end() ? e->h : 50;
        hv2_wms_argb *image = fetch.Take(cache, url, w, h);
        if (e == entries.end()) {
          EXPECT_EQ(image, nullptr);
        } else {
          // A hit: the entry is the most recently used, whatever the decode gives.
          Entry hit = *e;
          entries.erase(e);
          entries.push_back(hit);
          Entry &now = entries.back();
          if (wrong_size) {
            EXPECT_EQ(image, nullptr);
          } else {
            ASSERT_NE(image, nullptr);
            const Decoded want = ViaRgba(now.png);
            ASSERT_TRUE(want.ok);
            ASSERT_EQ(hv2_get_wms_argb_width(image), want.width);
            ASSERT_EQ(hv2_get_wms_argb_height(image), want.height);
            EXPECT_EQ(std::memcmp(hv2_get_wms_argb_pixels(image), want.pixels.data(), want.pixels.size() * 4), 0)
                << url << " version " << versions[url];
            if (versions[url] > 0) ++renewed;
            const int64_t need = static_cast<int64_t>(now.w) * now.h * 4;
            if (now.decoded) {
              copies.erase(std::find(copies.begin(), copies.end(), url));
              copies.push_back(url);
            } else {
              bool room = true;
              while (room && bytes + decoded + need > kLimit) room = evict_one(&url);
              if (room) {
                Entry &kept = entries.back();
                kept.decoded = true;
                copies.push_back(url);
                decoded += need;
              }
            }
          }
        }
        // Now and then an image is held on past the cache's emptying: it stays whole (the
        // sanitizers would see a use after free) until its reference goes.
        if (image != nullptr && step % 101 == 0) {
          const std::vector<uint32_t> before(hv2_get_wms_argb_pixels(image),
                                             hv2_get_wms_argb_pixels(image) +
                                                 hv2_get_wms_argb_width(image) * hv2_get_wms_argb_height(image));
          hv2_reset_wms_cache(cache);
          entries.clear();
          copies.clear();
          bytes = decoded = 0;
          EXPECT_EQ(std::memcmp(hv2_get_wms_argb_pixels(image), before.data(), before.size() * 4), 0);
        }
        hv2_release_wms_argb(image);
      }
      ASSERT_EQ(hv2_get_wms_cache_current_size(cache), bytes);
      ASSERT_EQ(hv2_get_wms_cache_decoded_size(cache), decoded);
      ASSERT_EQ(hv2_get_wms_cache_items(cache), static_cast<int>(entries.size()));
      ASSERT_LE(bytes + decoded, kLimit + (entries.size() == 1 ? bytes : 0));
    }
    EXPECT_GT(shed_copies, 0);
    EXPECT_GT(evicted, 0);
    EXPECT_GT(renewed, 0);
    hv2_destroy_wms_cache(cache);
  }
}

}  // namespace
