/*
 * Halvane public interface: drawing contexts over cairo.
 *
 * A context draws into a 32-bit ARGB image, an SVG file, or one PDF page (a file or a
 * growable memory buffer). Drawing and state functions return 1 on success and 0 when
 * the context (or a required second object) is null.
 */
#ifndef HALVANE_GRAPHICS_H
#define HALVANE_GRAPHICS_H

#include "halvane/halvane_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Kind tags of a drawing context. */
#define HV2_GRAPHICS_IMAGE 2671
#define HV2_GRAPHICS_SVG 1267
#define HV2_GRAPHICS_PDF 1276

/* Pen dash codes; any other value gives a solid pen. */
#define HV2_PEN_SOLID 5001
#define HV2_PEN_DOT 5002
#define HV2_PEN_LONG_DASH 5003
#define HV2_PEN_SHORT_DASH 5004
#define HV2_PEN_DOT_DASH 5005

/* Stroke or fill mode that keeps the current path. */
#define HV2_PRESERVE_PATH 5101

#define HV2_FONTSTYLE_NORMAL 5101
#define HV2_FONTSTYLE_ITALIC 5102
#define HV2_FONTWEIGHT_NORMAL 5201
#define HV2_FONTWEIGHT_BOLD 5202

typedef struct hv2_graphics_context hv2_graphics_context;
typedef struct hv2_graphics_font hv2_graphics_font;
typedef struct hv2_graphics_bitmap hv2_graphics_bitmap;
typedef struct hv2_graphics_pattern hv2_graphics_pattern;

/* A PDF document growing in memory while a context writes into it. */
typedef struct hv2_memory_pdf {
  unsigned char *buffer; /* bytes written so far (malloc'ed), owned until taken */
  int used;              /* bytes written */
  int capacity;          /* bytes allocated; 65536 at creation */
} hv2_memory_pdf;

/* Contexts. */
HV2_API hv2_graphics_context *hv2_create_graphics_context(int width, int height);
HV2_API hv2_graphics_context *hv2_create_svg_graphics_context(const char *path, int width, int height);
HV2_API hv2_graphics_context *hv2_create_pdf_graphics_context(const char *path, int dpi, double page_width,
                                                              double page_height, double margin_width,
                                                              double margin_height);
HV2_API hv2_graphics_context *hv2_create_mem_pdf_graphics_context(hv2_memory_pdf *mem, int dpi, double page_width,
                                                                  double page_height, double margin_width,
                                                                  double margin_height);
HV2_API void hv2_destroy_graphics_context(hv2_graphics_context *context);
/* Destroys the context as hv2_destroy_graphics_context does and reports whether its SVG or PDF
   output was written completely: 0 yes, -1 a write failed (the file is incomplete). */
HV2_API int hv2_close_graphics_context(hv2_graphics_context *context);

/* Pen, brush and font state. */
HV2_API int hv2_set_pen(hv2_graphics_context *context, unsigned char red, unsigned char green, unsigned char blue,
                        unsigned char alpha, double width, int style);
HV2_API int hv2_set_brush(hv2_graphics_context *context, unsigned char red, unsigned char green, unsigned char blue,
                          unsigned char alpha);
HV2_API int hv2_set_linear_gradient_brush(hv2_graphics_context *context, double x, double y, double width,
                                          double height, unsigned char red1, unsigned char green1, unsigned char blue1,
                                          unsigned char alpha1, unsigned char red2, unsigned char green2,
                                          unsigned char blue2, unsigned char alpha2);
HV2_API int hv2_set_pattern_brush(hv2_graphics_context *context, hv2_graphics_pattern *pattern);
HV2_API int hv2_set_font(hv2_graphics_context *context, const hv2_graphics_font *font);

/* Fonts. */
HV2_API hv2_graphics_font *hv2_create_font(double size, int style, int weight);
HV2_API void hv2_destroy_font(hv2_graphics_font *font);
HV2_API int hv2_set_font_color(hv2_graphics_font *font, unsigned char red, unsigned char green, unsigned char blue,
                               unsigned char alpha);
HV2_API int hv2_set_font_halo(hv2_graphics_font *font, double radius);

/*
 * Bitmaps and repeating patterns over a buffer of width x height RGBA pixels. On success the
 * object owns the buffer (rewritten in place into cairo's premultiplied native form); on
 * failure the buffer is untouched and stays the caller's.
 */
HV2_API hv2_graphics_bitmap *hv2_create_bitmap(unsigned char *rgba, int width, int height);
HV2_API void hv2_destroy_bitmap(hv2_graphics_bitmap *bitmap);
HV2_API hv2_graphics_pattern *hv2_create_pattern(unsigned char *rgba, int width, int height);
HV2_API void hv2_destroy_pattern(hv2_graphics_pattern *pattern);

/* Paths, shapes and text. */
HV2_API int hv2_move_to_point(hv2_graphics_context *context, double x, double y);
HV2_API int hv2_add_line_to_path(hv2_graphics_context *context, double x, double y);
HV2_API int hv2_close_subpath(hv2_graphics_context *context);
HV2_API int hv2_stroke_path(hv2_graphics_context *context, int mode);
HV2_API int hv2_fill_path(hv2_graphics_context *context, int mode);
HV2_API int hv2_stroke_line(hv2_graphics_context *context, double x0, double y0, double x1, double y1);
HV2_API int hv2_draw_rectangle(hv2_graphics_context *context, double x, double y, double width, double height);
HV2_API int hv2_draw_rounded_rectangle(hv2_graphics_context *context, double x, double y, double width, double height,
                                       double radius);
HV2_API int hv2_draw_ellipse(hv2_graphics_context *context, double x, double y, double width, double height);
HV2_API int hv2_draw_circle_sector(hv2_graphics_context *context, double center_x, double center_y, double radius,
                                   double from_angle, double to_angle);
HV2_API int hv2_get_text_extent(hv2_graphics_context *context, const char *text, double *x_bearing, double *y_bearing,
                                double *width, double *height, double *x_advance, double *y_advance);
HV2_API int hv2_draw_text(hv2_graphics_context *context, const char *text, double x, double y, double angle);

/* Bitmaps. */
HV2_API int hv2_draw_bitmap(hv2_graphics_context *context, const hv2_graphics_bitmap *bitmap, int x, int y);
HV2_API int hv2_draw_rescaled_bitmap(hv2_graphics_context *context, const hv2_graphics_bitmap *bitmap, double scale_x,
                                     double scale_y, int x, int y);

/*
 * Readback of an image context: width x height x 3 bytes of R, G, B (or width x height alpha
 * bytes), rows top-down, colours no longer premultiplied. Freed with free(); null for a null
 * context, a context of another kind or exhausted memory.
 */
HV2_API unsigned char *hv2_get_graphics_context_rgb_array(const hv2_graphics_context *context);
HV2_API unsigned char *hv2_get_graphics_context_alpha_array(const hv2_graphics_context *context);

/* One-page PDF documents in memory. */
HV2_API hv2_memory_pdf *hv2_create_memory_pdf(void);
HV2_API void hv2_destroy_memory_pdf(hv2_memory_pdf *mem);
HV2_API int hv2_take_memory_pdf_buffer(hv2_memory_pdf *mem, unsigned char **buffer, int *size);
/* The write callback cairo's stream surface calls: 0 success, 11 write error. */
HV2_API int hv2_memory_pdf_write(void *closure, const unsigned char *data, unsigned int length);

/* The largest side of an image that cairo draws (bitmaps, the image of a PDF page). */
#define HV2_GRAPHICS_MAX_IMAGE_SIDE 32767

/* The RGBA buffer (width x height x 4 bytes) passes to the function in every case. Width and
   height are 1 to HV2_GRAPHICS_MAX_IMAGE_SIDE; -1 beyond. */
HV2_API int hv2_rgba_to_pdf(unsigned int width, unsigned int height, unsigned char *rgba, unsigned char **pdf,
                            int *pdf_size);
HV2_API int hv2_create_placeholder_pdf(unsigned int width, unsigned int height, unsigned char **pdf, int *pdf_size);

#ifdef __cplusplus
}
#endif

#endif
