#include "app/ui/icons.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace {

struct Rgb {
  unsigned char red, green, blue;
};

constexpr Rgb kBlue{30, 90, 200}, kGreen{30, 150, 60}, kRed{200, 40, 40}, kDark{60, 60, 60}, kYellow{230, 180, 30},
    kWhite{255, 255, 255}, kSea{110, 160, 225}, kLand{60, 150, 70}, kSteel{110, 120, 135}, kNavy{20, 50, 120},
    kOlive{170, 190, 100}, kPale{240, 240, 240};

// One stroke of a picture. A rectangle covers its corner pixels (x0, y0) and (x1, y1) and may
// be drawn again `repeat` times in all, moved by (dx, dy) each time (a diagonal, a row of ticks);
// a ring is the band `width` thick inside the circle of radius r, a disc the whole circle; an
// ellipse's outline is about `width` thick; an erased rectangle is made transparent again.
enum class Shape { kRect, kRing, kDisc, kEllipse, kErase };
struct Stroke {
  Shape shape;
  double p[5];  // rectangle x0 y0 x1 y1; ring cx cy r width; disc cx cy r; ellipse cx cy rx ry width
  Rgb colour;
  int repeat = 1, dx = 0, dy = 0;
};

constexpr Stroke Rect(int x0, int y0, int x1, int y1, Rgb c) {
  return {Shape::kRect, {1.0 * x0, 1.0 * y0, 1.0 * x1, 1.0 * y1}, c};
}
constexpr Stroke Run(int x0, int y0, int x1, int y1, int repeat, int dx, int dy, Rgb c) {
  return {.shape = Shape::kRect,
          .p = {1.0 * x0, 1.0 * y0, 1.0 * x1, 1.0 * y1},
          .colour = c,
          .repeat = repeat,
          .dx = dx,
          .dy = dy};
}
constexpr Stroke Ring(double cx, double cy, double r, double width, Rgb c) {
  return {Shape::kRing, {cx, cy, r, width}, c};
}
constexpr Stroke Disc(double cx, double cy, double r, Rgb c) { return {Shape::kDisc, {cx, cy, r}, c}; }
constexpr Stroke Ellipse(double cx, double cy, double rx, double ry, double width, Rgb c) {
  return {Shape::kEllipse, {cx, cy, rx, ry, width}, c};
}
constexpr Stroke Erase(int x0, int y0, int x1, int y1) {
  return {Shape::kErase, {1.0 * x0, 1.0 * y0, 1.0 * x1, 1.0 * y1}, {}};
}

// The command pictures, 16x16, in the order of IconRole.
constexpr Stroke kAddLayer[] = {Rect(1, 9, 11, 13, kBlue), Rect(11, 1, 13, 7, kGreen), Rect(9, 3, 15, 5, kGreen)};
constexpr Stroke kFullExtent[] = {Disc(8, 8, 7, kBlue), Rect(3, 7, 12, 8, kGreen)};
constexpr Stroke kIdentify[] = {Disc(8, 8, 7, kBlue), Rect(7, 3, 8, 4, kWhite), Rect(7, 6, 8, 12, kWhite)};
constexpr Stroke kZoomIn[] = {Ring(6.5, 6.5, 5.5, 1.6, kDark), Run(10, 10, 11, 11, 5, 1, 1, kDark),
                              Rect(4, 6, 9, 7, kGreen), Rect(6, 4, 7, 9, kGreen)};
constexpr Stroke kZoomOut[] = {Ring(6.5, 6.5, 5.5, 1.6, kDark), Run(10, 10, 11, 11, 5, 1, 1, kDark),
                               Rect(4, 6, 9, 7, kRed)};
constexpr Stroke kUserScale[] = {Rect(1, 10, 14, 12, kDark), Run(1, 6, 1, 9, 5, 3, 0, kDark)};
constexpr Stroke kPan[] = {Rect(7, 1, 8, 14, kDark),   Rect(1, 7, 14, 8, kDark), Rect(5, 2, 10, 3, kDark),
                           Rect(5, 12, 10, 13, kDark), Rect(2, 5, 3, 10, kDark), Rect(12, 5, 13, 10, kDark)};
constexpr Stroke kWmsCache[] = {Rect(2, 2, 13, 13, kYellow), Rect(4, 4, 11, 5, kDark), Rect(4, 7, 11, 8, kDark),
                                Rect(4, 10, 11, 11, kDark)};
constexpr Stroke kAbort[] = {Disc(8, 8, 7, kRed), Rect(4, 7, 11, 8, kWhite)};
constexpr Stroke kPrinter[] = {Rect(4, 1, 11, 5, kWhite), Rect(1, 5, 14, 11, kDark), Rect(4, 10, 11, 14, kWhite)};
constexpr Stroke kAbout[] = {Disc(8, 8, 7, kGreen), Rect(7, 3, 8, 4, kWhite), Rect(7, 6, 8, 12, kWhite)};
constexpr Stroke kQuit[] = {Run(2, 2, 3, 3, 12, 1, 1, kRed), Run(12, 2, 13, 3, 12, -1, 1, kRed)};
constexpr std::span<const Stroke> kCommandPictures[] = {kAddLayer, kFullExtent, kIdentify, kZoomIn,
                                                        kZoomOut,  kUserScale,  kPan,      kWmsCache,
                                                        kAbort,    kPrinter,    kAbout,    kQuit};
static_assert(std::size(kCommandPictures) == ICON_ROLE_COUNT);

// The layer menu's pictures, 16x16, in the order of LayerMenuPicture.
constexpr Stroke kRemove[] = {  // a sheet struck out with a red cross
    Rect(2, 1, 11, 13, kDark), Rect(3, 2, 10, 12, kWhite), Run(7, 7, 8, 8, 7, 1, 1, kRed),
    Run(13, 7, 14, 8, 7, -1, 1, kRed)};
constexpr Stroke kReferenceSystem[] = {  // a globe with its graticule
    Disc(8, 8, 7.5, kSea),      Disc(6, 6, 3, kLand),      Disc(11, 10, 2.5, kLand),
    Rect(1, 7, 14, 8, kWhite),  Rect(7, 1, 8, 14, kWhite), Ellipse(8, 8, 4, 7.5, 1.1, kWhite),
    Ring(8, 8, 7.5, 1.0, kBlue)};
constexpr Stroke kConfigure[] = {  // a cog wheel: the rim, eight teeth around it, the hub left open
    Ring(8, 8, 5.5, 3.0, kSteel), Rect(13, 7, 14, 8, kSteel), Rect(11, 11, 12, 12, kSteel),
    Rect(7, 13, 8, 14, kSteel),   Rect(3, 11, 4, 12, kSteel), Rect(1, 7, 2, 8, kSteel),
    Rect(3, 3, 4, 4, kSteel),     Rect(7, 1, 8, 2, kSteel),   Rect(11, 3, 12, 4, kSteel),
    Ring(8, 8, 5.5, 0.8, kDark),  Erase(6, 6, 9, 9)};
constexpr Stroke kMetadata[] = {  // a written page with an "i"
    Rect(2, 1, 11, 14, kDark), Rect(3, 2, 10, 13, kWhite),   Rect(4, 4, 9, 4, kDark),    Rect(4, 6, 9, 6, kDark),
    Rect(4, 8, 7, 8, kDark),   Disc(11.5, 11.5, 4.5, kBlue), Rect(11, 9, 12, 9, kWhite), Rect(11, 11, 12, 14, kWhite)};
constexpr std::span<const Stroke> kLayerMenuPictures[] = {kRemove, kReferenceSystem, kConfigure, kMetadata};

constexpr Stroke kFrameIcon[] = {Disc(16, 16, 15, kBlue), Rect(6, 14, 25, 17, kGreen), Rect(14, 6, 17, 25, kGreen)};
constexpr Stroke kAboutIcon[] = {Disc(64, 56, 54, kBlue),  Ring(64, 56, 54, 3, kNavy),   Disc(46, 44, 20, kGreen),
                                 Disc(84, 70, 16, kOlive), Rect(10, 55, 117, 56, kPale), Rect(63, 3, 64, 109, kPale)};

// Draws the strokes in their order on a transparent picture.
class Painter {
 public:
  Painter(int width, int height) : image_(width, height) {
    image_.InitAlpha();
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) image_.SetAlpha(x, y, 0);
  }

  wxImage Paint(std::span<const Stroke> strokes) {
    for (const Stroke &s : strokes) Draw(s);
    return image_;
  }

 private:
  void Draw(const Stroke &s) {
    const double *p = s.p;
    switch (s.shape) {
      case Shape::kRect:
      case Shape::kErase:
        for (int i = 0; i < s.repeat; ++i)
          FillRect(static_cast<int>(p[0]) + i * s.dx, static_cast<int>(p[1]) + i * s.dy,
                   static_cast<int>(p[2]) + i * s.dx, static_cast<int>(p[3]) + i * s.dy, s);
        break;
      case Shape::kRing: FillRing(p[0], p[1], p[2], p[3], s.colour); break;
      case Shape::kDisc: FillRing(p[0], p[1], p[2], p[2], s.colour); break;
      case Shape::kEllipse: FillEllipse(p[0], p[1], p[2], p[3], p[4], s.colour); break;
    }
  }

  bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < image_.GetWidth() && y < image_.GetHeight(); }

  void Put(int x, int y, const Rgb &c) {
    if (!Inside(x, y)) return;
    image_.SetRGB(x, y, c.red, c.green, c.blue);
    image_.SetAlpha(x, y, 255);
  }

  void Clear(int x, int y) {
    if (Inside(x, y)) image_.SetAlpha(x, y, 0);
  }

  void FillRect(int x0, int y0, int x1, int y1, const Stroke &s) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) s.shape == Shape::kErase ? Clear(x, y) : Put(x, y, s.colour);
  }

  void FillRing(double cx, double cy, double r, double width, const Rgb &c) {
    for (int y = 0; y < image_.GetHeight(); ++y)
      for (int x = 0; x < image_.GetWidth(); ++x) {
        const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
        if (d <= r && d >= r - width) Put(x, y, c);
      }
  }

  void FillEllipse(double cx, double cy, double rx, double ry, double width, const Rgb &c) {
    for (int y = 0; y < image_.GetHeight(); ++y)
      for (int x = 0; x < image_.GetWidth(); ++x) {
        const double u = (x + 0.5 - cx) / rx, v = (y + 0.5 - cy) / ry;
        const double d = std::sqrt(u * u + v * v);
        if (d <= 1.0 && d >= 1.0 - width / std::min(rx, ry)) Put(x, y, c);
      }
  }

  wxImage image_;
};

wxIcon IconOf(int width, int height, std::span<const Stroke> strokes) {
  wxIcon icon;
  icon.CopyFromBitmap(wxBitmap(Painter(width, height).Paint(strokes)));
  return icon;
}

}  // namespace

wxBitmap *MakeCommandBitmap(IconRole role) {
  // A role past the table draws the last picture, as the frame's last command is "quit".
  const int index = role >= 0 && role < ICON_ROLE_COUNT ? role : ICON_QUIT;
  return new wxBitmap(Painter(16, 16).Paint(kCommandPictures[index]));
}

wxBitmap MakeLayerMenuBitmap(LayerMenuPicture picture) {
  const int index = picture >= PICTURE_REMOVE && picture <= PICTURE_METADATA ? picture : PICTURE_METADATA;
  return wxBitmap(Painter(16, 16).Paint(kLayerMenuPictures[index]));
}

wxIcon MakeFrameIcon() { return IconOf(32, 32, kFrameIcon); }

wxIcon MakeAboutIcon() { return IconOf(128, 113, kAboutIcon); }
