// Every failing decoder call gives its reason through the library's message handler, and a JPEG
// cut short is a failure with libjpeg's words (baseline, progressive, or only its end marker
// gone), while the whole files decode.
#include <cstdio>  // jpeglib.h needs FILE and size_t first

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "halvane/codecs/codecs.h"
#include "halvane/raster/raster.h"
#include "halvane/raster/raster_internal.h"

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

// The messages the library hands its handler while it lives.
struct Messages {
  std::vector<std::string> got;
  Messages() {
    hv2_set_message_handler([](void *context, const char *m) { static_cast<Messages *>(context)->got.push_back(m); },
                            this);
  }
  ~Messages() { hv2_set_message_handler(nullptr, nullptr); }
};

struct Decoder {
  const char *name;
  std::function<bool(const unsigned char *, int)> decode;  // true: it decoded
};

bool raster_ok(hv2_raster *r) {
  hv2_destroy_raster(r);
  return r != nullptr;
}

bool rgba_ok(int status, unsigned char *rgba) {
  std::free(rgba);
  return status == 0;
}

const Decoder kDecoders[] = {
    {"hv2_decode_png", [](const unsigned char *d, int n) { return raster_ok(hv2_decode_png(d, n)); }},
    {"hv2_decode_png_rgba",
     [](const unsigned char *d, int n) {
       unsigned w, h;
       unsigned char *rgba = nullptr;
       int size = 0;
       return rgba_ok(hv2_decode_png_rgba(d, n, &w, &h, &rgba, &size), rgba);
     }},
    {"hv2_decode_jpeg", [](const unsigned char *d, int n) { return raster_ok(hv2_decode_jpeg(d, n)); }},
    {"hv2_decode_jpeg_rgba",
     [](const unsigned char *d, int n) {
       unsigned w, h;
       unsigned char *rgba = nullptr;
       int size = 0;
       return rgba_ok(hv2_decode_jpeg_rgba(d, n, &w, &h, &rgba, &size), rgba);
     }},
    {"hv2_decode_gif", [](const unsigned char *d, int n) { return raster_ok(hv2_decode_gif(d, n)); }},
    {"hv2_decode_webp", [](const unsigned char *d, int n) { return raster_ok(hv2_decode_webp(d, n)); }},
    {"hv2_decode_webp_rgba",
     [](const unsigned char *d, int n) {
       unsigned w, h;
       unsigned char *rgba = nullptr;
       int size = 0;
       return rgba_ok(hv2_decode_webp_rgba(d, n, &w, &h, &rgba, &size), rgba);
     }},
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

}  // namespace
