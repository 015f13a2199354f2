// JPEGs encoded by libjpeg itself, for the tests and benchmarks that decode them.
#ifndef TESTS_HALVANE_CODECS_JPEG_ENCODER_H
#define TESTS_HALVANE_CODECS_JPEG_ENCODER_H

#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace jpegtest {

// A width x height image of `components` (1 grey, 3 RGB, 4 CMYK): `setup` sets what the defaults
// leave (sampling, scans, quality) before compression starts, `fill` writes row y's samples.
inline std::string EncodeJpeg(int width, int height, int components,
                              const std::function<void(jpeg_compress_struct &)> &setup,
                              const std::function<void(uint32_t y, unsigned char *row)> &fill) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char *out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = components;
  c.in_color_space = components == 1 ? JCS_GRAYSCALE : (components == 3 ? JCS_RGB : JCS_CMYK);
  jpeg_set_defaults(&c);
  setup(c);
  jpeg_start_compress(&c, TRUE);
  std::vector<unsigned char> row(static_cast<size_t>(width) * static_cast<size_t>(components));
  JSAMPROW rows[1] = {row.data()};
  while (c.next_scanline < c.image_height) {
    fill(c.next_scanline, row.data());
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string jpeg(reinterpret_cast<const char *>(out), size);
  std::free(out);
  return jpeg;
}

}  // namespace jpegtest

#endif
