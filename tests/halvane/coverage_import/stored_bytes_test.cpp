// The bytes an import stores stay the bytes it stored before its write path was made faster: the
// tile blobs of every kind and codec and the statistics of every kind, over seeded contents, masks,
// byte orders and sizes (odd and even heights, one row, edge tiles), digested per kind and compared
// with the digests the earlier encoder and statistics pass gave for the same rasters.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "../coverage/coverage_test_util.h"
#include "halvane/coverage/coverage.h"

namespace {

// FNV-1a, 64 bits: a digest of bytes fed in order.
struct Digest {
  uint64_t h = 0xcbf29ce484222325ull;
  void add(const unsigned char *p, size_t n) {
    for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 0x100000001b3ull;
  }
  void add(uint64_t v) {
    unsigned char b[8];
    for (int i = 0; i < 8; i++) b[i] = static_cast<unsigned char>(v >> (8 * i));
    add(b, 8);
  }
};

struct Size {
  unsigned w, h;
};
const Size kSizes[] = {{256, 256}, {37, 5}, {300, 1}, {64, 129}};

struct Raster {
  hv2_raster *r = nullptr;
  ~Raster() { hv2_destroy_raster(r); }
};

// The digests of every kind: its tile blobs over every codec that stores it, and its statistics.
struct KindDigests {
  Digest blobs, stats;
  int encoded = 0;
};

std::map<std::string, KindDigests> digest_all() {
  std::map<std::string, KindDigests> out;
  std::mt19937 rng(77031);
  for (const covtest::Kind &k : covtest::kinds()) {
    KindDigests &d = out[k.name];
    for (const Size &size : kSizes)
      for (int masked = 0; masked < 2; masked++) {
        const unsigned content = rng();
        const std::vector<unsigned char> mask = covtest::make_mask(size.w, size.h, content);
        Raster raster;
        raster.r = covtest::make_raster(k, size.w, size.h, covtest::make_pixels(k, size.w, size.h, content),
                                        masked ? &mask : nullptr);
        if (raster.r == nullptr) {
          ADD_FAILURE() << k.name << ": no raster";
          continue;
        }
        hv2_raster_statistics *stats = hv2_compute_raster_statistics(raster.r, nullptr);
        unsigned char *blob = nullptr;
        int blob_size = 0;
        if (stats == nullptr || hv2_statistics_to_blob(stats, &blob, &blob_size) != 0) {
          ADD_FAILURE() << k.name << ": no statistics";
        } else {
          d.stats.add(static_cast<uint64_t>(blob_size));
          d.stats.add(blob, static_cast<size_t>(blob_size));
        }
        std::free(blob);
        hv2_destroy_raster_statistics(stats);
        for (const unsigned char comp : covtest::compressions())
          for (int le = 0; le < 2; le++) {
            unsigned char *odd = nullptr, *even = nullptr;
            int odd_size = 0, even_size = 0;
            const int rc = hv2_raster_encode(raster.r, comp, &odd, &odd_size, &even, &even_size, 80, le);
            d.blobs.add(static_cast<uint64_t>(comp) << 8 | static_cast<uint64_t>(rc == 0));
            if (rc == 0) {
              d.encoded++;
              d.blobs.add(static_cast<uint64_t>(odd_size));
              d.blobs.add(odd, static_cast<size_t>(odd_size));
              d.blobs.add(static_cast<uint64_t>(even != nullptr ? even_size : -1));
              if (even != nullptr) d.blobs.add(even, static_cast<size_t>(even_size));
            }
            std::free(odd);
            std::free(even);
          }
      }
  }
  return out;
}

struct Expected {
  const char *kind;
  uint64_t blobs, stats;
  int encoded;
};

// What the write path stored for the rasters above before its statistics pass and its encoder of
// uncompressed tiles were made faster: kind, tile blobs, statistics, pairs encoded.
// clang-format off
const Expected kExpected[] = {
    {"mono", 0x5a0a5910bf5ec16dull, 0x08c3145426ac74c7ull, 36},
    {"pal1", 0xc8fdb38b5ad21a28ull, 0x621b78be5b2858efull, 32},
    {"pal2", 0xc9ef17ad4dfc39d3ull, 0x370e43c9b8bb736dull, 32},
    {"pal4", 0xf7bebbe57420e6e2ull, 0x9e129a2e9b924da6ull, 32},
    {"pal8", 0x1623f11b032d7bd0ull, 0x8d0ff523b1299dafull, 32},
    {"gray2", 0xd865f2114db0d242ull, 0xb93604b66c380b99ull, 80},
    {"gray4", 0x84a6a9f7a25d151full, 0x0fb989c7fe3dcb3bull, 80},
    {"gray8", 0x2153af716647a4caull, 0x64c3b860a4dae66aull, 80},
    {"rgb8", 0x14ba14d90ac0c8a5ull, 0x004a1574b6362676ull, 80},
    {"rgb16", 0xdbf38943112311cbull, 0x070195d6c0fa77b8ull, 48},
    {"multi8", 0x05c87f0a70b6fd90ull, 0x2641b80666b8d99bull, 48},
    {"multi16", 0xa5385f08d9634b27ull, 0x8cdab7d435b9b7f8ull, 48},
    {"int8", 0x555ec8e84b5ec018ull, 0x9aebfa33cd2f766bull, 48},
    {"uint8", 0x3d97680d3cfb3bf0ull, 0x691b3cfd64010f59ull, 48},
    {"int16", 0xdff6a8af1002ea9full, 0x60c44c0039a4b7f2ull, 48},
    {"uint16", 0xbda839c2bdd826f0ull, 0x0736a9ff9757bb7eull, 48},
    {"int32", 0xa202d6a4a2b71b0eull, 0xfbb0e5cc19ded14full, 48},
    {"uint32", 0x37a70181771068daull, 0x821ad9a9c037d68cull, 48},
    {"float", 0x488936142f9c7b36ull, 0xd4eba6775b8f113full, 48},
    {"double", 0x57a890974dfeab27ull, 0x42f2466d47909050ull, 48},
};
// clang-format on

TEST(StoredBytes, TilesAndStatisticsAreThoseOfTheEarlierWritePath) {
  const std::map<std::string, KindDigests> got = digest_all();
  ASSERT_EQ(got.size(), sizeof kExpected / sizeof kExpected[0]);
  for (const Expected &e : kExpected) {
    SCOPED_TRACE(e.kind);
    const auto it = got.find(e.kind);
    ASSERT_NE(it, got.end());
    char line[160];
    std::snprintf(line, sizeof line, "{\"%s\", 0x%016" PRIx64 "ull, 0x%016" PRIx64 "ull, %d},", e.kind,
                  it->second.blobs.h, it->second.stats.h, it->second.encoded);
    EXPECT_EQ(it->second.encoded, e.encoded) << line;
    EXPECT_EQ(it->second.blobs.h, e.blobs) << line;
    EXPECT_EQ(it->second.stats.h, e.stats) << line;
  }
}

}  // namespace
