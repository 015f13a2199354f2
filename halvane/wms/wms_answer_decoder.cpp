// The decoding thread of a fetch call: answers in, outcomes out, in order.
#include "halvane/wms/wms_answer_decoder.h"

#include <chrono>
#include <cstdlib>
#include <utility>

#include "halvane/codecs/codec_internal.h"
#include "halvane/wms/wms_internal.h"

namespace hv2wms {

AnswerOutcome::AnswerOutcome(AnswerOutcome &&other) noexcept
    : item(other.item),
      host(other.host),
      bytes(other.bytes),
      rgba(std::exchange(other.rgba, nullptr)),
      argb(std::exchange(other.argb, nullptr)),
      opaque(other.opaque),
      serial(other.serial),
      failure(other.failure),
      reason(std::move(other.reason)),
      effective(std::move(other.effective)) {}

AnswerOutcome &AnswerOutcome::operator=(AnswerOutcome &&other) noexcept {
  if (this != &other) {
    std::free(rgba);
    hv2_codec_rgba_recycle(argb);
    item = other.item;
    host = other.host;
    bytes = other.bytes;
    rgba = std::exchange(other.rgba, nullptr);
    argb = std::exchange(other.argb, nullptr);
    opaque = other.opaque;
    serial = other.serial;
    failure = other.failure;
    reason = std::move(other.reason);
    effective = std::move(other.effective);
  }
  return *this;
}

AnswerOutcome::~AnswerOutcome() {
  std::free(rgba);
  hv2_codec_rgba_recycle(argb);
}

AnswerDecoder::AnswerDecoder(hv2_wms_cache *cache, const char *proxy, bool argb, std::function<void()> wake)
    : cache_(cache), proxy_(proxy), argb_(argb), wake_(std::move(wake)) {}

AnswerDecoder::~AnswerDecoder() { Stop(); }

void AnswerDecoder::Push(AnswerJob job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
    pending_++;
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  }
  work_.notify_one();
}

std::vector<AnswerOutcome> AnswerDecoder::Take() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<AnswerOutcome> out = std::move(done_);
  done_.clear();
  pending_ -= out.size();
  return out;
}

size_t AnswerDecoder::Pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pending_;
}

void AnswerDecoder::Wait(int ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  ready_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !done_.empty() || pending_ == 0; });
}

std::vector<AnswerJob> AnswerDecoder::Stop() {
  abort_.store(true, std::memory_order_relaxed);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  work_.notify_one();
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<AnswerJob> left(std::make_move_iterator(jobs_.begin()), std::make_move_iterator(jobs_.end()));
  jobs_.clear();
  pending_ -= left.size();
  return left;
}

void AnswerDecoder::Run() {
  // An abort ends the decode under way between two blocks of its input.
  hv2_codec_abort_scope abort_scope(&abort_);
  for (;;) {
    AnswerJob job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      work_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
      if (stop_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    AnswerOutcome outcome;
    try {
      outcome = Decode(job);
    } catch (const std::bad_alloc &) {
      outcome.item = job.item;
      outcome.host = job.host;
      outcome.bytes = job.body.size();
      outcome.failure = AnswerFailure::no_memory;
      outcome.reason = "out of memory for the decoded image";
    }
    // A decode cut short by the abort failed for it, not for its bytes.
    if (outcome.rgba == nullptr && outcome.argb == nullptr && abort_.load(std::memory_order_relaxed)) {
      outcome.failure = AnswerFailure::aborted;
      outcome.reason = "the request was aborted";
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_.push_back(std::move(outcome));
    }
    ready_.notify_all();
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
  const auto *bytes = reinterpret_cast<const unsigned char *>(job.body.data());
  const size_t size = job.body.size();
  const char *effective = job.effective.empty() ? nullptr : job.effective.c_str();
  if (argb_) {
    out.argb = decode_answer_argb(type, bytes, size, item->width, item->height, &out.opaque, &out.reason,
                                  {item->url, proxy_, effective});
    if (out.argb != nullptr && cache_ != nullptr)
      out.serial = add_cached_image(cache_, item->url, bytes, static_cast<int>(size), type);
  } else {
    out.rgba = decode_answer(type, bytes, size, item->width, item->height, &out.reason, {item->url, proxy_, effective});
    // Stored once it decodes; the cache reads the format from the media type as the requests do.
    if (out.rgba != nullptr && cache_ != nullptr)
      hv2_add_wms_cached_image(cache_, item->url, bytes, static_cast<int>(size), type);
  }
  if (out.rgba == nullptr && out.argb == nullptr) out.failure = AnswerFailure::answer;
  std::string().swap(job.body);
  return out;
}

}  // namespace hv2wms
