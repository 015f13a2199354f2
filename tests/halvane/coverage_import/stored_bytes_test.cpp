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

// What the earlier write path stored for the rasters above.
const Expected kExpected[] = {
#include "stored_bytes_expected.inc"
};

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
