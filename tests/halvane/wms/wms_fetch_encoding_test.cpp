// Content-encoded answers to the fetcher: gzip, deflate (zlib-wrapped and raw) and identity
// give the pixels of the image as it was before encoding; an unknown encoding, a second gzip
// member, bytes after a member, a stream cut short and a bomb past the answer's cap give their
// reasons. Each case is delivered in odd pieces by loopback servers, with a Content-Length and
// chunked, by one server alone (never paused) and by eight at once against a 4 MiB bound (their
// transfers pause there). And the count of what a call holds never passes the bound by more
// than its leader's answer, one decode's pixels and one inflate step per transfer.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "halvane/codecs/codecs.h"
#include "halvane/wms/wms_answer_decoder.h"
#include "halvane/wms/wms_fetch_many.h"
#include "halvane/wms/wms_internal.h"
#include "tests/halvane/wms/loopback_wms.h"
#include "tests/halvane/wms/script_server.h"

using namespace wmstest;

namespace {

constexpr int kSide = 512;
constexpr size_t kCap = 2u * kSide * kSide * 4 + 1048576;  // the largest answer to a 512 x 512 image
constexpr int kLeastCache = 4 << 20;                       // the smallest limit a cache takes

// The pixels of a seeded image and its PNG (compressed by the PNG encoder, so the answer is
// near its pixels' size and gzip does not shrink it much).
struct Picture {
  std::vector<unsigned char> rgb;
  std::string png;
};

Picture NoisePicture(unsigned seed) {
  Picture p;
  std::mt19937 rng(seed);
  p.rgb.resize(static_cast<size_t>(kSide) * kSide * 3);
  for (size_t i = 0; i < p.rgb.size(); ++i) p.rgb[i] = static_cast<unsigned char>((rng() & 0x3F) + (i / 3 % 64));
  unsigned char *png = nullptr;
  int size = 0;
  if (hv2_encode_rgb_png(kSide, kSide, p.rgb.data(), &png, &size) == 0 && png != nullptr)
    p.png.assign(reinterpret_cast<const char *>(png), static_cast<size_t>(size));
  std::free(png);
  return p;
}

enum class Framing { length, chunked };

// The answer's bytes framed for the wire: the body in chunks of odd sizes when chunked.
std::string Answer(const std::string &encoding, const std::string &body, Framing framing) {
  std::string head = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n";
  if (!encoding.empty()) head += "Content-Encoding: " + encoding + "\r\n";
  if (framing == Framing::length) return head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  std::string out = head + "Transfer-Encoding: chunked\r\n\r\n";
  static const size_t sizes[] = {3, 1021, 1, 4099, 77, 16411, 13, 65537};
  for (size_t at = 0, i = 0; at < body.size(); ++i) {
    const size_t n = std::min(sizes[i % 8], body.size() - at);
    char line[32];
    std::snprintf(line, sizeof line, "%zx\r\n", n);
    out += line + body.substr(at, n) + "\r\n";
    at += n;
  }
  return out + "0\r\n\r\n";
}

// Sends the bytes in pieces of odd sizes (one byte among them), starting at a different size
// for each server.
void SendInPieces(const std::string &bytes, const SendBytes &send, size_t start) {
  static const size_t sizes[] = {1, 7, 13, 997, 4099, 16411, 2, 65537, 333};
  for (size_t at = 0, i = start; at < bytes.size(); ++i) {
    const size_t n = std::min(sizes[i % 9], bytes.size() - at);
    if (!send(bytes.substr(at, n))) return;
    at += n;
  }
}

// What one case's answer is and what the fetch must make of it: the image, or a reason whose
// text (after the answer's URL, where {url} stands) is given.
struct Case {
  const char *name;
  const char *encoding;
  std::string body;
  const char *reason;  // nullptr: the image
};

std::vector<Case> Cases(const Picture &p) {
  const std::string &png = p.png;
  const std::string half = png.substr(0, png.size() / 2), rest = png.substr(png.size() / 2);
  const std::string gz = Gzip(png);
  return {
      {"gzip", "gzip", gz, nullptr},
      {"x-gzip", "x-gzip", gz, nullptr},
      {"deflate, zlib-wrapped", "deflate", Deflated(png, 15), nullptr},
      {"deflate, raw", "deflate", Deflated(png, -15), nullptr},
      {"identity", "identity", png, nullptr},
      {"no encoding", "", png, nullptr},
      {"an unknown encoding", "br", gz,
       "content-encoding error: the \"br\" encoding of {url} is not one the client decodes (gzip, x-gzip, deflate, "
       "identity)"},
      {"two gzip members", "gzip", Gzip(half) + Gzip(rest),
       "content-encoding error: the gzip data of {url} goes on past its end (a second member or other bytes)"},
      {"a member and junk", "gzip", gz + "JUNKJUNK",
       "content-encoding error: the gzip data of {url} goes on past its end (a second member or other bytes)"},
      {"a deflate stream and junk", "deflate", Deflated(png, 15) + "J",
       "content-encoding error: the deflate data of {url} goes on past its end (a second member or other bytes)"},
      {"gzip cut short", "GZIP", gz.substr(0, gz.size() - 9),
       "content-encoding error: the gzip data of {url} ends before the end of its stream (cut short)"},
      {"raw deflate cut short", "deflate", Deflated(png, -15).substr(0, png.size() / 3),
       "content-encoding error: the deflate data of {url} ends before the end of its stream (cut short)"},
      {"broken gzip", "gzip", gz.substr(0, 10) + std::string(64, '\xff') + gz.substr(74),
       "content-encoding error: the gzip data of {url} is broken"},
      {"a gzip bomb past the cap", "gzip", Gzip(std::string(48u << 20, '\0')),
       "the answer exceeds the limit of 3145728 bytes"},
      {"a deflate bomb past the cap", "deflate", Deflated(std::string(48u << 20, '\x07'), -15),
       "the answer exceeds the limit of 3145728 bytes"},
  };
}

std::string Expected(const char *reason, const std::string &url) {
  std::string out = reason;
  const size_t at = out.find("{url}");
  if (at != std::string::npos) out.replace(at, 5, url);
  return out;
}

// The pixels the fetch gave each item (empty when it gave none) and the reasons.
struct Outcome {
  std::vector<std::string> urls;
  std::vector<std::string> rgba;
  std::vector<std::string> reason;
  int images = 0;
  size_t held_peak = 0;
};

// `servers` servers answer `answer` each, all at once when there are several; the fetch runs
// with a cache of 4 MiB and the given allowance beside it.
Outcome FetchFrom(int servers, const std::string &answer, size_t allowance) {
  Gate asked;
  std::vector<std::unique_ptr<Server>> hosts;
  for (int i = 0; i < servers; ++i)
    hosts.push_back(std::make_unique<Server>(Streamer([&, i](const std::string &, const SendBytes &send) {
      asked.Add();
      if (asked.WaitFor(servers)) SendInPieces(answer, send, static_cast<size_t>(i));
    })));
  std::vector<std::string> urls;
  for (auto &h : hosts) urls.push_back(h->Url(0));
  std::vector<hv2_wms_fetch_item> items;
  for (const std::string &u : urls) items.push_back({u.c_str(), kSide, kSide, nullptr});
  hv2_wms_fetch_session *session = Session(60000, 10);
  hv2wms::set_fetch_held_allowance(session, allowance);
  hv2_wms_cache *cache = hv2_create_wms_cache();
  hv2_set_wms_cache_max_size(cache, kLeastCache);
  Outcome out;
  out.rgba.resize(items.size());
  out.reason.resize(items.size());
  struct Context {
    Outcome *out;
    const hv2_wms_fetch_item *first;
  } context{&out, items.data()};
  out.images = hv2_wms_fetch_many_ex(
      session, cache, nullptr, items.data(), static_cast<int>(items.size()), 0,
      [](const hv2_wms_fetch_item *item, unsigned char *rgba, void *c) {
        auto *x = static_cast<Context *>(c);
        x->out->rgba[static_cast<size_t>(item - x->first)].assign(reinterpret_cast<const char *>(rgba),
                                                                  static_cast<size_t>(kSide) * kSide * 4);
        std::free(rgba);
      },
      [](const hv2_wms_fetch_item *item, const char *reason, int, void *c) {
        auto *x = static_cast<Context *>(c);
        x->out->reason[static_cast<size_t>(item - x->first)] = reason;
      },
      nullptr, &context);
  out.held_peak = hv2wms::fetch_held_peak(session);
  out.urls = urls;
  hv2_destroy_wms_cache(cache);
  hv2_destroy_wms_fetch_session(session);
  return out;
}

// The RGBA the image decodes to: its RGB with every pixel opaque.
std::string RgbaOf(const Picture &p) {
  std::string out;
  out.reserve(p.rgb.size() / 3 * 4);
  for (size_t i = 0; i < p.rgb.size(); i += 3) {
    out.append(reinterpret_cast<const char *>(&p.rgb[i]), 3);
    out.push_back('\xff');
  }
  return out;
}

}  // namespace

// The case table x {alone, eight at once past a 4 MiB bound} x {Content-Length, chunked}: the
// image with the pixels before encoding, or the exact reason; every item has its outcome.
TEST(WmsFetchEncoding, EachEncodingGivesItsImageOrItsReason) {
  const Picture picture = NoisePicture(7);
  ASSERT_FALSE(picture.png.empty());
  const std::string pixels = RgbaOf(picture);
  for (const Case &c : Cases(picture)) {
    ASSERT_FALSE(c.body.empty()) << c.name;
    for (const int servers : {1, 8}) {
      for (const Framing framing : {Framing::length, Framing::chunked}) {
        SCOPED_TRACE(std::string(c.name) + (servers == 1 ? ", alone" : ", eight at once") +
                     (framing == Framing::length ? ", with a length" : ", chunked"));
        // Eight servers against the smallest bound (a 4 MiB cache, no allowance): their answers
        // together pass it, so transfers wait there mid-answer.
        const size_t allowance = servers == 1 ? HV2_WMS_FETCH_HELD_ALLOWANCE : 0;
        const Outcome out = FetchFrom(servers, Answer(c.encoding, c.body, framing), allowance);
        if (servers > 1 && c.reason == nullptr) {
          EXPECT_GE(out.held_peak, static_cast<size_t>(kLeastCache)) << "the bound was not reached";
        }
        EXPECT_EQ(out.images, c.reason == nullptr ? servers : 0);
        for (size_t i = 0; i < out.rgba.size(); ++i) {
          if (c.reason == nullptr) {
            EXPECT_EQ(out.reason[i], "");
            EXPECT_TRUE(out.rgba[i] == pixels) << "server " << i << ": the pixels differ";
            continue;
          }
          EXPECT_TRUE(out.rgba[i].empty());
          EXPECT_EQ(out.reason[i], Expected(c.reason, out.urls[i]));
        }
      }
    }
  }
}

// A bomb alone ends at its cap: what the call held never passed the cap and one step.
TEST(WmsFetchEncoding, ABombIsNotHeldPastItsCap) {
  const std::string bomb = Gzip(std::string(64u << 20, '\0'));
  const Outcome out = FetchFrom(1, Answer("gzip", bomb, Framing::length), HV2_WMS_FETCH_HELD_ALLOWANCE);
  EXPECT_EQ(out.images, 0);
  EXPECT_NE(out.reason[0].find("the answer exceeds the limit of 3145728 bytes"), std::string::npos) << out.reason[0];
  EXPECT_LE(out.held_peak, kCap + 16384);
}

// Seeded: {8, 15} servers answering a gzip or raw deflate image at once against a bound of
// 4 MiB, each delivered in its own pieces, with a length or chunked: every image arrives with its
// pixels, and the count of what the call held stays within the bound plus the leader's answer
// (at most its cap), one decode's pixels and one inflate step of each transfer.
TEST(WmsFetchEncoding, HeldCountStaysWithinTheBoundWithEncodedAnswers) {
  const Picture picture = NoisePicture(11);
  const std::string pixels = RgbaOf(picture);
  std::mt19937 rng(2026);
  for (const bool gzip : {true, false})
    for (const int servers : {8, 15}) {
      const bool chunked = (rng() & 1) != 0;
      SCOPED_TRACE(std::to_string(servers) + (gzip ? " gzip" : " deflate") + (chunked ? " chunked" : "") + " servers");
      const std::string body = gzip ? Gzip(picture.png) : Deflated(picture.png, -15);
      const Outcome out =
          FetchFrom(servers, Answer(gzip ? "gzip" : "deflate", body, chunked ? Framing::chunked : Framing::length), 0);
      EXPECT_EQ(out.images, servers);
      for (size_t i = 0; i < out.rgba.size(); ++i) EXPECT_TRUE(out.rgba[i] == pixels) << out.reason[i];
      const size_t bound = static_cast<size_t>(kLeastCache);
      const size_t slack = kCap + static_cast<size_t>(kSide) * kSide * 4 + static_cast<size_t>(servers) * 16384;
      EXPECT_GE(out.held_peak, bound);
      EXPECT_LE(out.held_peak, bound + slack);
    }
}

// A 302 whose own body is gzip-encoded, to a gzip-encoded image, on the same transfer: the
// redirect's stream does not carry over into the answer's, which gives its pixels.
TEST(WmsFetchEncoding, ARedirectsEncodedBodyIsNotTheAnswers) {
  const Picture picture = NoisePicture(3);
  const std::string image = Gzip(picture.png), moved = Gzip("moved");
  Server server([&](const std::string &request) {
    if (request.find("i=0") != std::string::npos)
      return "HTTP/1.1 302 Found\r\nLocation: /map?i=1\r\nContent-Encoding: gzip\r\nContent-Length: " +
             std::to_string(moved.size()) + "\r\n\r\n" + moved;
    return Answer("gzip", image, Framing::length);
  });
  const std::string url = server.Url(0);
  const std::vector<hv2_wms_fetch_item> items{{url.c_str(), kSide, kSide, nullptr}};
  hv2_wms_fetch_session *session = Session(60000, 10);
  std::string rgba;
  const int got = hv2_wms_fetch_many_ex(
      session, nullptr, nullptr, items.data(), 1, 0,
      [](const hv2_wms_fetch_item *, unsigned char *pixels, void *c) {
        static_cast<std::string *>(c)->assign(reinterpret_cast<const char *>(pixels),
                                              static_cast<size_t>(kSide) * kSide * 4);
        std::free(pixels);
      },
      [](const hv2_wms_fetch_item *, const char *reason, int, void *c) {
        static_cast<std::string *>(c)->assign(reason);
      },
      nullptr, &rgba);
  EXPECT_EQ(got, 1) << rgba;
  EXPECT_TRUE(rgba == RgbaOf(picture));
  hv2_destroy_wms_fetch_session(session);
}
