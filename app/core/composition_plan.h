/*
 * How the map picture is brought up to date while a refresh's images arrive, as rectangle
 * logic without any drawing: the view tells the plan where each image of the refresh goes
 * (in drawing order, bottom layer first), and at every progress step which of them arrived;
 * the plan answers what to draw, what to leave alone and what to compose again, so that after
 * every step the picture equals the plain composition: the background, then every image that
 * arrived so far in drawing order.
 *
 *   CompositionPlan plan;
 *   plan.Begin({crs, ratio}, width, height, areas);      // at the refresh's start
 *   CompositionStep step = plan.Plan(arrived);           // at each progress step
 *   fill step.background; draw or skip each of step.entries; compose step.compose_area
 *   from step.compose (background first unless step.compose_covered)
 *
 * The background is laid at the first step over every pixel that no image of that step covers,
 * so nothing of the last picture survives a refresh except an image shown already: an opaque
 * image of the first step that the last refresh drew at the same place in the same reference
 * system and scale, from the same decoded image, over which nothing else was drawn, is not
 * drawn again.
 */
#ifndef ORVANTA_APP_CORE_COMPOSITION_PLAN_H
#define ORVANTA_APP_CORE_COMPOSITION_PLAN_H

#include <algorithm>
#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

namespace orvanta {

// A rectangle of pixels of the picture; right and bottom edges excluded.
struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool IsEmpty() const { return width <= 0 || height <= 0; }
  int Right() const { return x + width; }
  int Bottom() const { return y + height; }
  bool Intersects(const PixelRect &o) const;
  bool Contains(const PixelRect &o) const;
  PixelRect Intersect(const PixelRect &o) const;
  // The smallest rectangle holding both (either may be empty).
  PixelRect Bound(const PixelRect &o) const;
  bool operator==(const PixelRect &o) const = default;
};

// A set of pixels kept as disjoint rectangles.
class PixelRegion {
 public:
  PixelRegion() = default;
  explicit PixelRegion(const PixelRect &r);
  void Subtract(const PixelRect &r);
  bool IsEmpty() const { return rects_.empty(); }
  PixelRect Box() const;
  const std::vector<PixelRect> &Rects() const { return rects_; }
  void Clear() { rects_.clear(); }

 private:
  std::vector<PixelRect> rects_;
};

// Rectangles by the square cells of a fixed grid they meet, so that the rectangles meeting a
// given one are found without walking all of them.
class RectBuckets {
 public:
  void Clear() { cells_.clear(); }
  void Add(size_t key, const PixelRect &r);
  // Calls `visit(key)` once for every rectangle added that may meet `r`; the caller tests the
  // rectangles themselves. Stops when `visit` returns true, and returns whether it did.
  template <typename Visit>
  bool AnyNear(const PixelRect &r, Visit visit) const {
    if (r.IsEmpty() || cells_.empty()) return false;
    const int cx0 = Cell(r.x), cy0 = Cell(r.y);
    for (int cy = cy0; cy <= Cell(r.Bottom() - 1); ++cy)
      for (int cx = cx0; cx <= Cell(r.Right() - 1); ++cx) {
        auto found = cells_.find(Key(cx, cy));
        if (found == cells_.end()) continue;
        for (const Entry &e : found->second) {
          // A rectangle sits in every cell it meets: it is visited only in the first cell of
          // those it shares with `r` (the top left one), never again in the others.
          if (cx != std::max(cx0, e.cx) || cy != std::max(cy0, e.cy)) continue;
          if (visit(e.key)) return true;
        }
      }
    return false;
  }

 private:
  struct Entry {
    size_t key;
    int cx, cy;  // the rectangle's top left cell
  };
  static constexpr int kCell = 256;
  static int Cell(int v) { return v >= 0 ? v / kCell : -((-v + kCell - 1) / kCell); }
  static long long Key(int cx, int cy) { return (static_cast<long long>(cx) << 32) ^ static_cast<unsigned>(cy); }
  std::unordered_map<long long, std::vector<Entry>> cells_;
};

// Where the picture's pixels lie on the map: images of one frame placed at the same pixels show
// the same place.
struct PictureFrame {
  std::string crs;
  double ratio = 0;
  bool operator==(const PictureFrame &o) const = default;
};

// One image that arrived: its place in the refresh's list, the decoded image it comes from
// (0: pixels of its own) and whether every pixel of it is opaque.
struct ArrivedImage {
  size_t index;
  unsigned long long id;
  bool opaque;
};

enum class CompositionAction {
  kDraw,     // drawn over the picture now (replacing what is there when `replace`)
  kSkip,     // the picture shows this very image there already
  kCompose,  // lands under an image drawn already: the area is composed again below
};

struct CompositionEntry {
  size_t index;
  CompositionAction action;
  bool replace;  // opaque: a plain copy instead of a blend
};

struct CompositionStep {
  // Laid first, with a plain fill of the background colour.
  std::vector<PixelRect> background;
  // Then, in drawing order, one entry per arrived image.
  std::vector<CompositionEntry> entries;
  // Then this area (empty: none) is composed again, clipped to it, from these images in
  // drawing order; over the background unless `compose_covered`, in which case the first
  // image covers the whole area and is copied.
  PixelRect compose_area;
  std::vector<size_t> compose;
  bool compose_covered = false;
  // The bounding box of every pixel the step changes (what the window must show again).
  PixelRect changed;
};

class CompositionPlan {
 public:
  // A refresh of a width x height picture in `frame`, with the images of `areas` in drawing
  // order. What the last refresh drew is kept for the first step only when its frame is this one.
  void Begin(const PictureFrame &frame, int width, int height, std::vector<PixelRect> areas);
  // One progress step; `arrived` in ascending index order, each index once per refresh.
  CompositionStep Plan(const std::vector<ArrivedImage> &arrived);
  // Whether the background has been laid already (the first step has run).
  bool BackgroundLaid() const { return background_laid_; }

 private:
  struct Shown {
    PixelRect area;
    unsigned long long id;
  };
  bool ShownAlready(const ArrivedImage &image, const RectBuckets &drawn_this_step) const;
  bool CoveredFromAbove(size_t index) const;

  PictureFrame frame_;
  int width_ = 0, height_ = 0;
  std::vector<PixelRect> areas_;
  std::vector<bool> drawn_;
  std::vector<bool> opaque_;
  RectBuckets drawn_index_;
  bool background_laid_ = false;
  // What the picture shows: the images of this refresh so far, and those of the last one (kept
  // only while they may still be left alone).
  std::vector<Shown> shown_, previous_;
  RectBuckets previous_index_;
  PictureFrame previous_frame_;
  bool has_previous_frame_ = false;
};

}  // namespace orvanta

#endif
