// Lossy and lossless WebP encoding of rasters (through their RGB or RGBA form) and WebP
// decoding, optionally scaled, over libwebp.
#include <webp/decode.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "halvane/codecs/codec_internal.h"
#include "halvane/raster/raster_internal.h"

namespace {

// WebPDecode's work through libwebp's incremental decoder, given one more block of the data
// at a time (the data is not copied): the thread's abort flag is looked at between blocks.
VP8StatusCode decode_polling(const unsigned char *data, size_t size, WebPDecoderConfig *config) {
  // The decoder starts with no input. It keeps using config for its options and output buffer, so
  // config must outlive it, as it does with both callers' local variables.
  WebPIDecoder *idec = WebPIDecode(nullptr, 0, config);
  if (idec == nullptr) return VP8_STATUS_OUT_OF_MEMORY;
  constexpr size_t kBlock = 4096;
  VP8StatusCode status = VP8_STATUS_SUSPENDED;
  for (size_t given = 0; given < size && status == VP8_STATUS_SUSPENDED;) {
    // An abort can only take effect here, so at most one 4096-byte step of input is worked through
    // after the flag is raised. Callers fold every status but OK into -1, which leaves the message
    // as the only sign that the decode was aborted and the data not damaged.
    if (hv2_codec_aborted()) {
      hv2_call_message("the decode was aborted");
      status = VP8_STATUS_USER_ABORT;
      break;
    }
    // WebPIUpdate wants the start of the data and the total available so far, not the newest
    // piece. For 10000 bytes the calls get 4096, 8192 and 10000; min keeps the last step from
    // running past the end.
    given += std::min(kBlock, size - given);
    status = WebPIUpdate(idec, data, given);
  }
  // The pixels lie in the caller's external buffer, so they outlive the decoder deleted here.
  WebPIDelete(idec);
  // All the data given and still more wanted: the image is cut short.
  return status == VP8_STATUS_SUSPENDED ? VP8_STATUS_NOT_ENOUGH_DATA : status;
}

// Shared by the raster encoders and the section writers. The outputs are cleared before any check,
// so a failure leaves a null pointer and size 0 wherever the caller gave them. On success *webp
// holds a buffer allocated by libwebp.
int encode(const hv2_raster *raster, unsigned char **webp, int *webp_size, bool lossless, int quality) {
  if (webp) *webp = nullptr;
  if (webp_size) *webp_size = 0;
  if (raster == nullptr || webp == nullptr || webp_size == nullptr || !hv2_codec_encodable(raster, 1)) return -1;
  // A no-data value counts as transparency just as a mask does, so either one selects the RGBA
  // form and the four-byte stride below.
  const bool with_alpha = raster->mask != nullptr || raster->no_data != nullptr;
  unsigned char *pixels = nullptr;
  int size = 0;
  const int ret = with_alpha ? hv2_convert_raster_to_rgba(raster, &pixels, &size)
                             : hv2_convert_raster_to_rgb(raster, &pixels, &size);
  if (ret != 0) return -1;
  // Quality is held to 0 to 100: 250 becomes 100, while a negative value selects 75. The lossless
  // calls below don't take it.
  if (quality > 100) quality = 100;
  if (quality < 0) quality = 75;
  const int w = static_cast<int>(raster->width), h = static_cast<int>(raster->height);
  uint8_t *out = nullptr;
  size_t out_size = 0;
  if (with_alpha)
    out_size = lossless ? WebPEncodeLosslessRGBA(pixels, w, h, w * 4, &out)
                        : WebPEncodeRGBA(pixels, w, h, w * 4, static_cast<float>(quality), &out);
  else
    out_size = lossless ? WebPEncodeLosslessRGB(pixels, w, h, w * 3, &out)
                        : WebPEncodeRGB(pixels, w, h, w * 3, static_cast<float>(quality), &out);
  std::free(pixels);
  // libwebp reports a failed encode as size 0. The upper bound is the largest int, because the
  // size is handed back through an int.
  if (out_size == 0 || out_size > 0x7FFFFFFF) {
    WebPFree(out);
    return -1;
  }
  *webp = out;
  *webp_size = static_cast<int>(out_size);
  return 0;
}

// Decodes to RGB or to one grey band, at full size or at 1:2, 1:4 or 1:8. Transparency comes back
// as a separate mask of 0 and 1 bytes, null when the image has no alpha. Everything but out_pixels
// is optional. Buffers are handed over only after the last step that can fail, so on -1 the caller
// has nothing to free.
int decode_scaled(int scale, const unsigned char *data, int size, unsigned int *out_width, unsigned int *out_height,
                  unsigned char pixel_type, unsigned char **out_pixels, int *out_pixels_size, unsigned char **out_mask,
                  int *out_mask_size, uint64_t max_pixels) {
  if (out_pixels) *out_pixels = nullptr;
  if (out_pixels_size) *out_pixels_size = 0;
  if (out_mask) *out_mask = nullptr;
  if (out_mask_size) *out_mask_size = 0;
  if (scale != 1 && scale != 2 && scale != 4 && scale != 8) return -1;
  if (data == nullptr || size <= 0 || out_pixels == nullptr) return -1;
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(data, static_cast<size_t>(size), &features) != VP8_STATUS_OK) return -1;
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return -1;
  // decode_rgba sets the same option. The two must agree, or the RGBA form would differ in colour
  // from the RGB form of the same image.
  config.options.no_fancy_upsampling = 1;
  int width = features.width, height = features.height;
  if (scale > 1) {
    // The division rounds down: 1001 pixels at 1:8 give 125, and a side of 5 gives 0, which the
    // area check below rejects before libwebp sees a zero size.
    width /= scale;
    height /= scale;
    config.options.use_scaling = 1;
    config.options.scaled_width = width;
    config.options.scaled_height = height;
  }
  // The product is taken in 64 bits so that it cannot wrap, and it counts output pixels, after
  // scaling.
  const uint64_t area = static_cast<uint64_t>(width > 0 ? width : 0) * static_cast<uint64_t>(height > 0 ? height : 0);
  if (area == 0 || area > max_pixels) return -1;
  const bool alpha = features.has_alpha != 0;
  const int bpp = alpha ? 4 : 3;
  const size_t buffer_size = static_cast<size_t>(area) * bpp;
  auto *buffer = static_cast<unsigned char *>(std::malloc(buffer_size));
  if (buffer == nullptr) return -1;
  config.output.colorspace = alpha ? MODE_RGBA : MODE_RGB;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = buffer;
  // Rows are packed without padding, which the per-pixel loops below rely on when they treat the
  // buffer as one run.
  config.output.u.RGBA.stride = width * bpp;
  config.output.u.RGBA.size = buffer_size;
  if (decode_polling(data, static_cast<size_t>(size), &config) != VP8_STATUS_OK) {
    WebPFreeDecBuffer(&config.output);
    std::free(buffer);
    return -1;
  }
  WebPFreeDecBuffer(&config.output);  // external memory: releases nothing of ours
  unsigned char *mask = nullptr;
  if (alpha) {
    mask = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(area)));
    if (mask == nullptr) {
      std::free(buffer);
      return -1;
    }
    // Splits RGBA in place into mask and packed RGB. Alpha 127 gives 0 and 128 gives 1. Going
    // upwards is essential: pixel i is written at i * 3, never beyond its source at i * 4, so
    // unread pixels stay intact. Source and target overlap for the first pixels (bytes 4 to 6 move
    // to 3 to 5), hence memmove.
    for (size_t i = 0; i < area; i++) {
      mask[i] = buffer[i * 4 + 3] >> 7;
      std::memmove(buffer + i * 3, buffer + i * 4, 3);
    }
  }
  size_t pixels_size = static_cast<size_t>(area) * 3;
  // Grey takes the first of the three channels, red, and drops the others: (200, 10, 10) becomes
  // 200. Every other pixel type gets the RGB bytes.
  if (pixel_type == HV2_PIXEL_GRAYSCALE) {
    auto *gray = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(area)));
    if (gray == nullptr) {
      std::free(buffer);
      std::free(mask);
      return -1;
    }
    for (size_t i = 0; i < area; i++) gray[i] = buffer[i * 3];
    std::free(buffer);
    buffer = gray;
    pixels_size = static_cast<size_t>(area);
  }
  if (out_width) *out_width = static_cast<unsigned int>(width);
  if (out_height) *out_height = static_cast<unsigned int>(height);
  *out_pixels = buffer;
  if (out_pixels_size) *out_pixels_size = static_cast<int>(pixels_size);
  if (out_mask) {
    *out_mask = mask;
    if (out_mask_size) *out_mask_size = mask ? static_cast<int>(area) : 0;
  } else {
    // The mask is built whenever the image has alpha, so it has to be released when the caller
    // didn't ask for it.
    std::free(mask);
  }
  return 0;
}

// Decodes straight into RGBA (libwebp writes opaque alpha for images without it); alpha then
// follows the mask rule of the raster form, 0 or 255 (128 and above is present). The colours
// are those the RGB form gets: the same decoder with the same options writes both.
int decode_rgba(const unsigned char *data, int size, uint64_t max_pixels, unsigned int *out_width,
                unsigned int *out_height, unsigned char **out_rgba, int *out_size) {
  if (out_rgba) *out_rgba = nullptr;
  if (out_size) *out_size = 0;
  if (data == nullptr || size <= 0 || out_rgba == nullptr || out_size == nullptr) return -1;
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return -1;
  // The features go straight into config.input, so this has to follow WebPInitDecoderConfig, which
  // clears the whole structure.
  if (WebPGetFeatures(data, static_cast<size_t>(size), &config.input) != VP8_STATUS_OK) return -1;
  config.options.no_fancy_upsampling = 1;
  const int width = config.input.width, height = config.input.height;
  const uint64_t area = static_cast<uint64_t>(width > 0 ? width : 0) * static_cast<uint64_t>(height > 0 ? height : 0);
  // Four bytes a pixel must fit the int size handed back, which caps the area at 536870911 pixels
  // even if max_pixels is higher.
  if (area == 0 || area > max_pixels || area * 4 > static_cast<uint64_t>(INT32_MAX)) return -1;
  const size_t buffer_size = static_cast<size_t>(area) * 4;
  auto *buffer = static_cast<unsigned char *>(std::malloc(buffer_size));
  if (buffer == nullptr) return -1;
  config.output.colorspace = MODE_RGBA;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = buffer;
  config.output.u.RGBA.stride = width * 4;
  config.output.u.RGBA.size = buffer_size;
  if (decode_polling(data, static_cast<size_t>(size), &config) != VP8_STATUS_OK) {
    WebPFreeDecBuffer(&config.output);
    std::free(buffer);
    return -1;
  }
  WebPFreeDecBuffer(&config.output);  // external memory: releases nothing of ours
  // The shift gives 0 or 1, and negating it gives 0 or -1, which as a byte is 255. So alpha 200
  // ends as 255 and 100 as 0. Without an alpha channel the bytes are already 255.
  if (config.input.has_alpha)
    for (size_t i = 3; i < buffer_size; i += 4) buffer[i] = static_cast<unsigned char>(-(buffer[i] >> 7));
  if (out_width) *out_width = static_cast<unsigned int>(width);
  if (out_height) *out_height = static_cast<unsigned int>(height);
  *out_rgba = buffer;
  *out_size = static_cast<int>(buffer_size);
  return 0;
}

}  // namespace

// The reason of a failed decode when the library gave none.
constexpr const char *kNoWebp = "the data is no WebP image, or a damaged one";

extern "C" {

int hv2_decode_webp_rgba(const unsigned char *data, int size, unsigned int *width, unsigned int *height,
                         unsigned char **rgba, int *rgba_size) {
  return hv2_call_reported("hv2_decode_webp_rgba", kNoWebp, [&]() -> int {
    return decode_rgba(data, size, HV2_DEFAULT_MAX_PIXELS, width, height, rgba, rgba_size);
  });
}

int hv2_encode_raster_lossy_webp(const hv2_raster *raster, unsigned char **webp, int *webp_size, int quality) {
  return encode(raster, webp, webp_size, false, quality);
}

// The 0 is only a filler, since the lossless path doesn't use quality.
int hv2_encode_raster_lossless_webp(const hv2_raster *raster, unsigned char **webp, int *webp_size) {
  return encode(raster, webp, webp_size, true, 0);
}

static int write_section(const hv2_section *section, const char *path, bool lossless, int quality) {
  // WebPFree goes along as the release function because the lambda's buffers come from libwebp's
  // encoder.
  return hv2_codec_write_section(
      section, path,
      [lossless, quality](const hv2_raster *raster, unsigned char **webp, int *size) {
        return encode(raster, webp, size, lossless, quality);
      },
      WebPFree);
}

int hv2_write_section_lossy_webp(const hv2_section *section, const char *path, int quality) {
  return write_section(section, path, false, quality);
}

int hv2_write_section_lossless_webp(const hv2_section *section, const char *path) {
  return write_section(section, path, true, 0);
}

// Takes the pixel limit from the caller and, unlike hv2_decode_webp_scaled, does not go through
// hv2_call_reported.
int hv2_decode_webp_scaled_limited(int scale, const unsigned char *data, int size, unsigned int *width,
                                   unsigned int *height, unsigned char pixel_type, unsigned char **pixels,
                                   int *pixels_size, unsigned char **mask, int *mask_size, uint64_t max_pixels) {
  return decode_scaled(scale, data, size, width, height, pixel_type, pixels, pixels_size, mask, mask_size, max_pixels);
}

int hv2_decode_webp_scaled(int scale, const unsigned char *data, int size, unsigned int *width, unsigned int *height,
                           unsigned char pixel_type, unsigned char **pixels, int *pixels_size, unsigned char **mask,
                           int *mask_size) {
  return hv2_call_reported("hv2_decode_webp_scaled", kNoWebp, [&]() -> int {
    return decode_scaled(scale, data, size, width, height, pixel_type, pixels, pixels_size, mask, mask_size,
                         HV2_DEFAULT_MAX_PIXELS);
  });
}

hv2_raster *hv2_decode_webp_limited(const unsigned char *data, int size, uint64_t max_pixels) {
  unsigned int width = 0, height = 0;
  unsigned char *pixels = nullptr, *mask = nullptr;
  int pixels_size = 0, mask_size = 0;
  if (decode_scaled(1, data, size, &width, &height, HV2_PIXEL_RGB, &pixels, &pixels_size, &mask, &mask_size,
                    max_pixels) != 0)
    return nullptr;
  // The pixel and mask buffers are passed on here and not freed afterwards in this function. The
  // mask is null with size 0 when the image has no alpha.
  return hv2_adopt_raster(width, height, HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3, pixels, pixels_size, nullptr, mask,
                          mask_size, nullptr);
}

hv2_raster *hv2_decode_webp(const unsigned char *data, int size) {
  return hv2_call_reported("hv2_decode_webp", kNoWebp, [&]() -> hv2_raster * {
    return hv2_decode_webp_limited(data, size, HV2_DEFAULT_MAX_PIXELS);
  });
}

// Loading goes through hv2_decode_webp, so the default pixel limit applies and the raster is
// always 8-bit RGB, even for a grey picture.
hv2_section *hv2_create_section_from_webp(const char *path) {
  // Lossless files too are recorded as lossy WebP sections.
  return hv2_codec_load_section(path, hv2_decode_webp, HV2_COMPRESSION_LOSSY_WEBP);
}

}  // extern "C"
