// The process-wide message handler: one handler and its context under a mutex, so that a
// message is never handed to a handler that another thread has just replaced.
#include "quorvex/runtime/message_log_internal.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

namespace {

std::mutex handlerLock;
quorvex_message_handler currentHandler = nullptr;
void *currentContext = nullptr;

void deliver(const char *text) {
  std::lock_guard<std::mutex> hold(handlerLock);
  if (currentHandler != nullptr)
    currentHandler(currentContext, text);
  else
    std::fputs(text, stderr);
}

}  // namespace

extern "C" void quorvex_set_message_handler(quorvex_message_handler handler, void *context) {
  std::lock_guard<std::mutex> hold(handlerLock);
  currentHandler = handler;
  currentContext = context;
}

namespace quorvex {

void logText(const char *text) { deliver(text != nullptr ? text : ""); }

void logMessage(const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  va_copy(again, args);
  const int needed = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (needed < 0) {
    va_end(again);
    return;
  }
  std::string text(static_cast<size_t>(needed), '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  deliver(text.c_str());
}

}  // namespace quorvex
