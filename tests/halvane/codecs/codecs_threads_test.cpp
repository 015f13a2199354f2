// The decoders keep no shared state: two threads decoding every format at once get exactly
// what one thread gets. Run under ThreadSanitizer by the tsan suite.
#include <atomic>
#include <thread>

#include "../raster/raster_test_util.h"
#include "halvane/codecs/codecs.h"

namespace {

// Each image is decoded once on the main thread to fix its reference pixels, then two workers
// decode the whole list repeatedly from the same buffers and count the results that differ. The
// list must not change once the workers run, as they read it without a lock.
struct Encoded {
  const char *name;
  hv2_raster *(*decode)(const unsigned char *, int);
  std::vector<unsigned char> data;
  std::vector<unsigned char> rgba;  // the single-threaded reference
};

// Takes ownership of r and destroys it on every path. A null raster or a failed conversion gives
// an empty vector, so a failed decode can be compared like any other result.
std::vector<unsigned char> rgba_of(hv2_raster *r) {
  unsigned char *out = nullptr;
  int size = 0;
  std::vector<unsigned char> v;
  if (r != nullptr && hv2_convert_raster_to_rgba(r, &out, &size) == 0) v.assign(out, out + size);
  hv2_free(out);
  hv2_destroy_raster(r);
  return v;
}

TEST(CodecThreads, TwoWorkersDecodeAtOnce) {
  const unsigned w = 96, h = 64;
  std::vector<unsigned char> rgb(w * h * 3), mask(w * h);
  for (size_t i = 0; i < w * h; i++) {
    // Columns reach 190 and rows 189 without wrapping, while the third band wraps: i = 100 is
    // column 4 of row 1 and gives 8, 3 and 188 (700 mod 256).
    rgb[i * 3] = static_cast<unsigned char>(i % w * 2);
    rgb[i * 3 + 1] = static_cast<unsigned char>(i / w * 3);
    rgb[i * 3 + 2] = static_cast<unsigned char>(i * 7);
    mask[i] = (i % 5) != 0;
  }
  RasterPtr colour = make_raster(w, h, HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3, rgb, nullptr, &mask);
  std::vector<unsigned char> idx(w * h);
  // Indices run from 0 to 10, one for each of the 11 palette entries built below.
  for (size_t i = 0; i < idx.size(); i++) idx[i] = static_cast<unsigned char>(i % 11);
  std::vector<std::vector<unsigned char>> colours;
  for (int i = 0; i < 11; i++) colours.push_back({(unsigned char)(i * 20), (unsigned char)(255 - i * 20), 9});
  RasterPtr indexed = make_raster(w, h, HV2_SAMPLE_UINT8, HV2_PIXEL_PALETTE, 1, idx, make_palette(colours));
  ASSERT_TRUE(colour && indexed);

  std::vector<Encoded> images;
  unsigned char *buf = nullptr;
  int size = 0;
  ASSERT_EQ(hv2_encode_raster_png(colour.get(), &buf, &size), 0);
  images.push_back({"png", hv2_decode_png, std::vector<unsigned char>(buf, buf + size), {}});
  hv2_free(buf);
  ASSERT_EQ(hv2_encode_raster_jpeg(colour.get(), &buf, &size, 80), 0);
  images.push_back({"jpeg", hv2_decode_jpeg, std::vector<unsigned char>(buf, buf + size), {}});
  hv2_free(buf);
  ASSERT_EQ(hv2_encode_raster_gif(indexed.get(), &buf, &size), 0);
  images.push_back({"gif", hv2_decode_gif, std::vector<unsigned char>(buf, buf + size), {}});
  hv2_free(buf);
  ASSERT_EQ(hv2_encode_raster_lossy_webp(colour.get(), &buf, &size, 80), 0);
  images.push_back({"webp", hv2_decode_webp, std::vector<unsigned char>(buf, buf + size), {}});
  hv2_free(buf);
  // A damaged JPEG exercises the error path (the jump back out of the library) on both threads.
  std::vector<unsigned char> damaged = images[1].data;
  damaged.resize(damaged.size() / 3);
  // Overwrites the 0xFF that starts the marker after the two-byte SOI.
  damaged[2] = 0x00;
  images.push_back({"damaged jpeg", hv2_decode_jpeg, damaged, {}});

  for (Encoded &e : images) e.rgba = rgba_of(e.decode(e.data.data(), static_cast<int>(e.data.size())));
  // The bound leaves out the last image, the damaged JPEG, whose reference may be empty; it has to
  // stay last.
  for (size_t i = 0; i + 1 < images.size(); i++) ASSERT_FALSE(images[i].rgba.empty()) << images[i].name;

  std::atomic<int> mismatches{0};
  auto worker = [&](int offset) {
    for (int round = 0; round < 12; round++)
      for (size_t k = 0; k < images.size(); k++) {
        // The offset keeps the workers on different formats if they run in step: at k = 4 worker 0
        // takes image 4 and worker 1 wraps to image 0.
        const Encoded &e = images[(k + offset) % images.size()];
        if (rgba_of(e.decode(e.data.data(), static_cast<int>(e.data.size()))) != e.rgba)
          mismatches.fetch_add(1, std::memory_order_relaxed);
      }
  };
  std::thread a(worker, 0), b(worker, 1);
  // Both joins come before the load, so relaxed increments are enough for an exact count.
  a.join();
  b.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
