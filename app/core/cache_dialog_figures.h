// The figures of the WMS cache dialog as texts, and the slider's MiB against the cache's bytes.
#ifndef ORVANTA_APP_CORE_CACHE_DIALOG_FIGURES_H
#define ORVANTA_APP_CORE_CACHE_DIALOG_FIGURES_H

#include <string>

namespace orvanta {

inline constexpr int kCacheSliderMinMiB = 4;
inline constexpr int kCacheSliderMaxMiB = 256;
inline constexpr int kBytesPerMiB = 1048576;

// A counter as the dialog shows it: the plain decimal integer (-1 for a missing cache).
std::string FormatCacheCount(int value);

// The total download: "x.xx GB" from 1073741824 bytes on, "x.xx MB" from 1048576 bytes on,
// otherwise "x.xx KB"; always two decimals and a point, whatever the locale.
std::string FormatDownloadSize(double bytes);

// `bytes` in the unit FormatDownloadSize takes for `reference` bytes, with that unit: the
// dialog's sizes side by side in one unit, the one of the largest. A negative count (a missing
// cache) stays the plain "-1".
std::string FormatSizeInUnitOf(double bytes, double reference);

// The slider position for a maximum size in bytes: whole MiB, rounded down.
int CacheSliderFromBytes(int bytes);

// The maximum size in bytes for a slider position, kept to the slider's range so that the
// product never overflows.
int CacheBytesFromSlider(int mib);

}  // namespace orvanta

#endif
