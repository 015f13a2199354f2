// A message slot: one malloc'ed text or NULL, replaced as a whole.
#ifndef QUORVEX_RUNTIME_MESSAGE_SLOT_H
#define QUORVEX_RUNTIME_MESSAGE_SLOT_H

#include <cstdlib>
#include <cstring>

#include "quorvex/runtime/text_copy.h"

namespace quorvex {

// Copies first, then frees, so that a slot may be given its own text; when the copy cannot be
// made the slot ends up empty rather than stale.
inline void replaceSlotText(char *&slot, const char *msg) {
  char *copy = copyText(msg);
  std::free(slot);
  slot = copy;
}

}  // namespace quorvex

#endif
