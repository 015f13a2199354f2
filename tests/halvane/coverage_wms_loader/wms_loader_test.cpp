// The WMS tile loader on coverages made here: the section and level rows of the first call, the
// tile rows of the later ones, border footprints, the image layouts and the refused kinds; the
// rectangle list and the single-point test.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../../quorvex/metadata/metadata_test_util.h"
#include "../coverage/coverage_test_util.h"
#include "halvane/coverage/coverage.h"

namespace {

using metadata_test::Connection;

struct Cov : Connection {
  hv2_coverage *cvg = nullptr;
  hv2_section_statements st{};
  std::string name;
  // The steps depend on each other: the metadata and coverage tables come first, then the coverage
  // itself, then the object read back from the database, then the statements prepared for it by
  // name. The checks are EXPECT because googletest's ASSERT macros cannot be used in a
  // constructor, so a failed step is recorded and the next one still runs.
  Cov(const char *n, unsigned char sample, unsigned char pixel, unsigned char bands, unsigned char comp, double res,
      const hv2_palette *pal = nullptr)
      : name(n) {
    exec("SELECT InitSpatialMetaData(1, 'WGS84')");
    exec("SELECT CreateRasterCoveragesTable()");
    // The loader takes its no-data pixel from the record (none here), never from the coverage.
    hv2_pixel *nd = covtest::any_nodata(sample, pixel, bands);
    // One `res` serves both axes, and the 256 x 256 tile size and SRID 4326 must agree with what
    // record() fills in below.
    EXPECT_EQ(hv2_create_dbms_coverage(db, n, sample, pixel, bands, comp, 100, 256, 256, 4326, res, res, nd, pal), 0);
    hv2_destroy_pixel(nd);
    cvg = hv2_create_coverage_from_dbms(db, n);
    EXPECT_NE(cvg, nullptr);
    EXPECT_EQ(hv2_prepare_section_statements(db, n, &st), 1);
  }
  // A derived destructor runs before that of its base, so the statements and the coverage are
  // released while the Connection part still exists.
  ~Cov() {
    hv2_finalize_section_statements(&st);
    hv2_destroy_coverage(cvg);
  }
  // A record for a section of 300 x 300 pixels whose north-west corner is (10, 50).
  hv2_wms_tile_loader record(double res, const char *section_name) {
    // Value-initialisation leaves the fields not assigned here at zero or null. The image and the
    // tile's west and north edges differ from tile to tile, so the caller sets them before a load.
    // The handles and statements come from this fixture, so a record must not be used after its
    // Cov is gone.
    hv2_wms_tile_loader r{};
    unsigned char sample = 0, pixel = 0, bands = 0;
    hv2_get_coverage_type(cvg, &sample, &pixel, &bands);
    r.handle = db;
    r.coverage = cvg;
    r.section_name = section_name;
    r.section_width = r.section_height = 300;
    r.srid = 4326;
    // Rows run downwards, so y falls as the row number grows. With res 2.0 the section spans 600
    // units each way: x from 10 to 610 and y from 50 down to -550.
    r.section_minx = 10, r.section_maxy = 50, r.section_maxx = 10 + 300 * res, r.section_miny = 50 - 300 * res;
    r.sample_type = sample;
    r.num_bands = bands;
    unsigned char comp = 0;
    int quality = 0;
    hv2_get_coverage_compression(cvg, &comp, &quality);
    r.compression = comp;
    r.x_res = r.y_res = res;
    // 300 pixels are not a multiple of 256, so the second column and the second row hold only 44
    // pixels of the section. This is what makes the border footprints testable.
    r.tile_width = r.tile_height = 256;
    r.section_insert = st.section_insert;
    r.level_insert = st.level_insert;
    r.tile_insert = st.tile_insert;
    r.tile_data_insert = st.tile_data_insert;
    return r;
  }
};

// An image of the layout the loader reads, allocated at exactly its size.
unsigned char *image(unsigned char pixel, unsigned char fill) {
  // Three bytes per pixel for RGB (196608 in all) and four for the other kinds (262144). The exact
  // size lets a memory checker catch a read past the end. The buffer comes from malloc because the
  // loader releases it.
  const size_t size = pixel == HV2_PIXEL_RGB ? 256 * 256 * 3 : 256 * 256 * 4;
  auto *p = static_cast<unsigned char *>(std::malloc(size));
  std::memset(p, fill, size);
  return p;
}

// Each case loads three tiles through one record, then checks the section, level and tile rows
// together. The levels text holds x and y resolution at 1:1, 1:2, 1:4 and 1:8, so 2.0 doubles up
// to 16.0.
TEST(WmsTileLoader, FirstCallSectionLevelsAndBorderTiles) {
  struct Case {
    const char *name;
    unsigned char sample, pixel, bands, comp;
    const char *section_name;
    const char *levels;
  } cases[] = {
      {"gray", HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1, HV2_COMPRESSION_PNG, "tiles",
       "2.0|2.0|4.0|4.0|8.0|8.0|16.0|16.0"},
      {"rgb", HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3, HV2_COMPRESSION_JPEG, nullptr, "2.0|2.0|4.0|4.0|8.0|8.0|16.0|16.0"},
      // 1-bit tiles are decoded at 1:1 only: the reduced scales are not offered.
      {"mono", HV2_SAMPLE_1_BIT, HV2_PIXEL_MONOCHROME, 1, HV2_COMPRESSION_CCITTFAX4, "m",
       "2.0|2.0|NULL|NULL|NULL|NULL|NULL|NULL"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Cov cov(c.name, c.sample, c.pixel, c.bands, c.comp, 2.0);
    hv2_wms_tile_loader r = cov.record(2.0, c.section_name);
    // These three variables and the record live outside the tile loop because they carry state
    // between calls: the first call clears the flag and fills in the accumulator and the section
    // id, and the later calls go on with them.
    int first = 1;
    hv2_raster_statistics *stats = nullptr;
    int64_t section = -1;
    // Offsets in pixels from the section's north-west corner. At 2.0 units per pixel, {256, 0}
    // starts at x = 10 + 512 = 522 and {0, 256} at y = 50 - 512 = -462.
    const struct { unsigned col, row; } tiles[] = {{0, 0}, {256, 0}, {0, 256}};
    for (const auto &t : tiles) {
      // A new buffer is needed for each pass, since the call takes the image and sets the pointer
      // to null. For the 1-bit case both 0 and 200 count as foreground, because the background
      // value is 255.
      r.image = image(c.pixel, static_cast<unsigned char>(t.col == 0 && t.row == 0 ? 0 : 200));
      r.tile_minx = 10 + t.col * 2.0;
      r.tile_maxy = 50 - t.row * 2.0;
      EXPECT_EQ(hv2_load_wms_tile(&r, &first, &stats, &section), 1);
      EXPECT_EQ(r.image, nullptr);
      EXPECT_EQ(first, 0);
      EXPECT_NE(stats, nullptr);
      // Checked after each tile, so a later call that inserted a second section would fail at
      // once.
      EXPECT_EQ(cov.integer("SELECT count(*) FROM \"" + cov.name + "_sections\""), 1);
    }
    EXPECT_EQ(cov.integer("SELECT count(*) FROM \"" + cov.name + "_tiles\""), 3);
    EXPECT_EQ(cov.integer("SELECT count(*) FROM \"" + cov.name + "_tile_data\""), 3);
    // A null section name is stored as "WMS Service", the same text that goes into file_path for
    // every case. The rgb case covers this.
    const std::string name = c.section_name ? c.section_name : "WMS Service";
    EXPECT_EQ(cov.rows("SELECT section_id, section_name, file_path, width, height FROM \"" + cov.name + "_sections\""),
              std::vector<std::string>{std::to_string(section) + "|" + name + "|WMS Service|300|300"});
    EXPECT_EQ(cov.rows("SELECT x_resolution_1_1, y_resolution_1_1, x_resolution_1_2, y_resolution_1_2, "
                       "x_resolution_1_4, y_resolution_1_4, x_resolution_1_8, y_resolution_1_8 FROM \"" +
                       cov.name + "_levels\" WHERE pyramid_level = 0"),
              std::vector<std::string>{c.levels});
    // The right border tile ends at the section's maxx (610), the bottom one at its miny (-550).
    EXPECT_EQ(cov.rows("SELECT MbrMinX(geometry), MbrMaxX(geometry), MbrMinY(geometry), MbrMaxY(geometry) FROM \"" +
                       cov.name + "_tiles\" ORDER BY tile_id"),
              (std::vector<std::string>{"10.0|522.0|-462.0|50.0", "522.0|610.0|-462.0|50.0",
                                        "10.0|522.0|-550.0|-462.0"}));
    // The statistics are the caller's to store.
    EXPECT_EQ(hv2_update_section_statistics(cov.db, stats, section, cov.st.section_update), 1);
    hv2_destroy_raster_statistics(stats);
  }
}

TEST(WmsTileLoader, ImageLayouts) {
  Cov mono("mono", HV2_SAMPLE_1_BIT, HV2_PIXEL_MONOCHROME, 1, HV2_COMPRESSION_CCITTFAX4, 1.0);
  Cov gray("gray", HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1, HV2_COMPRESSION_PNG, 1.0);
  Cov rgb("rgb", HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3, HV2_COMPRESSION_PNG, 1.0);
  std::vector<unsigned char> four(256 * 256 * 4), three(256 * 256 * 3);
  // The step of 7 gives the four bytes of a pixel different values, so reading the wrong byte
  // shows up in the comparisons below.
  for (size_t i = 0; i < four.size(); i++) four[i] = static_cast<unsigned char>(i * 7 % 256);
  for (size_t i = 0; i < three.size(); i++) three[i] = static_cast<unsigned char>(i * 13 % 256);
  // The pattern puts 28 * i modulo 256 in the first byte of pixel i, which is a multiple of 4 and
  // so cannot be 255. The first pixel is therefore the one background pixel in the whole tile, and
  // 254 checks that nearly white is still foreground.
  four[0] = 255, four[4] = 254, four[8] = 0;
  int size = 0;
  hv2_raster *m = hv2_raster_from_wms_tile(mono.cvg, four.data());
  ASSERT_NE(m, nullptr);
  const unsigned char *mp = hv2_get_raster_pixels(m, &size);
  ASSERT_EQ(size, 256 * 256);
  EXPECT_EQ(mp[0], 0);  // 255 is the background
  EXPECT_EQ(mp[1], 1);
  EXPECT_EQ(mp[2], 1);
  // The first byte of each four-byte pixel decides the result; the other three have no influence.
  for (int i = 0; i < size; i++) ASSERT_EQ(mp[i], four[4 * i] == 255 ? 0 : 1) << i;
  hv2_destroy_raster(m);
  hv2_raster *g = hv2_raster_from_wms_tile(gray.cvg, four.data());
  ASSERT_NE(g, nullptr);
  const unsigned char *gp = hv2_get_raster_pixels(g, &size);
  ASSERT_EQ(size, 256 * 256);
  for (int i = 0; i < size; i++) ASSERT_EQ(gp[i], four[4 * i]) << i;
  hv2_destroy_raster(g);
  hv2_raster *c = hv2_raster_from_wms_tile(rgb.cvg, three.data());
  ASSERT_NE(c, nullptr);
  const unsigned char *cp = hv2_get_raster_pixels(c, &size);
  ASSERT_EQ(size, 196608);
  // RGB input is already three packed bytes per pixel, so the raster must match it byte for byte,
  // with the channel order kept.
  EXPECT_EQ(std::memcmp(cp, three.data(), three.size()), 0);
  hv2_destroy_raster(c);
  EXPECT_EQ(hv2_raster_from_wms_tile(nullptr, three.data()), nullptr);
  EXPECT_EQ(hv2_raster_from_wms_tile(rgb.cvg, nullptr), nullptr);
}

// Four coverage kinds that the loader cannot turn into a tile, followed by two single failures: a
// missing accumulator and an unsuitable compression. All of them must leave the image pointer
// null.
TEST(WmsTileLoader, RefusedKindsFreeTheImageAndKeepEarlierRows) {
  hv2_palette *pal = hv2_create_palette(2);
  hv2_set_palette_color(pal, 0, 0, 0, 0);
  hv2_set_palette_color(pal, 1, 255, 255, 255);
  struct Case {
    const char *name;
    unsigned char sample, pixel, bands, comp;
  } cases[] = {
      {"palette", HV2_SAMPLE_UINT8, HV2_PIXEL_PALETTE, 1, HV2_COMPRESSION_PNG},
      {"multi", HV2_SAMPLE_UINT8, HV2_PIXEL_MULTIBAND, 4, HV2_COMPRESSION_DEFLATE},
      {"grid", HV2_SAMPLE_FLOAT, HV2_PIXEL_DATAGRID, 1, HV2_COMPRESSION_DEFLATE},
      {"rgb16", HV2_SAMPLE_UINT16, HV2_PIXEL_RGB, 3, HV2_COMPRESSION_DEFLATE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Cov cov(c.name, c.sample, c.pixel, c.bands, c.comp, 1.0, pal);
    hv2_wms_tile_loader r = cov.record(1.0, "s");
    int first = 1;
    hv2_raster_statistics *stats = nullptr;
    int64_t section = -1;
    // Asking for grayscale gives the four-byte layout, the larger of the two, whatever the pixel
    // type of the case.
    r.image = image(HV2_PIXEL_GRAYSCALE, 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(hv2_load_wms_tile(&r, &first, &stats, &section), 0);
    // The whole captured text is compared, so an additional message would fail the test as well as
    // a missing one.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: unable to get a WMS tile\n");
    EXPECT_EQ(r.image, nullptr);
    // The flag is cleared although the call failed, in step with the section row that is already
    // stored.
    EXPECT_EQ(first, 0);
    // The section row written before the failure stays.
    EXPECT_EQ(cov.integer("SELECT count(*) FROM \"" + cov.name + "_sections\""), 1);
    EXPECT_EQ(cov.integer("SELECT count(*) FROM \"" + cov.name + "_tiles\""), 0);
    hv2_destroy_raster_statistics(stats);
  }
  hv2_destroy_palette(pal);
  // A later call without an accumulator fails silently and still frees the image.
  Cov gray("gray", HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1, HV2_COMPRESSION_PNG, 1.0);
  hv2_wms_tile_loader r = gray.record(1.0, "s");
  // With the flag at 0 the call counts as a later one, so it does not create the accumulator that
  // is missing here.
  int first = 0;
  hv2_raster_statistics *stats = nullptr;
  int64_t section = 1;
  r.image = image(HV2_PIXEL_GRAYSCALE, 9);
  testing::internal::CaptureStderr();
  EXPECT_EQ(hv2_load_wms_tile(&r, &first, &stats, &section), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(r.image, nullptr);
  // An encoding the coverage cannot take (JPEG of a 1-bit tile) fails with its message.
  Cov mono("mono", HV2_SAMPLE_1_BIT, HV2_PIXEL_MONOCHROME, 1, HV2_COMPRESSION_CCITTFAX4, 1.0);
  hv2_wms_tile_loader m = mono.record(1.0, "s");
  // The override touches the record alone; the coverage keeps CCITTFAX4. The tile can still be
  // read, so the failure comes at the encoding step and brings a different message from the one
  // above.
  m.compression = HV2_COMPRESSION_JPEG;
  // The flag goes back to 1 so that this call starts its own section and accumulator instead of
  // failing on the null one.
  first = 1;
  m.image = image(HV2_PIXEL_MONOCHROME, 255);
  testing::internal::CaptureStderr();
  EXPECT_EQ(hv2_load_wms_tile(&m, &first, &stats, &section), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: unable to encode a WMS tile\n");
  EXPECT_EQ(m.image, nullptr);
  hv2_destroy_raster_statistics(stats);
}

TEST(WmsTileLoader, RectangleListAndSinglePoint) {
  hv2_rect_list *list = hv2_create_rect_list();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->first, nullptr);
  // Each coordinate gets its own offset, so a swapped argument would show in minx or maxy.
  for (int i = 0; i < 3; i++) hv2_add_rect_to_list(list, i, i + 10, i + 20, i + 30);
  int n = 0;
  // `n` is both the node count and the expected minx, which proves that rectangles are appended in
  // order.
  for (const hv2_rect *r = list->first; r != nullptr; r = r->next, n++) {
    EXPECT_EQ(r->minx, n);
    EXPECT_EQ(r->maxy, n + 30);
    EXPECT_EQ(r->valid, 0);
    EXPECT_EQ(r->count, 0);
  }
  EXPECT_EQ(n, 3);
  EXPECT_EQ(list->last->minx, 2);
  // Adding to a null list must do nothing, just as destroying one must.
  hv2_add_rect_to_list(nullptr, 0, 0, 1, 1);
  hv2_destroy_rect_list(list);
  hv2_destroy_rect_list(nullptr);

  // The answer is 1 for exactly one point and nothing else: a second point, or a line or polygon
  // beside the point, makes it 0, and so does an empty collection.
  struct Case {
    int points, lines, polygons;
    int single;
  } cases[] = {{1, 0, 0, 1}, {2, 0, 0, 0}, {1, 1, 0, 0}, {0, 0, 0, 0}, {1, 0, 1, 0}, {0, 1, 0, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.points << c.lines << c.polygons);
    veskGeomColl *g = veskAllocGeomColl();
    for (int i = 0; i < c.points; i++) veskAddPointToGeomColl(g, i, i);
    for (int i = 0; i < c.lines; i++) veskAddLinestringToGeomColl(g, 2);
    for (int i = 0; i < c.polygons; i++) veskAddPolygonToGeomColl(g, 4, 0);
    // EXPECT lets the pass go on after a failure, so the collection is still freed.
    EXPECT_EQ(hv2_is_single_point(g), c.single);
    veskFreeGeomColl(g);
  }
  EXPECT_EQ(hv2_is_single_point(nullptr), 0);
}

}  // namespace
