// Fonts and text on a drawing context (cairo's toy font face).
#include <cairo.h>

#include <new>

#include "halvane/graphics/graphics_internal.h"

namespace {

// Turns font settings into cairo state, then measures or draws text with it. A font object is a
// plain record of size, style, weight, colour and halo. hv2_set_font splits it in two: face and
// size go into cairo, colour and halo into the drawing context. Measuring and drawing read that
// state back, so hv2_set_font has to come first. For a PDF context they all work on the inner
// cairo context, and a face selected on the other one would not be seen.
cairo_t *drawing(const hv2_graphics_context *ctx) { return ctx->kind == HV2_GRAPHICS_PDF ? ctx->inner : ctx->cairo; }

}  // namespace

extern "C" {

hv2_graphics_font *hv2_create_font(double size, int style, int weight) {
  auto *font = new (std::nothrow) hv2_graphics_font;
  if (!font) return nullptr;
  if (!(size >= 1.0)) size = 1.0;  // NaN too
  if (size > 32.0) size = 32.0;
  font->size = size;
  font->style = style == HV2_FONTSTYLE_ITALIC ? HV2_FONTSTYLE_ITALIC : HV2_FONTSTYLE_NORMAL;
  font->weight = weight == HV2_FONTWEIGHT_BOLD ? HV2_FONTWEIGHT_BOLD : HV2_FONTWEIGHT_NORMAL;
  return font;
}

void hv2_destroy_font(hv2_graphics_font *font) { delete font; }

int hv2_set_font_color(hv2_graphics_font *font, unsigned char red, unsigned char green, unsigned char blue,
                       unsigned char alpha) {
  if (!font) return 0;
  font->red = red / 255.0, font->green = green / 255.0, font->blue = blue / 255.0;
  font->alpha = alpha / 255.0;
  return 1;
}

int hv2_set_font_halo(hv2_graphics_font *font, double radius) {
  if (!font) return 0;
  // A zero, negative or NaN radius fails this test and turns the halo off.
  if (radius > 0.0) {
    font->halo = 1;
    font->halo_radius = radius;
  } else {
    font->halo = 0;
    font->halo_radius = 0.0;
  }
  return 1;
}

// Copies the values out of the font, so a later change to the font object shows only after another
// call.
int hv2_set_font(hv2_graphics_context *ctx, const hv2_graphics_font *font) {
  if (!ctx || !font) return 0;
  cairo_t *cr = drawing(ctx);
  cairo_select_font_face(cr, "monospace",
                         font->style == HV2_FONTSTYLE_ITALIC ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                         font->weight == HV2_FONTWEIGHT_BOLD ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  // The radius is added after hv2_create_font has applied its limit of 32, so size 32 with radius
  // 2 selects 34.
  cairo_set_font_size(cr, font->halo ? font->size + font->halo_radius : font->size);
  ctx->font_red = font->red, ctx->font_green = font->green, ctx->font_blue = font->blue;
  ctx->font_alpha = font->alpha;
  ctx->with_halo = font->halo;
  ctx->halo_width = font->halo_radius;
  return 1;
}

int hv2_get_text_extent(hv2_graphics_context *ctx, const char *text, double *x_bearing, double *y_bearing,
                        double *width, double *height, double *x_advance, double *y_advance) {
  if (!ctx || !text) return 0;
  cairo_text_extents_t ext;
  // Measures with the face and size last selected on this context; the halo's stroke is not
  // counted.
  cairo_text_extents(drawing(ctx), text, &ext);
  if (x_bearing) *x_bearing = ext.x_bearing;
  if (y_bearing) *y_bearing = ext.y_bearing;
  if (width) *width = ext.width;
  if (height) *height = ext.height;
  if (x_advance) *x_advance = ext.x_advance;
  if (y_advance) *y_advance = ext.y_advance;
  return 1;
}

int hv2_draw_text(hv2_graphics_context *ctx, const char *text, double x, double y, double angle) {
  if (!ctx || !text) return 0;
  cairo_t *cr = drawing(ctx);
  cairo_save(cr);
  // Moving the origin before rotating makes the text turn about its own start point (x, y).
  cairo_translate(cr, x, y);
  cairo_rotate(cr, angle);
  if (ctx->with_halo) {
    cairo_move_to(cr, 0.0, 0.0);
    cairo_text_path(cr, text);
    cairo_set_source_rgba(cr, ctx->font_red, ctx->font_green, ctx->font_blue, ctx->font_alpha);
    // Keeps the glyph outlines as the current path; a plain fill would clear them and leave the
    // stroke below nothing to draw.
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, 1.0, 1.0, 1.0, ctx->font_alpha);
    cairo_set_line_width(cr, ctx->halo_width);
    cairo_stroke(cr);
  } else {
    cairo_set_source_rgba(cr, ctx->font_red, ctx->font_green, ctx->font_blue, ctx->font_alpha);
    cairo_move_to(cr, 0.0, 0.0);
    cairo_show_text(cr, text);
  }
  cairo_restore(cr);
  return 1;
}

}  // extern "C"
