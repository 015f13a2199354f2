// Shaded relief of a 2000 x 2000 FLOAT elevation grid: every pixel's brightness from its 3 x 3
// window (the loop the relief mask runs over the tiles it has read), against numpy computing the
// same brightness with whole-array operations over the same grid. Both sides produce one float
// per pixel; numpy's time is measured in its own process (bench/peer_loop.py). After the rounds
// our last values are compared with numpy's: the same no-data pixels, brightness within 1e-5.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_compare.h"
#include "bench/peer_process.h"
#include "bench/scratch_dir.h"
#include "halvane/coverage/coverage.h"
#include "halvane/raster/raster.h"

namespace {

constexpr unsigned kSide = 2000;
constexpr float kNoData = -9999.0f;
// The sun as the relief mask places it: north-west at 45 degrees, in radians.
constexpr double kAltitude = 45.0 * 3.14159265358979323846 / 180.0;
constexpr double kAzimuth = 315.0 * 3.14159265358979323846 / 180.0;

}  // namespace

int main() {
  const unsigned padded = kSide + 2;
  std::vector<float> z(static_cast<size_t>(padded) * padded);
  for (unsigned r = 0; r < padded; r++)
    for (unsigned c = 0; c < padded; c++)
      z[static_cast<size_t>(r) * padded + c] =
          static_cast<float>(500.0 + 300.0 * std::sin(r / 97.0) * std::cos(c / 61.0) + 0.5 * ((r * 31 + c * 17) % 23));
  for (unsigned i = 0; i < padded; i += 997) z[static_cast<size_t>(i) * padded + i] = kNoData;  // a few holes

  const benchcmp::ScratchDir scratch("bench_coverage_relief");
  if (!scratch.ok()) return 1;
  const std::string dir = scratch.path();
  const std::string grid = dir + "/grid.f32";
  FILE *f = std::fopen(grid.c_str(), "wb");
  if (f == nullptr || std::fwrite(z.data(), sizeof(float), z.size(), f) != z.size() || std::fclose(f) != 0) {
    std::printf("cannot write %s\n", grid.c_str());
    return 1;
  }

  hv2_pixel *no_data = hv2_create_pixel(HV2_SAMPLE_FLOAT, HV2_PIXEL_DATAGRID, 1);
  hv2_set_pixel_sample_float(no_data, kNoData);
  std::vector<float> mask(static_cast<size_t>(kSide) * kSide);
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(z.data());

  const std::string here = COVERAGE_RELIEF_BENCH_DIR;
  benchcmp::PeerProcess np(
      {"/usr/bin/python3", here + "/numpy_peer.py", grid, std::to_string(kSide), std::to_string(kNoData)});
  auto p = benchcmp::interleave(
      [&] {
        return benchcmp::seconds([&] {
          for (unsigned r = 0; r < kSide; r++)
            for (unsigned c = 0; c < kSide; c++)
              mask[static_cast<size_t>(r) * kSide + c] = hv2_shaded_relief_value(55.0, 1.0, kAltitude, kAzimuth, bytes,
                                                                                 r, c, padded, HV2_SAMPLE_FLOAT,
                                                                                 no_data);
        });
      },
      [&] { return np.run(); });
  {
    const std::string out = dir + "/values.f32";
    std::vector<float> peer(mask.size());
    FILE *in = np.askLine(("values " + out).c_str()) == "ok" ? std::fopen(out.c_str(), "rb") : nullptr;
    const bool read = in != nullptr && std::fread(peer.data(), sizeof(float), peer.size(), in) == peer.size();
    if (in) std::fclose(in);
    size_t holes = 0, holes_differ = 0;
    double largest = 0;
    for (size_t i = 0; read && i < mask.size(); i++) {
      const bool a = mask[i] < 0, b = peer[i] < 0;
      holes += b;
      if (a != b)
        holes_differ++;
      else if (!a)
        largest = std::fmax(largest, std::fabs(static_cast<double>(mask[i]) - peer[i]));
    }
    std::printf("  check: %zu no-data pixels as numpy's (%zu differ), brightness within %.2g of numpy's\n", holes,
                holes_differ, largest);
    benchcmp::check(read, "numpy wrote no values");
    benchcmp::check(holes_differ == 0 && largest <= 1e-5, "the relief differs from numpy's");
  }
  benchcmp::report("shaded relief of a " + std::to_string(kSide) + "x" + std::to_string(kSide) + " FLOAT grid", "numpy",
                   p);
  hv2_destroy_pixel(no_data);
  return benchcmp::exitStatus();
}
