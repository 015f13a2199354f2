/*
 * The decoding of the image answers of one server in one fetch call on a thread of its own, so
 * that the transfer loop goes on (every server's transfers, the abort check) and no server's
 * images wait behind another's, whatever an image costs.
 * The loop hands over each whole answer of status 200 and takes the outcomes back on its own
 * thread, where the caller's callbacks run; a decoded answer is stored in the image cache here.
 */
#ifndef HALVANE_WMS_ANSWER_DECODER_H
#define HALVANE_WMS_ANSWER_DECODER_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "halvane/wms/wms_fetch_many.h"

namespace hv2wms {

struct AnswerJob {
  const hv2_wms_fetch_item *item = nullptr;
  size_t host = 0;  // the caller's index of the server
  std::string body;
  bool has_content_type = false;
  std::string content_type;
  std::string effective;  // the URL after redirects
};

// Why a decoded answer gave no image, told beside the reason from where it failed: the
// fetcher decides by it, never by the reason's words (which may be the server's own).
enum class AnswerFailure {
  none,       // it gave its image
  answer,     // the answer is no image of the size asked for: asking again gives the same
  no_memory,  // no memory was left for the decode: asking again may do
  aborted,    // the call's abort cut the decode short
};

// One decoded answer: the pixels (RGBA, or premultiplied ARGB with `opaque` and the cache
// entry's serial), or the reason it gave none. Whatever pixels are still held go with it.
struct AnswerOutcome {
  const hv2_wms_fetch_item *item = nullptr;
  size_t host = 0;
  size_t bytes = 0;  // the answer's size
  unsigned char *rgba = nullptr;
  uint32_t *argb = nullptr;
  int opaque = 0;
  uint64_t serial = 0;
  AnswerFailure failure = AnswerFailure::none;
  std::string reason;
  std::string effective;
  AnswerOutcome() = default;
  AnswerOutcome(AnswerOutcome &&other) noexcept;
  AnswerOutcome &operator=(AnswerOutcome &&other) noexcept;
  AnswerOutcome(const AnswerOutcome &) = delete;
  AnswerOutcome &operator=(const AnswerOutcome &) = delete;
  ~AnswerOutcome();
};

class AnswerDecoder {
 public:
  // wake: called on the decoding thread after each outcome (it must only wake the loop).
  AnswerDecoder(hv2_wms_cache *cache, const char *proxy, bool argb, std::function<void()> wake);
  ~AnswerDecoder();  // stops, as Stop
  AnswerDecoder(const AnswerDecoder &) = delete;
  AnswerDecoder &operator=(const AnswerDecoder &) = delete;

  void Push(AnswerJob job);
  // The outcomes ready so far, in the order their answers were pushed.
  std::vector<AnswerOutcome> Take();
  // Answers pushed whose outcome was not taken yet.
  size_t Pending() const;
  // Blocks until an outcome is ready or `ms` passed.
  void Wait(int ms);
  // The decode under way gives up soon; the thread ends; returns the answers never decoded.
  std::vector<AnswerJob> Stop();

 private:
  void Run();
  AnswerOutcome Decode(AnswerJob &job) const;

  hv2_wms_cache *cache_;
  const char *proxy_;
  bool argb_;
  std::function<void()> wake_;
  mutable std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable ready_;
  std::deque<AnswerJob> jobs_;
  std::vector<AnswerOutcome> done_;
  size_t pending_ = 0;
  bool stop_ = false;
  std::atomic<bool> abort_{false};
  std::thread thread_;
};

}  // namespace hv2wms

#endif
