// raster_coverages on a viewer-like connection with Halvane's validators: its DDL in
// sqlite_master, a coverage refused without a no-data pixel, and every refusal of its triggers.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "../../quorvex/metadata/metadata_test_util.h"
#include "halvane/coverage/coverage.h"

namespace {

using metadata_test::Connection;

// Connection on which spatial metadata is initialised and Halvane's validators are registered
// before a test body runs. It does not create raster_coverages itself, so each test makes that
// call and checks its result. The last test uses a bare Connection instead, since its subject is
// the absence of the validators.
struct CoverageDb : Connection {
  CoverageDb() {
    exec("SELECT InitSpatialMetaData(1, 'WGS84')");
    // EXPECT and not ASSERT: gtest's fatal assertions expand to a return statement, which a
    // constructor cannot hold. A failed registration is recorded and the test body still runs.
    EXPECT_EQ(hv2_register_coverage_validators(db), SQLITE_OK);
  }
};

// Writes bytes as an SQL blob literal, high nibble first: the bytes 0x00 0x03 become x'0003'. A
// size of 0 gives x'', which SQLite reads as an empty blob and not as NULL.
std::string hexOf(const unsigned char *data, int size) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out = "x'";
  for (int i = 0; i < size; i++) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out + "'";
}

// The blob is an allocation separate from the pixel, so the pixel can be destroyed before the
// bytes are read. The bytes are copied into the hex string before the blob is released with free.
std::string pixelBlob(unsigned char sample, unsigned char pixel, unsigned char bands) {
  hv2_pixel *p = hv2_create_pixel(sample, pixel, bands);
  unsigned char *blob = nullptr;
  int size = 0;
  hv2_pixel_to_blob(p, &blob, &size);
  hv2_destroy_pixel(p);
  std::string hex = hexOf(blob, size);
  std::free(blob);
  return hex;
}

// Fourteen columns; the values of every case below must supply fourteen entries in this order. The
// text ends in VALUES, so a parenthesised row can be appended directly.
const char kColumns[] =
    "INSERT INTO raster_coverages (coverage_name, sample_type, pixel_type, num_bands, compression, quality, "
    "tile_width, tile_height, horz_resolution, vert_resolution, srid, nodata_pixel, palette, statistics) VALUES ";

TEST(RasterCoveragesTable, DdlAndSecondCall) {
  CoverageDb c;
  EXPECT_EQ(c.integer("SELECT CreateRasterCoveragesTable()"), 1);
  // An exact count, so adding or dropping any trigger on the table means changing this number too.
  // The filter on tbl_name leaves out triggers that belong to other tables.
  EXPECT_EQ(c.integer("SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND tbl_name = 'raster_coverages'"),
            66);
  const auto rows = c.rows("SELECT sql FROM sqlite_master WHERE name = 'raster_coverages'");
  ASSERT_EQ(rows.size(), 1u);
  // sqlite_master keeps the text of the CREATE statement, so spacing and the comma matter here.
  // legacy_register in coverage_test_util.h replaces this same column text; if the DDL were worded
  // differently, its replace would match nothing and it would still return "" with the column
  // unchanged.
  EXPECT_NE(rows[0].find("nodata_pixel BLOB NOT NULL,\n"), std::string::npos);
  EXPECT_NE(rows[0].find("CONSTRAINT fk_rc_srs FOREIGN KEY (srid) REFERENCES spatial_ref_sys (srid)"),
            std::string::npos);
  // Creation order of the consistency triggers keeps multicompr's update after multibands'.
  const auto names = c.rows(
      "SELECT name FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'raster_coverages_multi%' ORDER BY rowid");
  // The list is compared in order, not as a set. The multicompr update trigger comes last, apart
  // from its insert twin, and sorting the creation code by name or by rule would fail here.
  const std::vector<std::string> expected = {"raster_coverages_multisample_insert",
                                             "raster_coverages_multisample_update",
                                             "raster_coverages_multicompr_insert",
                                             "raster_coverages_multibands_insert",
                                             "raster_coverages_multibands_update",
                                             "raster_coverages_multicompr_update"};
  EXPECT_EQ(names, expected);
  // cid counts columns from 0, so cid >= 18 picks the tail of the view. Six names from 18 to 23
  // also fix the view's width at 24 columns; a column added anywhere before them shifts the list
  // and fails the comparison.
  EXPECT_EQ(c.rows("SELECT name FROM pragma_table_info('raster_coverages_ref_sys') WHERE cid >= 18"),
            (std::vector<std::string>{"extent_maxy", "srid", "auth_name", "auth_srid", "ref_sys_name", "proj4text"}));
  // Counted before the second call below, so the single history row belongs to the call that
  // created the table.
  EXPECT_EQ(c.integer("SELECT count(*) FROM quorvex_history WHERE table_name = '*** Raster Coverages ***'"), 1);
  // With the table already there, the call reports 0 through its result and does not raise an SQL
  // error.
  EXPECT_EQ(c.integer("SELECT CreateRasterCoveragesTable()"), 0);
}

TEST(RasterCoveragesTable, ViewLeftOverIsReported) {
  CoverageDb c;
  // Only the view exists here, not the table, so the 0 below comes from the view alone. The
  // upper-case spelling matters: SQLite compares object names without regard to case, so this view
  // occupies the name raster_coverages_ref_sys.
  c.exec("CREATE VIEW RASTER_COVERAGES_REF_SYS AS SELECT 1");
  EXPECT_EQ(c.integer("SELECT CreateRasterCoveragesTable()"), 0);
}

// One database runs through the whole test, so order counts: the case loop leaves the accepted
// rows in place, and the updates after it need 'rgb' and 'grid' to exist.
TEST(RasterCoveragesTable, TriggerCases) {
  CoverageDb c;
  // Fatal, because without the table every case below would fail with the same unrelated error.
  ASSERT_EQ(c.integer("SELECT CreateRasterCoveragesTable()"), 1);
  const std::string rgb_nd = pixelBlob(HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3);
  // Matches no accepted row: it is offered to an RGB coverage with three bands to provoke the
  // invalid nodata_pixel message.
  const std::string gray_nd = pixelBlob(HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1);
  const std::string pal_nd = pixelBlob(HV2_SAMPLE_2_BIT, HV2_PIXEL_PALETTE, 1);
  const std::string grid_nd = pixelBlob(HV2_SAMPLE_UINT16, HV2_PIXEL_DATAGRID, 1);
  // Four entries fit 2-BIT samples, whose values run from 0 to 3, but are too many for 1-BIT
  // samples, which reach only 0 and 1. The same blob therefore serves the accepted 'pal' row and
  // the refused 'pal1' row.
  hv2_palette *pal = hv2_create_palette(4);
  unsigned char *pb = nullptr;
  int ps = 0;
  hv2_palette_to_blob(pal, &pb, &ps);
  hv2_destroy_palette(pal);
  const std::string palette = hexOf(pb, ps);
  std::free(pb);
  // Statistics for three UINT8 bands agree with the 'rgb' row. The one-band 'st' row is given the
  // same blob to be refused.
  hv2_raster_statistics *st = hv2_create_raster_statistics(HV2_SAMPLE_UINT8, 3);
  unsigned char *sb = nullptr;
  int ss = 0;
  hv2_statistics_to_blob(st, &sb, &ss);
  hv2_destroy_raster_statistics(st);
  const std::string stats = hexOf(sb, ss);
  std::free(sb);

  // Valid values for the six columns from quality to srid. Cases that test one of quality, tile
  // size or resolution spell these out instead.
  const std::string ok_tail = ", 100, 512, 512, 1.0, 1.0, 4326, ";
  struct Case {
    // Most refused rows pass NULL as no-data pixel and still expect a trigger's message. That
    // works because SQLite runs BEFORE triggers ahead of the NOT NULL check, so the column's own
    // error appears only when the row breaks no trigger rule, as with 'nodata_free' and
    // 'pal_free'.
    std::string values;
    std::string error;  // "" accepted; '#' between messages of rules broken together (either may fire first)
  } cases[] = {
      {"('rgb', 'UINT8', 'RGB', 3, 'PNG'" + ok_tail + rgb_nd + ", NULL, " + stats + ")", ""},
      // Every coverage has a no-data pixel: the same row without one is refused by the column.
      {"('grid', 'UINT16', 'DATAGRID', 1, 'DEFLATE'" + ok_tail + grid_nd + ", NULL, NULL)", ""},
      {"('nodata_free', 'UINT16', 'DATAGRID', 1, 'DEFLATE'" + ok_tail + "NULL, NULL, NULL)",
       "NOT NULL constraint failed: raster_coverages.nodata_pixel"},
      {"('pal', '2-BIT', 'PALETTE', 1, 'NONE'" + ok_tail + pal_nd + ", " + palette + ", NULL)", ""},
      {"('pal_free', '2-BIT', 'PALETTE', 1, 'NONE'" + ok_tail + "NULL, " + palette + ", NULL)",
       "NOT NULL constraint failed: raster_coverages.nodata_pixel"},
      {"('pal1', '1-BIT', 'PALETTE', 1, 'NONE'" + ok_tail + "NULL, " + palette + ", NULL)", "invalid palette"},
      {"('Upper', 'UINT8', 'RGB', 3, 'NONE'" + ok_tail + "NULL, NULL, NULL)", "coverage_name value must be lower case"},
      {"('a''b', 'UINT8', 'RGB', 3, 'NONE'" + ok_tail + "NULL, NULL, NULL)",
       "coverage_name value must not contain a single quote"},
      {"('a\"b', 'UINT8', 'RGB', 3, 'NONE'" + ok_tail + "NULL, NULL, NULL)",
       "coverage_name value must not contain a double quote"},
      {"('s', 'UINT12', 'RGB', 3, 'NONE'" + ok_tail + "NULL, NULL, NULL)",
       "sample_type must be one of '1-BIT'#inconsistent RGB sample_type"},
      {"('p', 'UINT8', 'RGBA', 3, 'NONE'" + ok_tail + "NULL, NULL, NULL)", "pixel_type must be one of 'MONOCHROME'"},
      {"('b', 'UINT8', 'DATAGRID', 0, 'NONE'" + ok_tail + "NULL, NULL, NULL)",
       "num_bands must be >= 1#inconsistent DATAGRID num_bands"},
      {"('c', 'UINT8', 'RGB', 3, 'GIF'" + ok_tail + "NULL, NULL, NULL)",
       "compression must be one of 'NONE'#inconsistent RGB compression"},
      {"('q', 'UINT8', 'RGB', 3, 'JPEG', 101, 512, 512, 1.0, 1.0, 4326, NULL, NULL, NULL)",
       "quality must be between 0 and 100"},
      // Tile sides: multiples of 8 from 256 to 1024.
      {"('w', 'UINT8', 'RGB', 3, 'NONE', 100, 264, 512, 1.0, 1.0, 4326, " + rgb_nd + ", NULL, NULL)", ""},
      {"('w256', 'UINT8', 'RGB', 3, 'NONE', 100, 256, 264, 1.0, 1.0, 4326, " + rgb_nd + ", NULL, NULL)", ""},
      {"('w3', 'UINT8', 'RGB', 3, 'NONE', 100, 1024, 256, 1.0, 1.0, 4326, " + rgb_nd + ", NULL, NULL)", ""},
      {"('w255', 'UINT8', 'RGB', 3, 'NONE', 100, 255, 512, 1.0, 1.0, 4326, NULL, NULL, NULL)",
       "tile_width must be an exact multiple of 8 between 256 and 1024"},
      {"('w260', 'UINT8', 'RGB', 3, 'NONE', 100, 260, 512, 1.0, 1.0, 4326, NULL, NULL, NULL)",
       "tile_width must be an exact multiple of 8 between 256 and 1024"},
      {"('w1032', 'UINT8', 'RGB', 3, 'NONE', 100, 1032, 512, 1.0, 1.0, 4326, NULL, NULL, NULL)",
       "tile_width must be an exact multiple of 8 between 256 and 1024"},
      {"('w2', 'UINT8', 'RGB', 3, 'NONE', 100, 'abc', 512, 1.0, 1.0, 4326, NULL, NULL, NULL)",
       "tile_width must be an exact multiple of 8"},
      {"('h', 'UINT8', 'RGB', 3, 'NONE', 100, 512, 1032, 1.0, 1.0, 4326, NULL, NULL, NULL)",
       "tile_height must be an exact multiple of 8"},
      {"('h260', 'UINT8', 'RGB', 3, 'NONE', 100, 512, 260, 1.0, 1.0, 4326, NULL, NULL, NULL)",
       "tile_height must be an exact multiple of 8"},
      {"('r', 'UINT8', 'RGB', 3, 'NONE', 100, 512, 512, -1.0, 1.0, 4326, NULL, NULL, NULL)",
       "horz_resolution must be positive"},
      {"('r2', 'UINT8', 'RGB', 3, 'NONE', 100, 512, 512, 1.0, 0.0, 4326, NULL, NULL, NULL)",
       "vert_resolution must be positive"},
      {"('nd', 'UINT8', 'RGB', 3, 'NONE'" + ok_tail + gray_nd + ", NULL, NULL)", "invalid nodata_pixel"},
      {"('nd2', 'UINT8', 'RGB', 3, 'NONE'" + ok_tail + "x'0003', NULL, NULL)", "invalid nodata_pixel"},
      {"('st', 'UINT8', 'GRAYSCALE', 1, 'NONE'" + ok_tail + "NULL, NULL, " + stats + ")", "invalid statistics"},
      {"('pl', 'UINT8', 'GRAYSCALE', 1, 'NONE'" + ok_tail + "NULL, " + palette + ", NULL)", "invalid palette"},
      {"('m1', 'UINT8', 'MONOCHROME', 1, 'NONE'" + ok_tail + "NULL, NULL, NULL)",
       "inconsistent MONOCHROME sample_type"},
      {"('m2', '1-BIT', 'MONOCHROME', 1, 'JPEG'" + ok_tail + "NULL, NULL, NULL)",
       "inconsistent MONOCHROME compression"},
      {"('m3', '1-BIT', 'MONOCHROME', 2, 'NONE'" + ok_tail + "NULL, NULL, NULL)", "inconsistent MONOCHROME num_bands"},
      {"('p1', 'UINT16', 'PALETTE', 1, 'NONE'" + ok_tail + "NULL, NULL, NULL)", "inconsistent PALETTE sample_type"},
      {"('p2', 'UINT8', 'PALETTE', 1, 'JPEG'" + ok_tail + "NULL, NULL, NULL)", "inconsistent PALETTE compression"},
      {"('p3', 'UINT8', 'PALETTE', 3, 'NONE'" + ok_tail + "NULL, NULL, NULL)", "inconsistent PALETTE num_bands"},
      {"('g1', 'INT8', 'GRAYSCALE', 1, 'NONE'" + ok_tail + "NULL, NULL, NULL)", "inconsistent GRAYSCALE sample_type"},
      {"('g2', 'UINT8', 'GRAYSCALE', 2, 'NONE'" + ok_tail + "NULL, NULL, NULL)", "inconsistent GRAYSCALE num_bands"},
      {"('g3', 'UINT8', 'GRAYSCALE', 1, 'DEFLATE'" + ok_tail + "NULL, NULL, NULL)",
       "inconsistent GRAYSCALE compression"},
      {"('c1', 'INT16', 'RGB', 3, 'NONE'" + ok_tail + "NULL, NULL, NULL)", "inconsistent RGB sample_type"},
      {"('c2', 'UINT16', 'RGB', 3, 'JPEG'" + ok_tail + "NULL, NULL, NULL)", "inconsistent RGB compression"},
      {"('c3', 'UINT8', 'RGB', 4, 'NONE'" + ok_tail + "NULL, NULL, NULL)", "inconsistent RGB num_bands"},
      {"('u1', 'FLOAT', 'MULTIBAND', 3, 'NONE'" + ok_tail + "NULL, NULL, NULL)", "inconsistent MULTIBAND sample_type"},
      {"('u2', 'UINT8', 'MULTIBAND', 3, 'PNG'" + ok_tail + "NULL, NULL, NULL)", "inconsistent MULTIBAND compression"},
      {"('u3', 'UINT8', 'MULTIBAND', 1, 'NONE'" + ok_tail + "NULL, NULL, NULL)", "inconsistent MULTIBAND num_bands"},
      {"('d1', '4-BIT', 'DATAGRID', 1, 'NONE'" + ok_tail + "NULL, NULL, NULL)", "inconsistent DATAGRID sample_type"},
      {"('d2', 'FLOAT', 'DATAGRID', 1, 'JPEG'" + ok_tail + "NULL, NULL, NULL)", "inconsistent DATAGRID compression"},
      {"('d3', 'FLOAT', 'DATAGRID', 2, 'NONE'" + ok_tail + "NULL, NULL, NULL)", "inconsistent DATAGRID num_bands"},
  };
  for (const Case &k : cases) {
    const std::string err = c.error(kColumns + k.values);
    if (k.error.empty())
      EXPECT_EQ(err, "") << k.values;
    else {
      // Tries each message between '#' signs and accepts any one of them. For "num_bands must be
      // >= 1#inconsistent DATAGRID num_bands", 54 characters long, the first pass takes 0 to 22,
      // the second 23 to 54, and from then becomes 55, which ends the loop.
      bool found = false;
      size_t from = 0;
      while (from <= k.error.size()) {
        // After the last '#', find returns npos, the largest size_t, and min cuts it back to the
        // string's length. Without that, to + 1 would wrap round to 0 and the loop would never
        // end.
        const size_t to = std::min(k.error.find('#', from), k.error.size());
        found = found || err.find(k.error.substr(from, to - from)) != std::string::npos;
        from = to + 1;
      }
      // Messages are matched as substrings, so a case may give only the start of a long trigger
      // message.
      EXPECT_TRUE(found) << k.values << " -> " << err;
    }
  }
  // Defaults of sample_type and pixel_type are refused.
  EXPECT_NE(c.error("INSERT INTO raster_coverages (coverage_name, horz_resolution, vert_resolution, srid) VALUES "
                    "('dflt', 1, 1, 4326)")
                .find("must be one of"),
            std::string::npos);
  // The name rule holds for updates as well as inserts. The refused statement leaves 'rgb' under
  // its old name, which the steps below rely on.
  EXPECT_NE(c.error("UPDATE raster_coverages SET coverage_name = 'RGB' WHERE coverage_name = 'rgb'")
                .find("coverage_name value must be lower case"),
            std::string::npos);

  // Covers 'nodata_free' and 'pal_free': a refused insert must leave no row behind, besides
  // returning the error.
  EXPECT_EQ(c.integer("SELECT count(*) FROM raster_coverages WHERE coverage_name LIKE '%_free'"), 0);
  // Nor can a coverage lose its no-data pixel later.
  EXPECT_EQ(c.error("UPDATE raster_coverages SET nodata_pixel = NULL WHERE coverage_name = 'grid'"),
            "NOT NULL constraint failed: raster_coverages.nodata_pixel");

  // A populated coverage keeps its definition; its title may change, and it may be renamed.
  c.exec("CREATE TABLE rgb_tile_data (tile_id INTEGER PRIMARY KEY)");
  // One row in the table named after the coverage is enough to make it count as populated; the
  // other tile columns are not needed.
  c.exec("INSERT INTO rgb_tile_data VALUES (1)");
  // Both tile sizes, 256 and 264, are multiples of 8 within the permitted range, so only the
  // populated rule can refuse them. The pixel type change also sets one band, as GRAYSCALE
  // requires.
  for (const char *change : {"pixel_type = 'GRAYSCALE', num_bands = 1", "tile_width = 256", "tile_height = 264"})
    EXPECT_NE(c.error(std::string("UPDATE raster_coverages SET ") + change + " WHERE coverage_name = 'rgb'")
                  .find("already populated Coverage"),
              std::string::npos)
        << change;
  c.exec("UPDATE raster_coverages SET title = 'RGB' WHERE coverage_name = 'rgb'");
  // Must be refused for the rename below to find its row.
  EXPECT_NE(c.error("DELETE FROM raster_coverages WHERE coverage_name = 'rgb'").find("already populated"),
            std::string::npos);
  EXPECT_EQ(c.error("UPDATE raster_coverages SET coverage_name = 'rgb2' WHERE coverage_name = 'rgb'"), "");
  // Looks for the new name and the title together, so it proves both that the earlier title change
  // was stored and that the rename kept it.
  EXPECT_EQ(c.integer("SELECT count(*) FROM raster_coverages WHERE coverage_name = 'rgb2' AND title = 'RGB'"), 1);
  EXPECT_NE(c.error("UPDATE raster_coverages SET coverage_name = 'Rgb3' WHERE coverage_name = 'rgb2'")
                .find("coverage_name value must be lower case"),
            std::string::npos);
}

// Starts from Connection, not CoverageDb, so IsValidPixel is unknown to SQLite.
TEST(RasterCoveragesTable, WithoutValidatorsNothingIsWritten) {
  Connection c;
  c.exec("SELECT InitSpatialMetaData(1)");
  // Creation succeeds even so, because SQLite does not look up the functions in a trigger's body
  // until it prepares a statement that would fire the trigger.
  ASSERT_EQ(c.integer("SELECT CreateRasterCoveragesTable()"), 1);
  // The no-data triggers call IsValidPixel, which only this library registers: without it no
  // insert prepares, whether its row would pass the triggers or not.
  for (const char *values :
       {"('x', 'UINT8', 'GRAYSCALE', 'PNG', 1, 1, 4326)", "('y', 'UINT8', 'GRAYSCALE', 'DEFLATE', 1, 1, 4326)"})
    EXPECT_EQ(c.error(std::string("INSERT INTO raster_coverages (coverage_name, sample_type, pixel_type, compression, "
                                  "horz_resolution, vert_resolution, srid) VALUES ") +
                      values),
              "no such function: IsValidPixel")
        << values;
  // A SELECT fires no triggers, so the count still works without the validators.
  EXPECT_EQ(c.integer("SELECT count(*) FROM raster_coverages"), 0);
}

}  // namespace
