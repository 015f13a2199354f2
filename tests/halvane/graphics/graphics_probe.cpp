// Writes the drawing outputs that the oracle check reads back with pdfinfo, pdftoppm and
// xmllint: graphics_probe <output folder>.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "halvane/graphics/graphics.h"

namespace {

// Fills an opaque, tightly packed buffer, or returns null when memory runs out. It is not freed
// here: the bitmap or PDF call that receives it takes it over. The cast comes before the
// multiplication so that the size is computed in size_t, not int.
unsigned char *solid_rgba(int w, int h, unsigned char r, unsigned char g, unsigned char b) {
  auto *buf = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(w) * h * 4));
  if (!buf) return nullptr;
  for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
    buf[4 * i] = r, buf[4 * i + 1] = g, buf[4 * i + 2] = b, buf[4 * i + 3] = 255;
  }
  return buf;
}

// Takes over `bytes` and frees them on every path, even if the file cannot be opened.
bool save(const std::string &path, unsigned char *bytes, int size) {
  FILE *f = std::fopen(path.c_str(), "wb");
  bool ok = f && std::fwrite(bytes, 1, size, f) == static_cast<size_t>(size);
  // Buffered data may reach the disk only on closing, so a failed fclose counts as a failed save.
  if (f && std::fclose(f) != 0) ok = false;
  std::free(bytes);
  return ok;
}

bool memory_page(const std::string &dir, const char *name, int w, int h, bool placeholder) {
  unsigned char *pdf = nullptr;
  int size = 0;
  int rc = placeholder ? hv2_create_placeholder_pdf(w, h, &pdf, &size)
                       : hv2_rgba_to_pdf(w, h, solid_rgba(w, h, 0, 160, 0), &pdf, &size);
  // A nonzero `rc` skips save(), so a buffer that was not produced is not written.
  return rc == 0 && save(dir + "/" + name, pdf, size);
}

}  // namespace

// Returns 2 for wrong usage, 1 if a checked step failed and 0 otherwise.
int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: graphics_probe <output folder>\n");
    return 2;
  }
  const std::string dir = argv[1];
  bool ok = true;

  // A4 landscape, 150 dpi: one red bitmap of 300 x 150 pixels at (150, 75).
  hv2_graphics_context *ctx =
      hv2_create_pdf_graphics_context((dir + "/landscape.pdf").c_str(), 150, 11.7, 8.3, 1.0, 1.0);
  hv2_graphics_bitmap *bmp = hv2_create_bitmap(solid_rgba(300, 150, 255, 0, 0), 300, 150);
  // Drawing calls return 1 for success, while the memory PDF calls return 0.
  ok = ok && ctx && bmp && hv2_draw_bitmap(ctx, bmp, 150, 75) == 1;
  hv2_destroy_bitmap(bmp);
  hv2_destroy_graphics_context(ctx);

  // A4 portrait, 300 dpi: a blue rectangle far larger than the page shows the drawing area.
  ctx = hv2_create_pdf_graphics_context((dir + "/portrait.pdf").c_str(), 300, 8.3, 11.7, 1.0, 1.0);
  // A null context needs no early exit, because the drawing calls accept one and just return 0.
  ok = ok && ctx;
  hv2_set_pen(ctx, 0, 0, 255, 255, 1.0, HV2_PEN_SOLID);
  hv2_set_brush(ctx, 0, 0, 255, 255);
  // The rectangle runs from -500 to 4500 on both axes, while the page at 300 dpi is 2490 x 3510
  // dots.
  hv2_draw_rectangle(ctx, -500, -500, 5000, 5000);
  hv2_destroy_graphics_context(ctx);

  // The memory pages and their page choice.
  ok = ok && memory_page(dir, "mem_945x1455.pdf", 945, 1455, false);
  ok = ok && memory_page(dir, "mem_1455x945.pdf", 1455, 945, false);
  ok = ok && memory_page(dir, "mem_1000x800.pdf", 1000, 800, false);
  ok = ok && memory_page(dir, "placeholder_10000x10000.pdf", 10000, 10000, true);
  ok = ok && memory_page(dir, "placeholder_600x300.pdf", 600, 300, true);

  // SVG: an empty document and one with every kind of drawing.
  ctx = hv2_create_svg_graphics_context((dir + "/empty.svg").c_str(), 120, 80);
  ok = ok && ctx;
  hv2_destroy_graphics_context(ctx);
  ctx = hv2_create_svg_graphics_context((dir + "/shapes.svg").c_str(), 200, 100);
  ok = ok && ctx;
  hv2_set_pen(ctx, 10, 20, 30, 255, 2.0, HV2_PEN_DOT_DASH);
  hv2_set_brush(ctx, 200, 100, 50, 128);
  hv2_draw_rectangle(ctx, 5, 5, 40, 30);
  hv2_draw_ellipse(ctx, 60, 5, 40, 30);
  // Replaces the plain brush, so the rounded rectangle and the sector are filled with the
  // gradient.
  hv2_set_linear_gradient_brush(ctx, 0, 0, 200, 0, 255, 0, 0, 255, 0, 0, 255, 255);
  hv2_draw_rounded_rectangle(ctx, 110, 5, 40, 30, 6);
  hv2_draw_circle_sector(ctx, 170, 20, 15, 0.0, 2.0);
  hv2_graphics_font *font = hv2_create_font(12, HV2_FONTSTYLE_ITALIC, HV2_FONTWEIGHT_BOLD);
  hv2_set_font_halo(font, 1.5);
  hv2_set_font(ctx, font);
  // The characters <, & and > must be escaped in XML, so this text checks that the SVG stays well
  // formed.
  hv2_draw_text(ctx, "Orvanta <&> map", 10, 70, 0.1);
  hv2_destroy_font(font);
  bmp = hv2_create_bitmap(solid_rgba(10, 10, 0, 0, 255), 10, 10);
  hv2_draw_bitmap(ctx, bmp, 180, 80);
  hv2_destroy_bitmap(bmp);
  hv2_destroy_graphics_context(ctx);

  return ok ? 0 : 1;
}
