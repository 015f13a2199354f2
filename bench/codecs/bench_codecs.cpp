// Decoding 2048 x 2048 map images to RGBA, in this process: our decoders against the codec
// libraries' own decoding to an RGBA buffer (libpng's simplified API, libjpeg-turbo to
// JCS_EXT_RGBA, libwebp to MODE_RGBA with the options ours uses) and against PIL (open from
// memory and convert to RGBA, timed inside its own process; PIL decodes WebP with libwebp's
// fancy chroma upsampling, another decoding than ours, so that row is printed for reference
// only: libwebp's own decoding with our options is its same-work row). Then whole process against whole
// process: our decoder tool against djpeg and dwebp writing the decoded image to /dev/null.
// Every comparison runs both sides in turn and prints medians with their spread.
#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>

#include "bench/bench_compare.h"
#include "bench/peer_process.h"
#include "bench/scratch_dir.h"
#include "halvane/codecs/codecs.h"

namespace {

constexpr unsigned kSide = 2048;
constexpr int kRgbaSize = static_cast<int>(kSide * kSide * 4);

enum class Format { Png, Jpeg, Webp };

struct Sample {
  std::string name;
  Format format;
  std::vector<unsigned char> data;
  std::string path;
};

// A map-like picture: smooth shading, a road grid and some texture, compressible like real tiles.
std::vector<unsigned char> make_rgb() {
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

// A paletted map: 40 colours in areas and lines, the form most map servers send PNG tiles in.
hv2_raster *make_palette_raster() {
  const size_t area = static_cast<size_t>(kSide) * kSide;
  auto *px = static_cast<unsigned char *>(std::malloc(area));
  for (unsigned y = 0; y < kSide; y++)
    for (unsigned x = 0; x < kSide; x++) {
      const bool road = (x % 256) < 6 || (y % 192) < 5;
      const unsigned zone = ((x / 300) * 7 + (y / 220) * 3 + ((x * y) >> 17)) % 36;
      px[static_cast<size_t>(y) * kSide + x] = static_cast<unsigned char>(road ? 36 + (x / 256) % 4 : zone);
    }
  hv2_palette *palette = hv2_create_palette(40);
  for (int i = 0; i < 40; i++) hv2_set_palette_color(palette, i, (i * 53) & 255, (i * 97) & 255, (i * 151) & 255);
  return hv2_create_raster(kSide, kSide, HV2_SAMPLE_UINT8, HV2_PIXEL_PALETTE, 1, px, static_cast<int>(area), palette,
                           nullptr, 0, nullptr);
}

std::vector<Sample> prepare() {
  std::vector<Sample> all;
  const std::vector<unsigned char> rgb = make_rgb();
  auto *px = static_cast<unsigned char *>(std::malloc(rgb.size()));
  std::copy(rgb.begin(), rgb.end(), px);
  hv2_raster *r = hv2_create_raster(kSide, kSide, HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3, px, static_cast<int>(rgb.size()),
                                    nullptr, nullptr, 0, nullptr);
  hv2_raster *pal = make_palette_raster();
  if (r == nullptr || pal == nullptr) return all;
  static const benchcmp::ScratchDir scratch("bench_codecs");
  if (!scratch.ok()) return all;
  const std::string stem = scratch.file("sample");
  struct Make {
    const char *name, *suffix;
    Format format;
  } makes[] = {{"PNG RGB", "_rgb.png", Format::Png},
               {"PNG palette", "_palette.png", Format::Png},
               {"JPEG", ".jpg", Format::Jpeg},
               {"WebP", ".webp", Format::Webp}};
  for (const Make &m : makes) {
    unsigned char *out = nullptr;
    int size = 0;
    const std::string suffix = m.suffix;
    const int ret = suffix == "_rgb.png"       ? hv2_encode_raster_png(r, &out, &size)
                    : suffix == "_palette.png" ? hv2_encode_raster_png(pal, &out, &size)
                    : m.format == Format::Jpeg ? hv2_encode_raster_jpeg(r, &out, &size, 85)
                                               : hv2_encode_raster_lossy_webp(r, &out, &size, 80);
    if (ret != 0) return {};
    Sample s{m.name, m.format, std::vector<unsigned char>(out, out + size), stem + m.suffix};
    if (hv2_save_file(s.path.c_str(), out, size) != 0) return {};
    hv2_free(out);
    all.push_back(std::move(s));
  }
  hv2_destroy_raster(r);
  hv2_destroy_raster(pal);
  return all;
}

// ---- ours ----

// Each decoder, when given `keep`, copies its RGBA pixels there (untimed: only the check before
// the timed rounds asks for them).
using Pixels = std::vector<unsigned char>;

void keep_pixels(Pixels *keep, const unsigned char *rgba, size_t size) {
  if (keep != nullptr && rgba != nullptr) keep->assign(rgba, rgba + size);
}

void ours_raster_then_rgba(const Sample &s, Pixels *keep = nullptr) {
  const int n = static_cast<int>(s.data.size());
  hv2_raster *r = s.format == Format::Png    ? hv2_decode_png(s.data.data(), n)
                  : s.format == Format::Jpeg ? hv2_decode_jpeg(s.data.data(), n)
                                             : hv2_decode_webp(s.data.data(), n);
  unsigned char *rgba = nullptr;
  int size = 0;
  benchcmp::check(r != nullptr && hv2_convert_raster_to_rgba(r, &rgba, &size) == 0 && size == kRgbaSize,
                  s.name + ": not decoded to RGBA through a raster");
  keep_pixels(keep, rgba, static_cast<size_t>(size));
  hv2_free(rgba);
  hv2_destroy_raster(r);
}

void ours_one_pass(const Sample &s, Pixels *keep = nullptr) {
  unsigned int w = 0, h = 0;
  unsigned char *rgba = nullptr;
  int size = 0;
  const int n = static_cast<int>(s.data.size());
  const int rc = s.format == Format::Png    ? hv2_decode_png_rgba(s.data.data(), n, &w, &h, &rgba, &size)
                 : s.format == Format::Jpeg ? hv2_decode_jpeg_rgba(s.data.data(), n, &w, &h, &rgba, &size)
                                            : hv2_decode_webp_rgba(s.data.data(), n, &w, &h, &rgba, &size);
  benchcmp::check(rc == 0 && w == kSide && h == kSide && size == kRgbaSize, s.name + ": not decoded to RGBA");
  keep_pixels(keep, rgba, static_cast<size_t>(size));
  hv2_free(rgba);
}

// ---- the libraries' own decoding to RGBA ----

void libpng_simplified(const Sample &s, Pixels *keep = nullptr) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!benchcmp::check(png_image_begin_read_from_memory(&image, s.data.data(), s.data.size()) != 0, "libpng: no image"))
    return;
  image.format = PNG_FORMAT_RGBA;
  auto *buffer = static_cast<png_bytep>(std::malloc(PNG_IMAGE_SIZE(image)));
  benchcmp::check(buffer != nullptr && png_image_finish_read(&image, nullptr, buffer, 0, nullptr) != 0 &&
                      image.width == kSide && image.height == kSide,
                  "libpng: not decoded");
  keep_pixels(keep, buffer, PNG_IMAGE_SIZE(image));
  png_image_free(&image);
  std::free(buffer);
}

struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

void libjpeg_rgba(const Sample &s, Pixels *keep = nullptr) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<JpegError *>(c->err)->jump, 1); };
  unsigned char *volatile buffer = nullptr;
  if (setjmp(err.jump)) {
    benchcmp::check(false, "libjpeg: not decoded");
    jpeg_destroy_decompress(&cinfo);
    std::free(buffer);
    return;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, s.data.data(), static_cast<unsigned long>(s.data.size()));
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&cinfo);
  const size_t stride = static_cast<size_t>(cinfo.output_width) * 4;
  buffer = static_cast<unsigned char *>(std::malloc(stride * cinfo.output_height));
  bool whole = cinfo.output_width == kSide && cinfo.output_height == kSide;
  while (whole && cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = buffer + stride * cinfo.output_scanline;
    whole = jpeg_read_scanlines(&cinfo, &row, 1) == 1;
  }
  benchcmp::check(whole, "libjpeg: not decoded whole");
  if (whole) {
    jpeg_finish_decompress(&cinfo);
    keep_pixels(keep, buffer, stride * cinfo.output_height);
  }
  jpeg_destroy_decompress(&cinfo);
  std::free(buffer);
}

void libwebp_rgba(const Sample &s, Pixels *keep = nullptr) {
  WebPDecoderConfig config;
  if (!benchcmp::check(WebPInitDecoderConfig(&config) != 0 &&
                           WebPGetFeatures(s.data.data(), s.data.size(), &config.input) == VP8_STATUS_OK,
                       "libwebp: no image"))
    return;
  config.options.no_fancy_upsampling = 1;  // as our decoder
  const size_t stride = static_cast<size_t>(config.input.width) * 4;
  const size_t size = stride * static_cast<size_t>(config.input.height);
  auto *buffer = static_cast<unsigned char *>(std::malloc(size));
  config.output.colorspace = MODE_RGBA;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = buffer;
  config.output.u.RGBA.stride = static_cast<int>(stride);
  config.output.u.RGBA.size = size;
  if (benchcmp::check(WebPDecode(s.data.data(), s.data.size(), &config) == VP8_STATUS_OK, "libwebp: not decoded"))
    keep_pixels(keep, buffer, size);
  WebPFreeDecBuffer(&config.output);
  std::free(buffer);
}

// ---- checks, before the timed rounds ----

Pixels read_all(const std::string &path) {
  Pixels bytes;
  FILE *f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return bytes;
  unsigned char buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  std::fclose(f);
  return bytes;
}

// The pixels of a PPM or PAM file: its last `size` bytes (both headers end in one newline).
Pixels tail_of(const Pixels &file, size_t size) {
  return file.size() >= size ? Pixels(file.end() - static_cast<std::ptrdiff_t>(size), file.end()) : Pixels();
}

void check_same(const std::string &what, const Pixels &ours, const Pixels &peer, int maxDiff, double maxMean) {
  const benchcmp::Difference d = benchcmp::difference(ours, peer);
  std::printf("  check %s: %s\n", what.c_str(), d.equal() ? "identical" : d.text().c_str());
  benchcmp::check(!ours.empty() && d.within(maxDiff, maxMean), what + ": " + d.text());
}

// How far PIL's RGBA may be from ours: PNG is lossless and JPEG is decoded by the same
// libjpeg with the same settings, so both must be identical; PIL decodes WebP with libwebp's
// fancy upsampling of the chroma, which ours (as the WMS client) leaves out, so only the
// chroma's rounding differs there.
struct Tolerance {
  int largest;
  double mean;
};

Tolerance pil_tolerance(Format f) { return f == Format::Webp ? Tolerance{64, 0.5} : Tolerance{0, 0}; }

// Our two ways to RGBA, the library's own decoding and PIL's, on one image.
void check_sample(const Sample &s, benchcmp::PeerProcess &pil) {
  Pixels one, two, lib, peer;
  ours_one_pass(s, &one);
  ours_raster_then_rgba(s, &two);
  if (s.format == Format::Png) libpng_simplified(s, &lib);
  if (s.format == Format::Jpeg) libjpeg_rgba(s, &lib);
  if (s.format == Format::Webp) libwebp_rgba(s, &lib);
  check_same(s.name + " one pass against the library", one, lib, 0, 0);
  check_same(s.name + " through a raster against the library", two, lib, 0, 0);
  const std::string dump = s.path + ".pil.rgba";
  if (benchcmp::check(pil.askLine(("rgba " + dump).c_str()) == "ok", s.name + ": PIL wrote no pixels")) {
    peer = read_all(dump);
    const Tolerance t = pil_tolerance(s.format);
    check_same(s.name + " one pass against PIL", one, peer, t.largest, t.mean);
  }
  std::remove(dump.c_str());
}

// ---- whole processes ----

double process_seconds(const std::string &command) {
  return benchcmp::seconds([&] { benchcmp::check(std::system(command.c_str()) == 0, command + " failed"); });
}

// Both tools once into files: the same pixels in the same output format.
// ours is the command up to its output file, peer the command up to its output file, which the
// input file follows.
void check_processes(const std::string &name, const std::string &ours, const std::string &peer,
                     const std::string &input, size_t pixel_bytes) {
  const std::string ours_out = input + ".ours.out", peer_out = input + ".peer.out";
  if (benchcmp::check(std::system((ours + ours_out).c_str()) == 0 &&
                          std::system((peer + peer_out + " " + input).c_str()) == 0,
                      name + ": a decoder process failed")) {
    const Pixels a = read_all(ours_out), b = read_all(peer_out);
    check_same(name + " output against the peer's", tail_of(a, pixel_bytes), tail_of(b, pixel_bytes), 0, 0);
  }
  std::remove(ours_out.c_str());
  std::remove(peer_out.c_str());
}

}  // namespace

int main() {
  std::vector<Sample> samples = prepare();
  if (samples.empty()) {
    std::fprintf(stderr, "bench_codecs: could not prepare the images\n");
    return 1;
  }
  std::printf("Decoding %ux%u images to RGBA; medians of %d interleaved runs [min .. max]\n", kSide, kSide,
              benchcmp::kRounds);
  for (const Sample &s : samples) {
    const std::string name = s.name;
    benchcmp::PeerProcess pil(
        {"/usr/bin/python3", std::string(CODECS_BENCH_DIR) + "/pil_decode.py", s.path, std::to_string(kSide)});
    check_sample(s, pil);
    switch (s.format) {
      case Format::Png:
        benchcmp::report(name + " to RGBA in one pass (hv2_decode_png_rgba)", "libpng simplified API to RGBA",
                         benchcmp::interleaveWork([&] { ours_one_pass(s); }, [&] { libpng_simplified(s); }));
        benchcmp::report(name + " to raster, then hv2_convert_raster_to_rgba", "libpng simplified API to RGBA",
                         benchcmp::interleaveWork([&] { ours_raster_then_rgba(s); }, [&] { libpng_simplified(s); }));
        break;
      case Format::Jpeg:
        benchcmp::report(name + " to RGBA in one pass (hv2_decode_jpeg_rgba)", "libjpeg-turbo to JCS_EXT_RGBA",
                         benchcmp::interleaveWork([&] { ours_one_pass(s); }, [&] { libjpeg_rgba(s); }));
        benchcmp::report(name + " to raster, then hv2_convert_raster_to_rgba", "libjpeg-turbo to JCS_EXT_RGBA",
                         benchcmp::interleaveWork([&] { ours_raster_then_rgba(s); }, [&] { libjpeg_rgba(s); }));
        break;
      case Format::Webp:
        benchcmp::report(name + " to RGBA in one pass (hv2_decode_webp_rgba)", "libwebp WebPDecode to MODE_RGBA",
                         benchcmp::interleaveWork([&] { ours_one_pass(s); }, [&] { libwebp_rgba(s); }));
        benchcmp::report(name + " to raster, then hv2_convert_raster_to_rgba", "libwebp WebPDecode to MODE_RGBA",
                         benchcmp::interleaveWork([&] { ours_raster_then_rgba(s); }, [&] { libwebp_rgba(s); }));
        break;
    }
    const benchcmp::Pair viaPil = benchcmp::interleaveWithPeer([&] { ours_one_pass(s); }, pil);
    const std::string what = name + " to RGBA (as the WMS client decodes it)";
    if (s.format == Format::Webp)
      benchcmp::reportReference(what + ", PIL with fancy upsampling", "PIL open and convert('RGBA')", viaPil);
    else
      benchcmp::report(what, "PIL open and convert('RGBA')", viaPil);
  }
  // Whole process against whole process: start, read the file, decode, write the same format,
  // exit. JPEG as RGB PPM (djpeg's output), WebP as RGBA PAM (dwebp -pam).
  const std::string tool = CODECS_DECODE_TOOL;
  const size_t area = static_cast<size_t>(kSide) * kSide;
  for (const Sample &s : samples) {
    if (s.format == Format::Jpeg) {
      const std::string ours = tool + " " + s.path + " ppm ", peer = "djpeg -ppm -outfile ";
      check_processes(s.name + " whole process", ours, peer, s.path, area * 3);
      benchcmp::report(s.name + " to an RGB PPM, whole process (decode_to_rgba ppm)", "djpeg -ppm process",
                       benchcmp::interleave([&] { return process_seconds(ours + "/dev/null"); },
                                            [&] { return process_seconds(peer + "/dev/null " + s.path); }));
    }
    if (s.format == Format::Webp) {
      const std::string ours = tool + " " + s.path + " pam ", peer = "dwebp -quiet -pam -nofancy -o ";
      check_processes(s.name + " whole process", ours, peer, s.path, area * 4);
      benchcmp::report(s.name + " to an RGBA PAM, whole process (decode_to_rgba pam)", "dwebp -pam -nofancy process",
                       benchcmp::interleave([&] { return process_seconds(ours + "/dev/null"); },
                                            [&] { return process_seconds(peer + "/dev/null " + s.path); }));
    }
  }
  for (const Sample &s : samples) std::remove(s.path.c_str());
  return benchcmp::exitStatus();
}
