// The process-wide message handler: one handler and its context under a mutex, so that a
// message is never handed to a handler that another thread has just replaced.
#include "quorvex/runtime/message_log_internal.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <new>
#include <string>

namespace {

std::mutex handlerLock;
quorvex_message_handler currentHandler = nullptr;
void *currentContext = nullptr;
quorvex::MessageOutput sqlOutput = quorvex::MessageOutput::StandardError;
std::string kept;

// Kept messages beyond this are dropped from the oldest end, whole lines first.
constexpr size_t kMostKept = 64 * 1024;

void keep(const char *text) {
  kept += text;
  if (kept.size() <= kMostKept) return;
  size_t cut = kept.size() - kMostKept;
  const size_t line = kept.find('\n', cut);
  if (line != std::string::npos && line + 1 < kept.size()) cut = line + 1;
  kept.erase(0, cut);
}

void deliver(const char *text) {
  std::lock_guard<std::mutex> hold(handlerLock);
  if (currentHandler != nullptr) {
    currentHandler(currentContext, text);
    return;
  }
  switch (sqlOutput) {
    case quorvex::MessageOutput::StandardError: std::fputs(text, stderr); break;
    case quorvex::MessageOutput::Off: break;
    case quorvex::MessageOutput::Keep: try { keep(text);
      } catch (const std::bad_alloc &) {
        kept.clear();
      }
      break;
  }
}

}  // namespace

extern "C" void quorvex_set_message_handler(quorvex_message_handler handler, void *context) {
  std::lock_guard<std::mutex> hold(handlerLock);
  currentHandler = handler;
  currentContext = context;
}

namespace quorvex {

void setMessageOutput(MessageOutput output) {
  std::lock_guard<std::mutex> hold(handlerLock);
  sqlOutput = output;
  if (output != MessageOutput::Keep) std::string().swap(kept);
}

bool takeKeptMessages(std::string &text) {
  std::lock_guard<std::mutex> hold(handlerLock);
  if (kept.empty()) return false;
  text.swap(kept);
  kept.clear();
  return true;
}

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
