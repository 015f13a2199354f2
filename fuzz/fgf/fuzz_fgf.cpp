// Fuzzes the FGF reader.
#include <cstddef>
#include <cstdint>

#include "../wkb/exchange_fuzz.hpp"

// Inputs above 1 MiB are skipped; exercise accepts a null result and frees a decoded geometry.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 20)) return 0;
  exchange_fuzz::exercise(veskFromFgf(data, static_cast<unsigned>(size)));
  return 0;
}
