// One-page A4 documents in memory: an RGBA image, or a placeholder where it is missing.
#include <cstdlib>

#include "halvane/graphics/graphics_internal.h"

namespace {

// Builds a one-page PDF in memory that shows either the caller's RGBA image or a grey rounded box
// with a red outline. Both entry points follow the same path: choose page size and resolution,
// create the memory PDF, open a context over it, draw, and let finish close the document and pass
// on its bytes. The caller owns those bytes, and the outputs are written only on success.
struct PageChoice {
  double width;   // inches
  double height;  // inches
  int dpi;
};

// The smallest resolution at which the image fits the printable area of an A4 page,
// portrait tried before landscape.
PageChoice choose_page(unsigned int width, unsigned int height) {
  const double w = width, h = height;
  const PageChoice portrait150{8.3, 11.7, 150}, landscape150{11.7, 8.3, 150};
  // The limits are the A4 sides less a 1-inch margin at both ends. An image of 1200 x 1000 needs 8
  // x 6.67 inches at 150 dpi, which fits neither way round, but 4 x 3.33 at 300, so it gets a
  // portrait page at 300.
  if (w / 150.0 <= 6.3 && h / 150.0 <= 9.7) return portrait150;
  if (w / 150.0 <= 9.7 && h / 150.0 < 6.3) return landscape150;
  if (w / 300.0 <= 6.3 && h / 300.0 <= 9.7) return {8.3, 11.7, 300};
  if (w / 300.0 <= 9.7 && h / 300.0 < 6.3) return {11.7, 8.3, 300};
  if (w / 600.0 <= 6.3 && h / 600.0 <= 9.7) return {8.3, 11.7, 600};
  // Reached without a test of its own, by whatever matched none of the cases above.
  return {11.7, 8.3, 600};
}

// Finishes the document and hands its bytes out; the context and memory PDF are gone after.
int finish(hv2_graphics_context *ctx, hv2_memory_pdf *mem, unsigned char **pdf, int *pdf_size) {
  // Must precede the take: closing the context still sends bytes to mem, which refuses them once
  // its buffer is gone.
  hv2_destroy_graphics_context(ctx);
  unsigned char *bytes = nullptr;
  int size = 0;
  const int rc = hv2_take_memory_pdf_buffer(mem, &bytes, &size);
  hv2_destroy_memory_pdf(mem);
  if (rc != 0 || size <= 0) {
    std::free(bytes);
    return -1;
  }
  *pdf = bytes;
  *pdf_size = size;
  return 0;
}

}  // namespace

extern "C" {

// Takes over rgba whatever the result: the early exits free it, and after hv2_create_bitmap
// succeeds it is left to the bitmap.
int hv2_rgba_to_pdf(unsigned int width, unsigned int height, unsigned char *rgba, unsigned char **pdf, int *pdf_size) {
  if (!rgba) return -1;
  if (!pdf || !pdf_size || width == 0 || height == 0 || width > HV2_GRAPHICS_MAX_IMAGE_SIDE ||
      height > HV2_GRAPHICS_MAX_IMAGE_SIDE) {
    std::free(rgba);
    return -1;
  }
  const PageChoice page = choose_page(width, height);
  hv2_memory_pdf *mem = hv2_create_memory_pdf();
  if (!mem) {
    std::free(rgba);
    return -1;
  }
  hv2_graphics_context *ctx = hv2_create_mem_pdf_graphics_context(mem, page.dpi, page.width, page.height, 1.0, 1.0);
  if (!ctx) {
    hv2_destroy_memory_pdf(mem);
    std::free(rgba);
    return -1;
  }
  hv2_graphics_bitmap *bitmap = hv2_create_bitmap(rgba, static_cast<int>(width), static_cast<int>(height));
  if (!bitmap) {
    hv2_destroy_graphics_context(ctx);
    hv2_destroy_memory_pdf(mem);
    std::free(rgba);
    return -1;
  }
  hv2_draw_bitmap(ctx, bitmap, 0, 0);
  hv2_destroy_bitmap(bitmap);
  return finish(ctx, mem, pdf, pdf_size);
}

int hv2_create_placeholder_pdf(unsigned int width, unsigned int height, unsigned char **pdf, int *pdf_size) {
  if (!pdf || !pdf_size || width == 0 || height == 0) return -1;
  const PageChoice page = choose_page(width, height);
  hv2_memory_pdf *mem = hv2_create_memory_pdf();
  if (!mem) return -1;
  hv2_graphics_context *ctx = hv2_create_mem_pdf_graphics_context(mem, page.dpi, page.width, page.height, 1.0, 1.0);
  if (!ctx) {
    hv2_destroy_memory_pdf(mem);
    return -1;
  }
  const double w = width, h = height;
  hv2_set_pen(ctx, 255, 0, 0, 255, 2.0, HV2_PEN_SOLID);
  hv2_set_brush(ctx, 128, 128, 128, 255);
  // The corner radius follows the width alone: a width of 500 gives 50.
  hv2_draw_rounded_rectangle(ctx, 0, 0, w, h, w / 10.0);
  return finish(ctx, mem, pdf, pdf_size);
}

}  // extern "C"
