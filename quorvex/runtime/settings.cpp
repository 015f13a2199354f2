// The extension's own settings read from the environment.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "quorvex/runtime/registry.h"

namespace quorvex {

// The variable is read afresh on each call. Only the whole seven-letter word counts, in any case:
// "Relaxed" gives true, while "relaxed " fails the length test and an unset variable gives false.
bool relaxedSecurityRequested() {
  const char *value = std::getenv("QUORVEX_SECURITY");
  if (value == nullptr) return false;
  static const char kRelaxed[] = "relaxed";
  if (std::strlen(value) != sizeof(kRelaxed) - 1) return false;
  for (size_t i = 0; kRelaxed[i] != '\0'; i++) {
    if (std::tolower(static_cast<unsigned char>(value[i])) != kRelaxed[i]) return false;
  }
  return true;
}

}  // namespace quorvex
