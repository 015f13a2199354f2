// PNG files whose image is followed by data no image needs: a deflate stream that goes on with
// gigabytes of zeros after the last row, thousands of empty IDAT chunks, junk after IEND. Each
// decodes to the pixels of the same file without that data, at a processor cost within twice
// that file's, both measured here in interleaved rounds (thread CPU time, not wall-clock).
#include <gtest/gtest.h>
#include <zlib.h>

#include <ctime>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "halvane/codecs/codec_png_argb.h"
#include "halvane/codecs/codec_internal.h"
#include "halvane/codecs/codecs.h"
#include "halvane/raster/raster.h"

namespace {

using Bytes = std::string;

void put32(Bytes &out, uint32_t v) {
  const char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                     static_cast<char>(v)};
  out.append(b, 4);
}

void chunk(Bytes &out, const char *type, const Bytes &data) {
  put32(out, static_cast<uint32_t>(data.size()));
  Bytes body = std::string(type, 4) + data;
  out += body;
  put32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(body.data()), body.size())));
}

// A zlib stream of `rows` followed by `zeros` more zero bytes (in blocks made once and
// repeated: a full flush makes each block independent of what came before).
Bytes zlib_stream(const Bytes &rows, uint64_t zeros) {
  z_stream z{};
  deflateInit(&z, 6);
  Bytes out;
  std::vector<unsigned char> buf(1 << 20);
  const auto run = [&](const unsigned char *in, size_t n, int flush) {
    z.next_in = const_cast<unsigned char *>(in);
    z.avail_in = static_cast<uInt>(n);
    do {
      z.next_out = buf.data();
      z.avail_out = static_cast<uInt>(buf.size());
      deflate(&z, flush);
      out.append(reinterpret_cast<char *>(buf.data()), buf.size() - z.avail_out);
    } while (z.avail_out == 0);
  };
  run(reinterpret_cast<const unsigned char *>(rows.data()), rows.size(), Z_FULL_FLUSH);
  uLong adler = adler32(1, reinterpret_cast<const Bytef *>(rows.data()), rows.size());
  const std::vector<unsigned char> block(1 << 20, 0);
  const uLong block_adler = adler32(1, block.data(), block.size());
  if (zeros >= block.size()) {
    const size_t start = out.size();
    run(block.data(), block.size(), Z_FULL_FLUSH);
    const Bytes one = out.substr(start);
    for (uint64_t done = block.size(); done + block.size() <= zeros; done += block.size()) out += one;
    for (uint64_t done = 0; done + block.size() <= zeros; done += block.size())
      adler = adler32_combine(adler, block_adler, static_cast<z_off_t>(block.size()));
  }
  // The stream's end: an empty final block and the checksum of everything.
  z.next_in = nullptr;
  z.avail_in = 0;
  z.next_out = buf.data();
  z.avail_out = static_cast<uInt>(buf.size());
  deflate(&z, Z_FINISH);
  Bytes tail(reinterpret_cast<char *>(buf.data()), buf.size() - z.avail_out);
  deflateEnd(&z);
  tail.resize(tail.size() - 4);
  out += tail;
  put32(out, static_cast<uint32_t>(adler));
  return out;
}

struct Extra {
  const char *name;
  uint64_t zeros = 0;         // zeros after the rows, inside the stream
  int empty_idat_chunks = 0;  // after the image data
  size_t junk_after_end = 0;  // bytes after IEND
};

// An RGBA image of size x size with a seeded texture, with the extra data.
Bytes make_png(int size, const Extra &extra) {
  std::mt19937 rng(7);
  Bytes rows;
  for (int y = 0; y < size; y++) {
    rows.push_back(static_cast<char>(y % 5));  // each filter type in turn
    for (int x = 0; x < size * 4; x++) rows.push_back(static_cast<char>((rng() % 16) + (x * y) % 200));
  }
  Bytes png("\x89PNG\r\n\x1a\n", 8);
  Bytes ihdr;
  put32(ihdr, static_cast<uint32_t>(size));
  put32(ihdr, static_cast<uint32_t>(size));
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);
  chunk(png, "IHDR", ihdr);
  chunk(png, "IDAT", zlib_stream(rows, extra.zeros));
  for (int i = 0; i < extra.empty_idat_chunks; i++) chunk(png, "IDAT", "");
  chunk(png, "IEND", "");
  std::mt19937 junk(11);
  for (size_t i = 0; i < extra.junk_after_end; i++) png.push_back(static_cast<char>(junk()));
  return png;
}

double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The decoders of a PNG answer, each as the bytes of its output (empty when it failed).
struct Decoder {
  const char *name;
  std::function<Bytes(const Bytes &)> decode;
};

const Decoder kDecoders[] = {
    {"rgba",
     [](const Bytes &png) {
       unsigned int w = 0, h = 0;
       unsigned char *rgba = nullptr;
       int size = 0;
       if (hv2_decode_png_rgba(reinterpret_cast<const unsigned char *>(png.data()), static_cast<int>(png.size()), &w,
                               &h, &rgba, &size) != 0)
         return Bytes();
       Bytes out(reinterpret_cast<char *>(rgba), static_cast<size_t>(size));
       hv2_codec_rgba_recycle(rgba);
       return out;
     }},
    {"argb",
     [](const Bytes &png) {
       unsigned int w = 0, h = 0;
       uint32_t *argb = nullptr;
       int opaque = 0;
       if (hv2_decode_png_argb_limited(reinterpret_cast<const unsigned char *>(png.data()),
                                       static_cast<int>(png.size()), HV2_DEFAULT_MAX_PIXELS, &w, &h, &argb,
                                       &opaque) != 0)
         return Bytes();
       Bytes out(reinterpret_cast<char *>(argb), static_cast<size_t>(w) * h * 4);
       hv2_codec_rgba_recycle(argb);
       return out;
     }},
    {"raster",
     [](const Bytes &png) {
       hv2_raster *r =
           hv2_decode_png(reinterpret_cast<const unsigned char *>(png.data()), static_cast<int>(png.size()));
       if (r == nullptr) return Bytes();
       unsigned char *rgba = nullptr;
       int size = 0;
       Bytes out;
       if (hv2_convert_raster_to_rgba(r, &rgba, &size) == 0) out.assign(reinterpret_cast<char *>(rgba), size);
       std::free(rgba);
       hv2_destroy_raster(r);
       return out;
     }},
};

}  // namespace

TEST(PngTrailingData, DecodesTheImageAtTheCostOfTheImage) {
  const Extra extras[] = {
      {"1.4 GB of zeros after the rows", 1400ull << 20},
      {"4 GiB of zeros after the rows", 4096ull << 20},
      {"100000 empty IDAT chunks", 0, 100000},
      {"4 MiB of junk after IEND", 0, 0, 4u << 20},
  };
  for (const int size : {256, 1024}) {
    const Bytes honest = make_png(size, Extra{"none"});
    for (const Extra &extra : extras) {
      const Bytes bomb = make_png(size, extra);
      for (const Decoder &d : kDecoders) {
        SCOPED_TRACE(std::to_string(size) + "^2, " + extra.name + ", " + d.name);
        const Bytes want = d.decode(honest);
        ASSERT_EQ(want.size(), static_cast<size_t>(size) * size * 4);
        EXPECT_TRUE(d.decode(bomb) == want) << "other pixels than without the extra data";
        double honest_cpu = 0, bomb_cpu = 0;
        for (int round = 0; round < 6; round++) {
          double t0 = thread_cpu_seconds();
          d.decode(honest);
          honest_cpu += thread_cpu_seconds() - t0;
          t0 = thread_cpu_seconds();
          d.decode(bomb);
          bomb_cpu += thread_cpu_seconds() - t0;
        }
        EXPECT_LE(bomb_cpu, 2 * honest_cpu + 0.002)
            << "honest " << honest_cpu << " s, with the extra " << bomb_cpu << " s";
      }
    }
  }
}
