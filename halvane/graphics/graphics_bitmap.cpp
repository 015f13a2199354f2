// RGBA images wrapped for drawing: bitmaps (painted once) and repeating patterns.
#include <cairo.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "halvane/graphics/graphics_internal.h"

namespace {

// cairo's ARGB32 is a native-endian word holding premultiplied colour; straight RGBA
// handed over as is would show partially transparent pixels too bright.
void to_premultiplied_argb(unsigned char *rgba, size_t pixels) {
  // The word is assembled by shifts, so alpha sits in the top byte whatever the host's byte order.
  // All four bytes of a pixel are read before the copy overwrites them, which makes the in-place
  // rewrite work. Adding 127 rounds to nearest: colour 200 at alpha 128 gives (25600 + 127) / 255
  // = 100.
  for (size_t i = 0; i < pixels; ++i) {
    unsigned char *p = rgba + 4 * i;
    const uint32_t a = p[3];
    const uint32_t r = (p[0] * a + 127) / 255;
    const uint32_t g = (p[1] * a + 127) / 255;
    const uint32_t b = (p[2] * a + 127) / 255;
    const uint32_t word = (a << 24) | (r << 16) | (g << 8) | b;
    std::memcpy(p, &word, 4);
  }
}

// Shared builder of both image kinds; T must convert to hv2_graphics_image, because release()
// takes it apart through that type.
template <typename T>
T *wrap(unsigned char *rgba, int width, int height, cairo_extend_t extend, bool set_extend) {
  if (!rgba || width <= 0 || height <= 0 || width > HV2_GRAPHICS_MAX_IMAGE_SIDE || height > HV2_GRAPHICS_MAX_IMAGE_SIDE)
    return nullptr;
  auto *img = new (std::nothrow) T;
  if (!img) return nullptr;
  // The surface reads the caller's buffer directly instead of copying it, so the buffer has to
  // live as long as the surface. The row stride is exactly 4 * width, with no padding.
  cairo_surface_t *surface = cairo_image_surface_create_for_data(rgba, CAIRO_FORMAT_ARGB32, width, height, 4 * width);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    delete img;
    return nullptr;
  }
  cairo_pattern_t *pattern = cairo_pattern_create_for_surface(surface);
  if (cairo_pattern_status(pattern) != CAIRO_STATUS_SUCCESS) {
    cairo_pattern_destroy(pattern);
    cairo_surface_destroy(surface);
    delete img;
    return nullptr;
  }
  if (set_extend) cairo_pattern_set_extend(pattern, extend);
  // Everything that can fail has been made: only now is the caller's buffer rewritten.
  cairo_surface_flush(surface);
  to_premultiplied_argb(rgba, static_cast<size_t>(width) * static_cast<size_t>(height));
  cairo_surface_mark_dirty(surface);
  img->width = width;
  img->height = height;
  img->rgba = rgba;
  img->surface = surface;
  img->pattern = pattern;
  return img;
}

// Undoes wrap() except for the object itself, which the caller deletes under its own type. The
// pixels go last because the surface still points into them.
void release(hv2_graphics_image *img) {
  cairo_pattern_destroy(img->pattern);
  cairo_surface_destroy(img->surface);
  std::free(img->rgba);
}

}  // namespace

extern "C" {

hv2_graphics_bitmap *hv2_create_bitmap(unsigned char *rgba, int width, int height) {
  return wrap<hv2_graphics_bitmap>(rgba, width, height, CAIRO_EXTEND_NONE, false);
}

void hv2_destroy_bitmap(hv2_graphics_bitmap *bitmap) {
  if (!bitmap) return;
  release(bitmap);
  delete bitmap;
}

hv2_graphics_pattern *hv2_create_pattern(unsigned char *rgba, int width, int height) {
  // With the repeat extend the image tiles in both directions, so a shape larger than the image is
  // still covered when this is its brush.
  return wrap<hv2_graphics_pattern>(rgba, width, height, CAIRO_EXTEND_REPEAT, true);
}

void hv2_destroy_pattern(hv2_graphics_pattern *pattern) {
  if (!pattern) return;
  release(pattern);
  delete pattern;
}

}  // extern "C"
