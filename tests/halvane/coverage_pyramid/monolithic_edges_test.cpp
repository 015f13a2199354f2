// Coverage-wide levels of DATAGRID, MULTIBAND, grey and RGB coverages, case by case: the block
// means of one tile (no-data majorities and ties, 0 as the no-data value of a DATAGRID without
// a no-data pixel, the DATAGRID mask left alone, the band mask counted), and the filling of one
// output tile from a tile query over stored tiles (offsets truncated toward zero, an offset a
// hair below a whole pixel taken as it, later tiles over earlier ones, a full mask dropped, a
// tile with no input).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "halvane/coverage/pyramid/pyramid_internal.h"

namespace {

struct Reduced {
  hv2_raster *r;
  ~Reduced() { hv2_destroy_raster(r); }
};

struct Pixel {
  hv2_pixel *p;
  ~Pixel() { hv2_destroy_pixel(p); }
};

hv2_pixel *int16_no_data(short v) {
  hv2_pixel *p = hv2_create_pixel(HV2_SAMPLE_INT16, HV2_PIXEL_DATAGRID, 1);
  hv2_set_pixel_sample_int16(p, v);
  return p;
}

TEST(MonolithicEdges, DatagridBlocksOfFactorTwo) {
  const Pixel nd{int16_no_data(-9999)}, nd10{int16_no_data(10)}, nd_m10{int16_no_data(-10)};
  Pixel other{hv2_create_pixel(HV2_SAMPLE_INT32, HV2_PIXEL_DATAGRID, 1)};
  hv2_set_pixel_sample_int32(other.p, 5);
  const struct {
    const char *what;
    std::vector<short> block;
    const hv2_pixel *no_data;
    int value;  // what the reduced pixel holds
    int mask;
  } cases[] = {
      {"three -9999 and one 10 stay no-data", {-9999, -9999, -9999, 10}, nd.p, -9999, 0},
      {"two -9999 and two 10 stay no-data", {-9999, 10, -9999, 10}, nd.p, -9999, 0},
      {"one -9999 and 10, 11, 13 give 11", {-9999, 10, 11, 13}, nd.p, 11, 1},
      {"without a no-data pixel three zeros stay no-data", {0, 0, 0, 7}, nullptr, 0, 0},
      {"without a no-data pixel two zeros and two values tie: no-data", {0, 7, 0, 9}, nullptr, 0, 0},
      {"without a no-data pixel one zero is left out of the mean", {0, 7, 8, 12}, nullptr, 9, 1},
      {"a no-data pixel of another sample type: 0 is the no-data value", {0, 0, 0, 5}, other.p, 0, 0},
      {"a no-data pixel of another sample type: its value 5 counts", {5, 5, 5, 0}, other.p, 5, 1},
      {"means truncate toward zero", {-3, -3, -2, -2}, nd.p, -2, 1},
      {"a mean on the no-data value moves one step up", {9, 11, 9, 11}, nd10.p, 11, 1},
      {"a mean of 10.5 truncated onto the no-data value 10 moves up", {11, 11, 11, 9}, nd10.p, 11, 1},
      {"a mean of -10.5 truncated onto the no-data value -10 moves down", {-11, -11, -11, -9}, nd_m10.p, -11, 1},
      {"without a no-data pixel a mean truncated to 0 stays 0", {1, 0, 0, 0}, nullptr, 0, 0},
      {"without a no-data pixel nothing moves", {1, -1, 1, 0}, nullptr, 0, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Reduced out{hv2pyr::rescale_datagrid_tile(2, 2, 2, reinterpret_cast<const unsigned char *>(c.block.data()),
                                              HV2_SAMPLE_INT16, c.no_data)};
    ASSERT_NE(out.r, nullptr);
    ASSERT_EQ(out.r->width, 1u);
    ASSERT_NE(out.r->mask, nullptr);
    short v = 0;
    std::memcpy(&v, out.r->pixels, 2);
    EXPECT_EQ(v, c.value);
    EXPECT_EQ(out.r->mask[0], c.mask);
  }
  // The means of a no-data value 10 that lands between: (9 + 9 + 9 + 12) / 4 = 9.75 -> 9 stays.
  const std::vector<short> below = {9, 9, 9, 12};
  Reduced b{hv2pyr::rescale_datagrid_tile(2, 2, 2, reinterpret_cast<const unsigned char *>(below.data()),
                                          HV2_SAMPLE_INT16, nd10.p)};
  short v = 0;
  std::memcpy(&v, b.r->pixels, 2);
  EXPECT_EQ(v, 9);
}

TEST(MonolithicEdges, BandBlocksOfFactorTwo) {
  Pixel nd{hv2_create_pixel(HV2_SAMPLE_UINT16, HV2_PIXEL_MULTIBAND, 2)};
  hv2_set_pixel_sample_uint16(nd.p, 0, 7);
  hv2_set_pixel_sample_uint16(nd.p, 1, 7);
  Pixel four{hv2_create_pixel(HV2_SAMPLE_UINT16, HV2_PIXEL_MULTIBAND, 4)};
  const struct {
    const char *what;
    std::vector<unsigned short> block;  // 4 pixels of 2 bands
    std::vector<unsigned char> mask;    // empty: none
    const hv2_pixel *no_data;
    int band0, band1, drawn;
  } cases[] = {
      {"1000, 1002, 1004 and 1006 give 1003", {1000, 1, 1002, 2, 1004, 3, 1006, 4}, {}, nullptr, 1003, 2, 1},
      {"three of four masked stay no-data whatever their values",
       {5, 5, 6, 6, 7, 1, 8, 8},
       {1, 0, 0, 0},
       nd.p,
       7,
       7,
       0},
      {"two masked and two valid tie: no-data", {5, 5, 6, 6, 8, 8, 9, 9}, {1, 1, 0, 0}, nullptr, 0, 0, 0},
      {"one masked: the mean of the other three", {5, 5, 6, 6, 7, 7, 9, 9}, {1, 1, 1, 0}, nullptr, 6, 6, 1},
      {"a pixel is no-data only with every band on it", {7, 7, 7, 1, 9, 9, 11, 11}, {}, nd.p, 9, 7, 1},
      {"a no-data pixel of another band count is no value", {7, 7, 7, 7, 7, 7, 9, 9}, {}, four.p, 7, 7, 1},
      {"a mean on the no-data pixel moves its farthest band", {6, 7, 8, 7, 6, 7, 8, 7}, {}, nd.p, 8, 7, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Reduced out{hv2pyr::rescale_multiband_tile(2, 2, 2, reinterpret_cast<const unsigned char *>(c.block.data()),
                                               c.mask.empty() ? nullptr : c.mask.data(), HV2_SAMPLE_UINT16,
                                               HV2_PIXEL_MULTIBAND, 2, c.no_data)};
    ASSERT_NE(out.r, nullptr);
    unsigned short v[2] = {};
    std::memcpy(v, out.r->pixels, 4);
    EXPECT_EQ(out.r->mask[0], c.drawn);
    EXPECT_EQ(v[0], c.band0);
    EXPECT_EQ(v[1], c.band1);
  }
}

// A database of stored tiles and the two statements a coverage-wide tile is filled with: the
// tile query (id, minx, maxy, in the order of the rows' position) and the tile data.
class TileStore {
 public:
  TileStore() {
    sqlite3_open(":memory:", &db_);
    sqlite3_exec(db_,
                 "CREATE TABLE q (pos INTEGER, tile_id INTEGER, minx DOUBLE, maxy DOUBLE);"
                 "CREATE TABLE d (tile_id INTEGER PRIMARY KEY, tile_data_odd BLOB, tile_data_even BLOB)",
                 nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db_,
                       "SELECT tile_id, minx, maxy FROM q WHERE ?1 IS NOT NULL AND ?2 IS NOT NULL AND ?3 IS NOT NULL "
                       "AND ?4 IS NOT NULL AND ?5 IS NOT NULL ORDER BY pos",
                       -1, &query_, nullptr);
    sqlite3_prepare_v2(db_, "SELECT tile_data_odd, tile_data_even FROM d WHERE tile_id = ?", -1, &data_, nullptr);
  }
  ~TileStore() {
    sqlite3_finalize(query_);
    sqlite3_finalize(data_);
    sqlite3_close(db_);
  }
  TileStore(const TileStore &) = delete;
  TileStore &operator=(const TileStore &) = delete;

  // Stores a w x h tile (its pixels and, when not empty, its mask) with its corner (minx, maxy).
  void add(unsigned w, unsigned h, unsigned char sample, unsigned char pixel, unsigned char bands,
           const std::vector<unsigned char> &px, const std::vector<unsigned char> &mask, double minx, double maxy) {
    auto *p = static_cast<unsigned char *>(std::malloc(px.size()));
    std::memcpy(p, px.data(), px.size());
    unsigned char *m = nullptr;
    if (!mask.empty()) {
      m = static_cast<unsigned char *>(std::malloc(mask.size()));
      std::memcpy(m, mask.data(), mask.size());
    }
    hv2_raster *r = hv2_create_raster(w, h, sample, pixel, bands, p, static_cast<int>(px.size()), nullptr, m,
                                      static_cast<int>(mask.size()), nullptr);
    ASSERT_NE(r, nullptr);
    unsigned char *odd = nullptr, *even = nullptr;
    int odd_size = 0, even_size = 0;
    ASSERT_EQ(hv2_raster_encode(r, HV2_COMPRESSION_NONE, &odd, &odd_size, &even, &even_size, 100, 1), 0);
    hv2_destroy_raster(r);
    const int id = ++tiles_;
    sqlite3_stmt *s = nullptr;
    sqlite3_prepare_v2(db_, "INSERT INTO d VALUES (?, ?, ?)", -1, &s, nullptr);
    sqlite3_bind_int(s, 1, id);
    sqlite3_bind_blob(s, 2, odd, odd_size, std::free);
    if (even != nullptr) sqlite3_bind_blob(s, 3, even, even_size, std::free);
    EXPECT_EQ(sqlite3_step(s), SQLITE_DONE);
    sqlite3_finalize(s);
    char *sql = sqlite3_mprintf("INSERT INTO q VALUES (%d, %d, %.17g, %.17g)", id, id, minx, maxy);
    sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    sqlite3_free(sql);
  }
  // The output tile w x h with its corner at (0, h) at resolution 1 of the new level.
  hv2pyr::MonoTile tile(unsigned w, unsigned h, unsigned char *pixels, int size, unsigned char **mask,
                        int *mask_size) const {
    return hv2pyr::MonoTile{0,         w,         h,      2,    1.0,  1.0,       0.0,    0.0,
                            double(w), double(h), pixels, size, mask, mask_size, query_, data_};
  }

 private:
  sqlite3 *db_ = nullptr;
  sqlite3_stmt *query_ = nullptr, *data_ = nullptr;
  int tiles_ = 0;
};

// An output tile's buffers: the pixels preset to 0x5A so that untouched bytes show.
struct OutTile {
  std::vector<unsigned char> px;
  unsigned char *mask;
  int mask_size;
  OutTile(unsigned w, unsigned h, size_t pixel_bytes)
      : px(w * h * pixel_bytes, 0x5A),
        mask(static_cast<unsigned char *>(std::malloc(w * h))),
        mask_size(static_cast<int>(w * h)) {
    std::memset(mask, 7, w * h);
  }
  ~OutTile() { std::free(mask); }
  OutTile(const OutTile &) = delete;
  OutTile &operator=(const OutTile &) = delete;
};

TEST(MonolithicEdges, DrawnTileWithoutInputsIsUntouched) {
  TileStore store;
  OutTile out(8, 8, 1);
  ASSERT_EQ(hv2pyr::fill_monolithic_tile_by_drawing(store.tile(8, 8, out.px.data(), 64, &out.mask, &out.mask_size),
                                                    nullptr, nullptr),
            1);
  ASSERT_EQ(out.mask_size, 64);
  for (int k = 0; k < 64; k++) {
    EXPECT_EQ(out.mask[k], 0) << k;
    EXPECT_EQ(out.px[k], 0x5A) << k;
  }
}

TEST(MonolithicEdges, DrawnGreyTilesAtTruncatedOffsets) {
  // Four opaque 8 x 8 grey tiles (value 10 * n) of the level below, each reduced by 2 to 4 x 4:
  // at level-below offsets (0, 0), (8, 0), (0, 8) and (8, 8) they cover the 8 x 8 output tile.
  TileStore full;
  for (int n = 0; n < 4; n++)
    full.add(8, 8, HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1, std::vector<unsigned char>(64, 10 * (n + 1)), {},
             (n % 2) * 4.0, 8.0 - (n / 2) * 4.0);
  OutTile a(8, 8, 1);
  ASSERT_EQ(hv2pyr::fill_monolithic_tile_by_drawing(full.tile(8, 8, a.px.data(), 64, &a.mask, &a.mask_size), nullptr,
                                                    nullptr),
            1);
  EXPECT_EQ(a.mask_size, 0) << "a full mask is dropped";
  EXPECT_EQ(a.mask, nullptr);
  EXPECT_EQ(a.px[0], 10);
  EXPECT_EQ(a.px[7], 20);
  EXPECT_EQ(a.px[7 * 8], 30);
  EXPECT_EQ(a.px[63], 40);

  // A tile at 1.5 pixels lands at column 1 (truncated), one at 2.9999999999999996 at column 3
  // (a hair below a whole pixel is that pixel); the later one is drawn over the earlier one.
  // Its first column is transparent: its first block, half opaque, is drawn with the opaque
  // pixels' colour, composed over what lies below.
  TileStore two;
  std::vector<unsigned char> half(64, 100), half_mask(64, 1);
  for (int i = 0; i < 8; i++) half_mask[i * 8] = 0;
  two.add(8, 8, HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1, std::vector<unsigned char>(64, 50), {}, 1.5, 8.0);
  two.add(8, 8, HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1, half, half_mask, 3.0 - 4.440892098500626e-16, 8.0);
  OutTile b(8, 8, 1);
  ASSERT_EQ(hv2pyr::fill_monolithic_tile_by_drawing(two.tile(8, 8, b.px.data(), 64, &b.mask, &b.mask_size), nullptr,
                                                    nullptr),
            1);
  ASSERT_EQ(b.mask_size, 64);
  const int want_mask[8] = {0, 1, 1, 1, 1, 1, 1, 0};
  // Column 3: the half-opaque 100 over the opaque 50 gives 75.
  const int want_px[8] = {0x5A, 50, 50, 75, 100, 100, 100, 0x5A};
  for (int i = 0; i < 8; i++)
    for (int j = 0; j < 8; j++) {
      const int k = i * 8 + j;
      EXPECT_EQ(b.mask[k], i < 4 ? want_mask[j] : 0) << i << "," << j;
      EXPECT_EQ(b.px[k], i < 4 ? want_px[j] : 0x5A) << i << "," << j;
    }
}

TEST(MonolithicEdges, DatagridTilesIgnoreTheirMask) {
  // An INT16 tile whose right half is masked but holds 3s, and whose left half holds 9s: the
  // mask is not consulted, so the right half is drawn with 3. A second tile at column 2.5
  // (truncated to 2) below it: its first row of blocks ties zeros (the no-data value without a
  // no-data pixel) with 20s and stays no-data.
  TileStore store;
  std::vector<unsigned char> px(8 * 8 * 2), mask(64, 1);
  for (int k = 0; k < 64; k++) {
    const short v = (k % 8) < 4 ? 9 : 3;
    std::memcpy(&px[2 * k], &v, 2);
    if (k % 8 >= 4) mask[k] = 0;
  }
  store.add(8, 8, HV2_SAMPLE_INT16, HV2_PIXEL_DATAGRID, 1, px, mask, 0.0, 8.0);
  std::vector<unsigned char> px2(8 * 8 * 2);
  for (int k = 0; k < 64; k++) {
    const short v = k < 8 ? 0 : 20;  // the first row zeros: with 0 as no-data, a tie
    std::memcpy(&px2[2 * k], &v, 2);
  }
  store.add(8, 8, HV2_SAMPLE_INT16, HV2_PIXEL_DATAGRID, 1, px2, {}, 2.5, 4.0);
  OutTile out(8, 8, 2);
  ASSERT_EQ(hv2pyr::fill_monolithic_datagrid_tile(store.tile(8, 8, out.px.data(), 128, &out.mask, &out.mask_size),
                                                  HV2_SAMPLE_INT16, nullptr),
            1);
  ASSERT_EQ(out.mask_size, 64);
  for (int i = 0; i < 8; i++)
    for (int j = 0; j < 8; j++) {
      const int k = i * 8 + j;
      short v = 0;
      std::memcpy(&v, &out.px[2 * k], 2);
      int want = 0, drawn = 0;
      if (i < 4) want = j < 2 ? 9 : (j < 4 ? 3 : 0), drawn = j < 4;
      if (i >= 4 && j >= 2 && j < 6) want = i == 4 ? 0 : 20, drawn = i != 4;
      EXPECT_EQ(out.mask[k], drawn) << i << "," << j;
      EXPECT_EQ(v, want) << i << "," << j;
    }
}

}  // namespace
