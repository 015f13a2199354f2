// Map images: what the builders, painters and stretches refuse, who releases which buffer (the
// sanitizers report a leak or a second release), and the rules a pixel check cannot show. The
// pixels themselves are checked against PIL and numpy by check_map_image.py.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "halvane/coverage/coverage.h"
#include "halvane/raster/raster_internal.h"
#include "halvane/tiff/tiff.h"

namespace {

// The library releases these buffers with free, so they must come from malloc rather than from a
// vector. An empty input still gives a non-NULL pointer, which keeps it apart from the NULL source
// cases.
unsigned char *copy_of(const std::vector<unsigned char> &v) {
  auto *p = static_cast<unsigned char *>(std::malloc(v.empty() ? 1 : v.size()));
  if (!v.empty()) std::memcpy(p, v.data(), v.size());
  return p;
}

// n need not match the image size passed along with the buffer; the size refusal tests rely on
// that and hand over 8 bytes for a huge image.
unsigned char *filled(size_t n, unsigned char value) { return copy_of(std::vector<unsigned char>(n, value)); }

// Colours get the indexes 0, 1, 2 and so on in the order listed. The caller destroys the palette.
hv2_palette *palette_of(std::initializer_list<std::array<unsigned char, 3>> colours) {
  hv2_palette *p = hv2_create_palette(static_cast<int>(colours.size()));
  int i = 0;
  for (const auto &c : colours) hv2_set_palette_color(p, i++, c[0], c[1], c[2]);
  return p;
}

// Builds a no-data pixel whose type follows from the number of bands: 1 is grayscale, 3 is RGB,
// and any other count, such as 2 or 4, is multiband. The caller destroys it.
hv2_pixel *uint8_pixel(std::vector<unsigned char> bands) {
  const unsigned char n = static_cast<unsigned char>(bands.size());
  hv2_pixel *p = hv2_create_pixel(HV2_SAMPLE_UINT8,
                                  n == 1   ? HV2_PIXEL_GRAYSCALE
                                  : n == 3 ? HV2_PIXEL_RGB
                                           : HV2_PIXEL_MULTIBAND,
                                  n);
  for (unsigned char b = 0; b < n; b++) hv2_set_pixel_sample_uint8(p, b, bands[b]);
  return p;
}

// One payload call: (pixels taken over, out, out_size) -> result.
using Call = std::function<int(unsigned char *, unsigned char **, int *)>;

// One call that must be refused. A source_bytes of 0 makes the loop pass a NULL source.
struct Refusal {
  const char *what;
  size_t source_bytes;  // a buffer that is taken over whether or not it is read
  Call call;
};

constexpr unsigned char kJpeg = HV2_OUTPUT_FORMAT_JPEG, kPng = HV2_OUTPUT_FORMAT_PNG, kTiff = HV2_OUTPUT_FORMAT_TIFF,
                        kPdf = HV2_OUTPUT_FORMAT_PDF;

// Each call must return 0 and leave both outputs untouched. The test itself frees no source, so a
// builder that returns early without releasing it shows up as a leak.
TEST(MapImagePayloads, RefusalsReleaseTheSourceAndLeaveTheOutputs) {
  hv2_palette *pal = palette_of({{1, 2, 3}});
  sqlite3 *db = nullptr;
  sqlite3_open(":memory:", &db);
  // The table exists but has no rows, so a lookup of any srid runs without an SQL error and finds
  // nothing. That is the path the two "lacking" cases need.
  sqlite3_exec(db, "CREATE TABLE spatial_ref_sys (srid INTEGER PRIMARY KEY, ref_sys_name TEXT, proj4text TEXT)",
               nullptr, nullptr, nullptr);
  const Refusal cases[] = {
      {"format 0x70", 16,
       [](unsigned char *p, unsigned char **o, int *s) {
         return hv2_gray_to_payload(4, 4, nullptr, 0, 0, 1, 1, 0, p, 0x70, 80, o, s);
       }},
      {"format 0x75", 48,
       [](unsigned char *p, unsigned char **o, int *s) {
         return hv2_rgb_to_payload(4, 4, nullptr, 0, 0, 1, 1, 0, p, 0x75, 80, o, s);
       }},
      {"width 0", 16,
       [](unsigned char *p, unsigned char **o, int *s) {
         return hv2_monochrome_to_payload(0, 4, nullptr, 0, 0, 1, 1, 0, p, kPng, 80, o, s);
       }},
      {"height above 65535", 16,
       [](unsigned char *p, unsigned char **o, int *s) {
         // Only the height is out of range here; the width of 1 keeps the byte size small, so the
         // refusal can come only from the side limit.
         return hv2_gray_rgb_to_payload(1, 65536, nullptr, 0, 0, 1, 1, 0, p, kPng, 80, o, s);
       }},
      {"no palette", 16,
       [](unsigned char *p, unsigned char **o, int *s) {
         return hv2_palette_to_payload(4, 4, nullptr, 0, 0, 1, 1, 0, p, nullptr, kPng, 80, o, s);
       }},
      {"GeoTIFF without a database", 16,
       [](unsigned char *p, unsigned char **o, int *s) {
         // A positive srid with the TIFF format asks for a GeoTIFF, which needs the database for
         // its projection; here there is none to ask.
         return hv2_gray_to_payload(4, 4, nullptr, 0, 0, 1, 1, 4326, p, kTiff, 80, o, s);
       }},
      {"GeoTIFF of an srid the database lacks", 48,
       [&](unsigned char *p, unsigned char **o, int *s) {
         return hv2_canvas_rgb_to_payload(4, 4, db, 0, 0, 1, 1, 4326, p, kTiff, 80, o, s);
       }},
      {"GeoTIFF of a palette, srid lacking", 16,
       [&](unsigned char *p, unsigned char **o, int *s) {
         return hv2_palette_to_payload(4, 4, db, 0, 0, 1, 1, 32632, p, pal, kTiff, 80, o, s);
       }},
      {"monochrome alpha as JPEG", 16,
       [](unsigned char *p, unsigned char **o, int *s) {
         // From here on come the builders with transparency. JPEG, TIFF and PDF are each tried on
         // some of them, and all are refused.
         return hv2_monochrome_to_alpha_png(4, 4, p, kJpeg, 80, o, s, 1.0);
       }},
      {"palette alpha as TIFF", 16,
       [&](unsigned char *p, unsigned char **o, int *s) {
         return hv2_palette_to_alpha_png(4, 4, p, pal, kTiff, 80, o, s, 0, 0, 0, 1.0);
       }},
      {"gray alpha as PDF", 16,
       [](unsigned char *p, unsigned char **o, int *s) {
         return hv2_gray_to_alpha_png(4, 4, p, kPdf, 80, o, s, 0, 1.0);
       }},
      {"RGB alpha as JPEG", 48,
       [](unsigned char *p, unsigned char **o, int *s) {
         return hv2_rgb_to_alpha_png(4, 4, p, kJpeg, 80, o, s, 0, 0, 0, 1.0);
       }},
      {"gray RGB with alpha buffer as TIFF", 48,
       [](unsigned char *p, unsigned char **o, int *s) {
         // These builders take over two buffers, so a refusal has to release the alpha buffer as
         // well as the pixels.
         return hv2_gray_rgb_alpha_to_png(4, 4, p, filled(16, 255), kTiff, 80, o, s, 1.0);
       }},
      {"RGB with alpha buffer as PDF", 48,
       [](unsigned char *p, unsigned char **o, int *s) {
         return hv2_rgb_alpha_to_png(4, 4, p, filled(16, 255), kPdf, 80, o, s, 1.0);
       }},
      {"RGB with a NULL alpha buffer", 48,
       [](unsigned char *p, unsigned char **o, int *s) {
         return hv2_rgb_alpha_to_png(4, 4, p, nullptr, kPng, 80, o, s, 1.0);
       }},
      {"alpha buffer with NULL pixels", 0,
       [](unsigned char *, unsigned char **o, int *s) {
         // The mirror of the case before: the pixels are NULL and the alpha buffer is real, so it
         // still has to be released although there is no image.
         return hv2_gray_rgb_alpha_to_png(4, 4, nullptr, filled(16, 255), kPng, 80, o, s, 1.0);
       }},
  };
  for (const Refusal &c : cases) {
    unsigned char sentinel = 0;
    // Pointing out at a local and setting size to -7 shows whether a refusing builder writes to
    // its outputs; starting from NULL and 0 would hide a reset.
    unsigned char *out = &sentinel;
    int size = -7;
    unsigned char *src = c.source_bytes ? filled(c.source_bytes, 1) : nullptr;
    EXPECT_EQ(c.call(src, &out, &size), 0) << c.what;
    EXPECT_EQ(out, &sentinel) << c.what;
    EXPECT_EQ(size, -7) << c.what;
  }
  // A NULL source is refused without anything to release.
  unsigned char *out = nullptr;
  int size = 0;
  EXPECT_EQ(hv2_gray_to_payload(4, 4, nullptr, 0, 0, 1, 1, 0, nullptr, kPng, 80, &out, &size), 0);
  // Here the source is good and the out pointer is NULL: the call is refused, and the 48 bytes
  // must still be released.
  EXPECT_EQ(hv2_rgb_to_payload(4, 4, nullptr, 0, 0, 1, 1, 0, filled(48, 0), kPng, 80, nullptr, &size), 0);
  hv2_destroy_palette(pal);
  sqlite3_close(db);
}

TEST(MapImagePayloads, PlainTiffNeverReadsTheDatabase) {
  // srid 0 and below: a plain TIFF even with a closed-off database handle of NULL.
  for (int srid : {0, -1, -4326}) {
    unsigned char *out = nullptr;
    int size = 0;
    ASSERT_EQ(hv2_gray_to_payload(5, 3, nullptr, 0, 0, 5, 3, srid, filled(15, 9), kTiff, 80, &out, &size), 1) << srid;
    // 5 x 3 gray pixels are 15 bytes, so a file with a header must be larger.
    EXPECT_GT(size, 15);
    // The four-byte TIFF signature in either byte order. memcmp is used because the signature
    // contains a zero byte, where a string comparison would stop.
    EXPECT_TRUE(std::memcmp(out, "II*\0", 4) == 0 || std::memcmp(out, "MM\0*", 4) == 0);
    std::free(out);
  }
}

// The uncompressed image a payload hands to its encoder must fit a 32-bit size.
TEST(MapImagePayloads, ImagesBeyondThe32BitSizeAreRefusedWithAMessage) {
  // The two palettes decide the size of the same indexes: a gray palette gives one byte a pixel
  // and a colour palette three, while a PDF page image takes four with either.
  hv2_palette *gray_pal = palette_of({{7, 7, 7}});
  hv2_palette *colour_pal = palette_of({{7, 8, 9}});
  // A call that is too large, with the start or a fragment of the message it must print. The byte
  // count is spelt out only for some of the cases.
  struct Big {
    const char *what;
    unsigned w, h;
    Call call;
    const char *message;
  };
  // 46341^2 = 2147488281 bytes of gray; 26755^2 x 3 and 23171^2 x 4 just above 2^31 - 1 as well.
  const Big cases[] = {
      {"gray PNG", 46341, 46341,
       [](unsigned char *p, unsigned char **o, int *s) {
         return hv2_gray_to_payload(46341, 46341, nullptr, 0, 0, 1, 1, 0, p, kPng, 80, o, s);
       },
       "hv2_gray_to_payload: a 46341 x 46341 image takes 2147488281 bytes uncompressed"},
      {"monochrome TIFF", 46341, 46341,
       [](unsigned char *p, unsigned char **o, int *s) {
         return hv2_monochrome_to_payload(46341, 46341, nullptr, 0, 0, 1, 1, 0, p, kTiff, 80, o, s);
       },
       "hv2_monochrome_to_payload: a 46341 x 46341 image"},
      {"RGB JPEG", 26755, 26755,
       [](unsigned char *p, unsigned char **o, int *s) {
         return hv2_rgb_to_payload(26755, 26755, nullptr, 0, 0, 1, 1, 0, p, kJpeg, 80, o, s);
       },
       "hv2_rgb_to_payload: a 26755 x 26755 image takes 2147490075 bytes"},
      {"colour palette PNG", 26755, 26755,
       [&](unsigned char *p, unsigned char **o, int *s) {
         // As gray this image would take 715830025 bytes and pass. It is refused because the
         // colour palette turns each index into three bytes.
         return hv2_palette_to_payload(26755, 26755, nullptr, 0, 0, 1, 1, 0, p, colour_pal, kPng, 80, o, s);
       },
       "hv2_palette_to_payload: a 26755 x 26755 image"},
      {"gray PDF (RGBA page image)", 23171, 23171,
       [](unsigned char *p, unsigned char **o, int *s) {
         return hv2_gray_rgb_to_payload(23171, 23171, nullptr, 0, 0, 1, 1, 0, p, kPdf, 80, o, s);
       },
       "hv2_gray_rgb_to_payload: a 23171 x 23171 image takes 2147580964 bytes"},
      {"gray palette PDF", 23171, 23171,
       [&](unsigned char *p, unsigned char **o, int *s) {
         return hv2_palette_to_payload(23171, 23171, nullptr, 0, 0, 1, 1, 0, p, gray_pal, kPdf, 80, o, s);
       },
       "hv2_palette_to_payload: a 23171 x 23171 image"},
      {"gray with alpha", 32768, 32769,
       [](unsigned char *p, unsigned char **o, int *s) {
         return hv2_gray_to_alpha_png(32768, 32769, p, kPng, 80, o, s, 0, 1.0);
       },
       "hv2_gray_to_alpha_png: a 32768 x 32769 image takes 2147549184 bytes"},
      {"RGB with alpha buffer", 23171, 23171,
       [](unsigned char *p, unsigned char **o, int *s) {
         return hv2_rgb_alpha_to_png(23171, 23171, p, filled(8, 255), kPng, 80, o, s, 1.0);
       },
       "hv2_rgb_alpha_to_png: a 23171 x 23171 image"},
  };
  for (const Big &c : cases) {
    unsigned char *out = nullptr;
    int size = 0;
    // The messages go to standard error. Capturing also keeps the expected ones out of the test
    // log.
    testing::internal::CaptureStderr();
    // Refused before a pixel is read: a small buffer stands in for the huge one.
    EXPECT_EQ(c.call(filled(8, 0), &out, &size), 0) << c.what;
    const std::string err = testing::internal::GetCapturedStderr();
    // The message is searched for rather than compared whole, since it goes on after the part
    // listed in the table.
    EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
    EXPECT_NE(err.find("more than the 2147483647 bytes of a payload"), std::string::npos) << err;
    EXPECT_EQ(out, nullptr);
  }
  // An image within the bound goes through without a word.
  unsigned char *out = nullptr;
  int size = 0;
  testing::internal::CaptureStderr();
  // A 3 x 2 image needs 24 bytes even at four a pixel. The empty capture below shows that a
  // success prints nothing.
  EXPECT_EQ(hv2_gray_to_payload(3, 2, nullptr, 0, 0, 1, 1, 0, filled(6, 5), kPdf, 80, &out, &size), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  std::free(out);
  hv2_destroy_palette(gray_pal);
  hv2_destroy_palette(colour_pal);
}

// What a peer reads of an encoded payload: "width height" of the image by PIL, of the page's
// image by pdfimages for PDF.
std::string peer_size(const unsigned char *data, int size, unsigned char format) {
  // mkstemp replaces the XXXXXX in place, so this has to be a writable array and not a pointer to
  // a literal.
  char tmpl[] = "/tmp/map_image_size_XXXXXX";
  const int fd = mkstemp(tmpl);
  if (fd < 0) return "mkstemp failed";
  const bool written = write(fd, data, static_cast<size_t>(size)) == size;
  close(fd);
  // pdfimages prints two heading lines, so row 3 is the first image, with its width and height in
  // columns 4 and 5. For the other formats PIL's pixel limit is switched off for the large sides,
  // and im.load() decodes the whole image where open alone would read little more than the header.
  // Errors join the output through 2>&1 and appear in the failed comparison.
  std::string cmd = format == kPdf ? std::string("pdfimages -list ") + tmpl + " 2>&1 | awk 'NR == 3 {print $4, $5}'"
                                   : std::string(
                                         "/usr/bin/python3 -c \"import sys; from PIL import Image; "
                                         "Image.MAX_IMAGE_PIXELS = None; im = Image.open(sys.argv[1]); "
                                         "im.load(); print(im.width, im.height)\" ") +
                                         tmpl + " 2>&1";
  std::string out;
  // After a short write no command is run and the result is an empty string, which matches no
  // expected size, so the caller's check fails.
  if (FILE *p = written ? popen(cmd.c_str(), "r") : nullptr) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
    pclose(p);
  }
  // The file is removed only after pclose has waited for the command to finish reading it.
  unlink(tmpl);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// Each format at 1 pixel, at its largest side and one past it, both ways round: the largest side
// encodes (and the peer reads the size back), one past is refused up front naming the limit.
TEST(MapImagePayloads, EachFormatUpToItsLargestSide) {
  const struct {
    unsigned char format;
    const char *name;
    unsigned most;
  } formats[] = {{kJpeg, "JPEG", HV2_PAYLOAD_MAX_JPEG_SIDE},
                 {kPng, "PNG", HV2_PAYLOAD_MAX_SIDE},
                 {kTiff, "TIFF", HV2_PAYLOAD_MAX_SIDE},
                 {kPdf, "PDF", HV2_PAYLOAD_MAX_PDF_SIDE}};
  // The two limits are pinned as numbers because the loop below takes its sides from the constants
  // and would follow a changed value without complaint.
  EXPECT_EQ(HV2_PAYLOAD_MAX_JPEG_SIDE, 65500);
  EXPECT_EQ(HV2_PAYLOAD_MAX_PDF_SIDE, 32767);
  for (const auto &f : formats) {
    for (const unsigned side : {1u, f.most, f.most + 1})
      for (const bool wide : {true, false}) {
        // The other side is always 1, so even the largest image is at most some 64 KB and the byte
        // size bound of the previous test plays no part.
        const unsigned w = wide ? side : 1, h = wide ? 1 : side;
        SCOPED_TRACE(testing::Message() << f.name << " " << w << " x " << h);
        unsigned char *out = nullptr;
        int size = 0;
        testing::internal::CaptureStderr();
        // Unlike the refusals for size, this buffer really holds w x h bytes, since the accepted
        // calls read all of it.
        const int rc = hv2_gray_to_payload(w, h, nullptr, 0, 0, 1, 1, 0, filled(static_cast<size_t>(w) * h, 77),
                                           f.format, 80, &out, &size);
        const std::string err = testing::internal::GetCapturedStderr();
        // An ASSERT is used for rc because peer_size would otherwise be given a NULL payload.
        if (side <= f.most) {
          ASSERT_EQ(rc, 1) << err;
          EXPECT_EQ(err, "");
          EXPECT_EQ(peer_size(out, size, f.format), std::to_string(w) + " " + std::to_string(h));
        } else {
          EXPECT_EQ(rc, 0);
          EXPECT_EQ(out, nullptr);
          // The whole text is compared, line end included. It shows that the limit named is that
          // of the format asked for, and that width and height are not swapped.
          EXPECT_EQ(err, std::string("hv2_gray_to_payload: a ") + f.name + " payload is 1 to " +
                             std::to_string(f.most) + " pixels a side, not " + std::to_string(w) + " x " +
                             std::to_string(h) + "\n");
        }
        std::free(out);
      }
  }
}

TEST(MapImagePayloads, CanvasAndPlainRgbGiveTheSameBytes) {
  // An odd width of 31 pixels makes rows of 93 bytes, not a multiple of four, so a difference in
  // row padding between the two builders would show.
  std::vector<unsigned char> rgb(31 * 17 * 3);
  for (size_t i = 0; i < rgb.size(); i++) rgb[i] = static_cast<unsigned char>(i * 7 + i / 5);
  for (unsigned char fmt : {kJpeg, kPng, kTiff, kPdf}) {
    unsigned char *a = nullptr, *b = nullptr;
    int as = 0, bs = 0;
    // Each builder releases the buffer it gets, so each needs a copy of its own.
    ASSERT_EQ(hv2_rgb_to_payload(31, 17, nullptr, 0, 0, 1, 1, 0, copy_of(rgb), fmt, 85, &a, &as), 1);
    ASSERT_EQ(hv2_canvas_rgb_to_payload(31, 17, nullptr, 0, 0, 1, 1, 0, copy_of(rgb), fmt, 85, &b, &bs), 1);
    if (fmt != kPdf) {  // a PDF carries its creation time
      // The sizes are asserted first, because memcmp then reads as bytes from both buffers.
      ASSERT_EQ(as, bs) << int(fmt);
      EXPECT_EQ(std::memcmp(a, b, static_cast<size_t>(as)), 0) << int(fmt);
    }
    std::free(a);
    std::free(b);
  }
}

// A TIFF payload is built inside the buffer it takes over; it must be the very file the copying
// encoders write of the same pixels: gray, RGB of many colours, RGB of few (a palette file),
// plain and GeoTIFF, at sizes from one pixel up, of seeded pixels.
TEST(MapImagePayloads, TiffPayloadIsTheFileOfTheCopyingEncoder) {
  sqlite3 *db = nullptr;
  sqlite3_open(":memory:", &db);
  // This table has a row for 4326, so the GeoTIFF half of the test finds its projection and
  // succeeds.
  sqlite3_exec(db,
               "CREATE TABLE spatial_ref_sys (srid INTEGER PRIMARY KEY, ref_sys_name TEXT, proj4text TEXT);"
               "INSERT INTO spatial_ref_sys VALUES (4326, 'WGS 84', '+proj=longlat +datum=WGS84 +no_defs')",
               nullptr, nullptr, nullptr);
  unsigned seed = 48;
  // A small linear congruential generator: unsigned arithmetic wraps by definition, so a fixed
  // seed gives the same pixels on every run. The shift drops the low bits, which repeat after very
  // short periods in such a generator.
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  // Single pixels, single rows and columns, odd widths and a wide strip, because writing a file
  // inside its own source buffer is most delicate where pixels are few or rows are uneven.
  const unsigned sizes[][2] = {{1, 1}, {1, 9}, {13, 1}, {7, 5}, {300, 4}, {64, 64}};
  for (const auto &wh : sizes)
    for (int kind = 0; kind < 3; kind++)  // gray, RGB of many colours, RGB of at most 4
      for (int srid : {0, 4326}) {
        const unsigned w = wh[0], h = wh[1];
        std::vector<unsigned char> px(size_t(w) * h * (kind == 0 ? 1 : 3));
        // Kind 2 draws each channel from 0, 60, 120 and 180, so an image has at most 4 x 4 x 4 =
        // 64 colours and fits a palette of 256. Kind 1 takes any byte value.
        for (unsigned char &v : px) v = static_cast<unsigned char>(kind == 2 ? (next() % 4) * 60 : next());
        unsigned char *a = nullptr, *b = nullptr;
        int as = 0, bs = 0, rc = 0;
        if (kind == 0) {
          // The payload builder gets a copy, which it overwrites and releases. The encoder below
          // reads px itself, which must therefore stay unchanged until then.
          ASSERT_EQ(hv2_gray_to_payload(w, h, db, 0, 0, w, h, srid, copy_of(px), kTiff, 80, &a, &as), 1);
          rc = srid ? hv2_encode_gray_geotiff(w, h, db, 0, 0, w, h, srid, px.data(), &b, &bs)
                    : hv2_encode_gray_tiff(w, h, px.data(), &b, &bs);
        } else {
          ASSERT_EQ(hv2_rgb_to_payload(w, h, db, 0, 0, w, h, srid, copy_of(px), kTiff, 80, &a, &as), 1);
          rc = srid ? hv2_encode_rgb_geotiff(w, h, db, 0, 0, w, h, srid, px.data(), &b, &bs)
                    : hv2_encode_rgb_tiff(w, h, px.data(), &b, &bs);
        }
        // The encoders report success as 0 while the payload builders report it as 1, hence the
        // two different checks.
        ASSERT_EQ(rc, 0);
        const std::string what = std::to_string(w) + "x" + std::to_string(h) + " kind " + std::to_string(kind) +
                                 " srid " + std::to_string(srid);
        // Equal sizes are required before the contents are compared, so that memcmp stays within
        // both files.
        ASSERT_EQ(as, bs) << what;
        EXPECT_EQ(std::memcmp(a, b, static_cast<size_t>(as)), 0) << what;
        std::free(a);
        std::free(b);
      }
  sqlite3_close(db);
}

// The JPEG quality passes to the encoder: above 100 is 100, a negative one 75; other formats
// ignore it.
TEST(MapImagePayloads, QualityReachesOnlyTheJpegEncoder) {
  std::vector<unsigned char> gray(40 * 30);
  // A smooth ramp across each row, with a small step down the image. The largest value is 39 x 6 +
  // 5 = 239, so nothing wraps at 255 and no sharp edge appears.
  for (size_t i = 0; i < gray.size(); i++) gray[i] = static_cast<unsigned char>((i % 40) * 6 + i / 200);
  // Returns the encoded file as a vector, so that two qualities can be compared with ==. If the
  // call fails, the vector is empty and the EXPECT above it has already reported the failure.
  auto encode = [&](unsigned char fmt, int quality) {
    unsigned char *out = nullptr;
    int size = 0;
    EXPECT_EQ(hv2_gray_to_payload(40, 30, nullptr, 0, 0, 1, 1, 0, copy_of(gray), fmt, quality, &out, &size), 1);
    std::vector<unsigned char> v(out, out + size);
    std::free(out);
    return v;
  };
  EXPECT_EQ(encode(kJpeg, 150), encode(kJpeg, 100));
  EXPECT_EQ(encode(kJpeg, -3), encode(kJpeg, 75));
  // Without this check the two above would also pass if the quality were ignored altogether.
  EXPECT_NE(encode(kJpeg, 10), encode(kJpeg, 90));
  EXPECT_EQ(encode(kPng, 10), encode(kPng, 90));
  EXPECT_EQ(encode(kTiff, 10), encode(kTiff, 90));
}

// A palette is gray only when each of its entries has equal red, green and blue. One other entry
// makes the output RGB, and an empty or NULL palette counts as gray.
TEST(MapImagePayloads, PaletteKind) {
  struct Case {
    const char *what;
    std::vector<std::array<unsigned char, 3>> colours;
    unsigned char kind;
  };
  // {9, 9, 10} differs in blue alone and {3, 4, 3} in green alone, so comparing just two of the
  // channels would miss one of them. The latter also comes last, after two grays, so the scan may
  // not stop early.
  const Case cases[] = {{"empty", {}, HV2_PIXEL_GRAYSCALE},
                        {"grays", {{0, 0, 0}, {9, 9, 9}, {255, 255, 255}}, HV2_PIXEL_GRAYSCALE},
                        {"one colour", {{9, 9, 10}}, HV2_PIXEL_RGB},
                        {"a colour after grays", {{1, 1, 1}, {2, 2, 2}, {3, 4, 3}}, HV2_PIXEL_RGB}};
  for (const Case &c : cases) {
    hv2_palette *p = hv2_create_palette(static_cast<int>(c.colours.size()));
    for (size_t i = 0; i < c.colours.size(); i++)
      hv2_set_palette_color(p, static_cast<int>(i), c.colours[i][0], c.colours[i][1], c.colours[i][2]);
    EXPECT_EQ(hv2_palette_output_pixel_type(p), c.kind) << c.what;
    hv2_destroy_palette(p);
  }
  EXPECT_EQ(hv2_palette_output_pixel_type(nullptr), HV2_PIXEL_GRAYSCALE);
}

TEST(MapImageSplit, FailureLeavesBothOutputsNull) {
  // Both start as a non-NULL dummy value, so the NULL found afterwards must have been written by
  // the call. They are never dereferenced.
  unsigned char *rgb = reinterpret_cast<unsigned char *>(1), *alpha = reinterpret_cast<unsigned char *>(1);
  EXPECT_EQ(hv2_split_rgba(2, 2, nullptr, &rgb, &alpha, 0, 0, 0), 0);
  EXPECT_EQ(rgb, nullptr);
  EXPECT_EQ(alpha, nullptr);
  const unsigned char rgba[8] = {1, 2, 3, 64, 9, 9, 9, 200};
  rgb = alpha = reinterpret_cast<unsigned char *>(1);
  // The pixels are valid this time and the width is 0. The dummy values are set again first, as
  // the call before has cleared them.
  EXPECT_EQ(hv2_split_rgba(0, 2, rgba, &rgb, &alpha, 0, 0, 0), 0);
  EXPECT_EQ(rgb, nullptr);
  EXPECT_EQ(alpha, nullptr);
  // A single row of two pixels: the first keeps its alpha of 64, and the second has the background
  // colour 9, 9, 9, so its alpha of 200 is replaced by 0.
  ASSERT_EQ(hv2_split_rgba(2, 1, rgba, &rgb, &alpha, 9, 9, 9), 1);
  EXPECT_EQ(alpha[0], 64);  // its own alpha
  EXPECT_EQ(alpha[1], 0);   // the background colour
  // \11 is octal for 9. The colours come through unchanged: 1, 2, 3 is not scaled by its alpha of
  // 64, and the background pixel keeps its colour too.
  EXPECT_EQ(std::memcmp(rgb, "\1\2\3\11\11\11", 6), 0);
  std::free(rgb);
  std::free(alpha);
}

// This function returns 0 for success and -1 for a refusal, unlike the payload builders with their
// 1 and 0.
TEST(MapImageHistogram, SubByteBandsAndAbsentBandsAreRefused) {
  struct Case {
    unsigned char sample;
    unsigned char band;
    int rc;
    const char *message;
  };
  // The sub-byte types have 2, 4 and 16 bins. Band 1 of a statistics of one band is refused as
  // well; its message is left empty here, which find matches in any text, so only the result is
  // checked.
  const Case cases[] = {
      {HV2_SAMPLE_1_BIT, 0, -1, "hv2_histogram_to_png: band 0 has 2 histogram bins; only a band of 256 bins"},
      {HV2_SAMPLE_2_BIT, 0, -1, "band 0 has 4 histogram bins"},
      {HV2_SAMPLE_4_BIT, 0, -1, "band 0 has 16 histogram bins"},
      {HV2_SAMPLE_UINT8, 1, -1, ""},
      {HV2_SAMPLE_UINT8, 0, 0, ""},
      {HV2_SAMPLE_FLOAT, 0, 0, ""},
  };
  for (const Case &c : cases) {
    hv2_raster_statistics *st = hv2_create_raster_statistics(c.sample, 1);
    // Gives the bins uneven heights from 0 to 6, so that there is something to draw.
    for (unsigned i = 0; i < st->bands[0].num_histogram_bins; i++) st->bands[0].histogram[i] = i % 7;
    unsigned char *out = nullptr;
    int size = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(hv2_histogram_to_png(st, c.band, &out, &size), c.rc) << int(c.sample);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    if (c.rc == 0) {
      // A PNG begins with an eight-byte signature, so a real image is longer than that. The next
      // check reads its first four bytes.
      EXPECT_GT(size, 8);
      EXPECT_EQ(std::memcmp(out, "\x89PNG", 4), 0);
    } else {
      EXPECT_EQ(out, nullptr);
    }
    std::free(out);
    hv2_destroy_raster_statistics(st);
  }
  unsigned char *out = nullptr;
  int size = 0;
  EXPECT_EQ(hv2_histogram_to_png(nullptr, 0, &out, &size), -1);
}

// A no-data pixel of more bands than the source holds per pixel is refused: the canvas stays
// as it was and the buffers are released.
TEST(MapImagePainters, WiderNoDataPixelsAndBadBandsAreRefused) {
  const unsigned w = 3, h = 2;
  hv2_palette *pal = palette_of({{10, 20, 30}, {40, 50, 60}});
  struct Case {
    const char *what;
    std::vector<unsigned char> no_data;
    std::function<int(const hv2_pixel *, unsigned char *)> call;
  };
  // A fresh mask for each call, because the painter releases it. Its ones let every pixel through,
  // so an unchanged canvas cannot be the work of the mask.
  auto mask = [] { return filled(6, 1); };
  const Case cases[] = {
      {"monochrome, 2 bands",
       {1, 1},
       [&](const hv2_pixel *nd, unsigned char *cv) {
         // The source has one byte a pixel, so comparing two no-data bands would read into the
         // next pixel, and past the end of the buffer at the last one.
         return hv2_paint_monochrome(w, h, filled(6, 1), mask(), nd, cv);
       }},
      {"palette, 3 bands",
       {1, 1, 1},
       [&](const hv2_pixel *nd, unsigned char *cv) {
         return hv2_paint_palette(w, h, filled(6, 1), mask(), pal, nd, cv);
       }},
      {"gray, 3 bands",
       {5, 5, 5},
       [&](const hv2_pixel *nd, unsigned char *cv) { return hv2_paint_gray(w, h, filled(6, 5), nullptr, nd, cv); }},
      {"RGB, 4 bands",
       {5, 5, 5, 5},
       [&](const hv2_pixel *nd, unsigned char *cv) { return hv2_paint_rgb(w, h, filled(18, 5), mask(), nd, cv); }},
      {"multiband of 3, 4 bands",
       {5, 5, 5, 5},
       [&](const hv2_pixel *nd, unsigned char *cv) {
         return hv2_paint_multiband_uint8(w, h, 0, 1, 2, 3, filled(18, 5), mask(), nd, cv);
       }},
      {"multiband, band beyond the count",
       {5},
       [&](const hv2_pixel *nd, unsigned char *cv) {
         // With a count of 3 the valid bands are 0 to 2, and the green band is 3. The no-data
         // pixel of one band is acceptable, so the refusal is due to the band number.
         return hv2_paint_multiband_uint8(w, h, 0, 3, 2, 3, filled(18, 5), mask(), nd, cv);
       }},
      {"multiband, no bands",
       {5},
       [&](const hv2_pixel *nd, unsigned char *cv) {
         return hv2_paint_multiband_uint8(w, h, 0, 0, 0, 0, filled(6, 5), nullptr, nd, cv);
       }},
      {"16-bit multiband of 2, 3 bands",
       {5, 5, 5},
       [&](const hv2_pixel *nd, unsigned char *cv) {
         // 24 bytes are 6 pixels of 2 bands at 2 bytes each. The no-data pixel has 3 bands, one
         // more than the source has per pixel.
         return hv2_paint_multiband_uint16(w, h, 0, 1, 1, 2, reinterpret_cast<unsigned short *>(filled(24, 5)), mask(),
                                           nd, cv);
       }},
      {"16-bit multiband, band beyond the count",
       {},
       [&](const hv2_pixel *nd, unsigned char *cv) {
         // There is no no-data pixel here, so the blue band of 2, with a count of 2, is the only
         // thing wrong.
         return hv2_paint_multiband_uint16(w, h, 0, 1, 2, 2, reinterpret_cast<unsigned short *>(filled(24, 5)), nullptr,
                                           nd, cv);
       }},
      {"palette painter without palette",
       {},
       [&](const hv2_pixel *nd, unsigned char *cv) {
         return hv2_paint_palette(w, h, filled(6, 1), mask(), nullptr, nd, cv);
       }},
      {"gray painter without canvas",
       {},
       [&](const hv2_pixel *nd, unsigned char *) { return hv2_paint_gray(w, h, filled(6, 1), mask(), nd, nullptr); }},
      {"converter without canvas",
       {},
       [&](const hv2_pixel *, unsigned char *) { return hv2_rgb_to_rgba(w, h, filled(18, 1), nullptr); }},
      {"palette converter without palette",
       {},
       [&](const hv2_pixel *, unsigned char *cv) {
         return hv2_palette_to_rgba_transparent(w, h, filled(6, 1), nullptr, cv, 0, 0, 0);
       }},
  };
  for (const Case &c : cases) {
    // An empty list stands for "no no-data pixel" and passes NULL.
    hv2_pixel *nd = c.no_data.empty() ? nullptr : uint8_pixel(c.no_data);
    std::vector<unsigned char> canvas(w * h * 4, 0xA5);
    EXPECT_EQ(c.call(nd, canvas.data()), 0) << c.what;
    // The whole canvas is compared, so a painter that stops only after writing some pixels fails
    // here.
    EXPECT_EQ(canvas, std::vector<unsigned char>(w * h * 4, 0xA5)) << c.what;
    hv2_destroy_pixel(nd);
  }
  // As many bands as the pixel has bytes is fine.
  hv2_pixel *nd = uint8_pixel({5, 5, 5});
  std::vector<unsigned char> canvas(w * h * 4, 0xA5);
  // The painter returns 1 although it changes nothing: skipping each pixel as no-data is a
  // success, not a refusal.
  EXPECT_EQ(hv2_paint_rgb(w, h, filled(18, 5), nullptr, nd, canvas.data()), 1);
  EXPECT_EQ(canvas, std::vector<unsigned char>(w * h * 4, 0xA5));  // every pixel is no-data
  hv2_destroy_pixel(nd);
  hv2_destroy_palette(pal);
}

// This painter differs from the others above: when it refuses a sample type, px and mask stay with
// the caller, which has to free them.
TEST(MapImageStretch, DatagridOfAnotherSampleTypeLeavesTheBuffersToTheCaller) {
  for (int st : {HV2_SAMPLE_1_BIT, HV2_SAMPLE_2_BIT, HV2_SAMPLE_4_BIT, 0xAC}) {
    unsigned char *px = filled(4, 1), *mask = filled(4, 1);
    std::vector<unsigned char> canvas(16, 3);
    EXPECT_EQ(hv2_paint_datagrid(2, 2, static_cast<unsigned char>(st), px, mask, nullptr, canvas.data()), 0) << int(st);
    EXPECT_EQ(canvas, std::vector<unsigned char>(16, 3));
    std::free(px);  // still ours: the sanitizer reports a second release
    std::free(mask);
  }
}

TEST(MapImageStretch, EightBitDatagridsAreNotStretched) {
  const signed char values[4] = {-128, -1, 0, 127};
  auto *px = static_cast<signed char *>(std::malloc(4));
  std::memcpy(px, values, 4);
  std::vector<unsigned char> canvas(16, 0);
  ASSERT_EQ(hv2_paint_datagrid(4, 1, HV2_SAMPLE_INT8, px, nullptr, nullptr, canvas.data()), 1);
  // The signed range is shifted by 128 and not scaled: -128 gives 0, -1 gives 127, 0 gives 128 and
  // 127 gives 255.
  const unsigned char want[4] = {0, 127, 128, 255};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(canvas[4 * i], want[i]);
    EXPECT_EQ(canvas[4 * i + 1], want[i]);
    // Alpha becomes opaque; the canvas started at 0, so this value was written by the painter.
    EXPECT_EQ(canvas[4 * i + 3], 255);
  }
}

// Two extremes of the stretch: no visible pixel to take a range from, and a range of zero width.
TEST(MapImageStretch, AllMaskedPaintsNothingAndAllEqualPaintsBlack) {
  std::vector<unsigned char> canvas(4 * 4, 77);
  auto *px = static_cast<float *>(std::malloc(4 * sizeof(float)));
  for (int i = 0; i < 4; i++) px[i] = 3.5f * i;
  // A mask of zeros hides all the pixels. The call still returns 1 and releases both buffers.
  EXPECT_EQ(hv2_paint_datagrid(2, 2, HV2_SAMPLE_FLOAT, px, filled(4, 0), nullptr, canvas.data()), 1);
  EXPECT_EQ(canvas, std::vector<unsigned char>(16, 77));
  auto *eq = static_cast<int *>(std::malloc(4 * sizeof(int)));
  for (int i = 0; i < 4; i++) eq[i] = -123456;
  // The lowest and the highest value are both -123456, so there is no range to divide by, and the
  // result must be black.
  EXPECT_EQ(hv2_paint_datagrid(2, 2, HV2_SAMPLE_INT32, eq, nullptr, nullptr, canvas.data()), 1);
  // The canvas still holds 77 from the call before, so a 0 here shows that the pixels were painted
  // and not skipped.
  for (int i = 0; i < 4; i++) EXPECT_EQ(canvas[4 * i], 0);
}

TEST(MapImageStretch, NoDataMatchUses16BitBands) {
  hv2_pixel *nd = hv2_create_pixel(HV2_SAMPLE_UINT16, HV2_PIXEL_MULTIBAND, 2);
  hv2_set_pixel_sample_uint16(nd, 0, 1000);
  hv2_set_pixel_sample_uint16(nd, 1, 65535);
  // The pixel has two bands, so the third value of each array is not compared. 65534 and 65535
  // differ only in their low byte, which a match on the high byte alone would miss.
  const unsigned short same[3] = {1000, 65535, 7}, other[3] = {1000, 65534, 7};
  EXPECT_EQ(hv2_pixel_matches_uint16(nd, same), 1);
  EXPECT_EQ(hv2_pixel_matches_uint16(nd, other), 0);
  // A NULL no-data pixel matches nothing, so without one no pixel counts as no-data.
  EXPECT_EQ(hv2_pixel_matches_uint16(nullptr, same), 0);
  hv2_destroy_pixel(nd);
}

}  // namespace
