// ASCII grid origin and destination: headers, cell text, conversions, tiles with their fill and
// masks, compatibility, the refused sizes and numbers, and the written files byte for byte.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "halvane/coverage/coverage.h"
#include "halvane/coverage/store/coverage_internal.h"

namespace {

// Gives a test its own new directory, so fixed file names such as "bad.asc" cannot collide between
// tests; the destructor removes it with its contents.
struct TempDir {
  std::string path;
  TempDir() {
    // mkdtemp replaces the six X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/ascii_grid_test_XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
  // Replaces a file of the same name, which the loops below use to feed one case after another
  // through one path.
  std::string write(const std::string &name, const std::string &text) const {
    const std::string p = path + "/" + name;
    // Binary mode keeps CR LF and a missing last line end exactly as given. The temporary stream
    // closes at the end of this statement, so the file is complete before its path is returned.
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
};

// Binary mode again, so that the CR LF line ends of written grids reach the comparison unchanged.
std::string read_file(const std::string &p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

const std::string kHeader = "ncols 3\nnrows 2\nxllcorner 100\nyllcorner 200\ncellsize 10\nNODATA_value -9999\n";

// Opens a grid through the public call and keeps what it printed; o is null after a refusal. The
// capture ends inside the constructor, and since googletest allows one stderr capture at a time,
// no Opened may be built while another capture is running.
struct Opened {
  hv2_ascii_grid_origin *o = nullptr;
  std::string err;
  Opened(const std::string &path, unsigned char sample, int srid = 4326) {
    testing::internal::CaptureStderr();
    // The library takes the SRID before the sample type, the reverse of this constructor's order.
    o = hv2_create_ascii_grid_origin(path.c_str(), srid, sample);
    err = testing::internal::GetCapturedStderr();
  }
  ~Opened() { hv2_destroy_ascii_grid_origin(o); }
};

// Builds an empty coverage with square tiles for the caller to destroy; more than one band turns
// the pixel type into multiband. Its sample type has to match the origin's before tiles can be
// asked for.
hv2_coverage *datagrid(unsigned char sample, unsigned tile, int srid = 4326, double res = 10, unsigned char bands = 1) {
  hv2_coverage *c = hv2_create_coverage("g", sample, bands == 1 ? HV2_PIXEL_DATAGRID : HV2_PIXEL_MULTIBAND, bands,
                                        HV2_COMPRESSION_NONE, 100, tile, tile, nullptr);
  if (c) hv2_set_coverage_georeference(c, srid, res, res);
  return c;
}

// The cells of a tile as doubles, row-major.
template <typename T>
std::vector<double> cells(const hv2_raster *r) {
  // The size is in bytes, and T must be the C++ type of the raster's sample, or the cells are
  // split wrongly. A double holds every 32-bit integer and every float exactly, so the tests can
  // compare with EXPECT_EQ. In a 256-pixel tile, row r and column c are at index r * 256 + c.
  int size = 0;
  const unsigned char *p = hv2_get_raster_pixels(r, &size);
  std::vector<double> out(static_cast<size_t>(size) / sizeof(T));
  for (size_t i = 0; i < out.size(); i++) {
    T v;
    std::memcpy(&v, p + i * sizeof(T), sizeof(T));
    out[i] = static_cast<double>(v);
  }
  return out;
}

// An open failure prints a message, as the last check shows, so the empty error text proves that
// these arguments are turned down before the file is tried.
TEST(AsciiOrigin, ArgumentsRefusedWithoutTouchingTheFile) {
  const struct {
    int srid;
    unsigned char sample;
  } cases[] = {
      {0, HV2_SAMPLE_INT16}, {-1, HV2_SAMPLE_INT16}, {4326, HV2_SAMPLE_1_BIT}, {4326, HV2_SAMPLE_4_BIT}, {4326, 0x00}};
  for (const auto &c : cases) {
    Opened g("/nonexistent/never_opened.asc", c.sample, c.srid);
    EXPECT_EQ(g.o, nullptr);
    EXPECT_EQ(g.err, "");
  }
  // Called directly because Opened takes a std::string, which cannot carry a null path.
  EXPECT_EQ(hv2_create_ascii_grid_origin(nullptr, 4326, HV2_SAMPLE_INT16), nullptr);
  Opened missing("/nonexistent/x.asc", HV2_SAMPLE_INT16);
  EXPECT_EQ(missing.err, "ASCII Origin: Unable to open /nonexistent/x.asc\n");
}

// Mixes upper and lower case, CR LF with LF, and rows before columns.
TEST(AsciiOrigin, HeaderKeywordsInAnyOrderAndCase) {
  TempDir t;
  const std::string p = t.write("h.asc",
                                "nrows 2\r\nNCOLS 3\nyllcenter 200\nXLLCENTER 100\ncellsize 10\nnodata_value -9999\n"
                                "1 2 3\n4 5 6\n");
  Opened g(p, HV2_SAMPLE_INT16);
  ASSERT_NE(g.o, nullptr) << g.err;
  double minx, miny, maxx, maxy, hr, vr;
  unsigned w, h;
  ASSERT_EQ(hv2_get_ascii_grid_origin_extent(g.o, &minx, &miny, &maxx, &maxy), 0);
  ASSERT_EQ(hv2_get_ascii_grid_origin_resolution(g.o, &hr, &vr), 0);
  ASSERT_EQ(hv2_get_ascii_grid_origin_size(g.o, &w, &h), 0);
  // The centre keywords do not shift the extent by half a cell: minx stays 100, maxx is 100 + 3 *
  // 10 = 130 and maxy is 200 + 2 * 10 = 220.
  EXPECT_EQ(std::vector<double>({minx, miny, maxx, maxy, hr, vr}), std::vector<double>({100, 200, 130, 220, 10, 10}));
  EXPECT_EQ(w, 3u);
  EXPECT_EQ(h, 2u);
  EXPECT_STREQ(hv2_get_ascii_grid_origin_path(g.o), p.c_str());
  unsigned char s, px, b;
  ASSERT_EQ(hv2_get_ascii_grid_origin_type(g.o, &s, &px, &b), 0);
  EXPECT_EQ(s, HV2_SAMPLE_INT16);
  EXPECT_EQ(px, HV2_PIXEL_DATAGRID);
  EXPECT_EQ(b, 1);
}

// Six header lines are needed, one for each quantity, with blanks and not tabs between word and
// number. The cells in rest are valid, so the header alone causes the refusal.
TEST(AsciiOrigin, InvalidHeaders) {
  const std::string rest = "1 2 3\n4 5 6\n";
  const char *headers[] = {
      "ncols 3\nnrows 2\nxllcorner 100\nyllcorner 200\ncellsize 10\nfoo 1\n",                 // no NODATA_value
      "ncols 3\nnrows 2\nxllcorner 100\nxllcenter 100\nyllcorner 200\ncellsize 10\n",         // both x keywords
      "ncols\t3\nnrows 2\nxllcorner 100\nyllcorner 200\ncellsize 10\nNODATA_value -9999\n",   // a tab
      "ncols 3\n\nnrows 2\nxllcorner 100\nyllcorner 200\ncellsize 10\nNODATA_value -9999\n",  // empty line
      "ncols 3\nnrows 2\nxllcorner 100\n",                                                    // too short
  };
  TempDir t;
  for (const char *hdr : headers) {
    const std::string p = t.write("bad.asc", std::string(hdr) + rest);
    Opened g(p, HV2_SAMPLE_INT16);
    EXPECT_EQ(g.o, nullptr) << hdr;
    EXPECT_EQ(g.err, "ASCII Origin: invalid Header found on " + p + "\n") << hdr;
  }
  // A header line longer than 1024 characters.
  const std::string p = t.write("long.asc", "ncols 3" + std::string(1100, ' ') + "\n" + kHeader.substr(8) + rest);
  // The rest of the header is intact, since substr(8) removed only its own ncols line. What is
  // wrong is the length of the new first line, 7 + 1100 = 1107 characters.
  Opened g(p, HV2_SAMPLE_INT16);
  EXPECT_EQ(g.o, nullptr);
  EXPECT_EQ(g.err, "ASCII Origin: invalid Header found on " + p + "\n");
}

// The header's numbers are checked before the cells: several cases have too few rows or none, yet
// the message is about the size and not about a line that does not fit.
TEST(AsciiOrigin, RefusedSizesAndNumbers) {
  // The last case has a finite cell size, but three columns of 1e308 reach 3e308, beyond the
  // largest double of about 1.8e308, so the extent itself must be checked too. The case with 1e999
  // already fails as a single number.
  const struct {
    std::string text;
    const char *message;  // the reason after "ASCII Origin: "
  } cases[] = {
      {"ncols 0\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value 0\n",
       "ncols and nrows must be 1 to 65535"},
      {"ncols 3\nnrows 65536\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value 0\n1 2 3\n",
       "ncols and nrows must be 1 to 65535"},
      {"ncols -3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value 0\n",
       "ncols and nrows must be 1 to 65535"},
      // 2^32 + 3 would wrap onto 3 in 32 bits.
      {"ncols 4294967299\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value 0\n1 2 3\n4 5 6\n",
       "ncols and nrows must be 1 to 65535"},
      {"ncols 99999999999999999999999\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value 0\n",
       "ncols and nrows must be 1 to 65535"},
      {"ncols 3\nnrows 2\nxllcorner 1e999\nyllcorner 0\ncellsize 1\nNODATA_value 0\n1 2 3\n4 5 6\n",
       "number out of range"},
      {"ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1e308\nNODATA_value 0\n1 2 3\n4 5 6\n",
       "number out of range"},
  };
  TempDir t;
  for (const auto &c : cases) {
    const std::string p = t.write("r.asc", c.text);
    // Double is the widest sample type, so no cell conversion can be the cause of a refusal here.
    Opened g(p, HV2_SAMPLE_DOUBLE);
    EXPECT_EQ(g.o, nullptr) << c.text;
    EXPECT_EQ(g.err, std::string("ASCII Origin: ") + c.message + " on " + p + "\n") << c.text;
  }
}

// NaN, the infinities and values at and beyond the bounds, as words or as numbers, into FLOAT and
// into INT16 with and without the coverage's no-data value: the cell on line 8 (column 2 of row
// 2). Integer cells are clamped to the type's range and fractions truncated toward zero; FLOAT
// cells are rounded to the nearest single-precision value; NaN into an integer type takes the
// coverage's no-data value and without one refuses the grid.
TEST(AsciiOrigin, NotANumberAndInfinities) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  // Kept as a double, which represents the largest float exactly, because the table and the cells
  // are compared as doubles.
  const double float_max = std::numeric_limits<float>::max();
  const struct {
    const char *token;
    double as_float;       // NaN: the value NaN
    double int16_no_data;  // with the coverage's no-data value -9999
    // NaN can serve as the mark for a refusal because no INT16 cell can hold it.
    double int16_none;     // NaN: refused as not a number
  } cases[] = {
      {"nan", nan, -9999, nan},
      {"NaN", nan, -9999, nan},
      {"inf", inf, 32767, 32767},
      {"-inf", -inf, -32768, -32768},
      {"1e400", inf, 32767, 32767},
      {"-1e400", -inf, -32768, -32768},
      {"-Infinity", -inf, -32768, -32768},
      {"3.9e38", inf, 32767, 32767},
      {"-3.9e38", -inf, -32768, -32768},
      {"3.4028235e38", float_max, 32767, 32767},  // above the largest FLOAT, nearest to it
      {"12.7", 12.7f, 12, 12},
      {"-12.7", -12.7f, -12, -12},
      {"32767", 32767, 32767, 32767},
      {"32767.9", 32767.9f, 32767, 32767},
      {"32768", 32768, 32767, 32767},
      {"70000", 70000, 32767, 32767},
      {"-32768", -32768, -32768, -32768},
      {"-32768.9", -32768.9f, -32768, -32768},
      {"-40000", -40000, -32768, -32768},
  };
  // Used only for the second of the three readings below; the FLOAT one and the last INT16 one get
  // no no-data value.
  hv2_pixel *nd = hv2_create_pixel(HV2_SAMPLE_INT16, HV2_PIXEL_DATAGRID, 1);
  hv2_set_pixel_sample_int16(nd, -9999);
  TempDir t;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.token);
    const std::string p = t.write("n.asc", kHeader + "1 2 3\n4 " + c.token + " 6\n");
    // Reads the tested cell out of the first tile. The value of zero is not used, only its type,
    // which selects T for cells(). A missing tile gives -1, which no case expects.
    const auto cell = [](hv2_ascii_grid_origin *o, unsigned char sample, auto zero) {
      hv2_coverage *cov = datagrid(sample, 256);
      hv2_raster *r = hv2_get_tile_from_ascii_grid_origin(cov, o, 0, 0);
      double v = -1;
      // Row 1, column 1 of the tile, where the token stands between 4 and 6.
      if (r != nullptr) v = cells<decltype(zero)>(r)[256 + 1];
      hv2_destroy_raster(r);
      hv2_destroy_coverage(cov);
      return v;
    };
    Opened f(p, HV2_SAMPLE_FLOAT);
    ASSERT_NE(f.o, nullptr) << f.err;
    const double got = cell(f.o, HV2_SAMPLE_FLOAT, float{});
    // NaN is unequal to itself, so EXPECT_EQ could never confirm it.
    if (std::isnan(c.as_float))
      EXPECT_TRUE(std::isnan(got)) << got;
    else
      EXPECT_EQ(got, c.as_float);
    testing::internal::CaptureStderr();
    // The internal function also accepts the coverage's no-data pixel, which the public call used
    // by Opened has no parameter for. That is why stderr is captured by hand here.
    hv2_ascii_grid_origin *with = hv2cov::create_ascii_grid_origin(p.c_str(), 4326, HV2_SAMPLE_INT16, nd);
    const std::string with_err = testing::internal::GetCapturedStderr();
    ASSERT_NE(with, nullptr) << with_err;
    EXPECT_EQ(cell(with, HV2_SAMPLE_INT16, int16_t{}), c.int16_no_data);
    hv2_destroy_ascii_grid_origin(with);
    Opened none(p, HV2_SAMPLE_INT16);
    // Without a no-data value only the NaN tokens are refused; infinities still clamp, as inf
    // becomes 32767.
    if (std::isnan(c.int16_none)) {
      EXPECT_EQ(none.o, nullptr);
      EXPECT_EQ(none.err, "ASCII Origin: a cell on line 8 of " + p +
                              " is not a number, and the coverage has no no-data value for it\n");
    } else {
      ASSERT_NE(none.o, nullptr) << none.err;
      EXPECT_EQ(cell(none.o, HV2_SAMPLE_INT16, int16_t{}), c.int16_none);
    }
  }
  hv2_destroy_pixel(nd);
}

// Every integer type clamps at both ends of its range and truncates between.
TEST(AsciiOrigin, IntegerCellsClampAtBothEnds) {
  // The strings place values just outside, on and inside each bound. For UINT8, -3.7 gives 0,
  // 254.9 loses its fraction and gives 254, and 300 gives 255.
  const struct {
    unsigned char sample;
    const char *cells;  // low beyond, low bound, a fraction, high bound, high beyond, infinity
    double want[6];
  } cases[] = {
      {HV2_SAMPLE_INT8, "-129 -128 -3.7 127 128 inf", {-128, -128, -3, 127, 127, 127}},
      {HV2_SAMPLE_UINT8, "-3.7 0 254.9 255 300 inf", {0, 0, 254, 255, 255, 255}},
      {HV2_SAMPLE_INT16, "-40000 -32768 -2.5 32767 32768 -inf", {-32768, -32768, -2, 32767, 32767, -32768}},
      {HV2_SAMPLE_UINT16, "-1 0 65534.9 65535 65536 inf", {0, 0, 65534, 65535, 65535, 65535}},
      {HV2_SAMPLE_INT32,
       "-2147483649 -2147483648 7.9 2147483647 2147483648 -inf",
       {-2147483648.0, -2147483648.0, 7, 2147483647, 2147483647, -2147483648.0}},
      {HV2_SAMPLE_UINT32,
       "-0.5 0 4294967294.5 4294967295 4294967296 inf",
       {0, 0, 4294967294.0, 4294967295.0, 4294967295.0, 4294967295.0}},
  };
  TempDir t;
  for (const auto &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.sample));
    // One row of six columns puts cell i of the text at index i of the tile.
    const std::string p =
        t.write("c.asc", std::string("ncols 6\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 10\nNODATA_value -9999\n") +
                             c.cells + "\n");
    Opened g(p, c.sample);
    ASSERT_NE(g.o, nullptr) << g.err;
    hv2_coverage *cov = datagrid(c.sample, 256);
    hv2_raster *r = hv2_get_tile_from_ascii_grid_origin(cov, g.o, 0, 0);
    ASSERT_NE(r, nullptr);
    for (int i = 0; i < 6; i++) {
      double v = 0;
      // The element type has to follow the sample type, because cells() steps through the buffer
      // by sizeof(T).
      switch (c.sample) {
        case HV2_SAMPLE_INT8: v = cells<int8_t>(r)[i]; break;
        case HV2_SAMPLE_UINT8: v = cells<uint8_t>(r)[i]; break;
        case HV2_SAMPLE_INT16: v = cells<int16_t>(r)[i]; break;
        case HV2_SAMPLE_UINT16: v = cells<uint16_t>(r)[i]; break;
        case HV2_SAMPLE_INT32: v = cells<int32_t>(r)[i]; break;
        default: v = cells<uint32_t>(r)[i]; break;
      }
      EXPECT_EQ(v, c.want[i]) << "cell " << i;
    }
    hv2_destroy_raster(r);
    hv2_destroy_coverage(cov);
  }
}

// The grid's NODATA cells (-9999) into coverages whose no-data value differs (-1): they become
// the coverage's value; into a coverage without one the grid is refused, naming the first line
// holding such a cell. Read on its own the grid keeps the cells as they are.
TEST(AsciiOrigin, NoDataCellsTakeTheCoveragesValue) {
  TempDir t;
  const std::string p = t.write("nd.asc", kHeader + "1 2 3\n4 -9999 6\n");
  const std::string first_row = t.write("nd1.asc", kHeader + "-9999 2 3\n4 -9999 6\n");
  for (unsigned char sample : {HV2_SAMPLE_INT16, HV2_SAMPLE_FLOAT, HV2_SAMPLE_DOUBLE, HV2_SAMPLE_UINT8}) {
    SCOPED_TRACE(static_cast<int>(sample));
    hv2_pixel *nd = hv2_create_pixel(sample, HV2_PIXEL_DATAGRID, 1);
    switch (sample) {
      case HV2_SAMPLE_INT16: hv2_set_pixel_sample_int16(nd, -1); break;
      case HV2_SAMPLE_FLOAT: hv2_set_pixel_sample_float(nd, -1.0f); break;
      case HV2_SAMPLE_DOUBLE: hv2_set_pixel_sample_double(nd, -1.0); break;
      // -1 does not fit an unsigned byte, so 255 stands in as the coverage's value. The grid's
      // -9999 does not fit either: had it been clamped like an ordinary cell it would be 0, so
      // finding 255 shows that NODATA is recognised before the conversion.
      default: hv2_set_pixel_sample_uint8(nd, 0, 255);
    }
    const double want = sample == HV2_SAMPLE_UINT8 ? 255 : -1;
    hv2_ascii_grid_origin *o = hv2cov::create_ascii_grid_origin(p.c_str(), 4326, sample, nd);
    ASSERT_NE(o, nullptr);
    hv2_coverage *cov = datagrid(sample, 256);
    hv2_raster *r = hv2_get_tile_from_ascii_grid_origin(cov, o, 0, 0);
    ASSERT_NE(r, nullptr);
    std::vector<double> v;
    switch (sample) {
      case HV2_SAMPLE_INT16: v = cells<int16_t>(r); break;
      case HV2_SAMPLE_FLOAT: v = cells<float>(r); break;
      case HV2_SAMPLE_DOUBLE: v = cells<double>(r); break;
      default: v = cells<uint8_t>(r);
    }
    // Index 256 starts row 1; checking 4 and 6 as well shows that the neighbouring cells are left
    // alone.
    EXPECT_EQ(std::vector<double>(v.begin() + 256, v.begin() + 259), std::vector<double>({4, want, 6}));
    hv2_destroy_raster(r);
    hv2_destroy_coverage(cov);
    hv2_destroy_ascii_grid_origin(o);
    hv2_destroy_pixel(nd);
    for (const auto &[path, line] : {std::pair<std::string, int>{p, 8}, {first_row, 7}}) {
      testing::internal::CaptureStderr();
      // The null pixel stands for a coverage without a no-data value. Unlike the public call
      // below, which keeps -9999, this one refuses the grid.
      EXPECT_EQ(hv2cov::create_ascii_grid_origin(path.c_str(), 4326, sample, nullptr), nullptr);
      EXPECT_EQ(testing::internal::GetCapturedStderr(), "ASCII Origin: a NODATA cell on line " + std::to_string(line) +
                                                            " of " + path +
                                                            ", and the coverage has no no-data value for it\n");
    }
  }
  // No coverage takes part in this opening, so there is nothing to replace -9999 with and nothing
  // to refuse.
  Opened alone(p, HV2_SAMPLE_INT16);
  ASSERT_NE(alone.o, nullptr) << alone.err;
  hv2_coverage *cov = datagrid(HV2_SAMPLE_INT16, 256);
  hv2_raster *r = hv2_get_tile_from_ascii_grid_origin(cov, alone.o, 0, 0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(cells<int16_t>(r)[257], -9999);
  hv2_destroy_raster(r);
  hv2_destroy_coverage(cov);
}

TEST(AsciiOrigin, CellTextRowsAndMalformedGrids) {
  TempDir t;
  // Blanks, CR LF, an empty line and no line end after the last value.
  {
    // The empty line between the rows must not count as a row, or 4 5 6 would be taken for a third
    // one.
    Opened g(t.write("c.asc", kHeader + " 1 2  3\r\n\r\n4 5 6"), HV2_SAMPLE_INT32);
    ASSERT_NE(g.o, nullptr) << g.err;
    hv2_coverage *cov = datagrid(HV2_SAMPLE_INT32, 256);
    hv2_raster *r = hv2_get_tile_from_ascii_grid_origin(cov, g.o, 0, 0);
    ASSERT_NE(r, nullptr);
    const std::vector<double> v = cells<int32_t>(r);
    EXPECT_EQ(std::vector<double>(v.begin(), v.begin() + 3), std::vector<double>({1, 2, 3}));
    EXPECT_EQ(std::vector<double>(v.begin() + 256, v.begin() + 259), std::vector<double>({4, 5, 6}));
    hv2_destroy_raster(r);
    hv2_destroy_coverage(cov);
  }
  // In order: a short first row, a long first row, a row too many, a short last row, a missing
  // row, and a last row with a value of 1102 characters less the two it needs to read as 4 and 5.
  const std::vector<std::string> bodies = {
      "1 2\n4 5 6\n", "1 2 3 4\n4 5 6\n", "1 2 3\n4 5 6\n7 8 9\n",
      "1 2 3\n4 5\n", "1 2 3\n",          "1 2 3\n4 5 " + std::string(1100, '6') + "\n"};
  // Each refusal names the line where the grid stops fitting its header.
  const int lines[] = {8, 7, 9, 9, 8, 8};
  for (size_t i = 0; i < bodies.size(); i++) {
    const std::string p = t.write("m.asc", kHeader + bodies[i]);
    Opened g(p, HV2_SAMPLE_INT32);
    EXPECT_EQ(g.o, nullptr) << bodies[i];
    EXPECT_EQ(g.err, "ASCII Origin: line " + std::to_string(lines[i]) + " of " + p +
                         " does not fit a grid of 3 columns and 2 rows\n")
        << bodies[i];
  }
}

// Covers the fractions just past a bound: -128.9 as INT8 and 255.9 as UINT8 end up on the bound
// itself. The text has no line end after the last cell.
TEST(AsciiOrigin, ConversionsToEverySampleType) {
  // The FLOAT expectations go through float first, because 0.1f widened to double differs from
  // 0.1.
  const struct {
    unsigned char sample;
    const char *text;
    std::vector<double> want;
  } cases[] = {
      {HV2_SAMPLE_UINT8, "-0.5 255.9 12.9", {0, 255, 12}},
      {HV2_SAMPLE_INT8, "-128.9 127 -3.7", {-128, 127, -3}},
      {HV2_SAMPLE_INT16, "32767 -32768 7", {32767, -32768, 7}},
      {HV2_SAMPLE_UINT16, "0 65535.5 65535", {0, 65535, 65535}},
      {HV2_SAMPLE_INT32, "2147483647 -2147483648 -1.5", {2147483647, -2147483648.0, -1}},
      {HV2_SAMPLE_UINT32, "0 4294967295.9 4294967295", {0, 4294967295.0, 4294967295.0}},
      {HV2_SAMPLE_FLOAT, "0.1 -2.5 1e30", {static_cast<double>(0.1f), -2.5, static_cast<double>(1e30f)}},
      {HV2_SAMPLE_DOUBLE, "0.1 -2.5 1e300", {0.1, -2.5, 1e300}},
  };
  TempDir t;
  for (const auto &c : cases) {
    const std::string p =
        t.write("v.asc",
                std::string("ncols 3\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 10\nNODATA_value 0\n") + c.text);
    // The header's NODATA value is 0 and some cells are 0 as well; read without a coverage they
    // stay 0 and do not stop the grid from opening.
    Opened g(p, c.sample);
    ASSERT_NE(g.o, nullptr) << c.text << g.err;
    hv2_coverage *cov = datagrid(c.sample, 256);
    hv2_raster *r = hv2_get_tile_from_ascii_grid_origin(cov, g.o, 0, 0);
    ASSERT_NE(r, nullptr);
    std::vector<double> v;
    switch (c.sample) {
      case HV2_SAMPLE_INT8: v = cells<int8_t>(r); break;
      case HV2_SAMPLE_UINT8: v = cells<uint8_t>(r); break;
      case HV2_SAMPLE_INT16: v = cells<int16_t>(r); break;
      case HV2_SAMPLE_UINT16: v = cells<uint16_t>(r); break;
      case HV2_SAMPLE_INT32: v = cells<int32_t>(r); break;
      case HV2_SAMPLE_UINT32: v = cells<uint32_t>(r); break;
      case HV2_SAMPLE_FLOAT: v = cells<float>(r); break;
      default: v = cells<double>(r);
    }
    EXPECT_EQ(std::vector<double>(v.begin(), v.begin() + 3), c.want) << c.text;
    hv2_destroy_raster(r);
    hv2_destroy_coverage(cov);
  }
}

// A w x h grid whose cell (r, c) holds r * 1000 + c.
std::string numbered_grid(unsigned w, unsigned h, const char *nodata = "-9999") {
  // Cell values are distinct only up to 1000 columns, since beyond that row 0 would run into the
  // numbers of row 1. The widest grid below has 512.
  std::string s = "ncols " + std::to_string(w) + "\nnrows " + std::to_string(h) +
                  "\nxllcorner 0\nyllcorner 0\ncellsize 10\nNODATA_value " + nodata + "\n";
  for (unsigned r = 0; r < h; r++) {
    // Blanks separate the cells and the line end follows the last one, so no row has a trailing
    // blank.
    for (unsigned c = 0; c < w; c++) s += std::to_string(r * 1000 + c) + (c + 1 < w ? " " : "\n");
  }
  return s;
}

// A 300 x 200 grid needs two tiles of 256, and neither is full: the first lacks 56 rows, the
// second also has just 300 - 256 = 44 columns of data.
TEST(AsciiOrigin, EdgeTilesFillAndMasks) {
  TempDir t;
  Opened g(t.write("e.asc", numbered_grid(300, 200)), HV2_SAMPLE_INT32);
  ASSERT_NE(g.o, nullptr) << g.err;
  hv2_coverage *cov = datagrid(HV2_SAMPLE_INT32, 256);
  // Row and column are cell offsets into the grid, not tile numbers, so the second tile starts at
  // column 256. It is fetched first, ahead of the tile to its left.
  const struct { unsigned row, col, valid_cols, valid_rows; } cases[] = {{0, 256, 44, 200}, {0, 0, 256, 200}};
  for (const auto &c : cases) {
    hv2_raster *r = hv2_get_tile_from_ascii_grid_origin(cov, g.o, c.row, c.col);
    ASSERT_NE(r, nullptr);
    const std::vector<double> v = cells<int32_t>(r);
    int mask_size = 0;
    // One byte per pixel: 1 where the grid has a cell, 0 where the tile is filled up.
    const unsigned char *mask = hv2_get_raster_mask(r, &mask_size);
    ASSERT_NE(mask, nullptr);
    ASSERT_EQ(mask_size, 256 * 256);
    for (unsigned y = 0; y < 256; y++)
      for (unsigned x = 0; x < 256; x++) {
        const bool inside = x < c.valid_cols && y < c.valid_rows;
        ASSERT_EQ(mask[y * 256 + x], inside ? 1 : 0) << x << "," << y;
        // In the tile at column 256, the pixel at x = 5, y = 1 must hold 1 * 1000 + 256 + 5 =
        // 1261, while x = 44 is already fill.
        ASSERT_EQ(v[y * 256 + x], inside ? (c.row + y) * 1000.0 + c.col + x : -9999.0) << x << "," << y;
      }
    hv2_destroy_raster(r);
  }
  hv2_destroy_coverage(cov);
}

// Fill is converted differently from cells: it wraps where they clamp. For -9999, UINT16 gets
// 65536 - 9999 = 55537, UINT8 gets 55537 mod 256 = 241, and INT8 reads the same byte as 241 - 256
// = -15. Clamping would give 0, 0 and -128.
TEST(AsciiOrigin, FillValueKeepsTheLowBits) {
  const struct {
    unsigned char sample;
    double fill;
  } cases[] = {{HV2_SAMPLE_INT16, -9999}, {HV2_SAMPLE_INT32, -9999}, {HV2_SAMPLE_UINT16, 55537},
               {HV2_SAMPLE_UINT8, 241},   {HV2_SAMPLE_INT8, -15},    {HV2_SAMPLE_DOUBLE, -9999}};
  TempDir t;
  for (const auto &c : cases) {
    // Cells every sample type holds; the fill is what the tile's pixels past them take.
    Opened g(t.write("n.asc",
                     "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 10\nNODATA_value -9999\n0 1\n2 3\n"),
             c.sample);
    ASSERT_NE(g.o, nullptr) << g.err;
    hv2_coverage *cov = datagrid(c.sample, 256);
    hv2_raster *r = hv2_get_tile_from_ascii_grid_origin(cov, g.o, 0, 0);
    ASSERT_NE(r, nullptr);
    std::vector<double> v;
    switch (c.sample) {
      case HV2_SAMPLE_INT8: v = cells<int8_t>(r); break;
      case HV2_SAMPLE_UINT8: v = cells<uint8_t>(r); break;
      case HV2_SAMPLE_INT16: v = cells<int16_t>(r); break;
      case HV2_SAMPLE_UINT16: v = cells<uint16_t>(r); break;
      case HV2_SAMPLE_INT32: v = cells<int32_t>(r); break;
      default: v = cells<double>(r);
    }
    // The last pixel of the tile is far outside the 2 x 2 grid, so it is fill.
    EXPECT_EQ(v.back(), c.fill);
    hv2_destroy_raster(r);
    hv2_destroy_coverage(cov);
  }
}

// A tile origin has to be a multiple of the tile size. A column equal to the grid's width is still
// accepted, one further tile to the right is not.
TEST(AsciiOrigin, TileOriginsAccepted) {
  TempDir t;
  Opened g(t.write("w.asc", numbered_grid(512, 3)), HV2_SAMPLE_INT32);
  ASSERT_NE(g.o, nullptr);
  hv2_coverage *cov = datagrid(HV2_SAMPLE_INT32, 256);
  // Column 512 is the first one past the 512 columns, so the tile holds no cell at all: its mask
  // is all 0 and its pixels are all -9999.
  hv2_raster *all_fill = hv2_get_tile_from_ascii_grid_origin(cov, g.o, 0, 512);
  ASSERT_NE(all_fill, nullptr);
  int mask_size = 0;
  const unsigned char *mask = hv2_get_raster_mask(all_fill, &mask_size);
  ASSERT_NE(mask, nullptr);
  for (int i = 0; i < mask_size; i++) ASSERT_EQ(mask[i], 0);
  for (double v : cells<int32_t>(all_fill)) ASSERT_EQ(v, -9999);
  hv2_destroy_raster(all_fill);
  EXPECT_EQ(hv2_get_tile_from_ascii_grid_origin(cov, g.o, 0, 768), nullptr);
  // Lies inside the grid but is not on a tile boundary.
  EXPECT_EQ(hv2_get_tile_from_ascii_grid_origin(cov, g.o, 0, 100), nullptr);
  EXPECT_EQ(hv2_get_tile_from_ascii_grid_origin(cov, g.o, 256, 0), nullptr);  // beyond the 3 rows
  // Tiles in any order and more than once.
  for (int i = 0; i < 2; i++) {
    hv2_raster *r = hv2_get_tile_from_ascii_grid_origin(cov, g.o, 0, 256);
    ASSERT_NE(r, nullptr);
    // Row 1, column 5 of the tile at column 256, so 1261 both times, even after the tiles
    // requested and refused before it.
    EXPECT_EQ(cells<int32_t>(r)[256 + 5], 1000 + 256 + 5);
    hv2_destroy_raster(r);
  }
  hv2_destroy_coverage(cov);
}

// The answer is 1 for a match, 0 for a mismatch and -1 for a missing argument.
TEST(AsciiOrigin, Compatibility) {
  TempDir t;
  Opened g(t.write("c.asc", numbered_grid(2, 2)), HV2_SAMPLE_INT16);
  ASSERT_NE(g.o, nullptr);
  // The grid's cell size is 10. A coverage resolution off by 0.05 either way still matches and one
  // off by 0.2 does not. The last case differs from the grid in both sample type and band count.
  const struct {
    unsigned char sample, bands;
    int srid;
    double res;
    int want;
  } cases[] = {
      {HV2_SAMPLE_INT16, 1, 4326, 10, 1},   {HV2_SAMPLE_INT16, 1, 4326, 10.05, 1}, {HV2_SAMPLE_INT16, 1, 4326, 9.95, 1},
      {HV2_SAMPLE_INT16, 1, 4326, 10.2, 0}, {HV2_SAMPLE_INT16, 1, 3857, 10, 0},    {HV2_SAMPLE_INT32, 1, 4326, 10, 0},
      {HV2_SAMPLE_UINT16, 2, 4326, 10, 0},
  };
  for (const auto &c : cases) {
    hv2_coverage *cov = datagrid(c.sample, 256, c.srid, c.res, c.bands);
    ASSERT_NE(cov, nullptr);
    EXPECT_EQ(hv2_eval_ascii_grid_origin_compatibility(cov, g.o), c.want) << c.res << " " << c.srid;
    hv2_destroy_coverage(cov);
  }
  EXPECT_EQ(hv2_eval_ascii_grid_origin_compatibility(nullptr, g.o), -1);
}

// Fixes the order of calls: the header once, then one call per row, then finish and destroy. A
// call out of turn returns -1.
TEST(AsciiDestination, WholeFileByteForByte) {
  TempDir t;
  const std::string p = t.path + "/out.asc";
  // Allocated on the heap because the destination takes the buffer over; the test does not free it
  // after a successful creation.
  auto *px = static_cast<unsigned char *>(std::malloc(4));
  const unsigned char v[4] = {1, 2, 3, 4};
  std::memcpy(px, v, 4);
  // After the path come width, height, cell size, lower-left x and y, the switch for the centre
  // keywords, the no-data value and the number of decimals.
  hv2_ascii_grid_destination *d =
      hv2_create_ascii_grid_destination(p.c_str(), 2, 2, 10, 100, 200, 0, -9999, 4, px, 4, HV2_SAMPLE_UINT8);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(hv2_write_ascii_grid_scanlines(d, nullptr), -1);  // before the header
  ASSERT_EQ(hv2_write_ascii_grid_header(d), 0);
  EXPECT_EQ(hv2_write_ascii_grid_header(d), -1);
  int rows = 0;
  ASSERT_EQ(hv2_write_ascii_grid_scanlines(d, &rows), 0);
  EXPECT_EQ(rows, 1);
  ASSERT_EQ(hv2_write_ascii_grid_scanlines(d, &rows), 0);
  EXPECT_EQ(rows, 2);
  // With both rows written a further call fails and leaves the counter at 2.
  EXPECT_EQ(hv2_write_ascii_grid_scanlines(d, &rows), -1);
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(hv2_finish_ascii_grid_destination(d), 0);
  hv2_destroy_ascii_grid_destination(d);
  // Header numbers have eight decimals whatever the requested 4, while cells drop trailing zeros.
  // A cell starts with a blank, also at the start of a row.
  EXPECT_EQ(read_file(p),
            "ncols 2\r\nnrows 2\r\nxllcorner 100.00000000\r\nyllcorner 200.00000000\r\ncellsize 10.00000000\r\n"
            "NODATA_value -9999.00000000\r\n 1 2\r\n 3 4\r\n");
}

TEST(AsciiDestination, CenteredKeywordsAndAccessors) {
  TempDir t;
  const std::string p = t.path + "/c.asc";
  auto *px = static_cast<unsigned char *>(std::malloc(8));
  const double cell = -0.25;
  std::memcpy(px, &cell, 8);
  // The 1 after the coordinates selects xllcenter and yllcenter. The coordinates are written as
  // given, without moving them by half a cell.
  hv2_ascii_grid_destination *d =
      hv2_create_ascii_grid_destination(p.c_str(), 1, 1, 0.5, -3.5, 7, 1, 0, 25, px, 8, HV2_SAMPLE_DOUBLE);
  ASSERT_NE(d, nullptr);
  unsigned w, h;
  double x, y, cs;
  EXPECT_EQ(hv2_get_ascii_grid_destination_size(d, &w, &h), 0);
  EXPECT_EQ(hv2_get_ascii_grid_destination_lower_left(d, &x, &y), 0);
  EXPECT_EQ(hv2_get_ascii_grid_destination_resolution(d, &cs), 0);
  EXPECT_EQ(std::vector<double>({double(w), double(h), x, y, cs}), std::vector<double>({1, 1, -3.5, 7, 0.5}));
  EXPECT_STREQ(hv2_get_ascii_grid_destination_path(d), p.c_str());
  ASSERT_EQ(hv2_write_ascii_grid_header(d), 0);
  ASSERT_EQ(hv2_write_ascii_grid_scanlines(d, nullptr), 0);
  // Destroyed without a call to finish; the comparison below shows that the file is complete all
  // the same.
  hv2_destroy_ascii_grid_destination(d);
  EXPECT_EQ(read_file(p),
            "ncols 1\r\nnrows 1\r\nxllcenter -3.50000000\r\nyllcenter 7.00000000\r\ncellsize 0.50000000\r\n"
            "NODATA_value 0.00000000\r\n -0.25\r\n");
}

// Argument errors must be found before the file is opened, as the last check confirms that no
// r.asc was created by any of these calls.
TEST(AsciiDestination, RefusedArguments) {
  TempDir t;
  // On the stack, unlike in the tests above: a refused call must leave the buffer to the caller,
  // since freeing this one would be invalid.
  unsigned char px[4] = {0, 0, 0, 0};
  const std::string p = t.path + "/r.asc";
  // The calls on p each break one rule: no path, no pixels, 3 bytes for 4 cells, an unsupported
  // sample type. The oversized one passes 0 because 65536 * 65536 * 8 = 2^35 has only zeros in its
  // low 32 bits.
  EXPECT_EQ(hv2_create_ascii_grid_destination(nullptr, 2, 2, 1, 0, 0, 0, 0, 2, px, 4, HV2_SAMPLE_UINT8), nullptr);
  EXPECT_EQ(hv2_create_ascii_grid_destination(p.c_str(), 2, 2, 1, 0, 0, 0, 0, 2, nullptr, 4, HV2_SAMPLE_UINT8),
            nullptr);
  EXPECT_EQ(hv2_create_ascii_grid_destination(p.c_str(), 2, 2, 1, 0, 0, 0, 0, 2, px, 3, HV2_SAMPLE_UINT8), nullptr);
  EXPECT_EQ(hv2_create_ascii_grid_destination(p.c_str(), 2, 2, 1, 0, 0, 0, 0, 2, px, 4, HV2_SAMPLE_1_BIT), nullptr);
  // 65536 x 65536 cells of 8 bytes do not fit an int size: never matched by a wrapped product.
  EXPECT_EQ(hv2_create_ascii_grid_destination(p.c_str(), 65536, 65536, 1, 0, 0, 0, 0, 2, px, 0, HV2_SAMPLE_DOUBLE),
            nullptr);
  // These arguments are valid, so the call gets as far as opening the file, and that failure is
  // reported on stderr.
  testing::internal::CaptureStderr();
  EXPECT_EQ(hv2_create_ascii_grid_destination("/nonexistent/dir/x.asc", 2, 2, 1, 0, 0, 0, 0, 2, px, 4,
                                              HV2_SAMPLE_UINT8),
            nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ASCII Destination: Unable to open /nonexistent/dir/x.asc\n");
  EXPECT_EQ(access(p.c_str(), F_OK), -1);
}

// The digits are an upper limit on decimals: 12.5 with 3 stays 12.5. With 0 or fewer the value is
// rounded to a whole number, and the zeros of 10 and 100 must survive the removal of trailing
// ones.
TEST(AsciiDestination, CellTexts) {
  const struct {
    double value;
    int digits;
    const char *text;
  } cases[] = {{12.5, 3, " 12.5"}, {7, 3, " 7"},      {-0.25, 3, " -0.25"},  {100, 3, " 100"},     {12.4, 0, " 12"},
               {10, 0, " 10"},     {12.4, -3, " 12"}, {0.125, 25, " 0.125"}, {-9999, 4, " -9999"}, {0, 2, " 0"}};
  for (const auto &c : cases) {
    char *t = hv2_format_ascii_grid_value(c.value, c.digits);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t, c.text) << c.value << " " << c.digits;
    // The text belongs to the caller and comes from SQLite's allocator, so free() would be the
    // wrong function for it.
    sqlite3_free(t);
  }
}

}  // namespace
