// Map-image payloads: our builders encoding a 1024 x 1024 raw image (RGB, gray, 16-colour
// palette, RGB with an alpha buffer) against PIL building the image from the same raw bytes and
// saving it in the same format, round by round in the same run. Each of our runs includes the
// copy of the source that the builder takes over. Before the timed rounds, PIL decodes our
// payload and compares its pixels with the source's (identical for PNG and TIFF; for JPEG, an
// error no larger than PIL's own JPEG of the same source); the payload sizes are printed side by
// side.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_compare.h"
#include "bench/peer_process.h"
#include "bench/scratch_dir.h"
#include "halvane/coverage/coverage.h"

namespace {

// Width and height in one. The peer gets the same value as text through side, so both encoders
// read the raw bytes with the same row length.
constexpr unsigned kSide = 1024;

// A map-like picture: smooth relief with fine texture, so that neither codec meets a trivial case.
std::vector<unsigned char> make_rgb() {
  std::vector<unsigned char> rgb(size_t(kSide) * kSide * 3);
  // A fixed seed makes the picture identical in every run, so payload sizes can be compared
  // between runs.
  unsigned seed = 12345;
  for (unsigned y = 0; y < kSide; y++)
    for (unsigned x = 0; x < kSide; x++) {
      // Unsigned overflow wraps by definition, which this generator relies on. The noise comes
      // from the upper 16 bits, as the low bits of such a generator repeat after short periods.
      seed = seed * 1103515245u + 12345u;
      const int noise = static_cast<int>((seed >> 16) % 9) - 4;
      // Stays within 38 to 218, so with noise of -4 to 4 red spans at most 34 to 222 and blue 142
      // to 240. The clamps below matter only if the amplitude is raised.
      const double v = 128 + 90 * std::sin(x / 97.0) * std::cos(y / 71.0);
      unsigned char *p = &rgb[(size_t(y) * kSide + x) * 3];
      p[0] = static_cast<unsigned char>(std::lround(std::fmin(255, std::fmax(0, v + noise))));
      // Green wraps at 256 instead of clamping, which gives sharp edges: x = 0, y = 0 with noise
      // -4 gives 252.
      p[1] = static_cast<unsigned char>((x / 3 + y / 5 + noise + 256) % 256);
      p[2] = static_cast<unsigned char>(std::lround(std::fmin(255, std::fmax(0, 255 - v / 2 + noise))));
    }
  return rgb;
}

// The folder of this run's raw images and payloads.
const benchcmp::ScratchDir &scratch() {
  static const benchcmp::ScratchDir dir("bench_map_image");
  return dir;
}

// Returns the path written, or an empty string if the folder, the open, the write or the close
// fails.
std::string write_temp(const std::vector<unsigned char> &data, const char *tag) {
  if (!scratch().ok()) return "";
  const std::string name = scratch().file(tag);
  FILE *f = std::fopen(name.c_str(), "wb");
  if (f == nullptr) return "";
  bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  // The close comes first in the condition so that it also runs after a short write. Its result
  // counts because buffered bytes may fail to reach the disk only here.
  ok = std::fclose(f) == 0 && ok;
  return ok ? name : std::string();
}

// The builder keeps the pointer it is given, so it must never get a vector's own storage, which
// the vector frees itself and the next round reads again.
unsigned char *copy_of(const std::vector<unsigned char> &v) {
  auto *p = static_cast<unsigned char *>(std::malloc(v.size()));
  std::memcpy(p, v.data(), v.size());
  return p;
}

struct Case {
  std::string what;
  // Mode, width, height and raw file, then an optional second file and a quality. The JPEG cases
  // pass "-" for the second file so that the quality keeps its place.
  std::vector<std::string> peer_args;  // after the script
  // Returns 1 on success and sets the payload and its size; the caller releases the payload with
  // std::free.
  std::function<int(unsigned char **, int *)> ours;
};

}  // namespace

int main() {
  const std::vector<unsigned char> rgb = make_rgb();
  std::vector<unsigned char> gray(size_t(kSide) * kSide), index(gray.size()), alpha(gray.size());
  for (size_t i = 0; i < gray.size(); i++) {
    gray[i] = rgb[3 * i];
    // Maps 0..255 to 0..15, so each index has an entry in the 16-colour palette: 200 becomes 12.
    index[i] = static_cast<unsigned char>(rgb[3 * i] / 16);
    // Adding the pixel number varies alpha along a row even where green is flat: green 10 at pixel
    // 300 gives 310 % 256 = 54.
    alpha[i] = static_cast<unsigned char>((rgb[3 * i + 1] + i) % 256);
  }
  // One table feeds both our palette and the peer's palette file, since the pixel comparison needs
  // equal colours. Entry 4 is 64, 207, 52.
  std::vector<unsigned char> colours(16 * 3);
  for (int i = 0; i < 16; i++) {
    colours[3 * i] = static_cast<unsigned char>(i * 16);
    colours[3 * i + 1] = static_cast<unsigned char>(255 - i * 12);
    colours[3 * i + 2] = static_cast<unsigned char>((i * 77) % 256);
  }
  hv2_palette *palette = hv2_create_palette(16);
  for (int i = 0; i < 16; i++)
    hv2_set_palette_color(palette, i, colours[3 * i], colours[3 * i + 1], colours[3 * i + 2]);

  const std::string rgb_file = write_temp(rgb, "rgb"), gray_file = write_temp(gray, "gray"),
                    index_file = write_temp(index, "index"), alpha_file = write_temp(alpha, "alpha"),
                    palette_file = write_temp(colours, "palette");
  if (rgb_file.empty() || gray_file.empty() || index_file.empty() || alpha_file.empty() || palette_file.empty()) {
    std::fprintf(stderr, "bench_map_image: cannot write the raw images\n");
    return 1;
  }
  const std::string side = std::to_string(kSide);
  const unsigned n = kSide;
  // The lambdas capture by reference, so the source vectors and the palette must outlive the loop
  // over the cases.
  const Case cases[] = {
      {"RGB to PNG (hv2_rgb_to_payload)",
       {"rgb-png", side, side, rgb_file},
       [&](unsigned char **o, int *s) {
         return hv2_rgb_to_payload(n, n, nullptr, 0, 0, 1, 1, 0, copy_of(rgb), HV2_OUTPUT_FORMAT_PNG, 80, o, s);
       }},
      {"RGB to JPEG q80 (hv2_rgb_to_payload)",
       {"rgb-jpeg", side, side, rgb_file, "-", "80"},
       [&](unsigned char **o, int *s) {
         // The quality must equal the "80" given to the peer, or the error and size comparisons
         // lose their meaning.
         return hv2_rgb_to_payload(n, n, nullptr, 0, 0, 1, 1, 0, copy_of(rgb), HV2_OUTPUT_FORMAT_JPEG, 80, o, s);
       }},
      {"RGB to TIFF (hv2_rgb_to_payload)",
       {"rgb-tiff", side, side, rgb_file},
       [&](unsigned char **o, int *s) {
         return hv2_rgb_to_payload(n, n, nullptr, 0, 0, 1, 1, 0, copy_of(rgb), HV2_OUTPUT_FORMAT_TIFF, 80, o, s);
       }},
      {"gray to PNG (hv2_gray_to_payload)",
       {"gray-png", side, side, gray_file},
       [&](unsigned char **o, int *s) {
         return hv2_gray_to_payload(n, n, nullptr, 0, 0, 1, 1, 0, copy_of(gray), HV2_OUTPUT_FORMAT_PNG, 80, o, s);
       }},
      {"gray to JPEG q80 (hv2_gray_to_payload)",
       {"gray-jpeg", side, side, gray_file, "-", "80"},
       [&](unsigned char **o, int *s) {
         return hv2_gray_to_payload(n, n, nullptr, 0, 0, 1, 1, 0, copy_of(gray), HV2_OUTPUT_FORMAT_JPEG, 80, o, s);
       }},
      {"16-colour palette to RGB PNG (hv2_palette_to_payload)",
       {"palette-png", side, side, index_file, palette_file},
       [&](unsigned char **o, int *s) {
         // Only the index buffer is copied. The palette is passed as it is in every round and
         // destroyed once, after the loop.
         return hv2_palette_to_payload(n, n, nullptr, 0, 0, 1, 1, 0, copy_of(index), palette, HV2_OUTPUT_FORMAT_PNG, 80,
                                       o, s);
       }},
      {"RGB + alpha buffer to RGBA PNG (hv2_rgb_alpha_to_png)",
       {"rgb-alpha-png", side, side, rgb_file, alpha_file},
       [&](unsigned char **o, int *s) {
         return hv2_rgb_alpha_to_png(n, n, copy_of(rgb), copy_of(alpha), HV2_OUTPUT_FORMAT_PNG, 80, o, s, 1.0);
       }},
  };
  std::printf("Map-image payloads of a %ux%u image; medians of %d interleaved runs [min .. max]\n", kSide, kSide,
              benchcmp::kRounds);
  for (const Case &c : cases) {
    std::vector<std::string> argv = {"/usr/bin/python3", std::string(MAP_IMAGE_BENCH_DIR) + "/pil_encode.py"};
    argv.insert(argv.end(), c.peer_args.begin(), c.peer_args.end());
    // One peer per case, started before the check because the same process answers the comparison,
    // runs the timed rounds and reports its size.
    benchcmp::PeerProcess pil(argv);
    {
      unsigned char *out = nullptr;
      int bytes = 0;
      // Stays in place if the builder fails, and then fails the "ok" test below.
      std::string verdict = "no payload";
      if (c.ours(&out, &bytes) == 1 && out != nullptr && bytes > 0) {
        std::vector<unsigned char> payload(out, out + bytes);
        const std::string file = write_temp(payload, "payload");
        verdict = file.empty() ? "the payload could not be written" : pil.askLine(("compare " + file).c_str());
        if (!file.empty()) std::remove(file.c_str());
      }
      std::free(out);
      std::printf("  check: %s\n", verdict.c_str());
      // rfind with position 0 tests the prefix only, so text may follow "ok" but not precede it.
      benchcmp::check(verdict.rfind("ok", 0) == 0, c.what + ": " + verdict);
    }
    // Declared outside the lambda so that the last run's size is still there for the line printed
    // after the rounds.
    int size = 0;
    auto ours = [&] {
      unsigned char *out = nullptr;
      // Reset so that a failing run cannot pass the check with the previous run's size.
      size = 0;
      benchcmp::check(c.ours(&out, &size) == 1 && out != nullptr && size > 0, c.what + ": no payload");
      std::free(out);
    };
    benchcmp::report(c.what, "PIL frombytes + save", benchcmp::interleaveWithPeer(ours, pil));
    std::printf("          (payload: ours %d bytes, PIL's %s bytes)\n", size, pil.askLine("size").c_str());
  }
  hv2_destroy_palette(palette);
  for (const std::string &f : {rgb_file, gray_file, index_file, alpha_file, palette_file}) std::remove(f.c_str());
  return benchcmp::exitStatus();
}
