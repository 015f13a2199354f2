// Export refusals and failures: the extent check, band and kind refusals, unwritable folders
// and world files, and a write that fails half-way (a file-size limit in a child process). No
// failure may leave a file behind, and a failed export keeps an older file at the target.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "export_test_util.h"

namespace {

namespace fs = std::filesystem;
using exporttest::kH;
using exporttest::kW;
using exporttest::kX0;
using exporttest::kY1;

covtest::Kind kind(const char *name) {
  for (const covtest::Kind &k : covtest::kinds())
    if (std::string(k.name) == name) return k;
  // An unknown name gives the first kind and no error, so a misspelt name would test the wrong
  // coverage under the right label.
  return covtest::kinds()[0];
}

// A temporary folder for one test. The destructor removes it with its contents, also when a failed
// ASSERT leaves the test early.
struct Scratch {
  fs::path dir;
  Scratch() {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/coverage_export_test_XXXXXX";
    dir = mkdtemp(tmpl);
  }
  ~Scratch() { fs::remove_all(dir); }
  // Lists files and folders directly inside the folder, without descending. Comparing the whole
  // set also catches temporary files left under unexpected names, which a check of the target
  // alone would miss. A set makes the order of the directory listing irrelevant.
  std::set<std::string> names() const {
    std::set<std::string> out;
    for (const auto &e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
  }
  // Returns a string by value. Calling c_str() on it inside an argument list is fine, since the
  // temporary lives until the whole call has ended.
  std::string operator/(const std::string &name) const { return (dir / name).string(); }
};

struct Coverages {
  exporttest::Db d;
  // The names do not tell the band counts: multi holds the multi16 kind with two bands, and multi4
  // holds multi8 with four. The band refusals below depend on this.
  exporttest::Stored gray, rgb, rgb16, flt, multi, multi4, pal;
  // EXPECT is used because ASSERT returns from the function, which a constructor does not allow. A
  // failed store is therefore recorded and the remaining ones still run.
  Coverages() {
    EXPECT_TRUE(exporttest::store(d, gray, kind("gray8"), HV2_COMPRESSION_PNG, nullptr));
    EXPECT_TRUE(exporttest::store(d, rgb, kind("rgb8"), HV2_COMPRESSION_PNG, nullptr));
    EXPECT_TRUE(exporttest::store(d, rgb16, kind("rgb16"), HV2_COMPRESSION_DEFLATE, nullptr));
    EXPECT_TRUE(exporttest::store(d, flt, kind("float"), HV2_COMPRESSION_DEFLATE, nullptr));
    EXPECT_TRUE(exporttest::store(d, multi, kind("multi16"), HV2_COMPRESSION_DEFLATE, nullptr));
    EXPECT_TRUE(exporttest::store(d, multi4, kind("multi8"), HV2_COMPRESSION_DEFLATE, nullptr));
    EXPECT_TRUE(exporttest::store(d, pal, kind("pal8"), HV2_COMPRESSION_PNG, nullptr));
  }
};

Coverages &coverages() {
  // Built at the first call, inside whichever test runs first, and not deleted, so the database
  // stays open until the process ends. Tests can share it because they only export or read from
  // it; those that create or import coverages open their own.
  static Coverages *c = new Coverages;  // one set for the whole program
  return *c;
}

// The window of width x height pixels at (0, 0), its extent widened by dx, dy map units.
int geotiff(const exporttest::Stored &s, const std::string &path, unsigned w, unsigned h, double dx = 0, double dy = 0,
            int world = 1, double res = 1.0) {
  // The window is anchored at the upper left corner: dx moves the right edge and dy the lower
  // edge, and negative values shrink the extent. The pixel count stays the same, so dx and dy set
  // the mismatch.
  return hv2_export_coverage_geotiff(coverages().d.db, path.c_str(), s.coverage, res, res, kX0, kY1 - h * res - dy,
                                     kX0 + w * res + dx, kY1, w, h, HV2_COMPRESSION_NONE, 256, world);
}

TEST(CoverageExport, ExtentWithinOnePercent) {
  Scratch s;
  const exporttest::Stored &g = coverages().gray;
  struct Case {
    unsigned w, h;
    // Map units by which the extent differs from the span of the pixels. With 1000 x 600 pixels at
    // resolution 1 the one percent limit is 10 units across and 6 down, so 0.3 passes and 6.6
    // fails in either direction. The limit relates to the pixel span: 10 units short is 1 % of
    // 1000, though slightly more than 1 % of the 990 left.
    double dx, dy;
    int rc;
  } cases[] = {
      {1000, 600, 0.5, 0, 0},  // 0.05 %
      {1000, 600, 11, 0, -1},  // 1.1 %
      {1000, 600, -10, 0, 0},  // exactly 1 % short passes
      {1000, 600, -10.5, 0, -1}, {1000, 600, 0, 0.3, 0}, {1000, 600, 0, 6.6, -1}, {1000, 600, 0, -6.6, -1},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.dx << " " << c.dy);
    // Each case has its own file name. Otherwise a file from a passing case would still be there
    // when a later refusal is checked.
    const std::string name = "e" + std::to_string(n++) + ".tif";
    EXPECT_EQ(geotiff(g, s / name, c.w, c.h, c.dx, c.dy, 0), c.rc);
    EXPECT_EQ(fs::exists(s / name), c.rc == 0);
  }
}

TEST(CoverageExport, RefusalsCreateNoFile) {
  Scratch s;
  Coverages &c = coverages();
  sqlite3 *db = c.d.db;
  // Exactly 100 x 100 units for 100 x 100 pixels at resolution 1, so the extent check passes and
  // each case is refused for the reason it names. Cases about the extent or the resolution change
  // these values themselves.
  const double minx = kX0, maxy = kY1, maxx = kX0 + 100, miny = kY1 - 100;
  auto triple = [&](const exporttest::Stored &cv, unsigned char r, unsigned char g, unsigned char b) {
    return hv2_export_triple_band_tiff(db, (s / "t.tif").c_str(), cv.coverage, 1, 1, minx, miny, maxx, maxy, 100, 100,
                                       r, g, b, HV2_COMPRESSION_NONE, 256);
  };
  auto mono = [&](const exporttest::Stored &cv, unsigned char band) {
    // The closing 1 asks for a world file, which is why m.tfw appears in the final list while the
    // triple-band export leaves only its image.
    return hv2_export_mono_band_geotiff(db, (s / "m.tif").c_str(), cv.coverage, 1, 1, minx, miny, maxx, maxy, 100, 100,
                                        band, HV2_COMPRESSION_NONE, 256, 1);
  };
  auto jpeg = [&](const exporttest::Stored &cv) {
    return hv2_export_coverage_jpeg(db, (s / "j.jpg").c_str(), cv.coverage, 1, 1, minx, miny, maxx, maxy, 100, 100, 80,
                                    1);
  };
  auto grid = [&](const exporttest::Stored &cv) {
    return hv2_export_coverage_ascii_grid(db, (s / "g.asc").c_str(), cv.coverage, 1, minx, miny, maxx, maxy, 100, 100,
                                          0, 3);
  };
  // The same paths the lambdas write to, spelled out because each refusal message names its
  // target.
  const std::string tif = s / "t.tif", mtif = s / "m.tif", jpg = s / "j.jpg", asc = s / "g.asc", rtif = s / "r.tif",
                    xtif = s / "x.tif";
  struct Case {
    const char *what;
    // Stored as a callable so that the export runs inside the loop, after standard error is being
    // captured, and not while the table is built.
    std::function<int()> run;
    std::string line;  // what the one refusal line holds: "FUNCTION: export to PATH: reason"
  } cases[] = {
      {"ASCII grid of three bands", [&] { return grid(c.rgb); },
       "hv2_export_coverage_ascii_grid: export to " + asc +
           ": an ASCII grid holds one band of DATAGRID values, the coverage is RGB with 3 bands"},
      {"ASCII grid of a palette", [&] { return grid(c.pal); },
       "hv2_export_coverage_ascii_grid: export to " + asc + ": an ASCII grid holds one band of DATAGRID values"},
      {"ASCII grid of two bands", [&] { return grid(c.multi); },
       "hv2_export_coverage_ascii_grid: export to " + asc + ": an ASCII grid holds one band of DATAGRID values"},
      {"ASCII grid past 1 %",
       [&] {
         // 102 units for 100 pixels is two percent too wide. The one-band FLOAT data grid is a
         // valid source, so only the extent can be refused.
         return hv2_export_coverage_ascii_grid(db, (s / "g.asc").c_str(), c.flt.coverage, 1, minx, miny, maxx + 2, maxy,
                                               100, 100, 0, 3);
       },
       "hv2_export_coverage_ascii_grid: export to " + asc + ": 100 x 100 pixels at 1 do not span the extent"},
      {"band index 3 of three bands", [&] { return triple(c.rgb, 0, 1, 3); },
       "hv2_export_triple_band_tiff: export to " + tif + ": bands 0, 1 and 3 asked for, the coverage has 3 (0 to 2)"},
      {"band 7 of four bands", [&] { return triple(c.multi4, 7, 1, 2); },
       "hv2_export_triple_band_tiff: export to " + tif + ": bands 7, 1 and 2 asked for, the coverage has 4 (0 to 3)"},
      {"mono band 2 of two bands", [&] { return mono(c.multi, 2); },
       "hv2_export_mono_band_geotiff: export to " + mtif + ": band 2 asked for, the coverage has 2 (0 to 1)"},
      {"mono band 9 of four bands", [&] { return mono(c.multi4, 9); },
       "hv2_export_mono_band_geotiff: export to " + mtif + ": band 9 asked for, the coverage has 4 (0 to 3)"},
      {"triple bands of a data grid", [&] { return triple(c.flt, 0, 0, 0); },
       "hv2_export_triple_band_tiff: export to " + tif +
           ": band exports take UINT8 or UINT16 RGB or MULTIBAND coverages, the coverage is FLOAT DATAGRID"},
      {"mono band of a gray coverage", [&] { return mono(c.gray, 0); },
       "hv2_export_mono_band_geotiff: export to " + mtif +
           ": band exports take UINT8 or UINT16 RGB or MULTIBAND coverages, the coverage is UINT8 GRAYSCALE"},
      {"JPEG of 16-bit RGB", [&] { return jpeg(c.rgb16); },
       "hv2_export_coverage_jpeg: export to " + jpg +
           ": a JPEG holds UINT8 GRAYSCALE or RGB pixels, the coverage is UINT16 RGB"},
      {"JPEG of MULTIBAND", [&] { return jpeg(c.multi); },
       "hv2_export_coverage_jpeg: export to " + jpg +
           ": a JPEG holds UINT8 GRAYSCALE or RGB pixels, the coverage is UINT16 MULTIBAND"},
      {"JPEG of a data grid", [&] { return jpeg(c.flt); },
       "hv2_export_coverage_jpeg: export to " + jpg +
           ": a JPEG holds UINT8 GRAYSCALE or RGB pixels, the coverage is FLOAT DATAGRID"},
      {"resolution 3 matches no level", [&] { return geotiff(c.gray, s / "r.tif", 100, 100, 0, 0, 1, 3.0); },
       "hv2_export_coverage_geotiff: export to " + rtif + ": the coverage stores no level at the resolution 3 x 3"},
      {"resolution 1.0101 is past 1 %", [&] { return geotiff(c.gray, s / "r.tif", 100, 100, 1.01, 1.01, 1, 1.0101); },
       "hv2_export_coverage_geotiff: export to " + rtif + ": the coverage stores no level at the resolution"},
      {"tile size 100 (not a multiple of 16)",
       [&] {
         // The final 100 is the tile size. TIFF requires tile sides to be multiples of 16, and 100
         // is 6 * 16 + 4.
         return hv2_export_coverage_tiff(db, (s / "x.tif").c_str(), c.gray.coverage, 1, 1, minx, miny, maxx, maxy, 100,
                                         100, HV2_COMPRESSION_NONE, 100);
       },
       "hv2_export_coverage_tiff: export to " + xtif +
           ": a TIFF tile size of 100 is not a multiple of 16 from 16 to 65520"},
      {"tile size 0",
       [&] {
         // Zero is divisible by 16, so this case needs the lower bound of 16 and not just the
         // remainder test.
         return hv2_export_triple_band_geotiff(db, (s / "x.tif").c_str(), c.rgb.coverage, 1, 1, minx, miny, maxx, maxy,
                                               100, 100, 0, 1, 2, HV2_COMPRESSION_NONE, 0, 0);
       },
       "hv2_export_triple_band_geotiff: export to " + xtif +
           ": a TIFF tile size of 0 is not a multiple of 16 from 16 to 65520"},
      {"JPEG compression of a data grid",
       [&] {
         // JPEG tiles cannot hold floating point samples, so the refusal comes when the TIFF file
         // is started and not from an earlier argument check.
         return hv2_export_coverage_tiff(db, (s / "x.tif").c_str(), c.flt.coverage, 1, 1, minx, miny, maxx, maxy, 100,
                                         100, HV2_COMPRESSION_JPEG, 256);
       },
       "hv2_export_coverage_tiff: export to " + xtif +
           ": unable to start the TIFF file (FLOAT DATAGRID, compression JPEG)"},
      {"GIF compression named",
       [&] {
         // GIF is not a TIFF compression here. The message has to give its name, which the search
         // for UNKNOWN in the loop also guards.
         return hv2_export_coverage_tiff(db, (s / "x.tif").c_str(), c.gray.coverage, 1, 1, minx, miny, maxx, maxy, 100,
                                         100, HV2_COMPRESSION_GIF, 256);
       },
       "hv2_export_coverage_tiff: export to " + xtif +
           ": unable to start the TIFF file (UINT8 GRAYSCALE, compression GIF)"},
      {"inverted extent",
       [&] {
         // maxx and minx are swapped. The expected text ends after the path, so the test accepts
         // whatever reason is given.
         return hv2_export_coverage_geotiff(db, (s / "x.tif").c_str(), c.gray.coverage, 1, 1, maxx, miny, minx, maxy,
                                            100, 100, HV2_COMPRESSION_NONE, 256, 0);
       },
       "hv2_export_coverage_geotiff: export to " + xtif + ": "},
      {"no path",
       [&] {
         // With no path to show, the message prints a question mark in its place.
         return hv2_export_coverage_tiff(db, nullptr, c.gray.coverage, 1, 1, minx, miny, maxx, maxy, 100, 100,
                                         HV2_COMPRESSION_NONE, 256);
       },
       "hv2_export_coverage_tiff: export to ?: missing argument"},
      {"no coverage",
       [&] {
         // The path is valid here, so the message can still name the target although the coverage
         // is null.
         return hv2_export_coverage_jpeg(db, (s / "n.jpg").c_str(), nullptr, 1, 1, minx, miny, maxx, maxy, 100, 100, 80,
                                         1);
       },
       "hv2_export_coverage_jpeg: export to " + (s / "n.jpg") + ": missing argument"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    testing::internal::CaptureStderr();
    EXPECT_EQ(k.run(), -1);
    const std::string said = testing::internal::GetCapturedStderr();
    // A substring search, so an expected line may stop early. The palette and two-band grid cases
    // leave out the part that describes the coverage.
    EXPECT_NE(said.find(k.line), std::string::npos) << said;
    EXPECT_EQ(said.find("UNKNOWN"), std::string::npos) << said;
    // The folder starts empty and is shared by the cases, so it must be empty again after each
    // one, temporary files included.
    EXPECT_EQ(s.names(), std::set<std::string>{});
  }
  // A read whose extent is inverted is refused, with its reason, in either direction.
  for (const bool across : {true, false}) {
    unsigned char *buffer = nullptr;
    int size = 0;
    testing::internal::CaptureStderr();
    // One round swaps the x bounds and the other the y bounds, each with the other axis left
    // valid, so both directions are tested on their own.
    const int rc = across ? hv2_get_raw_raster_data(db, c.gray.coverage, 100, 100, maxx, miny, minx, maxy, 1, 1,
                                                    &buffer, &size, nullptr, HV2_PIXEL_GRAYSCALE)
                          : hv2_get_raw_raster_data(db, c.gray.coverage, 100, 100, minx, maxy, maxx, miny, 1, 1,
                                                    &buffer, &size, nullptr, HV2_PIXEL_GRAYSCALE);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, -1);
    // A refused read must leave the caller's pointer untouched. The free below does nothing on
    // null and releases the pixels should the read succeed against expectation.
    EXPECT_EQ(buffer, nullptr);
    EXPECT_NE(said.find("hv2_get_raw_raster_data: the extent "), std::string::npos) << said;
    EXPECT_NE(said.find(" is inverted"), std::string::npos) << said;
    std::free(buffer);
  }
  // An ASCII grid of another kind says why.
  testing::internal::CaptureStderr();
  EXPECT_EQ(grid(c.rgb), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "g.asc: an ASCII grid holds one band of DATAGRID values, the coverage is RGB with 3 bands"),
            std::string::npos);
  // The band variants' outputs themselves.
  EXPECT_EQ(triple(c.rgb, 2, 1, 0), 0);
  EXPECT_EQ(mono(c.multi, 1), 0);
  // The successful calls use the same lambdas as the refusals, which shows that those failed
  // because of their arguments. The exact set also shows that nothing was left over from them.
  EXPECT_EQ(s.names(), (std::set<std::string>{"m.tfw", "m.tif", "t.tif"}));
}

TEST(CoverageExport, UnwritableTargetsLeaveNothing) {
  Scratch s;
  Coverages &c = coverages();
  sqlite3 *db = c.d.db;
  // The temporary stream closes at the end of the statement, so the file is complete before an
  // export uses it as if it were a folder.
  std::ofstream(s / "plain_file") << "x";
  // A folder in the place of the file blocks writing even when the tests run as root, which
  // removing write permission would not do.
  fs::create_directory(s / "w.tfw");  // a world file that cannot be written
  fs::create_directory(s / "j.jgw");
  fs::create_directory(s / "taken.tif");  // the image name itself is taken by a folder
  const double minx = kX0, maxy = kY1, maxx = kX0 + 300, miny = kY1 - 200;
  auto tiff_world = [&](const std::string &path) {
    return hv2_export_coverage_tiff_worldfile(db, path.c_str(), c.rgb.coverage, 1, 1, minx, miny, maxx, maxy, 300, 200,
                                              HV2_COMPRESSION_DEFLATE, 256);
  };
  auto geo_world = [&](const std::string &path) {
    return hv2_export_coverage_geotiff(db, path.c_str(), c.rgb.coverage, 1, 1, minx, miny, maxx, maxy, 300, 200,
                                       HV2_COMPRESSION_DEFLATE, 256, 1);
  };
  auto jpeg_world = [&](const std::string &path) {
    return hv2_export_coverage_jpeg(db, path.c_str(), c.rgb.coverage, 1, 1, minx, miny, maxx, maxy, 300, 200, 80, 1);
  };
  struct Case {
    const char *what;
    std::function<int(const std::string &)> run;
    // The full target. It is passed to run as an argument, so one lambda serves several cases.
    std::string path;
  } cases[] = {
      {"missing folder", tiff_world, s / "missing/a.tif"},
      {"folder is a file", geo_world, s / "plain_file/a.tif"},
      {"folder is a file (JPEG)", jpeg_world, s / "plain_file/a.jpg"},
      {"name ends in a slash", tiff_world, s / "sub/"},
      {"empty name", tiff_world, ""},
      {".tfw is a folder (TIFF + world file)", tiff_world, s / "w.tif"},
      {".tfw is a folder (GeoTIFF + world file)", geo_world, s / "w.tif"},
      {".jgw is a folder", jpeg_world, s / "j.jpg"},
      {"ASCII grid in a missing folder",
       [&](const std::string &p) {
         return hv2_export_coverage_ascii_grid(db, p.c_str(), c.flt.coverage, 1, minx, miny, maxx, maxy, 300, 200, 0,
                                               2);
       },
       s / "missing/a.asc"},
      {"image name is a folder", geo_world, s / "taken.tif"},
      {"image name is a folder (JPEG)", jpeg_world, s / "taken.tif"},
  };
  // Taken after the obstacles are planted, so the comparison allows plain_file and the three
  // folders and nothing else. In the world file cases it also shows that an image without its
  // companion is not left behind.
  const std::set<std::string> before = s.names();
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    testing::internal::CaptureStderr();
    EXPECT_EQ(k.run(k.path), -1);
    // Ends the capture and drops the text. This test is about the result and the folder, not the
    // wording.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(s.names(), before);
  }
  // Without its world file the same JPEG and GeoTIFF are written.
  EXPECT_EQ(hv2_export_coverage_jpeg(db, (s / "j.jpg").c_str(), c.rgb.coverage, 1, 1, minx, miny, maxx, maxy, 300, 200,
                                     80, 0),
            0);
  EXPECT_EQ(hv2_export_coverage_geotiff(db, (s / "w.tif").c_str(), c.rgb.coverage, 1, 1, minx, miny, maxx, maxy, 300,
                                        200, HV2_COMPRESSION_DEFLATE, 256, 0),
            0);
  // The same two names failed above when a world file was asked for, so the blocked world file was
  // the only obstacle.
  EXPECT_TRUE(fs::is_regular_file(s / "j.jpg"));
  EXPECT_TRUE(fs::is_regular_file(s / "w.tif"));
}

// Runs the export in a child process whose files may not grow past limit bytes; the child's
// exit status is the export's result (0 success, 1 failure).
int with_file_size_limit(rlim_t limit, const std::function<int()> &run) {
  // Empties the stdio buffers before the fork. The child would otherwise inherit a copy of any
  // pending text and could print it a second time.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // By default this signal kills a process that writes past the limit. When it is ignored, the
    // write fails with an error instead, and that is the path the export has to handle.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit lim{limit, limit};
    // Set in the child alone, so the limit does not affect the test process or the runs that
    // follow.
    setrlimit(RLIMIT_FSIZE, &lim);
    // _exit skips exit handlers and static destructors, which belong to the parent's test run. The
    // exit status is the only thing handed back, so an EXPECT inside run would go unnoticed.
    _exit(run() == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // 99 stands for a child that did not exit by itself, such as one killed by a signal. It differs
  // from both 0 and 1, so a crash cannot pass for a reported failure.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

TEST(CoverageExport, WriteFailingHalfWayLeavesNoFileAndKeepsTheOldOne) {
  Scratch s;
  Coverages &c = coverages();
  sqlite3 *db = c.d.db;
  const double minx = kX0, maxy = kY1, maxx = kX0 + kW, miny = kY1 - kH;
  // Plain text instead of a real image: the test can then recognise the old file by its content.
  std::ofstream(s / "old.tif") << "an older export";
  std::ofstream(s / "old.tfw") << "its world file";
  struct Case {
    const char *what;
    std::string path;
    std::function<int(const std::string &)> run;
  } cases[] = {
      {"GeoTIFF with world file", s / "old.tif",
       [&](const std::string &p) {
         // The whole coverage without compression, so that the output goes past the 64 KiB limit
         // and the write breaks off after it has begun.
         return hv2_export_coverage_geotiff(db, p.c_str(), c.rgb.coverage, 1, 1, minx, miny, maxx, maxy, kW, kH,
                                            HV2_COMPRESSION_NONE, 256, 1);
       }},
      {"plain TIFF", s / "new.tif",
       [&](const std::string &p) {
         return hv2_export_coverage_tiff(db, p.c_str(), c.flt.coverage, 1, 1, minx, miny, maxx, maxy, kW, kH,
                                         HV2_COMPRESSION_NONE, 256);
       }},
      {"16-bit bands", s / "new.tif",
       [&](const std::string &p) {
         return hv2_export_triple_band_tiff_worldfile(db, p.c_str(), c.rgb16.coverage, 1, 1, minx, miny, maxx, maxy, kW,
                                                      kH, 0, 1, 2, HV2_COMPRESSION_NONE, 256);
       }},
      {"ASCII grid", s / "new.asc",
       [&](const std::string &p) {
         return hv2_export_coverage_ascii_grid(db, p.c_str(), c.flt.coverage, 1, minx, miny, maxx, maxy, kW, kH, 1, 6);
       }},
      {"JPEG with world file", s / "new.jpg",
       [&](const std::string &p) {
         // Quality 100 keeps the JPEG large enough to reach the limit.
         return hv2_export_coverage_jpeg(db, p.c_str(), c.rgb.coverage, 1, 1, minx, miny, maxx, maxy, kW, kH, 100, 1);
       }},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    // 65536 bytes are allowed. The expected 1 means that the export returned a failure; a crash
    // would give 99.
    EXPECT_EQ(with_file_size_limit(64 * 1024, [&] { return k.run(k.path); }), 1);
    // Neither a partial target nor a temporary file may remain, and both older files must still be
    // there.
    EXPECT_EQ(s.names(), (std::set<std::string>{"old.tfw", "old.tif"}));
    std::ifstream in(s / "old.tif");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The first case exports onto this very path. Its text survives only if the new image is
    // written elsewhere and takes the name once it is complete.
    EXPECT_EQ(text, "an older export");
    // Without the limit the same export succeeds.
    EXPECT_EQ(with_file_size_limit(RLIM_INFINITY, [&] { return k.run(s / "ok.out"); }), 0);
    // Clears the successful output so that the next round's name check starts from the two old
    // files. The world file takes the image's name with .tfw or .jgw in place of the extension;
    // fs::remove simply returns false for one that was not written.
    fs::remove(s / "ok.out");
    fs::remove(s / "ok.tfw");
    fs::remove(s / "ok.jgw");
  }
  // A complete export replaces the older files.
  EXPECT_EQ(hv2_export_coverage_tiff_worldfile(db, (s / "old.tif").c_str(), c.gray.coverage, 1, 1, minx, miny, maxx,
                                               maxy, kW, kH, HV2_COMPRESSION_DEFLATE, 256),
            0);
  // The planted text is 15 bytes long, so a size above 1000 shows that the image was replaced.
  EXPECT_GT(fs::file_size(s / "old.tif"), 1000u);
  std::ifstream world(s / "old.tfw");
  std::string line;
  std::getline(world, line);
  // The first line of a world file is the pixel width, here 1 with sixteen decimals and padded on
  // the left. Finding it shows that the old companion text was replaced too.
  EXPECT_EQ(line, "        1.0000000000000000");
  EXPECT_EQ(s.names(), (std::set<std::string>{"old.tfw", "old.tif"}));
  // The renamed files have the permissions of files written in place.
  const mode_t mask = umask(022);
  umask(mask);
  for (const char *name : {"old.tif", "old.tfw"}) {
    struct stat st {};
    ASSERT_EQ(stat((s / name).c_str(), &st), 0);
    // With a mask of 022 this expects 0644. A temporary file made with owner-only permissions and
    // then renamed would still show 0600.
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << name;
  }
}

}  // namespace

// Every pixel kind and band count the exporter writes imports again into a coverage of its kind,
// and reads back equal to the stored image: 2- and 4-bit grey and 2-band MULTIBAND included.
TEST(ExportImport, EveryKindRoundTrips) {
  std::vector<covtest::Kind> kinds;
  for (const char *name : {"mono", "gray2", "gray4", "gray8", "rgb8", "rgb16", "multi8", "multi16", "int8", "uint8",
                           "int16", "uint16", "int32", "uint32", "float", "double"})
    kinds.push_back(kind(name));
  // Two combinations added by hand: two bands of 8 bits and four bands of 16 bits. The names also
  // become coverage and file names, so they must differ from the others.
  kinds.push_back({"multi8b2", HV2_SAMPLE_UINT8, HV2_PIXEL_MULTIBAND, 2});
  kinds.push_back({"multi16b4", HV2_SAMPLE_UINT16, HV2_PIXEL_MULTIBAND, 4});
  Scratch dir;
  for (const covtest::Kind &k : kinds) {
    SCOPED_TRACE(k.name);
    unsigned char comp = HV2_COMPRESSION_NONE;
    for (unsigned char c : {HV2_COMPRESSION_PNG, HV2_COMPRESSION_DEFLATE, HV2_COMPRESSION_CCITTFAX4})
      if (hv2_is_valid_tile_encoding(k.sample, k.pixel, k.bands, c)) {
        comp = c;
        break;
      }
    // A new database for each kind, so the coverages of one round cannot affect the next.
    exporttest::Db d;
    exporttest::Stored s;
    ASSERT_TRUE(exporttest::store(d, s, k, comp, nullptr, true));
    const std::string file = dir / (std::string(k.name) + ".tif");
    testing::internal::CaptureStderr();
    const int exported = hv2_export_coverage_geotiff(d.db, file.c_str(), s.coverage, 1.0, 1.0, kX0, kY1 - kH, kX0 + kW,
                                                     kY1, kW, kH, HV2_COMPRESSION_NONE, 256, 0);
    const std::string export_err = testing::internal::GetCapturedStderr();
    if (exported != 0) {
      ADD_FAILURE() << "export failed: " << export_err;
      // Moves on to the next kind, so one failed export does not hide the results of the others. A
      // failed ASSERT ends the whole test.
      continue;
    }
    const std::string back = std::string(k.name) + "_back";
    // The receiving coverage has the same sample type, pixel type, band count and resolution as
    // the source, so a difference found later comes from the export or the import.
    ASSERT_EQ(hv2_create_dbms_coverage(d.db, back.c_str(), k.sample, k.pixel, k.bands, comp, 100, exporttest::kTile,
                                       exporttest::kTile, exporttest::kSrid, 1.0, 1.0, nullptr, nullptr),
              0);
    hv2_coverage *cov = hv2_create_coverage_from_dbms(d.db, back.c_str());
    ASSERT_NE(cov, nullptr);
    // The import's output is captured to keep the test log readable. Only the standard error text
    // is kept, to explain a failure.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int imported = hv2_import_section_file(d.db, file.c_str(), cov, 0, 0, 0);
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(imported, 0) << err;
    unsigned char *buffer = nullptr;
    int size = 0;
    hv2_palette *palette = nullptr;
    const int read = hv2_get_raw_raster_data(d.db, cov, kW, kH, kX0, kY1 - kH, kX0 + kW, kY1, 1.0, 1.0, &buffer, &size,
                                             &palette, k.pixel);
    EXPECT_EQ(read, 0);
    if (read == 0) {
      // An ASSERT, because the loop below indexes buffer with the size of the stored image and
      // would run past its end if it were shorter.
      ASSERT_EQ(static_cast<size_t>(size), s.image.size());
      size_t differ = 0;
      // Each unequal byte adds one, so a mismatch is reported as a single count and not as one
      // failure per byte.
      for (size_t i = 0; i < s.image.size(); i++) differ += buffer[i] != s.image[i];
      EXPECT_EQ(differ, 0u) << "bytes differ";
    }
    std::free(buffer);
    hv2_destroy_palette(palette);
    hv2_destroy_coverage(cov);
  }
}

// With a message handler set, imports, exports and their failures write nothing to standard
// output or standard error, and every failure's reason reaches the handler.
TEST(Messages, HandlerTakesEverything) {
  Scratch dir;
  exporttest::Db d;
  exporttest::Stored s;
  ASSERT_TRUE(exporttest::store(d, s, kind("int16"), HV2_COMPRESSION_DEFLATE, nullptr, true));
  std::vector<std::string> got;
  // The context pointer is the address of got, and push_back makes a string of its own from each
  // message. got must therefore outlive the handler, which is removed further down before the
  // vector goes out of scope.
  hv2_set_message_handler([](void *context,
                             const char *m) { static_cast<std::vector<std::string> *>(context)->push_back(m); },
                          &got);
  // Sends text that is already buffered to the real streams. Left in the buffer, it would land in
  // the files that are expected to stay empty.
  std::fflush(stdout);
  std::fflush(stderr);
  // The streams are redirected at descriptor level, so output that bypasses stdio is caught as
  // well. The duplicates keep the original targets for the way back.
  const int saved_out = dup(1), saved_err = dup(2);
  const std::string out_path = dir / "stdout.txt", err_path = dir / "stderr.txt";
  const int out_fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(out_fd, 1);
  dup2(err_fd, 2);
  const std::string tif = dir / "dem.tif";
  const int exported = hv2_export_coverage_geotiff(d.db, tif.c_str(), s.coverage, 1.0, 1.0, kX0, kY1 - kH, kX0 + kW,
                                                   kY1, kW, kH, HV2_COMPRESSION_NONE, 256, 0);
  const std::string missing = dir / "no_such_folder/x.tif";
  const int into_missing = hv2_export_coverage_geotiff(d.db, missing.c_str(), s.coverage, 1.0, 1.0, kX0, kY1 - kH,
                                                       kX0 + kW, kY1, kW, kH, HV2_COMPRESSION_NONE, 256, 0);
  const std::string odd = dir / "odd.tif";
  // 100 pixels at resolution 3 span exactly the 300 units given, so the missing level is the only
  // cause of this refusal.
  const int odd_resolution = hv2_export_coverage_geotiff(d.db, odd.c_str(), s.coverage, 3.0, 3.0, kX0, kY1 - 300,
                                                         kX0 + 300, kY1, 100, 100, HV2_COMPRESSION_NONE, 256, 0);
  const int created = hv2_create_dbms_coverage(d.db, "back", HV2_SAMPLE_INT16, HV2_PIXEL_DATAGRID, 1,
                                               HV2_COMPRESSION_DEFLATE, 100, 256, 256, exporttest::kSrid, 1.0, 1.0,
                                               nullptr, nullptr);
  hv2_coverage *back = hv2_create_coverage_from_dbms(d.db, "back");
  const int imported = hv2_import_section_file(d.db, tif.c_str(), back, 0, 0, 0);
  const std::string absent = dir / "absent.tif";
  const int import_missing = hv2_import_section_file(d.db, absent.c_str(), back, 0, 0, 0);
  // PNG tiles cannot hold signed 16-bit samples, so creating the coverage is refused and gives a
  // message from a third kind of operation.
  const int refused = hv2_create_dbms_coverage(d.db, "refused", HV2_SAMPLE_INT16, HV2_PIXEL_DATAGRID, 1,
                                               HV2_COMPRESSION_PNG, 100, 256, 256, exporttest::kSrid, 1.0, 1.0, nullptr,
                                               nullptr);
  // Flushed while the redirection still holds, so stray printed text ends up in the files and is
  // counted below.
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(saved_out, 1);
  dup2(saved_err, 2);
  close(saved_out);
  close(saved_err);
  close(out_fd);
  close(err_fd);
  // Removes the handler together with its pointer to got. The checks come after this point because
  // a failing one prints, and its text should reach the real output.
  hv2_set_message_handler(nullptr, nullptr);
  hv2_destroy_coverage(back);
  EXPECT_EQ(exported, 0);
  EXPECT_EQ(into_missing, -1);
  EXPECT_EQ(odd_resolution, -1);
  EXPECT_EQ(created, 0);
  EXPECT_EQ(imported, 0);
  EXPECT_EQ(import_missing, -1);
  EXPECT_EQ(refused, -1);
  EXPECT_EQ(fs::file_size(out_path), 0u);
  EXPECT_EQ(fs::file_size(err_path), 0u);
  std::string all;
  // Joined into one text, so a message may reach the handler in several pieces. The searches below
  // require each text to appear but do not check the order.
  for (const std::string &m : got) all += m;
  for (const std::string &want :
       {"hv2_export_coverage_geotiff: export to " + missing +
            ": unable to create a file in its folder: No such file or directory\n",
        "hv2_export_coverage_geotiff: export to " + odd + ": the coverage stores no level at the resolution 3 x 3\n",
        "Importing: " + tif + "\n", "ERROR: not a regular file: " + absent + "\n",
        std::string("ERROR: coverage \"refused\" refused: PNG tiles cannot hold INT16 DATAGRID pixels of 1 band\n")})
    EXPECT_NE(all.find(want), std::string::npos) << want << "\nin:\n" << all;
}
