// Every failing decoder call gives its reason through the library's message handler, and a JPEG
// cut short is a failure with libjpeg's words (baseline, progressive, or only its end marker
// gone), while the whole files decode. A TIFF that fails gives libtiff's words, the words
// libtiff's own tiff2rgba prints on the same bytes; over seeded damage to a TIFF directory each
// failure is one message, and tiff2rgba fails on those bytes too.
#include <cstdio>  // jpeglib.h needs FILE and size_t first

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "halvane/codecs/codecs.h"
#include "halvane/raster/call_report_internal.h"
#include "halvane/raster/raster.h"
#include "halvane/raster/raster_internal.h"
#include "halvane/tiff/tiff.h"
#include "../common/little_tiff.h"
#include "../common/message_lines.h"

namespace {

using Bytes = std::vector<unsigned char>;
constexpr unsigned kW = 48, kH = 32;

std::vector<unsigned char> rgb_pixels() {
  std::vector<unsigned char> rgb(kW * kH * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<unsigned char>((i * 37) ^ (i >> 5));
  return rgb;
}

Bytes take(unsigned char *data, int size) {
  Bytes out(data, data + (data ? size : 0));
  std::free(data);
  return out;
}

Bytes make_png() {
  unsigned char *png = nullptr;
  int size = 0;
  EXPECT_EQ(hv2_encode_rgb_png(kW, kH, rgb_pixels().data(), &png, &size), 0);
  return take(png, size);
}

Bytes make_jpeg(bool progressive) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char *out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = kW;
  c.image_height = kH;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<unsigned char> rgb = rgb_pixels();
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = rgb.data() + c.next_scanline * kW * 3;
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Bytes bytes(out, out + size);
  std::free(out);
  return bytes;
}

Bytes make_from_raster(const std::function<int(const hv2_raster *, unsigned char **, int *)> &encode) {
  std::vector<unsigned char> rgb = rgb_pixels();
  auto *pixels = static_cast<unsigned char *>(std::malloc(rgb.size()));
  std::memcpy(pixels, rgb.data(), rgb.size());
  hv2_raster *raster = hv2_adopt_raster(kW, kH, HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3, pixels,
                                        static_cast<int>(rgb.size()), nullptr, nullptr, 0, nullptr);
  EXPECT_NE(raster, nullptr);
  unsigned char *data = nullptr;
  int size = 0;
  EXPECT_EQ(encode(raster, &data, &size), 0);
  hv2_destroy_raster(raster);
  return take(data, size);
}

Bytes make_gif() {
  // GIF holds a palette: a grey ramp written through the palette form.
  std::vector<unsigned char> index(kW * kH);
  for (size_t i = 0; i < index.size(); ++i) index[i] = static_cast<unsigned char>(i % 16);
  hv2_palette *palette = hv2_create_palette(16);
  for (int i = 0; i < 16; ++i)
    hv2_set_palette_color(palette, i, static_cast<unsigned char>(i * 16), static_cast<unsigned char>(i * 8), 0);
  auto *pixels = static_cast<unsigned char *>(std::malloc(index.size()));
  std::memcpy(pixels, index.data(), index.size());
  hv2_raster *raster = hv2_adopt_raster(kW, kH, HV2_SAMPLE_UINT8, HV2_PIXEL_PALETTE, 1, pixels,
                                        static_cast<int>(index.size()), palette, nullptr, 0, nullptr);
  EXPECT_NE(raster, nullptr);
  unsigned char *gif = nullptr;
  int size = 0;
  EXPECT_EQ(hv2_encode_raster_gif(raster, &gif, &size), 0);
  hv2_destroy_raster(raster);
  return take(gif, size);
}

using Messages = hv2test::MessageLines;

struct Decoder {
  const char *name;
  std::function<bool(const unsigned char *, int)> decode;  // true: it decoded
};

// The two shapes of the public decoders: a raster, or pixels with their size; whatever one
// gives is freed, and true says it decoded.
using RasterDecoder = hv2_raster *(*)(const unsigned char *, int);
using PixelDecoder = int (*)(const unsigned char *, int, unsigned int *, unsigned int *, unsigned char **, int *);

template <RasterDecoder F>
bool decodes_raster(const unsigned char *d, int n) {
  hv2_raster *r = F(d, n);
  hv2_destroy_raster(r);
  return r != nullptr;
}

template <PixelDecoder F>
bool decodes_pixels(const unsigned char *d, int n) {
  unsigned w, h;
  unsigned char *pixels = nullptr;
  int size = 0;
  const int status = F(d, n, &w, &h, &pixels, &size);
  std::free(pixels);
  return status == 0;
}

const Decoder kDecoders[] = {
    {"hv2_decode_png", decodes_raster<hv2_decode_png>},
    {"hv2_decode_png_rgba", decodes_pixels<hv2_decode_png_rgba>},
    {"hv2_decode_jpeg", decodes_raster<hv2_decode_jpeg>},
    {"hv2_decode_jpeg_rgba", decodes_pixels<hv2_decode_jpeg_rgba>},
    {"hv2_decode_gif", decodes_raster<hv2_decode_gif>},
    {"hv2_decode_webp", decodes_raster<hv2_decode_webp>},
    {"hv2_decode_tiff", decodes_raster<hv2_decode_tiff>},
    {"hv2_decode_fax4_tile", decodes_pixels<hv2_decode_fax4_tile>},
    {"hv2_decode_webp_rgba", decodes_pixels<hv2_decode_webp_rgba>},
};

const Decoder &decoder(const std::string &name) {
  for (const auto &d : kDecoders)
    if (name == d.name) return d;
  ADD_FAILURE() << name;
  return kDecoders[0];
}

TEST(CodecReasons, BrokenInputsFailWithAReason) {
  const Bytes png = make_png(), jpeg = make_jpeg(false), progressive = make_jpeg(true), gif = make_gif();
  const Bytes webp = make_from_raster([](const hv2_raster *r, unsigned char **out, int *size) {
    return hv2_encode_raster_lossless_webp(r, out, size);
  });
  const Bytes junk(200, 0x5A);
  struct Case {
    const char *what;
    const char *decoder;
    Bytes data;
    const char *reason;  // a part of the reason, or "" for any
  } cases[] = {
      {"PNG empty", "hv2_decode_png", {}, ""},
      {"PNG junk", "hv2_decode_png", junk, ""},
      {"PNG cut in half", "hv2_decode_png", Bytes(png.begin(), png.begin() + png.size() / 2), ""},
      {"PNG RGBA cut", "hv2_decode_png_rgba", Bytes(png.begin(), png.begin() + 40), ""},
      {"JPEG junk", "hv2_decode_jpeg", junk, "Not a JPEG file"},
      {"JPEG empty", "hv2_decode_jpeg", {}, ""},
      {"baseline JPEG cut", "hv2_decode_jpeg", Bytes(jpeg.begin(), jpeg.begin() + jpeg.size() / 2),
       "Premature end of JPEG file"},
      {"progressive JPEG cut", "hv2_decode_jpeg",
       Bytes(progressive.begin(), progressive.begin() + progressive.size() * 2 / 3), "Premature end of JPEG file"},
      {"baseline JPEG without its end marker", "hv2_decode_jpeg", Bytes(jpeg.begin(), jpeg.end() - 2),
       "Premature end of JPEG file"},
      {"progressive JPEG without its end marker", "hv2_decode_jpeg_rgba",
       Bytes(progressive.begin(), progressive.end() - 2), "Premature end of JPEG file"},
      {"JPEG RGBA cut", "hv2_decode_jpeg_rgba", Bytes(jpeg.begin(), jpeg.begin() + jpeg.size() / 3),
       "Premature end of JPEG file"},
      {"GIF junk", "hv2_decode_gif", junk, ""},
      {"GIF cut", "hv2_decode_gif", Bytes(gif.begin(), gif.begin() + gif.size() / 2), ""},
      {"WebP junk", "hv2_decode_webp", junk, ""},
      {"WebP cut", "hv2_decode_webp", Bytes(webp.begin(), webp.begin() + webp.size() / 2), ""},
      {"WebP RGBA empty", "hv2_decode_webp_rgba", {}, ""},
  };
  // The whole files decode, with no message.
  for (const auto &[name, data] : {std::pair<const char *, const Bytes &>{"hv2_decode_png", png},
                                   {"hv2_decode_jpeg", jpeg},
                                   {"hv2_decode_jpeg_rgba", progressive},
                                   {"hv2_decode_gif", gif},
                                   {"hv2_decode_webp", webp}}) {
    Messages m;
    EXPECT_TRUE(decoder(name).decode(data.data(), static_cast<int>(data.size()))) << name;
    EXPECT_TRUE(m.got.empty()) << name << ": " << (m.got.empty() ? "" : m.got[0]);
  }
  for (const auto &k : cases) {
    Messages m;
    const Decoder &d = decoder(k.decoder);
    EXPECT_FALSE(d.decode(k.data.empty() ? nullptr : k.data.data(), static_cast<int>(k.data.size()))) << k.what;
    ASSERT_EQ(m.got.size(), 1u) << k.what;
    const std::string &text = m.got[0];
    EXPECT_EQ(text.rfind(std::string(k.decoder) + ": ", 0), 0u) << k.what << ": " << text;
    EXPECT_GT(text.size(), std::strlen(k.decoder) + 3) << k.what;
    EXPECT_NE(text.find(k.reason), std::string::npos) << k.what << ": " << text;
    EXPECT_EQ(text.back(), '\n') << k.what;
  }
}

// ---- TIFF, judged by libtiff's own tool ----

// A little-endian TIFF of one strip of one-sample pixels, uncompressed, with the tags given.
Bytes plain_tiff(uint32_t width, uint32_t height, uint16_t bits, uint16_t sample_format, uint16_t photometric) {
  const uint32_t data_bytes = width * height * bits / 8;
  Bytes data(data_bytes);
  for (uint32_t i = 0; i < data_bytes; ++i) data[i] = static_cast<unsigned char>(i * 7);
  return hv2test::little_tiff({{256, 4, width},
                               {257, 4, height},
                               {258, 3, bits},
                               {259, 3, 1},
                               {262, 3, photometric},
                               {273, 4, 8},
                               {277, 3, 1},
                               {278, 4, height},
                               {279, 4, data_bytes},
                               {339, 3, sample_format}},
                              data);
}

Bytes make_tiff() {
  unsigned char *tiff = nullptr;
  int size = 0;
  // More colours than a palette holds: an RGB TIFF.
  EXPECT_EQ(hv2_encode_rgb_tiff(kW, kH, rgb_pixels().data(), &tiff, &size), 0);
  return take(tiff, size);
}

Bytes make_fax4() {
  std::vector<unsigned char> bits(64 * 64);
  for (size_t i = 0; i < bits.size(); ++i) bits[i] = ((i / 64) * (i % 64) / 5) % 3 == 0 ? 1 : 0;
  unsigned char *blob = nullptr;
  int size = 0;
  EXPECT_EQ(hv2_encode_fax4(bits.data(), 64, 64, &blob, &size), 1);
  return take(blob, size);
}

// What tiff2rgba says of the bytes: whether it fails, and its error lines (warnings left out)
// with the file's name as libtiff names our memory file and without the final full stop.
struct ToolSays {
  bool failed = false;
  std::vector<std::string> errors;
};

std::string tiff2rgba_path() {
  for (const char *dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"}) {
    const std::string path = std::string(dir) + "tiff2rgba";
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

ToolSays tiff2rgba(const Bytes &data) {
  ToolSays says;
  char dir[] = "/tmp/hv2_tiff_reasons_XXXXXX";
  if (mkdtemp(dir) == nullptr) {
    ADD_FAILURE() << "no temporary folder";
    return says;
  }
  const std::string in = std::string(dir) + "/in.tif", out = std::string(dir) + "/out.tif",
                    err = std::string(dir) + "/err.txt";
  std::ofstream(in, std::ios::binary)
      .write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
  const std::string command = tiff2rgba_path() + " " + in + " " + out + " 2>" + err;
  const int rc = std::system(command.c_str());
  std::ifstream text(err);
  std::string line;
  while (std::getline(text, line)) {
    if (line.find("Warning, ") != std::string::npos || line.find("Warning: ") != std::string::npos) continue;
    for (size_t at; (at = line.find(in)) != std::string::npos;) line.replace(at, in.size(), "in-memory TIFF");
    if (!line.empty() && line.back() == '.') line.pop_back();
    says.errors.push_back(line);
  }
  says.failed = rc != 0 || !says.errors.empty();
  std::remove(in.c_str());
  std::remove(out.c_str());
  std::remove(err.c_str());
  rmdir(dir);
  return says;
}

std::string joined(const std::vector<std::string> &lines) {
  std::string all;
  for (const auto &l : lines) all += (all.empty() ? "" : " | ") + l;
  return all;
}

TEST(CodecReasons, TiffFailuresGiveLibtiffsWords) {
  if (tiff2rgba_path().empty()) GTEST_SKIP() << "tiff2rgba (libtiff-tools) is not installed";
  const Bytes tiff = make_tiff(), fax = make_fax4();
  const Bytes junk(200, 0x5A);
  // The coded rows sit between the header and the directory (at the offset the header gives):
  // seeded flips in one byte of twenty make code words the Group 4 decoder cannot read.
  Bytes fax_damaged = fax;
  const uint32_t fax_ifd = fax[4] | fax[5] << 8 | fax[6] << 16 | static_cast<uint32_t>(fax[7]) << 24;
  std::mt19937 flips(7);
  for (size_t i = 8; i < fax_ifd && i < fax_damaged.size(); ++i)
    if (flips() % 20 == 0) fax_damaged[i] ^= static_cast<unsigned char>(1 + flips() % 255);
  struct Case {
    const char *what;
    const char *decoder;
    Bytes data;
  } cases[] = {
      {"TIFF junk", "hv2_decode_tiff", junk},
      {"TIFF empty", "hv2_decode_tiff", {}},
      {"TIFF header only", "hv2_decode_tiff", Bytes(tiff.begin(), tiff.begin() + 8)},
      {"TIFF cut before its directory", "hv2_decode_tiff", Bytes(tiff.begin(), tiff.begin() + tiff.size() / 2)},
      {"TIFF of 32-bit float samples", "hv2_decode_tiff", plain_tiff(8, 4, 32, 3, 1)},
      {"TIFF of 64-bit float samples", "hv2_decode_tiff", plain_tiff(8, 4, 64, 3, 1)},
      {"fax tile junk", "hv2_decode_fax4_tile", junk},
      {"fax tile empty", "hv2_decode_fax4_tile", {}},
      {"fax tile cut", "hv2_decode_fax4_tile", Bytes(fax.begin(), fax.begin() + fax.size() / 2)},
      {"fax tile with damaged codes", "hv2_decode_fax4_tile", fax_damaged},
  };
  // The whole files decode, with no message, and tiff2rgba reads them.
  for (const auto &[name, data] :
       {std::pair<const char *, const Bytes &>{"hv2_decode_tiff", tiff}, {"hv2_decode_fax4_tile", fax}}) {
    Messages m;
    EXPECT_TRUE(decoder(name).decode(data.data(), static_cast<int>(data.size()))) << name;
    EXPECT_TRUE(m.got.empty()) << name << ": " << (m.got.empty() ? "" : m.got[0]);
    const ToolSays tool = tiff2rgba(data);
    EXPECT_FALSE(tool.failed) << name << ": " << joined(tool.errors);
  }
  for (const auto &k : cases) {
    const ToolSays tool = tiff2rgba(k.data);
    ASSERT_TRUE(tool.failed) << k.what;
    ASSERT_FALSE(tool.errors.empty()) << k.what;
    Messages m;
    EXPECT_FALSE(decoder(k.decoder).decode(k.data.empty() ? nullptr : k.data.data(), static_cast<int>(k.data.size())))
        << k.what;
    ASSERT_EQ(m.got.size(), 1u) << k.what;
    const std::string &text = m.got[0];
    EXPECT_EQ(text.rfind(std::string(k.decoder) + ": ", 0), 0u) << k.what << ": " << text;
    EXPECT_EQ(text.back(), '\n') << k.what;
    // The tool's first error is the decoder's reason, word for word.
    EXPECT_NE(text.find(tool.errors[0]), std::string::npos)
        << k.what << "\n ours: " << text << " tiff2rgba: " << joined(tool.errors);
  }
}

// Files libtiff reads that the fax tile decoder does not take: the refusal names what is wrong.
TEST(CodecReasons, FaxTileRefusalsNameTheLayout) {
  const struct {
    const char *what;
    Bytes data;
    const char *reason;
  } cases[] = {
      {"an RGB TIFF in strips", make_tiff(), "hv2_decode_fax4_tile: the TIFF is not tiled\n"},
  };
  for (const auto &k : cases) {
    Messages m;
    EXPECT_FALSE(decoder("hv2_decode_fax4_tile").decode(k.data.data(), static_cast<int>(k.data.size()))) << k.what;
    ASSERT_EQ(m.got.size(), 1u) << k.what;
    EXPECT_EQ(m.got[0], k.reason) << k.what;
  }
}

// Seeded damage to a TIFF's directory: a decode that fails says so once, in libtiff's words
// when libtiff failed, and tiff2rgba fails on the same bytes; one that decodes says nothing.
TEST(CodecReasons, DamagedTiffDirectoriesFailOnceAndLikeTiff2rgba) {
  if (tiff2rgba_path().empty()) GTEST_SKIP() << "tiff2rgba (libtiff-tools) is not installed";
  const Bytes tiff = make_tiff();
  ASSERT_GE(tiff.size(), 8u);
  const uint32_t ifd = tiff[4] | tiff[5] << 8 | tiff[6] << 16 | static_cast<uint32_t>(tiff[7]) << 24;
  ASSERT_LT(ifd + 2u, tiff.size());
  const size_t entries = tiff[ifd] | tiff[ifd + 1] << 8;
  const size_t ifd_end = std::min(tiff.size(), ifd + 2 + 12 * entries + 4);
  std::mt19937 rng(20261230);
  int failures = 0;
  for (int n = 0; n < 60; ++n) {
    Bytes data = tiff;
    const int flips = 1 + static_cast<int>(rng() % 3);
    std::ostringstream what;
    what << "case " << n << ":";
    for (int f = 0; f < flips; ++f) {
      const size_t at = ifd + 2 + rng() % (ifd_end - ifd - 2);
      const auto mask = static_cast<unsigned char>(1 + rng() % 255);
      data[at] ^= mask;
      what << " byte " << at << " ^= " << static_cast<int>(mask);
    }
    Messages m;
    const bool decoded = decoder("hv2_decode_tiff").decode(data.data(), static_cast<int>(data.size()));
    if (decoded) {
      EXPECT_TRUE(m.got.empty()) << what.str() << ": " << m.got[0];
      continue;
    }
    ++failures;
    ASSERT_EQ(m.got.size(), 1u) << what.str();
    EXPECT_EQ(m.got[0].rfind("hv2_decode_tiff: ", 0), 0u) << what.str() << ": " << m.got[0];
    const ToolSays tool = tiff2rgba(data);
    EXPECT_TRUE(tool.failed) << what.str() << ": ours " << m.got[0];
  }
  // The damage is not all harmless: some of the cases fail.
  EXPECT_GT(failures, 5);
}

// Under a caller's message scope the decoders say nothing themselves: libtiff's words go to the
// caller's text, and the caller reports.
TEST(CodecReasons, UnderACallersScopeTheDecodersStayQuiet) {
  const Bytes junk(64, 0x5A), tiff = make_tiff();
  const Bytes float32 = plain_tiff(8, 4, 32, 3, 1);
  Messages m;
  std::string text;
  {
    hv2_message_scope scope(&text);
    EXPECT_EQ(hv2_decode_tiff(junk.data(), static_cast<int>(junk.size())), nullptr);
    unsigned w, h;
    unsigned char *px = nullptr;
    int size = 0;
    EXPECT_NE(hv2_decode_fax4_tile(tiff.data(), static_cast<int>(tiff.size()), &w, &h, &px, &size), 0);
    EXPECT_EQ(hv2_decode_tiff(float32.data(), static_cast<int>(float32.size())), nullptr);
    EXPECT_EQ(hv2_decode_png(junk.data(), static_cast<int>(junk.size())), nullptr);
  }
  EXPECT_TRUE(m.got.empty()) << (m.got.empty() ? "" : m.got[0]);
  EXPECT_NE(text.find("in-memory TIFF: Not a TIFF or MDI file, bad magic number 23130 (0x5a5a)"), std::string::npos)
      << text;
  EXPECT_NE(text.find("the TIFF is not tiled"), std::string::npos) << text;
  EXPECT_NE(text.find("in-memory TIFF: Sorry, can not handle images with 32-bit samples"), std::string::npos) << text;
  // The scope gone, a failure reports itself again.
  EXPECT_EQ(hv2_decode_tiff(junk.data(), static_cast<int>(junk.size())), nullptr);
  EXPECT_EQ(m.got.size(), 1u);
}

}  // namespace
