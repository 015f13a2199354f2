// libFuzzer target: arbitrary bytes as WKT text. Every result is freed; no text may crash,
// over-read or leak.
#include <cstdint>
#include <cstring>
#include <string>

#include "quorvex/parsers/parsers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  veskGeomColl *geom = veskParseWkt(text.c_str(), size ? static_cast<short>(static_cast<int8_t>(data[0]) % 8) : -1);
  veskFreeGeomColl(geom);
  return 0;
}
