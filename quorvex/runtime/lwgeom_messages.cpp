// The process-wide slots that hold the last error and notice of the library behind the
// liblwgeom-style operations (its reporters store into them).
#include "quorvex/runtime/lwgeom_messages.h"

#include <mutex>

#include "quorvex/runtime/message_slot.h"

namespace {

char *g_lwErrorText = nullptr;
char *g_lwWarningText = nullptr;
// Connections on different threads clear these slots when they detach; the slots get a lock
// of their own (the liblwgeom lock is already held when the reporters store).
std::mutex g_slotMutex;

}  // namespace

extern "C" {

void veskResetLwGeomMsg(void) {
  std::lock_guard<std::mutex> guard(g_slotMutex);
  quorvex::replaceSlotText(g_lwErrorText, nullptr);
  quorvex::replaceSlotText(g_lwWarningText, nullptr);
}
const char *veskGetLwGeomErrorMsg(void) {
  std::lock_guard<std::mutex> guard(g_slotMutex);
  return g_lwErrorText;
}
const char *veskGetLwGeomWarningMsg(void) {
  std::lock_guard<std::mutex> guard(g_slotMutex);
  return g_lwWarningText;
}
void veskSetLwGeomErrorMsg(const char *msg) {
  std::lock_guard<std::mutex> guard(g_slotMutex);
  quorvex::replaceSlotText(g_lwErrorText, msg);
}
void veskSetLwGeomWarningMsg(const char *msg) {
  std::lock_guard<std::mutex> guard(g_slotMutex);
  quorvex::replaceSlotText(g_lwWarningText, msg);
}

}  // extern "C"
