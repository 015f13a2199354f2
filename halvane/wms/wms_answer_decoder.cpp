// The decoding pool of a fetch call: answers in, outcomes out.
#include "halvane/wms/wms_answer_decoder.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "halvane/codecs/codec_internal.h"
#include "halvane/raster/test_fault.h"
#include "halvane/wms/wms_entry_failure.h"
#include "halvane/wms/wms_internal.h"
#include "halvane/raster/xml_init.h"

namespace hv2wms {

AnswerOutcome::AnswerOutcome(AnswerOutcome &&other) noexcept
    : item(other.item),
      host(other.host),
      bytes(other.bytes),
      rgba(std::exchange(other.rgba, nullptr)),
      argb(std::exchange(other.argb, nullptr)),
      opaque(other.opaque),
      body(std::move(other.body)),
      has_content_type(other.has_content_type),
      content_type(std::move(other.content_type)),
      failure(other.failure),
      reason(std::move(other.reason)),
      effective(std::move(other.effective)),
      counted_by(std::exchange(other.counted_by, nullptr)),
      counted(std::exchange(other.counted, 0)),
      large_rgba(std::exchange(other.large_rgba, false)) {}

AnswerOutcome &AnswerOutcome::operator=(AnswerOutcome &&other) noexcept {
  if (this != &other) {
    std::free(rgba);
    hv2_codec_rgba_recycle(argb);
    ReleaseCount();
    item = other.item;
    host = other.host;
    bytes = other.bytes;
    rgba = std::exchange(other.rgba, nullptr);
    argb = std::exchange(other.argb, nullptr);
    opaque = other.opaque;
    body = std::move(other.body);
    has_content_type = other.has_content_type;
    content_type = std::move(other.content_type);
    failure = other.failure;
    reason = std::move(other.reason);
    effective = std::move(other.effective);
    counted_by = std::exchange(other.counted_by, nullptr);
    counted = std::exchange(other.counted, 0);
    large_rgba = std::exchange(other.large_rgba, false);
  }
  return *this;
}

AnswerOutcome::~AnswerOutcome() {
  std::free(rgba);
  hv2_codec_rgba_recycle(argb);
  ReleaseCount();
}

void AnswerOutcome::ReleaseCount() {
  if (counted_by == nullptr) return;
#ifdef __GLIBC__
  // The caller has had the pixels (and usually freed them into a decoder thread's arena).
  if (large_rgba) malloc_trim(0);
#endif
  std::exchange(counted_by, nullptr)->Released(std::exchange(counted, 0));
  large_rgba = false;
}

namespace {

size_t item_pixel_bytes(const hv2_wms_fetch_item *item) {
  return item == nullptr ? 0 : static_cast<size_t>(item->width) * static_cast<size_t>(item->height) * 4;
}

// RGBA blocks from this size on are given back to the system once handed on (AnswerOutcome).
constexpr size_t kLargeRgba = size_t{1} << 20;

size_t pixel_bytes(const AnswerOutcome &o) {
  if (o.rgba == nullptr && o.argb == nullptr) return 0;
  return item_pixel_bytes(o.item);
}

uint32_t big_endian_32(const unsigned char *p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// A PNG's working memory: an interlaced grey or palette image is read whole, one byte a sample
// (grey with alpha two), before its samples become RGBA; other images are read row by row or
// straight into the pixels. 0 also for a header that does not read or holds more than `asked`
// pixels (refused before any buffer).
uint64_t png_working_bytes(const unsigned char *bytes, size_t size, uint64_t asked) {
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (size < 29 || std::memcmp(bytes, kSignature, 8) != 0 || std::memcmp(bytes + 12, "IHDR", 4) != 0) return 0;
  const uint64_t area = uint64_t{big_endian_32(bytes + 16)} * big_endian_32(bytes + 20);
  const unsigned char colour = bytes[25], interlace = bytes[28];
  if (area > asked || interlace == 0) return 0;
  if (colour == 0 || colour == 3) return area;
  if (colour == 4) return area * 2;
  return 0;
}

// The markers before a JPEG's first scan that decode_cost reads, on the transfer loop's thread
// (a few ms for a MiB of the smallest markers): real images hold at most some hundreds of KB
// of metadata there.
constexpr size_t kJpegHeaderScan = size_t{1} << 20;

// A JPEG's working memory: the coefficients of an image read in more than one scan; when its
// first scan lies past what is read, the most an image of the item's size may hold (4
// components of full size, padded to blocks of the largest sampling factors, 4 x 8 pixels).
uint64_t jpeg_working_bytes(const unsigned char *bytes, size_t size, const hv2_wms_fetch_item *item) {
  const uint64_t asked = static_cast<uint64_t>(item->width) * static_cast<uint64_t>(item->height);
  unsigned int width = 0, height = 0;
  uint64_t coefficients = 0;
  const size_t read = std::min(size, kJpegHeaderScan);
  if (hv2_jpeg_decode_memory(bytes, static_cast<int>(read), &width, &height, &coefficients) == 0)
    return static_cast<uint64_t>(width) * height <= asked ? coefficients : 0;
  if (read == size) return 0;  // the decode fails at the same header
  const auto padded = [](int side) { return (static_cast<uint64_t>(side) + 31) / 32 * 32; };
  return 4 * 2 * padded(item->width) * padded(item->height);
}

}  // namespace

size_t decode_cost(const AnswerJob &job) {
  const size_t pixels = item_pixel_bytes(job.item);
  if (job.item == nullptr || job.item->width <= 0 || job.item->height <= 0 ||
      job.body.size() > static_cast<size_t>(INT32_MAX))
    return pixels;  // refused before any decoder runs
  const uint64_t asked = static_cast<uint64_t>(job.item->width) * static_cast<uint64_t>(job.item->height);
  uint64_t working = 0;
  // Images larger than the item are refused before their buffers are made; smaller ones hold
  // less than the item's size tells.
  switch (image_code_of_content_type(job.has_content_type ? job.content_type.c_str() : nullptr)) {
    case HV2_WMS_FORMAT_JPEG: working = jpeg_working_bytes(job.body.data(), job.body.size(), job.item); break;
    case HV2_WMS_FORMAT_PNG: working = png_working_bytes(job.body.data(), job.body.size(), asked); break;
    // The image's indexes and its transparency mask, a byte a pixel each, beside the RGBA.
    case HV2_WMS_FORMAT_GIF: working = asked * 2; break;
    // The RGB samples and mask of the raster the RGBA is made from (4 bytes a pixel) and, while
    // it is read, a band of 32-bit words and libtiff's buffer of the strip or tile: up to the
    // whole image each (4 and, with 8-bit samples, up to 4 more bytes a pixel).
    case HV2_WMS_FORMAT_TIFF: working = asked * 8; break;
    default: break;
  }
  return pixels + static_cast<size_t>(working);
}

unsigned decoder_pool_size() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp(cores, 2u, 16u);
}

AnswerDecoder::AnswerDecoder(hv2_wms_cache *cache, const char *proxy, bool argb, size_t bound,
                             std::function<void()> wake)
    : cache_(cache), proxy_(proxy), argb_(argb), bound_(bound), wake_(std::move(wake)) {
  // The threads parse service exceptions: libxml2 is set up before the first of them starts.
  hv2::init_xml_parser();
}

AnswerDecoder::~AnswerDecoder() { Stop(); }

void AnswerDecoder::Push(AnswerJob job) {
  job.cost = decode_cost(job);  // read from the answer's header before the lock
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (job.host >= queues_.size()) queues_.resize(job.host + 1);
    held_ += job.body.size();
    queues_[job.host].push_back(std::move(job));
    queued_++;
    pending_++;
    // A thread more while every thread made so far is busy, up to the pool's size.
    if (idle_ == 0 && threads_.size() < decoder_pool_size()) threads_.emplace_back([this] { Run(); });
  }
  work_.notify_one();
}

std::vector<AnswerOutcome> AnswerDecoder::Take() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<AnswerOutcome> out = std::move(done_);
  done_.clear();
  pending_ -= out.size();
  // The pixels count on until each outcome goes (AnswerOutcome::ReleaseCount).
  for (AnswerOutcome &o : out) {
    o.counted_by = this;
    o.counted = pixel_bytes(o);
    o.large_rgba = o.rgba != nullptr && o.counted >= kLargeRgba;
  }
  return out;
}

void AnswerDecoder::Released(size_t bytes) {
  if (bytes == 0) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ -= std::min(held_, bytes);
  }
  work_.notify_all();
}

size_t AnswerDecoder::Pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pending_;
}

size_t AnswerDecoder::Waiting() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queued_;
}

void AnswerDecoder::SetReceiving(size_t bytes) {
  bool fewer = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    fewer = bytes < receiving_;
    receiving_ = bytes;
  }
  if (fewer) work_.notify_all();  // room for a decode that waited
}

size_t AnswerDecoder::HeldBytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return held_;
}

size_t AnswerDecoder::Threads() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return threads_.size();
}

size_t AnswerDecoder::PeakDecoding() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return peak_decoding_;
}

std::vector<AnswerJob> AnswerDecoder::Stop() {
  abort_.store(true, std::memory_order_release);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  work_.notify_all();
  for (std::thread &t : threads_)
    if (t.joinable()) t.join();
  std::lock_guard<std::mutex> lock(mutex_);
  threads_.clear();
  std::vector<AnswerJob> left;
  for (std::deque<AnswerJob> &q : queues_) {
    for (AnswerJob &job : q) {
      held_ -= std::min(held_, job.body.size());
      left.push_back(std::move(job));
    }
    q.clear();
  }
  queued_ = 0;
  pending_ -= left.size();
  return left;
}

std::deque<AnswerJob> *AnswerDecoder::NextQueue() {
  if (queued_ == 0) return nullptr;
  for (size_t n = 0; n < queues_.size(); ++n) {
    std::deque<AnswerJob> &q = queues_[(turn_ + n) % queues_.size()];
    if (!q.empty()) return &q;
  }
  return nullptr;
}

bool AnswerDecoder::CanStart() {
  std::deque<AnswerJob> *q = NextQueue();
  if (q == nullptr) return false;
  return decoding_ == 0 || held_ + receiving_ + q->front().cost <= bound_;
}

void AnswerDecoder::Run() {
  // An abort ends the decode under way between two blocks of its input.
  hv2_codec_abort_scope abort_scope(&abort_);
  for (;;) {
    AnswerJob job;
    size_t estimate = 0;  // what the decode will hold: its pixels and working memory
    {
      std::unique_lock<std::mutex> lock(mutex_);
      idle_++;
      work_.wait(lock, [this] { return stop_ || CanStart(); });
      idle_--;
      if (stop_) return;
      std::deque<AnswerJob> *q = NextQueue();
      job = std::move(q->front());
      q->pop_front();
      queued_--;
      turn_ = (static_cast<size_t>(q - queues_.data()) + 1) % queues_.size();
      estimate = job.cost;
      held_ += estimate;
      decoding_++;
      peak_decoding_ = std::max(peak_decoding_, decoding_);
    }
    const size_t body_bytes = job.body.size();
    AnswerOutcome outcome;
    try {
      outcome = Decode(job);
    } catch (...) {
      // No exception leaves the thread: running out of memory may pass when asked again; any
      // other is this answer's failure, with its own text.
      const bool no_memory = handling_no_memory();
      outcome.item = job.item;
      outcome.host = job.host;
      outcome.bytes = body_bytes;
      outcome.failure = no_memory ? AnswerFailure::no_memory : AnswerFailure::answer;
      try {
        outcome.reason = no_memory ? "out of memory for the decoded image" : failure_text();
      } catch (...) {
        // No memory for the words: the failure stands without them.
      }
    }
    // A decode cut short by the abort failed for it, not for its bytes; and once the call is
    // aborted no image goes out, whenever its decode ended.
    if (abort_.load(std::memory_order_acquire)) {
      std::free(std::exchange(outcome.rgba, nullptr));
      hv2_codec_rgba_recycle(std::exchange(outcome.argb, nullptr));
      outcome.body.Clear();
      outcome.failure = AnswerFailure::aborted;
      outcome.reason = "the request was aborted";
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      held_ -= std::min(held_, body_bytes + estimate);
      held_ += pixel_bytes(outcome) + outcome.body.size();
      decoding_--;
      done_.push_back(std::move(outcome));
    }
    work_.notify_all();
    if (wake_) wake_();
  }
}

AnswerOutcome AnswerDecoder::Decode(AnswerJob &job) const {
  AnswerOutcome out;
  const hv2_wms_fetch_item *item = job.item;
  out.item = item;
  out.host = job.host;
  out.bytes = job.body.size();
  out.effective = job.effective;
  const char *type = job.has_content_type ? job.content_type.c_str() : nullptr;
  const unsigned char *bytes = job.body.data();
  const size_t size = job.body.size();
  const char *effective = job.effective.empty() ? nullptr : job.effective.c_str();
  hv2::faultPoint("wms_answer_decode");
  if (argb_)
    out.argb = decode_answer_argb(type, bytes, size, item->width, item->height, &out.opaque, &out.reason,
                                  {item->url, proxy_, effective});
  else
    out.rgba = decode_answer(type, bytes, size, item->width, item->height, &out.reason, {item->url, proxy_, effective});
  if (out.rgba == nullptr && out.argb == nullptr) out.failure = AnswerFailure::answer;
  if (out.failure == AnswerFailure::none && cache_ != nullptr) {
    // Stored by the loop once it decoded (the cache reads the format from the media type).
    out.body = std::move(job.body);
    out.has_content_type = job.has_content_type;
    out.content_type = std::move(job.content_type);
  }
  job.body.Clear();  // its pages leave the process now
  return out;
}

}  // namespace hv2wms
