// The map-image builders, painters and stretches keep no state: workers encoding, painting and
// stretching at once get exactly what one thread gets. Run under ThreadSanitizer by the tsan suite.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "halvane/coverage/coverage.h"

namespace {

constexpr unsigned kW = 83, kH = 41;

unsigned char *copy_of(const std::vector<unsigned char> &v) {
  auto *p = static_cast<unsigned char *>(std::malloc(v.size()));
  std::memcpy(p, v.data(), v.size());
  return p;
}

// Everything one worker makes, as bytes: the JPEG, PNG and TIFF payloads and the painted
// canvases. The PDF payload is left out: cairo is not built with ThreadSanitizer, which cannot
// see its own atomics and reports its internal caches.
std::vector<std::vector<unsigned char>> make_all(const std::vector<unsigned char> &rgb,
                                                 const std::vector<unsigned char> &gray,
                                                 const std::vector<float> &grid) {
  std::vector<std::vector<unsigned char>> results;
  for (unsigned char fmt : {HV2_OUTPUT_FORMAT_JPEG, HV2_OUTPUT_FORMAT_PNG, HV2_OUTPUT_FORMAT_TIFF}) {
    unsigned char *out = nullptr;
    int size = 0;
    if (hv2_rgb_to_payload(kW, kH, nullptr, 0, 0, 1, 1, 0, copy_of(rgb), fmt, 75, &out, &size) == 1)
      results.emplace_back(out, out + size);
    std::free(out);
    if (hv2_gray_to_alpha_png(kW, kH, copy_of(gray), HV2_OUTPUT_FORMAT_PNG, 0, &out, &size, 9, 0.5) == 1)
      results.emplace_back(out, out + size);
    std::free(out);
  }
  std::vector<unsigned char> canvas(kW * kH * 4, 0);
  hv2_paint_rgb(kW, kH, copy_of(rgb), nullptr, nullptr, canvas.data());
  auto *samples = static_cast<float *>(std::malloc(grid.size() * sizeof(float)));
  std::memcpy(samples, grid.data(), grid.size() * sizeof(float));
  unsigned char *mask = copy_of(gray);  // gray 0 masks out
  hv2_paint_datagrid(kW, kH, HV2_SAMPLE_FLOAT, samples, mask, nullptr, canvas.data());
  results.push_back(canvas);
  return results;
}

TEST(MapImageThreads, WorkersEncodeAndPaintAtOnce) {
  std::vector<unsigned char> rgb(kW * kH * 3), gray(kW * kH);
  std::vector<float> grid(kW * kH);
  for (size_t i = 0; i < gray.size(); i++) {
    gray[i] = static_cast<unsigned char>(i * 13 % 256);
    rgb[3 * i] = static_cast<unsigned char>(i), rgb[3 * i + 1] = gray[i],
            rgb[3 * i + 2] = static_cast<unsigned char>(i / kW);
    grid[i] = static_cast<float>(i % 97) * 1.5f - 20.0f;
  }
  const auto reference = make_all(rgb, gray, grid);
  ASSERT_EQ(reference.size(), 7u);
  std::vector<std::vector<std::vector<unsigned char>>> got(4);
  std::vector<std::thread> workers;
  for (auto &g : got) workers.emplace_back([&] { g = make_all(rgb, gray, grid); });
  for (auto &t : workers) t.join();
  for (const auto &g : got) EXPECT_EQ(g, reference);
}

}  // namespace
