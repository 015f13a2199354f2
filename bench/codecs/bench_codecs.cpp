// Decoding a 2048 x 2048 map image to RGBA: our PNG, JPEG and WebP decoders against PIL and
// the libraries' own command-line decoders (djpeg, dwebp) on the same files, in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "halvane/raster/raster.h"

namespace {

constexpr unsigned kSide = 2048;

struct Sample {
  const char *name;
  const char *suffix;
  hv2_raster *(*decode)(const unsigned char *, int);
  std::vector<unsigned char> data;
  std::string path;
};

std::vector<Sample> &samples() {
  static std::vector<Sample> all;
  return all;
}

// A map-like picture: smooth shading, a road grid and some texture, compressible like real tiles.
std::vector<unsigned char> make_image() {
  std::vector<unsigned char> rgb(static_cast<size_t>(kSide) * kSide * 3);
  unsigned seed = 12345;
  for (unsigned y = 0; y < kSide; y++)
    for (unsigned x = 0; x < kSide; x++) {
      seed = seed * 1103515245u + 12345u;
      const int grain = static_cast<int>((seed >> 16) & 7) - 4;
      const bool road = (x % 256) < 6 || (y % 192) < 5;
      unsigned char *p = &rgb[(static_cast<size_t>(y) * kSide + x) * 3];
      const double shade = 40.0 * std::sin(x / 97.0) * std::cos(y / 131.0);
      p[0] = static_cast<unsigned char>(road ? 250 : std::clamp(180.0 + shade + grain, 0.0, 255.0));
      p[1] = static_cast<unsigned char>(road ? 210 : std::clamp(200.0 - shade + grain, 0.0, 255.0));
      p[2] = static_cast<unsigned char>(road ? 90 : std::clamp(150.0 + shade / 2 + grain, 0.0, 255.0));
    }
  return rgb;
}

bool prepare() {
  const std::vector<unsigned char> rgb = make_image();
  unsigned char *px = static_cast<unsigned char *>(std::malloc(rgb.size()));
  std::copy(rgb.begin(), rgb.end(), px);
  hv2_raster *r = hv2_create_raster(kSide, kSide, HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3, px, static_cast<int>(rgb.size()),
                                    nullptr, nullptr, 0, nullptr);
  if (r == nullptr) return false;
  unsigned char *out = nullptr;
  int size = 0;
  const char *tmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
  struct Make {
    const char *name, *suffix;
    hv2_raster *(*decode)(const unsigned char *, int);
    int which;
  } makes[] = {{"PNG", ".png", hv2_decode_png, 0}, {"JPEG", ".jpg", hv2_decode_jpeg, 1},
               {"WebP", ".webp", hv2_decode_webp, 2}};
  for (const Make &m : makes) {
    const int ret = m.which == 0   ? hv2_encode_raster_png(r, &out, &size)
                    : m.which == 1 ? hv2_encode_raster_jpeg(r, &out, &size, 85)
                                   : hv2_encode_raster_lossy_webp(r, &out, &size, 80);
    if (ret != 0) return false;
    Sample s{m.name, m.suffix, m.decode, std::vector<unsigned char>(out, out + size),
             std::string(tmp) + "/bench_codecs_" + std::to_string(getpid()) + m.suffix};
    hv2_save_file(s.path.c_str(), out, size);
    hv2_free(out);
    samples().push_back(std::move(s));
  }
  hv2_destroy_raster(r);
  return true;
}

void decode_to_rgba(const Sample &s) {
  hv2_raster *r = s.decode(s.data.data(), static_cast<int>(s.data.size()));
  unsigned char *rgba = nullptr;
  int size = 0;
  if (r == nullptr || hv2_convert_raster_to_rgba(r, &rgba, &size) != 0) std::abort();
  benchmark::DoNotOptimize(rgba);
  hv2_free(rgba);
  hv2_destroy_raster(r);
}

void BM_DecodeToRgba(benchmark::State &state) {
  const Sample &s = samples()[static_cast<size_t>(state.range(0))];
  state.SetLabel(s.name);
  for (auto _ : state) decode_to_rgba(s);
}
BENCHMARK(BM_DecodeToRgba)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

double best_of(int runs, void (*fn)(const Sample &), const Sample &s) {
  double best = 1e300;
  for (int i = 0; i < runs; i++) {
    const auto t0 = std::chrono::steady_clock::now();
    fn(s);
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

// The leading number of a text ("12.5\n", "0.012s"), or -1.
double leading_number(const char *text) {
  double value = -1;
  const char *end = text + std::strlen(text);
  if (std::from_chars(text, end, value).ec != std::errc()) return -1;
  return value;
}

std::string run_capture(const std::string &cmd) {
  std::string out;
  FILE *p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// PIL: best of 5 of open + load + convert to RGBA, timed inside the Python process.
double pil_ms(const Sample &s) {
  const std::string script_path = s.path + ".py";
  FILE *f = std::fopen(script_path.c_str(), "w");
  if (f == nullptr) return -1;
  std::fprintf(f,
               "import io, sys, time\nfrom PIL import Image\nd = open(sys.argv[1], 'rb').read()\nbest = 1e9\n"
               "for _ in range(5):\n    t = time.perf_counter()\n"
               "    Image.open(io.BytesIO(d)).convert('RGBA').tobytes()\n"
               "    best = min(best, time.perf_counter() - t)\nprint(best * 1000)\n");
  std::fclose(f);
  const std::string out = run_capture("/usr/bin/python3 " + script_path + " " + s.path + " 2>/dev/null");
  std::remove(script_path.c_str());
  return out.empty() ? -1 : leading_number(out.c_str());
}

// djpeg: best of 5 whole runs (process start included) writing the decoded image to /dev/null.
double djpeg_ms(const Sample &s) {
  double best = 1e300;
  for (int i = 0; i < 5; i++) {
    const auto t0 = std::chrono::steady_clock::now();
    if (std::system(("djpeg -outfile /dev/null " + s.path).c_str()) != 0) return -1;
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

// dwebp: best of 5 of the decode time it reports itself (-v, millisecond steps), RGBA output
// without fancy upsampling, as ours.
double dwebp_ms(const Sample &s) {
  double best = 1e300;
  for (int i = 0; i < 5; i++) {
    const std::string out = run_capture("dwebp -v -pam -nofancy -o /dev/null " + s.path + " 2>&1");
    const size_t at = out.find("Time to decode picture: ");
    if (at == std::string::npos) return -1;
    const double seconds = leading_number(out.c_str() + at + 24);
    if (seconds < 0) return -1;
    best = std::min(best, 1000.0 * seconds);
  }
  return best;
}

void print_row(const char *format, const char *peer, double ours, double theirs) {
  if (theirs <= 0) {
    std::printf("%-5s %-28s ours %8.2f ms   peer unavailable\n", format, peer, ours);
    return;
  }
  std::printf("%-5s %-28s ours %8.2f ms   peer %8.2f ms   ratio ours/peer %.2f\n", format, peer, ours, theirs,
              ours / theirs);
}

}  // namespace

int main(int argc, char **argv) {
  if (!prepare()) {
    std::fprintf(stderr, "bench_codecs: could not prepare the images\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\nDecoding a %ux%u image to RGBA (best of 5):\n", kSide, kSide);
  for (const Sample &s : samples()) {
    const double ours = best_of(5, decode_to_rgba, s);
    print_row(s.name, "PIL (open, load, RGBA)", ours, pil_ms(s));
    if (std::string(s.suffix) == ".jpg") print_row(s.name, "djpeg (whole run)", ours, djpeg_ms(s));
    if (std::string(s.suffix) == ".webp") print_row(s.name, "dwebp -pam (decode time)", ours, dwebp_ms(s));
    std::remove(s.path.c_str());
  }
  return 0;
}
