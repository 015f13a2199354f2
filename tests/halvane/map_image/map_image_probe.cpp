// Runs map-image builders, canvas painters and contrast stretches for an independent check.
// Reads one job a line on standard input ("op=NAME key=value ..."), writes each result into
// the file named by out= and answers "rc N" per line. Inputs are raw files written by the
// checker: pixels, palette (RGB triplets), alpha, mask, canvas (RGBA).
#include <sqlite3.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "halvane/coverage/coverage.h"
#include "halvane/raster/raster_internal.h"
#include "quorvex/quorvex.h"

namespace {

using Args = std::map<std::string, std::string>;

// A path that cannot be opened gives an empty vector, the same result as an empty file, so callers
// see no difference between the two.
std::vector<unsigned char> read_file(const std::string &path) {
  std::vector<unsigned char> data;
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return data;
  unsigned char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
  std::fclose(f);
  return data;
}

// True means that the bytes also survived the close: fclose flushes buffered data and can fail
// after a full fwrite. It stands left of the && so that the file is closed after a short write
// too.
bool write_file(const std::string &path, const unsigned char *data, size_t size) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

// A malloc'ed copy of a raw input file (the builders take it over); NULL when not named.
unsigned char *malloc_file(const Args &a, const char *key) {
  auto it = a.find(key);
  if (it == a.end()) return nullptr;
  std::vector<unsigned char> d = read_file(it->second);
  // At least one byte is asked for, because malloc(0) may return NULL. A file that is named but
  // empty therefore gives a buffer, and NULL keeps its meaning of "key absent".
  auto *p = static_cast<unsigned char *>(std::malloc(d.empty() ? 1 : d.size()));
  if (!d.empty()) std::memcpy(p, d.data(), d.size());
  return p;
}

// The fallback stands in for an absent key, not for bad text. When from_chars cannot parse the
// value, v keeps its zero, and text after a valid start is ignored: "12x" gives 12, "abc" gives 0.
template <typename T>
T num(const Args &a, const char *key, T fallback) {
  auto it = a.find(key);
  if (it == a.end()) return fallback;
  T v{};
  std::from_chars(it->second.data(), it->second.data() + it->second.size(), v);
  return v;
}

// Splits a comma-separated value into doubles. An absent key gives an empty vector, which callers
// tell from a full list by its size; a field that does not parse counts as 0.
std::vector<double> nums(const Args &a, const char *key) {
  std::vector<double> v;
  auto it = a.find(key);
  if (it == a.end()) return v;
  const std::string &s = it->second;
  size_t pos = 0;
  // The test is <= so that an empty last field still counts: "5," has size 2, the second round
  // starts at pos 2 and adds a 0, giving {5, 0}. An empty value gives {0}.
  while (pos <= s.size()) {
    size_t end = s.find(',', pos);
    if (end == std::string::npos) end = s.size();
    double d = 0;
    std::from_chars(s.data() + pos, s.data() + end, d);
    v.push_back(d);
    pos = end + 1;
  }
  return v;
}

// Names a job may use in sample=; sample_of falls back to a number for text that is not listed
// here.
const std::map<std::string, unsigned char> kSamples = {{"1bit", HV2_SAMPLE_1_BIT},    {"2bit", HV2_SAMPLE_2_BIT},
                                                       {"4bit", HV2_SAMPLE_4_BIT},    {"int8", HV2_SAMPLE_INT8},
                                                       {"uint8", HV2_SAMPLE_UINT8},   {"int16", HV2_SAMPLE_INT16},
                                                       {"uint16", HV2_SAMPLE_UINT16}, {"int32", HV2_SAMPLE_INT32},
                                                       {"uint32", HV2_SAMPLE_UINT32}, {"float", HV2_SAMPLE_FLOAT},
                                                       {"double", HV2_SAMPLE_DOUBLE}};

// Without sample= the type is uint8. A value outside kSamples is read as a decimal code, so the
// checker can also pass codes that have no name: sample=172 gives 172, while unreadable text gives
// 0.
unsigned char sample_of(const Args &a) {
  auto it = a.find("sample");
  if (it == a.end()) return HV2_SAMPLE_UINT8;
  auto s = kSamples.find(it->second);
  return s == kSamples.end() ? static_cast<unsigned char>(num<int>(a, "sample", 0)) : s->second;
}

// nodata=SAMPLE:v1,v2,... (uint8 or uint16 samples); pixel type from the band count.
hv2_pixel *no_data_of(const Args &a) {
  auto it = a.find("nodata");
  if (it == a.end()) return nullptr;
  const std::string s = it->second;
  const size_t colon = s.find(':');
  const std::string kind = s.substr(0, colon);
  // The list is wrapped in a one-entry Args so that nums can split it. With no colon, npos + 1
  // wraps to 0 and the whole text is the list: nodata=5 gives one uint8 band of 5.
  Args values{{"v", s.substr(colon + 1)}};
  std::vector<double> v = nums(values, "v");
  const unsigned char bands = static_cast<unsigned char>(v.size());
  const unsigned char pixel = bands == 1 ? HV2_PIXEL_GRAYSCALE : bands == 3 ? HV2_PIXEL_RGB : HV2_PIXEL_MULTIBAND;
  const unsigned char sample = kind == "uint16" ? HV2_SAMPLE_UINT16 : HV2_SAMPLE_UINT8;
  // A single 16-bit band is made a data grid pixel and a single 8-bit band a grayscale one; three
  // bands are RGB and other counts multiband, whichever the sample type.
  hv2_pixel *p =
      hv2_create_pixel(sample, bands == 1 && sample == HV2_SAMPLE_UINT16 ? HV2_PIXEL_DATAGRID : pixel, bands);
  for (unsigned char b = 0; b < bands && p; b++) {
    // The whole sample is cleared first, since the writes below fill just its first two bytes
    // (uint16) or its first byte (uint8).
    p->samples[b] = 0;
    if (sample == HV2_SAMPLE_UINT16) {
      const unsigned short s16 = static_cast<unsigned short>(v[b]);
      std::memcpy(&p->samples[b], &s16, 2);
    } else {
      reinterpret_cast<unsigned char *>(&p->samples[b])[0] = static_cast<unsigned char>(v[b]);
    }
  }
  return p;
}

// The entry count comes from the file size, three bytes a colour, and an incomplete triplet at the
// end is dropped: 8 bytes give 2 colours. The caller destroys the palette.
hv2_palette *palette_of(const Args &a) {
  auto it = a.find("palette");
  if (it == a.end()) return nullptr;
  std::vector<unsigned char> d = read_file(it->second);
  const int n = static_cast<int>(d.size() / 3);
  hv2_palette *p = hv2_create_palette(n);
  for (int i = 0; i < n && p; i++) hv2_set_palette_color(p, i, d[3 * i], d[3 * i + 1], d[3 * i + 2]);
  return p;
}

// PNG is the default. Text that is not one of the four names is read as a decimal code, which lets
// a job ask for a format the builders refuse: format=112 passes 0x70.
unsigned char format_of(const Args &a) {
  const std::string f = a.count("format") ? a.at("format") : "png";
  if (f == "jpeg") return HV2_OUTPUT_FORMAT_JPEG;
  if (f == "png") return HV2_OUTPUT_FORMAT_PNG;
  if (f == "tiff") return HV2_OUTPUT_FORMAT_TIFF;
  if (f == "pdf") return HV2_OUTPUT_FORMAT_PDF;
  return static_cast<unsigned char>(num<int>(a, "format", 0));
}

// Both are set by the first job that needs a database, reused by later jobs and released at the
// end of main.
sqlite3 *g_db = nullptr;
ConnectionCache *g_cache = nullptr;

sqlite3 *database() {
  if (g_db) return g_db;
  sqlite3_open(":memory:", &g_db);
  g_cache = quorvex_alloc_connection();
  // InitSpatialMetaData is not an SQLite builtin, so the connection is set up here before the
  // SELECT below calls it to fill the reference system tables.
  quorvex_init_ex(g_db, g_cache, 0);
  sqlite3_exec(g_db, "SELECT InitSpatialMetaData(1, 'WGS84')", nullptr, nullptr, nullptr);
  return g_db;
}

// Reads all the parameters first, then tries three groups in turn: payload builders, the RGBA
// split, and the canvas operations. Each group writes its own output and ends with its own
// clean-up, because the groups differ in who releases the pixels.
int run(const Args &a) {
  const std::string op = a.at("op");
  const unsigned w = num<unsigned>(a, "w", 0), h = num<unsigned>(a, "h", 0);
  const std::string out_path = a.count("out") ? a.at("out") : "";
  unsigned char *out = nullptr;
  int out_size = 0;
  const std::vector<double> rgb = nums(a, "rgb");
  // A colour counts only when rgb= has exactly three values; otherwise it is black.
  const unsigned char r = rgb.size() == 3 ? static_cast<unsigned char>(rgb[0]) : 0;
  const unsigned char g = rgb.size() == 3 ? static_cast<unsigned char>(rgb[1]) : 0;
  const unsigned char b = rgb.size() == 3 ? static_cast<unsigned char>(rgb[2]) : 0;
  const unsigned char value = static_cast<unsigned char>(num<int>(a, "value", 0));
  const double opacity = num<double>(a, "opacity", 1.0);
  const int quality = num<int>(a, "quality", 80);
  const int srid = num<int>(a, "srid", 0);
  std::vector<double> e = nums(a, "extent");
  // Without a full extent one map unit equals one pixel: a 40 x 30 image spans 0,0 to 40,30.
  if (e.size() != 4) e = {0, 0, double(w), double(h)};
  const unsigned char fmt = format_of(a);
  // The database is opened just for jobs with a positive srid; the others pass NULL to the
  // builders.
  sqlite3 *db = srid > 0 ? database() : nullptr;
  hv2_palette *palette = palette_of(a);
  hv2_pixel *no_data = no_data_of(a);
  unsigned char *px = malloc_file(a, "in");
  // This value survives only when op names no known operation, so "rc -99" tells the checker about
  // a misspelt job rather than a refusal.
  int rc = -99;

  // Opaque and transparent payloads.
  using Opaque = int (*)(unsigned, unsigned, sqlite3 *, double, double, double, double, int, unsigned char *,
                         unsigned char, int, unsigned char **, int *);
  // These five share one signature and can be called through a table. The palette builder takes an
  // extra argument and has its own branch below.
  const std::map<std::string, Opaque> opaque = {{"monochrome", hv2_monochrome_to_payload},
                                                {"gray", hv2_gray_to_payload},
                                                {"rgb", hv2_rgb_to_payload},
                                                {"gray_rgb", hv2_gray_rgb_to_payload},
                                                {"canvas_rgb", hv2_canvas_rgb_to_payload}};
  bool payload = true;
  if (opaque.count(op)) {
    // px is not freed after a builder call, here or in the branches below: the builder releases it
    // even when it refuses the job.
    rc = opaque.at(op)(w, h, db, e[0], e[1], e[2], e[3], srid, px, fmt, quality, &out, &out_size);
  } else if (op == "palette") {
    rc = hv2_palette_to_payload(w, h, db, e[0], e[1], e[2], e[3], srid, px, palette, fmt, quality, &out, &out_size);
  } else if (op == "monochrome_alpha") {
    rc = hv2_monochrome_to_alpha_png(w, h, px, fmt, quality, &out, &out_size, opacity);
  } else if (op == "palette_alpha") {
    rc = hv2_palette_to_alpha_png(w, h, px, palette, fmt, quality, &out, &out_size, r, g, b, opacity);
  } else if (op == "gray_alpha") {
    rc = hv2_gray_to_alpha_png(w, h, px, fmt, quality, &out, &out_size, value, opacity);
  } else if (op == "rgb_alpha") {
    rc = hv2_rgb_to_alpha_png(w, h, px, fmt, quality, &out, &out_size, r, g, b, opacity);
  } else if (op == "gray_rgb_alpha_buffer") {
    // The alpha buffer is handed over in the same way as px, so no pointer to it is kept. Without
    // alpha= the builder gets NULL.
    rc = hv2_gray_rgb_alpha_to_png(w, h, px, malloc_file(a, "alpha"), fmt, quality, &out, &out_size, opacity);
  } else if (op == "rgb_alpha_buffer") {
    rc = hv2_rgb_alpha_to_png(w, h, px, malloc_file(a, "alpha"), fmt, quality, &out, &out_size, opacity);
  } else if (op == "histogram") {
    // bins= the histogram of band 0 of a one-band statistics of sample=...
    hv2_raster_statistics *st = hv2_create_raster_statistics(sample_of(a), 1);
    std::vector<unsigned char> bins = read_file(a.at("bins"));
    // The file holds 8 bytes a bin, and the smaller count wins so that the copy stays inside the
    // histogram: a file of 2048 bytes has 256 bins, but a 1-bit band takes only the first 2.
    const size_t count = std::min<size_t>(bins.size() / 8, st->bands[0].num_histogram_bins);
    std::memcpy(st->bands[0].histogram, bins.data(), count * 8);
    rc = hv2_histogram_to_png(st, static_cast<unsigned char>(num<int>(a, "band", 0)), &out, &out_size);
    hv2_destroy_raster_statistics(st);
    // The histogram builder never sees px, so it is released here.
    std::free(px);
  } else {
    payload = false;
  }
  if (payload) {
    // A refused job leaves out at NULL and writes no file; the checker learns of it from rc alone.
    if (out) {
      write_file(out_path, out, static_cast<size_t>(out_size));
      std::free(out);
    }
    hv2_destroy_palette(palette);
    hv2_destroy_pixel(no_data);
    return rc;
  }

  if (op == "split") {
    unsigned char *o_rgb = nullptr, *o_alpha = nullptr;
    rc = hv2_split_rgba(w, h, px, &o_rgb, &o_alpha, r, g, b);
    if (rc == 1) {
      // One job gives two raw files, three bytes a pixel in .rgb and one in .alpha. Widening w
      // first keeps the product from wrapping at 32 bits.
      write_file(out_path + ".rgb", o_rgb, size_t(w) * h * 3);
      write_file(out_path + ".alpha", o_alpha, size_t(w) * h);
    }
    std::free(o_rgb);
    std::free(o_alpha);
    // Unlike the builders, the split only reads its source, so the pixels are still ours.
    std::free(px);
    hv2_destroy_palette(palette);
    hv2_destroy_pixel(no_data);
    return rc;
  }

  // Canvas operations: the canvas file is read, painted and written to out=.
  std::vector<unsigned char> canvas = read_file(a.at("canvas"));
  unsigned char *mask = malloc_file(a, "mask");
  const std::vector<double> bands = nums(a, "bands");  // red, green, blue, count
  // Without exactly four numbers each value is 0, including the band count, which the 8-bit
  // multiband painter refuses.
  auto band = [&](size_t i) { return bands.size() == 4 ? static_cast<unsigned char>(bands[i]) : 0; };
  unsigned char *cv = canvas.data();
  if (op == "paint_monochrome")
    rc = hv2_paint_monochrome(w, h, px, mask, no_data, cv);
  else if (op == "paint_palette")
    rc = hv2_paint_palette(w, h, px, mask, palette, no_data, cv);
  else if (op == "paint_gray")
    rc = hv2_paint_gray(w, h, px, mask, no_data, cv);
  else if (op == "paint_rgb")
    rc = hv2_paint_rgb(w, h, px, mask, no_data, cv);
  else if (op == "paint_multiband_uint8")
    rc = hv2_paint_multiband_uint8(w, h, band(0), band(1), band(2), band(3), px, mask, no_data, cv);
  else if (op == "paint_multiband_uint16")
    rc = hv2_paint_multiband_uint16(w, h, band(0), band(1), band(2), band(3), reinterpret_cast<unsigned short *>(px),
                                    mask, no_data, cv);
  else if (op == "paint_datagrid") {
    // The one painter here that hands px and mask back when it refuses; the others release both
    // whatever the result.
    rc = hv2_paint_datagrid(w, h, sample_of(a), px, mask, no_data, cv);
    if (rc == 0) std::free(px), std::free(mask);  // refused: still ours
  } else {
    // The converters below take no mask, so it goes before any of them runs. An op that matches
    // none of them has its pixels freed in the last branch.
    std::free(mask);
    if (op == "monochrome_to_rgba")
      rc = hv2_monochrome_to_rgba(w, h, px, cv);
    else if (op == "monochrome_to_rgba_transparent")
      rc = hv2_monochrome_to_rgba_transparent(w, h, px, cv);
    else if (op == "palette_to_rgba")
      rc = hv2_palette_to_rgba(w, h, px, palette, cv);
    else if (op == "palette_to_rgba_transparent")
      rc = hv2_palette_to_rgba_transparent(w, h, px, palette, cv, r, g, b);
    else if (op == "gray_to_rgba")
      rc = hv2_gray_to_rgba(w, h, px, cv);
    else if (op == "gray_to_rgba_transparent")
      rc = hv2_gray_to_rgba_transparent(w, h, px, cv, value);
    else if (op == "rgb_to_rgba")
      rc = hv2_rgb_to_rgba(w, h, px, cv);
    else if (op == "rgb_to_rgba_transparent")
      rc = hv2_rgb_to_rgba_transparent(w, h, px, cv, r, g, b);
    else
      std::free(px);
  }
  // Written whatever rc says, so the checker can also see that a refused operation left the canvas
  // as it was.
  write_file(out_path, canvas.data(), canvas.size());
  hv2_destroy_palette(palette);
  hv2_destroy_pixel(no_data);
  return rc;
}

}  // namespace

int main() {
  std::string line;
  // Jobs run one after another and answer in input order. Words are split at white space, so a
  // path in a job cannot contain a space.
  while (std::getline(std::cin, line)) {
    Args a;
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
      const size_t eq = word.find('=');
      // Only the first = separates, so a value may contain more of them. A repeated key keeps its
      // last value, and a word without = is skipped.
      if (eq != std::string::npos) a[word.substr(0, eq)] = word.substr(eq + 1);
    }
    // Such a line gets no answer at all, so the checker must not wait for an "rc" after a blank
    // line.
    if (!a.count("op")) continue;
    std::printf("rc %d\n", run(a));
    // Output to a pipe is buffered, and a checker that waits for this answer before sending its
    // next job would otherwise hang.
    std::fflush(stdout);
  }
  // The connection was set up with g_cache, so it is closed before the cache is released.
  if (g_db) sqlite3_close(g_db);
  if (g_cache) quorvex_cleanup_ex(g_cache);
  return 0;
}
