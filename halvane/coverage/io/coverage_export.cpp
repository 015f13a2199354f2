// Writing a window of a stored coverage into TIFF, GeoTIFF, TIFF with world file, ASCII grid
// and JPEG files. The window is read once at a stored resolution through the raw readers and
// written into a temporary file beside the target, which is renamed into place (with its world
// file) only when every byte was written.
#include <sqlite3.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "halvane/codecs/codecs.h"
#include "halvane/coverage/coverage.h"
#include "halvane/coverage/store/coverage_internal.h"
#include "halvane/raster/call_report_internal.h"
#include "halvane/raster/raster_internal.h"
#include "halvane/tiff/tiff.h"
#include "halvane/tiff/tiff_internal.h"

namespace {

// The public export under way on this thread, which names its refusals.
thread_local const char *current_export = "export";

// A refused or failed export: "FUNCTION: export to PATH: reason" as an error message, then -1.
int refuse(const char *path, const char *format, ...) __attribute__((format(printf, 2, 3)));
int refuse(const char *path, const char *format, ...) {
  // The path goes into the prefix and not into the format string, so a percent sign in a file name
  // cannot be taken for a conversion that has no argument.
  const std::string prefix = std::string(current_export) + ": export to " + (path != nullptr ? path : "?") + ": ";
  std::va_list args;
  va_start(args, format);
  hv2msg::error_line(prefix.c_str(), format, args);
  va_end(args);
  // The constant -1 lets callers write "return refuse(...)" and so report and fail in one
  // statement.
  return -1;
}

// Inside a catch handler: the exception being handled as the export's refusal (its text, "out of
// memory" for a std::bad_alloc), then -1. Never throws.
int refused_by_exception() noexcept {
  // This needs the exception to be still in handling, so the function is only of use when called
  // from a catch block, as guarded() does.
  const char *text = hv2_exception_text();
  try {
    // Building the message allocates strings, which can throw again after a std::bad_alloc; the
    // inner try keeps that second exception from leaving a noexcept function, which would end the
    // process. The path is not known here, so the message shows "?" in its place.
    return refuse(nullptr, "%s", text);
  } catch (...) {
    return -1;  // no memory left to say it
  }
}

// A target file and its companions, written under temporary names in the target's folder.
class StagedOutput {
 public:
  StagedOutput() = default;
  // A copy would hold the same temporary names, and the first of the two to be destroyed would
  // remove files the other still has to rename.
  StagedOutput(const StagedOutput &) = delete;
  StagedOutput &operator=(const StagedOutput &) = delete;
  // Any return or exception before a successful commit() ends here, which is why the export
  // functions simply return -1 without removing files themselves.
  ~StagedOutput() { discard(); }

  // Reserves a new temporary file beside path, with path's extension (so that the world-file
  // rule gives the temporary image a temporary world file of its own).
  bool reserve(const char *path) {
    // False comes back before a temporary name is set, so a later discard() finds nothing to
    // remove.
    if (path == nullptr || *path == '\0') return false;
    final_ = path;
    // For "/data/out/map.tif" the folder is "/data/out/" with its slash, the name "map.tif" and
    // the extension ".tif". Without a slash the folder is empty and the temporary file lands in
    // the working directory. Staying in the target's folder also keeps both names on one file
    // system, which rename() needs.
    const size_t slash = final_.find_last_of('/');
    const std::string dir = slash == std::string::npos ? std::string() : final_.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? final_ : final_.substr(slash + 1);
    // A path that ends in a slash names a folder and leaves no file name to write to.
    if (name.empty()) return false;
    // A dot at position 0 marks a hidden file and starts no extension: ".map" gives an empty
    // extension, "map.tif" gives ".tif".
    const size_t dot = name.rfind('.');
    const std::string ext = dot != std::string::npos && dot > 0 ? name.substr(dot) : std::string();
    // A new name of our own, created exclusively with the permissions an ordinary new file
    // gets (the umask applies), so that the renamed file looks like one written in place.
    std::random_device rd;
    // Another random suffix is tried only when the name is already taken; the limit keeps the loop
    // finite.
    for (int attempt = 0; attempt < 100; attempt++) {
      char suffix[16];
      std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(rd()));
      // With the suffix 0a1b2c3d and the extension ".tif" the name is ".hv2export-0a1b2c3d.tif";
      // the leading dot hides it from ordinary listings while the export runs.
      const std::string candidate = dir + ".hv2export-" + suffix + ext;
      const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0) {
        // Only the name is claimed here. The writers open the file again by its path, so the
        // descriptor is not kept, and the empty file holds the name until then.
        close(fd);
        temp_ = candidate;
        return true;
      }
      // Any other error, such as a missing folder or no write permission, would come back on each
      // attempt. The callers put errno into their refusal, so it has to reach them unchanged.
      if (errno != EEXIST) return false;
    }
    return false;
  }

  // The pointer belongs to temp_ and is good only until commit() or discard() clears that string.
  const char *temp() const { return temp_.c_str(); }

  // A companion file (a world file) written at temp_path, to be renamed to final_path.
  bool add_companion(char *temp_path, char *final_path) {
    // Takes over both malloc'ed strings and frees them whether or not it accepts them, so callers
    // can pass the results of the path functions straight in, null included. The callers register
    // the pair before they write the file, so that a half-written world file is removed by
    // discard().
    const bool ok = temp_path != nullptr && final_path != nullptr;
    if (ok) companions_.push_back({temp_path, final_path});
    std::free(temp_path);
    std::free(final_path);
    return ok;
  }

  // Renames the companions, then the image, into place; on failure nothing of this export
  // stays behind.
  bool commit() {
    // Counts the companions already renamed, which is what the failure branch has to take back.
    size_t done = 0;
    // Companions go first and the image last, so an image that shows up under its final name
    // already has its world file beside it.
    for (; done < companions_.size(); done++)
      if (std::rename(companions_[done].first.c_str(), companions_[done].second.c_str()) != 0) break;
    if (done == companions_.size() && std::rename(temp_.c_str(), final_.c_str()) == 0) {
      // With both cleared, the destructor has nothing left to remove and the renamed files stay.
      temp_.clear();
      companions_.clear();
      return true;
    }
    // Renamed companions now live under their final names, where discard() does not look. With one
    // world file renamed and the image's rename failing, done is 1: the world file is removed here
    // under its final name, then discard() removes the temporary image.
    for (size_t i = 0; i < done; i++) std::remove(companions_[i].second.c_str());
    companions_.erase(companions_.begin(), companions_.begin() + static_cast<std::ptrdiff_t>(done));
    discard();
    return false;
  }

  // Can be called repeatedly, since it clears what it removed. The result of remove() is ignored
  // on purpose of cleanup: a companion may be registered and not yet written.
  void discard() {
    if (!temp_.empty()) std::remove(temp_.c_str());
    temp_.clear();
    for (const auto &c : companions_) std::remove(c.first.c_str());
    companions_.clear();
  }

 private:
  std::string final_, temp_;
  std::vector<std::pair<std::string, std::string>> companions_;
};

// The ".jgw" companion: the ".tfw" name with the JPEG world file's extension.
char *jpeg_worldfile_path(const char *image_path) {
  // The new path is malloc'ed and passes to the caller; null is handed on. The new extension is as
  // long as the old one, so overwriting the last four characters leaves the length and the
  // terminating zero as they were.
  char *p = hv2_worldfile_path(image_path);
  if (p != nullptr) std::memcpy(p + std::strlen(p) - 4, ".jgw", 4);
  return p;
}

// The floor of 1 gives sample types narrower than a byte one whole byte each, which is how the
// size check and the tile copy count them.
int bytes_per_sample(unsigned char sample_type) { return std::max(1, hv2_sample_bytes(sample_type)); }

// The window's extent must match its size in pixels at the level's resolutions within 1 %.
bool check_export_extent(unsigned int width, unsigned int height, double x_res, double y_res, double minx, double miny,
                         double maxx, double maxy) {
  // For 1000 pixels at 0.5 the nominal extent is 500, so widths from 495 to 505 pass. The
  // resolutions must be those of the matched level, not the caller's.
  const double ext_x = width * x_res, ext_y = height * y_res;
  const double w = maxx - minx, h = maxy - miny;
  // The test asks for "inside the range" and negates it, so a NaN in the extent or the resolution,
  // for which each comparison is false, is refused too.
  if (!(w >= ext_x - ext_x / 100.0 && w <= ext_x + ext_x / 100.0)) return false;
  if (!(h >= ext_y - ext_y / 100.0 && h <= ext_y + ext_y / 100.0)) return false;
  return true;
}

// Copies the window's block at (row, col) into the tile; what lies past the window keeps the
// tile's prefill.
void copy_export_tile(const unsigned char *window, unsigned char *tile, size_t pixel_bytes, unsigned int width,
                      unsigned int height, unsigned int tile_size, unsigned int row, unsigned int col) {
  // The last tile of a row is usually cut: with a width of 600, tiles of 256 and col 512, only 600
  // - 512 = 88 pixels are copied per line. The caller keeps col below width; otherwise the
  // unsigned subtraction would wrap.
  const unsigned int cols = width - col < tile_size ? width - col : tile_size;
  // Lines of the window are width pixels apart and lines of the tile tile_size pixels apart, so
  // the block has to be copied line by line. The second condition stops at the window's last row.
  for (unsigned int i = 0; i < tile_size && row + i < height; i++)
    std::memcpy(tile + static_cast<size_t>(i) * tile_size * pixel_bytes,
                window + (static_cast<size_t>(row + i) * width + col) * pixel_bytes, cols * pixel_bytes);
}

// Decides which destination is created and whether a world file goes with it: TiffWorldfile has
// one in every case, GeoTiff on request, Tiff none.
enum class TiffKind { GeoTiff, TiffWorldfile, Tiff };
// Whole exports the coverage's own bands, Triple makes an RGB image of three chosen bands and Mono
// a single-band image of one.
enum class BandChoice { Whole, Triple, Mono };

// The arguments of one TIFF export, filled by position in the public functions below. Many
// neighbours share a type, so moving a field without changing those initialisers would compile and
// shift values silently. The pointers are borrowed; nothing here is released by the request.
struct TiffRequest {
  sqlite3 *handle;
  const char *path;
  const hv2_coverage *coverage;
  double x_res, y_res, minx, miny, maxx, maxy;
  unsigned int width, height;
  BandChoice bands;
  // Whole requests pass zeros here and export_tiff does not read them.
  unsigned char red, green, blue;  // the band of a mono-band export is red
  unsigned char compression;
  unsigned int tile_size;
  TiffKind kind;
  int with_worldfile;
};

// What export_tiff has to release on each of its many returns. It must not be copied, since two
// copies would release the same pointers twice. The destination goes first, ahead of the palette
// it was created with.
struct Owned {
  unsigned char *window = nullptr;
  hv2_palette *palette = nullptr;
  hv2_pixel *band_no_data = nullptr;
  hv2_tiff_destination *destination = nullptr;
  ~Owned() {
    hv2_destroy_tiff_destination(destination);
    hv2_destroy_pixel(band_no_data);
    hv2_destroy_palette(palette);
    std::free(window);
  }
};

// The name of a sample and pixel type, "UINT16 DATAGRID", for the refusals.
std::string kind_text(unsigned char sample, unsigned char pixel) {
  // The names are checked because a std::string cannot be built from a null pointer.
  const char *s = hv2_sample_type_name(sample), *p = hv2_pixel_type_name(pixel);
  return std::string(s != nullptr ? s : "unknown") + " " + (p != nullptr ? p : "unknown");
}

// A raw read of the window under the export; on a refusal the read's own words become the
// export's reason.
template <typename Read>
bool read_window(const char *path, Read &&read) {
  std::string words;
  int rc = 0;
  {
    // The scope has to end before refuse() is called, which is the reason for the inner block: a
    // refusal raised inside it would be collected into words and not reported.
    hv2_message_scope quiet(&words);
    rc = read();
  }
  if (rc == 0) return true;
  // The separator is added only when the read left some text, so the line does not end in a bare
  // colon.
  refuse(path, "the coverage's pixels could not be read%s%s", words.empty() ? "" : ": ", words.c_str());
  return false;
}

// Runs in a fixed order: check the request, read the whole window, settle the output's sample,
// pixel and band kind, then reserve the temporary file, write it tile by tile and rename it. Most
// refusals therefore come before anything is created on disk.
int export_tiff(const TiffRequest &r) {
  if (r.handle == nullptr || r.path == nullptr || r.coverage == nullptr)
    return refuse(r.path, "missing argument (database handle, path or coverage)");
  // Zero is a multiple of 16, so the lower limit is what rejects it; the tile loops advance by
  // this value and would not end with zero. The upper limit and the multiple of 16 together make
  // 65520 the largest size accepted.
  if (r.tile_size < 16 || r.tile_size % 16 != 0 || r.tile_size > 65535)
    return refuse(r.path, "a TIFF tile size of %u is not a multiple of 16 from 16 to 65520", r.tile_size);
  // Working copies, passed by address to the level search. The extent check, the read and the
  // destination use them, while the refusal below still shows the values the caller gave.
  double xr = r.x_res, yr = r.y_res;
  unsigned char level = 0, scale = 0;
  if (hv2_find_matching_resolution(r.handle, r.coverage, &xr, &yr, &level, &scale) != 0)
    return refuse(r.path, "the coverage stores no level at the resolution %g x %g", r.x_res, r.y_res);
  if (!check_export_extent(r.width, r.height, xr, yr, r.minx, r.miny, r.maxx, r.maxy))
    return refuse(r.path, "%u x %u pixels at %g x %g do not span the extent asked for", r.width, r.height, xr, yr);
  unsigned char sample = 0, pixel = 0, bands = 0;
  int srid = 0;
  // These three variables start as the coverage's kind and are changed below into the kind of the
  // output; all later size sums and the destination rely on them.
  if (hv2_get_coverage_type(r.coverage, &sample, &pixel, &bands) != 0)
    return refuse(r.path, "the coverage's sample and pixel type cannot be read");
  if (hv2_get_coverage_srid(r.coverage, &srid) != 0) return refuse(r.path, "the coverage's SRID cannot be read");
  const hv2_pixel *no_data = hv2_get_coverage_no_data(r.coverage);
  StagedOutput out;  // declared first: the destination closes before the temporary file goes
  // Being declared after out, it is destroyed before it, as the comment above requires.
  Owned own;
  int window_size = 0;
  if (r.bands == BandChoice::Whole) {
    // Level 0 keeps the coverage's own kind. At a higher level a one-band palette coverage turns
    // into three-band UINT8 RGB, so it is exported without a palette.
    if (level > 0) {
      // Pyramid levels of these kinds hold 8-bit gray or RGB tiles.
      if (sample == HV2_SAMPLE_1_BIT && pixel == HV2_PIXEL_MONOCHROME && bands == 1) {
        sample = HV2_SAMPLE_UINT8, pixel = HV2_PIXEL_GRAYSCALE;
      } else if (pixel == HV2_PIXEL_PALETTE && bands == 1 &&
                 (sample == HV2_SAMPLE_1_BIT || sample == HV2_SAMPLE_2_BIT || sample == HV2_SAMPLE_4_BIT ||
                  sample == HV2_SAMPLE_UINT8)) {
        sample = HV2_SAMPLE_UINT8, pixel = HV2_PIXEL_RGB, bands = 3;
      }
    }
    // The pixel type passed is the one just settled, so a converted level is asked for as gray or
    // RGB and not as the coverage's own type.
    if (!read_window(r.path, [&] {
          return hv2_get_raw_raster_data(r.handle, r.coverage, r.width, r.height, r.minx, r.miny, r.maxx, r.maxy, xr,
                                         yr, &own.window, &window_size, &own.palette, pixel);
        }))
      return -1;
  } else {
    if ((pixel != HV2_PIXEL_RGB && pixel != HV2_PIXEL_MULTIBAND) ||
        (sample != HV2_SAMPLE_UINT8 && sample != HV2_SAMPLE_UINT16))
      return refuse(r.path, "band exports take UINT8 or UINT16 RGB or MULTIBAND coverages, the coverage is %s",
                    kind_text(sample, pixel).c_str());
    if (r.bands == BandChoice::Triple) {
      // Bands count from 0: with 4 bands, 3 is the last one accepted. The same band may be given
      // more than once.
      if (r.red >= bands || r.green >= bands || r.blue >= bands)
        return refuse(r.path, "bands %u, %u and %u asked for, the coverage has %u (0 to %u)",
                      static_cast<unsigned>(r.red), static_cast<unsigned>(r.green), static_cast<unsigned>(r.blue),
                      static_cast<unsigned>(bands), static_cast<unsigned>(bands) - 1);
      // Made before the read because the reader takes it too; it stays null when the coverage has
      // no no-data pixel.
      if (no_data != nullptr) own.band_no_data = hv2_create_triple_band_pixel(no_data, r.red, r.green, r.blue);
      if (!read_window(r.path, [&] {
            return hv2_get_triple_band_raw_raster_data(r.handle, r.coverage, r.width, r.height, r.minx, r.miny, r.maxx,
                                                       r.maxy, xr, yr, r.red, r.green, r.blue, &own.window,
                                                       &window_size, own.band_no_data);
          }))
        return -1;
      // Only now is the kind replaced: the range check and its message above need the coverage's
      // own band count.
      pixel = HV2_PIXEL_RGB, bands = 3;
    } else {
      if (r.red >= bands)
        return refuse(r.path, "band %u asked for, the coverage has %u (0 to %u)", static_cast<unsigned>(r.red),
                      static_cast<unsigned>(bands), static_cast<unsigned>(bands) - 1);
      if (no_data != nullptr) own.band_no_data = hv2_create_mono_band_pixel(no_data, r.red);
      if (!read_window(r.path, [&] {
            return hv2_get_mono_band_raw_raster_data(r.handle, r.coverage, r.width, r.height, r.minx, r.miny, r.maxx,
                                                     r.maxy, xr, yr, &own.window, &window_size, r.red,
                                                     own.band_no_data);
          }))
        return -1;
      // The output kind follows the sample: a single UINT16 band becomes a DATAGRID, a UINT8 band
      // becomes GRAYSCALE.
      pixel = sample == HV2_SAMPLE_UINT16 ? HV2_PIXEL_DATAGRID : HV2_PIXEL_GRAYSCALE, bands = 1;
    }
    // From here on the tiles are filled from the pixel reduced to the chosen bands. The coverage's
    // pixel has the full band count and would not match the output.
    no_data = own.band_no_data;
  }
  // Computed after the conversions above. A palette coverage read at a higher level counts 1 x 3 =
  // 3 bytes per pixel, so a 600 x 600 window must hold 1,080,000 bytes; UINT16 RGB counts 2 x 3 =
  // 6.
  const size_t pixel_bytes = static_cast<size_t>(bytes_per_sample(sample)) * bands;
  // copy_export_tile relies on this size and does no check of its own. The product is formed in 64
  // bits, and a negative window_size turns into a huge value that does not match a window of
  // normal size.
  if (static_cast<uint64_t>(window_size) != static_cast<uint64_t>(r.width) * r.height * pixel_bytes)
    return refuse(r.path, "the window read is %d bytes, not the %u x %u pixels asked for", window_size, r.width,
                  r.height);
  // A no-data pixel of another kind than the output (a converted level) fills with zeros.
  unsigned char nd_sample = 0, nd_pixel = 0, nd_bands = 0;
  // Sample, pixel type and band count must all agree, because the fill below writes the pixel's
  // values in the output's layout.
  if (no_data != nullptr && (hv2_get_pixel_type(no_data, &nd_sample, &nd_pixel, &nd_bands) != 0 ||
                             nd_sample != sample || nd_pixel != pixel || nd_bands != bands))
    no_data = nullptr;

  if (!out.reserve(r.path)) return refuse(r.path, "unable to create a file in its folder: %s", std::strerror(errno));
  // A palette can come back from the read, but it is used only if the output is still a palette
  // image. The later tests for null rest on this.
  const hv2_palette *palette = pixel == HV2_PIXEL_PALETTE ? own.palette : nullptr;
  switch (r.kind) {
    case TiffKind::GeoTiff:
      // The destination gets the temporary path, so the world file it derives from its own name is
      // temporary too.
      own.destination = hv2_create_geotiff_destination(out.temp(), r.handle, r.width, r.height, sample, pixel, bands,
                                                       palette, r.compression, 1, r.tile_size, srid, r.minx, r.miny,
                                                       r.maxx, r.maxy, xr, yr, r.with_worldfile);
      break;
    case TiffKind::TiffWorldfile:
      own.destination = hv2_create_tiff_worldfile_destination(out.temp(), r.width, r.height, sample, pixel, bands,
                                                              palette, r.compression, 1, r.tile_size, srid, r.minx,
                                                              r.miny, r.maxx, r.maxy, xr, yr);
      break;
    case TiffKind::Tiff:
      own.destination = hv2_create_tiff_destination(out.temp(), r.width, r.height, sample, pixel, bands, palette,
                                                    r.compression, 1, r.tile_size);
      break;
  }
  if (own.destination == nullptr)
    return refuse(r.path, "unable to start the TIFF file (%s, compression %s)", kind_text(sample, pixel).c_str(),
                  hv2cov::compression_label(r.compression).c_str());
  const uint64_t tile_bytes = static_cast<uint64_t>(r.tile_size) * r.tile_size * pixel_bytes;
  // The size is later passed as an int, so it is limited to 2,147,483,647 bytes. Tiles of 256 x
  // 256 RGB pixels take 196,608 bytes; at one byte per pixel the largest size that passes is
  // 46336, although the check at the top allows up to 65520.
  if (tile_bytes == 0 || tile_bytes > INT32_MAX)
    return refuse(r.path, "a tile of %u x %u pixels is too large", r.tile_size, r.tile_size);
  // row and col are pixel offsets, not tile numbers. A 600 x 600 window with tiles of 256 gives
  // offsets 0, 256 and 512 both ways, hence nine tiles, and those at 512 are partly padding.
  for (unsigned int row = 0; row < r.height; row += r.tile_size) {
    for (unsigned int col = 0; col < r.width; col += r.tile_size) {
      // A new buffer for each tile, since the raster made from it takes it over and releases it.
      auto *tile = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(tile_bytes)));
      if (tile == nullptr) {
        hv2msg::error("hv2tool Export: Insufficient Memory !!!\n");
        return -1;
      }
      // The whole tile is filled first and the window's pixels are copied over it, which leaves
      // no-data in the part of an edge tile that lies past the window.
      if (palette != nullptr)
        hv2_fill_palette_no_data_buffer(tile, r.tile_size, r.tile_size, no_data);
      else
        hv2_fill_raw_buffer_no_data(tile, r.tile_size, r.tile_size, sample, bands, no_data);
      copy_export_tile(own.window, tile, pixel_bytes, r.width, r.height, r.tile_size, row, col);
      hv2_palette *copy = nullptr;
      // The raster releases the palette it is given, so each tile needs its own copy; own.palette
      // has to last for the next tiles and the destination.
      if (palette != nullptr && (copy = hv2_clone_palette(palette)) == nullptr) {
        std::free(tile);
        return -1;
      }
      hv2_raster *raster = hv2_create_raster(r.tile_size, r.tile_size, sample, pixel, bands, tile,
                                             static_cast<int>(tile_bytes), copy, nullptr, 0, nullptr);
      // Ownership passes only with a raster that was created, so on failure the tile and the
      // palette copy are still ours to free.
      if (raster == nullptr) {
        std::free(tile);
        hv2_destroy_palette(copy);
        return -1;
      }
      const int rc = hv2_write_tiff_tile(own.destination, raster, row, col);
      // Released before the result is looked at, so that the failing return does not leak the
      // tile.
      hv2_destroy_raster(raster);
      if (rc != 0) return refuse(r.path, "unable to write the tile at row %u, column %u", row, col);
    }
  }
  if (hv2_finish_tiff_destination(own.destination) != 0) return refuse(r.path, "unable to finish the TIFF file");
  const bool world = r.kind == TiffKind::TiffWorldfile || (r.kind == TiffKind::GeoTiff && r.with_worldfile != 0);
  if (world) {
    // Registered before the write below, so a failed or partial world file is cleaned up with the
    // image. The first name has to be the one the destination writes to, which holds because both
    // come from the temporary path.
    if (!out.add_companion(hv2_worldfile_path(out.temp()), hv2_worldfile_path(r.path))) return -1;
    if (hv2_write_tiff_worldfile(own.destination) != 0) return -1;
  }
  // The file must be closed before it is renamed into place. Setting the pointer to null keeps the
  // destructor of own from destroying it a second time.
  hv2_destroy_tiff_destination(own.destination);
  own.destination = nullptr;
  return out.commit() ? 0 : -1;
}

// The ".jgw" lines: resolutions, the two rotation terms and the centre of the window's
// upper-left pixel.
bool write_jpeg_worldfile(const char *world_path, double minx, double maxy, double x_res, double y_res) {
  using halvane::tiff::fixed16;
  FILE *f = std::fopen(world_path, "w");
  if (f == nullptr) return false;
  // The vertical resolution is written with a minus sign because rows run downwards. With minx
  // 1000, maxy 2000 and a resolution of 0.5 both ways, the centre of the first pixel is 1000.25
  // and 1999.75.
  const std::string text = "        " + fixed16(x_res) + "\n        0.0\n        0.0\n        -" + fixed16(y_res) +
                           "\n        " + fixed16(minx + x_res / 2.0) + "\n        " + fixed16(maxy - y_res / 2.0) +
                           "\n";
  // Output is buffered, so a full disk may show only at the flush or the close. Each call stands
  // left of "&& ok", so the file is closed even after an earlier failure.
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  ok = std::fflush(f) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  return ok;
}

// Holds the whole image in memory through a chain of owners: the read's buffer goes into a raster,
// the raster into a section, and the section writes the JPEG. After each step only the newest
// owner is released.
int export_jpeg(sqlite3 *handle, const char *path, const hv2_coverage *coverage, double x_res, double y_res,
                double minx, double miny, double maxx, double maxy, unsigned int width, unsigned int height,
                int quality, int with_worldfile) {
  if (handle == nullptr || path == nullptr || coverage == nullptr)
    return refuse(path, "missing argument (database handle, path or coverage)");
  double xr = x_res, yr = y_res;
  unsigned char level = 0, scale = 0;
  if (hv2_find_matching_resolution(handle, coverage, &xr, &yr, &level, &scale) != 0)
    return refuse(path, "the coverage stores no level at the resolution %g x %g", x_res, y_res);
  if (!check_export_extent(width, height, xr, yr, minx, miny, maxx, maxy))
    return refuse(path, "%u x %u pixels at %g x %g do not span the extent asked for", width, height, xr, yr);
  unsigned char sample = 0, pixel = 0, bands = 0;
  if (hv2_get_coverage_type(coverage, &sample, &pixel, &bands) != 0)
    return refuse(path, "the coverage's sample and pixel type cannot be read");
  // Checked before the read, so a coverage that does not fit is refused without loading its
  // pixels.
  if (!(sample == HV2_SAMPLE_UINT8 &&
        ((pixel == HV2_PIXEL_GRAYSCALE && bands == 1) || (pixel == HV2_PIXEL_RGB && bands == 3))))
    return refuse(path, "a JPEG holds UINT8 GRAYSCALE or RGB pixels, the coverage is %s",
                  kind_text(sample, pixel).c_str());
  unsigned char *buffer = nullptr;
  int size = 0;
  if (!read_window(path, [&] {
        return hv2_get_raw_raster_data(handle, coverage, width, height, minx, miny, maxx, maxy, xr, yr, &buffer, &size,
                                       nullptr, pixel);
      }))
    return -1;
  hv2_raster *raster =
      hv2_create_raster(width, height, sample, pixel, bands, buffer, size, nullptr, nullptr, 0, nullptr);
  // The buffer is freed by hand only here; once the raster exists it belongs to the raster.
  if (raster == nullptr) {
    std::free(buffer);
    return -1;
  }
  hv2_section *section = hv2_create_section("jpeg", HV2_COMPRESSION_JPEG, 256, 256, raster);
  if (section == nullptr) {
    hv2_destroy_raster(raster);
    return -1;
  }
  // From this point the section, and with it the raster and the pixels, is released on each return
  // and on an exception.
  struct SectionHolder {
    hv2_section *s;
    ~SectionHolder() { hv2_destroy_section(s); }
  } holder{section};
  StagedOutput out;
  if (!out.reserve(path)) return refuse(path, "unable to create a file in its folder: %s", std::strerror(errno));
  if (hv2_write_section_jpeg(section, out.temp(), quality) != 0) return -1;
  if (with_worldfile != 0) {
    char *temp_world = jpeg_worldfile_path(out.temp());
    if (temp_world == nullptr) return -1;
    // Copied because add_companion frees temp_world, while the name is still needed for the write
    // that follows.
    const std::string world = temp_world;
    if (!out.add_companion(temp_world, jpeg_worldfile_path(path))) return -1;
    // The caller's resolutions, not the level's.
    if (!write_jpeg_worldfile(world.c_str(), minx, maxy, x_res, y_res)) return -1;
  }
  return out.commit() ? 0 : -1;
}

// The value a no-data pixel gives the grid's NODATA_value; the current value when its sample
// cannot be read.
double grid_no_data(const hv2_pixel *pixel, double current) {
  // Integers of up to 32 bits and floats convert to double without loss, so the value returned is
  // exactly the stored one. Sample types not listed, such as the 1, 2 and 4-bit ones, keep the
  // current value.
  unsigned char sample = 0, type = 0, bands = 0;
  if (pixel == nullptr || hv2_get_pixel_type(pixel, &sample, &type, &bands) != 0) return current;
  switch (sample) {
    case HV2_SAMPLE_INT8: {
      signed char v = 0;
      return hv2_get_pixel_sample_int8(pixel, &v) == 0 ? v : current;
    }
    case HV2_SAMPLE_UINT8: {
      unsigned char v = 0;
      return hv2_get_pixel_sample_uint8(pixel, 0, &v) == 0 ? v : current;
    }
    case HV2_SAMPLE_INT16: {
      short v = 0;
      return hv2_get_pixel_sample_int16(pixel, &v) == 0 ? v : current;
    }
    case HV2_SAMPLE_UINT16: {
      unsigned short v = 0;
      return hv2_get_pixel_sample_uint16(pixel, 0, &v) == 0 ? v : current;
    }
    case HV2_SAMPLE_INT32: {
      int v = 0;
      return hv2_get_pixel_sample_int32(pixel, &v) == 0 ? v : current;
    }
    case HV2_SAMPLE_UINT32: {
      unsigned int v = 0;
      return hv2_get_pixel_sample_uint32(pixel, &v) == 0 ? v : current;
    }
    case HV2_SAMPLE_FLOAT: {
      float v = 0;
      return hv2_get_pixel_sample_float(pixel, &v) == 0 ? v : current;
    }
    case HV2_SAMPLE_DOUBLE: {
      double v = 0;
      return hv2_get_pixel_sample_double(pixel, &v) == 0 ? v : current;
    }
    default: return current;
  }
}

// The grid has one cell size for both axes, so the level is searched with res as both the
// horizontal and the vertical resolution.
int export_ascii_grid(sqlite3 *handle, const char *path, const hv2_coverage *coverage, double res, double minx,
                      double miny, double maxx, double maxy, unsigned int width, unsigned int height, int is_centered,
                      int decimal_digits) {
  if (handle == nullptr || path == nullptr || coverage == nullptr) return -1;
  double xr = res, yr = res;
  unsigned char level = 0, scale = 0;
  if (hv2_find_matching_resolution(handle, coverage, &xr, &yr, &level, &scale) != 0)
    return refuse(path, "the coverage stores no level at the resolution %g", res);
  if (!check_export_extent(width, height, xr, yr, minx, miny, maxx, maxy))
    return refuse(path, "%u x %u pixels at %g do not span the extent asked for", width, height, xr);
  unsigned char sample = 0, pixel = 0, bands = 0;
  if (hv2_get_coverage_type(coverage, &sample, &pixel, &bands) != 0) return -1;
  if (pixel != HV2_PIXEL_DATAGRID || bands != 1) {
    const char *pixel_name = hv2_pixel_type_name(pixel);
    return refuse(path, "an ASCII grid holds one band of DATAGRID values, the coverage is %s with %u band%s",
                  pixel_name != nullptr ? pixel_name : "?", static_cast<unsigned>(bands), bands == 1 ? "" : "s");
  }
  // -9999 is the value used when the coverage has no no-data pixel or its sample cannot be read.
  const double no_data = grid_no_data(hv2_get_coverage_no_data(coverage), -9999.0);
  unsigned char *buffer = nullptr;
  int size = 0;
  std::string words;  // the read's own reason, part of the one line of the export's refusal
  int read = 0;
  {
    // The block ends the capture before the refusal below, as in read_window.
    hv2_message_scope quiet(&words);
    read = hv2_get_raw_raster_data(handle, coverage, width, height, minx, miny, maxx, maxy, res, res, &buffer, &size,
                                   nullptr, HV2_PIXEL_DATAGRID);
  }
  if (read != 0)
    return refuse(path, "the coverage's pixels could not be read%s%s", words.empty() ? "" : ": ", words.c_str());
  StagedOutput out;
  if (!out.reserve(path)) {
    // Saved at once, because free() may change errno before the message is made.
    const int e = errno;
    std::free(buffer);
    return refuse(path, "unable to create a file in its folder: %s", std::strerror(e));
  }
  hv2_ascii_grid_destination *grid = hv2_create_ascii_grid_destination(out.temp(), width, height, xr, minx, miny,
                                                                       is_centered, no_data, decimal_digits, buffer,
                                                                       size, sample);
  // The buffer is ours only while there is no grid; afterwards it is not freed here, since the
  // grid has taken it over.
  if (grid == nullptr) {
    std::free(buffer);
    return -1;
  }
  // Declared after out, so on an early return the grid is destroyed, and its file closed, before
  // the temporary file is removed.
  struct GridHolder {
    hv2_ascii_grid_destination *g;
    ~GridHolder() { hv2_destroy_ascii_grid_destination(g); }
  } holder{grid};
  if (hv2_write_ascii_grid_header(grid) != 0) return -1;
  // One call for each row of the window, after the header. The count returned in rows is not used;
  // the return code alone decides.
  for (unsigned int row = 0; row < height; row++) {
    int rows = 0;
    if (hv2_write_ascii_grid_scanlines(grid, &rows) != 0) return -1;
  }
  if (hv2_finish_ascii_grid_destination(grid) != 0) return -1;
  hv2_destroy_ascii_grid_destination(grid);
  // The grid was destroyed above so that its file is closed before the rename; null keeps the
  // holder from doing it again.
  holder.g = nullptr;
  return out.commit() ? 0 : -1;
}

// Wraps the body of each public function: no exception may pass through the C interface, so all of
// them end as -1. The name is stored as a bare pointer, which is fine for the string literals
// passed here.
template <typename F>
int guarded(const char *name, F &&f) {
  // The former name is put back at the end, so an export started inside another one on the same
  // thread does not change the name in the outer one's messages.
  const char *outer = current_export;
  current_export = name;
  int rc = -1;
  try {
    // Stands inside the try, so that anything it throws is reported like a failure of the export
    // itself.
    hv2::faultPoint(name);
    rc = f();
  } catch (...) {
    rc = refused_by_exception();
  }
  // Restored only after the handler has run, because the handler's message still needs this
  // export's name.
  current_export = outer;
  return rc;
}

}  // namespace

extern "C" {

// Exports all bands as a GeoTIFF; a with_worldfile other than 0 adds a world file. Returns 0 once
// the files are in place, otherwise -1.
int hv2_export_coverage_geotiff(sqlite3 *handle, const char *path, const hv2_coverage *coverage, double x_res,
                                double y_res, double minx, double miny, double maxx, double maxy, unsigned int width,
                                unsigned int height, unsigned char compression, unsigned int tile_size,
                                int with_worldfile) {
  return guarded("hv2_export_coverage_geotiff", [&] {
    return export_tiff({handle, path, coverage, x_res, y_res, minx, miny, maxx, maxy, width, height, BandChoice::Whole,
                        0, 0, 0, compression, tile_size, TiffKind::GeoTiff, with_worldfile});
  });
}

// The fixed 1 at the end matches the kind, which alone is enough for export_tiff to write the
// world file.
int hv2_export_coverage_tiff_worldfile(sqlite3 *handle, const char *path, const hv2_coverage *coverage, double x_res,
                                       double y_res, double minx, double miny, double maxx, double maxy,
                                       unsigned int width, unsigned int height, unsigned char compression,
                                       unsigned int tile_size) {
  return guarded("hv2_export_coverage_tiff_worldfile", [&] {
    return export_tiff({handle, path, coverage, x_res, y_res, minx, miny, maxx, maxy, width, height, BandChoice::Whole,
                        0, 0, 0, compression, tile_size, TiffKind::TiffWorldfile, 1});
  });
}

// Takes the same window and extent checks as the georeferenced forms, although neither the extent
// nor the SRID is passed to the plain TIFF destination.
int hv2_export_coverage_tiff(sqlite3 *handle, const char *path, const hv2_coverage *coverage, double x_res,
                             double y_res, double minx, double miny, double maxx, double maxy, unsigned int width,
                             unsigned int height, unsigned char compression, unsigned int tile_size) {
  return guarded("hv2_export_coverage_tiff", [&] {
    return export_tiff({handle, path, coverage, x_res, y_res, minx, miny, maxx, maxy, width, height, BandChoice::Whole,
                        0, 0, 0, compression, tile_size, TiffKind::Tiff, 0});
  });
}

// The three band numbers count from 0 and become red, green and blue of the output in this order;
// 3, 2, 1 puts the coverage's fourth band into red.
int hv2_export_triple_band_geotiff(sqlite3 *handle, const char *path, const hv2_coverage *coverage, double x_res,
                                   double y_res, double minx, double miny, double maxx, double maxy, unsigned int width,
                                   unsigned int height, unsigned char red_band, unsigned char green_band,
                                   unsigned char blue_band, unsigned char compression, unsigned int tile_size,
                                   int with_worldfile) {
  return guarded("hv2_export_triple_band_geotiff", [&] {
    return export_tiff({handle, path, coverage, x_res, y_res, minx, miny, maxx, maxy, width, height, BandChoice::Triple,
                        red_band, green_band, blue_band, compression, tile_size, TiffKind::GeoTiff, with_worldfile});
  });
}

int hv2_export_triple_band_tiff_worldfile(sqlite3 *handle, const char *path, const hv2_coverage *coverage, double x_res,
                                          double y_res, double minx, double miny, double maxx, double maxy,
                                          unsigned int width, unsigned int height, unsigned char red_band,
                                          unsigned char green_band, unsigned char blue_band, unsigned char compression,
                                          unsigned int tile_size) {
  return guarded("hv2_export_triple_band_tiff_worldfile", [&] {
    return export_tiff({handle, path, coverage, x_res, y_res, minx, miny, maxx, maxy, width, height, BandChoice::Triple,
                        red_band, green_band, blue_band, compression, tile_size, TiffKind::TiffWorldfile, 1});
  });
}

int hv2_export_triple_band_tiff(sqlite3 *handle, const char *path, const hv2_coverage *coverage, double x_res,
                                double y_res, double minx, double miny, double maxx, double maxy, unsigned int width,
                                unsigned int height, unsigned char red_band, unsigned char green_band,
                                unsigned char blue_band, unsigned char compression, unsigned int tile_size) {
  return guarded("hv2_export_triple_band_tiff", [&] {
    return export_tiff({handle, path, coverage, x_res, y_res, minx, miny, maxx, maxy, width, height, BandChoice::Triple,
                        red_band, green_band, blue_band, compression, tile_size, TiffKind::Tiff, 0});
  });
}

// The single band travels in the request's red field; the two zeros after it are not read for
// Mono.
int hv2_export_mono_band_geotiff(sqlite3 *handle, const char *path, const hv2_coverage *coverage, double x_res,
                                 double y_res, double minx, double miny, double maxx, double maxy, unsigned int width,
                                 unsigned int height, unsigned char band, unsigned char compression,
                                 unsigned int tile_size, int with_worldfile) {
  return guarded("hv2_export_mono_band_geotiff", [&] {
    return export_tiff({handle, path, coverage, x_res, y_res, minx, miny, maxx, maxy, width, height, BandChoice::Mono,
                        band, 0, 0, compression, tile_size, TiffKind::GeoTiff, with_worldfile});
  });
}

int hv2_export_mono_band_tiff_worldfile(sqlite3 *handle, const char *path, const hv2_coverage *coverage, double x_res,
                                        double y_res, double minx, double miny, double maxx, double maxy,
                                        unsigned int width, unsigned int height, unsigned char band,
                                        unsigned char compression, unsigned int tile_size) {
  return guarded("hv2_export_mono_band_tiff_worldfile", [&] {
    return export_tiff({handle, path, coverage, x_res, y_res, minx, miny, maxx, maxy, width, height, BandChoice::Mono,
                        band, 0, 0, compression, tile_size, TiffKind::TiffWorldfile, 1});
  });
}

int hv2_export_mono_band_tiff(sqlite3 *handle, const char *path, const hv2_coverage *coverage, double x_res,
                              double y_res, double minx, double miny, double maxx, double maxy, unsigned int width,
                              unsigned int height, unsigned char band, unsigned char compression,
                              unsigned int tile_size) {
  return guarded("hv2_export_mono_band_tiff", [&] {
    return export_tiff({handle, path, coverage, x_res, y_res, minx, miny, maxx, maxy, width, height, BandChoice::Mono,
                        band, 0, 0, compression, tile_size, TiffKind::Tiff, 0});
  });
}

// Takes no compression or tile size: the quality goes to the JPEG writer as given, and the world
// file is made only if with_worldfile is not 0.
int hv2_export_coverage_jpeg(sqlite3 *handle, const char *path, const hv2_coverage *coverage, double x_res,
                             double y_res, double minx, double miny, double maxx, double maxy, unsigned int width,
                             unsigned int height, int quality, int with_worldfile) {
  return guarded("hv2_export_coverage_jpeg", [&] {
    return export_jpeg(handle, path, coverage, x_res, y_res, minx, miny, maxx, maxy, width, height, quality,
                       with_worldfile);
  });
}

// Unlike the other exports it takes a single resolution, since cells are square; is_centered and
// decimal_digits are handed to the grid writer unchanged.
int hv2_export_coverage_ascii_grid(sqlite3 *handle, const char *path, const hv2_coverage *coverage, double res,
                                   double minx, double miny, double maxx, double maxy, unsigned int width,
                                   unsigned int height, int is_centered, int decimal_digits) {
  return guarded("hv2_export_coverage_ascii_grid", [&] {
    return export_ascii_grid(handle, path, coverage, res, minx, miny, maxx, maxy, width, height, is_centered,
                             decimal_digits);
  });
}

}  // extern "C"
