// One image request on its own: the query it was built from gives its address and its name,
// and its progress (reached by the run, and waiting / ready / drawn / given up) is one value in
// which neither half overwrites the other, whatever order two threads change them in.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/core/image_request.h"

namespace {

using namespace orvanta;

// Drives single requests by hand, with no cache, server or worker, so each result follows from the
// constructor's arguments and the calls made. The first tests build a request from one of the two
// query kinds and read back its address, names and place. The later ones change its progress,
// first step by step from a table, then from two threads at once. Nothing here connects to the
// address; it only has to appear in the built text.
const ImageSource kSource{.cache = nullptr, .url = "http://127.0.0.1:9/wms?map=a&", .proxy = nullptr};
// The four box values differ from each other, as do the two sizes and the two pixel positions, so
// a mixed-up pair shows. Both axes give 0.078125 units per pixel: 20 / 256 and 30 / 384.
const ImagePlace kPlace{
    .pixel_x = 3, .pixel_y = 4, .minx = 10, .miny = 20, .maxx = 30, .maxy = 50, .width = 256, .height = 384};

// Takes over text from SQLite's allocator, so it must go back through sqlite3_free, which accepts
// null. A null text becomes an empty string.
std::string Owned(char *text) {
  std::string out = text != nullptr ? text : "";
  sqlite3_free(text);
  return out;
}

TEST(ImageRequest, GetMapQueryGivesTheAddressOfItsFields) {
  struct Case {
    GetMapQuery query;
  };
  // The cases differ in every field; the first leaves opaque at its default, the second sets it.
  const Case cases[] = {
      {{.version = "1.3.0",
        .layer = "roads",
        .crs = "EPSG:4326",
        .swap_axes = true,
        .styles = "",
        .format = "image/png"}},
      {{.version = "1.1.1",
        .layer = "rivers",
        .crs = "EPSG:3857",
        .swap_axes = false,
        .styles = "blue",
        .format = "image/jpeg",
        .opaque = true}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.query.layer);
    const MapImageRequest request(kSource, kPlace, c.query);
    // The same text as the client's own builder makes of the same values.
    const std::string expected =
        Owned(hv2_build_wms_map_url(kSource.url, c.query.version, c.query.layer, c.query.crs, c.query.swap_axes ? 1 : 0,
                                    kPlace.minx, kPlace.miny, kPlace.maxx, kPlace.maxy, kPlace.width, kPlace.height,
                                    c.query.styles, c.query.format, c.query.opaque ? 1 : 0));
    // Without this, two builders that both failed with an empty text would compare equal.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(request.BuildUrl(), expected);
    EXPECT_FALSE(request.IsTile());
    EXPECT_STREQ(request.GetName(), c.query.layer);
    EXPECT_STREQ(request.GetCrs(), c.query.crs);
    EXPECT_STREQ(request.GetFormat(), c.query.format);
    EXPECT_STREQ(request.GetVersion(), c.query.version);
    EXPECT_EQ(request.GetPixelX(), 3);
    EXPECT_EQ(request.GetPixelY(), 4);
    EXPECT_EQ(request.GetWidth(), 256);
    EXPECT_EQ(request.GetHeight(), 384);
    EXPECT_EQ(request.GetMaxY(), 50);
  }
}

TEST(ImageRequest, TileQueryHasNoGetMapFields) {
  const MapImageRequest request(kSource, kPlace, TileQuery{.group = "ortho", .pattern = nullptr});
  EXPECT_TRUE(request.IsTile());
  EXPECT_STREQ(request.GetName(), "ortho");
  // Null, not an empty string: callers must check before using these as text.
  EXPECT_EQ(request.GetCrs(), nullptr);
  EXPECT_EQ(request.GetFormat(), nullptr);
  EXPECT_EQ(request.GetVersion(), nullptr);
  EXPECT_EQ(request.BuildUrl(), "");  // no pattern: no address
  // Same name, different kind: a tile group and a plain layer may share a name, so a key matches
  // only if both parts agree.
  LayerKey tile{"ortho", true}, plain{"ortho", false};
  EXPECT_TRUE(RequestMatches(request, tile));
  EXPECT_FALSE(RequestMatches(request, plain));
}

TEST(ImageRequest, MovedPixelsKeepTheBox) {
  MapImageRequest request(kSource, kPlace, GetMapQuery{.layer = "a"});
  // The arguments are added to the position, not set as the new one: 3 + 5 = 8 and 4 - 2 = 2.
  request.MovePixels(5, -2);
  EXPECT_EQ(request.GetPixelX(), 8);
  EXPECT_EQ(request.GetPixelY(), 2);
  EXPECT_EQ(request.GetMinX(), 10);
  EXPECT_EQ(request.GetWidth(), 256);
}

// Each step of a case, in order, on one request.
enum class Step { kRelease, kFailPassing, kFailPermanent, kAccept, kDraw };

void Apply(MapImageRequest &request, Step step) {
  switch (step) {
    case Step::kRelease: request.Release(); break;
    // The flag tells whether the failure is final: with false the state stays waiting, with true
    // it becomes given_up.
    case Step::kFailPassing: request.Fail("timed out", false); break;
    case Step::kFailPermanent: request.Fail("refused", true); break;
    case Step::kAccept: {
      auto *pixels = static_cast<unsigned char *>(std::calloc(256 * 384, 4));
      // Ends only this function when it fails; the caller goes on with its next step.
      ASSERT_NE(pixels, nullptr);
      // Ownership of the 256 x 384 x 4 = 393216 zeroed bytes, the size kPlace names, passes to the
      // request.
      request.Accept(RgbaPixels(pixels));
      break;
    }
    case Step::kDraw: request.SetDrawn(); break;
  }
}

TEST(ImageRequest, ReachedAndStateChangeApart) {
  using S = MapImageRequest::State;
  struct Case {
    const char *name;
    std::vector<Step> steps;
    S state;
    // Expected IsWaiting(), which is not the same as State::waiting: it tells only that the run
    // has not reached the request. After one Release the state is still waiting while this is
    // false; after Accept alone the state is ready while this is true.
    bool waiting;
  };
  const Case cases[] = {
      {"new", {}, S::waiting, true},
      {"released", {Step::kRelease}, S::waiting, false},
      {"released twice", {Step::kRelease, Step::kRelease}, S::waiting, false},
      {"given up, not reached", {Step::kFailPermanent}, S::given_up, true},
      {"given up, then reached", {Step::kFailPermanent, Step::kRelease}, S::given_up, false},
      {"reached, then given up", {Step::kRelease, Step::kFailPermanent}, S::given_up, false},
      {"a passing failure", {Step::kRelease, Step::kFailPassing}, S::waiting, false},
      {"ready, not reached", {Step::kAccept}, S::ready, true},
      {"reached, ready", {Step::kRelease, Step::kAccept}, S::ready, false},
      {"ready, drawn, then reached", {Step::kAccept, Step::kDraw, Step::kRelease}, S::drawn, false},
      {"reached, ready, drawn", {Step::kRelease, Step::kAccept, Step::kDraw}, S::drawn, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    MapImageRequest request(kSource, kPlace, GetMapQuery{.layer = "a"});
    for (const Step step : c.steps) Apply(request, step);
    EXPECT_EQ(request.GetState(), c.state);
    EXPECT_EQ(request.IsWaiting(), c.waiting);
    // Drawing ends readiness: after Accept and SetDrawn, IsReady() is false and IsDrawn() true.
    EXPECT_EQ(request.IsReady(), c.state == S::ready);
    EXPECT_EQ(request.IsDrawn(), c.state == S::drawn);
    EXPECT_EQ(request.IsGivenUp(), c.state == S::given_up);
  }
}

// One thread marks the requests reached while another gives them up: every request ends both
// reached and given up, in whichever order the two changes met.
TEST(ImageRequest, ConcurrentReleaseAndFailureBothHold) {
  constexpr int kCount = 20000;
  // Filled before either thread starts, so the threads only read the vector and meet only inside
  // the requests.
  std::vector<std::unique_ptr<MapImageRequest>> requests;
  for (int i = 0; i < kCount; ++i)
    requests.push_back(std::make_unique<MapImageRequest>(kSource, kPlace, GetMapQuery{.layer = "a"}));
  std::thread releaser([&] {
    for (const auto &r : requests) r->Release();
  });
  std::thread failer([&] {
    // If either change were a separate read and write, one thread could store a value read before
    // the other's change and wipe it out. Many requests give the two loops many chances to meet.
    for (const auto &r : requests) r->Fail("refused", true);
  });
  // Both joins come before the count, so it sees every change finished.
  releaser.join();
  failer.join();
  // Counted rather than expected one by one, so a fault gives one message with a number instead of
  // up to 20000.
  int lost = 0;
  for (const auto &r : requests)
    if (r->IsWaiting() || !r->IsGivenUp()) ++lost;
  EXPECT_EQ(lost, 0);
}

}  // namespace
