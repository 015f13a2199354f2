// Private layout of the drawing objects, shared by the graphics and PDF sources.
#ifndef HALVANE_RASTER_GRAPHICS_INTERNAL_H
#define HALVANE_RASTER_GRAPHICS_INTERNAL_H

#include <cairo.h>

#include "halvane/graphics/graphics.h"

struct hv2_graphics_pen {
  double red = 0.0, green = 0.0, blue = 0.0, alpha = 1.0;
  double width = 1.0;
  double dashes[4] = {1.0, 0.0, 0.0, 0.0};
  int dash_count = 1;
};

struct hv2_graphics_brush {
  int is_solid = 1, is_gradient = 0, is_pattern = 0;
  double red = 0.0, green = 0.0, blue = 0.0, alpha = 1.0;
  double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
  double red2 = 0.0, green2 = 0.0, blue2 = 0.0, alpha2 = 1.0;
  cairo_pattern_t *pattern = nullptr;  // borrowed from a hv2_graphics_pattern
};

struct hv2_graphics_context {
  int kind = HV2_GRAPHICS_IMAGE;
  cairo_surface_t *surface = nullptr;
  cairo_surface_t *printable = nullptr;  // PDF only
  cairo_t *cairo = nullptr;
  cairo_t *inner = nullptr;  // PDF only
  hv2_graphics_pen pen;
  hv2_graphics_brush brush;
  double font_red = 0.0, font_green = 0.0, font_blue = 0.0, font_alpha = 1.0;
  int with_halo = 0;
  double halo_width = 0.0;
};

struct hv2_graphics_font {
  double size = 1.0;
  int halo = 0;
  double halo_radius = 0.0;
  int style = HV2_FONTSTYLE_NORMAL;
  int weight = HV2_FONTWEIGHT_NORMAL;
  double red = 0.0, green = 0.0, blue = 0.0, alpha = 1.0;
};

// Bitmaps and patterns share one layout.
struct hv2_graphics_image {
  int width = 0;
  int height = 0;
  unsigned char *rgba = nullptr;
  cairo_surface_t *surface = nullptr;
  cairo_pattern_t *pattern = nullptr;
};
struct hv2_graphics_bitmap : hv2_graphics_image {};
struct hv2_graphics_pattern : hv2_graphics_image {};

namespace halvane::graphics {

// Builds a PDF context over an already created page surface (file or stream); takes the
// surface in every case.
hv2_graphics_context *make_pdf_context(cairo_surface_t *page, int dpi, double page_width, double page_height,
                                       double margin_width, double margin_height) noexcept;

// Whether page and margin sizes make a page cairo can build.
bool valid_page(int dpi, double page_width, double page_height, double margin_width, double margin_height) noexcept;

}  // namespace halvane::graphics

#endif
