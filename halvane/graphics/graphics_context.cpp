// Drawing contexts over cairo: creation, pen, brush, paths, shapes and readback.
#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>

#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <new>

#include "halvane/graphics/graphics_internal.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Text starts as opaque black without a halo, while pen and brush start from the defaults of their
// own types.
void set_initial_state(hv2_graphics_context *ctx) {
  ctx->pen = hv2_graphics_pen{};
  ctx->brush = hv2_graphics_brush{};
  ctx->font_red = ctx->font_green = ctx->font_blue = 0.0;
  ctx->font_alpha = 1.0;
  ctx->with_halo = 0;
  ctx->halo_width = 0.0;
}

// Picks the cairo context that callers draw through. On a PDF this is the inner one, whose origin
// is the corner inside the margins and whose unit is one pixel at the page's dpi. Drawing through
// ctx->cairo there would ignore both.
cairo_t *drawing(const hv2_graphics_context *ctx) { return ctx->kind == HV2_GRAPHICS_PDF ? ctx->inner : ctx->cairo; }

// The surface behind drawing(); the two must choose by the same test, or a flush would reach a
// surface other than the one drawn on.
cairo_surface_t *drawn_surface(const hv2_graphics_context *ctx) {
  return ctx->kind == HV2_GRAPHICS_PDF ? ctx->printable : ctx->surface;
}

// Pen settings reach cairo only here, just before a stroke. This also replaces the current source,
// so a fill that needs the brush has to come first or call apply_brush again.
void apply_pen(const hv2_graphics_context *ctx) {
  cairo_t *cr = drawing(ctx);
  const hv2_graphics_pen &pen = ctx->pen;
  cairo_set_line_width(cr, pen.width);
  cairo_set_source_rgba(cr, pen.red, pen.green, pen.blue, pen.alpha);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  cairo_set_dash(cr, pen.dashes, pen.dash_count, 0.0);
}

// Makes the brush the current cairo source. If no brush kind is flagged, or the pattern is null,
// the source stays whatever the previous call left.
void apply_brush(const hv2_graphics_context *ctx) {
  cairo_t *cr = drawing(ctx);
  const hv2_graphics_brush &b = ctx->brush;
  if (b.is_solid) {
    cairo_set_source_rgba(cr, b.red, b.green, b.blue, b.alpha);
  } else if (b.is_gradient) {
    cairo_pattern_t *gradient = cairo_pattern_create_linear(b.x0, b.y0, b.x1, b.y1);
    cairo_pattern_add_color_stop_rgba(gradient, 0.0, b.red, b.green, b.blue, b.alpha);
    cairo_pattern_add_color_stop_rgba(gradient, 1.0, b.red2, b.green2, b.blue2, b.alpha2);
    cairo_set_source(cr, gradient);
    // cairo_set_source took its own reference, so dropping this one leaves the gradient alive for
    // as long as it is the source.
    cairo_pattern_destroy(gradient);
  } else if (b.is_pattern && b.pattern) {
    cairo_set_source(cr, b.pattern);
  }
}

// Draws the current path with the brush, then the pen on top. The fill must preserve the path, or
// there would be nothing left to outline; the stroke then clears it for the next shape. As a
// stroke is centred on the path, half of the pen's width covers the edge of the fill.
void fill_then_outline(const hv2_graphics_context *ctx) {
  cairo_t *cr = drawing(ctx);
  apply_brush(ctx);
  cairo_fill_preserve(cr);
  apply_pen(ctx);
  cairo_stroke(cr);
}

// Creates the context for an image, SVG or PDF page surface, cleared to transparent over
// width x height; takes the surface.
hv2_graphics_context *make_surface_context(cairo_surface_t *surface, int kind, double width, double height) {
  // cairo reports a failed creation through an error surface, not a null pointer. Testing the
  // status here lets callers pass a new surface straight in; a failed one still has to be
  // destroyed.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  auto *ctx = new (std::nothrow) hv2_graphics_context;
  if (!ctx) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  ctx->kind = kind;
  ctx->surface = surface;
  ctx->cairo = cairo_create(surface);
  if (cairo_status(ctx->cairo) != CAIRO_STATUS_SUCCESS) {
    cairo_destroy(ctx->cairo);
    cairo_surface_destroy(surface);
    delete ctx;
    return nullptr;
  }
  set_initial_state(ctx);
  // Start fully transparent.
  cairo_rectangle(ctx->cairo, 0, 0, width, height);
  cairo_set_source_rgba(ctx->cairo, 0, 0, 0, 0);
  cairo_fill(ctx->cairo);
  return ctx;
}

// Reverses the premultiplication, rounding to nearest by adding half of alpha: value 64 at alpha
// 128 gives (16320 + 64) / 128 = 128. Zero alpha holds no colour to recover and would divide by
// zero, so it gives 0. The clamp catches a value larger than its alpha, which would otherwise wrap
// in the narrowing cast.
unsigned char unpremultiply(unsigned int value, unsigned int alpha) {
  if (alpha == 0) return 0;
  unsigned int c = (value * 255u + alpha / 2u) / alpha;
  return static_cast<unsigned char>(c > 255u ? 255u : c);
}

// Visits every pixel of an image context as (alpha, premultiplied r, g, b).
template <typename Fn>
bool each_pixel(const hv2_graphics_context *ctx, Fn &&fn) {
  cairo_surface_t *s = ctx->surface;
  // Drawing still pending must reach the pixel memory before it is read directly.
  cairo_surface_flush(s);
  const unsigned char *data = cairo_image_surface_get_data(s);
  const int w = cairo_image_surface_get_width(s);
  const int h = cairo_image_surface_get_height(s);
  const int stride = cairo_image_surface_get_stride(s);
  if (!data || w <= 0 || h <= 0) return false;
  for (int y = 0; y < h; ++y) {
    const auto *row = reinterpret_cast<const uint32_t *>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < w; ++x) {
      const uint32_t word = row[x];
      // Rows are located by the surface's stride, but the index given to fn counts pixels without
      // padding, so callers can fill a tightly packed array. It stays below image_pixels(), the
      // count their arrays are sized from.
      fn(static_cast<size_t>(y) * w + x, (word >> 24) & 0xFF, (word >> 16) & 0xFF, (word >> 8) & 0xFF, word & 0xFF);
    }
  }
  return true;
}

// Widened before multiplying, so that sizes built on it do not overflow an int: 32767 x 32767
// pixels at 3 bytes each is 3,221,028,867, above the 32-bit limit.
size_t image_pixels(const hv2_graphics_context *ctx) {
  return static_cast<size_t>(cairo_image_surface_get_width(ctx->surface)) *
         static_cast<size_t>(cairo_image_surface_get_height(ctx->surface));
}

}  // namespace

namespace halvane::graphics {

// Page and margins are in inches. A page 8.5 wide with margins of 1 leaves 6.5 to print on and
// passes; margins of 4.25 leave 0 and fail.
bool valid_page(int dpi, double page_width, double page_height, double margin_width, double margin_height) noexcept {
  if (dpi <= 0) return false;
  if (!std::isfinite(page_width) || !std::isfinite(page_height)) return false;
  // Written as a negated comparison so that a NaN margin is refused too. An infinite margin passes
  // here but fails the remaining-size test below.
  if (!(margin_width >= 0.0) || !(margin_height >= 0.0)) return false;
  return page_width - 2.0 * margin_width > 0.0 && page_height - 2.0 * margin_height > 0.0;
}

// Takes over the page surface, and releases it on every failure. The result has two cairo
// contexts: ctx->cairo covers the whole page in points, 72 to the inch, and ctx->inner covers only
// the area inside the margins. The arguments are expected to have passed valid_page(), since dpi
// is a divisor here.
hv2_graphics_context *make_pdf_context(cairo_surface_t *page, int dpi, double page_width, double page_height,
                                       double margin_width, double margin_height) noexcept {
  hv2_graphics_context *ctx = make_surface_context(page, HV2_GRAPHICS_PDF, 72.0 * page_width, 72.0 * page_height);
  if (!ctx) return nullptr;
  ctx->printable = cairo_surface_create_for_rectangle(page, 72.0 * margin_width, 72.0 * margin_height,
                                                      72.0 * (page_width - 2.0 * margin_width),
                                                      72.0 * (page_height - 2.0 * margin_height));
  // From here on the parts are released by hand, in reverse order of creation.
  // hv2_destroy_graphics_context cannot be used, because it expects a complete PDF context, inner
  // included.
  if (cairo_surface_status(ctx->printable) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(ctx->printable);
    cairo_destroy(ctx->cairo);
    cairo_surface_destroy(page);
    delete ctx;
    return nullptr;
  }
  ctx->inner = cairo_create(ctx->printable);
  if (cairo_status(ctx->inner) != CAIRO_STATUS_SUCCESS) {
    cairo_destroy(ctx->inner);
    cairo_surface_destroy(ctx->printable);
    cairo_destroy(ctx->cairo);
    cairo_surface_destroy(page);
    delete ctx;
    return nullptr;
  }
  // One unit of the printable area is one pixel at the requested resolution.
  cairo_scale(ctx->inner, 72.0 / dpi, 72.0 / dpi);
  return ctx;
}

}  // namespace halvane::graphics

extern "C" {

hv2_graphics_context *hv2_create_graphics_context(int width, int height) {
  if (width <= 0 || height <= 0) return nullptr;
  // A size cairo refuses comes back as an error surface, which make_surface_context turns into
  // null.
  return make_surface_context(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height), HV2_GRAPHICS_IMAGE, width,
                              height);
}

hv2_graphics_context *hv2_create_svg_graphics_context(const char *path, int width, int height) {
  if (!path || width <= 0 || height <= 0) return nullptr;
  return make_surface_context(cairo_svg_surface_create(path, width, height), HV2_GRAPHICS_SVG, width, height);
}

hv2_graphics_context *hv2_create_pdf_graphics_context(const char *path, int dpi, double page_width, double page_height,
                                                      double margin_width, double margin_height) {
  if (!path || !halvane::graphics::valid_page(dpi, page_width, page_height, margin_width, margin_height))
    return nullptr;
  // The page size is converted from inches to points. An error surface, as for a path that cannot
  // be opened, is caught by the status test in make_surface_context.
  cairo_surface_t *page = cairo_pdf_surface_create(path, 72.0 * page_width, 72.0 * page_height);
  return halvane::graphics::make_pdf_context(page, dpi, page_width, page_height, margin_width, margin_height);
}

// A null context gives -1, unlike hv2_destroy_graphics_context, which ignores it.
int hv2_close_graphics_context(hv2_graphics_context *ctx) {
  if (!ctx) return -1;
  // Keep the page surface past the context: its status after finishing tells whether
  // every write of the document (a full disk among them) succeeded.
  cairo_surface_t *surface = cairo_surface_reference(ctx->surface);
  hv2_destroy_graphics_context(ctx);
  // Has no further effect on an SVG or PDF surface, already finished by the destroy call; an image
  // surface is finished here.
  cairo_surface_finish(surface);
  const cairo_status_t status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  return status == CAIRO_STATUS_SUCCESS ? 0 : -1;
}

// Contexts go before the surfaces they draw on. SVG and PDF surfaces are finished explicitly,
// which completes their output, after show_page has emitted the single page.
void hv2_destroy_graphics_context(hv2_graphics_context *ctx) {
  if (!ctx) return;
  switch (ctx->kind) {
    case HV2_GRAPHICS_SVG:
      cairo_surface_show_page(ctx->surface);
      cairo_destroy(ctx->cairo);
      cairo_surface_finish(ctx->surface);
      cairo_surface_destroy(ctx->surface);
      break;
    case HV2_GRAPHICS_PDF:
      // The printable area is a view onto the page, so it is closed before the page is emitted and
      // finished.
      cairo_destroy(ctx->inner);
      cairo_surface_finish(ctx->printable);
      cairo_surface_destroy(ctx->printable);
      cairo_surface_show_page(ctx->surface);
      cairo_destroy(ctx->cairo);
      cairo_surface_finish(ctx->surface);
      cairo_surface_destroy(ctx->surface);
      break;
    default:
      cairo_destroy(ctx->cairo);
      cairo_surface_destroy(ctx->surface);
      break;
  }
  delete ctx;
}

// Only records the pen; it takes effect at the next stroke. Width and dash lengths are in drawing
// units, which on a PDF are pixels at its dpi, and the dashes do not grow with the width.
int hv2_set_pen(hv2_graphics_context *ctx, unsigned char red, unsigned char green, unsigned char blue,
                unsigned char alpha, double width, int style) {
  if (!ctx) return 0;
  hv2_graphics_pen &pen = ctx->pen;
  pen.red = red / 255.0;
  pen.green = green / 255.0;
  pen.blue = blue / 255.0;
  pen.alpha = alpha / 255.0;
  pen.width = width;
  switch (style) {
    case HV2_PEN_DOT: pen.dashes[0] = 2, pen.dashes[1] = 2, pen.dash_count = 2; break;
    case HV2_PEN_LONG_DASH: pen.dashes[0] = 16, pen.dashes[1] = 8, pen.dash_count = 2; break;
    case HV2_PEN_SHORT_DASH: pen.dashes[0] = 8, pen.dashes[1] = 4, pen.dash_count = 2; break;
    case HV2_PEN_DOT_DASH:
      // Dash 8, gap 4, dot 2, gap 4: the pattern repeats every 18 units.
      pen.dashes[0] = 8, pen.dashes[1] = 4, pen.dashes[2] = 2, pen.dashes[3] = 4, pen.dash_count = 4;
      break;
    // A dash of 1 with a gap of 0 draws an unbroken line. Both must not be 0, since cairo treats
    // an all-zero dash array as an error.
    default: pen.dashes[0] = 1.0, pen.dashes[1] = 0.0, pen.dash_count = 2; break;
  }
  return 1;
}

int hv2_set_brush(hv2_graphics_context *ctx, unsigned char red, unsigned char green, unsigned char blue,
                  unsigned char alpha) {
  if (!ctx) return 0;
  hv2_graphics_brush &b = ctx->brush;
  // Exactly one kind flag is set by each brush setter, and apply_brush relies on that. Values left
  // from another kind are ignored.
  b.is_solid = 1, b.is_gradient = 0, b.is_pattern = 0;
  b.red = red / 255.0, b.green = green / 255.0, b.blue = blue / 255.0, b.alpha = alpha / 255.0;
  return 1;
}

int hv2_set_linear_gradient_brush(hv2_graphics_context *ctx, double x, double y, double width, double height,
                                  unsigned char red1, unsigned char green1, unsigned char blue1, unsigned char alpha1,
                                  unsigned char red2, unsigned char green2, unsigned char blue2, unsigned char alpha2) {
  if (!ctx) return 0;
  hv2_graphics_brush &b = ctx->brush;
  b.is_solid = 0, b.is_gradient = 1, b.is_pattern = 0;
  b.red = red1 / 255.0, b.green = green1 / 255.0, b.blue = blue1 / 255.0, b.alpha = alpha1 / 255.0;
  b.red2 = red2 / 255.0, b.green2 = green2 / 255.0, b.blue2 = blue2 / 255.0, b.alpha2 = alpha2 / 255.0;
  // The colours run along the line from (x, y) to its opposite corner: x 10 and width 100 blend
  // from 10 to 110. Past either end cairo continues the end colour.
  b.x0 = x, b.y0 = y, b.x1 = x + width, b.y1 = y + height;
  return 1;
}

// The brush borrows the pattern's cairo object without taking a reference, so the pattern must not
// be destroyed while this brush may still be applied.
int hv2_set_pattern_brush(hv2_graphics_context *ctx, hv2_graphics_pattern *pattern) {
  if (!ctx || !pattern) return 0;
  hv2_graphics_brush &b = ctx->brush;
  b.is_solid = 0, b.is_gradient = 0, b.is_pattern = 1;
  b.pattern = pattern->pattern;
  return 1;
}

int hv2_move_to_point(hv2_graphics_context *ctx, double x, double y) {
  if (!ctx) return 0;
  cairo_move_to(drawing(ctx), x, y);
  return 1;
}

int hv2_add_line_to_path(hv2_graphics_context *ctx, double x, double y) {
  if (!ctx) return 0;
  cairo_line_to(drawing(ctx), x, y);
  return 1;
}

int hv2_close_subpath(hv2_graphics_context *ctx) {
  if (!ctx) return 0;
  cairo_close_path(drawing(ctx));
  return 1;
}

// Any mode other than HV2_PRESERVE_PATH clears the path. Preserving it lets the same path be
// filled after being stroked, or the other way round.
int hv2_stroke_path(hv2_graphics_context *ctx, int mode) {
  if (!ctx) return 0;
  apply_pen(ctx);
  if (mode == HV2_PRESERVE_PATH)
    cairo_stroke_preserve(drawing(ctx));
  else
    cairo_stroke(drawing(ctx));
  return 1;
}

int hv2_fill_path(hv2_graphics_context *ctx, int mode) {
  if (!ctx) return 0;
  apply_brush(ctx);
  if (mode == HV2_PRESERVE_PATH)
    cairo_fill_preserve(drawing(ctx));
  else
    cairo_fill(drawing(ctx));
  return 1;
}

// The line is added to the current path, so segments left there by earlier path calls are stroked
// with it; the stroke then clears them all.
int hv2_stroke_line(hv2_graphics_context *ctx, double x0, double y0, double x1, double y1) {
  if (!ctx) return 0;
  cairo_t *cr = drawing(ctx);
  cairo_move_to(cr, x0, y0);
  cairo_line_to(cr, x1, y1);
  apply_pen(ctx);
  cairo_stroke(cr);
  return 1;
}

int hv2_draw_rectangle(hv2_graphics_context *ctx, double x, double y, double width, double height) {
  if (!ctx) return 0;
  cairo_rectangle(drawing(ctx), x, y, width, height);
  fill_then_outline(ctx);
  return 1;
}

int hv2_draw_rounded_rectangle(hv2_graphics_context *ctx, double x, double y, double width, double height,
                               double radius) {
  if (!ctx) return 0;
  cairo_t *cr = drawing(ctx);
  const double deg = kPi / 180.0;
  // Keeps the first arc from being joined by a line to a point left by an earlier path call.
  cairo_new_sub_path(cr);
  // The arcs run clockwise from the top right corner, and cairo adds the straight sides between
  // them. For a 100 x 50 rectangle at the origin with radius 10, this one is centred on (90, 10)
  // and goes from (90, 0) to (100, 10).
  cairo_arc(cr, x + width - radius, y + radius, radius, -90 * deg, 0 * deg);
  cairo_arc(cr, x + width - radius, y + height - radius, radius, 0 * deg, 90 * deg);
  cairo_arc(cr, x + radius, y + height - radius, radius, 90 * deg, 180 * deg);
  cairo_arc(cr, x + radius, y + radius, radius, 180 * deg, 270 * deg);
  cairo_close_path(cr);
  fill_then_outline(ctx);
  return 1;
}

int hv2_draw_ellipse(hv2_graphics_context *ctx, double x, double y, double width, double height) {
  if (!ctx) return 0;
  cairo_t *cr = drawing(ctx);
  cairo_save(cr);
  cairo_translate(cr, x + width / 2.0, y + height / 2.0);
  // The unit circle becomes the ellipse through this scale: width 40 and height 20 give factors 20
  // and 10.
  cairo_scale(cr, width / 2.0, height / 2.0);
  cairo_arc(cr, 0.0, 0.0, 1.0, 0.0, 2.0 * kPi);
  // The path survives the restore, as cairo does not keep it in the saved state. Restoring before
  // the stroke keeps the outline evenly wide instead of stretched by the scale.
  cairo_restore(cr);
  fill_then_outline(ctx);
  return 1;
}

// Angles are in radians, measured from the positive x axis and growing clockwise on screen. cairo
// raises to_angle by full turns until it is not below from_angle, so the sector always runs in
// that direction.
int hv2_draw_circle_sector(hv2_graphics_context *ctx, double center_x, double center_y, double radius,
                           double from_angle, double to_angle) {
  if (!ctx) return 0;
  cairo_t *cr = drawing(ctx);
  cairo_move_to(cr, center_x, center_y);
  // As the centre is the current point, cairo first draws the radius from there to the start of
  // the arc.
  cairo_arc(cr, center_x, center_y, radius, from_angle, to_angle);
  cairo_line_to(cr, center_x, center_y);
  fill_then_outline(ctx);
  return 1;
}

int hv2_draw_bitmap(hv2_graphics_context *ctx, const hv2_graphics_bitmap *bitmap, int x, int y) {
  if (!ctx || !bitmap) return 0;
  cairo_t *cr = drawing(ctx);
  cairo_save(cr);
  cairo_translate(cr, x, y);
  // A source is placed by the transformation in force when it is set, so the translation has to
  // come first to put the image's corner at (x, y).
  cairo_set_source(cr, bitmap->pattern);
  cairo_rectangle(cr, 0, 0, bitmap->width, bitmap->height);
  cairo_fill(cr);
  cairo_restore(cr);
  cairo_surface_flush(drawn_surface(ctx));
  return 1;
}

int hv2_draw_rescaled_bitmap(hv2_graphics_context *ctx, const hv2_graphics_bitmap *bitmap, double scale_x,
                             double scale_y, int x, int y) {
  if (!ctx || !bitmap) return 0;
  cairo_t *cr = drawing(ctx);
  cairo_save(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, scale_x, scale_y);
  cairo_set_source(cr, bitmap->pattern);
  // Paints without a path: a bitmap's pattern does not repeat, so everything outside the scaled
  // image is transparent and stays unchanged.
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_flush(drawn_surface(ctx));
  return 1;
}

// Fully transparent pixels come out as 0, 0, 0; they can be told from real black only through the
// alpha array, which uses the same pixel order.
unsigned char *hv2_get_graphics_context_rgb_array(const hv2_graphics_context *ctx) {
  if (!ctx || ctx->kind != HV2_GRAPHICS_IMAGE) return nullptr;
  const size_t n = image_pixels(ctx);
  auto *out = static_cast<unsigned char *>(std::malloc(n * 3));
  if (!out) return nullptr;
  bool ok = each_pixel(ctx, [out](size_t i, unsigned a, unsigned r, unsigned g, unsigned b) {
    out[3 * i] = unpremultiply(r, a);
    out[3 * i + 1] = unpremultiply(g, a);
    out[3 * i + 2] = unpremultiply(b, a);
  });
  if (!ok) {
    std::free(out);
    return nullptr;
  }
  return out;
}

unsigned char *hv2_get_graphics_context_alpha_array(const hv2_graphics_context *ctx) {
  if (!ctx || ctx->kind != HV2_GRAPHICS_IMAGE) return nullptr;
  const size_t n = image_pixels(ctx);
  auto *out = static_cast<unsigned char *>(std::malloc(n));
  if (!out) return nullptr;
  bool ok = each_pixel(ctx, [out](size_t i, unsigned a, unsigned, unsigned, unsigned) {
    out[i] = static_cast<unsigned char>(a);
  });
  if (!ok) {
    std::free(out);
    return nullptr;
  }
  return out;
}

}  // extern "C"
