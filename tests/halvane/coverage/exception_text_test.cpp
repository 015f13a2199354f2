// What an exception inside Halvane's coverage and TIFF code becomes at the C entry around it:
// this program defines the library's fault point (hv2::testFault), which throws at the point
// named for the entry under test. A std::out_of_range's or std::runtime_error's own text reaches
// the message handler (or, for the tile decoder, the caller's message sink), a std::bad_alloc
// still reads as out of memory, anything else as "unknown error"; the entry fails as it fails
// on any other error, and never reads as out of memory for a fault that is none.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "coverage_db_fixture.h"
#include "halvane/coverage/coverage_export.h"
#include "halvane/coverage/coverage_pyramid.h"
#include "halvane/coverage/coverage_store.h"
#include "halvane/raster/call_report_internal.h"
#include "halvane/raster/test_fault.h"
#include "halvane/tiff/tiff.h"
#include "../common/message_lines.h"
#include "tests/thrown_faults.h"

namespace {

using thrown_faults::Throw;

const char *const kOutOfRange = "vector::_M_range_check: __n (which is 7) >= this->size() (which is 3)";
const char *const kRuntime = "the tile index lost its place";

struct Seam {
  std::string armed;  // the point that throws, "" for none
  Throw kind = Throw::Runtime;
  std::vector<std::string> passed;  // every point reached while armed
} seam;

}  // namespace

void hv2::testFault(const char *where) {
  if (seam.armed.empty()) return;
  seam.passed.emplace_back(where);
  if (seam.armed != where) return;
  seam.armed.clear();
  thrown_faults::raise(seam.kind, kOutOfRange, kRuntime);
}

namespace {

// The text each kind of exception must give, and the text none but a bad_alloc may give.
std::string expected_text(Throw kind) {
  switch (kind) {
    case Throw::OutOfRange: return kOutOfRange;
    case Throw::Runtime: return kRuntime;
    case Throw::NotStd: return "unknown error";
    case Throw::BadAlloc: return "out of memory";
  }
  return "";
}

struct Scratch {
  std::string dir;
  Scratch() {
    char name[] = "/tmp/hv2_exception_text_XXXXXX";
    if (mkdtemp(name) != nullptr) dir = name;
  }
  ~Scratch() {
    if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
  }
};

// One C entry: the point its body names, how it is called (true when it answered a failure), and
// the line it gives for an exception of text T when that line has a form of its own ("" when it
// only has to hold T).
struct Entry {
  const char *point;
  std::function<bool(covtest::CoverageDb &, const Scratch &)> call;
  std::string line_prefix;  // the line given is line_prefix + T + "\n", when set
};

hv2_raster *small_gray_raster() {
  const unsigned w = 16, h = 16;
  auto *pixels = static_cast<unsigned char *>(std::malloc(w * h));
  for (unsigned i = 0; i < w * h; i++) pixels[i] = static_cast<unsigned char>(i);
  return hv2_create_raster(w, h, HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1, pixels, static_cast<int>(w * h), nullptr,
                           nullptr, 0, nullptr);
}

const std::vector<Entry> &entries() {
  static const std::vector<Entry> all = {
      {"hv2_create_coverage_from_dbms",
       [](covtest::CoverageDb &d, const Scratch &) {
         hv2_coverage *c = hv2_create_coverage_from_dbms(d.db, d.name.c_str());
         hv2_destroy_coverage(c);
         return c == nullptr;
       },
       "hv2_create_coverage_from_dbms: "},
      {"hv2_get_dbms_section_id",
       [](covtest::CoverageDb &d, const Scratch &) {
         int64_t id = 0;
         return hv2_get_dbms_section_id(d.db, d.name.c_str(), "s", &id) == -1;
       },
       "hv2_get_dbms_section_id: "},
      {"hv2_delete_dbms_section",
       [](covtest::CoverageDb &d, const Scratch &) { return hv2_delete_dbms_section(d.db, d.name.c_str(), 1) == -1; },
       "hv2_delete_dbms_section: "},
      {"hv2_create_raster_statistics_from_dbms",
       [](covtest::CoverageDb &d, const Scratch &) {
         return hv2_create_raster_statistics_from_dbms(d.db, d.name.c_str()) == nullptr;
       },
       "hv2_create_raster_statistics_from_dbms: "},
      {"hv2_update_dbms_coverage",
       [](covtest::CoverageDb &d, const Scratch &) { return hv2_update_dbms_coverage(d.db, d.name.c_str()) == -1; },
       "hv2_update_dbms_coverage: "},
      {"hv2_create_dbms_coverage",
       [](covtest::CoverageDb &d, const Scratch &) {
         hv2_pixel *nd = covtest::any_nodata(HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1);
         const int rc = hv2_create_dbms_coverage(d.db, "another", HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1,
                                                 HV2_COMPRESSION_NONE, 100, 256, 256, 4326, 1.0, 1.0, nd, nullptr);
         hv2_destroy_pixel(nd);
         return rc == -1;
       },
       "hv2_create_dbms_coverage: "},
      {"hv2_query_coverage_layout",
       [](covtest::CoverageDb &d, const Scratch &) {
         unsigned tw = 0, th = 0;
         unsigned char s = 0, p = 0, b = 0, c = 0;
         return hv2_query_coverage_layout(d.db, d.name.c_str(), &tw, &th, &s, &p, &b, &c) == 0;
       },
       "hv2_query_coverage_layout: "},
      {"hv2_find_best_resolution_level",
       [](covtest::CoverageDb &d, const Scratch &) {
         int level = 0, scale = 0, factor = 0;
         double x = 0, y = 0;
         return hv2_find_best_resolution_level(d.db, d.name.c_str(), 1.0, 1.0, &level, &scale, &factor, &x, &y) == 0;
       },
       "hv2_find_best_resolution_level: "},
      {"hv2_build_section_pyramid",
       [](covtest::CoverageDb &d, const Scratch &) {
         return hv2_build_section_pyramid(d.db, d.name.c_str(), "s", 1) == -1;
       },
       "hv2_build_section_pyramid: "},
      {"hv2_build_monolithic_pyramid",
       [](covtest::CoverageDb &d, const Scratch &) {
         return hv2_build_monolithic_pyramid(d.db, d.name.c_str(), 1) == -1;
       },
       "hv2_build_monolithic_pyramid: "},
      {"hv2_delete_all_pyramids",
       [](covtest::CoverageDb &d, const Scratch &) { return hv2_delete_all_pyramids(d.db, d.name.c_str()) == -1; },
       "hv2_delete_all_pyramids: "},
      {"hv2_raster_encode",
       [](covtest::CoverageDb &, const Scratch &) {
         hv2_raster *r = small_gray_raster();
         unsigned char *odd = nullptr, *even = nullptr;
         int odd_size = 0, even_size = 0;
         const int rc = hv2_raster_encode(r, HV2_COMPRESSION_PNG, &odd, &odd_size, &even, &even_size, 100, 1);
         hv2_destroy_raster(r);
         std::free(odd);
         std::free(even);
         return rc == -1 && odd == nullptr && even == nullptr;
       },
       "hv2_raster_encode: "},
      {"hv2_create_ascii_grid_origin",
       [](covtest::CoverageDb &, const Scratch &s) {
         return hv2_create_ascii_grid_origin((s.dir + "/grid.asc").c_str(), 4326, HV2_SAMPLE_INT16) == nullptr;
       },
       "hv2_create_ascii_grid_origin: "},
      {"hv2_import_section_file",
       [](covtest::CoverageDb &d, const Scratch &s) {
         return hv2_import_section_file(d.db, (s.dir + "/none.tif").c_str(), d.cvg, 0, -1, 0) == -1;
       },
       "hv2_import_section_file: "},
      {"hv2_export_coverage_geotiff",
       [](covtest::CoverageDb &d, const Scratch &s) {
         return hv2_export_coverage_geotiff(d.db, (s.dir + "/out.tif").c_str(), d.cvg, 1.0, 1.0, 0, 0, 16, 16, 16, 16,
                                            HV2_COMPRESSION_NONE, 256, 0) == -1;
       },
       "hv2_export_coverage_geotiff: export to ?: "},
      {"hv2_create_tiff_origin",
       [](covtest::CoverageDb &, const Scratch &s) {
         return hv2_create_tiff_origin((s.dir + "/in.tif").c_str(), HV2_TIFF_GEOTIFF, -1, HV2_SAMPLE_UINT8,
                                       HV2_PIXEL_GRAYSCALE, 1) == nullptr;
       },
       ""},
      {"georeferenced_origin",
       [](covtest::CoverageDb &, const Scratch &s) {
         return hv2_create_geotiff_origin((s.dir + "/in.tif").c_str(), -1, HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1) ==
                nullptr;
       },
       ""},
      {"hv2_create_tiff_destination",
       [](covtest::CoverageDb &, const Scratch &s) {
         return hv2_create_tiff_destination((s.dir + "/out.tif").c_str(), 16, 16, HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE,
                                            1, nullptr, HV2_COMPRESSION_NONE, 0, 0) == nullptr;
       },
       "hv2_create_tiff_destination: "},
  };
  return all;
}

class ExceptionText : public ::testing::TestWithParam<Throw> {};

TEST_P(ExceptionText, EachEntrySaysWhatWasThrown) {
  const Throw kind = GetParam();
  const std::string text = expected_text(kind);
  for (const Entry &e : entries()) {
    SCOPED_TRACE(e.point);
    covtest::CoverageDb d;
    hv2_pixel *nd = covtest::any_nodata(HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1);  // only the thrown text counts
    d.create(covtest::Kind{"cov", HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1}, HV2_COMPRESSION_NONE, nd);
    hv2_destroy_pixel(nd);
    d.open();
    ASSERT_NE(d.cvg, nullptr);
    Scratch s;
    ASSERT_FALSE(s.dir.empty());
    hv2test::MessageLines lines;
    seam.passed.clear();
    seam.kind = kind;
    seam.armed = e.point;
    const bool failed = e.call(d, s);
    const bool fired = seam.armed.empty();
    seam.armed.clear();
    ASSERT_TRUE(fired) << "the point was not reached; points passed: " << seam.passed.size();
    EXPECT_TRUE(failed);
    const std::string said = lines.all();
    EXPECT_NE(said.find(text), std::string::npos) << said;
    if (kind != Throw::BadAlloc) {
      EXPECT_EQ(said.find("out of memory"), std::string::npos) << said;
      EXPECT_EQ(said.find("no memory"), std::string::npos) << said;
    }
    if (!e.line_prefix.empty()) {
      bool found = false;
      for (const std::string &line : lines.got) found = found || line == e.line_prefix + text + "\n";
      EXPECT_TRUE(found) << said;
    }
  }
}

// The tile decoder says nothing itself: its reason goes to the caller's message sink, a bad_alloc
// in its own words.
TEST_P(ExceptionText, TheDecoderGivesItsCallerTheText) {
  const Throw kind = GetParam();
  hv2_raster *r = small_gray_raster();
  unsigned char *odd = nullptr, *even = nullptr;
  int odd_size = 0, even_size = 0;
  ASSERT_EQ(hv2_raster_encode(r, HV2_COMPRESSION_PNG, &odd, &odd_size, &even, &even_size, 100, 1), 0);
  hv2_destroy_raster(r);
  std::string sink;
  hv2test::MessageLines lines;
  {
    hv2_message_scope scope(&sink);
    seam.kind = kind;
    seam.armed = "hv2_raster_decode";
    EXPECT_EQ(hv2_raster_decode(HV2_SCALE_1_1, odd, odd_size, even, even_size, nullptr), nullptr);
    EXPECT_TRUE(seam.armed.empty());
    seam.armed.clear();
  }
  std::free(odd);
  std::free(even);
  EXPECT_EQ(sink, kind == Throw::BadAlloc ? std::string("no memory to decode the tile") : expected_text(kind));
  EXPECT_EQ(lines.all(), "");
}

INSTANTIATE_TEST_SUITE_P(Kinds, ExceptionText,
                         ::testing::Values(Throw::OutOfRange, Throw::Runtime, Throw::NotStd, Throw::BadAlloc),
                         [](const ::testing::TestParamInfo<Throw> &info) { return thrown_faults::nameOf(info.param); });

}  // namespace
