// What an exception inside the WMS client's request code becomes at its C entries: this program
// defines the library's fault point (hv2::testFault), which throws a chosen exception at the
// n-th pass of a named point. A std::out_of_range gives its own text, an exception that is no
// std::exception "unknown error", each in the entry's own channel (its error output, the
// failure callback of the fetcher, or the message handler for an entry whose result is only
// NULL or -1); a std::bad_alloc still reads as running out of memory, as before. Nothing leaks
// (the sanitizer tree checks), and a fetch session that an exception ended serves the next call.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "halvane/raster/test_fault.h"
#include "halvane/wms/wms.h"
#include "halvane/wms/wms_fetch_many.h"
#include "tests/halvane/common/message_lines.h"
#include "tests/halvane/wms/loopback_wms.h"
#include "tests/thrown_faults.h"

namespace {

using thrown_faults::Throw;

const char *const kOutOfRange = "vector::_M_range_check: __n (which is 7) >= this->size() (which is 3)";

// The fault point's state; the decoding threads of a fetch pass it too.
struct Seam {
  std::mutex mutex;
  std::string point;  // "" : disarmed
  int skip = 0;       // passes of the point before the one that throws
  Throw kind = Throw::OutOfRange;
  bool fired = false;
} seam;

void arm(const std::string &point, int skip, Throw kind) {
  std::lock_guard<std::mutex> lock(seam.mutex);
  seam.point = point;
  seam.skip = skip;
  seam.kind = kind;
  seam.fired = false;
}

bool disarm() {
  std::lock_guard<std::mutex> lock(seam.mutex);
  seam.point.clear();
  return seam.fired;
}

}  // namespace

void hv2::testFault(const char *where) {
  Throw kind;
  {
    std::lock_guard<std::mutex> lock(seam.mutex);
    if (seam.fired || seam.point.empty() || seam.point != where) return;
    if (seam.skip-- > 0) return;
    seam.fired = true;
    kind = seam.kind;
  }
  thrown_faults::raise(kind, kOutOfRange, kOutOfRange);
}

namespace {

using wmstest::Server;

// What a call said: whether it gave its result (a text, a list, an image), the text of its
// error output or failure callback, and whether that failure was permanent (-1: no callback).
struct Said {
  bool result = false;
  std::string text;
  int permanent = -1;
};

// Where an entry tells of an exception.
enum class Channel {
  error_output,  // its char **error
  failure,       // the fetcher's failure callback (and permanent)
  handler,       // the message handler: "<entry>: <text>"
};

struct Case {
  const char *entry;
  const char *point;
  int skip;
  Channel channel;
  // What running out of memory gives: `memory_text` in the channel (nothing for the handler),
  // or, when memory_keeps_result, the result without the part that did not fit.
  const char *memory_text;
  bool memory_keeps_result;
  std::function<Said()> run;
};

std::string taken(char *text) {
  std::string out = text != nullptr ? text : "";
  std::free(text);
  return out;
}

std::string http_answer(const std::string &type, const std::string &body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

const char *const kReport =
    "<ServiceExceptionReport><ServiceException code=\"LayerNotDefined\">no such layer"
    "</ServiceException></ServiceExceptionReport>";

const char *const kFeatures =
    "<FeatureInfoResponse><Roads name=\"A1\" lanes=\"4\" surface=\"asphalt\"/>"
    "</FeatureInfoResponse>";

Said feature_info(const Server &server) {
  Said said;
  char *error = nullptr;
  hv2_wms_feature_list *list = hv2_get_wms_feature_info_ex(server.Url(0).c_str(), nullptr, "1.3.0", "text/xml", "roads",
                                                           "EPSG:4326", 0, 0, 0, 1, 1, 16, 16, 3, 4, nullptr, &error);
  said.text = taken(error);
  said.result = list != nullptr && hv2_get_wms_feature_count(list) == 1;
  if (said.result && hv2_get_wms_feature_attribute_count(hv2_get_wms_feature(list, 0)) != 3) said.text += "(short)";
  hv2_destroy_wms_feature_list(list);
  return said;
}

// One fetch of the server's image, recorded: the image or the failure.
Said fetch_one(hv2_wms_fetch_session *session, const Server &server, hv2_wms_cache *cache, bool argb,
               int *returned = nullptr) {
  const std::string url = server.Url(1);
  const std::vector<hv2_wms_fetch_item> items = {{url.c_str(), 16, 16, nullptr}};
  wmstest::Calls run;
  int rc = 0;
  if (argb) {
    run.first = items.data();
    rc = hv2_wms_fetch_many_argb(
        session, cache, nullptr, items.data(), 1, 0,
        [](const hv2_wms_fetch_item *item, hv2_wms_argb *image, void *context) {
          auto *r = static_cast<wmstest::Calls *>(context);
          r->events.push_back({static_cast<size_t>(item - r->first), true, 0, ""});
          hv2_release_wms_argb(image);
        },
        [](const hv2_wms_fetch_item *item, const char *reason, int permanent, void *context) {
          auto *r = static_cast<wmstest::Calls *>(context);
          r->events.push_back({static_cast<size_t>(item - r->first), false, permanent, reason});
        },
        nullptr, &run);
  } else {
    rc = wmstest::Fetch(session, items, &run, cache);
  }
  if (returned != nullptr) *returned = rc;
  Said said;
  for (const wmstest::Event &e : run.events) {
    if (e.image) said.result = true;
    if (!e.image) {
      said.text = e.reason;
      said.permanent = e.permanent;
    }
  }
  return said;
}

class WmsExceptionText : public ::testing::Test {
 protected:
  Server images_{wmstest::Mode::healthy};
  Server features_{[](const std::string &) { return http_answer("text/xml", kFeatures); }};
  Server reports_{[](const std::string &) { return http_answer("application/vnd.ogc.se_xml", kReport); }};
};

TEST_F(WmsExceptionText, EachEntrySaysWhatWasThrown) {
  const Server &features = features_;
  const Server &images = images_;
  const Server &reports = reports_;
  const std::vector<Case> cases = {
      {"hv2_build_wms_map_url", "wms_map_url", 0, Channel::handler, nullptr, false,
       [] {
         return Said{taken(hv2_build_wms_map_url("http://127.0.0.1:1/wms", "1.3.0", "a", "EPSG:4326", 0, 0, 0, 1, 1, 16,
                                                 16, "", "image/png", 1)) != "",
                     "", -1};
       }},
      {"hv2_get_wms_map_ex", "wms_map_url", 0, Channel::error_output, "out of memory", false,
       [] {
         char *error = nullptr;
         unsigned char *rgba = hv2_get_wms_map_ex(nullptr, "http://127.0.0.1:1/wms", nullptr, "1.3.0", "a", "EPSG:4326",
                                                  0, 0, 0, 1, 1, 16, 16, "", "image/png", 1, 0, nullptr, &error);
         std::free(rgba);
         return Said{rgba != nullptr, taken(error), -1};
       }},
      {"hv2_get_wms_tile_ex", "wms_fetch_image", 0, Channel::error_output, "out of memory", false,
       [] {
         char *error = nullptr;
         unsigned char *rgba =
             hv2_get_wms_tile_ex(nullptr, "http://127.0.0.1:1/tile", nullptr, 16, 16, 0, nullptr, &error);
         std::free(rgba);
         return Said{rgba != nullptr, taken(error), -1};
       }},
      {"hv2_get_wms_exception_text", "wms_exception_text", 0, Channel::handler, nullptr, false,
       [] {
         return Said{taken(hv2_get_wms_exception_text(kReport, std::strlen(kReport))) != "", "", -1};
       }},
      // While the answer (a service exception report) is read: the answer is freed.
      {"hv2_get_wms_tile_ex", "wms_exception_text", 0, Channel::error_output, "out of memory", false,
       [&reports] {
         char *error = nullptr;
         unsigned char *rgba =
             hv2_get_wms_tile_ex(nullptr, reports.Url(0).c_str(), nullptr, 16, 16, 0, nullptr, &error);
         std::free(rgba);
         return Said{rgba != nullptr, taken(error), -1};
       }},
      // The second attribute: the feature and the attribute before it are already built.
      {"hv2_parse_wms_feature_info", "wms_feature_attribute", 1, Channel::handler, nullptr, true,
       [] {
         hv2_wms_feature_list *list = hv2_parse_wms_feature_info(kFeatures);
         const bool some = list != nullptr && hv2_get_wms_feature_count(list) == 1;
         hv2_destroy_wms_feature_list(list);
         return Said{some, "", -1};
       }},
      {"hv2_get_wms_feature_info_ex", "wms_feature_info_answer", 0, Channel::error_output, "out of memory", false,
       [&features] { return feature_info(features); }},
      {"hv2_get_wms_feature_info_ex", "wms_feature_attribute", 2, Channel::error_output, "(short)", true,
       [&features] { return feature_info(features); }},
      {"hv2_add_wms_cached_image", "wms_cache_index", 0, Channel::handler, nullptr, false,
       [] {
         hv2_wms_cache *cache = hv2_create_wms_cache();
         const unsigned char bytes[] = {1, 2, 3, 4};
         hv2_add_wms_cached_image(cache, "http://127.0.0.1:1/x", bytes, 4, "image/png");
         const bool kept = hv2_get_wms_cache_items(cache) == 1;
         hv2_destroy_wms_cache(cache);
         return Said{kept, "", -1};
       }},
      {"hv2_wms_fetch_many_ex", "wms_answer_decode", 0, Channel::failure, "out of memory for the decoded image", false,
       [&images] {
         hv2_wms_fetch_session *session = wmstest::Session(20000, 10);
         Said said = fetch_one(session, images, nullptr, false);
         hv2_destroy_wms_fetch_session(session);
         return said;
       }},
      // The decoded image's cache store fails on the decoding thread.
      {"hv2_wms_fetch_many_argb", "wms_cache_index", 0, Channel::failure, nullptr, true,
       [&images] {
         hv2_wms_fetch_session *session = wmstest::Session(20000, 10);
         hv2_wms_cache *cache = hv2_create_wms_cache();
         Said said = fetch_one(session, images, cache, true);
         if (said.result && hv2_get_wms_cache_items(cache) != 0) said.text = "kept although its store failed";
         hv2_destroy_wms_cache(cache);
         hv2_destroy_wms_fetch_session(session);
         return said;
       }},
      // An exception in the transfer loop with the transfer still on the multi handle: the call
      // gives -1, and the same session then fetches the image.
      {"hv2_wms_fetch_many_ex", "wms_fetch_transfer_done", 0, Channel::handler, nullptr, false,
       [&images] {
         hv2_wms_fetch_session *session = wmstest::Session(20000, 10);
         int rc = 0;
         Said said = fetch_one(session, images, nullptr, false, &rc);
         said.result = rc != -1;
         const Said again = fetch_one(session, images, nullptr, false, &rc);
         if (!again.result || rc != 1) said.text = "the next call failed: " + again.text;
         hv2_destroy_wms_fetch_session(session);
         return said;
       }},
  };
  for (const Case &c : cases) {
    for (const Throw kind : {Throw::OutOfRange, Throw::NotStd, Throw::BadAlloc}) {
      const char *thrown = kind == Throw::OutOfRange ? kOutOfRange : kind == Throw::NotStd ? "unknown error" : "";
      SCOPED_TRACE(std::string(c.entry) + " at " + c.point +
                   ", thrown: " + (kind == Throw::BadAlloc ? "std::bad_alloc" : thrown));
      Said said;
      std::string lines;
      {
        hv2test::MessageLines messages;
        arm(c.point, c.skip, kind);
        said = c.run();
        ASSERT_TRUE(disarm()) << "the point was not passed";
        lines = messages.all();
      }
      if (kind == Throw::BadAlloc) {
        EXPECT_EQ(lines, "");
        EXPECT_EQ(said.result, c.memory_keeps_result);
        EXPECT_EQ(said.text, c.memory_text != nullptr ? c.memory_text : "");
        if (c.channel == Channel::failure && !c.memory_keeps_result) {
          EXPECT_EQ(said.permanent, 0);
        }
        continue;
      }
      EXPECT_FALSE(said.result);
      EXPECT_EQ(said.text.find("out of memory"), std::string::npos) << said.text;
      switch (c.channel) {
        case Channel::error_output:
          EXPECT_EQ(said.text, thrown);
          EXPECT_EQ(lines, "");
          break;
        case Channel::failure:
          EXPECT_EQ(said.text, thrown);
          EXPECT_EQ(said.permanent, 1);
          EXPECT_EQ(lines, "");
          break;
        case Channel::handler:
          EXPECT_EQ(said.text, "");
          EXPECT_EQ(lines, std::string(c.entry) + ": " + thrown + "\n");
          break;
      }
    }
  }
}

// Without a throw the same calls give their results: the points sit on the paths the table
// uses, not on paths of their own.
TEST_F(WmsExceptionText, WithoutAThrowTheCallsSucceed) {
  hv2_wms_feature_list *list = hv2_parse_wms_feature_info(kFeatures);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(hv2_get_wms_feature_attribute_count(hv2_get_wms_feature(list, 0)), 3);
  hv2_destroy_wms_feature_list(list);
  const Said info = feature_info(features_);
  EXPECT_TRUE(info.result);
  EXPECT_EQ(info.text, "");
  char *error = nullptr;
  EXPECT_EQ(hv2_get_wms_tile_ex(nullptr, reports_.Url(0).c_str(), nullptr, 16, 16, 0, nullptr, &error), nullptr);
  EXPECT_EQ(taken(error), "[LayerNotDefined] no such layer");
  hv2_wms_fetch_session *session = wmstest::Session(20000, 10);
  hv2_wms_cache *cache = hv2_create_wms_cache();
  for (const bool argb : {false, true}) {
    const Said fetched = fetch_one(session, images_, cache, argb);
    EXPECT_TRUE(fetched.result) << fetched.text;
  }
  EXPECT_EQ(hv2_get_wms_cache_items(cache), 1);
  hv2_destroy_wms_cache(cache);
  hv2_destroy_wms_fetch_session(session);
}

}  // namespace
