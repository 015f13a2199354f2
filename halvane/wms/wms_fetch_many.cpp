// Concurrent image fetching over one libcurl multi handle: cache lookups, downloads with a
// bounded number of connections per host kept open between calls and a byte share per host on
// the caller's thread; the decoding of the answers on the call's decoding threads, whose
// outcomes are stored in the cache and handed on from the caller's thread.
#include "halvane/wms/wms_fetch_many.h"

#include <curl/curl.h>
#include <zlib.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "halvane/codecs/codec_internal.h"
#include "halvane/raster/raster.h"
#include "halvane/raster/test_fault.h"
#include "halvane/raster/xml_init.h"
#include "halvane/tiff/tiff.h"
#include "halvane/wms/wms_answer_decoder.h"
#include "halvane/wms/wms_entry_failure.h"
#include "halvane/wms/wms_internal.h"
#include "halvane/wms/wms_mapped_bytes.h"

namespace {

constexpr size_t kMaxHeaderBytes = 1048576;

std::once_flag curl_once;

using Clock = std::chrono::steady_clock;

// The call's byte limit, shared by the servers still sending: each may hold an equal part of
// HV2_WMS_MAX_RESPONSE_BYTES, counted over the servers that have sent a byte of the call and
// still have requests in flight or waiting (a server that stalls, never accepts or has ended
// shrinks nobody's part), and all of them together never more than the limit; but a share is
// never less than the cap of the answer asking, so that an answer within its cap is never
// refused for the number of servers sending (the held bound, not the shares, keeps what the
// call holds in memory). A share counts what the server's transfers hold at once: an answer's
// bytes leave it when its transfer ends, whether it gives an image or not, or when it is
// refused.
struct ByteShares {
  struct Host {
    size_t used = 0;
    bool sending = false;
  };
  std::vector<Host> hosts;
  size_t used = 0;
  size_t senders = 0;

  // The share of server h for an answer whose cap is `least`.
  size_t Share(size_t h, size_t least) const {
    const size_t n = senders + (hosts[h].sending ? 0 : 1);
    const size_t equal = hv2wms::kMaxResponseBytes / std::max<size_t>(n, 1);
    return std::max(least, std::min(equal, hosts[h].used + (hv2wms::kMaxResponseBytes - used)));
  }
  // Takes n bytes for server h's answer capped at `least`, or gives the share it would pass.
  bool Take(size_t h, size_t n, size_t least, size_t *share) {
    const size_t s = Share(h, least);
    if (n > s - std::min(s, hosts[h].used)) {
      *share = s;
      return false;
    }
    if (!hosts[h].sending) {
      hosts[h].sending = true;
      senders++;
    }
    hosts[h].used += n;
    used += n;
    return true;
  }
  void GiveBack(size_t h, size_t n) {
    n = std::min(n, hosts[h].used);
    hosts[h].used -= n;
    used -= n;
  }
  // Server h has nothing in flight or waiting any more.
  void Ended(size_t h) {
    if (!hosts[h].sending) return;
    hosts[h].sending = false;
    senders--;
  }
};

// What the call holds in memory: the bodies being received and what the decoding pool holds
// (answers waiting or being decoded, pixels not handed on yet), at most `bound` (the cache's
// limit plus the session's allowance) but for one leader's answer and one decode's pixels. A
// transfer whose next bytes would pass it pauses; see Download::ResumePaused for why the call
// always moves.
struct HeldBytes {
  size_t receiving = 0;
  size_t bound = 0;
  bool resuming = false;  // inside the loop's curl_easy_pause(CONT): the bytes libcurl kept
  const hv2wms::AnswerDecoder *pool = nullptr;
  size_t peak = 0;  // the most it held when bytes were taken
  size_t Now() const { return receiving + (pool != nullptr ? pool->HeldBytes() : 0); }
  void Took() { peak = std::max(peak, Now()); }
};

// An answer's content encoding, undone here rather than by libcurl: libcurl would decode each
// read whole, and what follows a pause at the bound would wait in its own buffer, outside the
// count. Read from the answer's headers at its first body byte.
enum class Coding { unread, identity, gzip, deflate, refused };

// The inflate state of an encoded answer. The output comes in steps of kInflateStep bytes, each
// counted as it is taken; the input not inflated yet when a step passes the bound (the rest of
// one read, or of what libcurl kept for a paused transfer) waits in `pending` until the
// transfer goes on, or ends.
constexpr size_t kInflateStep = 16384;

struct Inflater {
  z_stream z{};
  bool open = false;
  bool ended = false;     // the stream's end was met: any byte after it is refused
  bool more_out = false;  // the last step filled its output: zlib may have more without input
  std::string head;       // a deflate stream's first bytes, until they tell zlib-wrapped from raw
  std::string pending;    // input not inflated yet
  size_t taken = 0;       // encoded bytes received
  ~Inflater() { Close(); }
  void Close() {
    if (open) inflateEnd(&z);
    open = false;
  }
  bool Unfinished() const { return !pending.empty() || more_out; }
};

struct Transfer {
  CURL *easy = nullptr;
  const hv2_wms_fetch_item *item = nullptr;
  hv2wms::MappedBytes body;  // pages of its own, unmapped once the answer is done with
  hv2_wms_buffer headers{nullptr, 0, 0, 0};
  size_t max_body = 0;
  long deadline_ms = 0;
  Clock::time_point started;
  size_t host = 0;                // the call's index of its server
  ByteShares *shares = nullptr;   // the call's
  HeldBytes *held = nullptr;      // the call's
  size_t counted = 0;             // what it took of its server's share
  size_t refused_share = 0;       // the share its answer passed
  long long *received = nullptr;  // the session's
  bool too_large = false;
  bool over_budget = false;
  bool no_memory = false;
  bool paused = false;
  bool leader = false;
  Coding coding = Coding::unread;
  std::unique_ptr<Inflater> inflater;  // gzip and deflate answers
  bool coding_failed = false;
  hv2wms::EncodingFault coding_fault = hv2wms::EncodingFault::broken;
  // libcurl ended the transfer while input waited to be inflated: it ends once that is done.
  bool ended = false;
  CURLcode end_result = CURLE_OK;
  // The deadline counts the transfer's own time: from a pause at the call's bound until it is
  // resumed (or sent on to a redirect's target) its clock is stopped; from then on the time
  // its server takes to send again counts, so a server that stalls after the resume meets the
  // deadline. libcurl's own deadline is off for these transfers (Download::Expire ends them).
  bool stopped = false;
  bool pause_after = false;  // to pause once the resume that handed it bytes is over
  Clock::time_point paused_at{};
  Clock::duration paused_for{};
  int hops = 0;                  // 302 redirects followed
  std::string redirect_refused;  // why the redirect of its answer was not followed
  char errbuf[CURL_ERROR_SIZE] = {0};
  ~Transfer() { hv2_reset_wms_buffer(&headers); }
  void StopClock() {
    if (stopped) return;
    paused_at = Clock::now();
    stopped = true;
  }
  void RunClock() {
    if (!stopped) return;
    paused_for += Clock::now() - paused_at;
    stopped = false;
  }
};

// Where the transfer's own clock would have started had it never been paused: the time since
// is the time its deadline counts.
Clock::time_point own_start(const Transfer *t, Clock::time_point now) {
  return t->started + t->paused_for + (t->stopped ? now - t->paused_at : Clock::duration{});
}

// Whether taking n more bytes would pass the call's bound (a leader goes on past it).
bool over_bound(const Transfer *t, size_t n) {
  return !t->leader && t->held != nullptr && t->held->Now() + n > t->held->bound;
}

// Takes n bytes of the answer as it will be decoded: its cap, its server's share, the body and
// the call's count; false (the flag saying why) when they are refused.
bool take_bytes(Transfer *t, const char *bytes, size_t n) {
  if (n > t->max_body - std::min(t->max_body, t->body.size())) {
    t->too_large = true;
    return false;  // ends the transfer with a write error
  }
  if (!t->shares->Take(t->host, n, t->max_body, &t->refused_share)) {
    // Its bytes leave the share at once: the server's other answers go on within it.
    t->shares->GiveBack(t->host, t->counted);
    t->counted = 0;
    t->over_budget = true;
    return false;
  }
  if (!t->body.Append(bytes, n)) {
    t->shares->GiveBack(t->host, n);
    t->no_memory = true;
    return false;
  }
  t->counted += n;
  if (t->held != nullptr) {
    t->held->receiving += n;
    t->held->Took();
  }
  *t->received += static_cast<long long>(n);
  return true;
}

// The transfer waits at the bound, its clock stopped. Inside one of libcurl's callbacks it is
// paused there (inside the loop's resume, by the loop once the resume is over); outside them
// it still is, since it is only being resumed.
void pause_at_bound(Transfer *t, bool in_callback) {
  t->StopClock();
  t->paused = true;
  if (!in_callback) return;
  if (t->held != nullptr && t->held->resuming)
    t->pause_after = true;
  else
    curl_easy_pause(t->easy, CURLPAUSE_RECV);
}

// The answer's content encoding, from its headers: identity when none is given; gzip (x-gzip)
// and deflate are inflated here; any other is refused.
Coding coding_of(const Transfer *t) {
  char *value = hv2wms::header_value(&t->headers, "Content-Encoding");
  const std::string name = value != nullptr ? hv2wms::lower_text(value) : "identity";
  std::free(value);
  if (name == "identity") return Coding::identity;
  if (name == "gzip" || name == "x-gzip") return Coding::gzip;
  if (name == "deflate") return Coding::deflate;
  return Coding::refused;
}

bool coding_failure(Transfer *t, hv2wms::EncodingFault fault) {
  t->coding_failed = true;
  t->coding_fault = fault;
  return false;
}

// Opens the inflater once its first bytes are known: gzip's own wrapper, or for deflate the
// zlib wrapper when the first two bytes are its header, else a raw stream (both are sent as
// deflate). False when zlib has no memory.
bool open_inflater(Transfer *t, const std::string &first) {
  Inflater &f = *t->inflater;
  int bits = 15 + 16;
  if (t->coding == Coding::deflate) {
    const unsigned b0 = static_cast<unsigned char>(first[0]), b1 = static_cast<unsigned char>(first[1]);
    bits = (b0 & 0x0F) == 8 && (b0 >> 4) <= 7 && ((b0 << 8) | b1) % 31 == 0 ? 15 : -15;
  }
  if (inflateInit2(&f.z, bits) != Z_OK) {
    t->no_memory = true;
    return false;
  }
  f.open = true;
  return true;
}

enum class Inflated { all, at_bound, failed };

// Inflates `in` (n bytes) in steps, each taken as it comes out. A step that passes the bound
// is taken and the transfer pauses after it, the input left waiting in `pending`; a leader
// inflates all of it. Past the stream's end no byte is taken: a second member or any other
// bytes refuse the answer, as libcurl does.
Inflated inflate_bytes(Transfer *t, const char *in, size_t n, bool in_callback) {
  Inflater &f = *t->inflater;
  if (f.ended) return n == 0 ? Inflated::all : (coding_failure(t, hv2wms::EncodingFault::past_end), Inflated::failed);
  std::string joined;
  if (!f.open) {
    // A deflate stream's wrapper is told by its first two bytes, which may come apart.
    f.head.append(in, n);
    if (t->coding == Coding::deflate && f.head.size() < 2) return Inflated::all;
    joined.swap(f.head);
    if (!open_inflater(t, joined)) return Inflated::failed;
    in = joined.data();
    n = joined.size();
  }
  unsigned char out[kInflateStep];
  f.z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in));
  f.z.avail_in = static_cast<uInt>(n);
  while (f.z.avail_in > 0 || f.more_out) {
    f.z.next_out = out;
    f.z.avail_out = sizeof out;
    const uInt before = f.z.avail_in;
    const int rc = inflate(&f.z, Z_NO_FLUSH);
    const size_t m = sizeof out - f.z.avail_out;
    if (rc == Z_BUF_ERROR && m == 0 && f.z.avail_in == before && before > 0)
      return coding_failure(t, hv2wms::EncodingFault::broken), Inflated::failed;
    f.more_out = f.z.avail_out == 0;
    if (rc == Z_MEM_ERROR) {
      t->no_memory = true;
      return Inflated::failed;
    }
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
      return coding_failure(t, hv2wms::EncodingFault::broken), Inflated::failed;
    const bool over = over_bound(t, m);
    if (m > 0 && !take_bytes(t, reinterpret_cast<const char *>(out), m)) return Inflated::failed;
    if (rc == Z_STREAM_END) {
      const bool rest = f.z.avail_in > 0;
      f.more_out = false;
      f.ended = true;
      f.Close();
      f.pending.clear();
      return rest ? (coding_failure(t, hv2wms::EncodingFault::past_end), Inflated::failed) : Inflated::all;
    }
    if (rc == Z_BUF_ERROR) f.more_out = false;  // no progress: it needs more input
    if (over) {
      // Inside a callback the transfer pauses even when this read is done, as for identity;
      // outside them (draining) it waits only if input is left.
      const bool rest = f.z.avail_in > 0 || f.more_out;
      f.pending.assign(reinterpret_cast<const char *>(f.z.next_in), f.z.avail_in);
      if (!rest && !in_callback) return Inflated::all;
      pause_at_bound(t, in_callback);
      return Inflated::at_bound;
    }
  }
  f.pending.clear();
  return Inflated::all;
}

// What waits to be inflated, inflated as far as the bound allows (all of it for a leader).
Inflated drain(Transfer *t) {
  if (t->inflater == nullptr || !t->inflater->Unfinished()) return Inflated::all;
  const std::string waiting = std::move(t->inflater->pending);
  t->inflater->pending.clear();
  return inflate_bytes(t, waiting.data(), waiting.size(), false);
}

size_t write_body(char *bytes, size_t size, size_t count, void *user) {
  auto *t = static_cast<Transfer *>(user);
  if (count != 0 && size > SIZE_MAX / count) return 0;
  const size_t n = size * count;
  if (t->coding == Coding::unread) {
    t->coding = coding_of(t);
    if (t->coding == Coding::gzip || t->coding == Coding::deflate) t->inflater = std::make_unique<Inflater>();
  }
  if (t->coding == Coding::refused) {
    // Another status's body is kept as it came, for what its reason can tell.
    long status = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
    if (status == 200) return coding_failure(t, hv2wms::EncodingFault::unknown), 0;
    t->coding = Coding::identity;
  }
  if (t->inflater != nullptr) {
    Inflater &f = *t->inflater;
    f.taken += n;
    // Bytes libcurl kept for a transfer already waiting at the bound wait after the others.
    if (t->paused || !f.pending.empty()) {
      f.pending.append(bytes, n);
      return n;
    }
    return inflate_bytes(t, bytes, n, true) == Inflated::failed ? 0 : n;
  }
  // Past the bound the bytes are still taken, and the transfer pauses after them: libcurl keeps
  // what it has read beyond them until it is resumed, and hands it over whole then (refusing
  // bytes with CURL_WRITEFUNC_PAUSE instead would make it copy what it keeps at every attempt).
  const bool over = over_bound(t, n);
  if (t->body.empty()) {
    // Room for the announced length at once (within the cap): the body is never moved as it
    // grows, and pages not written yet are not resident. Without one it grows by remapping.
    curl_off_t announced = -1;
    if (curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK && announced > 0)
      t->body.Reserve(std::min(static_cast<size_t>(announced), t->max_body));  // else grown as the bytes come
  }
  if (!take_bytes(t, bytes, n)) return 0;
  if (over && !t->paused) pause_at_bound(t, true);
  return n;
}

size_t write_header(char *bytes, size_t size, size_t count, void *user) {
  auto *t = static_cast<Transfer *>(user);
  if (count != 0 && size > SIZE_MAX / count) return 0;
  const size_t n = size * count;
  if (n > kMaxHeaderBytes || t->headers.length > kMaxHeaderBytes - n) {
    t->too_large = true;
    return 0;
  }
  hv2_append_wms_buffer(&t->headers, bytes, n);
  if (t->headers.error) {
    t->no_memory = true;
    return 0;
  }
  return n;
}

struct AbortCheck {
  hv2_wms_fetch_abort_callback aborted;
  void *context;
  bool Now() const { return aborted != nullptr && aborted(context) != 0; }
};

}  // namespace

namespace {

// What the session remembers of a server between calls. That it said it was busy (503, 429)
// and when it may be asked again: its one pause in the session's life; every request sent
// after it is asked and fails, if it does, with its own answer. And that no connection to it
// could be made (refused, unknown host, connect time-out): its requests fail at once with
// that reason from then on.
struct HostState {
  Clock::time_point not_before{};
  bool paused = false;
  std::string unreachable;
};

}  // namespace

struct hv2_wms_fetch_session {
  CURLM *multi = nullptr;
  int max_per_host = 4;
  long connections = 0;
  long long received = 0;
  size_t held_allowance = HV2_WMS_FETCH_HELD_ALLOWANCE;
  size_t held_peak = 0;  // the last call's (fetch_held_peak)
  // A call under way: the session's transfers, easy handles and server states are its alone.
  std::atomic<bool> in_call{false};
  hv2_wms_request_options options{};
  std::vector<CURL *> idle;  // easy handles kept for the next transfers
  std::map<std::string, HostState> hosts;
};

namespace {

CURL *take_easy(hv2_wms_fetch_session *s) {
  if (!s->idle.empty()) {
    CURL *easy = s->idle.back();
    s->idle.pop_back();
    curl_easy_reset(easy);
    return easy;
  }
  return curl_easy_init();
}

bool setup(hv2_wms_fetch_session *s, CURL *easy, Transfer *t, const char *proxy) {
  const hv2wms::TransferLimits limits = hv2wms::image_limits(t->item->width, t->item->height);
  t->max_body = limits.max_body;
  t->deadline_ms = hv2wms::deadline_of(&s->options, limits.deadline_ms);
  hv2wms::EasySetup e;
  e.url = t->item->url;
  e.proxy = proxy;
  e.options = &s->options;
  e.max_body = t->max_body;
  e.deadline_ms = 0;  // the fetcher's own (Download::Expire), which stops while paused
  e.body_write = write_body;
  e.body_data = t;
  e.header_write = write_header;
  e.header_data = t;
  e.errbuf = t->errbuf;
  bool ok = hv2wms::configure_transfer(easy, e);
  // gzip and deflate are still asked for, but undone by write_body in bounded steps.
  ok = ok && curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L) == CURLE_OK;
  ok = ok && curl_easy_setopt(easy, CURLOPT_PRIVATE, t) == CURLE_OK;
  t->started = Clock::now();
  return ok;
}

struct Call {
  hv2_wms_fetch_session *session;
  hv2_wms_cache *cache;
  const char *proxy;
  hv2_wms_fetch_image_callback on_image;
  hv2_wms_fetch_failure_callback on_failure;
  void *context;
  AbortCheck abort;
  // Set: the images go out decoded for drawing, through this callback instead of on_image.
  hv2_wms_fetch_argb_callback on_argb = nullptr;
  int images = 0;

  void Deliver(const hv2_wms_fetch_item *item, unsigned char *rgba) {
    ++images;
    if (on_image != nullptr)
      on_image(item, rgba, context);
    else
      std::free(rgba);
  }
  void Deliver(const hv2_wms_fetch_item *item, hv2_wms_argb *image) {
    ++images;
    if (on_argb != nullptr)
      on_argb(item, image, context);
    else
      hv2_release_wms_argb(image);
  }
  // Pixels decoded for drawing from an entry's bytes: shared, kept with that entry when the
  // cache's budget allows, then handed on. False when no memory was left for the handle.
  bool DeliverDecoded(const hv2_wms_fetch_item *item, uint32_t *argb, int opaque, uint64_t serial) {
    hv2_wms_argb *image = hv2wms::make_argb(argb, item->width, item->height, opaque);
    if (image == nullptr) return false;
    hv2wms::keep_decoded(cache, item->url, serial, image);
    Deliver(item, image);
    return true;
  }
  void Fail(const hv2_wms_fetch_item *item, const std::string &reason, bool permanent,
            const char *effective = nullptr) {
    if (on_failure == nullptr) return;
    const std::string masked = hv2wms::mask_credentials(reason, {item->url, proxy, effective});
    on_failure(item, masked.c_str(), permanent ? 1 : 0, context);
  }
};

bool permanent_code(CURLcode rc) {
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_URL_MALFORMAT:
    case CURLE_FILESIZE_EXCEEDED:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED: return true;
    default: return false;
  }
}

// A finished transfer: its answer handed to the decoder when it is a 200, else its failure.
// `final_busy`: a busy status that asking again in this session would not change (the answer
// to a request sent after the server's pause).
void finish(Call &call, Transfer *t, CURLcode result, hv2wms::AnswerDecoder &decoder, bool final_busy) {
  char *effective = nullptr;
  curl_easy_getinfo(t->easy, CURLINFO_EFFECTIVE_URL, &effective);
  const hv2_wms_fetch_item *item = t->item;
  if (t->too_large || result == CURLE_FILESIZE_EXCEEDED) {
    call.Fail(item, "the answer exceeds the limit of " + std::to_string(t->max_body) + " bytes", true, effective);
    return;
  }
  if (t->over_budget) {
    call.Fail(item,
              "the answers of one server in one fetch exceed its share of " + std::to_string(t->refused_share) +
                  " bytes",
              true, effective);
    return;
  }
  if (t->no_memory) {
    call.Fail(item, "out of memory while receiving the answer", false, effective);
    return;
  }
  // A stream that had not ended when the answer did is cut short, not a shorter image.
  if (!t->coding_failed && result == CURLE_OK && t->inflater != nullptr && t->inflater->taken > 0 &&
      !t->inflater->ended) {
    t->coding_failed = true;
    t->coding_fault = hv2wms::EncodingFault::cut_short;
  }
  if (t->coding_failed) {
    call.Fail(item, hv2wms::encoding_reason(t->easy, &t->headers, t->coding_fault), false, effective);
    return;
  }
  if (!t->redirect_refused.empty()) {
    call.Fail(item, t->redirect_refused, true, effective);
    return;
  }
  if (result != CURLE_OK) {
    call.Fail(item,
              hv2wms::transfer_failure(t->easy, result, t->errbuf, t->deadline_ms, own_start(t, Clock::now()),
                                       &t->headers),
              permanent_code(result) || hv2wms::header_line_too_long(t->easy, result), effective);
    return;
  }
  long status = 0;
  curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) {
    // Only a server that says it is busy or overloaded may answer otherwise a moment later.
    const bool passing = !final_busy &&
                         (status == 408 || status == 429 || status == 502 || status == 503 || status == 504);
    const std::string reason =
        hv2wms::status_reason(status, &t->headers, t->body.data(), t->body.size(), {item->url, call.proxy, effective});
    call.Fail(item, reason, !passing, effective);
    return;
  }
  char *content_type = nullptr;
  curl_easy_getinfo(t->easy, CURLINFO_CONTENT_TYPE, &content_type);
  hv2wms::AnswerJob job;
  job.item = item;
  job.host = t->host;
  job.body = std::move(t->body);
  job.has_content_type = content_type != nullptr;
  if (content_type != nullptr) job.content_type = content_type;
  if (effective != nullptr) job.effective = effective;
  decoder.Push(std::move(job));
}

// Whether a transfer ended without any connection to its server: refused, an unknown host, or
// no connection made before the connect time-out (or the deadline). A slow or stalled answer
// is never one: its connection was made.
bool no_connection(CURL *easy, CURLcode result) {
  if (result == CURLE_COULDNT_CONNECT || result == CURLE_COULDNT_RESOLVE_HOST) return true;
  if (result != CURLE_OPERATION_TIMEDOUT) return false;
  curl_off_t connect_time = 0;
  return curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connect_time) == CURLE_OK && connect_time == 0;
}

// A decoded answer handed on, or its failure: a whole answer that is no image of the size
// asked for (a service exception, say) is what the server answers to this request. Its bytes
// left its server's share when its transfer ended.
void deliver(Call &call, hv2wms::AnswerOutcome &o) {
  const char *effective = o.effective.empty() ? nullptr : o.effective.c_str();
  // The answer that decoded goes into the cache first, on this thread (its bytes then leave).
  // A store that fails fails the item with its own text, as a failed decode does; one that
  // ran out of memory only keeps nothing.
  uint64_t serial = 0;
  if ((o.argb != nullptr || o.rgba != nullptr) && call.cache != nullptr && !o.body.empty()) try {
      const char *type = o.has_content_type ? o.content_type.c_str() : nullptr;
      const int size = static_cast<int>(o.body.size());
      if (o.argb != nullptr)
        serial = hv2wms::add_cached_image(call.cache, o.item->url, o.body.data(), size, type);
      else
        hv2_add_wms_cached_image(call.cache, o.item->url, o.body.data(), size, type);
    } catch (...) {
      if (!hv2wms::handling_no_memory()) {
        const std::string why = hv2wms::failure_text();
        o.body.Clear();
        call.Fail(o.item, why, true, effective);
        return;  // the outcome frees its pixels
      }
    }
  o.body.Clear();
  if (o.argb != nullptr) {
    if (!call.DeliverDecoded(o.item, std::exchange(o.argb, nullptr), o.opaque, serial))
      call.Fail(o.item, "out of memory for the decoded image", false);
    return;
  }
  if (o.rgba != nullptr) {
    call.Deliver(o.item, std::exchange(o.rgba, nullptr));
    return;
  }
  // Only a decode that ran out of memory may give the image when asked again.
  call.Fail(o.item, o.reason, o.failure != hv2wms::AnswerFailure::no_memory, effective);
}

// Cache hits first, in item order; returns the items that need the server.
std::vector<const hv2_wms_fetch_item *> from_cache(Call &call, const hv2_wms_fetch_item *items, int count,
                                                   bool cache_only) {
  std::vector<const hv2_wms_fetch_item *> queue;
  for (int i = 0; i < count; ++i) {
    const hv2_wms_fetch_item *item = &items[i];
    if (call.abort.Now()) {
      for (int j = i; j < count; ++j) call.Fail(&items[j], "the request was aborted", true);
      return {};
    }
    if (item->url == nullptr) {
      call.Fail(item, "no URL", true);
      continue;
    }
    if (item->width <= 0 || item->height <= 0) {
      call.Fail(item, "the image size asked for is not positive", true);
      continue;
    }
    unsigned char *bytes = nullptr;
    int size = 0, format = 0;
    if (call.on_argb != nullptr) {
      // The entry's decoded copy when it has one; else its bytes, decoded and kept with it.
      hv2_wms_argb *decoded = nullptr;
      uint64_t serial = 0;
      const int found = call.cache != nullptr
                            ? hv2wms::find_cached_argb(call.cache, item->url, item->width, item->height, &decoded,
                                                       &bytes, &size, &format, &serial)
                            : 0;
      if (found == 1) {
        call.Deliver(item, decoded);
        continue;
      }
      if (found == 2) {
        const uint64_t pixels = static_cast<uint64_t>(item->width) * static_cast<uint64_t>(item->height);
        unsigned int w = 0, h = 0;
        int opaque = 0;
        uint32_t *argb = size > 0 ? hv2wms::decode_image_argb(format, bytes, size, pixels, &w, &h, &opaque) : nullptr;
        std::free(bytes);
        if (argb != nullptr && static_cast<uint64_t>(w) * h == pixels &&
            call.DeliverDecoded(item, argb, opaque, serial))
          continue;
        if (argb != nullptr && static_cast<uint64_t>(w) * h != pixels) hv2_codec_rgba_recycle(argb);
        if (cache_only) {
          call.Fail(item, "the cached image does not decode to the size asked for", false);
          continue;
        }
      } else if (cache_only) {
        call.Fail(item, "the image is not in the cache", false);
        continue;
      }
      queue.push_back(item);
      continue;
    }
    if (call.cache != nullptr && hv2_find_wms_cached_image(call.cache, item->url, &bytes, &size, &format)) {
      const uint64_t pixels = static_cast<uint64_t>(item->width) * static_cast<uint64_t>(item->height);
      int rgba_size = 0;
      unsigned int w = 0, h = 0;
      unsigned char *rgba = size > 0 ? hv2wms::decode_image_rgba(format, bytes, size, pixels, &rgba_size, &w, &h)
                                     : nullptr;
      std::free(bytes);
      if (rgba != nullptr && static_cast<uint64_t>(rgba_size) == pixels * 4u) {
        call.Deliver(item, rgba);
        continue;
      }
      std::free(rgba);
      if (cache_only) {
        call.Fail(item, "the cached image does not decode to the size asked for", false);
        continue;
      }
    } else if (cache_only) {
      call.Fail(item, "the image is not in the cache", false);
      continue;
    }
    queue.push_back(item);
  }
  return queue;
}

// The server a URL names, as libcurl keys its connections: host and port (the scheme's port
// when none is written), in lower case, without credentials. Each server gets its own share of
// the transfers in flight, so that one that stalls holds back no other.
std::string host_key(const char *url) {
  std::string key;
  if (CURLU *u = curl_url(); u != nullptr) {
    char *host = nullptr, *port = nullptr;
    if (url != nullptr &&
        curl_url_set(u, CURLUPART_URL, url, CURLU_NON_SUPPORT_SCHEME | CURLU_GUESS_SCHEME) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK)
      key = hv2wms::lower_text(host) + ":" + port;
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(u);
  }
  if (!key.empty()) return key;
  // A text the URL parser does not take: its authority as written (libcurl gives the reason).
  std::string text = url != nullptr ? url : "";
  size_t start = text.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  size_t end = start;
  while (end < text.size() && text[end] != '/' && text[end] != '?' && text[end] != '#') end++;
  std::string authority = text.substr(start, end - start);
  const size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);
  return hv2wms::lower_text(authority);
}

// The pause before a busy server (503, 429) is asked again: its Retry-After (seconds or a date,
// as libcurl reads it), at most the request's own deadline; else one second.
long busy_pause_ms(CURL *easy, long deadline_ms) {
  curl_off_t retry_after = 0;
  if (curl_easy_getinfo(easy, CURLINFO_RETRY_AFTER, &retry_after) == CURLE_OK && retry_after > 0)
    return retry_after > deadline_ms / 1000 ? deadline_ms
                                            : std::min(deadline_ms, static_cast<long>(retry_after) * 1000);
  return std::min(deadline_ms, 1000L);
}

// The servers of one call, each with its own queue: a request is handed to libcurl only when a
// connection of its server is free, so that its deadline counts the transfer alone, never the
// wait behind earlier answers of the same server or the transfers of any other. A request
// that fails (a time-out included) frees its connection for the next one.
struct HostQueue {
  std::string key;
  std::vector<size_t> waiting;  // indexes into the call's queue, in item order
  size_t next = 0;              // the first of them not handed out yet
  int in_flight = 0;
};

constexpr const char *kNotSentBeforeAbort = "not sent before the fetch was aborted";

// What the call may hold in memory: the cache's limit (the default limit without a cache) and
// the documented allowance.
size_t held_bound(hv2_wms_cache *cache, size_t allowance) {
  const int limit = cache != nullptr ? hv2_get_wms_cache_max_size(cache) : 0;
  return static_cast<size_t>(limit > 0 ? limit : 67108864) + allowance;
}

// The servers of a call in the order they first appear, each with its requests in item order.
std::vector<HostQueue> hosts_of(const std::vector<const hv2_wms_fetch_item *> &queue) {
  std::vector<HostQueue> hosts;
  std::map<std::string, size_t> host_index;
  for (size_t i = 0; i < queue.size(); ++i) {
    const std::string key = host_key(queue[i]->url);
    auto found = host_index.find(key);
    if (found == host_index.end()) {
      found = host_index.emplace(key, hosts.size()).first;
      hosts.push_back(HostQueue{key, {}, 0, 0});
    }
    hosts[found->second].waiting.push_back(i);
  }
  return hosts;
}

// The requests of one call that need their servers: the transfers on the session's multi
// handle, each server's queue and byte share, what the call holds, and the call's one pool of
// threads that decodes the answers of every server. Run() goes on until every request has
// ended; a transfer still on the multi handle when an exception leaves it is taken off there,
// so that the session stays fit for the next call.
class Download {
 public:
  Download(Call &call, const std::vector<const hv2_wms_fetch_item *> &queue)
      : call_(call),
        s_(call.session),
        queue_(queue),
        hosts_(hosts_of(queue)),
        bound_(held_bound(call.cache, call.session->held_allowance)),
        decoder_(call.cache, call.proxy, call.on_argb != nullptr, bound_,
                 [multi = call.session->multi] { curl_multi_wakeup(multi); }),
        per_host_(call.session->max_per_host) {
    shares_.hosts.resize(hosts_.size());
    held_.bound = bound_;
    held_.pool = &decoder_;
  }
  ~Download() {
    for (auto &t : running_)
      if (t->easy != nullptr) Release(t.get());
  }
  Download(const Download &) = delete;
  Download &operator=(const Download &) = delete;

  void Run();

 private:
  void Release(Transfer *t);
  void FailWaiting(HostQueue &host, const std::string &why);
  void HostEnded(size_t h);
  void Forget(Transfer *t);
  bool StartTransfer(size_t h, const hv2_wms_fetch_item *item);
  Clock::time_point StartMore();
  bool AnyWaiting() const;
  bool Follow(Transfer *t, const std::string &target);
  void TakeDecoded();
  void ResumePaused();
  void Resume(Transfer *t);
  Clock::time_point Expire();
  bool Busy(Transfer *t, HostState &state);
  void EndUnreachable();
  void Finished(CURLMsg *msg);
  void Complete(Transfer *t, CURLcode result);
  void EndAll();

  Call &call_;
  hv2_wms_fetch_session *s_;
  const std::vector<const hv2_wms_fetch_item *> &queue_;
  std::vector<HostQueue> hosts_;
  ByteShares shares_;
  size_t bound_;
  hv2wms::AnswerDecoder decoder_;
  HeldBytes held_;
  std::vector<std::unique_ptr<Transfer>> running_;
  int per_host_;
  bool aborted_ = false;
  // Servers to which no connection could be made in this pass of the loop.
  std::vector<size_t> unreachable_;
};

void Download::Release(Transfer *t) {
  // Every connection a transfer opened counts, whether it ended, failed or was aborted.
  long connects = 0;
  if (curl_easy_getinfo(t->easy, CURLINFO_NUM_CONNECTS, &connects) == CURLE_OK && connects > 0)
    s_->connections += connects;
  curl_multi_remove_handle(s_->multi, t->easy);
  s_->idle.push_back(t->easy);
  t->easy = nullptr;
  held_.receiving -= std::min(held_.receiving, t->body.size());
}

void Download::FailWaiting(HostQueue &host, const std::string &why) {
  while (host.next < host.waiting.size()) call_.Fail(queue_[host.waiting[host.next++]], why, true);
}

void Download::HostEnded(size_t h) {
  if (hosts_[h].in_flight == 0 && hosts_[h].next >= hosts_[h].waiting.size()) shares_.Ended(h);
}

void Download::Forget(Transfer *t) {
  for (auto it = running_.begin(); it != running_.end(); ++it)
    if (it->get() == t) {
      running_.erase(it);
      break;
    }
}

// Sets up the transfer of an item of server h and hands it to libcurl; false (the item failed)
// when it could not be set up.
bool Download::StartTransfer(size_t h, const hv2_wms_fetch_item *item) {
  // Room first: a transfer handed to libcurl is always one of running_.
  running_.reserve(running_.size() + 1);
  auto t = std::make_unique<Transfer>();
  t->item = item;
  t->host = h;
  t->shares = &shares_;
  t->held = &held_;
  t->received = &s_->received;
  t->easy = take_easy(s_);
  if (t->easy == nullptr) {
    call_.Fail(item, "CURL error: the transfer could not be set up", false);
    return false;
  }
  if (!setup(s_, t->easy, t.get(), call_.proxy) || curl_multi_add_handle(s_->multi, t->easy) != CURLM_OK) {
    curl_easy_cleanup(t->easy);
    call_.Fail(item, "CURL error: the transfer could not be set up", false);
    return false;
  }
  running_.push_back(std::move(t));
  return true;
}

// Starts what the free connections allow; returns when the next server comes out of its pause
// (or a far time when none waits for one).
Clock::time_point Download::StartMore() {
  const Clock::time_point now = Clock::now();
  Clock::time_point wake = now + std::chrono::hours(1);
  for (size_t h = 0; h < hosts_.size(); ++h) {
    HostQueue &host = hosts_[h];
    if (host.next >= host.waiting.size()) continue;
    const HostState &state = s_->hosts[host.key];
    if (!state.unreachable.empty()) {
      FailWaiting(host, state.unreachable);
      HostEnded(h);
      continue;
    }
    if (state.not_before > now) {
      wake = std::min(wake, state.not_before);
      continue;
    }
    while (host.in_flight < per_host_ && host.next < host.waiting.size())
      if (StartTransfer(h, queue_[host.waiting[host.next++]])) host.in_flight++;
    HostEnded(h);
  }
  return wake;
}

bool Download::AnyWaiting() const {
  for (const HostQueue &host : hosts_)
    if (host.next < host.waiting.size()) return true;
  return false;
}

// The transfer again for the location of its 302 answer, with what is left of its deadline;
// false (and the reason in redirect_refused) when it cannot be sent again.
bool Download::Follow(Transfer *t, const std::string &target) {
  const Clock::time_point now = Clock::now();
  const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(now - own_start(t, now)).count();
  if (t->deadline_ms > 0 && spent >= t->deadline_ms) {
    t->redirect_refused = hv2wms::deadline_reason(t->deadline_ms);
    return false;
  }
  long connects = 0;
  if (curl_easy_getinfo(t->easy, CURLINFO_NUM_CONNECTS, &connects) == CURLE_OK && connects > 0)
    s_->connections += connects;
  curl_multi_remove_handle(s_->multi, t->easy);
  held_.receiving -= std::min(held_.receiving, t->body.size());
  shares_.GiveBack(t->host, t->counted);
  t->counted = 0;
  t->body.Clear();
  hv2_reset_wms_buffer(&t->headers);
  // A new answer: it leads only if chosen again (the 302's body it held is given back), and its
  // clock runs, at once or, if libcurl ended it while paused, when the loop resumes it.
  if (!t->paused) t->RunClock();
  t->leader = false;
  t->pause_after = false;
  t->coding = Coding::unread;
  t->inflater.reset();
  t->coding_failed = false;
  t->hops++;
  if (curl_easy_setopt(t->easy, CURLOPT_URL, target.c_str()) != CURLE_OK ||
      curl_multi_add_handle(s_->multi, t->easy) != CURLM_OK) {
    t->redirect_refused = "CURL error: the transfer could not be set up";
    return false;
  }
  return true;
}

// The decoded answers so far: handed on, unless the call was aborted meanwhile (then they fail
// as aborted).
void Download::TakeDecoded() {
  std::vector<hv2wms::AnswerOutcome> outcomes = decoder_.Take();
  if (!outcomes.empty() && call_.abort.Now()) aborted_ = true;
  for (hv2wms::AnswerOutcome &o : outcomes) {
    // The bytes kept for the cache count until the store is over and they are gone.
    const size_t kept = o.body.size();
    if (aborted_)
      call_.Fail(o.item, "the request was aborted", true);
    else
      deliver(call_, o);
    o.body.Clear();
    decoder_.Released(kept);
  }
}

// Paused transfers go on once the call holds less than its bound. While it holds more, one
// transfer, the leader, goes on past the bound to its end: the paused one with the most bytes,
// chosen as soon as the pool has no answer waiting for a thread (the answers it decodes then
// are its last until the leader's comes).
// Why the call always moves: while a transfer is paused, either the pool has an answer waiting,
// and its threads (one decode may always start) decode it and the loop takes the outcome, which
// gives its bytes back; or there is a leader, which no bound pauses, so it ends by its own
// answer, failure or deadline. Each of these ends in a finite time, a leader that ends is
// replaced by the next paused transfer, and a call has finitely many requests: every paused
// transfer resumes or leads in turn. A paused transfer's clock is stopped (own_start), so the
// wait costs it none of its deadline, and a transfer that keeps sending is never timed out by
// the others' answers.
void Download::ResumePaused() {
  const bool below = held_.Now() < held_.bound;
  bool leading = false;
  Transfer *nearest = nullptr;
  for (const auto &t : running_) {
    if (t->leader) leading = true;
    if (t->paused && (nearest == nullptr || t->body.size() > nearest->body.size())) nearest = t.get();
  }
  if (nearest == nullptr) return;
  if (!below) {
    if (leading || decoder_.Waiting() > 0) return;
    nearest->leader = true;
    Resume(nearest);
    return;
  }
  // Below the bound: the paused ones go on while there is room, those nearest their end first
  // (each takes its held bytes at once, inside curl_easy_pause; resuming one that would only
  // pause again costs libcurl a copy of what it keeps for it).
  std::vector<Transfer *> paused;
  for (const auto &t : running_)
    if (t->paused) paused.push_back(t.get());
  std::stable_sort(paused.begin(), paused.end(),
                   [](const Transfer *a, const Transfer *b) { return a->body.size() > b->body.size(); });
  for (Transfer *t : paused) {
    if (held_.Now() >= held_.bound) break;
    Resume(t);
  }
}

// A paused transfer goes on: libcurl hands over at once what it kept for it, which may take it
// past the bound again (then it pauses again right after).
void Download::Resume(Transfer *t) {
  t->paused = false;
  t->RunClock();
  // What waits to be inflated goes first; the transfer stays paused if it reaches the bound.
  if (t->ended) {
    Complete(t, t->end_result);
    return;
  }
  if (const Inflated rest = drain(t); rest != Inflated::all) {
    if (rest == Inflated::failed) Complete(t, CURLE_WRITE_ERROR);
    return;
  }
  // What was drained took it to the bound: it waits there again, paused as it is.
  if (over_bound(t, 0) && t->inflater != nullptr) {
    pause_at_bound(t, false);
    return;
  }
  held_.resuming = true;
  curl_easy_pause(t->easy, CURLPAUSE_CONT);
  held_.resuming = false;
  if (t->pause_after) {
    t->pause_after = false;
    if (t->easy != nullptr) curl_easy_pause(t->easy, CURLPAUSE_RECV);
  }
}

// Transfers past their deadline, counted by their own clocks, end with its reason; one that
// had no connection yet makes its server unreachable, as libcurl's time-out would. Returns
// when the next deadline falls.
Clock::time_point Download::Expire() {
  const Clock::time_point now = Clock::now();
  Clock::time_point next = now + std::chrono::hours(1);
  std::vector<Transfer *> late;
  for (const auto &t : running_) {
    if (t->deadline_ms <= 0 || t->easy == nullptr) continue;
    const Clock::time_point due = own_start(t.get(), now) + std::chrono::milliseconds(t->deadline_ms);
    if (due <= now)
      late.push_back(t.get());
    else if (!t->stopped)
      next = std::min(next, due);
  }
  for (Transfer *t : late) {
    const size_t h = t->host;
    HostState &state = s_->hosts[hosts_[h].key];
    const std::string why = hv2wms::deadline_reason(t->deadline_ms);
    curl_off_t connected = 0;
    if (state.unreachable.empty() && t->headers.length == 0 &&
        curl_easy_getinfo(t->easy, CURLINFO_CONNECT_TIME_T, &connected) == CURLE_OK && connected == 0) {
      state.unreachable = why;
      unreachable_.push_back(h);
    }
    char *effective = nullptr;
    curl_easy_getinfo(t->easy, CURLINFO_EFFECTIVE_URL, &effective);
    const std::string where = effective != nullptr ? effective : "";
    shares_.GiveBack(h, t->counted);
    Release(t);
    call_.Fail(t->item, why, true, where.empty() ? nullptr : where.c_str());
    hosts_[h].in_flight--;
    HostEnded(h);
    Forget(t);
  }
  return next;
}

// A busy answer (503, 429): the server's one pause when it has not had it. True when the busy
// status is final: the request was sent after the pause.
bool Download::Busy(Transfer *t, HostState &state) {
  if (!state.paused) {
    state.paused = true;
    state.not_before = Clock::now() + std::chrono::milliseconds(busy_pause_ms(t->easy, t->deadline_ms));
    return false;
  }
  return t->started >= state.not_before;
}

// No connection could be made to the servers in unreachable_: what they still have to send
// fails at once with that reason, and so do their transfers in flight that have no connection
// yet either (one that is connected is left to its own answer, however slow).
void Download::EndUnreachable() {
  for (const size_t h : unreachable_) {
    const std::string why = s_->hosts[hosts_[h].key].unreachable;
    FailWaiting(hosts_[h], why);
    std::vector<Transfer *> silent;
    for (const auto &t : running_) {
      curl_off_t connected = 0;
      if (t->host == h && t->headers.length == 0 &&
          curl_easy_getinfo(t->easy, CURLINFO_CONNECT_TIME_T, &connected) == CURLE_OK && connected == 0)
        silent.push_back(t.get());
    }
    for (Transfer *t : silent) {
      Release(t);
      hosts_[h].in_flight--;
      call_.Fail(t->item, why, true);
      Forget(t);
    }
    HostEnded(h);
  }
  unreachable_.clear();
}

// A transfer libcurl says is done: a 302 followed on the same transfer, else the server's
// state (its pause, whether it could be reached) brought up to date and the answer finished.
void Download::Finished(CURLMsg *msg) {
  Transfer *t = nullptr;
  curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char **>(&t));
  if (t == nullptr) return;
  hv2::faultPoint("wms_fetch_transfer_done");
  Complete(t, msg->data.result);
}

// A transfer libcurl has ended with `result`: the input still waiting to be inflated first, as
// far as the bound allows (the rest once it is resumed, see Resume), then the answer.
void Download::Complete(Transfer *t, CURLcode result) {
  if (result == CURLE_OK && !t->coding_failed) {
    const Inflated rest = drain(t);
    if (rest == Inflated::at_bound) {
      t->ended = true;
      t->end_result = result;
      return;
    }
    if (rest == Inflated::failed) result = CURLE_WRITE_ERROR;
  }
  t->ended = false;
  const size_t h = t->host;
  HostState &state = s_->hosts[hosts_[h].key];
  long status = 0;
  if (result == CURLE_OK) curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
  // A 302 is followed on the same transfer, inside its deadline.
  if (result == CURLE_OK && status == 302) {
    std::string target;
    if (hv2wms::next_redirect(t->easy, &t->headers, status, t->hops, &target, &t->redirect_refused) ==
            hv2wms::Redirect::follow &&
        Follow(t, target))
      return;
  }
  const bool final_busy = (status == 503 || status == 429) && Busy(t, state);
  if (result != CURLE_OK && no_connection(t->easy, result) && state.unreachable.empty()) {
    state.unreachable = hv2wms::transfer_failure(t->easy, result, t->errbuf, t->deadline_ms, t->started);
    unreachable_.push_back(h);
  }
  held_.receiving -= std::min(held_.receiving, t->body.size());
  finish(call_, t, result, decoder_, final_busy);
  // Done, whatever its outcome: its bytes leave its server's share (the held bound counts an
  // answer still waiting for a decoder).
  shares_.GiveBack(h, t->counted);
  t->counted = 0;
  t->body.Clear();
  Release(t);
  hosts_[h].in_flight--;
  HostEnded(h);
  Forget(t);
}

void Download::Run() {
  Clock::time_point wake = StartMore();
  while (!running_.empty() || AnyWaiting() || decoder_.Pending() > 0) {
    if (call_.abort.Now()) {
      aborted_ = true;
      break;
    }
    int still = 0;
    if (curl_multi_perform(s_->multi, &still) != CURLM_OK) break;
    int left = 0;
    while (CURLMsg *msg = curl_multi_info_read(s_->multi, &left))
      if (msg->msg == CURLMSG_DONE) Finished(msg);
    EndUnreachable();
    TakeDecoded();
    if (aborted_ || call_.abort.Now()) {
      aborted_ = true;
      break;
    }
    ResumePaused();
    wake = std::min(StartMore(), Expire());
    if (running_.empty() && !AnyWaiting() && decoder_.Pending() == 0) break;
    // At most 100 ms between looks at the abort check, less when a paused server is due; an
    // image decoded wakes the loop at once.
    const auto until_wake = std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now()).count();
    const int wait_ms = static_cast<int>(std::clamp<long long>(until_wake + 1, 1, 100));
    decoder_.SetReceiving(held_.receiving);
    curl_multi_poll(s_->multi, nullptr, 0, wait_ms, nullptr);
  }
  s_->held_peak = held_.peak;
  EndAll();
}

// After the loop. Aborted: the transfers still running end here (their connections are closed
// by libcurl), the decodes under way give up, and what was not sent says so. No image goes out
// after the abort, not even one whose decode had ended.
void Download::EndAll() {
  const std::string why = aborted_ ? "the request was aborted" : "CURL error: the transfers could not go on";
  for (auto &t : running_)
    if (t->easy != nullptr) {
      Release(t.get());
      call_.Fail(t->item, why, true);
    }
  running_.clear();
  for (const hv2wms::AnswerJob &job : decoder_.Stop()) call_.Fail(job.item, why, true);
  if (aborted_) {
    for (hv2wms::AnswerOutcome &o : decoder_.Take()) call_.Fail(o.item, why, true);
  } else {
    TakeDecoded();
    for (hv2wms::AnswerOutcome &o : decoder_.Take()) call_.Fail(o.item, why, true);
  }
  for (HostQueue &host : hosts_) FailWaiting(host, aborted_ ? kNotSentBeforeAbort : why);
}

// The answers and pixels a call freed go back to the system: glibc keeps the freed blocks of
// every thread's arena (and raises its mmap threshold as large blocks are freed), which would
// leave a refresh's peak resident for the rest of the process.
void give_back_memory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

// The call of the entry named `entry`. An exception that ends it gives -1; one other than
// running out of memory is reported through the message handler with its own text.
constexpr const char *kSessionInUse = "the fetch session is in use by another call";

int fetch_many(const char *entry, Call &call, const hv2_wms_fetch_item *items, int count, int cache_only) {
  if (call.session == nullptr || (items == nullptr && count > 0) || count < 0) return -1;
  // One call at a time: a second one, from another thread while the first runs, fails each of
  // its items with the reason and changes nothing of the session.
  if (call.session->in_call.exchange(true, std::memory_order_acquire)) {
    for (int i = 0; i < count; ++i) call.Fail(&items[i], kSessionInUse, false);
    return -1;
  }
  struct EndOfCall {
    std::atomic<bool> &flag;
    ~EndOfCall() { flag.store(false, std::memory_order_release); }
  } end_of_call{call.session->in_call};
  try {
    const std::vector<const hv2_wms_fetch_item *> queue = from_cache(call, items, count, cache_only != 0);
    if (!queue.empty() && !call.abort.Now()) {
      Download(call, queue).Run();
      give_back_memory();
    }
    return call.images;
  } catch (...) {
    hv2wms::report_handled_failure(entry);
    return -1;
  }
}

}  // namespace

void hv2wms::set_fetch_held_allowance(hv2_wms_fetch_session *s, size_t bytes) {
  if (s != nullptr) s->held_allowance = bytes;
}

size_t hv2wms::fetch_held_peak(const hv2_wms_fetch_session *s) { return s != nullptr ? s->held_peak : 0; }

extern "C" {

hv2_wms_fetch_session *hv2_create_wms_fetch_session(int max_per_host) {
  std::call_once(curl_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  hv2::init_xml_parser();
  auto *s = new (std::nothrow) hv2_wms_fetch_session;
  if (s == nullptr) return nullptr;
  s->max_per_host = (max_per_host >= 1 && max_per_host <= 16) ? max_per_host : 4;
  hv2_init_wms_request_options(&s->options);
  s->multi = curl_multi_init();
  if (s->multi == nullptr) {
    delete s;
    return nullptr;
  }
  // The fetcher itself keeps each server to max_per_host transfers, so libcurl never queues one
  // (a queued transfer's deadline would run while it waits); it keeps connections open for
  // the next calls.
  curl_multi_setopt(s->multi, CURLMOPT_MAXCONNECTS, static_cast<long>(s->max_per_host * 16));
  return s;
}

void hv2_destroy_wms_fetch_session(hv2_wms_fetch_session *s) {
  if (s == nullptr) return;
  for (CURL *easy : s->idle) curl_easy_cleanup(easy);
  curl_multi_cleanup(s->multi);
  delete s;
}

void hv2_set_wms_fetch_session_options(hv2_wms_fetch_session *s, const hv2_wms_request_options *options) {
  if (s == nullptr) return;
  hv2_init_wms_request_options(&s->options);
  if (options != nullptr) {
    s->options = *options;
    s->options.abort = nullptr;
    s->options.abort_context = nullptr;
  }
}

void hv2_wms_recycle_rgba(void *rgba) { hv2_codec_rgba_recycle(rgba); }

long long hv2_get_wms_fetch_session_received(const hv2_wms_fetch_session *s) { return s != nullptr ? s->received : -1; }

int hv2_wms_fetch_many(hv2_wms_fetch_session *session, hv2_wms_cache *cache, const char *proxy,
                       const hv2_wms_fetch_item *items, int count, int cache_only,
                       hv2_wms_fetch_image_callback on_image, hv2_wms_fetch_abort_callback aborted, void *context) {
  return hv2_wms_fetch_many_ex(session, cache, proxy, items, count, cache_only, on_image, nullptr, aborted, context);
}

int hv2_wms_fetch_many_ex(hv2_wms_fetch_session *session, hv2_wms_cache *cache, const char *proxy,
                          const hv2_wms_fetch_item *items, int count, int cache_only,
                          hv2_wms_fetch_image_callback on_image, hv2_wms_fetch_failure_callback on_failure,
                          hv2_wms_fetch_abort_callback aborted, void *context) {
  Call call{session, cache, proxy, on_image, on_failure, context, AbortCheck{aborted, context}};
  return fetch_many("hv2_wms_fetch_many_ex", call, items, count, cache_only);
}

int hv2_wms_fetch_many_argb(hv2_wms_fetch_session *session, hv2_wms_cache *cache, const char *proxy,
                            const hv2_wms_fetch_item *items, int count, int cache_only,
                            hv2_wms_fetch_argb_callback on_image, hv2_wms_fetch_failure_callback on_failure,
                            hv2_wms_fetch_abort_callback aborted, void *context) {
  Call call{session, cache, proxy, nullptr, on_failure, context, AbortCheck{aborted, context}};
  call.on_argb = on_image;
  // Without a callback the images would only be decoded to be dropped: a null one still counts.
  if (on_image == nullptr)
    call.on_argb = [](const hv2_wms_fetch_item *, hv2_wms_argb *image, void *) { hv2_release_wms_argb(image); };
  return fetch_many("hv2_wms_fetch_many_argb", call, items, count, cache_only);
}

long hv2_get_wms_fetch_session_connections(const hv2_wms_fetch_session *s) {
  return s != nullptr ? s->connections : -1;
}

}  // extern "C"
