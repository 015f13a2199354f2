// The toolkit-free rules behind the cache, scale, export and colour-space dialogs.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

#include "app/core/cache_dialog_figures.h"
#include "app/core/export_settings.h"
#include "app/core/scale_dialog_rules.h"
#include "app/core/tiff_dialogs_choices.h"
#include "halvane/raster/raster.h"
#include "halvane/tiff/tiff.h"

namespace {

using namespace orvanta;

TEST(CacheFigures, DownloadSizeUnits) {
  struct Case {
    double bytes;
    const char *text;
  };
  const Case cases[] = {
      {0.0, "0.00 KB"},
      {1048575.0, "1024.00 KB"},
      {1048576.0, "1.00 MB"},
      {1073741823.0, "1024.00 MB"},
      {1073741824.0, "1.00 GB"},
      {1536.0, "1.50 KB"},
      {5.0 * 1073741824.0 + 1073741824.0 / 4, "5.25 GB"},
      {-1.0, "-0.00 KB"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(FormatDownloadSize(c.bytes), c.text);
  }
}

// Sizes side by side take the unit of the largest of them.
TEST(CacheFigures, SizesInTheUnitOfTheLargest) {
  // The second figure picks the unit and the first is merely divided by it: 16960 / 1024 = 16.56
  // KB beside 24218, but 16960 / 1048576 = 0.02 MB beside three megabytes. A small size may
  // therefore print as 0.00. A negative size gives a bare -1 with no unit, unlike
  // FormatDownloadSize.
  struct Case {
    double bytes, reference;
    const char *text;
  };
  const Case cases[] = {
      {16960, 24218, "16.56 KB"},
      {16960, 3 * 1048576.0, "0.02 MB"},
      {2 * 1048576.0, 1073741824, "0.00 GB"},
      {0, 0, "0.00 KB"},
      {-1, 1048576, "-1"},
  };
  for (const Case &c : cases) EXPECT_EQ(orvanta::FormatSizeInUnitOf(c.bytes, c.reference), c.text) << c.bytes;
}

TEST(CacheFigures, PointUnderAnyLocale) {
  // A locale with a decimal comma must not change the text (skipped where none is installed).
  const char *old = std::setlocale(LC_NUMERIC, nullptr);
  // The text is copied because setlocale returns a pointer into storage that the next setlocale
  // call may overwrite.
  const std::string saved = old != nullptr ? old : "C";
  // A failed setlocale changes nothing, so the skip, which leaves the test at once, has no locale
  // to restore.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no de_DE.UTF-8 locale here";
  EXPECT_EQ(FormatDownloadSize(1536.0), "1.50 KB");
  // The locale belongs to the whole process; left in place it would change number formatting in
  // the tests that run after this one.
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(CacheFigures, SliderAndCounts) {
  // A slider step is one MiB, so the position is the byte count divided by 1048576 and rounded
  // down.
  EXPECT_EQ(CacheSliderFromBytes(64 * 1048576), 64);
  EXPECT_EQ(CacheSliderFromBytes(64 * 1048576 + 1048575), 64);  // rounded down
  EXPECT_EQ(CacheBytesFromSlider(4), 4 * 1048576);
  EXPECT_EQ(CacheBytesFromSlider(256), 256 * 1048576);
  // The position has to be held to 4..256 before it is multiplied: 100000 * 1048576 is about
  // 1.05e11, far beyond a 32-bit int.
  EXPECT_EQ(CacheBytesFromSlider(100000), 256 * 1048576);  // no overflow past the range
  EXPECT_EQ(CacheBytesFromSlider(0), 4 * 1048576);
  // A count of -1 passes through as text; the cache dialog shows it when it has no cache.
  EXPECT_EQ(FormatCacheCount(-1), "-1");
  EXPECT_EQ(FormatCacheCount(2147483647), "2147483647");
}

// Spaces and a leading 1: are accepted, while signs, fractions, trailing letters and a bare 1: are
// refused. A number out of bounds is normally moved to the nearest bound, 0 to 1 and 999999999 to
// 100000000, but 99999999999, which does not fit a 32-bit int, is refused instead.
TEST(UserScale, Parsing) {
  struct Case {
    const char *text;
    // Zero can mark a refusal because an accepted scale is at least 1.
    int value;  // 0: refused
  };
  const Case cases[] = {
      {"25000", 25000}, {"  25000 ", 25000}, {"1:25000", 25000}, {"1 : 500", 500},
      {"1", 1},         {"10", 10},          {"0", 1},           {"999999999", 100000000},
      {"", 0},          {"-5", 0},           {"+5", 0},          {"12.5", 0},
      {"12abc", 0},     {"99999999999", 0},  {"1:", 0},          {"abc", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = ParseUserScale(c.text);
    if (c.value == 0) {
      EXPECT_FALSE(parsed.has_value());
    } else {
      // Stops the test before an empty optional is dereferenced.
      ASSERT_TRUE(parsed.has_value());
      EXPECT_EQ(*parsed, c.value);
    }
  }
  EXPECT_EQ(ClampUserScale(0), 1);
  EXPECT_EQ(ClampUserScale(25000), 25000);
  EXPECT_EQ(ClampUserScale(2000000000), 100000000);
  // A map shown at a scale beyond the usual bound: the dialog's bound is that scale.
  const struct {
    int current, upper, start;
  } bounds[] = {{25000, 100000000, 25000},
                {100000000, 100000000, 100000000},
                {165309609, 165309609, 165309609},
                {0, 100000000, 1}};
  for (const auto &b : bounds) {
    SCOPED_TRACE(b.current);
    EXPECT_EQ(UserScaleUpper(b.current), b.upper);
    EXPECT_EQ(ClampUserScale(b.current, UserScaleUpper(b.current)), b.start);
  }
  // The second argument replaces the default bound: 999999999 was cut to 100000000 in the table
  // above and is cut to 165309609 here.
  EXPECT_EQ(ParseUserScale("165309609", 165309609), 165309609);
  EXPECT_EQ(ParseUserScale("999999999", 165309609), 165309609);
}

TEST(ExportSettings, DefaultsConfirmedAsTiff) {
  ExportSettings settings;
  EXPECT_TRUE(settings.tiff);
  EXPECT_FALSE(settings.pdf);
  EXPECT_EQ(settings.compression, 0x21);
  // Default-built choices stand for the dialog confirmed without a change;
  // PrinterDialog.OkAtOnceGivesDefaultTiff expects the same values from the real controls.
  ApplyExportChoices(ExportChoices{}, settings);
  EXPECT_EQ(settings.tiff_width, 2048);
  EXPECT_EQ(settings.tiff_height, 2048);
  EXPECT_TRUE(settings.preserve_height);
  EXPECT_FALSE(settings.preserve_scale || settings.preserve_width);
  EXPECT_TRUE(settings.geotiff);
  EXPECT_TRUE(settings.world_file);
  EXPECT_EQ(settings.tile_size, 256);
  EXPECT_TRUE(settings.IsTiled());
  EXPECT_EQ(settings.by_strip, 0);
  EXPECT_EQ(settings.compression, 0x21);
}

TEST(ExportSettings, TiffChoices) {
  // The first three numbers are list positions. Georeferencing 0 to 3 means GeoTIFF tags, world
  // file, both, neither. Tile positions 0 to 5 give 64 doubled that many times, so position 3 is
  // 512; position 6 means strips, stored as tile size 0 with by_strip 1. Compression positions 0
  // to 4 map to 0x21, 0x31, 0x22, 0x23 and 0x26.
  struct Case {
    int georeferencing, tile, compression;
    bool geotiff, world;
    int tile_size, by_strip;
    unsigned char code;
  };
  const Case cases[] = {
      {0, 0, 1, true, false, 64, 0, 0x31},    {1, 1, 2, false, true, 128, 0, 0x22},
      {2, 3, 3, true, true, 512, 0, 0x23},    {3, 4, 4, false, false, 1024, 0, 0x26},
      {3, 5, 0, false, false, 2048, 0, 0x21}, {2, 6, 1, true, true, 0, 1, 0x31},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.georeferencing << "/" << c.tile << "/" << c.compression);
    ExportChoices choices;
    choices.georeferencing = c.georeferencing;
    choices.tile_size = c.tile;
    choices.compression = c.compression;
    choices.scale_mode = 0;
    // The two sides sit exactly on the limits, 512 and 21600, and must come back unchanged.
    choices.tiff_width = 512;
    choices.tiff_height = 21600;
    // Fresh settings for each case, so a value left by the previous case cannot satisfy a check.
    ExportSettings settings;
    ApplyExportChoices(choices, settings);
    EXPECT_EQ(settings.geotiff, c.geotiff);
    EXPECT_EQ(settings.world_file, c.world);
    EXPECT_EQ(settings.tile_size, c.tile_size);
    EXPECT_EQ(settings.IsTiled(), c.tile_size > 0);
    EXPECT_EQ(settings.by_strip, c.by_strip);
    EXPECT_EQ(settings.compression, c.code);
    EXPECT_TRUE(settings.preserve_scale);
    EXPECT_EQ(settings.tiff_width, 512);
    EXPECT_EQ(settings.tiff_height, 21600);
  }
}

TEST(ExportSettings, PdfPages) {
  // Sizes are in inches. Orientation 0 puts the longer side across and 1 swaps the sides: page 1
  // is 16.5 by 11.7 in landscape and 11.7 by 16.5 in portrait. Resolution positions 0 to 3 give
  // 72, 150, 300 and 600 dpi.
  struct Case {
    int page, resolution, orientation, dpi;
    double width, height;
  };
  const Case cases[] = {
      {0, 0, 0, 72, 11.7, 8.3},   {1, 1, 1, 150, 11.7, 16.5}, {1, 2, 0, 300, 16.5, 11.7},
      {2, 3, 0, 600, 23.4, 16.5}, {3, 2, 1, 300, 23.4, 33.1}, {4, 2, 0, 300, 46.8, 33.1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.page << "/" << c.resolution << "/" << c.orientation);
    ExportChoices choices;
    choices.format = 0;
    choices.page_size = c.page;
    choices.resolution = c.resolution;
    choices.orientation = c.orientation;
    choices.scale_mode = 1;
    choices.compression = 3;  // a TIFF choice left behind does not leak into a PDF export
    ExportSettings settings;
    // Set beforehand so that the check below proves the flag is cleared for a PDF and not just
    // left at its initial value.
    settings.geotiff = true;
    ApplyExportChoices(choices, settings);
    EXPECT_TRUE(settings.pdf);
    EXPECT_FALSE(settings.tiff);
    EXPECT_FALSE(settings.geotiff);
    EXPECT_EQ(settings.compression, 0x21);
    EXPECT_EQ(settings.dpi, c.dpi);
    EXPECT_DOUBLE_EQ(settings.page_width, c.width);
    EXPECT_DOUBLE_EQ(settings.page_height, c.height);
    EXPECT_DOUBLE_EQ(settings.horz_margin, 1.0);
    EXPECT_DOUBLE_EQ(settings.vert_margin, 1.0);
    EXPECT_TRUE(settings.preserve_width);
  }
}

TEST(ExportSettings, PrintableArea) {
  ExportChoices choices;
  choices.format = 0;
  ExportSettings settings;
  ApplyExportChoices(choices, settings);  // A4 landscape, 300 dpi
  // A margin is taken off both ends of a side before scaling by dpi: (11.7 - 2 * 1.0) * 300 = 2910
  // and (8.3 - 2 * 1.0) * 300 = 1890.
  EXPECT_NEAR(PrintableWidthPixels(settings), 2910.0, 1e-9);
  EXPECT_NEAR(PrintableHeightPixels(settings), 1890.0, 1e-9);
  choices.resolution = 0;
  // Applying new choices to used settings replaces the old dpi: at 72 dpi the width becomes 9.7 *
  // 72 = 698.4.
  ApplyExportChoices(choices, settings);
  EXPECT_NEAR(PrintableWidthPixels(settings), 698.4, 1e-9);
  EXPECT_NEAR(PrintableHeightPixels(settings), 453.6, 1e-9);
  // Whole pixels come from truncation, not rounding: 453.6 becomes 453, so the image does not
  // exceed the printable area.
  EXPECT_EQ(static_cast<int>(PrintableWidthPixels(settings)), 698);
  EXPECT_EQ(static_cast<int>(PrintableHeightPixels(settings)), 453);
}

// A bad list position falls back to the first entry, which is not the same as the default: tile
// position 42 gives 64, while untouched choices give 256. Sides are moved to the nearest limit
// instead, 100 to 512 and 99999 to 21600.
TEST(ExportSettings, OutOfRangeChoicesTakeFirstEntryAndClampSides) {
  ExportChoices choices;
  choices.georeferencing = 9;
  choices.compression = -1;
  choices.tile_size = 42;
  choices.tiff_width = 100;
  choices.tiff_height = 99999;
  ExportSettings settings;
  ApplyExportChoices(choices, settings);
  EXPECT_TRUE(settings.geotiff);
  EXPECT_FALSE(settings.world_file);
  EXPECT_EQ(settings.compression, 0x21);
  EXPECT_EQ(settings.tile_size, 64);
  EXPECT_EQ(settings.tiff_width, 512);
  EXPECT_EQ(settings.tiff_height, 21600);
  // The argument tells whether the export is a PDF.
  EXPECT_STREQ(ExportFileTextsFor(false).default_file, "map.tif");
  EXPECT_STREQ(ExportFileTextsFor(true).wildcard, "PDF document (*.pdf)|*.pdf");
}

// The folder remembered after an export is the folder of the file written, whatever folder
// the file dialog showed when the user typed a path into its name field.
TEST(ExportSettings, ExportFolderIsTheFileFolder) {
  // An absolute chosen path ignores the folder shown; a relative one is joined to it. Single dots
  // and doubled slashes are dropped, so ./a//b/./map.pdf in /x becomes /x/a/b/map.pdf. The folder
  // has no trailing slash, except for the root itself, which stays /.
  struct Case {
    const char *chosen, *shown, *path, *folder;
  };
  const Case cases[] = {
      {"/srv/out/map.tif", "/home/u", "/srv/out/map.tif", "/srv/out"},                   // a typed absolute path
      {"/home/u/maps/map.tif", "/home/u/maps", "/home/u/maps/map.tif", "/home/u/maps"},  // navigated
      {"sub/map.tif", "/home/u", "/home/u/sub/map.tif", "/home/u/sub"},                  // a relative name
      {"map.tif", "/home/u/", "/home/u/map.tif", "/home/u"},
      {"./a//b/./map.pdf", "/x", "/x/a/b/map.pdf", "/x/a/b"},
      {"/map.tif", "/home/u", "/map.tif", "/"},
  };
  for (const Case &c : cases) {
    const ExportTarget target = ResolveExportTarget(c.chosen, c.shown);
    EXPECT_EQ(target.path, c.path) << c.chosen;
    EXPECT_EQ(target.folder, c.folder) << c.chosen;
  }
}

TEST(ColorSpaceQuestions, InitialCompression) {
  struct Case {
    ColorSpaceKind kind;
    unsigned char job;
    int index;
  };
  // Monochrome ignores the job's compression and starts at position 2. The other kinds look the
  // code up in their own list and start at position 0 when it is absent, as with 0x26 for a
  // palette image.
  const Case cases[] = {
      {ColorSpaceKind::Monochrome, 0x21, 2}, {ColorSpaceKind::Monochrome, 0x31, 2},
      {ColorSpaceKind::Grayscale, 0x31, 1},  {ColorSpaceKind::Grayscale, 0x22, 2},
      {ColorSpaceKind::Grayscale, 0x23, 3},  {ColorSpaceKind::Grayscale, 0x26, 4},
      {ColorSpaceKind::Grayscale, 0x30, 0},  {ColorSpaceKind::Grayscale, 0x21, 0},
      {ColorSpaceKind::Palette, 0x31, 1},    {ColorSpaceKind::Palette, 0x22, 2},
      {ColorSpaceKind::Palette, 0x23, 3},    {ColorSpaceKind::Palette, 0x26, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.kind) << "/" << static_cast<int>(c.job));
    EXPECT_EQ(InitialCompressionIndex(c.kind, c.job), c.index);
  }
  EXPECT_EQ(CompressionOfIndex(ColorSpaceKind::Monochrome, 2), 0x30);
  EXPECT_EQ(CompressionOfIndex(ColorSpaceKind::Monochrome, 1), 0x29);
  // The palette list has four entries, so position 4 is past its end and, like -1 below, gives
  // 0x21.
  EXPECT_EQ(CompressionOfIndex(ColorSpaceKind::Palette, 4), 0x21);
  EXPECT_EQ(CompressionOfIndex(ColorSpaceKind::Grayscale, -1), 0x21);
}

// Each question offers exactly the compressions the TIFF writer takes for the image it proposes.
TEST(ColorSpaceQuestions, ChoicesAreTheWritersCompressions) {
  const struct {
    ColorSpaceKind kind;
    unsigned char sample, pixel;
  } kinds[] = {{ColorSpaceKind::Monochrome, HV2_SAMPLE_1_BIT, HV2_PIXEL_MONOCHROME},
               {ColorSpaceKind::Grayscale, HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE},
               {ColorSpaceKind::Palette, HV2_SAMPLE_UINT8, HV2_PIXEL_PALETTE}};
  for (const auto &k : kinds) {
    const ColorSpaceQuestion &q = ColorSpaceQuestionOf(k.kind);
    // The counter is an int because an unsigned char could not reach 256 and the loop would not
    // end. Walking the full byte range catches a code missing from the question as well as one too
    // many.
    for (int code = 0; code < 256; code++) {
      // Counted rather than flagged, so a code listed twice gives 2 and fails the comparison.
      int offered = 0;
      for (std::size_t i = 0; i < q.compression_count; i++) offered += q.compressions[i].code == code;
      EXPECT_EQ(offered, hv2_is_valid_tiff_compression(k.sample, k.pixel, 1, static_cast<unsigned char>(code)))
          << q.title << " code " << code;
    }
  }
}

TEST(ColorSpaceQuestions, Texts) {
  const ColorSpaceQuestion &mono = ColorSpaceQuestionOf(ColorSpaceKind::Monochrome);
  EXPECT_STREQ(mono.title, "Monochrome TIFF");
  EXPECT_EQ(mono.compression_count, 3u);
  EXPECT_EQ(mono.compression_rows, 1);
  // Just the opening of the long message is pinned; the text after it can change without touching
  // this test.
  EXPECT_TRUE(std::string(mono.message).starts_with("The current image could be safely exported using a\nMonochrome/"));
  const ColorSpaceQuestion &grey = ColorSpaceQuestionOf(ColorSpaceKind::Grayscale);
  EXPECT_STREQ(grey.proposed, "Export as Grayscale");
  EXPECT_EQ(grey.compression_count, 5u);
  const ColorSpaceQuestion &palette = ColorSpaceQuestionOf(ColorSpaceKind::Palette);
  EXPECT_STREQ(palette.title, "Palette TIFF");
  EXPECT_EQ(palette.compression_count, 4u);
  EXPECT_NE(std::strstr(palette.message, "as Palette is strongly suggested:\nplease confirm\n"), nullptr);
}

}  // namespace
