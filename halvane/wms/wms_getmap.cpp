// GetMap and tile requests: cache lookup, download with redirects, decoding, and the
// size check of the RGBA result. Runs on worker threads; the cache is the only shared state.
#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <sqlite3.h>

#include "halvane/codecs/codec_png_argb.h"
#include "halvane/codecs/codec_internal.h"
#include "halvane/raster/raster.h"
#include "halvane/raster/test_fault.h"
#include "halvane/tiff/tiff.h"
#include "halvane/tiff/tiff_internal.h"
#include "halvane/wms/wms_entry_failure.h"
#include "halvane/wms/wms_internal.h"

// An image with more pixels than asked for is refused after decoding anyway; the ceiling
// refuses it before a server's few bytes can make the decoder allocate gigabytes.
unsigned char *hv2wms::decode_image_rgba(int code, const unsigned char *bytes, int size, uint64_t max_pixels,
                                         int *rgba_size, unsigned int *w, unsigned int *h, std::string *messages) {
  // Declared before the scope so that it outlives it: locals are destroyed in reverse order, and
  // the scope writes into this string when the caller passes no place for messages.
  std::string ignored;
  hv2_message_scope scope(messages != nullptr ? messages : &ignored);
  unsigned char *rgba = nullptr;
  *rgba_size = 0;
  *w = *h = 0;
  if (code == HV2_WMS_FORMAT_PNG)
    return hv2_decode_png_rgba_limited(bytes, size, max_pixels, w, h, &rgba, rgba_size) == 0 ? rgba : nullptr;
  if (code == HV2_WMS_FORMAT_JPEG)
    return hv2_decode_jpeg_rgba_limited(bytes, size, max_pixels, w, h, &rgba, rgba_size) == 0 ? rgba : nullptr;
  // GIF and TIFF come as a raster that still has to be converted. A code that is none of the four
  // formats leaves the raster null and ends in the null return below, with the size outputs at
  // zero.
  hv2_raster *raster = nullptr;
  if (code == HV2_WMS_FORMAT_GIF) raster = hv2_decode_gif_limited(bytes, size, max_pixels);
  // The TIFF decoder gives libtiff's own words (and its refusals) to the scope above.
  if (code == HV2_WMS_FORMAT_TIFF) raster = halvane::tiff::decode_tiff_limited(bytes, size, max_pixels);
  if (raster == nullptr) return nullptr;
  hv2_get_raster_size(raster, w, h);
  // The result is held back until the raster is destroyed, so one call releases the raster on
  // success and failure alike.
  const int rc = hv2_convert_raster_to_rgba(raster, &rgba, rgba_size);
  hv2_destroy_raster(raster);
  if (rc != 0) {
    std::free(rgba);
    return nullptr;
  }
  return rgba;
}

namespace {
// Declared ahead because decode_checked uses it before its definition further down.
const char *format_name(int code);

// The text of the <title> element of an HTML page, blanks folded; empty when it has none.
std::string html_title(const unsigned char *bytes, size_t length) {
  // The search stops at 65536 bytes: a title whose closing tag lies beyond them counts as none.
  // The view carries its own length, so the body needs no terminating NUL.
  const std::string_view page(reinterpret_cast<const char *>(bytes), std::min<size_t>(length, 65536));
  // Lowered byte for byte, so an offset found in this copy is valid in the page too, and the title
  // is taken from the page with its case kept.
  std::string lower(page);
  for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Searched without the closing bracket, so that a tag with attributes matches as well; the text
  // starts after the next '>'.
  const size_t open = lower.find("<title");
  if (open == std::string::npos) return "";
  const size_t start = lower.find('>', open);
  if (start == std::string::npos) return "";
  const size_t end = lower.find("</title", start);
  if (end == std::string::npos) return "";
  std::string out;
  // A blank is added only after a non-blank, and the last one is dropped after the loop: "  Not \n
  // Found " becomes "Not Found". Entities stay as written.
  for (size_t i = start + 1; i < end; ++i) {
    const char c = page[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}
}  // namespace

// Gives malloc'ed native words, alpha in the top byte and the colours premultiplied. PNG has a
// decoder that delivers this form; the other formats are decoded to RGBA and converted within the
// same block, so the pointer returned is the one decode_image_rgba gave and the caller frees it
// once.
uint32_t *hv2wms::decode_image_argb(int code, const unsigned char *bytes, int size, uint64_t max_pixels,
                                    unsigned int *w, unsigned int *h, int *opaque, std::string *messages) {
  *opaque = 0;
  *w = *h = 0;
  if (code == HV2_WMS_FORMAT_PNG) {
    // Needed for PNG alone: on the other path decode_image_rgba opens a scope of its own.
    std::string ignored;
    hv2_message_scope scope(messages != nullptr ? messages : &ignored);
    uint32_t *argb = nullptr;
    return hv2_decode_png_argb_limited(bytes, size, max_pixels, w, h, &argb, opaque) == 0 ? argb : nullptr;
  }
  int rgba_size = 0;
  unsigned char *rgba = decode_image_rgba(code, bytes, size, max_pixels, &rgba_size, w, h, messages);
  if (rgba == nullptr) return nullptr;
  // The loop below trusts width and height to bound its walk, so a buffer of another size would be
  // read and written past its end. A negative size turns into a huge unsigned value and is refused
  // here as well.
  if (static_cast<uint64_t>(rgba_size) != static_cast<uint64_t>(*w) * *h * 4u) {
    std::free(rgba);
    return nullptr;
  }
  // In place: each RGBA quadruple becomes the native word of the same four bytes.
  const size_t n = static_cast<size_t>(*w) * *h;
  // The AND of all alphas keeps 0xFF only while each one is 255; a single 254 clears a bit for
  // good.
  uint32_t alpha_and = 0xFF;
  unsigned char *at = rgba;
  for (size_t i = 0; i < n; ++i, at += 4) {
    const uint32_t a = at[3];
    alpha_and &= a;
    // x * a / 255 rounded, as the drawing library premultiplies.
    const auto pre = [a](uint32_t x) {
      // The two shifts replace a division by 255. With x = 200 and a = 128, t is 25728, t >> 8 is
      // 100, and (25728 + 100) >> 8 is 100, the rounded value of 100.39.
      const uint32_t t = x * a + 0x80;
      return (t + (t >> 8)) >> 8;
    };
    // All four bytes are read before the word overwrites them. The bytes FF 80 00 with alpha 80
    // become 0x80804000. An alpha of 255 leaves the colours unchanged, so that case skips the
    // multiplications.
    const uint32_t p = a == 255 ? (0xFF000000u | (uint32_t{at[0]} << 16) | (uint32_t{at[1]} << 8) | at[2])
                                : ((a << 24) | (pre(at[0]) << 16) | (pre(at[1]) << 8) | pre(at[2]));
    // Copied rather than stored through a uint32_t pointer, which keeps the access to the byte
    // buffer valid under the aliasing rules.
    std::memcpy(at, &p, sizeof p);
  }
  *opaque = alpha_and == 0xFF ? 1 : 0;
  return reinterpret_cast<uint32_t *>(rgba);  // malloc'ed: aligned for any word
}

namespace {

// decode_answer's checks around a decoder: `decode(code, max_pixels, &w, &h, &pixels, &why)`
// gives the image (null when it does not decode) and its size.
template <typename Decode>
void *decode_checked(const char *ct, const unsigned char *bytes, size_t length, int width, int height,
                     std::string *reason, std::initializer_list<const char *> urls, Decode &&decode);

}  // namespace

// The ARGB form of decode_answer, with the same checks and reasons. `opaque` has a meaning only
// with a non-null result: the decoder may already have set it when the size check refuses the
// image.
uint32_t *hv2wms::decode_answer_argb(const char *ct, const unsigned char *bytes, size_t length, int width, int height,
                                     int *opaque, std::string *reason, std::initializer_list<const char *> urls) {
  *opaque = 0;
  return static_cast<uint32_t *>(decode_checked(
      ct, bytes, length, width, height, reason, urls,
      [&](int code, uint64_t max_pixels, unsigned int *w, unsigned int *h, uint64_t *pixels, std::string *why) {
        // The cast to int cannot lose bits: decode_checked refuses a length above INT32_MAX before
        // it calls this.
        uint32_t *argb = decode_image_argb(code, bytes, static_cast<int>(length), max_pixels, w, h, opaque, why);
        *pixels = static_cast<uint64_t>(*w) * *h;
        return static_cast<void *>(argb);
      }));
}

unsigned char *hv2wms::decode_answer(const char *ct, const unsigned char *bytes, size_t length, int width, int height,
                                     std::string *reason, std::initializer_list<const char *> urls) {
  return static_cast<unsigned char *>(decode_checked(ct, bytes, length, width, height, reason, urls,
                                                     [&](int code, uint64_t max_pixels, unsigned int *w,
                                                         unsigned int *h, uint64_t *pixels, std::string *why) {
                                                       // The pixel count comes from the bytes received, not
                                                       // from the sides reported, so the comparison in
                                                       // decode_checked covers the buffer itself: 262144
                                                       // bytes count as 65536 pixels, which is 256x256.
                                                       int rgba_size = 0;
                                                       unsigned char *rgba =
                                                           decode_image_rgba(code, bytes, static_cast<int>(length),
                                                                             max_pixels, &rgba_size, w, h, why);
                                                       *pixels = static_cast<uint64_t>(rgba_size) / 4u;
                                                       return static_cast<void *>(rgba);
                                                     }));
}

namespace {

// The order of the checks decides which reason the user sees: a service exception first, then the
// media type, an empty body, the length, the size asked for, and last the decoder. Each refusal
// fills `reason` and returns null; success leaves `reason` as it was.
template <typename Decode>
void *decode_checked(const char *ct, const unsigned char *bytes, size_t length, int width, int height,
                     std::string *reason, std::initializer_list<const char *> urls, Decode &&decode) {
  using namespace hv2wms;
  // A server's words are masked before they are cut to the length a reason shows.
  const auto shown = [&](const char *text) { return shown_text(mask_credentials(text, urls).c_str(), 120); };
  // A service exception comes as XML under any media type, an image type included: its text is
  // the reason.
  const std::string exception = exception_report_text(bytes, length);
  if (!exception.empty()) {
    *reason = mask_credentials(exception, urls);
    return nullptr;
  }
  const int code = image_code_of_content_type(ct);
  if (code == HV2_WMS_FORMAT_UNKNOWN) {
    // Handled apart because there is no type to quote in the message below.
    if (!ct) {
      *reason = "the answer has no Content-Type";
      return nullptr;
    }
    *reason = "the answer is not an image of a supported type: " + shown(ct);
    // What the body shows the user, when it says anything: an error page's title.
    if (length == 0 || bytes == nullptr) {
      *reason += " (an empty body)";
    } else {
      // Tried on a body of any unsupported type, not just HTML; text without a title element adds
      // nothing to the reason.
      const std::string title = html_title(bytes, length);
      if (!title.empty()) *reason += " (\"" + shown(title.c_str()) + "\")";
    }
    return nullptr;
  }
  if (length == 0 || bytes == nullptr) {
    *reason = "the image answer is empty";
    return nullptr;
  }
  // The decoders take their size as an int, and both callbacks narrow the length without a check
  // of their own.
  if (length > static_cast<size_t>(INT32_MAX)) {
    *reason = "the image answer is too large";
    return nullptr;
  }
  // Must come before the casts below, which would turn a negative side into an enormous pixel
  // ceiling.
  if (width <= 0 || height <= 0) {
    *reason = "the image size asked for is not positive";
    return nullptr;
  }
  // Widened before multiplying: 65536x65536 already overflows 32 bits, while two positive ints
  // always fit in 64.
  const uint64_t max_pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  uint64_t got = 0;
  unsigned int image_w = 0, image_h = 0;
  std::string why;
  void *rgba = decode(code, max_pixels, &image_w, &image_h, &got, &why);
  // A null image does not tell a broken one from one over the ceiling, so the reason names both;
  // the decoder's own words follow when it gave some.
  if (!rgba) {
    *reason = std::string("the ") + format_name(code) + " image does not decode (or holds more than the " +
              std::to_string(width) + "x" + std::to_string(height) + " pixels asked for)";
    if (!why.empty()) *reason += ": " + shown(why.c_str());
    return nullptr;
  }
  // Images over the ceiling fail in the decoder, so this catches the smaller ones, such as 128x128
  // (16384 pixels) where 256x256 (65536) was asked for. The pixels are freed here because the
  // caller receives null.
  if (got != max_pixels) {
    std::free(rgba);
    *reason = "the image is " + std::to_string(image_w) + "x" + std::to_string(image_h) + " pixels, not the " +
              std::to_string(width) + "x" + std::to_string(height) + " asked for";
    return nullptr;
  }
  return rgba;
}

}  // namespace

namespace {

// std::string and strcmp both need a real pointer, so a null argument is treated as empty text.
const char *or_empty(const char *s) { return s ? s : ""; }

const char *format_name(int code) {
  switch (code) {
    case HV2_WMS_FORMAT_GIF: return "GIF";
    case HV2_WMS_FORMAT_PNG: return "PNG";
    case HV2_WMS_FORMAT_JPEG: return "JPEG";
    case HV2_WMS_FORMAT_TIFF: return "TIFF";
    default: return "image";
  }
}

// Looks in the cache first and downloads only on a miss; the full URL is the key. A hit settles
// the call: if the entry does not decode or has another size, the result is null and no download
// follows. The caller frees the returned pixels.
unsigned char *fetch_image(hv2_wms_cache *cache, const char *url, const char *proxy, int width, int height,
                           int cache_only, const hv2_wms_request_options *options, std::string *reason) {
  hv2::faultPoint("wms_fetch_image");
  // decode_answer checks this too, but only after a download, and the cached path needs a valid
  // pixel ceiling as well.
  if (width <= 0 || height <= 0) {
    *reason = "the image size asked for is not positive";
    return nullptr;
  }
  const uint64_t max_pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  unsigned char *bytes = nullptr;
  int size = 0, format = 0;
  // The bytes found belong to this call, which frees them as soon as they are decoded.
  if (cache && hv2_find_wms_cached_image(cache, url, &bytes, &size, &format)) {
    int rgba_size = 0;
    unsigned int image_w = 0, image_h = 0;
    unsigned char *rgba = hv2wms::decode_image_rgba(format, bytes, size, max_pixels, &rgba_size, &image_w, &image_h);
    std::free(bytes);
    if (!rgba) {
      *reason = std::string("the cached ") + format_name(format) + " image does not decode";
      return nullptr;
    }
    if (static_cast<uint64_t>(rgba_size) != max_pixels * 4u) {
      std::free(rgba);
      *reason = "the image is " + std::to_string(image_w) + "x" + std::to_string(image_h) + " pixels, not the " +
                std::to_string(width) + "x" + std::to_string(height) + " asked for";
      return nullptr;
    }
    return rgba;
  }
  if (cache_only) {
    *reason = "the image is not in the cache";
    return nullptr;
  }
  hv2_wms_buffer headers, body;
  // Both buffers are initialised before the holders below take them, because the reset at scope
  // end frees whatever `data` points to.
  hv2_init_wms_buffer(&headers);
  hv2_init_wms_buffer(&body);
  // The answer is freed however the call ends, an exception of its decode included.
  const std::unique_ptr<hv2_wms_buffer, decltype(&hv2_reset_wms_buffer)> held_headers(&headers, &hv2_reset_wms_buffer);
  const std::unique_ptr<hv2_wms_buffer, decltype(&hv2_reset_wms_buffer)> held_body(&body, &hv2_reset_wms_buffer);
  // The limits follow the size asked for: 256x256 is 262144 bytes of RGBA, so the body may hold 2
  // x 262144 + 1048576 = 1572864 bytes, or kMaxResponseBytes if that is less, and the deadline is
  // its base plus 2621 ms, up to its maximum.
  if (!hv2wms::transfer(url, proxy, options, &headers, &body, reason, hv2wms::image_limits(width, height)))
    return nullptr;
  // A malloc'ed copy, null when the header is missing or empty. It is held to the end because the
  // cache call needs it after the decode.
  const std::unique_ptr<char, decltype(&std::free)> ct(hv2_get_content_type_header(&headers), &std::free);
  unsigned char *rgba = hv2wms::decode_answer(ct.get(), body.data, body.length, width, height, reason, {url, proxy});
  // Stored encoded, as received, and only once it has decoded to the size asked for, so error
  // pages and images of the wrong size stay out of the cache. The length fits an int because
  // decode_answer has refused larger ones.
  if (rgba && cache) hv2_add_wms_cached_image(cache, url, body.data, static_cast<int>(body.length), ct.get());
  return rgba;
}

}  // namespace

// The part that map requests share with requests that also name the layers to query; callers
// append their own parameters. `request` goes in unescaped, so it must already be fit for a URL.
std::string hv2wms::map_request_start(const char *request, const char *url, const char *version, const char *layers,
                                      bool query_layers, const char *crs, int swap_axes, double minx, double miny,
                                      double maxx, double maxy, int width, int height) {
  url = or_empty(url);
  version = or_empty(version);
  layers = or_empty(layers);
  // Compared as text: "1.1.1" sorts before "1.3.0" and gets SRS, and so does an empty version.
  const char *key = std::strcmp(version, "1.3.0") >= 0 ? "CRS" : "SRS";
  double a = minx, b = miny, c = maxx, d = maxy;
  // Swaps the axes within each corner: minx 10, miny 45, maxx 11, maxy 46 are written as
  // 45,10,46,11.
  if (swap_axes) {
    a = miny;
    b = minx;
    c = maxy;
    d = maxx;
  }
  std::string out = url;
  out += query_separator(url);
  out += "SERVICE=WMS&REQUEST=";
  out += request;
  out += "&VERSION=";
  append_query_value(out, version);
  out += "&LAYERS=";
  append_query_value(out, layers);
  if (query_layers) {
    out += "&QUERY_LAYERS=";
    append_query_value(out, layers);
  }
  out += '&';
  out += key;
  out += '=';
  append_query_value(out, or_empty(crs));
  // SQLite's formatter ignores the locale, so the decimal separator is a point everywhere. A
  // decimal comma would break up the BBOX list.
  char *rest = sqlite3_mprintf("&BBOX=%1.6f,%1.6f,%1.6f,%1.6f&WIDTH=%d&HEIGHT=%d", a, b, c, d, width, height);
  // Thrown rather than returned, so the extern "C" functions below report it like other failures.
  if (!rest) throw std::bad_alloc();
  out += rest;
  sqlite3_free(rest);
  return out;
}

namespace {

// The finished text is the request and the cache key at once: a change in the order, the escaping
// or the number format here makes images cached earlier unreachable.
std::string map_url(const char *url, const char *version, const char *layers, const char *crs, int swap_axes,
                    double minx, double miny, double maxx, double maxy, int width, int height, const char *styles,
                    const char *format, int opaque) {
  hv2::faultPoint("wms_map_url");
  std::string out = hv2wms::map_request_start("GetMap", url, version, layers, false, crs, swap_axes, minx, miny, maxx,
                                              maxy, width, height);
  out += "&STYLES=";
  hv2wms::append_query_value(out, or_empty(styles));
  out += "&FORMAT=";
  hv2wms::append_query_value(out, or_empty(format));
  // The parameter states the opposite of the argument: a non-zero `opaque` asks for
  // TRANSPARENT=FALSE.
  out += opaque ? "&TRANSPARENT=FALSE" : "&TRANSPARENT=TRUE";
  out += "&BGCOLOR=0xFFFFFF";
  return out;
}

}  // namespace

extern "C" {

// For the same arguments this is the URL that hv2_get_wms_map_ex requests and caches under. Null
// means it could not be built.
char *hv2_build_wms_map_url(const char *url, const char *version, const char *layers, const char *crs, int swap_axes,
                            double minx, double miny, double maxx, double maxy, int width, int height,
                            const char *styles, const char *format, int opaque) {
  try {
    return hv2wms::to_sqlite_text(
        map_url(url, version, layers, crs, swap_axes, minx, miny, maxx, maxy, width, height, styles, format, opaque));
  } catch (...) {
    hv2wms::report_handled_failure("hv2_build_wms_map_url");
    return nullptr;
  }
}

// Builds the URL, then leaves the rest to fetch_image. `error` is cleared on entry and filled on
// each null return, so a caller may test either.
unsigned char *hv2_get_wms_map_ex(hv2_wms_cache *cache, const char *url, const char *proxy, const char *version,
                                  const char *layers, const char *crs, int swap_axes, double minx, double miny,
                                  double maxx, double maxy, int width, int height, const char *styles,
                                  const char *format, int opaque, int cache_only,
                                  const hv2_wms_request_options *options, char **error) {
  if (error) *error = nullptr;
  if (cache_only && !cache) {
    hv2wms::set_error(error, "cache-only request without a cache");
    return nullptr;
  }
  try {
    std::string request =
        map_url(url, version, layers, crs, swap_axes, minx, miny, maxx, maxy, width, height, styles, format, opaque);
    std::string reason;
    unsigned char *out = fetch_image(cache, request.c_str(), proxy, width, height, cache_only, options, &reason);
    if (!out) hv2wms::set_error(error, reason);
    return out;
  } catch (...) {
    // An exception must not cross into C callers, so it ends here as an error text and a null
    // result.
    hv2wms::set_handled_failure(error);
    return nullptr;
  }
}

unsigned char *hv2_get_wms_map(hv2_wms_cache *cache, const char *url, const char *proxy, const char *version,
                               const char *layers, const char *crs, int swap_axes, double minx, double miny,
                               double maxx, double maxy, int width, int height, const char *styles, const char *format,
                               int opaque, int cache_only, char **error) {
  // Null options mean the built-in time-outs and deadline, no abort check and no CA file of the
  // caller's.
  return hv2_get_wms_map_ex(cache, url, proxy, version, layers, crs, swap_axes, minx, miny, maxx, maxy, width, height,
                            styles, format, opaque, cache_only, nullptr, error);
}

// The tile URL is used as given, both as the request and as the cache key. The side limit applies
// to tiles, not to maps; sizes of zero or less pass it and are refused in fetch_image.
unsigned char *hv2_get_wms_tile_ex(hv2_wms_cache *cache, const char *tile_url, const char *proxy, int width, int height,
                                   int cache_only, const hv2_wms_request_options *options, char **error) {
  if (error) *error = nullptr;
  if (cache_only && !cache) {
    hv2wms::set_error(error, "cache-only request without a cache");
    return nullptr;
  }
  // Map requests turn a null URL into empty text while building theirs; here nothing is built, so
  // it is refused up front.
  if (!tile_url) {
    hv2wms::set_error(error, "no tile URL");
    return nullptr;
  }
  if (width > HV2_WMS_MAX_TILE_SIDE || height > HV2_WMS_MAX_TILE_SIDE) {
    hv2wms::set_error(error, "the tile size asked for, " + std::to_string(width) + " x " + std::to_string(height) +
                                 ", is beyond the " + std::to_string(HV2_WMS_MAX_TILE_SIDE) +
                                 " pixels a side of a tile");
    return nullptr;
  }
  try {
    std::string reason;
    unsigned char *out = fetch_image(cache, tile_url, proxy, width, height, cache_only, options, &reason);
    if (!out) hv2wms::set_error(error, reason);
    return out;
  } catch (...) {
    hv2wms::set_handled_failure(error);
    return nullptr;
  }
}

unsigned char *hv2_get_wms_tile(hv2_wms_cache *cache, const char *tile_url, const char *proxy, int width, int height,
                                int cache_only, char **error) {
  return hv2_get_wms_tile_ex(cache, tile_url, proxy, width, height, cache_only, nullptr, error);
}

}  // extern "C"
