// Two workers decode TIFF images at once, as the map refresh and an export job do; the
// process-wide libtiff handlers are installed once, not by each call.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "halvane/tiff/tiff.h"

namespace {

TEST(TiffThreads, ConcurrentDecodingGivesTheSamePixels) {
  const unsigned w = 96, h = 64;
  std::vector<unsigned char> rgb(w * h * 3), gray(w * h);
  for (unsigned i = 0; i < w * h; ++i) {
    rgb[3 * i] = static_cast<unsigned char>(i), rgb[3 * i + 1] = static_cast<unsigned char>(i >> 3);
    rgb[3 * i + 2] = static_cast<unsigned char>(i * 7);
    gray[i] = static_cast<unsigned char>(i * 3);
  }
  unsigned char *rgb_blob = nullptr, *gray_blob = nullptr;
  int rgb_size = 0, gray_size = 0;
  ASSERT_EQ(hv2_encode_rgb_tiff(w, h, rgb.data(), &rgb_blob, &rgb_size), 0);
  ASSERT_EQ(hv2_encode_gray_tiff(w, h, gray.data(), &gray_blob, &gray_size), 0);

  std::atomic<int> mismatches{0};
  auto worker = [&](const unsigned char *blob, int size, bool is_gray) {
    for (int round = 0; round < 40; ++round) {
      hv2_raster *r = hv2_decode_tiff(blob, size);
      if (!r) {
        ++mismatches;
        continue;
      }
      int n = 0;
      const unsigned char *px = hv2_get_raster_pixels(r, &n);
      for (unsigned i = 0; i < w * h; ++i) {
        const bool same = is_gray ? (px[3 * i] == gray[i] && px[3 * i + 2] == gray[i])
                                  : std::memcmp(px + 3 * i, &rgb[3 * i], 3) == 0;
        if (!same) {
          ++mismatches;
          break;
        }
      }
      hv2_destroy_raster(r);
      // Encoding runs beside decoding too.
      unsigned char *again = nullptr;
      int again_size = 0;
      if (hv2_encode_gray_tiff(w, h, gray.data(), &again, &again_size) != 0) ++mismatches;
      hv2_free(again);
    }
  };
  std::thread a(worker, rgb_blob, rgb_size, false);
  std::thread b(worker, gray_blob, gray_size, true);
  a.join();
  b.join();
  EXPECT_EQ(mismatches.load(), 0);
  hv2_free(rgb_blob);
  hv2_free(gray_blob);
}

}  // namespace
