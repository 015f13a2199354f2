// What the decoder pool counts for a decode before it starts (decode_cost): the pixels and the
// decoder's own working memory, judged by what the decode really allocates (every malloc and
// free of the test process counted while a decode runs); the pool's decodes under way against
// its bound; hostile JPEG headers.
#include <cstdio>  // jpeglib.h needs FILE and size_t first

#include <gtest/gtest.h>
#include <gif_lib.h>
#include <jpeglib.h>
#include <malloc.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "halvane/codecs/codec_internal.h"
#include "halvane/wms/wms.h"
#include "halvane/wms/wms_answer_decoder.h"
#include "halvane/wms/wms_internal.h"
#include "tests/halvane/codecs/jpeg_encoder.h"
#include "tests/halvane/wms/answer_images.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define COST_TEST_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define COST_TEST_SANITIZER 1
#endif

#ifdef COST_TEST_SANITIZER
#include <sanitizer/allocator_interface.h>
#endif

namespace {

// The bytes allocated and not yet freed since Arm, their peak and the largest single block,
// counted while armed (one decode at a time; nothing else of the process allocates then).
std::atomic<bool> armed{false};
std::atomic<long long> current_bytes{0};
std::atomic<long long> peak_bytes{0};
std::atomic<long long> largest_block{0};

void Allocated(size_t n) {
  if (!armed.load(std::memory_order_relaxed)) return;
  const long long now = current_bytes.fetch_add(static_cast<long long>(n)) + static_cast<long long>(n);
  long long seen = peak_bytes.load();
  while (now > seen && !peak_bytes.compare_exchange_weak(seen, now)) {
  }
  seen = largest_block.load();
  while (static_cast<long long>(n) > seen && !largest_block.compare_exchange_weak(seen, static_cast<long long>(n))) {
  }
}

void Freed(size_t n) {
  if (armed.load(std::memory_order_relaxed)) current_bytes.fetch_sub(static_cast<long long>(n));
}

struct Allocation {
  long long peak = 0;     // the most held at once
  long long largest = 0;  // the largest block
  long long left = 0;     // held at the end
};

void Arm() {
  current_bytes = 0;
  peak_bytes = 0;
  largest_block = 0;
  armed = true;
}

Allocation Disarm() {
  armed = false;
  return Allocation{peak_bytes.load(), largest_block.load(), current_bytes.load()};
}

}  // namespace

#ifdef COST_TEST_SANITIZER
// The sanitizer's allocator calls these on every allocation and release.
extern "C" void __sanitizer_malloc_hook(const volatile void *, size_t size) { Allocated(size); }
extern "C" void __sanitizer_free_hook(const volatile void *ptr) {
  if (ptr != nullptr) Freed(__sanitizer_get_allocated_size(const_cast<const void *>(ptr)));
}
#else
// glibc's allocator behind the process's own malloc family, each block counted by its usable
// size (the decoders and libjpeg allocate through these only).
extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *ptr, size_t size);
void __libc_free(void *ptr);

void *malloc(size_t size) noexcept {
  void *p = __libc_malloc(size);
  if (p != nullptr) Allocated(malloc_usable_size(p));
  return p;
}
void *calloc(size_t count, size_t size) noexcept {
  void *p = __libc_calloc(count, size);
  if (p != nullptr) Allocated(malloc_usable_size(p));
  return p;
}
void *realloc(void *ptr, size_t size) noexcept {
  const size_t before = ptr != nullptr ? malloc_usable_size(ptr) : 0;
  void *p = __libc_realloc(ptr, size);
  if (p != nullptr || size == 0) {
    Freed(before);
    if (p != nullptr) Allocated(malloc_usable_size(p));
  }
  return p;
}
void free(void *ptr) noexcept {
  if (ptr != nullptr) Freed(malloc_usable_size(ptr));
  __libc_free(ptr);
}
}
#endif

namespace {

// How the encoder lays the image out in scans.
enum class Scans {
  single,      // one interleaved scan: the decoder works a few rows at a time
  sequential,  // one scan per component: the decoder keeps every coefficient
  progressive,
};

const char *ScansName(Scans s) {
  switch (s) {
    case Scans::single: return "single";
    case Scans::sequential: return "sequential";
    default: return "progressive";
  }
}

struct Shape {
  int width;
  int height;
  int components;  // 1 grey, 3 YCbCr, 4 CMYK
  int h0, v0;      // the first component's sampling factors (the others 1 x 1)
  Scans scans;
};

std::string ShapeName(const Shape &s) {
  return std::to_string(s.width) + "x" + std::to_string(s.height) + " " + std::to_string(s.components) +
         " components " + std::to_string(s.h0) + "x" + std::to_string(s.v0) + " " + ScansName(s.scans);
}

// The image of a shape, encoded by libjpeg itself: a gradient with some noise.
std::string Encode(const Shape &s, uint32_t seed = 1) {
  jpeg_scan_info script[4];
  std::mt19937 noise(seed);
  const size_t samples = static_cast<size_t>(s.width) * static_cast<size_t>(s.components);
  return jpegtest::EncodeJpeg(
      s.width, s.height, s.components,
      [&](jpeg_compress_struct &c) {
        for (int i = 0; i < s.components; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
        c.comp_info[0].h_samp_factor = s.h0;
        c.comp_info[0].v_samp_factor = s.v0;
        if (s.scans == Scans::progressive) jpeg_simple_progression(&c);
        if (s.scans == Scans::sequential) {
          for (int i = 0; i < s.components; ++i) script[i] = jpeg_scan_info{1, {i, 0, 0, 0}, 0, 63, 0, 0};
          c.scan_info = script;
          c.num_scans = s.components;
        }
      },
      [&](uint32_t y, unsigned char *row) {
        for (size_t x = 0; x < samples; ++x)
          row[x] = static_cast<unsigned char>((x * 7 + y * 3 + (noise() & 15)) & 0xFF);
      });
}

const unsigned char *Bytes(const std::string &s) { return reinterpret_cast<const unsigned char *>(s.data()); }

struct Decoded {
  int rc = -1;
  unsigned int width = 0, height = 0;
  Allocation allocation;
};

// A one-pass RGBA decode of the answers' path, every allocation counted (the RGBA pool emptied
// first, so that the output is a fresh block too).
Decoded DecodeCounted(const std::string &jpeg, uint64_t max_pixels) {
  hv2_codec_rgba_pool_trim(0);
  Decoded d;
  unsigned char *rgba = nullptr;
  int rgba_size = 0;
  Arm();
  d.rc = hv2_decode_jpeg_rgba_limited(Bytes(jpeg), static_cast<int>(jpeg.size()), max_pixels, &d.width, &d.height,
                                      &rgba, &rgba_size);
  std::free(rgba);
  d.allocation = Disarm();
  return d;
}

// What a decode allocates beside its pixels and the counted working memory: the decoder's
// buffers of a few rows (under 64 bytes a column) and its fixed state.
long long RowBuffers(unsigned int width) { return 64LL * width + 65536; }

// The decode of each shape allocates at least what hv2_jpeg_decode_memory tells (it never
// counts more than the decoder takes) and at most that beside its pixels and a few rows.
void ExpectCostHolds(const Shape &s) {
  SCOPED_TRACE(ShapeName(s));
  const std::string jpeg = Encode(s);
  uint64_t cost = 0;
  unsigned int w = 0, h = 0;
  ASSERT_EQ(hv2_jpeg_decode_memory(Bytes(jpeg), static_cast<int>(jpeg.size()), &w, &h, &cost), 0);
  EXPECT_EQ(w, static_cast<unsigned>(s.width));
  EXPECT_EQ(h, static_cast<unsigned>(s.height));
  const Decoded d = DecodeCounted(jpeg, static_cast<uint64_t>(s.width) * s.height);
  ASSERT_EQ(d.rc, 0);
  const long long beside = d.allocation.peak - static_cast<long long>(w) * h * 4;
  EXPECT_LE(static_cast<long long>(cost), beside);
  EXPECT_LE(beside, static_cast<long long>(cost) + RowBuffers(w));
  EXPECT_EQ(d.allocation.left, 0);
}

TEST(JpegDecodeMemory, CountsWhatTheDecodeAllocates) {
  for (Scans scans : {Scans::single, Scans::sequential, Scans::progressive}) {
    const Shape shapes[] = {
        {1024, 1024, 3, 1, 1, scans},  // full-size chroma: 6 bytes a pixel once in several scans
        {1024, 1024, 3, 2, 2, scans},  // chroma halved both ways
        {1024, 1024, 3, 2, 1, scans},  // halved across only
        {1024, 1024, 1, 1, 1, scans},  // grey: one scan whatever the script, unless progressive
        {1024, 768, 4, 1, 1, scans},   // CMYK
        {4095, 17, 3, 2, 2, scans},    // odd sizes: blocks padded to the sampling factors
        {17, 4095, 3, 2, 2, scans},   {4095, 17, 4, 1, 1, scans}, {4096, 8, 3, 4, 2, scans},
        {1, 1, 3, 4, 2, scans},       {333, 211, 1, 4, 4, scans},
    };
    for (const Shape &s : shapes) ExpectCostHolds(s);
  }
}

// Shapes nobody chose: sizes, component counts, sampling factors and scan layouts drawn from
// a seeded generator, each judged by what its decode allocates.
TEST(JpegDecodeMemory, SeededShapes) {
  std::mt19937 random(20261231);
  for (int n = 0; n < 40; ++n) {
    Shape s{};
    s.width = std::uniform_int_distribution<int>(1, 900)(random);
    s.height = std::uniform_int_distribution<int>(1, 900)(random);
    const int components[] = {1, 3, 4};
    s.components = components[random() % 3];
    const int factors[] = {1, 2, 3, 4};
    do {
      s.h0 = factors[random() % 4];
      s.v0 = factors[random() % 4];
    } while (s.h0 * s.v0 + s.components - 1 > 10);  // the blocks of an interleaved scan's unit
    s.scans = static_cast<Scans>(random() % 3);
    ExpectCostHolds(s);
  }
}

// ---- the pool ----

hv2wms::AnswerJob JobOf(const hv2_wms_fetch_item *item, const std::string &bytes, const char *type) {
  hv2wms::AnswerJob job;
  job.item = item;
  EXPECT_TRUE(job.body.Append(bytes.data(), bytes.size()));
  job.has_content_type = type != nullptr;
  if (type != nullptr) job.content_type = type;
  return job;
}

TEST(DecodeCost, CountsTheDecoderTheMediaTypeNames) {
  const std::string progressive = Encode(Shape{640, 480, 3, 1, 1, Scans::progressive});
  const std::string single = Encode(Shape{640, 480, 3, 1, 1, Scans::single});
  const size_t pixels = size_t{640} * 480 * 4, coefficients = size_t{80} * 60 * 3 * 128;
  hv2_wms_fetch_item item{"http://127.0.0.1/a", 640, 480, nullptr};
  hv2_wms_fetch_item smaller{"http://127.0.0.1/b", 320, 480, nullptr};
  hv2_wms_fetch_item larger{"http://127.0.0.1/c", 1280, 480, nullptr};
  struct Case {
    const char *name;
    const hv2_wms_fetch_item *item;
    const std::string *bytes;
    const char *type;
    size_t cost;
  } cases[] = {
      {"progressive", &item, &progressive, "image/jpeg", pixels + coefficients},
      {"media type with parameters", &item, &progressive, " image/JPEG; q=1", pixels + coefficients},
      {"single scan", &item, &single, "image/jpeg", pixels},
      // The decoder the media type names refuses the bytes: only the pixels it never makes.
      {"named PNG", &item, &progressive, "image/png", pixels},
      {"no media type", &item, &progressive, nullptr, pixels},
      // Larger than asked: refused once the header is read, before any buffer.
      {"larger than the item", &smaller, &progressive, "image/jpeg", pixels / 2},
      // Smaller than asked: decoded (then refused for its size), its coefficients held.
      {"smaller than the item", &larger, &progressive, "image/jpeg", pixels * 2 + coefficients},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hv2wms::decode_cost(JobOf(c.item, *c.bytes, c.type)), c.cost);
  }
  // Past the first MiB, no header is read: the most an image of the item's size holds.
  std::string comments;
  while (comments.size() <= (size_t{1} << 20)) comments += std::string("\xFF\xFE\x00\x02", 4);
  const std::string late = single.substr(0, 2) + comments + single.substr(2);
  EXPECT_EQ(hv2wms::decode_cost(JobOf(&item, late, "image/jpeg")), pixels + size_t{640} * 480 * 8);
  const std::string garbage = "\xFF\xD8\xFF\xC2 not a header";
  EXPECT_EQ(hv2wms::decode_cost(JobOf(&item, garbage, "image/jpeg")), pixels);
  EXPECT_EQ(hv2wms::decode_cost(JobOf(&item, "", "image/jpeg")), pixels);
}

// The outcomes of a pool fed `count` answers, taken as they come.
struct PoolRun {
  size_t decoded = 0;
  size_t failed = 0;
  size_t peak_decoding = 0;
  size_t held_after = 0;
};

PoolRun RunPool(const std::vector<std::string> &answers, const char *type, int side, size_t bound) {
  std::mutex mutex;
  std::condition_variable woken;
  bool wake = false;
  hv2wms::AnswerDecoder pool(nullptr, nullptr, false, bound, [&] {
    std::lock_guard<std::mutex> lock(mutex);
    wake = true;
    woken.notify_one();
  });
  std::vector<hv2_wms_fetch_item> items(answers.size(), hv2_wms_fetch_item{"http://127.0.0.1/x", side, side, nullptr});
  for (size_t i = 0; i < answers.size(); ++i) pool.Push(JobOf(&items[i], answers[i], type));
  PoolRun run;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (run.decoded + run.failed < answers.size() && std::chrono::steady_clock::now() < deadline) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      woken.wait_until(lock, deadline, [&] { return wake; });
      wake = false;
    }
    for (hv2wms::AnswerOutcome &o : pool.Take()) {
      if (o.failure == hv2wms::AnswerFailure::none && o.rgba != nullptr)
        run.decoded++;
      else
        run.failed++;
    }
  }
  run.peak_decoding = pool.PeakDecoding();
  run.held_after = pool.HeldBytes();
  EXPECT_TRUE(pool.Stop().empty());
  return run;
}

// Twelve progressive answers queued at once, each decode holding 4 MiB of pixels and 6 MiB of
// coefficients: a bound with room for two such decodes and the answers waiting has at most two
// under way (counting the pixels only, it would start five).
TEST(AnswerDecoderBound, StartsNoMoreDecodesThanTheBoundAdmits) {
  ASSERT_GE(hv2wms::decoder_pool_size(), 3u) << "the pool needs threads for more decodes than the bound admits";
  const int side = 1024;
  std::vector<std::string> answers;
  size_t bodies = 0;
  for (uint32_t i = 0; i < 12; ++i) {
    answers.push_back(Encode(Shape{side, side, 3, 1, 1, Scans::progressive}, i));
    bodies += answers.back().size();
  }
  const size_t cost = size_t{side} * side * 10;
  ASSERT_LT(bodies + (size_t{1} << 20), cost);
  const PoolRun run = RunPool(answers, "image/jpeg", side, 2 * cost + bodies + (size_t{1} << 20));
  EXPECT_EQ(run.decoded, answers.size());
  EXPECT_LE(run.peak_decoding, 2u);
  EXPECT_GE(run.peak_decoding, 1u);
  EXPECT_EQ(run.held_after, 0u);
}

// A decode larger than the whole bound still starts, alone, and every answer gets its image.
TEST(AnswerDecoderBound, OneDecodeLargerThanTheBoundProgresses) {
  const int side = 512;
  std::vector<std::string> answers;
  for (uint32_t i = 0; i < 4; ++i) answers.push_back(Encode(Shape{side, side, 4, 1, 1, Scans::progressive}, i));
  const PoolRun run = RunPool(answers, "image/jpeg", side, size_t{1} << 20);
  EXPECT_EQ(run.decoded, answers.size());
  EXPECT_EQ(run.peak_decoding, 1u);
  EXPECT_EQ(run.held_after, 0u);
}

// The outcomes of a pool until `count` came (two minutes at most), each handed to `each` and
// dropped right after, as the fetcher's loop hands them on.
template <typename Each>
size_t TakeEach(hv2wms::AnswerDecoder &pool, std::mutex &mutex, std::condition_variable &woken, bool &wake,
                size_t count, Each &&each) {
  size_t taken = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (taken < count && std::chrono::steady_clock::now() < deadline) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      woken.wait_until(lock, deadline, [&] { return wake; });
      wake = false;
    }
    std::vector<hv2wms::AnswerOutcome> out = pool.Take();
    for (hv2wms::AnswerOutcome &o : out) {
      each(o);
      taken++;
    }
  }
  return taken;
}

// What the pool counts once an outcome is taken: its pixels until the outcome goes (the loop
// hands them on, then drops it), however many come at once; what the allocator keeps of them
// once freed is bench/wms_memory's to measure.
TEST(AnswerDecoderBound, HandedOnPixelsCountUntilTheOutcomeGoes) {
  const int side = 1024;
  const size_t pixels = size_t{side} * side * 4;
  std::mutex mutex;
  std::condition_variable woken;
  bool wake = false;
  hv2wms::AnswerDecoder pool(nullptr, nullptr, false, size_t{1} << 30, [&] {
    std::lock_guard<std::mutex> lock(mutex);
    wake = true;
    woken.notify_one();
  });
  const std::string png = wmstest::StoredPng(side);
  ASSERT_FALSE(png.empty());
  const size_t answers = 12;
  std::vector<hv2_wms_fetch_item> items(answers, hv2_wms_fetch_item{"http://127.0.0.1/x", side, side, nullptr});
  for (size_t i = 0; i < answers; ++i) pool.Push(JobOf(&items[i], png, "image/png"));
  // Half are handed on as they come, the others kept: those still count, pixels only.
  std::vector<hv2wms::AnswerOutcome> kept;
  const size_t taken = TakeEach(pool, mutex, woken, wake, answers, [&](hv2wms::AnswerOutcome &o) {
    ASSERT_EQ(o.failure, hv2wms::AnswerFailure::none) << o.reason;
    ASSERT_NE(o.rgba, nullptr);
    // Taken, not handed on yet: its pixels are still the pool's.
    EXPECT_GE(pool.HeldBytes(), pixels * (kept.size() + 1));
    if (kept.size() < answers / 2)
      kept.push_back(std::move(o));
    else
      std::free(std::exchange(o.rgba, nullptr));  // the caller's part
  });
  EXPECT_EQ(taken, answers);
  EXPECT_EQ(pool.HeldBytes(), pixels * kept.size());
  for (hv2wms::AnswerOutcome &o : kept) std::free(std::exchange(o.rgba, nullptr));
  EXPECT_EQ(pool.HeldBytes(), pixels * kept.size());  // handed on, the outcomes not gone yet
  kept.clear();
  EXPECT_EQ(pool.HeldBytes(), 0u);
  EXPECT_TRUE(pool.Stop().empty());
}

// ---- hostile headers ----

// The offset of the first marker `code` (0xFFcode) of a stream, or npos.
size_t MarkerAt(const std::string &jpeg, unsigned char code) {
  for (size_t i = 2; i + 3 < jpeg.size();) {
    if (static_cast<unsigned char>(jpeg[i]) != 0xFF) return std::string::npos;
    if (static_cast<unsigned char>(jpeg[i + 1]) == code) return i;
    i += 2 + ((static_cast<unsigned char>(jpeg[i + 2]) << 8) | static_cast<unsigned char>(jpeg[i + 3]));
  }
  return std::string::npos;
}

size_t SegmentEnd(const std::string &jpeg, size_t at) {
  return at + 2 + ((static_cast<unsigned char>(jpeg[at + 2]) << 8) | static_cast<unsigned char>(jpeg[at + 3]));
}

TEST(JpegHostileHeaders, RefusedWithinTheAnswersCap) {
  const int side = 256;
  const std::string good = Encode(Shape{side, side, 3, 1, 1, Scans::progressive});
  const size_t sof = MarkerAt(good, 0xC2), sos = MarkerAt(good, 0xDA);
  ASSERT_NE(sof, std::string::npos);
  ASSERT_NE(sos, std::string::npos);
  const std::string eoi = "\xFF\xD9";
  std::string comments;  // empty ones, the smallest markers
  while (comments.size() <= (size_t{1} << 20)) comments += std::string("\xFF\xFE\x00\x02", 4);
  std::string huge = good;  // 65535 x 65535
  for (size_t i = sof + 5; i < sof + 9; ++i) huge[i] = '\xFF';
  std::string empty = good;  // no lines: the height is to come in a marker the decoder lacks
  empty[sof + 5] = empty[sof + 6] = '\0';
  std::string many = good.substr(0, sof) + "\xFF\xC2";  // 255 components of full size
  const size_t length = 8 + 3 * 255;
  many += std::string{static_cast<char>(length >> 8), static_cast<char>(length & 0xFF), 8, 1, 0, 1, 0, '\xFF'};
  for (int c = 0; c < 255; ++c) many += std::string{static_cast<char>(c), 0x11, 0};
  many += good.substr(SegmentEnd(good, sof));
  struct Case {
    const char *name;
    std::string bytes;
    const char *reason;  // the end of the refusal's reason, or null: it decodes
  } cases[] = {
      {"65535 x 65535", huge, "Maximum supported image dimension is 65500 pixels"},
      {"no lines", empty, "Empty JPEG image (DNL not supported)"},
      {"255 components", many, "Too many color components: 255, max 10"},
      {"truncated frame header", good.substr(0, sof + 7), "Premature end of JPEG file"},
      {"frame header and no scan", good.substr(0, sos) + eoi, "missing SOS marker"},
      // The scan ends at the end-of-image marker: libjpeg reads the coefficients it never got
      // as zero, and the image is grey.
      {"scan header and no data", good.substr(0, SegmentEnd(good, sos)) + eoi, nullptr},
      {"half the scans", good.substr(0, good.size() / 2), "Premature end of JPEG file"},
      // Its header is not read before the decode: the most an image of the item's size holds.
      {"a MiB of comments first", good.substr(0, 2) + comments + good.substr(2), nullptr},
  };
  const hv2_wms_fetch_item item{"http://127.0.0.1/h", side, side, nullptr};
  const long long cap = 2LL * side * side * 4 + (1LL << 20);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const size_t cost = hv2wms::decode_cost(JobOf(&item, c.bytes, "image/jpeg"));
    hv2_codec_rgba_pool_trim(0);
    std::string reason;
    Arm();
    unsigned char *rgba = hv2wms::decode_answer("image/jpeg", Bytes(c.bytes), c.bytes.size(), side, side, &reason);
    const Allocation a = Disarm();
    std::free(rgba);
    if (c.reason != nullptr) {
      EXPECT_EQ(rgba, nullptr);
      EXPECT_TRUE(
          reason.starts_with("the JPEG image does not decode (or holds more than the 256x256 pixels asked for): "))
          << reason;
      EXPECT_TRUE(reason.ends_with(c.reason)) << reason;
    } else {
      EXPECT_NE(rgba, nullptr) << reason;
    }
    EXPECT_LE(a.peak, cap);
    EXPECT_LE(a.largest, cap);
    EXPECT_LE(a.peak, static_cast<long long>(cost) + RowBuffers(side) + 65536);
  }
}

// A w x h PNG of 8-bit samples of the colour type, Adam7-interlaced or not, written by libpng.
std::string EncodePng(int w, int h, int colour, bool interlaced) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep d, png_size_t n) {
        static_cast<std::string *>(png_get_io_ptr(p))->append(reinterpret_cast<char *>(d), n);
      },
      nullptr);
  png_set_IHDR(png, info, w, h, 8, colour, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color pal[256];
  for (int i = 0; i < 256; ++i)
    pal[i] = png_color{static_cast<png_byte>(i), static_cast<png_byte>(255 - i), static_cast<png_byte>(i / 2)};
  if (colour == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, pal, 256);
  png_write_info(png, info);
  if (interlaced) png_set_interlace_handling(png);
  const int ch = colour == PNG_COLOR_TYPE_RGB          ? 3
                 : colour == PNG_COLOR_TYPE_RGBA       ? 4
                 : colour == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                       : 1;
  std::vector<unsigned char> img(static_cast<size_t>(w) * h * ch);
  for (size_t i = 0; i < img.size(); ++i) img[i] = static_cast<unsigned char>(i * 13 + (i >> 9));
  std::vector<png_bytep> rows(h);
  for (int y = 0; y < h; ++y) rows[y] = img.data() + static_cast<size_t>(y) * w * ch;
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// A w x h TIFF of 8-bit samples (grey, RGB or RGBA), in strips of `rps` rows or square tiles of
// that side, written by libtiff.
std::string TiffBytes(int w, int h, int spp, uint32_t rps, int compression, bool tiled) {
  const std::string path = testing::TempDir() + "/decode_cost_" + std::to_string(getpid()) + ".tif";
  TIFF *t = TIFFOpen(path.c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  if (spp == 4 || spp == 2) {
    uint16_t ex = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &ex);
  }
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
  std::vector<unsigned char> row(static_cast<size_t>(w) * spp);
  for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<unsigned char>(i * 7);
  if (tiled) {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, rps);
    TIFFSetField(t, TIFFTAG_TILELENGTH, rps);
    std::vector<unsigned char> tile(size_t{rps} * rps * spp, 9);
    for (int y = 0; y < h; y += rps)
      for (int x = 0; x < w; x += rps) TIFFWriteTile(t, tile.data(), x, y, 0, 0);
  } else {
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rps);
    for (int y = 0; y < h; ++y) TIFFWriteScanline(t, row.data(), y, 0);
  }
  TIFFClose(t);
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  std::remove(path.c_str());
  return ss.str();
}

// A w x h GIF of one grey image, with a transparent index or without, written by giflib.
std::string GifBytes(int w, int h, bool transparent) {
  std::string out;
  int err = 0;
  GifFileType *g = EGifOpen(
      &out,
      [](GifFileType *gf, const GifByteType *d, int n) {
        static_cast<std::string *>(gf->UserData)->append(reinterpret_cast<const char *>(d), n);
        return n;
      },
      &err);
  ColorMapObject *map = GifMakeMapObject(256, nullptr);
  for (int i = 0; i < 256; ++i) {
    const auto v = static_cast<GifByteType>(i);
    map->Colors[i] = GifColorType{v, v, v};
  }
  EGifPutScreenDesc(g, w, h, 8, 0, map);
  if (transparent) {
    GifByteType ext[4] = {1, 0, 0, 7};
    EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, ext);
  }
  EGifPutImageDesc(g, 0, 0, w, h, false, nullptr);
  std::vector<GifByteType> line(w);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) line[x] = static_cast<GifByteType>((x + y) & 255);
    EGifPutLine(g, line.data(), w);
  }
  EGifCloseFile(g, &err);
  GifFreeMapObject(map);
  return out;
}


// An image of the other decoders the pool runs, with what decode_cost counts for it.
struct OtherCase {
  std::string name;
  const char *type;
  std::string bytes;
  bool exact;  // counted as held, not at the worst of its kind
};

// Each answer's decode allocates no more than its cost and a few rows beside it; where the
// count is exact, no less than the cost either.
TEST(DecodeCost, OtherDecodersHoldNoMoreThanCounted) {
  const int w = 1024, h = 1024;  // square: a tile of the image's size holds no padding
  std::vector<OtherCase> cases;
  const int colours[] = {PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGBA, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA,
                         PNG_COLOR_TYPE_PALETTE};
  for (bool interlaced : {false, true})
    for (int colour : colours)
      cases.push_back({"PNG colour type " + std::to_string(colour) + (interlaced ? " interlaced" : ""), "image/png",
                       EncodePng(w, h, colour, interlaced), true});
  cases.push_back({"GIF", "image/gif", GifBytes(w, h, false), false});
  cases.push_back({"GIF with a transparent index", "image/gif", GifBytes(w, h, true), true});
  struct Tiff {
    const char *name;
    int samples;
    uint32_t unit;
    int compression;
    bool tiled;
    bool exact;
  } tiffs[] = {
      {"TIFF RGB, a row a strip", 3, 1, COMPRESSION_NONE, false, false},
      {"TIFF RGB, one strip", 3, 1024, COMPRESSION_NONE, false, false},
      {"TIFF RGB, 16 rows a strip, LZW", 3, 16, COMPRESSION_LZW, false, false},
      {"TIFF RGB, one strip, deflate", 3, 1024, COMPRESSION_ADOBE_DEFLATE, false, false},
      {"TIFF grey, one strip, deflate", 1, 1024, COMPRESSION_ADOBE_DEFLATE, false, false},
      {"TIFF RGBA, one strip, deflate", 4, 1024, COMPRESSION_ADOBE_DEFLATE, false, true},
      {"TIFF RGB, 256 x 256 tiles", 3, 256, COMPRESSION_ADOBE_DEFLATE, true, false},
      {"TIFF RGBA, one tile", 4, 1024, COMPRESSION_ADOBE_DEFLATE, true, true},
  };
  for (const Tiff &t : tiffs)
    cases.push_back({t.name, "image/tiff", TiffBytes(w, h, t.samples, t.unit, t.compression, t.tiled), t.exact});
  const hv2_wms_fetch_item item{"http://127.0.0.1/o", w, h, nullptr};
  for (const OtherCase &c : cases) {
    SCOPED_TRACE(c.name);
    const long long cost = static_cast<long long>(hv2wms::decode_cost(JobOf(&item, c.bytes, c.type)));
    hv2_codec_rgba_pool_trim(0);
    std::string reason;
    Arm();
    unsigned char *rgba = hv2wms::decode_answer(c.type, Bytes(c.bytes), c.bytes.size(), w, h, &reason);
    std::free(rgba);
    const Allocation a = Disarm();
    ASSERT_NE(rgba, nullptr) << reason;
    EXPECT_LE(a.peak, cost + RowBuffers(w));
    if (c.exact) {
      EXPECT_GE(a.peak, cost);
    }
    EXPECT_EQ(a.left, 0);
  }
}

}  // namespace
