// The per-thread message sink under the public calls, the one line a failing call reports, and
// the per-thread abort flag that the image decoders read.
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "halvane/raster/call_report_internal.h"
#include "halvane/raster/raster_internal.h"

namespace {
thread_local const std::atomic<bool> *abort_flag = nullptr;
thread_local std::string *message_sink = nullptr;
constexpr size_t kMaxMessageBytes = 4096;
}  // namespace

hv2_message_scope::hv2_message_scope(std::string *text) : previous_(message_sink) { message_sink = text; }
hv2_message_scope::~hv2_message_scope() { message_sink = previous_; }

extern "C" void hv2_call_message(const char *text) {
  std::string *sink = message_sink;
  if (sink == nullptr || text == nullptr || *text == '\0' || sink->size() >= kMaxMessageBytes) return;
  try {
    if (!sink->empty()) sink->append("; ");
    for (const char *p = text; *p && sink->size() < kMaxMessageBytes; p++)
      if (static_cast<unsigned char>(*p) >= 0x20 && *p != 0x7f) sink->push_back(*p);
  } catch (...) {
  }
}

extern "C" void hv2_call_messagef(const char *format, ...) {
  // A full sink takes nothing more: nothing is formatted for it (a read that meets a damaged
  // tile after tile says the first few KiB of it).
  if (message_sink == nullptr || format == nullptr || message_sink->size() >= kMaxMessageBytes) return;
  char text[1024];
  std::va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  hv2_call_message(text);
}

extern "C" int hv2_call_collecting(void) { return message_sink != nullptr ? 1 : 0; }

hv2_call_report::hv2_call_report(const char *name) : name_(name), own_(message_sink == nullptr) {
  if (own_) message_sink = &text_;
}

hv2_call_report::~hv2_call_report() {
  if (own_) message_sink = nullptr;
}

void hv2_call_report::failed(const char *fallback) {
  if (!own_ || reported_) return;
  reported_ = true;
  hv2msg::error("%s: %s\n", name_, text_.empty() ? fallback : text_.c_str());
}

void hv2_call_report::failed_because(const std::string &reason, const char *fallback) {
  if (!own_ || reported_) return;
  if (reason.empty()) return failed(fallback);
  reported_ = true;
  hv2msg::error("%s: %s\n", name_, reason.c_str());
}

const char *hv2_exception_text(const char *memory) noexcept {
  try {
    throw;
  } catch (const std::bad_alloc &) {
    return memory;
  } catch (const std::exception &e) {
    const char *what = e.what();
    return what != nullptr && *what != '\0' ? what : "unknown error";
  } catch (...) {
    return "unknown error";
  }
}

void hv2_call_exception(const char *name) noexcept {
  const char *text = hv2_exception_text();
  if (message_sink != nullptr) return hv2_call_message(text);
  try {
    hv2msg::error("%s: %s\n", name, text);
  } catch (...) {
    // No memory left to say it: the call's failing result says what is left to say.
  }
}

hv2_codec_abort_scope::hv2_codec_abort_scope(const std::atomic<bool> *flag) : previous_(abort_flag) {
  abort_flag = flag;
}
hv2_codec_abort_scope::~hv2_codec_abort_scope() { abort_flag = previous_; }

extern "C" int hv2_codec_aborted(void) {
  const std::atomic<bool> *flag = abort_flag;
  return flag != nullptr && flag->load(std::memory_order_relaxed) ? 1 : 0;
}
