// The process-wide GEOS message slots and the process-wide GEOS handlers that store into them.
#include "quorvex/geometry/geos_messages.h"

#include <sqlite3.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

char *g_errorText = nullptr;
char *g_warningText = nullptr;
char *g_auxErrorText = nullptr;

// Copy first, then free: passing the slot's own text must work.
void replaceText(char *&slot, const char *msg) {
  char *copy = nullptr;
  if (msg != nullptr) {
    size_t len = std::strlen(msg);
    copy = static_cast<char *>(std::malloc(len + 1));
    if (copy != nullptr) std::memcpy(copy, msg, len + 1);
  }
  std::free(slot);
  slot = copy;
}

void storeHandlerMessage(const char *kind, void (*store)(const char *), const char *fmt, va_list ap) {
  char *msg = sqlite3_vmprintf(fmt, ap);
  if (msg == nullptr) {
    store(nullptr);
    return;
  }
  std::fprintf(stderr, "GEOS %s: %s\n", kind, msg);
  store(msg);
  sqlite3_free(msg);
}

}  // namespace

extern "C" {

void veskResetGeosMsg(void) {
  replaceText(g_errorText, nullptr);
  replaceText(g_warningText, nullptr);
  replaceText(g_auxErrorText, nullptr);
}
const char *veskGetGeosErrorMsg(void) { return g_errorText; }
const char *veskGetGeosWarningMsg(void) { return g_warningText; }
const char *veskGetGeosAuxErrorMsg(void) { return g_auxErrorText; }
void veskSetGeosErrorMsg(const char *msg) { replaceText(g_errorText, msg); }
void veskSetGeosWarningMsg(const char *msg) { replaceText(g_warningText, msg); }
void veskSetGeosAuxErrorMsg(const char *msg) { replaceText(g_auxErrorText, msg); }

// The handlers that quorvex_init_geos installs for the cache-less GEOS functions.
void geosErrorHandler(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  storeHandlerMessage("error", veskSetGeosErrorMsg, fmt, ap);
  va_end(ap);
}

void geosWarningHandler(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  storeHandlerMessage("warning", veskSetGeosWarningMsg, fmt, ap);
  va_end(ap);
}

}  // extern "C"
