// Two workers decode TIFF images at once, as the map refresh and an export job do; each TIFF
// the library opens has handlers of its own, and a failing decode's reason is its own thread's.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <cstring>
#include <thread>
#include <vector>

#include "halvane/raster/raster.h"
#include "halvane/tiff/tiff.h"

namespace {

// Encodes an RGB and a gray image, then lets two threads decode one each for 40 rounds while both
// also encode the gray one. The threads share the source pixels, which they just read, and an
// atomic count of mismatches, which is checked after both have been joined. The second test makes
// both threads fail on different bytes and sorts the collected messages by their text.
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
  // These assertions return from the test, so they stand before the threads start: destroying a
  // thread that is still joinable ends the process.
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
        // Both images are read back as three bytes per pixel; for the gray one the first and third
        // must equal the source value.
        const bool same = is_gray ? (px[3 * i] == gray[i] && px[3 * i + 2] == gray[i])
                                  : std::memcmp(px + 3 * i, &rgb[3 * i], 3) == 0;
        if (!same) {
          ++mismatches;
          // One wrong pixel settles the round, so a bad raster counts once.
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

// Workers that fail at once each report their own reason: libtiff's words for the bytes that
// thread gave, never another's.
TEST(TiffThreads, EachFailingDecodeSaysItsOwnReason) {
  // Both workers reach the handler, so the mutex guards the list while they run.
  struct Collected {
    std::mutex mutex;
    std::vector<std::string> lines;
  } collected;
  // A lambda without captures converts to a plain function pointer, so the list travels as the
  // context.
  hv2_set_message_handler(
      [](void *context, const char *m) {
        auto *c = static_cast<Collected *>(context);
        std::lock_guard<std::mutex> lock(c->mutex);
        c->lines.push_back(m);
      },
      &collected);
  // Two equal bytes read the same in either byte order: 0x5a5a is 23130, 0x5959 is 22873.
  const unsigned char zz[] = {'Z', 'Z', 0, 0, 0, 0, 0, 0};
  const unsigned char yy[] = {'Y', 'Y', 0, 0, 0, 0, 0, 0};
  constexpr int kRounds = 60;
  auto worker = [&](const unsigned char *bytes) {
    for (int round = 0; round < kRounds; ++round) EXPECT_EQ(hv2_decode_tiff(bytes, 8), nullptr);
  };
  std::thread a(worker, zz);
  std::thread b(worker, yy);
  a.join();
  b.join();
  // Comes after the joins and before the list, a local, goes out of scope.
  hv2_set_message_handler(nullptr, nullptr);
  const std::string z = "hv2_decode_tiff: in-memory TIFF: Not a TIFF or MDI file, bad magic number 23130 (0x5a5a)\n";
  const std::string y = "hv2_decode_tiff: in-memory TIFF: Not a TIFF or MDI file, bad magic number 22873 (0x5959)\n";
  int zs = 0, ys = 0;
  for (const std::string &line : collected.lines) {
    if (line == z)
      zs++;
    else if (line == y)
      ys++;
    else
      ADD_FAILURE() << line;
  }
  // Exact counts also catch a message lost or reported twice.
  EXPECT_EQ(zs, kRounds);
  EXPECT_EQ(ys, kRounds);
}

}  // namespace
