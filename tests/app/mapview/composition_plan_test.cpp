// The map picture's composition plan, executed on a plain pixel buffer: after every step the
// picture must equal the plain path (the background, then every image arrived so far in drawing
// order), whatever the order of arrival, the frame or what the last refresh left; chosen cases
// check what is drawn, left alone and composed again, a seeded generator the rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "app/core/composition_plan.h"

namespace orvanta {
// Names the action in a failure message.
void PrintTo(CompositionAction a, std::ostream *out) {
  *out << (a == CompositionAction::kDraw ? "draw" : a == CompositionAction::kSkip ? "skip" : "compose");
}
}  // namespace orvanta

namespace {

using namespace orvanta;

constexpr uint32_t kBackground = 0xFFFFFFFFu;

// The pixels of image `id` (premultiplied ARGB): the same id gives the same pixels, as one
// decoded image does. Odd ids are opaque; even ones translucent, some pixels fully clear.
uint32_t ImagePixel(unsigned long long id, int x, int y) {
  uint32_t h = static_cast<uint32_t>(id * 2654435761u) ^ static_cast<uint32_t>(x * 40503 + y * 9973);
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  const uint32_t a = id % 2 == 1 ? 255 : ((h >> 24) % 4 == 0 ? 0 : (h >> 24));
  const auto channel = [a](uint32_t v) { return (v & 0xFF) * a / 255; };
  return (a << 24) | (channel(h >> 16) << 16) | (channel(h >> 8) << 8) | channel(h);
}
bool IsOpaqueId(unsigned long long id) { return id % 2 == 1; }

uint32_t Over(uint32_t src, uint32_t dst) {
  const uint32_t a = src >> 24;
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
    out |= std::min<uint32_t>(255, s + (d * (255 - a) + 127) / 255) << shift;
  }
  return out;
}

struct Picture {
  int width, height;
  std::vector<uint32_t> pixels;
  Picture(int w, int h, uint32_t fill) : width(w), height(h), pixels(static_cast<size_t>(w) * h, fill) {}
  void Fill(const PixelRect &r, uint32_t colour) {
    const PixelRect c = r.Intersect({0, 0, width, height});
    for (int y = c.y; y < c.Bottom(); ++y)
      for (int x = c.x; x < c.Right(); ++x) pixels[static_cast<size_t>(y) * width + x] = colour;
  }
  void Paint(const PixelRect &area, unsigned long long id, bool replace, const PixelRect &clip) {
    const PixelRect c = area.Intersect(clip).Intersect({0, 0, width, height});
    for (int y = c.y; y < c.Bottom(); ++y)
      for (int x = c.x; x < c.Right(); ++x) {
        uint32_t &p = pixels[static_cast<size_t>(y) * width + x];
        const uint32_t s = ImagePixel(id, x - area.x, y - area.y);
        p = replace ? s : Over(s, p);
      }
  }
};

struct Image {
  PixelRect area;
  unsigned long long id;
};

// The plain path: background, then the images arrived, in drawing order.
Picture Plain(int w, int h, const std::vector<Image> &images, const std::vector<bool> &arrived) {
  Picture p(w, h, kBackground);
  const PixelRect all{0, 0, w, h};
  for (size_t i = 0; i < images.size(); ++i)
    if (arrived[i]) p.Paint(images[i].area, images[i].id, false, all);
  return p;
}

// Carries a step out on the picture as the map view does.
void Execute(const CompositionStep &step, const std::vector<Image> &images, Picture &picture) {
  const PixelRect all{0, 0, picture.width, picture.height};
  for (const PixelRect &r : step.background) picture.Fill(r, kBackground);
  for (const CompositionEntry &e : step.entries)
    if (e.action == CompositionAction::kDraw) picture.Paint(images[e.index].area, images[e.index].id, e.replace, all);
  if (step.compose_area.IsEmpty()) return;
  if (!step.compose_covered) picture.Fill(step.compose_area, kBackground);
  for (size_t k = 0; k < step.compose.size(); ++k) {
    const Image &image = images[step.compose[k]];
    picture.Paint(image.area, image.id, step.compose_covered && k == 0, step.compose_area);
  }
}

std::vector<PixelRect> Areas(const std::vector<Image> &images) {
  std::vector<PixelRect> out;
  for (const Image &i : images) out.push_back(i.area);
  return out;
}

std::vector<ArrivedImage> Arrive(const std::vector<Image> &images, std::vector<size_t> which) {
  std::sort(which.begin(), which.end());
  std::vector<ArrivedImage> out;
  for (size_t i : which) out.push_back({i, images[i].id, IsOpaqueId(images[i].id)});
  return out;
}

std::vector<CompositionAction> Actions(const CompositionStep &step) {
  std::vector<CompositionAction> out;
  for (const CompositionEntry &e : step.entries) out.push_back(e.action);
  return out;
}

int Differing(const Picture &a, const Picture &b) {
  int n = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) n += a.pixels[i] != b.pixels[i] ? 1 : 0;
  return n;
}

using A = CompositionAction;
constexpr int kW = 300, kH = 200;

// Two opaque tiles side by side (leaving a strip of the picture uncovered) and a translucent
// image over a corner of the right one.
std::vector<Image> Tiles(unsigned long long base = 1) {
  return {{{0, 0, 128, 128}, base}, {{128, 0, 128, 128}, base + 2}, {{200, 100, 100, 100}, base + 3}};
}

TEST(CompositionPlan, ChosenCases) {
  struct Case {
    const char *what;
    PictureFrame before, after;
    std::vector<Image> last, now;
    std::vector<std::vector<size_t>> steps;  // arrivals of each step of the second refresh
    std::vector<std::vector<A>> actions;     // what each step does with them
  };
  const PictureFrame f{"EPSG:4326", 0.5};
  const Case cases[] = {
      {"the same view again: the opaque tile alone is left alone, the one under an image drawn",
       f,
       f,
       Tiles(),
       Tiles(),
       {{0, 1, 2}},
       {{A::kSkip, A::kDraw, A::kDraw}}},
      {"another reference system: everything drawn",
       f,
       {"EPSG:3857", 0.5},
       Tiles(),
       Tiles(),
       {{0, 1, 2}},
       {{A::kDraw, A::kDraw, A::kDraw}}},
      {"another scale: everything drawn",
       f,
       {"EPSG:4326", 0.25},
       Tiles(),
       Tiles(),
       {{0, 1, 2}},
       {{A::kDraw, A::kDraw, A::kDraw}}},
      {"other decoded images at the same places: drawn",
       f,
       f,
       Tiles(),
       Tiles(11),
       {{0, 1, 2}},
       {{A::kDraw, A::kDraw, A::kDraw}}},
      {"a step without images first: the background is laid, nothing is left alone later",
       f,
       f,
       Tiles(),
       Tiles(),
       {{}, {0, 1, 2}},
       {{}, {A::kDraw, A::kDraw, A::kDraw}}},
      {"lower images after the one above them: composed again",
       f,
       f,
       {},
       Tiles(),
       {{2}, {1}, {0}},
       {{A::kDraw}, {A::kCompose}, {A::kDraw}}},
      {"a tile the last refresh covered partly with another image: drawn",
       f,
       f,
       {{{0, 0, 128, 128}, 1}, {{100, 100, 50, 50}, 5}},
       Tiles(),
       {{0, 1}},
       {{A::kDraw, A::kDraw}}},
      {"a tile under an image drawn before it in the same step: drawn",
       f,
       f,
       {{{0, 0, 128, 128}, 1}, {{128, 0, 128, 128}, 3}},
       {{{100, 0, 128, 128}, 7}, {{128, 0, 128, 128}, 3}},
       {{0, 1}},
       {{A::kDraw, A::kDraw}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    CompositionPlan plan;
    // The last refresh, complete; the picture starts as something else altogether.
    Picture picture(kW, kH, 0xFF102030u);
    plan.Begin(c.before, kW, kH, Areas(c.last));
    std::vector<size_t> all;
    for (size_t i = 0; i < c.last.size(); ++i) all.push_back(i);
    Execute(plan.Plan(Arrive(c.last, all)), c.last, picture);
    ASSERT_EQ(Differing(picture, Plain(kW, kH, c.last, std::vector<bool>(c.last.size(), true))), 0);

    plan.Begin(c.after, kW, kH, Areas(c.now));
    std::vector<bool> arrived(c.now.size(), false);
    for (size_t s = 0; s < c.steps.size(); ++s) {
      const CompositionStep step = plan.Plan(Arrive(c.now, c.steps[s]));
      EXPECT_EQ(Actions(step), c.actions[s]) << "step " << s;
      Execute(step, c.now, picture);
      for (size_t i : c.steps[s]) arrived[i] = true;
      EXPECT_EQ(Differing(picture, Plain(kW, kH, c.now, arrived)), 0) << "step " << s;
      EXPECT_TRUE(plan.BackgroundLaid());
    }
  }
}

TEST(CompositionPlan, ComposeStartsAtTheOpaqueImageCoveringTheArea) {
  const std::vector<Image> images = {{{0, 0, 100, 100}, 1}, {{0, 0, 100, 100}, 3}, {{20, 20, 10, 10}, 4}};
  CompositionPlan plan;
  plan.Begin({"EPSG:3857", 1}, 100, 100, Areas(images));
  plan.Plan(Arrive(images, {1, 2}));
  const CompositionStep step = plan.Plan(Arrive(images, {0}));
  ASSERT_EQ(Actions(step), std::vector<A>{A::kCompose});
  EXPECT_EQ(step.compose_area, (PixelRect{0, 0, 100, 100}));
  EXPECT_TRUE(step.compose_covered);
  EXPECT_EQ(step.compose, (std::vector<size_t>{1, 2}));  // image 0 lies wholly under image 1
}

// The plan finds what the picture shows through cells of 256 pixels; a tile reaching over a cell
// line is found in each cell it meets, and must still count as one image, not as itself and
// another one on top.
TEST(CompositionPlan, TilesAcrossCellLinesAreLeftAlone) {
  constexpr int w = 700, h = 520;
  std::vector<Image> grid;
  unsigned long long id = 1;
  for (int y = -60; y < h; y += 200)
    for (int x = -60; x < w; x += 200, id += 2) grid.push_back({{x, y, 200, 200}, id});
  // A translucent image over the tile that spans the lines at x=256 and y=256.
  grid.push_back({{200, 200, 40, 40}, 2});
  const PictureFrame f{"EPSG:3857", 1};
  struct Case {
    const char *what;
    std::vector<std::vector<size_t>> steps;
  };
  std::vector<size_t> all(grid.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;
  std::vector<size_t> tiles(all.begin(), all.end() - 1), first_half(tiles.begin(), tiles.begin() + 6),
      second_half(tiles.begin() + 6, tiles.end());
  second_half.push_back(grid.size() - 1);
  const Case cases[] = {
      {"everything in one step", {all}},
      {"half the tiles in the first step, the rest later", {first_half, second_half}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    CompositionPlan plan;
    Picture picture(w, h, 0xFF102030u);
    plan.Begin(f, w, h, Areas(grid));
    Execute(plan.Plan(Arrive(grid, all)), grid, picture);
    ASSERT_EQ(Differing(picture, Plain(w, h, grid, std::vector<bool>(grid.size(), true))), 0);

    plan.Begin(f, w, h, Areas(grid));
    std::vector<bool> arrived(grid.size(), false);
    for (size_t s = 0; s < c.steps.size(); ++s) {
      const CompositionStep step = plan.Plan(Arrive(grid, c.steps[s]));
      ASSERT_EQ(step.entries.size(), c.steps[s].size());
      for (const CompositionEntry &e : step.entries) {
        // Left alone: every opaque tile of the first step but the one under the translucent
        // image; drawn: that one, the translucent image and whatever comes after the first step.
        const bool alone = s == 0 && e.index + 1 < grid.size() && e.index != 5;
        EXPECT_EQ(e.action, alone ? A::kSkip : A::kDraw) << "step " << s << " image " << e.index;
      }
      Execute(step, grid, picture);
      for (size_t i : c.steps[s]) arrived[i] = true;
      EXPECT_EQ(Differing(picture, Plain(w, h, grid, arrived)), 0) << "step " << s;
    }
  }
}

// The cells' index against the plain answer, over generated rectangles of one pixel to many
// cells, with negative corners and reaching past any picture: a query visits every rectangle
// it meets exactly once (it may visit others near it, once each), and stops where the visit
// says so.
TEST(RectBuckets, VisitsEveryRectangleMetOnceWhereverItLies) {
  std::mt19937 random(20261230);
  const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  int met = 0, across = 0;
  for (int run = 0; run < 60; ++run) {
    std::vector<PixelRect> rects(static_cast<size_t>(pick(1, 40)));
    for (PixelRect &r : rects) {
      const int most = pick(0, 3) == 0 ? 900 : 120;
      r = PixelRect{pick(-800, 800), pick(-800, 800), pick(1, most), pick(1, most)};
    }
    RectBuckets buckets;
    for (size_t k = 0; k < rects.size(); ++k) buckets.Add(k, rects[k]);
    for (int query = 0; query < 30; ++query) {
      const int most = pick(0, 3) == 0 ? 1000 : 100;
      const PixelRect q{pick(-900, 900), pick(-900, 900), pick(1, most), pick(1, most)};
      std::vector<int> visits(rects.size(), 0);
      EXPECT_FALSE(buckets.AnyNear(q, [&](size_t k) {
        ++visits.at(k);
        return false;
      }));
      for (size_t k = 0; k < rects.size(); ++k) {
        const bool meets = rects[k].Intersects(q);
        if (meets) {
          ++met;
          across += rects[k].x / 256 != (rects[k].Right() - 1) / 256 || rects[k].x < 0 ? 1 : 0;
          EXPECT_EQ(visits[k], 1) << "run " << run << " query " << query << " rectangle " << k;
        } else {
          EXPECT_LE(visits[k], 1) << "run " << run << " query " << query << " rectangle " << k;
        }
      }
      // Stopping at the first rectangle that meets the query: true, and nothing visited after it.
      const bool any = std::count_if(rects.begin(), rects.end(), [&](const PixelRect &r) { return r.Intersects(q); }) >
                       0;
      int after = 0;
      bool stopped = false;
      EXPECT_EQ(buckets.AnyNear(q,
                                [&](size_t k) {
                                  after += stopped ? 1 : 0;
                                  stopped = stopped || rects[k].Intersects(q);
                                  return rects[k].Intersects(q);
                                }),
                any);
      EXPECT_EQ(after, 0);
    }
  }
  // The generator reached rectangles over cell lines and left of the origin.
  EXPECT_GT(met, 500);
  EXPECT_GT(across, 200);
}

TEST(CompositionPlan, RegionSubtraction) {
  PixelRegion r(PixelRect{0, 0, 10, 10});
  r.Subtract({2, 2, 3, 3});
  r.Subtract({-5, 8, 30, 30});
  int area = 0;
  for (const PixelRect &p : r.Rects()) area += p.width * p.height;
  EXPECT_EQ(area, 100 - 9 - 20);
  for (size_t i = 0; i < r.Rects().size(); ++i)
    for (size_t j = i + 1; j < r.Rects().size(); ++j) EXPECT_FALSE(r.Rects()[i].Intersects(r.Rects()[j]));
  EXPECT_EQ(r.Box(), (PixelRect{0, 0, 10, 8}));
  r.Subtract({0, 0, 10, 10});
  EXPECT_TRUE(r.IsEmpty());
}

// Whether a rectangle reaches over a line of the plan's 256-pixel cells.
bool CrossesCellLines(const PixelRect &r) {
  const auto cell = [](int v) { return v >= 0 ? v / 256 : -((-v + 255) / 256); };
  return cell(r.x) != cell(r.Right() - 1) || cell(r.y) != cell(r.Bottom() - 1);
}

// Whether image `index` must be left alone at the first step of a refresh (see below).
bool ShownByLastRefresh(const std::vector<Image> &images, size_t index, const PictureFrame &frame,
                        const PictureFrame &last_frame, const std::vector<Image> &last_images,
                        const std::vector<bool> &last_arrived) {
  const Image &image = images[index];
  if (!IsOpaqueId(image.id) || last_images.empty() || !(frame == last_frame)) return false;
  for (size_t k = 0; k < images.size(); ++k)
    if (k != index && images[k].area.Intersects(image.area)) return false;
  int same = 0;
  for (size_t k = 0; k < last_images.size(); ++k) {
    if (!last_arrived[k] || !last_images[k].area.Intersects(image.area)) continue;
    if (last_images[k].id != image.id || !(last_images[k].area == image.area)) return false;
    ++same;
  }
  return same == 1;
}

// Refreshes one after another with generated layers (grids of tiles, single images, overlaps,
// translucent images), pictures smaller and larger than the plan's cells, frames that change or
// stay, images arriving in any order over several steps, refreshes cut short: the picture
// equals the plain path after every step. Besides, what must be left alone is: an opaque image
// of a refresh's first step that the last refresh, in the same frame, drew at the same place
// from the same decoded image, where no other image of either refresh reaches.
TEST(CompositionPlan, MatchesThePlainPathOverGeneratedRefreshes) {
  std::mt19937 random(20261229);
  const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  const PictureFrame frames[] = {{"EPSG:4326", 1}, {"EPSG:4326", 2}, {"EPSG:3857", 1}};
  int refreshes = 0, skips = 0, composes = 0, steps_run = 0, alone = 0, alone_across = 0;
  for (int run = 0; run < 40; ++run) {
    const bool large = pick(0, 2) == 0;
    const int w = large ? pick(260, 640) : pick(40, 260);
    const int h = large ? pick(260, 480) : pick(30, 200);
    CompositionPlan plan;
    Picture picture(w, h, 0xFF000000u | static_cast<uint32_t>(random()));
    std::vector<Image> images;
    // The last refresh: its frame, its images and which of them arrived.
    PictureFrame last_frame;
    std::vector<Image> last_images;
    std::vector<bool> last_arrived;
    for (int refresh = 0; refresh < 6; ++refresh, ++refreshes) {
      const PictureFrame &frame = frames[pick(0, 2)];
      // Often the same layers again (the same view), else new ones.
      if (images.empty() || pick(0, 2) == 0) {
        images.clear();
        const int layers = pick(1, 3);
        for (int l = 0; l < layers; ++l) {
          if (pick(0, 1) == 0) {
            const int tile = large ? pick(60, 200) : pick(16, 90), ox = -pick(0, tile - 1), oy = -pick(0, tile - 1);
            for (int y = oy; y < h; y += tile)
              for (int x = ox; x < w; x += tile)
                if (pick(0, 5) != 0)
                  images.push_back({{x, y, tile, tile}, static_cast<unsigned long long>(pick(1, 12))});
          } else {
            images.push_back({{pick(-20, w / 2), pick(-20, h / 2), pick(1, w), pick(1, h)},
                              static_cast<unsigned long long>(pick(1, 12))});
          }
        }
      }
      plan.Begin(frame, w, h, Areas(images));
      std::vector<size_t> order(images.size());
      for (size_t i = 0; i < order.size(); ++i) order[i] = i;
      std::shuffle(order.begin(), order.end(), random);
      // Cut short now and then (an abort): only some images arrive.
      const size_t arriving = pick(0, 4) == 0 ? static_cast<size_t>(pick(0, static_cast<int>(order.size())))
                                              : order.size();
      std::vector<bool> arrived(images.size(), false);
      size_t next = 0;
      bool first_step = true;
      do {
        // Now and then all at once, as images the cache holds already arrive.
        const size_t most = first_step && pick(0, 2) == 0 ? arriving : static_cast<size_t>(pick(0, 6));
        const size_t take = std::min(arriving - next, most);
        std::vector<size_t> now(order.begin() + static_cast<std::ptrdiff_t>(next),
                                order.begin() + static_cast<std::ptrdiff_t>(next + take));
        next += take;
        const CompositionStep step = plan.Plan(Arrive(images, now));
        for (const CompositionEntry &e : step.entries) {
          skips += e.action == A::kSkip ? 1 : 0;
          composes += e.action == A::kCompose ? 1 : 0;
          if (first_step && ShownByLastRefresh(images, e.index, frame, last_frame, last_images, last_arrived)) {
            EXPECT_EQ(e.action, A::kSkip) << "run " << run << " refresh " << refresh << " image " << e.index;
            ++alone;
            alone_across += CrossesCellLines(images[e.index].area) ? 1 : 0;
          }
        }
        Execute(step, images, picture);
        for (size_t i : now) arrived[i] = true;
        ++steps_run;
        first_step = false;
        ASSERT_EQ(Differing(picture, Plain(w, h, images, arrived)), 0)
            << "run " << run << " refresh " << refresh << " after " << next << " of " << images.size();
      } while (next < arriving);
      last_frame = frame;
      last_images = images;
      last_arrived = arrived;
    }
  }
  // The generator reached every path.
  EXPECT_GT(alone_across, 20);
  EXPECT_GT(alone, alone_across);
  EXPECT_GT(skips, 5);
  EXPECT_GT(composes, 20);
  EXPECT_GT(steps_run, refreshes);
}

}  // namespace
