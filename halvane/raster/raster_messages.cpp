// The process-wide message handler of the library: one handler and its context under a mutex, so
// that a message is never handed to a handler that another thread has just replaced. Without a
// handler, reports go to standard output and errors to standard error, as they stand.
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "halvane/raster/raster_internal.h"

namespace {

std::mutex handler_lock;
hv2_message_handler current_handler = nullptr;
void *current_context = nullptr;

void deliver(const char *text, FILE *fallback) {
  std::lock_guard<std::mutex> hold(handler_lock);
  if (current_handler == nullptr) {
    std::fputs(text, fallback);
    if (fallback == stdout) std::fflush(stdout);
    return;
  }
  current_handler(current_context, text);
}

std::string format_text(const char *format, std::va_list args) {
  std::va_list again;
  va_copy(again, args);
  const int needed = std::vsnprintf(nullptr, 0, format, args);
  std::string text;
  if (needed > 0) {
    text.assign(static_cast<size_t>(needed), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, again);
  }
  va_end(again);
  return text;
}

}  // namespace

extern "C" void hv2_set_message_handler(hv2_message_handler handler, void *context) {
  std::lock_guard<std::mutex> hold(handler_lock);
  current_handler = handler;
  current_context = context;
}

namespace hv2msg {

void report(const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  const std::string text = format_text(format, args);
  va_end(args);
  deliver(text.c_str(), stdout);
}

void error(const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  const std::string text = format_text(format, args);
  va_end(args);
  deliver(text.c_str(), stderr);
}

void error_line(const char *prefix, const char *format, std::va_list args) {
  const std::string text = std::string(prefix != nullptr ? prefix : "") + format_text(format, args) + "\n";
  deliver(text.c_str(), stderr);
}

}  // namespace hv2msg
