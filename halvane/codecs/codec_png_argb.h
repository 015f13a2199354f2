/*
 * PNG decoded straight to the drawing form: premultiplied 32-bit ARGB in the machine's byte
 * order, one word a pixel, top row first, in one pass over the rows. The pixels are those of
 * hv2_decode_png_rgba_limited premultiplied (its alpha is 0 or 255, so a pixel is either its
 * colour, opaque, or all zero); the same images are refused.
 */
#ifndef HALVANE_CODEC_PNG_ARGB_H
#define HALVANE_CODEC_PNG_ARGB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 0 on success: *argb (width * height words, from the decoders' pool, see
 * hv2_codec_rgba_recycle) and *opaque (1 when every pixel is opaque). */
int hv2_decode_png_argb_limited(const unsigned char *data, int size, uint64_t max_pixels, unsigned int *width,
                                unsigned int *height, uint32_t **argb, int *opaque);

#ifdef __cplusplus
}
#endif

#endif
