// libtiff's error and warning handlers belong to the program: the library reads its own files
// with handlers of their own, and the handlers a host program set stay in place and hear only
// of the files the host opens itself.
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "halvane/raster/raster.h"
#include "halvane/tiff/tiff.h"
#include "../common/message_lines.h"

namespace {

std::atomic<int> host_errors{0}, host_warnings{0};

void host_error(const char *, const char *, va_list) { host_errors++; }
void host_warning(const char *, const char *, va_list) { host_warnings++; }

using Lines = hv2test::MessageLines;

// The host's handlers while it lives, the ones before it again after.
struct HostHandlers {
  TIFFErrorHandler error, warning;
  HostHandlers() : error(TIFFSetErrorHandler(host_error)), warning(TIFFSetWarningHandler(host_warning)) {}
  ~HostHandlers() {
    TIFFSetErrorHandler(error);
    TIFFSetWarningHandler(warning);
  }
};

std::string temp_path(const char *name) {
  const char *dir = std::getenv("TMPDIR");
  return std::string(dir != nullptr && *dir ? dir : "/tmp") + "/hv2_host_handlers_" + std::to_string(getpid()) + "_" +
         name;
}

void write_file(const std::string &path, const std::string &bytes) {
  FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

TEST(TiffHostHandlers, TheLibrarysFilesKeepTheirWordsAndTheHostsHandlersStay) {
  // Once before the host sets its handlers and once after: which comes first must not matter.
  const unsigned char zz[] = {'Z', 'Z', 0, 0, 0, 0, 0, 0};
  {
    Lines before;
    EXPECT_EQ(hv2_decode_tiff(zz, sizeof zz), nullptr);
  }
  HostHandlers host;
  host_errors = 0;
  host_warnings = 0;
  Lines lines;

  // In memory: the reason is libtiff's, and the host's handler hears nothing of it.
  EXPECT_EQ(hv2_decode_tiff(zz, sizeof zz), nullptr);
  unsigned int w = 0, h = 0;
  unsigned char *pixels = nullptr;
  int count = 0;
  EXPECT_NE(hv2_decode_fax4_tile(zz, sizeof zz, &w, &h, &pixels, &count), 0);
  // A file: not a TIFF at all, then one whose directory is cut short.
  const std::string junk = temp_path("junk.tif");
  write_file(junk, "this is no TIFF file at all");
  EXPECT_EQ(hv2_create_tiff_origin(junk.c_str(), HV2_TIFF_NO_GEOREF, -1, HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3), nullptr);
  const std::string cut = temp_path("cut.tif");
  write_file(cut, std::string("II*\0\x08\0\0\0\x40\0", 10));
  EXPECT_EQ(hv2_create_tiff_origin(cut.c_str(), HV2_TIFF_NO_GEOREF, -1, HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3), nullptr);
  std::remove(junk.c_str());
  std::remove(cut.c_str());
  const std::string text = lines.all();
  EXPECT_NE(text.find("hv2_decode_tiff: in-memory TIFF: Not a TIFF or MDI file, bad magic number 23130 (0x5a5a)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("hv2_decode_fax4_tile: in-memory TIFF: Not a TIFF or MDI file"), std::string::npos) << text;
  EXPECT_EQ(host_errors.load(), 0) << text;
  EXPECT_EQ(host_warnings.load(), 0) << text;

  // What the host asks of libtiff itself reaches the host's handlers.
  TIFFError("host", "its own error");
  TIFFWarning("host", "its own warning");
  TIFF *missing = TIFFOpen(temp_path("missing.tif").c_str(), "r");
  EXPECT_EQ(missing, nullptr);
  EXPECT_EQ(host_errors.load(), 2);
  EXPECT_EQ(host_warnings.load(), 1);
  // None of it became a line of the library's.
  EXPECT_EQ(lines.all(), text);
}

}  // namespace
