/*
 * Reasons of failing public calls. A public call that fails gives its reason through the
 * library's message handler as one error line "<function name>: <reason>". What the lower
 * layers say on the way (libjpeg's, libpng's, giflib's and libtiff's words, the readers' own
 * refusals) goes to the calling thread's message sink and becomes that reason.
 *
 * A caller that collects the messages itself (it holds an hv2_message_scope, as the WMS client
 * does around its decoders) gets them in its own text, and the calls under it stay quiet: the
 * caller reports the failure once, in its own words.
 */
#ifndef HALVANE_RASTER_CALL_REPORT_INTERNAL_H
#define HALVANE_RASTER_CALL_REPORT_INTERNAL_H

#ifdef __cplusplus
extern "C" {
#endif

/* Adds one message (control characters dropped) to the calling thread's sink, when one is set,
 * else drops it. The sink keeps at most a few KiB; messages are joined with "; ". */
void hv2_call_message(const char *text);
void hv2_call_messagef(const char *format, ...) __attribute__((format(printf, 1, 2)));

/* Non-zero while the calling thread has a message sink. */
int hv2_call_collecting(void);

/* Non-zero once the calling thread's abort flag (hv2_codec_abort_scope below) is set: the image
 * decoders (the codecs and TIFF) then end with "the decode was aborted". */
int hv2_codec_aborted(void);

#ifdef __cplusplus
}

#include <atomic>
#include <string>

/* While it lives, the decoders of this thread give up as soon as *flag is set. */
class hv2_codec_abort_scope {
 public:
  explicit hv2_codec_abort_scope(const std::atomic<bool> *flag);
  ~hv2_codec_abort_scope();
  hv2_codec_abort_scope(const hv2_codec_abort_scope &) = delete;
  hv2_codec_abort_scope &operator=(const hv2_codec_abort_scope &) = delete;

 private:
  const std::atomic<bool> *previous_;
};

/* While it lives, the messages of this thread are collected into `text`. */
class hv2_message_scope {
 public:
  explicit hv2_message_scope(std::string *text);
  ~hv2_message_scope();
  hv2_message_scope(const hv2_message_scope &) = delete;
  hv2_message_scope &operator=(const hv2_message_scope &) = delete;

 private:
  std::string *previous_;
};

/* One public call: when its caller collects no messages (no sink is set on this thread), the
 * call's messages are collected here, and failed() gives them as its reason (or `fallback` when
 * nothing was said) as one error "<name>: <reason>". Under a caller's sink failed() says
 * nothing: the messages are already the caller's. */
class hv2_call_report {
 public:
  explicit hv2_call_report(const char *name);
  ~hv2_call_report();
  hv2_call_report(const hv2_call_report &) = delete;
  hv2_call_report &operator=(const hv2_call_report &) = delete;
  void failed(const char *fallback);
  /* Like failed(), with the call's own account of the failure as the reason when it has one (it
   * already holds what the libraries said, which is then not repeated). */
  void failed_because(const std::string &reason, const char *fallback);
  /* Whether this call reports itself (its caller collects nothing). */
  bool own() const { return own_; }

 private:
  const char *name_;
  bool own_;
  bool reported_ = false;
  std::string text_;
};

inline bool hv2_call_failed(int status) { return status != 0; }
inline bool hv2_call_failed(const void *result) { return result == nullptr; }

/* Inside a catch handler: the text of the exception being handled: `memory` (by default "out of
 * memory") for a std::bad_alloc, what() of any other std::exception, and "unknown error" for
 * anything else (or an exception that says nothing). The text lives as long as the handler. */
const char *hv2_exception_text(const char *memory = "out of memory") noexcept;

/* Inside a catch handler of the public call `name`: the exception being handled (its text as
 * above) as the call's failure. A caller that collects messages gets the text; otherwise it is
 * said as one error "<name>: <text>". Never throws. */
void hv2_call_exception(const char *name) noexcept;

/* Runs a public call's body under a report (see above): a result of non-zero status or NULL is a
 * failure. */
template <typename F>
auto hv2_call_reported(const char *name, const char *fallback, F &&body) {
  hv2_call_report report(name);
  auto result = body();
  if (hv2_call_failed(result)) report.failed(fallback);
  return result;
}
#endif

#endif
