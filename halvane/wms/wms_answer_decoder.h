/*
 * The decoding of the image answers of one fetch call on a fixed pool of threads (about the
 * core count, made as answers arrive), shared by all the call's servers: each server has its
 * own queue and the threads take from the queues in turn, so that no server's images wait
 * behind all of another's, and the transfer loop goes on (every server's transfers, the abort
 * check) whatever an image costs. However many servers a call has, the threads are the pool's,
 * and a thread starts a decode only while what the call holds (the bodies still arriving and
 * what the pool holds, that decode's cost included: its pixels and the decoder's own working
 * memory, see decode_cost) stays within the call's bound (one decode always may).
 * The loop hands over each whole answer of status 200 and takes the outcomes back on its own
 * thread, where the caller's callbacks run; an answer that decoded comes back with its bytes,
 * which the loop stores in the image cache (so that the cache's copies are made, and freed,
 * by one thread: the allocator reuses the room an evicted copy leaves instead of keeping one
 * in each decoder thread's arena).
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
#include "halvane/wms/wms_mapped_bytes.h"

namespace hv2wms {

struct AnswerJob {
  const hv2_wms_fetch_item *item = nullptr;
  size_t host = 0;  // the caller's index of the server
  MappedBytes body;
  bool has_content_type = false;
  std::string content_type;
  std::string effective;  // the URL after redirects
  size_t cost = 0;        // set by AnswerDecoder::Push: decode_cost
};

// What the decode of an answer holds from its start until it ends: the item's pixels (width x
// height x 4) and the working memory of the decoder the media type names where it is of their
// order (a few rows' buffers beside it are not counted), as measured:
// - JPEG read in more than one scan (progressive, or one scan per component): the whole
//   image's coefficients, 2 bytes a sample padded to the sampling factors (hv2_jpeg_decode_memory:
//   6 bytes a pixel in colour with full-size chroma, 3 with chroma halved both ways, 8 CMYK),
//   read from the markers in the answer's first MiB (past it, the most an image of the item's
//   size may hold: 8 bytes a pixel, the sides padded to 32);
// - PNG interlaced, grey or palette: its samples, 1 byte a pixel (2 grey with alpha);
// - GIF: the indexes and the transparency mask, 2 bytes a pixel;
// - TIFF: the raster the RGBA is made from and, for one read in a single strip or tile, its
//   words and strip buffer: 8 bytes a pixel at most with 8-bit samples.
// An image larger than the item is refused before its buffers are made: its pixels only.
size_t decode_cost(const AnswerJob &job);

// Why a decoded answer gave no image, told beside the reason from where it failed: the
// fetcher decides by it, never by the reason's words (which may be the server's own).
enum class AnswerFailure {
  none,       // it gave its image
  answer,     // the answer is no image of the size asked for: asking again gives the same
  no_memory,  // no memory was left for the decode: asking again may do
  aborted,    // the call's abort cut the decode short
};

class AnswerDecoder;

// One decoded answer: the pixels (RGBA, or premultiplied ARGB with `opaque`) and the answer's
// bytes and media type for the image cache, or the reason it gave none. Whatever pixels and
// bytes are still held go with it. Once taken from the pool its pixels still count against the
// pool's bound until the outcome goes (the loop hands them on, then drops the outcome), so that
// no decode starts on the room of pixels the loop has not handed on yet. RGBA pixels go to the
// caller as the decoder's own malloc'ed block, which the caller frees, often at once, into the
// arena of the decoder thread that made it: glibc keeps such blocks resident (up to twice the
// largest block freed at the top of each arena, once its mmap threshold has risen past the
// pixels), where only that thread's next decode would find them. So when an outcome that
// handed on RGBA pixels of a MiB or more goes, the allocator gives its free pages back before
// the pixels' room counts as free again.
struct AnswerOutcome {
  const hv2_wms_fetch_item *item = nullptr;
  size_t host = 0;
  size_t bytes = 0;  // the answer's size
  unsigned char *rgba = nullptr;
  uint32_t *argb = nullptr;
  int opaque = 0;
  MappedBytes body;  // kept only when there is an image and a cache to store it in
  bool has_content_type = false;
  std::string content_type;
  AnswerFailure failure = AnswerFailure::none;
  std::string reason;
  std::string effective;
  // The pool whose count holds this outcome's pixels (`counted` bytes) until it goes, and
  // whether they went out as RGBA of a MiB or more (the free pages are given back first).
  AnswerDecoder *counted_by = nullptr;
  size_t counted = 0;
  bool large_rgba = false;
  AnswerOutcome() = default;
  AnswerOutcome(AnswerOutcome &&other) noexcept;
  AnswerOutcome &operator=(AnswerOutcome &&other) noexcept;
  AnswerOutcome(const AnswerOutcome &) = delete;
  AnswerOutcome &operator=(const AnswerOutcome &) = delete;
  ~AnswerOutcome();

 private:
  void ReleaseCount();
};

// The threads of a call's pool: the core count, at least 2 (so that one costly image never
// holds back every other) and at most 16.
unsigned decoder_pool_size();

class AnswerDecoder {
 public:
  // cache: whether the outcomes keep their answers' bytes for it (the loop stores them).
  // bound: what the pool may hold (HeldBytes) before a thread starts another decode, while
  // one is under way. wake: called on a decoding thread after each outcome (it must only wake
  // the loop).
  AnswerDecoder(hv2_wms_cache *cache, const char *proxy, bool argb, size_t bound, std::function<void()> wake);
  ~AnswerDecoder();  // stops, as Stop
  AnswerDecoder(const AnswerDecoder &) = delete;
  AnswerDecoder &operator=(const AnswerDecoder &) = delete;

  void Push(AnswerJob job);
  // The outcomes ready so far, of every server. The bytes an outcome keeps for the cache
  // still count until the loop gives them back with Released once they are gone; its pixels
  // count until the outcome goes (the pool must outlive the outcomes it gave).
  std::vector<AnswerOutcome> Take();
  void Released(size_t bytes);
  // Answers pushed whose outcome was not taken yet.
  size_t Pending() const;
  // Answers waiting for a thread.
  size_t Waiting() const;
  // The bytes the call holds outside the pool (the bodies being received), which count with
  // the pool's against the bound before a decode starts.
  void SetReceiving(size_t bytes);
  // Bytes the pool holds: the answers waiting or being decoded, the cost of the decodes under
  // way (decode_cost: pixels and working memory) and the pixels and bytes of the outcomes not
  // taken yet.
  size_t HeldBytes() const;
  // Threads made so far (at most decoder_pool_size()).
  size_t Threads() const;
  // The most decodes that were under way at once so far.
  size_t PeakDecoding() const;
  // The decodes under way give up soon; the threads end; returns the answers never decoded.
  std::vector<AnswerJob> Stop();

 private:
  void Run();
  // With mutex_ held: the queue whose job is next (round robin), or none.
  std::deque<AnswerJob> *NextQueue();
  // With mutex_ held: whether a thread may start the next job now.
  bool CanStart();
  AnswerOutcome Decode(AnswerJob &job) const;

  hv2_wms_cache *cache_;
  const char *proxy_;
  bool argb_;
  size_t bound_;
  std::function<void()> wake_;
  mutable std::mutex mutex_;
  std::condition_variable work_;
  // One queue per server (by the caller's index), taken from in turn from `turn_`.
  std::vector<std::deque<AnswerJob>> queues_;
  size_t turn_ = 0;
  size_t queued_ = 0;
  std::vector<AnswerOutcome> done_;
  size_t pending_ = 0;
  size_t held_ = 0;
  size_t receiving_ = 0;
  bool stop_ = false;
  std::atomic<bool> abort_{false};
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  size_t decoding_ = 0;
  size_t peak_decoding_ = 0;
};

// The allowance of the session's calls beside the cache's limit (HV2_WMS_FETCH_HELD_ALLOWANCE
// unless set), so that tests can meet the bound with small images.
void set_fetch_held_allowance(hv2_wms_fetch_session *session, size_t bytes);

}  // namespace hv2wms

#endif
