// The Cancel table of the decoders: {progressive JPEG 6144 x 6144, GIF of many frames, LZW
// TIFF, WebP 8192 x 8192} x {Cancel at 0.1 s, 0.5 s}. Each decode runs on a thread of its own
// under an abort flag, as the fetcher's decoding pool runs them; the flag is set at the given
// time. The decode then ends soon, with no image: an image comes out only from a decode that
// had ended before the flag was set. The inputs are made here with the codec libraries.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>
#include <webp/encode.h>

#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "halvane/codecs/codec_internal.h"
#include "halvane/raster/raster.h"
#include "halvane/tiff/tiff.h"
#include "tests/halvane/codecs/jpeg_encoder.h"

namespace {

using Clock = std::chrono::steady_clock;

// A texture that compresses moderately and costs the decoders real work: smooth bands with a
// little noise.
unsigned char Sample(uint32_t x, uint32_t y, int band) {
  uint32_t h = x * 73856093u ^ y * 19349663u ^ static_cast<uint32_t>(band) * 83492791u;
  h ^= h >> 13;
  return static_cast<unsigned char>(((x + y * 3 + band * 50) >> 3) + (h & 15));
}

// A texture for the LZW coders (GIF, TIFF): runs and ramps, which they compress well.
unsigned char Smooth(uint32_t x, uint32_t y, int band) {
  return static_cast<unsigned char>((x >> 3) + (y >> 3) * 5 + static_cast<uint32_t>(band) * 50);
}

std::string ProgressiveJpeg(int side) {
  return jpegtest::EncodeJpeg(
      side, side, 3,
      [](jpeg_compress_struct &c) {
        jpeg_set_quality(&c, 85, TRUE);
        jpeg_simple_progression(&c);
      },
      [side](uint32_t y, unsigned char *row) {
        for (int x = 0; x < side; ++x)
          for (int b = 0; b < 3; ++b) row[static_cast<size_t>(x) * 3 + b] = Sample(static_cast<uint32_t>(x), y, b);
      });
}

int GifWrite(GifFileType *gif, const GifByteType *bytes, int count) {
  static_cast<std::string *>(gif->UserData)->append(reinterpret_cast<const char *>(bytes), static_cast<size_t>(count));
  return count;
}

// A first frame of side x side and `frames` small ones behind it.
std::string ManyFrameGif(int side, int frames) {
  std::string out;
  int error = 0;
  GifFileType *gif = EGifOpen(&out, GifWrite, &error);
  if (gif == nullptr) return "";
  GifColorType colours[256];
  for (int i = 0; i < 256; ++i) colours[i] = {static_cast<GifByteType>(i), static_cast<GifByteType>(255 - i), 128};
  ColorMapObject *map = GifMakeMapObject(256, colours);
  EGifPutScreenDesc(gif, side, side, 8, 0, map);
  std::vector<GifPixelType> line(static_cast<size_t>(side));
  for (int f = 0; f <= frames; ++f) {
    const int w = f == 0 ? side : 64;
    EGifPutImageDesc(gif, 0, 0, w, w, false, nullptr);
    for (int y = 0; y < w; ++y) {
      for (int x = 0; x < w; ++x)
        line[static_cast<size_t>(x)] = Smooth(static_cast<uint32_t>(x), static_cast<uint32_t>(y), f % 3);
      EGifPutLine(gif, line.data(), w);
    }
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

std::string LzwTiff(int side) {
  char path[] = "/tmp/codec_cancel_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return "";
  close(fd);
  TIFF *tif = TIFFOpen(path, "w");
  if (tif == nullptr) return "";
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, side);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, side);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
  std::vector<unsigned char> row(static_cast<size_t>(side) * 3);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x)
      for (int b = 0; b < 3; ++b)
        row[static_cast<size_t>(x) * 3 + b] = Smooth(static_cast<uint32_t>(x), static_cast<uint32_t>(y), b);
    TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0);
  }
  TIFFClose(tif);
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(path);
  return bytes;
}

std::string Webp(int side) {
  std::vector<unsigned char> rgb(static_cast<size_t>(side) * side * 3);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x)
      for (int b = 0; b < 3; ++b)
        rgb[(static_cast<size_t>(y) * side + x) * 3 + b] =
            Sample(static_cast<uint32_t>(x), static_cast<uint32_t>(y), b);
  WebPConfig config;
  WebPConfigInit(&config);
  config.quality = 60;
  config.method = 0;
  WebPPicture pic;
  WebPPictureInit(&pic);
  pic.width = side;
  pic.height = side;
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  pic.writer = WebPMemoryWrite;
  pic.custom_ptr = &writer;
  std::string bytes;
  if (WebPPictureImportRGB(&pic, rgb.data(), side * 3) && WebPEncode(&config, &pic))
    bytes.assign(reinterpret_cast<const char *>(writer.mem), writer.size);
  WebPPictureFree(&pic);
  WebPMemoryWriterClear(&writer);
  return bytes;
}

// What one decode gave: whether an image came out, and when it ended.
struct Decoded {
  bool image = false;
  Clock::time_point ended;
};

// Decodes the bytes; sets *returned as the decoder returns, before its image is freed (freeing
// hundreds of MiB takes milliseconds of its own, which are not the decoder's).
using Decode = std::function<bool(const std::string &bytes, Clock::time_point *returned)>;

// Runs the decode on a thread of its own under an abort flag set `cancel_ms` after the start
// (never when negative).
Decoded RunDecode(const Decode &decode, const std::string &bytes, int cancel_ms, Clock::time_point *cancelled) {
  std::atomic<bool> flag{false};
  Decoded out;
  const Clock::time_point start = Clock::now();
  std::thread worker([&] {
    hv2_codec_abort_scope scope(&flag);
    out.image = decode(bytes, &out.ended);
  });
  if (cancel_ms >= 0) {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(cancel_ms));
    *cancelled = Clock::now();
    flag.store(true, std::memory_order_release);
  }
  worker.join();
  return out;
}

long long Ms(Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

}  // namespace

TEST(CodecCancel, EveryDecoderEndsSoonAfterTheAbortWithNoImage) {
  struct Row {
    const char *what;
    std::string bytes;
    Decode decode;
  };
  std::vector<Row> rows;
  rows.push_back(
      {"progressive JPEG 6144 x 6144", ProgressiveJpeg(6144), [](const std::string &b, Clock::time_point *returned) {
         unsigned int w = 0, h = 0;
         unsigned char *rgba = nullptr;
         int size = 0;
         const int rc = hv2_decode_jpeg_rgba(reinterpret_cast<const unsigned char *>(b.data()),
                                             static_cast<int>(b.size()), &w, &h, &rgba, &size);
         *returned = Clock::now();
         std::free(rgba);
         return rc == 0;
       }});
  rows.push_back({"GIF 8192 x 8192 and 300 frames more", ManyFrameGif(8192, 300),
                  [](const std::string &b, Clock::time_point *returned) {
                    hv2_raster *r =
                        hv2_decode_gif(reinterpret_cast<const unsigned char *>(b.data()), static_cast<int>(b.size()));
                    *returned = Clock::now();
                    hv2_destroy_raster(r);
                    return r != nullptr;
                  }});
  rows.push_back({"LZW TIFF 8192 x 8192", LzwTiff(8192), [](const std::string &b, Clock::time_point *returned) {
                    hv2_raster *r =
                        hv2_decode_tiff(reinterpret_cast<const unsigned char *>(b.data()), static_cast<int>(b.size()));
                    *returned = Clock::now();
                    hv2_destroy_raster(r);
                    return r != nullptr;
                  }});
  rows.push_back({"WebP 8192 x 8192", Webp(8192), [](const std::string &b, Clock::time_point *returned) {
                    unsigned int w = 0, h = 0;
                    unsigned char *rgba = nullptr;
                    int size = 0;
                    const int rc = hv2_decode_webp_rgba(reinterpret_cast<const unsigned char *>(b.data()),
                                                        static_cast<int>(b.size()), &w, &h, &rgba, &size);
                    *returned = Clock::now();
                    std::free(rgba);
                    return rc == 0;
                  }});
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_FALSE(row.bytes.empty());
    // The whole decode, for the figures: it gives the image.
    Clock::time_point unused;
    const Clock::time_point start = Clock::now();
    const Decoded whole = RunDecode(row.decode, row.bytes, -1, &unused);
    EXPECT_TRUE(whole.image);
    std::printf("%s (%zu bytes): whole decode %lld ms\n", row.what, row.bytes.size(), Ms(whole.ended - start));
    for (const int cancel_ms : {100, 500}) {
      Clock::time_point cancelled;
      const Decoded d = RunDecode(row.decode, row.bytes, cancel_ms, &cancelled);
      const long long after = Ms(d.ended - cancelled);
      std::printf("  Cancel at %d ms: ended %lld ms after it, %s\n", cancel_ms, after,
                  d.image ? "with its image" : "without an image");
      // An image only from a decode that had ended before the Cancel.
      if (d.image) {
        EXPECT_LE(d.ended, cancelled) << "an image came out after the Cancel";
      }
      // The decoders look at the flag between rows, strips, frames and blocks of their input,
      // each a few milliseconds of work; 5 s is far above that and below the whole decodes
      // under the sanitizers, so a decoder that does not look fails here.
      EXPECT_LT(after, 5000) << "the decode went on after the Cancel";
    }
  }
}
