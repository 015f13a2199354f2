// PDF documents written by cairo into a growable memory buffer.
#include <cairo-pdf.h>
#include <cairo.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "halvane/graphics/graphics_internal.h"

namespace {

// Collects the PDF bytes that cairo produces in one heap buffer, enlarged by at least this step
// whenever a chunk would fill it. The stream surface calls the trampoline, which hands each chunk
// to hv2_memory_pdf_write with the memory object as closure. That object must therefore outlive
// the drawing context, and its buffer should be taken only after the context is destroyed, since
// cairo writes the end of a document when its surface is finished.
constexpr int kPdfStep = 65536;

cairo_status_t write_trampoline(void *closure, const unsigned char *data, unsigned int length) {
  return static_cast<cairo_status_t>(hv2_memory_pdf_write(closure, data, length));
}

}  // namespace

extern "C" {

hv2_memory_pdf *hv2_create_memory_pdf(void) {
  auto *mem = new (std::nothrow) hv2_memory_pdf;
  if (!mem) return nullptr;
  mem->buffer = static_cast<unsigned char *>(std::malloc(kPdfStep));
  if (!mem->buffer) {
    delete mem;
    return nullptr;
  }
  mem->used = 0;
  mem->capacity = kPdfStep;
  return mem;
}

void hv2_destroy_memory_pdf(hv2_memory_pdf *mem) {
  if (!mem) return;
  std::free(mem->buffer);
  delete mem;
}

// Moves the buffer to the caller, who then has to free it. The object keeps none, so a second take
// returns -1 and a later write reports an error.
int hv2_take_memory_pdf_buffer(hv2_memory_pdf *mem, unsigned char **buffer, int *size) {
  if (!mem || !mem->buffer || !buffer || !size) return -1;
  *buffer = mem->buffer;
  *size = mem->used;
  mem->buffer = nullptr;
  mem->used = 0;
  mem->capacity = 0;
  return 0;
}

int hv2_memory_pdf_write(void *closure, const unsigned char *data, unsigned int length) {
  auto *mem = static_cast<hv2_memory_pdf *>(closure);
  if (!mem || !mem->buffer) return CAIRO_STATUS_WRITE_ERROR;
  if (length > 0 && !data) return CAIRO_STATUS_WRITE_ERROR;
  const long long used = mem->used;
  // An exact fit grows too. With 65000 of 65536 bytes used, a chunk of 1000 makes 66000, so the
  // new capacity is 65536 + 1000 + 65536 = 132072.
  if (used + static_cast<long long>(length) >= mem->capacity) {
    // The sizes are ints: a document that cannot be counted in one is a write error.
    const long long grown = static_cast<long long>(mem->capacity) + length + kPdfStep;
    if (grown > INT_MAX) {
      std::free(mem->buffer);
      mem->buffer = nullptr;
      mem->used = mem->capacity = 0;
      return CAIRO_STATUS_WRITE_ERROR;
    }
    void *bigger = std::realloc(mem->buffer, static_cast<size_t>(grown));
    if (!bigger) {
      // A failed realloc leaves the old block allocated, so it is freed here. The null buffer
      // makes later writes and the take fail, so no document with a gap gets out.
      std::free(mem->buffer);
      mem->buffer = nullptr;
      mem->used = mem->capacity = 0;
      return CAIRO_STATUS_WRITE_ERROR;
    }
    mem->buffer = static_cast<unsigned char *>(bigger);
    mem->capacity = static_cast<int>(grown);
  }
  if (length) std::memcpy(mem->buffer + mem->used, data, length);
  mem->used += static_cast<int>(length);
  return CAIRO_STATUS_SUCCESS;
}

hv2_graphics_context *hv2_create_mem_pdf_graphics_context(hv2_memory_pdf *mem, int dpi, double page_width,
                                                          double page_height, double margin_width,
                                                          double margin_height) {
  if (!mem || !halvane::graphics::valid_page(dpi, page_width, page_height, margin_width, margin_height)) return nullptr;
  // cairo sizes PDF pages in points, 72 to the inch: 8.3 inches become 597.6.
  cairo_surface_t *page =
      cairo_pdf_surface_create_for_stream(write_trampoline, mem, 72.0 * page_width, 72.0 * page_height);
  return halvane::graphics::make_pdf_context(page, dpi, page_width, page_height, margin_width, margin_height);
}

}  // extern "C"
