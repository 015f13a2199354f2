// The extension's own settings read from the environment, and the process-wide GEOS start.
#include <geos_c.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "quorvex/runtime/connection_cache.h"
#include "quorvex/runtime/registry.h"

namespace quorvex {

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

extern "C" void quorvex_init_geos(void) { initGEOS(quorvex::geosWarningHandler, quorvex::geosErrorHandler); }
