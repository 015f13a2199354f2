// The process-wide GEOS message slots, the process-wide GEOS handlers that store into them and
// the process-wide GEOS start that installs those handlers.
#include "quorvex/runtime/geos_slots.h"

#include <geos_c.h>
#include <sqlite3.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "quorvex/runtime/message_log_internal.h"
#include "quorvex/runtime/message_slot.h"
#include "quorvex/runtime/runtime.h"

namespace {

// Each slot owns its text or is NULL, and starts NULL, so a getter returns NULL until something is
// stored.
char *g_errorText = nullptr;
char *g_warningText = nullptr;
char *g_auxErrorText = nullptr;


// Shared by both handlers: the message is formatted once, then logged and stored, with the setter
// passed as store choosing the slot.
void storeHandlerMessage(const char *kind, void (*store)(const char *), const char *fmt, va_list ap) {
  char *msg = sqlite3_vmprintf(fmt, ap);
  // When formatting runs out of memory, nothing is logged and the slot is emptied, so an earlier
  // message cannot pass for this one.
  if (msg == nullptr) {
    store(nullptr);
    return;
  }
  // Only the logged line gets the prefix and line end, as in "GEOS warning: text"; the slot keeps
  // the bare text.
  quorvex::logMessage("GEOS %s: %s\n", kind, msg);
  store(msg);
  // Freeing is right here because the setter stored its own copy.
  sqlite3_free(msg);
}

}  // namespace

extern "C" {

void veskResetGeosMsg(void) {
  quorvex::replaceSlotText(g_errorText, nullptr);
  quorvex::replaceSlotText(g_warningText, nullptr);
  quorvex::replaceSlotText(g_auxErrorText, nullptr);
}
const char *veskGetGeosErrorMsg(void) { return g_errorText; }
const char *veskGetGeosWarningMsg(void) { return g_warningText; }
const char *veskGetGeosAuxErrorMsg(void) { return g_auxErrorText; }
void veskSetGeosErrorMsg(const char *msg) { quorvex::replaceSlotText(g_errorText, msg); }
void veskSetGeosWarningMsg(const char *msg) { quorvex::replaceSlotText(g_warningText, msg); }
// Neither GEOS handler below writes this slot; it changes only through this setter and the reset.
void veskSetGeosAuxErrorMsg(const char *msg) { quorvex::replaceSlotText(g_auxErrorText, msg); }

}  // extern "C"

namespace {

// The handlers for the cache-less GEOS functions.
void errorHandler(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  storeHandlerMessage("error", veskSetGeosErrorMsg, fmt, ap);
  va_end(ap);
}

void warningHandler(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  storeHandlerMessage("warning", veskSetGeosWarningMsg, fmt, ap);
  va_end(ap);
}

}  // namespace

// initGEOS takes the notice handler first and the error handler second; both have the same type,
// so swapping them would compile and misfile every message.
extern "C" void quorvex_init_geos(void) { initGEOS(warningHandler, errorHandler); }
