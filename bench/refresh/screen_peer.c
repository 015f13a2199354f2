/* The on-screen peer of the refresh benchmark's warm and zoomed views, in C: what the view does
 * with the decoded images of its cache, and nothing else.
 *
 * Before the clock: the decoded images (RGBA files that bench_refresh.py wrote with PIL, each
 * with its opacity found once, as the view's cache knows it) are read into memory; a window of
 * the view's size is made, mapped and exposed on the display; the view-sized picture buffer is
 * allocated. On the clock: the picture is filled white, each image composed at the pixel the
 * view put it (an opaque image copied, one with alpha blended over what lies below, clipped to
 * the picture), into the 32-bit BGRX pixels of the display's TrueColor visual; one XPutImage of
 * the whole picture into the window, then one pixel read back (XGetImage), which returns once
 * the server has taken the picture, as the view's driver waits for its own.
 *
 *   usage: refresh_screen_peer WIDTH HEIGHT PLACES OUT|-
 * PLACES holds one line per image, "x y path", in drawing order; each file is a 4-byte
 * little-endian width, a 4-byte height and the RGBA bytes. OUT, unless "-", receives what the
 * window shows afterwards (binary PPM, untimed). Prints the milliseconds on the clock. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

struct image {
  int x, y, width, height, opaque;
  unsigned char *rgba;
};

static void fail(const char *what) {
  fprintf(stderr, "refresh_screen_peer: %s\n", what);
  exit(1);
}

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static struct image *read_images(const char *places, int *count) {
  FILE *list = fopen(places, "r");
  if (list == NULL) fail("cannot open the list of places");
  struct image *images = NULL;
  int n = 0, cap = 0, x, y;
  char path[4096];
  while (fscanf(list, "%d %d %4095s", &x, &y, path) == 3) {
    if (n == cap) {
      cap = cap ? 2 * cap : 64;
      images = realloc(images, (size_t)cap * sizeof *images);
      if (images == NULL) fail("out of memory");
    }
    FILE *f = fopen(path, "rb");
    unsigned char head[8];
    if (f == NULL || fread(head, 1, 8, f) != 8) fail("cannot read an image");
    struct image *im = &images[n++];
    im->x = x;
    im->y = y;
    im->width = (int)(head[0] | head[1] << 8 | head[2] << 16 | (uint32_t)head[3] << 24);
    im->height = (int)(head[4] | head[5] << 8 | head[6] << 16 | (uint32_t)head[7] << 24);
    const size_t bytes = (size_t)im->width * (size_t)im->height * 4;
    im->rgba = malloc(bytes);
    if (im->rgba == NULL || fread(im->rgba, 1, bytes, f) != bytes) fail("cannot read an image's pixels");
    fclose(f);
    im->opaque = 1;
    for (size_t i = 3; i < bytes && im->opaque; i += 4) im->opaque = im->rgba[i] == 255;
  }
  fclose(list);
  *count = n;
  return images;
}

/* out + (in - out) * alpha / 255, rounded as PIL's paste rounds. */
static inline unsigned char blend(int in, int out, int alpha) {
  const int t = (in - out) * alpha + 128;
  return (unsigned char)(out + (((t >> 8) + t) >> 8));
}

static void compose(uint32_t *picture, int width, int height, const struct image *images, int count) {
  for (size_t i = 0, n = (size_t)width * (size_t)height; i < n; i++) picture[i] = 0x00FFFFFFu;
  for (int k = 0; k < count; k++) {
    const struct image *im = &images[k];
    const int x0 = im->x < 0 ? -im->x : 0, y0 = im->y < 0 ? -im->y : 0;
    const int x1 = im->x + im->width > width ? width - im->x : im->width;
    const int y1 = im->y + im->height > height ? height - im->y : im->height;
    for (int r = y0; r < y1; r++) {
      const unsigned char *s = im->rgba + ((size_t)r * (size_t)im->width + (size_t)x0) * 4;
      uint32_t *d = picture + (size_t)(im->y + r) * (size_t)width + (size_t)(im->x + x0);
      if (im->opaque) {
        for (int c = x0; c < x1; c++, s += 4) *d++ = (uint32_t)s[0] << 16 | (uint32_t)s[1] << 8 | s[2];
        continue;
      }
      for (int c = x0; c < x1; c++, s += 4, d++) {
        const int a = s[3];
        if (a == 0) continue;
        if (a == 255) {
          *d = (uint32_t)s[0] << 16 | (uint32_t)s[1] << 8 | s[2];
          continue;
        }
        const uint32_t p = *d;
        *d = (uint32_t)blend(s[0], (int)(p >> 16 & 255), a) << 16 | (uint32_t)blend(s[1], (int)(p >> 8 & 255), a) << 8 |
             blend(s[2], (int)(p & 255), a);
      }
    }
  }
}

static void save(Display *d, Window w, int width, int height, const char *path) {
  XImage *shown = XGetImage(d, w, 0, 0, (unsigned)width, (unsigned)height, AllPlanes, ZPixmap);
  FILE *f = fopen(path, "wb");
  if (shown == NULL || f == NULL) fail("cannot read the window back");
  fprintf(f, "P6\n%d %d\n255\n", width, height);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      const unsigned long p = XGetPixel(shown, x, y);
      const unsigned char rgb[3] = {(unsigned char)(p >> 16), (unsigned char)(p >> 8), (unsigned char)p};
      fwrite(rgb, 1, 3, f);
    }
  fclose(f);
  XDestroyImage(shown);
}

int main(int argc, char **argv) {
  if (argc != 5) fail("usage: refresh_screen_peer WIDTH HEIGHT PLACES OUT|-");
  const int width = atoi(argv[1]), height = atoi(argv[2]);
  int count = 0;
  struct image *images = read_images(argv[3], &count);

  Display *d = XOpenDisplay(NULL);
  if (d == NULL) fail("no display");
  const int screen = DefaultScreen(d);
  Visual *visual = DefaultVisual(d, screen);
  const int depth = DefaultDepth(d, screen);
  if (depth != 24 || visual->red_mask != 0xFF0000 || visual->green_mask != 0xFF00 || visual->blue_mask != 0xFF)
    fail("the display is no 24-bit TrueColor of BGRX pixels");
  Window w = XCreateSimpleWindow(d, RootWindow(d, screen), 0, 0, (unsigned)width, (unsigned)height, 0, 0,
                                 BlackPixel(d, screen));
  XSelectInput(d, w, ExposureMask);
  XMapWindow(d, w);
  for (XEvent e;;) { /* until the window is on the screen: its first Expose */
    XNextEvent(d, &e);
    if (e.type == Expose) break;
  }
  GC gc = XCreateGC(d, w, 0, NULL);
  XSync(d, False);
  uint32_t *picture = malloc((size_t)width * (size_t)height * 4);
  if (picture == NULL) fail("out of memory");

  const double start = now_ms();
  compose(picture, width, height, images, count);
  XImage *image =
      XCreateImage(d, visual, (unsigned)depth, ZPixmap, 0, (char *)picture, (unsigned)width, (unsigned)height, 32, 0);
  XPutImage(d, w, gc, image, 0, 0, 0, 0, (unsigned)width, (unsigned)height);
  XImage *pixel = XGetImage(d, w, 1, 1, 1, 1, AllPlanes, ZPixmap);
  const double elapsed = now_ms() - start;
  if (pixel == NULL) fail("XGetImage failed");
  XDestroyImage(pixel);

  if (strcmp(argv[4], "-") != 0) save(d, w, width, height, argv[4]);
  image->data = NULL; /* the picture is ours, not Xlib's */
  XDestroyImage(image);
  free(picture);
  for (int k = 0; k < count; k++) free(images[k].rgba);
  free(images);
  XFreeGC(d, gc);
  XCloseDisplay(d);
  printf("%.3f\n", elapsed);
  return 0;
}
