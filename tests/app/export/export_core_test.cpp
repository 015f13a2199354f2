#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <locale>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/database.h"
#include "app/core/export_job.h"
#include "app/core/export_settings.h"
#include "app/core/tiff_export.h"
#include "tests/app/run_tool.h"

namespace {

using orvanta::ExportViewState;

TEST(ExportGeometry, PrintableAreaAndExtent) {
  struct Case {
    int dpi;
    double page_w, page_h, margin;
    double want_w, want_h;
  };
  const Case cases[] = {
      {300, 11.69, 8.27, 1.0, 2907.0, 1881.0},
      {300, 11.7, 8.3, 1.0, 2910.0, 1890.0},
      {72, 11.7, 8.3, 1.0, 698.4, 453.6},
  };
  for (const Case &c : cases) {
    EXPECT_NEAR(orvanta::PdfImageSide(c.dpi, c.page_w, c.margin), c.want_w, 1e-6);
    EXPECT_NEAR(orvanta::PdfImageSide(c.dpi, c.page_h, c.margin), c.want_h, 1e-6);
  }
  EXPECT_EQ(static_cast<int>(orvanta::PdfImageSide(72, 11.7, 1.0)), 698);
  EXPECT_EQ(static_cast<int>(orvanta::PdfImageSide(72, 8.3, 1.0)), 453);
}

// What an export draws: the view cut to the area of use, whole pixels inside the cut.
TEST(ExportGeometry, FrameIsTheScreensMapCutToTheAreaOfUse) {
  const std::vector<double> none;
  const std::vector<double> levels{8.0, 4.0, 1.0};
  // The view: 0..1000 x -1000..600 at 10 map units a pixel (100 x 160 pixels on screen).
  const ExportViewState view{500.0, -200.0, 10.0, 0.0, -1000.0, 1000.0, 600.0, &none};
  ExportViewState cut = view;  // the area of use ends at x = 800 and y = -300
  cut.has_area = true;
  cut.area_minx = -500.0;
  cut.area_miny = -300.0;
  cut.area_maxx = 800.0;
  cut.area_maxy = 5000.0;
  ExportViewState apart = view;  // an area the view does not meet: the whole view
  apart.has_area = true;
  apart.area_minx = 2000.0;
  apart.area_miny = 2000.0;
  apart.area_maxx = 3000.0;
  apart.area_maxy = 3000.0;
  const ExportViewState tiled{0.0, 0.0, 4.0, -1000.0, -1000.0, 1000.0, 1000.0, &levels};
  const ExportViewState wide{0.0, 0.0, 1.0, -400.0, -100.0, 400.0, 100.0, &none};
  enum Mode { kScale, kWidth, kHeight };
  struct Case {
    const char *what;
    const ExportViewState *view;
    double canvas_w, canvas_h;
    Mode mode;
    bool fixed;
    int want_w, want_h;
    double want_ratio, want_minx, want_maxy;
  };
  const Case cases[] = {
      {"scale: the screen's pixels", &view, 2910, 1890, kScale, false, 100, 160, 10.0, 0.0, 600.0},
      {"width: the chosen width, the height of the map", &view, 500, 400, kWidth, false, 500, 800, 2.0, 0.0, 600.0},
      {"height: the chosen height", &view, 500, 400, kHeight, false, 250, 400, 4.0, 0.0, 600.0},
      {"height, cut to the area", &cut, 500, 400, kHeight, false, 355, 400, 2.25, 400.0 - 355 * 2.25 / 2, 600.0},
      {"scale, cut to the area", &cut, 2048, 2048, kScale, false, 80, 90, 10.0, 0.0, 600.0},
      {"an area apart from the view", &apart, 500, 400, kWidth, false, 500, 800, 2.0, 0.0, 600.0},
      {"a page shows what fits", &view, 500, 400, kWidth, true, 500, 400, 2.0, 0.0, -200.0 + 400.0},
      {"a page larger than the map", &view, 2910, 1890, kScale, true, 100, 160, 10.0, 0.0, 600.0},
      {"a tile service snaps the ratio", &tiled, 800, 600, kWidth, false, 500, 500, 4.0, -1000.0, 1000.0},
      {"at most the largest side", &wide, 21600, 21600, kHeight, false, 21600, 5400, 800.0 / 21600, -400.0, 100.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const orvanta::ExportFrame f = orvanta::FrameExport(*c.view, c.canvas_w, c.canvas_h, c.mode == kScale,
                                                        c.mode == kWidth, c.mode == kHeight, c.fixed, 21600);
    EXPECT_EQ(f.width, c.want_w);
    EXPECT_EQ(f.height, c.want_h);
    EXPECT_DOUBLE_EQ(f.extent.ratio, c.want_ratio);
    EXPECT_NEAR(f.extent.minx, c.want_minx, 1e-9);
    EXPECT_NEAR(f.extent.maxy, c.want_maxy, 1e-9);
    EXPECT_NEAR(f.extent.maxx - f.extent.minx, f.width * f.extent.ratio, 1e-9);
    EXPECT_NEAR(f.extent.maxy - f.extent.miny, f.height * f.extent.ratio, 1e-9);
  }
}

// Generated views, areas, canvases and modes: the frame never leaves the view nor the area of
// use (corners of the file included), and a free canvas keeps the chosen side.
TEST(ExportGeometry, FrameStaysInsideOverGeneratedViews) {
  std::mt19937 random(58);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const std::vector<double> none;
  for (int n = 0; n < 2000; ++n) {
    SCOPED_TRACE("case " + std::to_string(n));
    const double scale = std::pow(10.0, -3 + 10 * unit(random));
    const int sw = 50 + static_cast<int>(unit(random) * 1500), sh = 50 + static_cast<int>(unit(random) * 1000);
    const double ratio = scale / sw;
    ExportViewState v{0, 0, ratio, (unit(random) - 0.5) * scale, (unit(random) - 0.5) * scale, 0, 0, &none};
    v.maxx = v.minx + sw * ratio;
    v.maxy = v.miny + sh * ratio;
    v.center_x = (v.minx + v.maxx) / 2;
    v.center_y = (v.miny + v.maxy) / 2;
    v.has_area = n % 2 == 0;
    v.area_minx = v.minx + (unit(random) - 0.3) * scale;
    v.area_maxx = v.area_minx + unit(random) * 2 * scale + ratio;
    v.area_miny = v.miny + (unit(random) - 0.3) * scale;
    v.area_maxy = v.area_miny + unit(random) * 2 * scale + ratio;
    const double cw = 512 + std::floor(unit(random) * 3000), ch = 512 + std::floor(unit(random) * 3000);
    const int mode = n % 3;
    const bool fixed = n % 5 == 0;
    const orvanta::ExportFrame f =
        orvanta::FrameExport(v, cw, ch, mode == 0, mode == 1, mode == 2, fixed, orvanta::kTiffSideMax);
    const bool meets = v.area_minx < v.maxx && v.area_maxx > v.minx && v.area_miny < v.maxy && v.area_maxy > v.miny;
    double x0 = v.minx, y0 = v.miny, x1 = v.maxx, y1 = v.maxy;
    if (v.has_area && meets) {
      x0 = std::max(x0, v.area_minx);
      y0 = std::max(y0, v.area_miny);
      x1 = std::min(x1, v.area_maxx);
      y1 = std::min(y1, v.area_maxy);
    }
    const double eps = 1e-9 * scale;
    const orvanta::ExportExtent &e = f.extent;
    ASSERT_GE(f.width, 1);
    ASSERT_GE(f.height, 1);
    // a cut narrower than one pixel still gives one pixel, around its middle
    if (x1 - x0 >= e.ratio) {
      EXPECT_GE(e.minx, x0 - eps);
      EXPECT_LE(e.maxx, x1 + eps);
    }
    if (y1 - y0 >= e.ratio) {
      EXPECT_GE(e.miny, y0 - eps);
      EXPECT_LE(e.maxy, y1 + eps);
    }
    EXPECT_LE(std::max(f.width, f.height), fixed ? std::max(cw, ch) : orvanta::kTiffSideMax);
    // the ratio the chosen side asks for, unless the other side would pass the largest one
    const double asked = mode == 1 ? (x1 - x0) / cw : (y1 - y0) / ch;
    const bool clamped = std::max(x1 - x0, y1 - y0) / asked > orvanta::kTiffSideMax;
    if (!fixed && !clamped && mode == 1) {
      EXPECT_EQ(f.width, static_cast<int>(cw));
    }
    if (!fixed && !clamped && mode == 2) {
      EXPECT_EQ(f.height, static_cast<int>(ch));
    }
  }
}

TEST(ExportGeometry, SridOfCrs) {
  struct Case {
    const char *crs;
    int srid;
  };
  const Case cases[] = {{"EPSG:4326", 4326}, {"CRS:84", 4326},
                        {"EPSG:3857", 3857}, {"urn:ogc:def:crs:EPSG::32632", 32632},
                        {"NOCOLON", -1},     {"EPSG:", -1},
                        {"EPSG:12x", -1},    {nullptr, -1}};
  for (const Case &c : cases) EXPECT_EQ(orvanta::ExportSridOfCrs(c.crs), c.srid) << (c.crs ? c.crs : "null");
}

std::vector<unsigned char> Solid(int w, int h, unsigned char r, unsigned char g, unsigned char b, unsigned char a) {
  std::vector<unsigned char> v(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < v.size(); i += 4) {
    v[i] = r;
    v[i + 1] = g;
    v[i + 2] = b;
    v[i + 3] = a;
  }
  return v;
}

TEST(TiffComposite, StatisticsChooseTheColourSpace) {
  // The statistics are those of the finished image: what no opaque pixel covers keeps the
  // background, which is one of the colours (a palette needs its entry, a grey image its level).
  struct Case {
    const char *what;
    std::vector<std::vector<unsigned char>> colours;  // r, g, b, alpha per 2 x 2 image
    orvanta::RgbColour background;
    bool mono, gray, palette;
    int count;
  };
  const orvanta::RgbColour white = orvanta::kMapBackground, sea{20, 40, 200};
  const Case cases[] = {
      {"black and white", {{0, 0, 0, 255}, {255, 255, 255, 255}}, white, true, true, true, 2},
      {"grey on white", {{0, 0, 0, 255}, {80, 80, 80, 200}}, white, false, true, true, 3},
      {"colour on white", {{10, 20, 30, 255}}, white, false, false, true, 2},
      {"transparent pixels keep the background", {{10, 20, 30, 191}}, white, true, true, true, 1},
      {"another background", {{0, 0, 0, 255}}, sea, false, false, true, 2},
      {"covered whole: no background left",
       {{10, 20, 30, 255}, {10, 20, 30, 255}, {10, 20, 30, 255}, {10, 20, 30, 255}},
       white,
       false,
       false,
       true,
       1},
  };
  for (const Case &c : cases) {
    orvanta::TiffComposite image(8, 2, c.background);
    ASSERT_TRUE(image.IsValid());
    int x = 0;
    for (const auto &col : c.colours) {
      const auto rgba = Solid(2, 2, col[0], col[1], col[2], col[3]);
      image.Composite(rgba.data(), x, 0, 2, 2);
      x += 2;
    }
    EXPECT_EQ(image.IsMonochrome(), c.mono) << c.what;
    EXPECT_EQ(image.IsGrayscale(), c.gray) << c.what;
    EXPECT_EQ(image.IsPalette(), c.palette) << c.what;
    EXPECT_EQ(image.GetColorCount(), c.count) << c.what;
    // An uncovered pixel (the last one) maps to the background's own palette entry.
    const unsigned char *last = image.GetRgb() + (8 * 2 - 1) * 3;
    const int entry = image.FindPaletteIndex(last[0], last[1], last[2]);
    EXPECT_EQ(image.GetRed()[entry], last[0]) << c.what;
    EXPECT_EQ(image.GetGreen()[entry], last[1]) << c.what;
    EXPECT_EQ(image.GetBlue()[entry], last[2]) << c.what;
  }
}

TEST(TiffComposite, ClipsAndStopsCountingAfter256Colours) {
  orvanta::TiffComposite image(20, 20);
  // Half outside on every side: only the inner quarter lands.
  const auto red = Solid(10, 10, 255, 0, 0, 255);
  image.Composite(red.data(), -5, -5, 10, 10);
  image.Composite(red.data(), 15, 15, 10, 10);
  EXPECT_EQ(image.GetPixelCount(), 50);
  EXPECT_EQ(image.GetRgb()[0], 255);
  EXPECT_EQ(image.GetRgb()[1], 0);
  const size_t at = (static_cast<size_t>(10) * 20 + 10) * 3;  // untouched: white
  EXPECT_EQ(image.GetRgb()[at + 1], 255);

  std::vector<unsigned char> row(300 * 4);
  for (int i = 0; i < 300; i++) {
    row[i * 4] = static_cast<unsigned char>(i % 256);
    row[i * 4 + 1] = static_cast<unsigned char>(i / 256);
    row[i * 4 + 2] = 7;
    row[i * 4 + 3] = 255;
  }
  orvanta::TiffComposite full(256, 1);
  full.Composite(row.data(), 0, 0, 256, 1);
  EXPECT_EQ(full.GetColorCount(), 256);
  EXPECT_TRUE(full.IsPalette());
  EXPECT_EQ(full.FindPaletteIndex(5, 0, 7), 5);
  // A colour painted over is no longer one of the image's.
  const auto grey = Solid(1, 1, 1, 1, 1, 255);
  full.Composite(grey.data(), 0, 0, 1, 1);
  EXPECT_EQ(full.GetColorCount(), 256);
  EXPECT_EQ(full.FindPaletteIndex(1, 1, 1), 0);
  // 256 colours and the background left uncovered: one too many.
  orvanta::TiffComposite many(300, 1);
  many.Composite(row.data(), 0, 0, 256, 1);
  EXPECT_EQ(many.GetColorCount(), 257);
  EXPECT_FALSE(many.IsPalette());
  many.Composite(row.data(), 0, 0, 300, 1);
  EXPECT_FALSE(many.IsPalette());

  orvanta::TiffComposite empty(0, 10);
  EXPECT_FALSE(empty.IsValid());
}

using run_tool::RunTool;

std::string TempPath(const char *name) {
  const char *dir = std::getenv("TMPDIR");
  return std::string(dir != nullptr ? dir : "/tmp") + "/orvanta_export_" + std::to_string(getpid()) + "_" + name;
}

struct Written {
  orvanta::TiffComposite image{300, 200};
  Written() {
    const auto black = Solid(150, 200, 0, 0, 0, 255);
    image.Composite(black.data(), 0, 0, 150, 200);
  }
};

TEST(TiffExportWrite, PixelTypesAndLayoutsReadBackWithTiffinfo) {
  struct Case {
    const char *name;
    unsigned char pixel_type, compression;
    int tiled, tile_size;
    const char *photometric, *bits;
  };
  const Case cases[] = {
      {"rgb_strips.tif", 0x14, 0x21, 0, 0, "RGB color", "Bits/Sample: 8"},
      {"mono_fax4.tif", 0x11, 0x30, 0, 0, "min-is-white", "Bits/Sample: 1"},
      {"gray_tiles.tif", 0x13, 0x31, 1, 128, "min-is-black", "Bits/Sample: 8"},
      {"palette_tiles.tif", 0x12, 0x22, 1, 64, "palette color", "Bits/Sample: 8"},
  };
  Written w;
  for (const Case &c : cases) {
    const std::string path = TempPath(c.name);
    orvanta::TiffExportTarget t;
    t.path = path.c_str();
    t.pixel_type = c.pixel_type;
    t.compression = c.compression;
    t.tiled = c.tiled;
    t.tile_size = c.tile_size;
    ASSERT_TRUE(orvanta::WriteTiffComposite(w.image, t)) << c.name;
    const std::string info = RunTool("tiffinfo " + path);
    EXPECT_NE(info.find("Image Width: 300 Image Length: 200"), std::string::npos) << info;
    EXPECT_NE(info.find(c.photometric), std::string::npos) << c.name << "\n" << info;
    EXPECT_NE(info.find(c.bits), std::string::npos) << c.name << "\n" << info;
    if (c.tiled)
      EXPECT_NE(info.find("Tile Width: " + std::to_string(c.tile_size)), std::string::npos) << info;
    else
      EXPECT_EQ(info.find("Tile Width"), std::string::npos) << c.name << " is written in strips\n" << info;
    std::remove(path.c_str());
  }
}

TEST(TiffExportWrite, GeoTiffAndWorldFile) {
  orvanta::ViewerDatabase db([](orvanta::MessageKind, const std::string &) {});
  db.CreateDatabase();
  db.InitMetadata();
  ASSERT_NE(db.GetSqlite(), nullptr);
  Written w;
  const std::string path = TempPath("geo.tif");
  orvanta::TiffExportTarget t;
  t.path = path.c_str();
  t.sqlite = db.GetSqlite();
  t.geotiff = true;
  t.world_file = true;
  t.srid = 4326;
  t.minx = 10.0;
  t.miny = 40.0;
  t.maxx = 13.0;
  t.maxy = 42.0;
  t.ratio = 0.01;
  ASSERT_TRUE(orvanta::WriteTiffComposite(w.image, t));
  const std::string geo = RunTool("listgeo " + path);
  EXPECT_NE(geo.find("4326"), std::string::npos) << geo;
  const std::string wld = path.substr(0, path.size() - 4) + ".tfw";
  std::ifstream in(wld);
  ASSERT_TRUE(in.good()) << wld;
  std::vector<double> values;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream field(line);
    field.imbue(std::locale::classic());
    double v = 0.0;
    if (field >> v) values.push_back(v);
  }
  ASSERT_EQ(values.size(), 6u);
  EXPECT_NEAR(values[0], 0.01, 1e-12);
  EXPECT_NEAR(values[3], -0.01, 1e-12);
  // The centre of the upper-left pixel of an image whose corner is (10, 42).
  EXPECT_NEAR(values[4], 10.005, 1e-9);
  EXPECT_NEAR(values[5], 41.995, 1e-9);
  std::remove(path.c_str());
  std::remove(wld.c_str());

  // An unwritable path is reported, not taken as success.
  orvanta::TiffExportTarget bad;
  bad.path = "/nonexistent-dir/x.tif";
  EXPECT_FALSE(orvanta::WriteTiffComposite(w.image, bad));
}

}  // namespace
