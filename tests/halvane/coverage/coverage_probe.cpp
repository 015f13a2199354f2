// Writes tile blob pairs of every accepted encoding and statistics of random rasters into a
// folder for the independent Python check: coverage_probe <output folder>.
//
// tiles.txt lines: name kind compression mask little_endian width height (pixels in name.raw,
// host byte order; mask in name.mask; blobs in name.odd and name.even when there is one).
// stats.txt lines: name kind width height parts (part i pixels in name.i.raw; the statistics of
// each part in name.i.stats and of their merge in name.stats).
#include <cstdio>
#include <string>

#include "coverage_test_util.h"

namespace {

std::string g_dir;
bool g_ok = true;

void save(const std::string &name, const void *data, size_t size) {
  FILE *f = std::fopen((g_dir + "/" + name).c_str(), "wb");
  if (f == nullptr || std::fwrite(data, 1, size, f) != size) {
    std::fprintf(stderr, "coverage_probe: cannot write %s\n", name.c_str());
    g_ok = false;
  }
  if (f) std::fclose(f);
}

void tiles() {
  FILE *list = std::fopen((g_dir + "/tiles.txt").c_str(), "w");
  const unsigned W = 64, H = 48;
  unsigned seed = 1;
  for (const covtest::Kind &k : covtest::kinds())
    for (unsigned char c : covtest::compressions()) {
      if (!hv2_is_valid_tile_encoding(k.sample, k.pixel, k.bands, c)) continue;
      const bool raw_family = c == HV2_COMPRESSION_NONE || c == HV2_COMPRESSION_DEFLATE || c == HV2_COMPRESSION_LZMA;
      for (int with_mask = 0; with_mask < 2; with_mask++)
        for (int le = raw_family ? 0 : 1; le < 2; le++) {
          seed++;
          const auto px = covtest::make_pixels(k, W, H, seed);
          const auto mask = covtest::make_mask(W, H, seed);
          hv2_raster *r = covtest::make_raster(k, W, H, px, with_mask ? &mask : nullptr);
          unsigned char *odd = nullptr, *even = nullptr;
          int odd_size = 0, even_size = 0;
          if (r == nullptr || hv2_raster_encode(r, c, &odd, &odd_size, &even, &even_size, 85, le) != 0) {
            hv2_destroy_raster(r);
            continue;  // 2- and 4-bit grey levels in JPEG or WebP
          }
          const std::string name = std::string(k.name) + "_" + hv2_compression_name(c) + (with_mask ? "_mask" : "") +
                                   (le ? "_le" : "_be");
          save(name + ".raw", px.data(), px.size());
          if (with_mask) save(name + ".mask", mask.data(), mask.size());
          save(name + ".odd", odd, static_cast<size_t>(odd_size));
          if (even) save(name + ".even", even, static_cast<size_t>(even_size));
          std::fprintf(list, "%s %s %s %d %d %u %u\n", name.c_str(), k.name, hv2_compression_name(c), with_mask, le, W,
                       H);
          std::free(odd);
          std::free(even);
          hv2_destroy_raster(r);
        }
    }
  std::fclose(list);
}

void save_stats(const std::string &name, const hv2_raster_statistics *s) {
  unsigned char *blob = nullptr;
  int size = 0;
  if (hv2_statistics_to_blob(s, &blob, &size) != 0) {
    g_ok = false;
    return;
  }
  save(name, blob, static_cast<size_t>(size));
  std::free(blob);
}

void stats() {
  FILE *list = std::fopen((g_dir + "/stats.txt").c_str(), "w");
  const char *wanted[] = {"gray8", "rgb8", "int8", "uint16", "int32", "float", "double", "gray4", "multi16"};
  const unsigned W = 40, H = 24, parts = 3;
  unsigned seed = 100;
  for (const covtest::Kind &k : covtest::kinds()) {
    bool take = false;
    for (const char *w : wanted) take = take || std::string(w) == k.name;
    if (!take) continue;
    const std::string name = std::string("stats_") + k.name;
    hv2_raster_statistics *acc = hv2_create_raster_statistics(k.sample, k.bands);
    for (unsigned i = 0; i < parts; i++) {
      const auto px = covtest::make_pixels(k, W, H, ++seed);
      hv2_raster *r = covtest::make_raster(k, W, H, px, nullptr);
      hv2_raster_statistics *s = hv2_compute_raster_statistics(r, nullptr);
      if (s == nullptr || hv2_merge_raster_statistics(s, acc) != 0) g_ok = false;
      save(name + "." + std::to_string(i) + ".raw", px.data(), px.size());
      save_stats(name + "." + std::to_string(i) + ".stats", s);
      hv2_destroy_raster_statistics(s);
      hv2_destroy_raster(r);
    }
    save_stats(name + ".stats", acc);
    hv2_destroy_raster_statistics(acc);
    std::fprintf(list, "%s %s %u %u %u\n", name.c_str(), k.name, W, H, parts);
  }
  std::fclose(list);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: coverage_probe <output folder>\n");
    return 2;
  }
  g_dir = argv[1];
  tiles();
  stats();
  return g_ok ? 0 : 1;
}
