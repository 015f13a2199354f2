/*
 * Formats cache counts and sizes as text and converts between slider positions and bytes, with one
 * helper choosing the unit for both size functions.
 */
#include "app/core/cache_dialog_figures.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace orvanta {

std::string FormatCacheCount(int value) { return std::to_string(value); }

namespace {

std::string FormatInUnitOf(double bytes, double reference) {
  double divisor = 1024.0;
  const char *unit = " KB";
  // The reference alone picks the unit: 524288 bytes against a reference of 1048576 give "0.50
  // MB", not "512.00 KB".
  if (reference >= 1073741824.0) {
    divisor = 1073741824.0;
    unit = " GB";
  } else if (reference >= 1048576.0) {
    divisor = 1048576.0;
    unit = " MB";
  }
  double value = bytes / divisor;
  if (!std::isfinite(value)) value = 0.0;
  char text[400];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
  if (result.ec != std::errc()) return std::string("0.00") + unit;
  return std::string(text, result.ptr) + unit;
}

}  // namespace

std::string FormatSizeInUnitOf(double bytes, double reference) {
  if (bytes < 0) return FormatCacheCount(static_cast<int>(bytes));
  return FormatInUnitOf(bytes, reference);
}

std::string FormatDownloadSize(double bytes) { return FormatInUnitOf(bytes, bytes); }

int CacheSliderFromBytes(int bytes) { return bytes / kBytesPerMiB; }

// Clamping comes before multiplying: the largest product, 256 * 1048576 = 268435456, fits an int.
int CacheBytesFromSlider(int mib) { return std::clamp(mib, kCacheSliderMinMiB, kCacheSliderMaxMiB) * kBytesPerMiB; }

}  // namespace orvanta
