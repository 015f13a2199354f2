// Drawing contexts: readback of what was drawn, pen and brush state, bitmaps and the PDF
// memory buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "halvane/graphics/graphics.h"

namespace {

// cairo and fontconfig keep process-wide caches; release them so the leak checker sees
// only what the drawing code itself leaves behind.
class ReleaseFontCaches : public testing::Environment {
 public:
  // Runs once, after all tests. cairo goes first because its cached fonts can still refer to
  // fontconfig data, and no cairo object may be alive at this point.
  void TearDown() override {
    cairo_debug_reset_static_data();
    FcFini();
  }
};
// The variable exists so that the registration runs during static initialisation, before the tests
// start. googletest takes ownership of the environment and deletes it.
const testing::Environment *const font_caches = testing::AddGlobalTestEnvironment(new ReleaseFontCaches);

// Lets a test leave early through a failed ASSERT without leaking its context.
struct ContextDeleter {
  void operator()(hv2_graphics_context *c) const { hv2_destroy_graphics_context(c); }
};
using Context = std::unique_ptr<hv2_graphics_context, ContextDeleter>;

// A copy of the image, packed without row padding: three colour bytes and one alpha byte per
// pixel. In an image 8 wide, px(3, 4) starts at byte 3 * (4 * 8 + 3) = 105. Coordinates are not
// checked, and the pointer from px() is valid only while the Readback lives.
struct Readback {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb, alpha;
  const unsigned char *px(int x, int y) const { return &rgb[3 * (static_cast<size_t>(y) * width + x)]; }
  int a(int x, int y) const { return alpha[static_cast<size_t>(y) * width + x]; }
};

// The returned arrays carry no size, so width and height must be those the context was created
// with. Both arrays belong to the caller and are freed after copying. The checks are EXPECT
// because ASSERT needs a function that returns void.
Readback read_back(const hv2_graphics_context *ctx, int width, int height) {
  Readback r;
  r.width = width, r.height = height;
  unsigned char *rgb = hv2_get_graphics_context_rgb_array(ctx);
  unsigned char *alpha = hv2_get_graphics_context_alpha_array(ctx);
  EXPECT_NE(rgb, nullptr);
  EXPECT_NE(alpha, nullptr);
  if (rgb) r.rgb.assign(rgb, rgb + static_cast<size_t>(width) * height * 3);
  if (alpha) r.alpha.assign(alpha, alpha + static_cast<size_t>(width) * height);
  std::free(rgb);
  std::free(alpha);
  return r;
}

// Colours are straight, not multiplied by alpha. The malloc buffer passes to the bitmap or PDF
// call that receives it, so the tests do not free it.
unsigned char *rgba_fill(int w, int h, unsigned char r, unsigned char g, unsigned char b, unsigned char a) {
  auto *buf = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(w) * h * 4));
  for (int i = 0; i < w * h; ++i) {
    buf[4 * i] = r, buf[4 * i + 1] = g, buf[4 * i + 2] = b, buf[4 * i + 3] = a;
  }
  return buf;
}

// Alpha along row y from x0 to x1 as a string of '#' (ink) and '.' (none).
std::string ink_run(const Readback &r, int y, int x0, int x1) {
  // A pixel counts as ink from alpha 128, about half covered; the column x1 itself is excluded.
  std::string s;
  for (int x = x0; x < x1; ++x) s += r.a(x, y) > 127 ? '#' : '.';
  return s;
}

TEST(GraphicsContext, NewImageReadsBackAllZeros) {
  Context ctx(hv2_create_graphics_context(17, 9));
  ASSERT_TRUE(ctx);
  Readback r = read_back(ctx.get(), 17, 9);
  for (unsigned char v : r.rgb) ASSERT_EQ(v, 0);
  for (unsigned char v : r.alpha) ASSERT_EQ(v, 0);
}

TEST(GraphicsContext, RefusesBadSizesAndNullObjects) {
  // The refusals cover a zero and a negative size, null targets, a resolution of 0, a page only
  // 2.0 wide and a folder that does not exist.
  EXPECT_EQ(hv2_create_graphics_context(0, 10), nullptr);
  EXPECT_EQ(hv2_create_graphics_context(10, -1), nullptr);
  EXPECT_EQ(hv2_create_svg_graphics_context(nullptr, 10, 10), nullptr);
  EXPECT_EQ(hv2_create_pdf_graphics_context("/tmp/x.pdf", 0, 8.3, 11.7, 1, 1), nullptr);
  EXPECT_EQ(hv2_create_pdf_graphics_context("/tmp/x.pdf", 150, 2.0, 11.7, 1, 1), nullptr);
  EXPECT_EQ(hv2_create_mem_pdf_graphics_context(nullptr, 150, 8.3, 11.7, 1, 1), nullptr);
  EXPECT_EQ(hv2_create_pdf_graphics_context("/nonexistent-dir/x.pdf", 150, 8.3, 11.7, 1, 1), nullptr);

  hv2_graphics_context *n = nullptr;
  double d = 0;
  // Building the array runs every call with a null context or font, so a call that dereferenced it
  // would crash the test here. All of them must return 0.
  const int results[] = {
      hv2_set_pen(n, 0, 0, 0, 255, 1, HV2_PEN_SOLID),
      hv2_set_brush(n, 0, 0, 0, 255),
      hv2_set_linear_gradient_brush(n, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0),
      hv2_set_pattern_brush(n, nullptr),
      hv2_set_font(n, nullptr),
      hv2_move_to_point(n, 0, 0),
      hv2_add_line_to_path(n, 0, 0),
      hv2_close_subpath(n),
      hv2_stroke_path(n, 0),
      hv2_fill_path(n, 0),
      hv2_stroke_line(n, 0, 0, 1, 1),
      hv2_draw_rectangle(n, 0, 0, 1, 1),
      hv2_draw_rounded_rectangle(n, 0, 0, 1, 1, 0.1),
      hv2_draw_ellipse(n, 0, 0, 1, 1),
      hv2_draw_circle_sector(n, 0, 0, 1, 0, 1),
      hv2_get_text_extent(n, "x", &d, &d, &d, &d, &d, &d),
      hv2_draw_text(n, "x", 0, 0, 0),
      hv2_draw_bitmap(n, nullptr, 0, 0),
      hv2_draw_rescaled_bitmap(n, nullptr, 1, 1, 0, 0),
      hv2_set_font_color(nullptr, 0, 0, 0, 0),
      hv2_set_font_halo(nullptr, 1),
  };
  for (int rc : results) EXPECT_EQ(rc, 0);
  EXPECT_EQ(hv2_get_graphics_context_rgb_array(nullptr), nullptr);
  EXPECT_EQ(hv2_get_graphics_context_alpha_array(nullptr), nullptr);
  // With a valid context, a null bitmap, pattern or font must still be refused on its own account.
  Context ctx(hv2_create_graphics_context(4, 4));
  EXPECT_EQ(hv2_draw_bitmap(ctx.get(), nullptr, 0, 0), 0);
  EXPECT_EQ(hv2_set_pattern_brush(ctx.get(), nullptr), 0);
  EXPECT_EQ(hv2_set_font(ctx.get(), nullptr), 0);
  hv2_destroy_graphics_context(nullptr);
  hv2_destroy_font(nullptr);
  hv2_destroy_bitmap(nullptr);
  hv2_destroy_pattern(nullptr);
  EXPECT_EQ(hv2_create_bitmap(nullptr, 2, 2), nullptr);
  EXPECT_EQ(hv2_create_pattern(nullptr, 2, 2), nullptr);
}

// Colour readback of bitmaps drawn on an empty and on an opaque white image.
TEST(GraphicsBitmap, ReadbackTable) {
  // The first four values are the colour drawn and the last four the colour expected. For 200 at
  // alpha 128 over white, 200 * 128 / 255 + 127 is about 227.4, which matches 228 within the
  // tolerance of 1.
  struct Case {
    unsigned char r, g, b, a;
    bool on_white;
    int er, eg, eb, ea;
  } cases[] = {
      {255, 0, 0, 255, false, 255, 0, 0, 255},
      {0, 0, 255, 255, true, 0, 0, 255, 255},
      // Straight (not premultiplied) colour comes back as handed in.
      {200, 100, 50, 128, false, 200, 100, 50, 128},
      {10, 250, 90, 64, false, 10, 250, 90, 64},
      // Half-transparent over white blends with white.
      {200, 100, 50, 128, true, 228, 178, 153, 255},
      {0, 0, 0, 0, true, 255, 255, 255, 255},
      {0, 0, 0, 0, false, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.r) << "," << int(c.g) << "," << int(c.b) << "," << int(c.a)
                                    << (c.on_white ? " on white" : ""));
    Context ctx(hv2_create_graphics_context(8, 8));
    ASSERT_TRUE(ctx);
    if (c.on_white) {
      // Pen and brush are both white, so the outline cannot tint the background.
      hv2_set_pen(ctx.get(), 255, 255, 255, 255, 0.0, HV2_PEN_SOLID);
      hv2_set_brush(ctx.get(), 255, 255, 255, 255);
      hv2_draw_rectangle(ctx.get(), 0, 0, 8, 8);
    }
    hv2_graphics_bitmap *bmp = hv2_create_bitmap(rgba_fill(4, 4, c.r, c.g, c.b, c.a), 4, 4);
    ASSERT_NE(bmp, nullptr);
    EXPECT_EQ(hv2_draw_bitmap(ctx.get(), bmp, 2, 3), 1);
    // The bitmap can go before the readback because its pixels are already in the image.
    hv2_destroy_bitmap(bmp);
    Readback r = read_back(ctx.get(), 8, 8);
    const unsigned char *p = r.px(3, 4);
    // Premultiplied storage keeps about 8 bits of colour times alpha.
    const int tol = (c.a && !c.on_white) ? std::max(1, 128 / c.a) : 1;
    EXPECT_NEAR(p[0], c.er, tol);
    EXPECT_NEAR(p[1], c.eg, tol);
    EXPECT_NEAR(p[2], c.eb, tol);
    EXPECT_NEAR(r.a(3, 4), c.ea, 1);
    // The bitmap covers columns 2..5 and rows 3..6 only.
    EXPECT_EQ(r.a(1, 4), c.on_white ? 255 : 0);
    EXPECT_EQ(r.a(3, 7), c.on_white ? 255 : 0);
    EXPECT_NEAR(r.a(5, 6), c.ea, 1);
  }
}

TEST(GraphicsBitmap, RescaledBitmapCoversAQuarter) {
  Context ctx(hv2_create_graphics_context(40, 40));
  hv2_graphics_bitmap *bmp = hv2_create_bitmap(rgba_fill(20, 20, 0, 255, 0, 255), 20, 20);
  ASSERT_NE(bmp, nullptr);
  // The scale applies to the bitmap and not to its position: 20 * 0.5 gives 10 pixels, starting at
  // (10, 10). A scaled position would start at 5 and fail the bounds check in the loop.
  EXPECT_EQ(hv2_draw_rescaled_bitmap(ctx.get(), bmp, 0.5, 0.5, 10, 10), 1);
  hv2_destroy_bitmap(bmp);
  Readback r = read_back(ctx.get(), 40, 40);
  int covered = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x)
      if (r.a(x, y) > 127) {
        ++covered;
        EXPECT_TRUE(x >= 10 && x < 20 && y >= 10 && y < 20) << x << "," << y;
      }
  EXPECT_EQ(covered, 100);  // 10 x 10 of the 20 x 20 bitmap
}

TEST(GraphicsBrush, PatternRepeatsAndGradientRuns) {
  // 2 x 1 pattern: red, blue; repeated over a 6-wide rectangle.
  unsigned char *tile = static_cast<unsigned char *>(std::malloc(8));
  const unsigned char px[8] = {255, 0, 0, 255, 0, 0, 255, 255};
  std::memcpy(tile, px, 8);
  hv2_graphics_pattern *pattern = hv2_create_pattern(tile, 2, 1);
  ASSERT_NE(pattern, nullptr);
  Context ctx(hv2_create_graphics_context(8, 2));
  // A fully transparent pen keeps the outline out of the colours read back.
  hv2_set_pen(ctx.get(), 0, 0, 0, 0, 0.0, HV2_PEN_SOLID);
  EXPECT_EQ(hv2_set_pattern_brush(ctx.get(), pattern), 1);
  hv2_draw_rectangle(ctx.get(), 0, 0, 6, 2);
  Readback r = read_back(ctx.get(), 8, 2);
  for (int x = 0; x < 6; ++x) {
    EXPECT_EQ(r.px(x, 1)[0], x % 2 == 0 ? 255 : 0) << x;
    EXPECT_EQ(r.px(x, 1)[2], x % 2 == 0 ? 0 : 255) << x;
  }
  // Column 7 lies outside the rectangle, so the repetition must stop at the shape's edge.
  EXPECT_EQ(r.a(7, 1), 0);
  hv2_destroy_pattern(pattern);

  // With 101 columns, the centre of column 50 lies at 50.5, exactly halfway, so red and blue
  // should both be near 128 there.
  Context grad(hv2_create_graphics_context(101, 1));
  hv2_set_pen(grad.get(), 0, 0, 0, 0, 0.0, HV2_PEN_SOLID);
  hv2_set_linear_gradient_brush(grad.get(), 0, 0, 101, 0, 255, 0, 0, 255, 0, 0, 255, 255);
  hv2_draw_rectangle(grad.get(), 0, 0, 101, 1);
  Readback g = read_back(grad.get(), 101, 1);
  EXPECT_GT(g.px(0, 0)[0], 250);
  EXPECT_LT(g.px(0, 0)[2], 5);
  EXPECT_NEAR(g.px(50, 0)[0], 128, 3);
  EXPECT_NEAR(g.px(50, 0)[2], 128, 3);
  EXPECT_GT(g.px(100, 0)[2], 250);
}

TEST(GraphicsPen, DashCodes) {
  // At y = 1.5 a line one unit wide covers exactly row 1, so the dashes read back without blurred
  // edges. With `set` false the context keeps the pen it was created with.
  auto stroke = [](int style, bool set) {
    Context ctx(hv2_create_graphics_context(40, 3));
    if (set) hv2_set_pen(ctx.get(), 0, 0, 0, 255, 1.0, style);
    hv2_stroke_line(ctx.get(), 0, 1.5, 40, 1.5);
    return ink_run(read_back(ctx.get(), 40, 3), 1, 0, 36);
  };
  const std::string solid(36, '#');
  EXPECT_EQ(stroke(HV2_PEN_SOLID, true), solid);
  // Style 0 and an unknown code such as 4711 both fall back to a solid line.
  EXPECT_EQ(stroke(0, true), solid);
  EXPECT_EQ(stroke(4711, true), solid);
  // At width 1 the runs are 2 on and 2 off for dots, 8 and 4 for short dashes, 16 and 8 for long
  // ones, and 8, 4, 2, 4 for dot-dash. The 36 columns hold two full dot-dash periods of 18, while
  // the second long dash is cut off after 12.
  EXPECT_EQ(stroke(HV2_PEN_DOT, true), "##..##..##..##..##..##..##..##..##..");
  EXPECT_EQ(stroke(HV2_PEN_SHORT_DASH, true), "########....########....########....");
  EXPECT_EQ(stroke(HV2_PEN_LONG_DASH, true), "################........############");
  EXPECT_EQ(stroke(HV2_PEN_DOT_DASH, true), "########....##....########....##....");
  // Before any hv2_set_pen the one-entry dash array gives 1-unit runs.
  EXPECT_EQ(stroke(0, false), "#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.");
}

TEST(GraphicsPath, PreserveModeKeepsThePathForTheOutline) {
  // The same square is filled and then outlined in both modes; the mode passed to the fill is the
  // one difference.
  for (int mode : {HV2_PRESERVE_PATH, 0}) {
    SCOPED_TRACE(mode);
    Context ctx(hv2_create_graphics_context(20, 20));
    hv2_set_brush(ctx.get(), 0, 0, 255, 255);
    hv2_set_pen(ctx.get(), 255, 0, 0, 255, 2.0, HV2_PEN_SOLID);
    hv2_move_to_point(ctx.get(), 5, 5);
    hv2_add_line_to_path(ctx.get(), 15, 5);
    hv2_add_line_to_path(ctx.get(), 15, 15);
    hv2_add_line_to_path(ctx.get(), 5, 15);
    hv2_close_subpath(ctx.get());
    EXPECT_EQ(hv2_fill_path(ctx.get(), mode), 1);
    // The stroke returns 1 even when the fill has used up the path and nothing is left to draw, so
    // the pixels must tell the two modes apart.
    EXPECT_EQ(hv2_stroke_path(ctx.get(), 0), 1);
    Readback r = read_back(ctx.get(), 20, 20);
    EXPECT_EQ(r.px(10, 10)[2], 255);  // filled blue
    // The outer half of the 2-unit outline lies on row 4.
    if (mode == HV2_PRESERVE_PATH) {
      EXPECT_EQ(r.px(10, 4)[0], 255);
      EXPECT_EQ(r.a(10, 4), 255);
    } else {
      // Without the preserve mode the fill consumed the path, so no outline reaches row 4.
      EXPECT_EQ(r.a(10, 4), 0);
    }
  }
}

TEST(GraphicsShapes, FillAndOutlineWhereExpected) {
  Context ctx(hv2_create_graphics_context(100, 100));
  hv2_set_pen(ctx.get(), 255, 0, 0, 255, 2.0, HV2_PEN_SOLID);
  hv2_set_brush(ctx.get(), 0, 255, 0, 255);
  hv2_draw_rectangle(ctx.get(), 10, 10, 20, 20);
  hv2_draw_ellipse(ctx.get(), 50, 10, 40, 20);
  hv2_draw_rounded_rectangle(ctx.get(), 10, 50, 30, 30, 10);
  // Angles are in radians. From 0 to a quarter turn, with y pointing down, the sector sweeps from
  // the right towards the bottom.
  hv2_draw_circle_sector(ctx.get(), 70, 70, 20, 0, 3.14159265358979 / 2);
  Readback r = read_back(ctx.get(), 100, 100);
  // The points lie clear of antialiased edges, so exact values can be compared. The 2-unit outline
  // on x = 10 covers columns 9 and 10, which is why (10, 20) is pure red.
  struct Probe {
    int x, y;
    int r, g, a;
  } probes[] = {
      {20, 20, 0, 255, 255},  // rectangle inside
      {10, 20, 255, 0, 255},  // rectangle outline
      {70, 20, 0, 255, 255},  // ellipse centre
      {52, 11, 0, 0, 0},      // outside the ellipse, inside its box
      {25, 65, 0, 255, 255},  // rounded rectangle inside
      {11, 51, 0, 0, 0},      // rounded-off corner
      {78, 78, 0, 255, 255},  // sector, first quadrant below-right of centre (y down)
      {62, 62, 0, 0, 0},      // the opposite quadrant is empty
  };
  for (const Probe &p : probes) {
    SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
    EXPECT_EQ(r.a(p.x, p.y), p.a);
    // Where nothing was drawn the alpha alone is checked, as a transparent pixel has no meaningful
    // colour.
    if (p.a) {
      EXPECT_EQ(r.px(p.x, p.y)[0], p.r);
      EXPECT_EQ(r.px(p.x, p.y)[1], p.g);
    }
  }
}

TEST(GraphicsText, FontClampsAndHaloSize) {
  // Returns the horizontal advance of ten letters, which serves as a measure of the font size in
  // effect. The font is destroyed before measuring, so the context must not depend on the caller's
  // object.
  auto advance = [](double size, double halo) {
    Context ctx(hv2_create_graphics_context(10, 10));
    hv2_graphics_font *font = hv2_create_font(size, 0, 0);
    if (halo != 0) hv2_set_font_halo(font, halo);
    hv2_set_font(ctx.get(), font);
    hv2_destroy_font(font);
    double xb, yb, w, h, xa, ya;
    EXPECT_EQ(hv2_get_text_extent(ctx.get(), "MMMMMMMMMM", &xb, &yb, &w, &h, &xa, &ya), 1);
    return xa;
  };
  // Sizes are clamped to the range 1 to 32: 0.5 measures like 1 and 40 like 32. The comparison of
  // 20 with 32 shows that the size does matter in between.
  EXPECT_DOUBLE_EQ(advance(0.5, 0), advance(1.0, 0));
  EXPECT_DOUBLE_EQ(advance(40, 0), advance(32, 0));
  EXPECT_LT(advance(20, 0), advance(32, 0));
  // A halo is added to the size, so 10 with a halo of 2 measures like 12. A negative halo counts
  // as none.
  EXPECT_DOUBLE_EQ(advance(10, 2), advance(12, 0));
  EXPECT_DOUBLE_EQ(advance(10, -3), advance(10, 0));

  Context ctx(hv2_create_graphics_context(60, 30));
  hv2_graphics_font *font = hv2_create_font(16, HV2_FONTSTYLE_ITALIC, HV2_FONTWEIGHT_BOLD);
  hv2_set_font_color(font, 0, 0, 255, 255);
  hv2_set_font(ctx.get(), font);
  EXPECT_EQ(hv2_draw_text(ctx.get(), "HHH", 2, 22, 0.0), 1);
  hv2_set_font_halo(font, 2);
  // The font is set again after the change so that the context draws the second word with the
  // halo.
  hv2_set_font(ctx.get(), font);
  EXPECT_EQ(hv2_draw_text(ctx.get(), "HHH", 30, 22, 0.0), 1);
  hv2_destroy_font(font);
  Readback r = read_back(ctx.get(), 60, 30);
  int blue = 0, white = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 60; ++x) {
      const unsigned char *p = r.px(x, y);
      if (r.a(x, y) == 255 && p[2] == 255 && p[0] == 0) ++blue;
      // White is counted from column 30 on, where the word with the halo starts.
      if (x >= 30 && r.a(x, y) == 255 && p[0] == 255 && p[1] == 255 && p[2] == 255) ++white;
    }
  EXPECT_GT(blue, 20);
  EXPECT_GT(white, 10);  // the halo draws white over the glyph edges
}

// Follows one buffer from creation through growth to the moment the caller takes it, after which
// writing and taking must both fail.
TEST(MemoryPdf, GrowthAndTaking) {
  hv2_memory_pdf *mem = hv2_create_memory_pdf();
  ASSERT_NE(mem, nullptr);
  EXPECT_EQ(mem->capacity, 65536);
  EXPECT_EQ(mem->used, 0);
  std::vector<unsigned char> bytes(65000, 'a');
  EXPECT_EQ(hv2_memory_pdf_write(mem, bytes.data(), 65000), 0);
  EXPECT_EQ(mem->capacity, 65536);
  std::vector<unsigned char> more(1000, 'b');
  // 65000 + 1000 exceeds 65536, so the buffer grows to the old capacity plus the new bytes plus
  // another 65536, which is 132072.
  EXPECT_EQ(hv2_memory_pdf_write(mem, more.data(), 1000), 0);
  EXPECT_EQ(mem->capacity, 65536 + 1000 + 65536);
  EXPECT_EQ(mem->used, 66000);
  // The bytes on both sides of the join show that growing kept the old content and that the new
  // data follows without a gap.
  EXPECT_EQ(mem->buffer[64999], 'a');
  EXPECT_EQ(mem->buffer[65000], 'b');
  // An exact fit to the capacity also grows first.
  hv2_memory_pdf *exact = hv2_create_memory_pdf();
  std::vector<unsigned char> full(65536, 'c');
  EXPECT_EQ(hv2_memory_pdf_write(exact, full.data(), 65536), 0);
  EXPECT_EQ(exact->capacity, 65536 + 65536 + 65536);
  hv2_destroy_memory_pdf(exact);

  // A null object gives the same status, 11, as a write after the buffer has been taken.
  EXPECT_EQ(hv2_memory_pdf_write(nullptr, more.data(), 10), 11);
  unsigned char *out = nullptr;
  int size = 0;
  // The reported size is the number of bytes used, not the capacity. The buffer now belongs to the
  // caller, who frees it, but the emptied object still has to be destroyed.
  EXPECT_EQ(hv2_take_memory_pdf_buffer(mem, &out, &size), 0);
  EXPECT_EQ(size, 66000);
  EXPECT_EQ(out[65999], 'b');
  std::free(out);
  EXPECT_EQ(hv2_take_memory_pdf_buffer(mem, &out, &size), -1);
  EXPECT_EQ(hv2_memory_pdf_write(mem, more.data(), 10), 11);
  EXPECT_EQ(hv2_take_memory_pdf_buffer(nullptr, &out, &size), -1);
  hv2_destroy_memory_pdf(mem);
  hv2_destroy_memory_pdf(nullptr);
}

TEST(MemoryPdf, OnePageDocuments) {
  unsigned char *pdf = nullptr;
  int size = 0;
  ASSERT_EQ(hv2_rgba_to_pdf(20, 10, rgba_fill(20, 10, 1, 2, 3, 255), &pdf, &size), 0);
  ASSERT_GT(size, 100);
  EXPECT_EQ(std::memcmp(pdf, "%PDF-", 5), 0);
  // The string is built with an explicit length because PDF data can contain zero bytes. The end
  // marker shows that the document was completed before it was handed over.
  EXPECT_NE(std::string(reinterpret_cast<char *>(pdf), size).find("%%EOF"), std::string::npos);
  std::free(pdf);
  pdf = nullptr;
  ASSERT_EQ(hv2_create_placeholder_pdf(300, 200, &pdf, &size), 0);
  EXPECT_EQ(std::memcmp(pdf, "%PDF-", 5), 0);
  std::free(pdf);
  // Failures leave the out-parameters alone; the buffer is released by the call.
  unsigned char *untouched = reinterpret_cast<unsigned char *>(&size);
  pdf = untouched;
  EXPECT_EQ(hv2_rgba_to_pdf(0, 10, rgba_fill(1, 1, 0, 0, 0, 0), &pdf, &size), -1);
  EXPECT_EQ(hv2_rgba_to_pdf(10, 10, nullptr, &pdf, &size), -1);
  EXPECT_EQ(hv2_create_placeholder_pdf(0, 0, &pdf, &size), -1);
  EXPECT_EQ(pdf, untouched);
}

}  // namespace

namespace {

// A file-size limit stands in for a full disk: closing reports the incomplete document.
TEST(GraphicsContext, CloseReportsFailedWrites) {
  const std::string ok_path = testing::TempDir() + "close_ok.pdf";
  hv2_graphics_context *ctx = hv2_create_pdf_graphics_context(ok_path.c_str(), 72, 8.3, 11.7, 1.0, 1.0);
  ASSERT_NE(ctx, nullptr);
  hv2_draw_rectangle(ctx, 10, 10, 100, 100);
  EXPECT_EQ(hv2_close_graphics_context(ctx), 0);
  Context image(hv2_create_graphics_context(4, 4));
  // release() gives up ownership first; otherwise the deleter would destroy the context a second
  // time.
  EXPECT_EQ(hv2_close_graphics_context(image.release()), 0);
  EXPECT_EQ(hv2_close_graphics_context(nullptr), -1);

  // The size limit applies to a whole process and its hard value cannot normally be raised again,
  // so it is set in a child and the test program keeps its own limits.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // By default this signal ends the process. When it is ignored, a write beyond the limit
    // returns an error that the drawing code can report.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{2000, 2000};
    setrlimit(RLIMIT_FSIZE, &limit);
    const std::string path = testing::TempDir() + "close_full.pdf";
    hv2_graphics_context *pdf = hv2_create_pdf_graphics_context(path.c_str(), 150, 8.3, 11.7, 1.0, 1.0);
    if (!pdf) _exit(0);  // refusing to start is a reported failure too
    // Noise does not compress: far more than the limit.
    auto *rgba = static_cast<unsigned char *>(std::malloc(200 * 200 * 4));
    // The unsigned product wraps modulo 2^32, which is well defined, and its top byte looks random
    // enough to resist compression.
    for (int i = 0; i < 200 * 200 * 4; ++i) rgba[i] = static_cast<unsigned char>((i * 2654435761u) >> 24);
    // Opaque pixels keep the full colour noise; low alpha values would flatten it when the colours
    // are multiplied by alpha.
    for (int i = 0; i < 200 * 200; ++i) rgba[4 * i + 3] = 255;
    hv2_graphics_bitmap *bmp = hv2_create_bitmap(rgba, 200, 200);
    hv2_draw_bitmap(pdf, bmp, 0, 0);
    hv2_destroy_bitmap(bmp);
    // A failed EXPECT in the child would not reach the parent's results, so the exit code carries
    // the verdict. _exit also skips the exit handlers and buffered output inherited from the
    // parent.
    _exit(hv2_close_graphics_context(pdf) == -1 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal has no exit code, so this must hold before the status is read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
