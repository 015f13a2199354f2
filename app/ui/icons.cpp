#include "app/ui/icons.h"

#include <algorithm>
#include <cmath>

namespace {

struct Canvas {
  explicit Canvas(int size) : Canvas(size, size) {}
  Canvas(int width, int height) : image(width, height) {
    image.InitAlpha();
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) image.SetAlpha(x, y, 0);
  }
  void Put(int x, int y, const wxColour &c) {
    if (x < 0 || y < 0 || x >= image.GetWidth() || y >= image.GetHeight()) return;
    image.SetRGB(x, y, c.Red(), c.Green(), c.Blue());
    image.SetAlpha(x, y, 255);
  }
  void Rect(int x0, int y0, int x1, int y1, const wxColour &c) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) Put(x, y, c);
  }
  void Ring(double cx, double cy, double r, double width, const wxColour &c) {
    for (int y = 0; y < image.GetHeight(); ++y)
      for (int x = 0; x < image.GetWidth(); ++x) {
        const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
        if (d <= r && d >= r - width) Put(x, y, c);
      }
  }
  void Disc(double cx, double cy, double r, const wxColour &c) { Ring(cx, cy, r, r, c); }
  // The outline of an axis-aligned ellipse, about `width` pixels thick.
  void Ellipse(double cx, double cy, double rx, double ry, double width, const wxColour &c) {
    for (int y = 0; y < image.GetHeight(); ++y)
      for (int x = 0; x < image.GetWidth(); ++x) {
        const double u = (x + 0.5 - cx) / rx, v = (y + 0.5 - cy) / ry;
        const double d = std::sqrt(u * u + v * v);
        if (d <= 1.0 && d >= 1.0 - width / std::min(rx, ry)) Put(x, y, c);
      }
  }
  void Clear(int x, int y) {
    if (x >= 0 && y >= 0 && x < image.GetWidth() && y < image.GetHeight()) image.SetAlpha(x, y, 0);
  }
  wxImage image;
};

}  // namespace

wxBitmap *MakeCommandBitmap(IconRole role) {
  Canvas k(16);
  const wxColour blue(30, 90, 200), green(30, 150, 60), red(200, 40, 40), dark(60, 60, 60), yellow(230, 180, 30),
      white(255, 255, 255);
  switch (role) {
    case ICON_ADD_LAYER:
      k.Rect(1, 9, 11, 13, blue);
      k.Rect(11, 1, 13, 7, green);
      k.Rect(9, 3, 15, 5, green);
      break;
    case ICON_FULL_EXTENT:
      k.Disc(8, 8, 7, blue);
      k.Rect(3, 7, 12, 8, green);
      break;
    case ICON_IDENTIFY:
      k.Disc(8, 8, 7, blue);
      k.Rect(7, 3, 8, 4, white);
      k.Rect(7, 6, 8, 12, white);
      break;
    case ICON_ZOOM_IN:
    case ICON_ZOOM_OUT:
      k.Ring(6.5, 6.5, 5.5, 1.6, dark);
      for (int i = 0; i < 5; ++i) k.Rect(10 + i, 10 + i, 11 + i, 11 + i, dark);
      k.Rect(4, 6, 9, 7, role == ICON_ZOOM_IN ? green : red);
      if (role == ICON_ZOOM_IN) k.Rect(6, 4, 7, 9, green);
      break;
    case ICON_USER_SCALE:
      k.Rect(1, 10, 14, 12, dark);
      for (int x = 1; x <= 14; x += 3) k.Rect(x, 6, x, 9, dark);
      break;
    case ICON_PAN:
      k.Rect(7, 1, 8, 14, dark);
      k.Rect(1, 7, 14, 8, dark);
      k.Rect(5, 2, 10, 3, dark);
      k.Rect(5, 12, 10, 13, dark);
      k.Rect(2, 5, 3, 10, dark);
      k.Rect(12, 5, 13, 10, dark);
      break;
    case ICON_WMS_CACHE:
      k.Rect(2, 2, 13, 13, yellow);
      k.Rect(4, 4, 11, 5, dark);
      k.Rect(4, 7, 11, 8, dark);
      k.Rect(4, 10, 11, 11, dark);
      break;
    case ICON_ABORT:
      k.Disc(8, 8, 7, red);
      k.Rect(4, 7, 11, 8, white);
      break;
    case ICON_PRINTER:
      k.Rect(4, 1, 11, 5, white);
      k.Rect(1, 5, 14, 11, dark);
      k.Rect(4, 10, 11, 14, white);
      break;
    case ICON_ABOUT:
      k.Disc(8, 8, 7, green);
      k.Rect(7, 3, 8, 4, white);
      k.Rect(7, 6, 8, 12, white);
      break;
    case ICON_QUIT:
    default:
      for (int i = 2; i < 14; ++i) {
        k.Rect(i, i, i + 1, i + 1, red);
        k.Rect(15 - i - 1, i, 15 - i, i + 1, red);
      }
      break;
  }
  return new wxBitmap(k.image);
}

wxBitmap MakeLayerMenuBitmap(LayerMenuPicture picture) {
  Canvas k(16);
  const wxColour red(200, 40, 40), dark(60, 60, 60), white(255, 255, 255), blue(30, 90, 200), sea(110, 160, 225),
      land(60, 150, 70), steel(110, 120, 135);
  switch (picture) {
    case PICTURE_REMOVE:  // a sheet struck out with a red cross
      k.Rect(2, 1, 11, 13, dark);
      k.Rect(3, 2, 10, 12, white);
      for (int i = 0; i < 7; ++i) {
        k.Rect(7 + i, 7 + i, 8 + i, 8 + i, red);
        k.Rect(14 - i - 1, 7 + i, 14 - i, 8 + i, red);
      }
      break;
    case PICTURE_REFERENCE_SYSTEM:  // a globe with its graticule
      k.Disc(8, 8, 7.5, sea);
      k.Disc(6, 6, 3, land);
      k.Disc(11, 10, 2.5, land);
      k.Rect(1, 7, 14, 8, white);
      k.Rect(7, 1, 8, 14, white);
      k.Ellipse(8, 8, 4, 7.5, 1.1, white);
      k.Ring(8, 8, 7.5, 1.0, blue);
      break;
    case PICTURE_CONFIGURE: {  // a cog wheel
      const double pi = std::acos(-1.0);
      k.Ring(8, 8, 5.5, 3.0, steel);
      for (int tooth = 0; tooth < 8; ++tooth) {
        const double a = tooth * pi / 4;
        const int x = static_cast<int>(std::lround(8 + 6.2 * std::cos(a) - 1));
        const int y = static_cast<int>(std::lround(8 + 6.2 * std::sin(a) - 1));
        k.Rect(x, y, x + 1, y + 1, steel);
      }
      k.Ring(8, 8, 5.5, 0.8, dark);
      for (int y = 6; y <= 9; ++y)
        for (int x = 6; x <= 9; ++x) k.Clear(x, y);
      break;
    }
    case PICTURE_METADATA:  // a written page with an "i"
    default:
      k.Rect(2, 1, 11, 14, dark);
      k.Rect(3, 2, 10, 13, white);
      k.Rect(4, 4, 9, 4, dark);
      k.Rect(4, 6, 9, 6, dark);
      k.Rect(4, 8, 7, 8, dark);
      k.Disc(11.5, 11.5, 4.5, blue);
      k.Rect(11, 9, 12, 9, white);
      k.Rect(11, 11, 12, 14, white);
      break;
  }
  return wxBitmap(k.image);
}

wxIcon MakeFrameIcon() {
  Canvas k(32);
  k.Disc(16, 16, 15, wxColour(30, 90, 200));
  k.Rect(6, 14, 25, 17, wxColour(30, 150, 60));
  k.Rect(14, 6, 17, 25, wxColour(30, 150, 60));
  wxIcon icon;
  icon.CopyFromBitmap(wxBitmap(k.image));
  return icon;
}

wxIcon MakeAboutIcon() {
  Canvas k(128, 113);
  k.Disc(64, 56, 54, wxColour(30, 90, 200));
  k.Ring(64, 56, 54, 3, wxColour(20, 50, 120));
  k.Disc(46, 44, 20, wxColour(30, 150, 60));
  k.Disc(84, 70, 16, wxColour(170, 190, 100));
  k.Rect(10, 55, 117, 56, wxColour(240, 240, 240));
  k.Rect(63, 3, 64, 109, wxColour(240, 240, 240));
  wxIcon icon;
  icon.CopyFromBitmap(wxBitmap(k.image));
  return icon;
}
